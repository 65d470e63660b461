// Names of recordings and outputs in every command's output: quoted on the
// text lines when they hold a control character or a byte that is not UTF-8
// (as GNU ls quotes them), exact in the JSON, and as sha256sum writes them in
// convert's --hash lines.
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

// An escape sequence that would colour the terminal red and set its title,
// and a name in Latin-1.
const std::string kEscapeName = "cam\033[31m\033]0;owned\007";
const std::string kLatin1Name = "caf\351";

std::string Cli() { return ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()); }

// How GNU ls shows the path on a terminal in a UTF-8 locale.
std::string LsQuoted(const fs::path& path)
{
    const CommandResult ls = RunCommandOrThrow("LC_ALL=C.UTF-8 ls -d --quoting-style=shell-escape " + ShellQuote(path.string()));
    return ls.strStdout.substr(0, ls.strStdout.size() - 1);
}

std::string Base64Of(const std::string& strBytes)
{
    const CommandResult base64 = RunCommandOrThrow("printf %s " + ShellQuote(strBytes) + " | base64 -w0");
    return base64.strStdout;
}

// Nothing that a terminal would act on: no control character (C0 but the
// line end, DEL, C1) and no byte that is not UTF-8 (in the lead and
// continuation bytes' pattern).
bool SafeOnATerminal(const std::string& strText)
{
    for (std::size_t i = 0; i < strText.size(); ++i) {
        const auto n = static_cast<unsigned char>(strText[i]);
        if ((n < 0x20 && n != '\n') || n == 0x7F)
            return false;
        if (n < 0x80)
            continue;
        const std::size_t nLength = n >= 0xF8 ? 0 : n >= 0xF0 ? 4 : n >= 0xE0 ? 3 : n >= 0xC2 ? 2 : 0;
        if (nLength == 0 || i + nLength > strText.size())
            return false;
        for (std::size_t j = 1; j < nLength; ++j) {
            if ((static_cast<unsigned char>(strText[i + j]) & 0xC0) != 0x80)
                return false;
        }
        if (n == 0xC2 && static_cast<unsigned char>(strText[i + 1]) < 0xA0)
            return false;
        i += nLength - 1;
    }
    return true;
}

std::string FirstLine(const std::string& strText) { return strText.substr(0, strText.find('\n')); }

// A path that a command's output names: its JSON field, and whether the
// first line of the text output names it too.
struct Named {
    std::string strField;
    fs::path path;
    bool bInText = true;
};

// One command over a recording: its arguments, and the paths that its output
// names.
struct Command {
    const char* szName;
    std::function<std::string(const fs::path& recording, const fs::path& out)> arguments;
    std::function<std::vector<Named>(const fs::path& recording, const fs::path& out)> named;
};

class NamesTest : public ConversionFoldersTest {
protected:
    fs::path Recording(const std::string& strName) const
    {
        return WriteRecording(strName + ".h264", "clip-h264-25.h264", "tone-2s.alaw");
    }
    CommandResult Run(const std::string& strArguments) const
    {
        return RunCommand("cd " + ShellQuote(m_cwd.string()) + " && TMPDIR=" + ShellQuote(m_tmp.string()) + " " + Cli()
                          + " " + strArguments);
    }
    // The MP4 file of the recording, made once for verify.
    fs::path Mp4Of(const fs::path& recording) const
    {
        const fs::path mp4 = m_root / "made" / (recording.stem().string() + ".mp4");
        if (!fs::exists(mp4))
            RunCommandOrThrow(Cli() + " convert -o " + ShellQuote(mp4.parent_path().string()) + " "
                              + ShellQuote(recording.string()));
        return mp4;
    }

    std::vector<Command> Commands() const
    {
        auto mp4In = [](const fs::path& recording, const fs::path& out) {
            return out / (recording.stem().string() + ".mp4");
        };
        auto productIn = [](const fs::path& recording, const fs::path& out, const std::string& strSuffix) {
            return out / (recording.stem().string() + strSuffix);
        };
        return {
            {"convert",
             [](const fs::path& recording, const fs::path& out) {
                 return "convert -o " + ShellQuote(out.string()) + " " + ShellQuote(recording.string());
             },
             [mp4In](const fs::path& recording, const fs::path& out) {
                 return std::vector<Named>{{"recording", recording, false}, {"output", mp4In(recording, out)}};
             }},
            {"extract",
             [](const fs::path& recording, const fs::path& out) {
                 return "extract -o " + ShellQuote(out.string()) + " " + ShellQuote(recording.string());
             },
             [productIn](const fs::path& recording, const fs::path& out) {
                 return std::vector<Named>{{"recording", recording},
                                           {"video", productIn(recording, out, ".video.h264")},
                                           {"audio", productIn(recording, out, ".alaw")}};
             }},
            {"info", [](const fs::path& recording, const fs::path&) { return "info " + ShellQuote(recording.string()); },
             [](const fs::path& recording, const fs::path&) {
                 return std::vector<Named>{{"recording", recording}};
             }},
            {"verify",
             [this](const fs::path& recording, const fs::path&) {
                 return "verify " + ShellQuote(recording.string()) + " " + ShellQuote(Mp4Of(recording).string());
             },
             [this](const fs::path& recording, const fs::path&) {
                 return std::vector<Named>{{"recording", recording}, {"mp4", Mp4Of(recording)}};
             }},
        };
    }
};

