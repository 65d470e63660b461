// The Debian package that `cpack -G DEB` makes of the build. In every run:
// the files it holds, its control fields and, where lintian is installed,
// lintian's verdict. Only when CORVEX_TEST_INSTALL_PACKAGE=1 asks for it (and
// as root): it installs with apt-get, both programs start, the desktop's
// databases learn of it, and it uninstalls leaving the machine's packages as
// they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/test_support.h"

using corvex_test::BinaryDir;
using corvex_test::FilesIn;
using corvex_test::ReadFileText;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::SourceDir;
using corvex_test::TempDir;
using corvex_test::TextLines;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

const std::string kApt = "DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 ";
constexpr const char* kInstallVariable = "CORVEX_TEST_INSTALL_PACKAGE";

// Makes the package of the build into the folder: the name of its .deb
// file, empty (with a failure) when cpack gives none.
std::string BuildPackage(const fs::path& folder)
{
    const auto pack = RunCommand("cd " + ShellQuote(BinaryDir().string()) + " && cpack -G DEB -B "
                                 + ShellQuote(folder.string()) + " 2>&1");
    EXPECT_EQ(pack.nExitCode, 0) << pack.strStdout;
    for (const std::string& strName : FilesIn(folder))
        if (strName.starts_with("corvex_") && strName.ends_with(".deb"))
            return strName;
    ADD_FAILURE() << "no corvex_*.deb: " << pack.strStdout;
    return {};
}

// The paths in the package, as dpkg-deb lists them ("./usr/bin/Corvex"),
// with their modes ("-rwxr-xr-x").
std::map<std::string, std::string> PackageEntries(const fs::path& deb)
{
    const auto listing = RunCommand("dpkg-deb -c " + ShellQuote(deb.string()));
    EXPECT_EQ(listing.nExitCode, 0) << listing.strStderr;
    std::map<std::string, std::string> entries;
    for (const std::string& strLine : TextLines(listing.strStdout)) {
        std::istringstream fields(strLine);
        std::string strMode, strOwner, strSize, strDate, strTime, strPath;
        if (fields >> strMode >> strOwner >> strSize >> strDate >> strTime >> strPath)
            entries[strPath] = strMode;
    }
    return entries;
}

std::string ControlField(const fs::path& deb, const std::string& strField)
{
    const auto field = RunCommand("dpkg-deb -f " + ShellQuote(deb.string()) + " " + strField);
    EXPECT_EQ(field.nExitCode, 0) << field.strStderr;
    std::string strValue = field.strStdout;
    while (!strValue.empty() && strValue.back() == '\n')
        strValue.pop_back();
    return strValue;
}

bool HaveCommand(const std::string& strCommand)
{
    return RunCommand("command -v " + strCommand).nExitCode == 0;
}

// The packages installed (triggers pending or not), by name.
std::set<std::string> InstalledPackages()
{
    const auto result = RunCommand("dpkg-query -W -f='${Package} ${db:Status-Abbrev}\\n'");
    std::set<std::string> packages;
    std::istringstream lines(result.strStdout);
    for (std::string strName, strStatus; lines >> strName >> strStatus;)
        if (strStatus.size() >= 2 && strStatus[1] != 'n' && strStatus[1] != 'c')
            packages.insert(strName);
    return packages;
}

// What apt-get would install for the package file, by name ("Inst NAME ...").
std::vector<std::string> PackagesToInstall(const fs::path& folder, const std::string& strDeb)
{
    const auto simulation = RunCommand("cd " + ShellQuote(folder.string()) + " && " + kApt +
                                       "install -s --no-install-recommends ./" + ShellQuote(strDeb));
    std::vector<std::string> names;
    std::istringstream lines(simulation.strStdout);
    for (std::string strLine; std::getline(lines, strLine);)
        if (strLine.starts_with("Inst "))
            names.push_back(strLine.substr(5, strLine.find(' ', 5) - 5));
    return names;
}

