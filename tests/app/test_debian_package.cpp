// The Debian package that `cpack -G DEB` makes of the build: it installs with
// apt-get, both programs start, the desktop's databases learn of it, and it
// uninstalls leaving the machine's packages as they were. Needs root, and
// installs the package for a few seconds, so it is skipped elsewhere.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "tests/support/test_support.h"

using corvex_test::BinaryDir;
using corvex_test::FilesIn;
using corvex_test::ReadFileText;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::TempDir;
namespace fs = std::filesystem;

namespace {

const std::string kApt = "DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=300 ";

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
    const auto pack = RunCommand("cd " + ShellQuote(BinaryDir().string()) + " && cpack -G DEB -B " +
                                 ShellQuote(packageFolder.path().string()) + " 2>&1");
    ASSERT_EQ(pack.nExitCode, 0) << pack.strStdout;
    std::string strDeb;
    for (const std::string& strName : FilesIn(packageFolder.path()))
        if (strName.starts_with("corvex_") && strName.ends_with(".deb"))
            strDeb = strName;
    ASSERT_FALSE(strDeb.empty()) << pack.strStdout;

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
