// An installation made with cmake --install: the programs, their data, and
// a desktop entry whose program, icon and file types all exist.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

#include "tests/support/test_support.h"

using corvex_test::BinaryDir;
using corvex_test::ReadFileBytes;
using corvex_test::ReadFileText;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::TempDir;
namespace fs = std::filesystem;

namespace {

// The [Desktop Entry] group's keys.
std::map<std::string, std::string> DesktopEntryKeys(const std::string& strText)
{
    std::map<std::string, std::string> keys;
    std::istringstream lines(strText);
    std::string strLine, strGroup;
    while (std::getline(lines, strLine)) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        if (strLine[0] == '[') {
            strGroup = strLine;
            continue;
        }
        const auto nEquals = strLine.find('=');
        if (strGroup == "[Desktop Entry]" && nEquals != std::string::npos)
            keys[strLine.substr(0, nEquals)] = strLine.substr(nEquals + 1);
    }
    return keys;
}

std::vector<std::string> SplitList(const std::string& strList)
{
    std::vector<std::string> items;
    std::istringstream parts(strList);
    for (std::string strItem; std::getline(parts, strItem, ';');)
        if (!strItem.empty())
            items.push_back(strItem);
    return items;
}

// One installation of the build tree into a fresh prefix, shared by the
// tests of this program; each test fails on its own if it did not work.
class Installation : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const TempDir prefix;
        static const corvex_test::CommandResult result = RunCommand(
            "cmake --install " + ShellQuote(BinaryDir().string()) + " --prefix " + ShellQuote(prefix.path().string()));
        ASSERT_EQ(result.nExitCode, 0) << result.strStdout << result.strStderr;
        m_prefix = prefix.path();
    }
    const fs::path& Prefix() const { return m_prefix; }

private:
    fs::path m_prefix;
};

} // namespace

TEST_F(Installation, PutsEveryFileInItsStandardPlace)
{
    const char* files[] = {
        "bin/Corvex",
        "bin/corvex-cli",
        "share/corvex/option.ini",
        "share/corvex/Language/TradChinese.lang",
        "share/corvex/Language/SimpChinese.lang",
        "share/corvex/Language/English.lang",
        "share/applications/corvex.desktop",
        "share/icons/hicolor/16x16/apps/corvex.png",
        "share/icons/hicolor/32x32/apps/corvex.png",
        "share/icons/hicolor/48x48/apps/corvex.png",
        "share/icons/hicolor/64x64/apps/corvex.png",
        "share/icons/hicolor/128x128/apps/corvex.png",
        "share/icons/hicolor/256x256/apps/corvex.png",
        "share/icons/hicolor/scalable/apps/corvex.svg",
        "share/metainfo/org.corvex.Corvex.metainfo.xml",
        "share/mime/packages/corvex.xml",
    };
    for (const char* szFile : files)
        EXPECT_TRUE(fs::is_regular_file(Prefix() / szFile)) << szFile;
    for (const char* szProgram : {"bin/Corvex", "bin/corvex-cli"})
        EXPECT_NE(fs::status(Prefix() / szProgram).permissions() & fs::perms::owner_exec, fs::perms::none)
            << szProgram;
}

// The desktop entry starts the installed program, names the installed icon
// and offers the program for the file types that the installed MIME file
// defines for .h264 and .h265.
TEST_F(Installation, DesktopEntryMatchesWhatIsInstalled)
{
    const auto keys = DesktopEntryKeys(ReadFileText(Prefix() / "share/applications/corvex.desktop"));
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Corvex");
    EXPECT_EQ(keys.at("Terminal"), "false");
    const std::string strExec = keys.at("Exec");
    const std::string strProgram = strExec.substr(0, strExec.find(' '));
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "bin" / strProgram)) << strExec;
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/icons/hicolor/48x48/apps" / (keys.at("Icon") + ".png")));
    EXPECT_EQ(SplitList(keys.at("MimeType")), (std::vector<std::string>{"video/x-h264-es", "video/x-h265-es"}));
    EXPECT_FALSE(SplitList(keys.at("Categories")).empty());

    // The shared MIME database built from the installed file knows both types by name.
    const fs::path mimeFolder = Prefix() / "share/mime";
    const auto update = RunCommand("update-mime-database " + ShellQuote(mimeFolder.string()));
    ASSERT_EQ(update.nExitCode, 0) << update.strStderr;
    const std::string strGlobs = ReadFileText(mimeFolder / "globs2");
    EXPECT_TRUE(std::regex_search(strGlobs, std::regex(R"(:video/x-h264-es:\*\.h264)"))) << strGlobs;
    EXPECT_TRUE(std::regex_search(strGlobs, std::regex(R"(:video/x-h265-es:\*\.h265)"))) << strGlobs;
}

