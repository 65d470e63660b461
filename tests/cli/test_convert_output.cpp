// corvex-cli convert, run as a program, on what it leaves in the output
// folder when it is killed, and on how many conversions it runs at once.
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const char* const kTone = "tone-2s.alaw";

class ConvertOutputTest : public ConversionFoldersTest {
protected:
    std::string CommandLine(const std::string& strArguments, const std::string& strPrefix = "") const
    {
        return "cd " + ShellQuote(m_cwd.string()) + " && exec env TMPDIR=" + ShellQuote(m_tmp.string()) + " "
            + strPrefix + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " convert " + strArguments;
    }
    fs::path WriteRecording(const std::string& strName)
    {
        return ConversionFoldersTest::WriteRecording(strName, "clip-h264-25.h264", kTone);
    }
};

// The default -j follows the cores that the process may use, not the
// machine's: one under taskset, so the second recording starts after the
// first has ended.
TEST_F(ConvertOutputTest, OneUsableCoreConvertsOneRecordingAtATime)
{
    const fs::path first = WriteRecording("first.h264");
    const fs::path second = WriteRecording("second.h264");
    const CommandResult result = RunCommand(CommandLine(
        "-v -o " + ShellQuote(m_out.string()) + " " + ShellQuote(first.string()) + " " + ShellQuote(second.string()),
        "taskset -c 0 "));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_THAT(result.strStderr, HasSubstr("conversions at once: 1 (usable cores: 1)\n"));
    const std::size_t nFirstEnds = result.strStderr.find("[first.h264] sound starts");
    const std::size_t nSecondStarts = result.strStderr.find(second.string() + ": reading the recording");
    ASSERT_NE(nFirstEnds, std::string::npos) << result.strStderr;
    EXPECT_LT(nFirstEnds, nSecondStarts) << result.strStderr;
}

} // namespace