// Only one run of this test at a time on a machine (several build folders
// may run their tests at once), for as long as the object lives.
class CMachineLock {
public:
    CMachineLock() : m_nFd(open("/run/lock/corvex-debian-package-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_nFd >= 0)
            flock(m_nFd, LOCK_EX);
    }
    ~CMachineLock()
    {
        if (m_nFd >= 0)
            close(m_nFd); // releases the lock
    }
    CMachineLock(const CMachineLock&) = delete;
    CMachineLock& operator=(const CMachineLock&) = delete;

private:
    int m_nFd;
};

// Installs nothing but the package itself: where apt-get would bring other
// packages in, the test is skipped rather than change the machine. Whatever
// happens, the package is purged at the end.
class DebianPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
#ifdef CORVEX_TEST_SANITIZED
        GTEST_SKIP() << "a package of a sanitizer build is no package to ship";
#endif
        const char* szInstall = std::getenv(kInstallVariable);
        if (szInstall == nullptr || std::string(szInstall) != "1")
            GTEST_SKIP() << "installs and purges the package with apt-get, changing the machine: set "
                         << kInstallVariable << "=1 to run it";
        if (geteuid() != 0 || RunCommand("command -v apt-get && command -v dpkg-shlibdeps").nExitCode != 0)
            GTEST_SKIP() << "needs root, apt-get and dpkg-shlibdeps";
        m_pLock = std::make_unique<CMachineLock>();
        m_before = InstalledPackages();
        if (m_before.contains("corvex") || fs::exists("/usr/bin/Corvex"))
            GTEST_SKIP() << "Corvex is installed on this machine already";
        m_bMayInstall = true;
    }

    void TearDown() override
    {
        if (m_bMayInstall) {
            if (InstalledPackages().contains("corvex")) {
                const auto purge = RunCommand(kApt + "purge corvex 2>&1");
                EXPECT_EQ(purge.nExitCode, 0) << purge.strStdout;
            }
            EXPECT_EQ(InstalledPackages(), m_before);
        }
        m_pLock.reset();
    }

    std::unique_ptr<CMachineLock> m_pLock;
    std::set<std::string> m_before;
    bool m_bMayInstall = false;
};

} // namespace

TEST_F(DebianPackage, InstallsRunsAndUninstallsCleanly)
{
    const TempDir packageFolder;
    const std::string strDeb = BuildPackage(packageFolder.path());
    ASSERT_FALSE(strDeb.empty());

    const auto depends = RunCommand("dpkg-deb -f " + ShellQuote((packageFolder / strDeb).string()) + " Depends");
    EXPECT_NE(depends.strStdout.find("libqt6widgets6"), std::string::npos) << depends.strStdout;
    EXPECT_NE(depends.strStdout.find("libavformat"), std::string::npos) << depends.strStdout;

    const std::vector<std::string> toInstall = PackagesToInstall(packageFolder.path(), strDeb);
    if (toInstall != std::vector<std::string>{"corvex"})
        GTEST_SKIP() << "apt-get would install more than the package: " << ::testing::PrintToString(toInstall);
    const auto install = RunCommand("cd " + ShellQuote(packageFolder.path().string()) + " && " + kApt +
                                    "install --no-install-recommends ./" + ShellQuote(strDeb) + " 2>&1");
    ASSERT_EQ(install.nExitCode, 0) << install.strStdout;
    EXPECT_TRUE(InstalledPackages().contains("corvex"));

    const auto cli = RunCommand("cd / && corvex-cli --help");
    EXPECT_EQ(cli.nExitCode, 0) << cli.strStderr;
    EXPECT_NE(cli.strStdout.find("convert"), std::string::npos);
    // Still running when ended is what a started window program does; a
    // missing library or plugin ends it at once with another status.
    const auto gui = RunCommand("cd / && env -u CORVEX_DATA_DIR QT_QPA_PLATFORM=offscreen timeout 5 Corvex");
    EXPECT_EQ(gui.nExitCode, 124) << gui.strStderr;
    EXPECT_NE(ReadFileText("/usr/share/applications/mimeinfo.cache").find("corvex.desktop"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file("/usr/share/corvex/Language/English.lang"));

    const auto remove = RunCommand(kApt + "purge corvex 2>&1");
    ASSERT_EQ(remove.nExitCode, 0) << remove.strStdout;
    for (const char* szPath : {"/usr/bin/Corvex", "/usr/bin/corvex-cli", "/usr/share/corvex",
                               "/usr/share/applications/corvex.desktop", "/usr/share/metainfo/org.corvex.Corvex.metainfo.xml"})
        EXPECT_FALSE(fs::exists(szPath)) << szPath;
    EXPECT_EQ(ReadFileText("/usr/share/applications/mimeinfo.cache").find("corvex.desktop"), std::string::npos);
}

// The package's content checks share one package, made before the first of
// them.
class PackageFile : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pFolder = std::make_unique<TempDir>();
        s_strDeb = BuildPackage(s_pFolder->path());
    }
    static void TearDownTestSuite() { s_pFolder.reset(); }
    void SetUp() override { ASSERT_FALSE(s_strDeb.empty()) << "no package to look into"; }
    static fs::path Deb() { return s_pFolder->path() / s_strDeb; }