// The desktop's own checkers accept the desktop entry and the software
// centres' description; the databases were brought up to date by the install.
TEST_F(Installation, DesktopEntryAndMetainfoValidate)
{
    const struct {
        const char* szTool;
        std::string strCommand;
    } checks[] = {
        {"desktop-file-validate",
         "desktop-file-validate " + ShellQuote((Prefix() / "share/applications/corvex.desktop").string())},
        {"appstreamcli", "appstreamcli validate --no-net " +
                             ShellQuote((Prefix() / "share/metainfo/org.corvex.Corvex.metainfo.xml").string())},
    };
    for (const auto& check : checks) {
        if (RunCommand(std::string("command -v ") + check.szTool).nExitCode != 0) {
            ADD_FAILURE() << check.szTool << " is missing (./scripts/install-deps)";
            continue;
        }
        const auto result = RunCommand(check.strCommand + " 2>&1");
        EXPECT_EQ(result.nExitCode, 0) << result.strStdout;
    }
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/mime/globs2")) << "update-mime-database was not run";
    EXPECT_TRUE(fs::is_regular_file(Prefix() / "share/applications/mimeinfo.cache"))
        << "update-desktop-database was not run";
    const std::string strCache = ReadFileText(Prefix() / "share/applications/mimeinfo.cache");
    EXPECT_NE(strCache.find("video/x-h264-es=corvex.desktop"), std::string::npos) << strCache;
    // The metainfo names the desktop entry that is installed; its screenshots
    // are only those published at an address given when configuring, never
    // a made-up one.
    const std::string strMetainfo = ReadFileText(Prefix() / "share/metainfo/org.corvex.Corvex.metainfo.xml");
    EXPECT_NE(strMetainfo.find("<launchable type=\"desktop-id\">corvex.desktop</launchable>"), std::string::npos);
    EXPECT_EQ(strMetainfo.find(".invalid/"), std::string::npos);
}

// The icons are the program's own pictures in their sizes, and a scalable one.
TEST_F(Installation, IconsHaveTheirSizes)
{
    const std::string strSvg = ReadFileText(Prefix() / "share/icons/hicolor/scalable/apps/corvex.svg");
    EXPECT_EQ(strSvg.rfind("<svg ", 0), 0u);
    EXPECT_NE(strSvg.find("viewBox=\"0 0 48 48\""), std::string::npos);
    for (int nSize : {16, 32, 48, 64, 128, 256}) {
        const std::string strSize = std::to_string(nSize);
        const corvex_test::Bytes png =
            ReadFileBytes(Prefix() / ("share/icons/hicolor/" + strSize + "x" + strSize + "/apps/corvex.png"));
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
        const auto BigEndian = [&](std::size_t nOffset) {
            return static_cast<unsigned>(png[nOffset]) << 24 | png[nOffset + 1] << 16 | png[nOffset + 2] << 8 |
                   png[nOffset + 3];
        };
        EXPECT_EQ(BigEndian(16), static_cast<unsigned>(nSize)); // IHDR width
        EXPECT_EQ(BigEndian(20), static_cast<unsigned>(nSize)); // IHDR height
    }
}

// The installed program reads the option file and the language file of its
// own data folder, though the source tree's res/ is still there: started
// from an empty folder, traced until it has read its texts.
TEST_F(Installation, InstalledProgramUsesTheInstalledData)
{
    if (RunCommand("command -v strace").nExitCode != 0)
        GTEST_SKIP() << "strace is missing (./scripts/install-deps)";
    const TempDir work;
    const fs::path log = work / "trace.log";
    const std::string strScript =
        "cd " + ShellQuote(work.path().string()) + " || exit 1; unset CORVEX_DATA_DIR; QT_QPA_PLATFORM=offscreen "
        "strace -f -qq -e trace=openat,open,stat,newfstatat,access -o trace.log " +
        ShellQuote((Prefix() / "bin/Corvex").string()) + " >/dev/null 2>&1 & pid=$!; "
        "for i in $(seq 600); do grep -q 'English.lang' trace.log 2>/dev/null && break; sleep 0.1; done; "
        // The traced program's own number leads each line; strace ends with it.
        "kill $(awk 'NR == 1 { print $1 }' trace.log) 2>/dev/null || kill $pid; wait $pid 2>/dev/null; exit 0";
    const auto run = RunCommand("sh -c " + ShellQuote(strScript));
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    const std::string strTrace = ReadFileText(log);
    const std::string strInstalledData = (Prefix() / "share/corvex").lexically_normal().string();
    EXPECT_NE(strTrace.find(strInstalledData + "/option.ini"), std::string::npos) << strTrace;
    EXPECT_NE(strTrace.find(strInstalledData + "/Language/English.lang"), std::string::npos) << strTrace;
    EXPECT_EQ(strTrace.find((corvex_test::SourceDir() / "res").string()), std::string::npos) << strTrace;
}