// Text: every name quoted as ls quotes it, nothing that a terminal acts on.
// JSON: the exact name, or for one that is not UTF-8 its bytes in base64.
TEST_F(NamesTest, QuotedInTextAndExactInJson)
{
    for (const std::string& strName : {kEscapeName, kLatin1Name}) {
        SCOPED_TRACE(strName == kEscapeName ? "escape sequence" : "not UTF-8");
        const fs::path recording = Recording(strName);
        for (const Command& command : Commands()) {
            SCOPED_TRACE(command.szName);
            const fs::path out = m_root / "out" / command.szName;
            fs::remove_all(out);
            const CommandResult text = Run(command.arguments(recording, out));
            ASSERT_EQ(text.nExitCode, 0) << text.strStderr;
            // (verify's hash lines under the first are sha256sum's, exact)
            EXPECT_TRUE(SafeOnATerminal(FirstLine(text.strStdout) + text.strStderr)) << text.strStdout;
            for (const Named& named : command.named(recording, out)) {
                if (named.bInText) {
                    EXPECT_THAT(FirstLine(text.strStdout), HasSubstr(LsQuoted(named.path))) << named.strField;
                }
            }

            fs::remove_all(out);
            const CommandResult json = Run(command.arguments(recording, out) + " --json");
            ASSERT_EQ(json.nExitCode, 0) << json.strStderr;
            const nlohmann::json object = nlohmann::json::parse(json.strStdout);
            for (const Named& named : command.named(recording, out)) {
                SCOPED_TRACE(named.strField);
                if (strName == kEscapeName) {
                    EXPECT_EQ(object[named.strField], named.path.string());
                    EXPECT_FALSE(object.contains(named.strField + "_base64"));
                } else {
                    EXPECT_EQ(object[named.strField + "_base64"], Base64Of(named.path.string()));
                }
            }
        }
    }
}

// A failure names the recording quoted, in the line's head and in its reason.
TEST_F(NamesTest, FailuresQuoteTheNames)
{
    const fs::path missing = m_rec / (kEscapeName + ".h264");
    for (const char* szCommand : {"convert", "extract", "info"}) {
        SCOPED_TRACE(szCommand);
        const CommandResult result = Run(std::string(szCommand) + " " + ShellQuote(missing.string()));
        EXPECT_EQ(result.nExitCode, 1);
        const std::string strQuoted = "'" + m_rec.string() + "/cam'$'\\033''[31m'$'\\033'']0;owned'$'\\a''.h264'";
        EXPECT_THAT(result.strStderr, HasSubstr("corvex-cli: " + strQuoted + ": no such file: " + strQuoted + "\n"));
        EXPECT_TRUE(SafeOnATerminal(result.strStderr)) << result.strStderr;
    }
}

// convert --hash: the whole output is a checksum file that sha256sum --strict
// -c accepts, for names with a backslash, a line feed, spaces and an escape
// sequence.
TEST_F(NamesTest, HashLinesPassSha256sumStrict)
{
    std::string strArguments = "convert --hash -o " + ShellQuote(m_out.string());
    for (const std::string& strName : {std::string("back\\slash"), std::string("line\nfeed"),
                                       std::string("two  spaces "), kEscapeName, kLatin1Name})
        strArguments += " " + ShellQuote(Recording(strName).string());
    const CommandResult result = Run(strArguments);
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    const fs::path sums = m_root / "sums.sha256";
    WriteFileText(sums, result.strStdout);
    const CommandResult check = RunCommand("sha256sum --strict -c " + ShellQuote(sums.string()));
    EXPECT_EQ(check.nExitCode, 0) << check.strStdout << check.strStderr << result.strStdout;
    EXPECT_EQ(TextLines(check.strStdout).size(), 10u) << check.strStdout;
}

} // namespace