private:
    static inline std::unique_ptr<TempDir> s_pFolder;
    static inline std::string s_strDeb;
};

// The package's files: the two programs and nothing else in /usr/bin, the
// language files, the desktop entry with its file types, icons and
// metainfo, the manual pages, copyright and changelog and the completion;
// nothing outside /usr.
TEST_F(PackageFile, HoldsTheProgramsAndTheirData)
{
    if (!HaveCommand("dpkg-deb"))
        GTEST_SKIP() << "needs dpkg-deb";
    const std::map<std::string, std::string> entries = PackageEntries(Deb());

    std::vector<std::string> expected = {
        "./usr/share/applications/corvex.desktop",
        "./usr/share/mime/packages/corvex.xml",
        "./usr/share/icons/hicolor/scalable/apps/corvex.svg",
        "./usr/share/metainfo/org.corvex.Corvex.metainfo.xml",
        "./usr/share/man/man1/corvex-cli.1.gz",
        "./usr/share/man/man1/Corvex.1.gz",
        "./usr/share/doc/corvex/copyright",
        "./usr/share/doc/corvex/changelog.Debian.gz",
        "./usr/share/bash-completion/completions/corvex-cli",
    };
    for (int nSize : {16, 32, 48, 64, 128, 256})
        expected.push_back("./usr/share/icons/hicolor/" + std::to_string(nSize) + "x" + std::to_string(nSize)
                           + "/apps/corvex.png");
    for (const auto& language : fs::directory_iterator(SourceDir() / "res" / "Language"))
        expected.push_back("./usr/share/corvex/Language/" + language.path().filename().string());
    for (const std::string& strPath : expected) {
        const auto entry = entries.find(strPath);
        ASSERT_NE(entry, entries.end()) << strPath << " missing";
        EXPECT_TRUE(entry->second.starts_with("-rw-r--r--")) << strPath << " " << entry->second;
    }

    std::vector<std::string> programs;
    for (const auto& [strPath, strMode] : entries) {
        EXPECT_TRUE(strPath == "./" || strPath.starts_with("./usr/")) << strPath;
        if (strPath.starts_with("./usr/bin/") && strPath != "./usr/bin/") {
            programs.push_back(strPath);
            EXPECT_TRUE(strMode.starts_with("-rwxr-xr-x")) << strPath << " " << strMode;
        }
    }
    EXPECT_THAT(programs, ::testing::UnorderedElementsAre("./usr/bin/Corvex", "./usr/bin/corvex-cli"));
}

