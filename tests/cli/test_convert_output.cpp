// corvex-cli convert, run as a program, on what it leaves in the output
// folder when it is killed, and on how many conversions it runs at once.
#include "tests/support/child_process.h"
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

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
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const char* const kTone = "tone-2s.alaw";
// The engine's line (with -v) once the MP4 file is open.
const char* const kFileOpen = "long.h264: writing /";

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
    fs::path WriteLongRecording(const std::string& strName) const
    {
        WriteFileBytes(m_rec / strName, LongRecording());
        return m_rec / strName;
    }
};

// A conversion killed outright leaves its hidden file and nothing under a
// final name; a re-run that skips what exists converts the recording and
// removes the dead run's hidden file.
TEST_F(ConvertOutputTest, KilledConversionLeavesNoFinalNameAndTheRerunRepairs)
{
    const fs::path recording = WriteLongRecording("long.h264");
    const std::string strArguments = "-o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string());
    {
        CChildProcess child(CommandLine("-v " + strArguments + " >/dev/null"));
        ASSERT_GT(child.Pid(), 0);
        child.ReadUntil(kFileOpen);
        ASSERT_THAT(FilesIn(m_out), ElementsAre(StartsWith(".long.mp4.part-")));
        ::kill(child.Pid(), SIGKILL);
        const int nStatus = child.Wait();
        ASSERT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGKILL) << nStatus;
    }
    const std::vector<std::string> dead = FilesIn(m_out);
    ASSERT_THAT(dead, ElementsAre(StartsWith(".long.mp4.part-")));

    const CommandResult rerun = RunCommand(CommandLine("--on-exists skip --json " + strArguments));
    ASSERT_EQ(rerun.nExitCode, 0) << rerun.strStderr;
    const nlohmann::json object = nlohmann::json::parse(rerun.strStdout);
    EXPECT_EQ(object["skipped"], false);
    EXPECT_EQ(object["bytes"], fs::file_size(m_out / "long.mp4"));
    EXPECT_THAT(FilesIn(m_out), ElementsAre("long.mp4"));
    ExpectNothingLeftBehind();
}

// The output folder moved away while the child converts: the run fails with
// the reason and exit status 1, and leaves nothing in the folder. The child
// is held still (SIGSTOP) while the folder is moved.
TEST_F(ConvertOutputTest, OutputFolderMovedDuringTheRunFailsWithExitOne)
{
    const fs::path recording = WriteLongRecording("long.h264");
    const fs::path results = m_root / "results.json";
    CChildProcess child(CommandLine("-v --json -o " + ShellQuote(m_out.string()) + " "
                                       + ShellQuote(recording.string()) + " >" + ShellQuote(results.string())));
    ASSERT_GT(child.Pid(), 0);
    child.ReadUntil(kFileOpen);
    ::kill(child.Pid(), SIGSTOP);
    ASSERT_THAT(FilesIn(m_out), ElementsAre(StartsWith(".long.mp4.part-"))) << "the run ended before the folder was moved";
    const fs::path moved = m_root / "moved";
    fs::rename(m_out, moved);
    ::kill(child.Pid(), SIGCONT);
    const int nStatus = child.Wait();
    ASSERT_TRUE(WIFEXITED(nStatus)) << nStatus;
    EXPECT_EQ(WEXITSTATUS(nStatus), 1);
    const nlohmann::json object = nlohmann::json::parse(ReadFileText(results));
    EXPECT_EQ(object["ok"], false);
    EXPECT_EQ(object["error"], "the output folder was moved or replaced while the MP4 file was written: " + m_out.string());
    EXPECT_EQ(object["code"], "ENOENT");
    EXPECT_FALSE(object.contains("bytes"));
    EXPECT_THAT(FilesIn(moved), IsEmpty());
    EXPECT_FALSE(fs::exists(m_out));
}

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
    const std::size_t nFirstEnds = result.strStderr.find(first.string() + ": sound starts");
    const std::size_t nSecondStarts = result.strStderr.find(second.string() + ": reading the recording");
    ASSERT_NE(nFirstEnds, std::string::npos) << result.strStderr;
    EXPECT_LT(nFirstEnds, nSecondStarts) << result.strStderr;
}

// The file's bytes do not depend on the cores the run may use (the number
// of AAC encoders follows them) nor on other conversions beside it.
TEST_F(ConvertOutputTest, SameBytesOnOneCoreAndOnAllBesideAnotherRun)
{
    const fs::path recording = WriteLongRecording("long.h264");
    const fs::path other = WriteLongRecording("other.h264");
    const fs::path single = m_root / "single";
    fs::create_directory(single);
    const CommandResult alone = RunCommand(
        CommandLine("--hash -o " + ShellQuote(single.string()) + " " + ShellQuote(recording.string()), "taskset -c 0 "));
    ASSERT_EQ(alone.nExitCode, 0) << alone.strStderr;
    const CommandResult together = RunCommand(CommandLine("-j 2 --hash -o " + ShellQuote(m_out.string()) + " "
                                                          + ShellQuote(other.string()) + " " + ShellQuote(recording.string())));
    ASSERT_EQ(together.nExitCode, 0) << together.strStderr;
    EXPECT_EQ(Sha256Hex(single / "long.mp4"), Sha256Hex(m_out / "long.mp4"));
}

} // namespace