// The control fields: name, the build's version, this machine's
// architecture, the libraries the programs need, a maintainer and a
// description with its long text.
TEST_F(PackageFile, ControlFieldsNameThePackageAndWhatItNeeds)
{
    if (!HaveCommand("dpkg-deb") || !HaveCommand("dpkg"))
        GTEST_SKIP() << "needs dpkg-deb and dpkg";
    const fs::path deb = Deb();

    EXPECT_EQ(ControlField(deb, "Package"), "corvex");
    EXPECT_EQ(ControlField(deb, "Version"), CORVEX_TEST_PACKAGE_VERSION);
    std::string strArchitecture = RunCommand("dpkg --print-architecture").strStdout;
    while (!strArchitecture.empty() && strArchitecture.back() == '\n')
        strArchitecture.pop_back();
    EXPECT_EQ(ControlField(deb, "Architecture"), strArchitecture);
    EXPECT_EQ(Deb().filename().string(), "corvex_" CORVEX_TEST_PACKAGE_VERSION "_" + strArchitecture + ".deb");

    const std::string strDepends = ControlField(deb, "Depends");
    for (const char* szLibrary : {"libavcodec", "libavformat", "libavutil", "libfaac", "libssl", "libqt6core6",
                                  "libqt6gui6", "libqt6widgets6", "qt6-qpa-plugins", "libc6", "libstdc++6"})
        EXPECT_THAT(strDepends, HasSubstr(szLibrary));

    EXPECT_THAT(ControlField(deb, "Recommends"), HasSubstr("bash-completion"));
    const std::string strMaintainer = ControlField(deb, "Maintainer");
    EXPECT_THAT(strMaintainer, ::testing::MatchesRegex(".+ <.+@.+>"));
    EXPECT_THAT(strMaintainer, ::testing::Not(HasSubstr("@localhost")));
    const std::vector<std::string> description = TextLines(ControlField(deb, "Description"));
    ASSERT_GE(description.size(), 2u) << "a summary and a long description";
    EXPECT_FALSE(description[0].empty());
    for (std::size_t i = 1; i < description.size(); ++i)
        EXPECT_TRUE(description[i].starts_with(" ")) << "long description line " << i;
}

// The packaged programs are hardened: position-independent, with the whole
// relocation table read-only after start-up (RELRO and BIND_NOW).
TEST_F(PackageFile, ProgramsAreHardened)
{
#ifndef CORVEX_TEST_HARDENED
    GTEST_SKIP() << "only release builds are hardened";
#endif
    if (!HaveCommand("dpkg-deb") || !HaveCommand("readelf"))
        GTEST_SKIP() << "needs dpkg-deb and readelf";
    const TempDir unpackedFolder;
    const fs::path unpacked = unpackedFolder / "unpacked";
    ASSERT_EQ(RunCommand("dpkg-deb -x " + ShellQuote(Deb().string()) + " "
                         + ShellQuote(unpacked.string())).nExitCode, 0);
    for (const char* szProgram : {"Corvex", "corvex-cli"}) {
        SCOPED_TRACE(szProgram);
        const std::string strProgram = ShellQuote((unpacked / "usr/bin" / szProgram).string());
        EXPECT_THAT(RunCommand("readelf -h " + strProgram).strStdout, ::testing::ContainsRegex("Type: +DYN"));
        EXPECT_THAT(RunCommand("readelf -l " + strProgram).strStdout, HasSubstr("GNU_RELRO"));
        EXPECT_THAT(RunCommand("readelf -d " + strProgram).strStdout, ::testing::ContainsRegex("FLAGS.*NOW"));
    }
}

// What lintian finds in the package: any error or warning fails the test.
// The overrides are shown, so that its output proves the package was
// checked even when it finds nothing.
TEST_F(PackageFile, LintianFindsNoErrorsOrWarnings)
{
    if (!HaveCommand("lintian"))
        GTEST_SKIP() << "lintian is not installed";
    const auto lintian = RunCommand("lintian --no-cfg --show-overrides " + ShellQuote(Deb().string()) + " 2>&1");
    ASSERT_NE(lintian.strStdout.find(": corvex"), std::string::npos) << "lintian did not check the package:\n"
                                                                     << lintian.strStdout;
    std::vector<std::string> findings;
    for (const std::string& strLine : TextLines(lintian.strStdout)) {
        if (strLine.starts_with("E: ") || strLine.starts_with("W: "))
            findings.push_back(strLine);
    }
    EXPECT_THAT(findings, ::testing::IsEmpty()) << lintian.strStdout;
}
