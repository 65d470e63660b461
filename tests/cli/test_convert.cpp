// corvex-cli convert, run as a program: output names and folders, stdout,
// stderr, JSON lines and exit status, and what it leaves behind.
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// The tone of every recording that the tests write.
const char* const kTone = "tone-2s.alaw";

// The job's texts as the test's language file gives them.
std::string Text(const std::string& strName) { return JobTestText(strName); }

// Each test runs the program from an empty current folder, with its own
// temporary folder and a data folder whose language file has texts that
// differ from the keys' fallbacks.
class ConvertCommandTest : public ConversionFoldersTest {
protected:
    void SetUp() override
    {
        fs::create_directories(m_data / "Language");
        WriteFileText(m_data / "option.ini", "[Option]\nLanguage=2\n");
        WriteJobLanguageFile(m_data / "Language" / "English.lang");
    }

    std::string CommandLine(const std::string& strArguments) const
    {
        return "cd " + ShellQuote(m_cwd.string()) + " && env TMPDIR=" + ShellQuote(m_tmp.string())
            + " CORVEX_DATA_DIR=" + ShellQuote(m_data.string()) + " "
            + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " convert " + strArguments;
    }
    CommandResult Convert(const std::string& strArguments) const { return RunCommand(CommandLine(strArguments)); }

    fs::path WriteRecording(const std::string& strName, const std::string& strClip, std::uint8_t nFrameRateByte = 25)
    {
        return ConversionFoldersTest::WriteRecording(strName, strClip, kTone, {.nFrameRateByte = nFrameRateByte});
    }

    fs::path m_data = m_root / "data";
};

// ---- Conversions ----------------------------------------------------------

TEST_F(ConvertCommandTest, NamesTheMp4AfterTheRecordingInItsFolderByDefault)
{
    const fs::path recording = WriteRecording("cam1.h265", "clip-h265-25.h265");
    const CommandResult result = Convert(ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, (m_rec / "cam1.mp4").string() + "\n");
    EXPECT_EQ(result.strStderr, "");
    EXPECT_THAT(FilesIn(m_rec), UnorderedElementsAre("cam1.h265", "cam1.mp4"));
    ExpectCompleteMp4(m_rec / "cam1.mp4", "clip-h265-25.h265", kTone, {"hevc", "25/1"});
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, ConvertsEachRecordingInTurnIntoTheOutputFolder)
{
    const fs::path first = WriteRecording("front.h264", "clip-h264-30.h264", 30);
    const fs::path second = WriteRecording("back.h264", "clip-h264-10.h264", 0);
    const CommandResult result
        = Convert("-o " + ShellQuote(m_out.string()) + " " + ShellQuote(first.string()) + " " + ShellQuote(second.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_THAT(TextLines(result.strStdout),
                ElementsAre((m_out / "front.mp4").string(), (m_out / "back.mp4").string()));
    EXPECT_THAT(FilesIn(m_out), UnorderedElementsAre("front.mp4", "back.mp4"));
    EXPECT_THAT(FilesIn(m_rec), UnorderedElementsAre("front.h264", "back.h264"));
    ExpectCompleteMp4(m_out / "front.mp4", "clip-h264-30.h264", kTone, {"h264", "30/1"});
    ExpectCompleteMp4(m_out / "back.mp4", "clip-h264-10.h264", kTone, {"h264", "10/1"});
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, RelativePathsResolveAgainstTheCurrentFolder)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const CommandResult result = Convert("-o ../out ../rec/cam1.h264");
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, "../out/cam1.mp4\n");
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    ExpectNothingLeftBehind();
}

// A folder name that looks like an FFmpeg protocol is still a folder.
TEST_F(ConvertCommandTest, OutputFolderThatLooksLikeAProtocolIsAFolder)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    fs::create_directory(m_cwd / "pipe:1");
    const CommandResult result = Convert("-o pipe:1 " + ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, "pipe:1/cam1.mp4\n");
    EXPECT_THAT(FilesIn(m_cwd / "pipe:1"), ElementsAre("cam1.mp4"));
    EXPECT_THAT(FilesIn(m_cwd), ElementsAre("pipe:1"));
    ExpectCompleteMp4(m_cwd / "pipe:1" / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    EXPECT_THAT(FilesIn(m_tmp), IsEmpty());
}

TEST_F(ConvertCommandTest, JsonGivesOneObjectPerRecording)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-10.h264", 0);
    const fs::path missing = m_rec / "missing.h264";
    const CommandResult result = Convert("--json -o " + ShellQuote(m_out.string()) + " " + ShellQuote(good.string())
                                         + " " + ShellQuote(missing.string()));
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strStderr, "");
    const std::vector<std::string> lines = TextLines(result.strStdout);
    ASSERT_EQ(lines.size(), 2u) << result.strStdout;

    const nlohmann::json converted = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(converted["recording"], good.string());
    EXPECT_EQ(converted["output"], (m_out / "cam1.mp4").string());
    EXPECT_EQ(converted["ok"], true);
    EXPECT_EQ(converted["frame_rate"], 10) << "the header gives none: the stream's own";
    EXPECT_EQ(converted["frame_rate_source"], "stream");
    EXPECT_EQ(converted["video_frames"], 20);
    EXPECT_EQ(converted["audio_samples"], 16000);
    EXPECT_FALSE(converted.contains("error"));

    const nlohmann::json failed = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(failed["recording"], missing.string());
    EXPECT_TRUE(failed["output"].is_null());
    EXPECT_EQ(failed["ok"], false);
    EXPECT_EQ(failed["error"], "no such file: " + missing.string());
    EXPECT_EQ(failed["stage"], "opening the recording");

    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-10.h264", kTone, {"h264", "10/1"});
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, JsonReportsTheRecordingsFrameRate)
{
    const fs::path recording = WriteRecording("cam1.h265", "clip-h265-30.h265", 30);
    const CommandResult result = Convert("--json " + ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    const nlohmann::json object = nlohmann::json::parse(result.strStdout);
    EXPECT_EQ(object["frame_rate"], 30);
    EXPECT_EQ(object["output"], (m_rec / "cam1.mp4").string());
}

TEST_F(ConvertCommandTest, VerboseShowsProgressOnStderrOnly)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const CommandResult result = Convert("--verbose " + ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, (m_rec / "cam1.mp4").string() + "\n");
    for (const char* szStage : {"reading the recording", "encoding the sound", "writing the MP4 file"})
        EXPECT_THAT(result.strStderr, HasSubstr("corvex-cli: " + recording.string() + ": " + szStage));
    EXPECT_THAT(result.strStderr, HasSubstr("[cam1.h264] writing " + (m_rec / "cam1.mp4").string()))
        << "the engine's diagnostics, tagged with the recording";
    ExpectNothingLeftBehind();
}

// ---- Failures -------------------------------------------------------------

TEST_F(ConvertCommandTest, FailedRecordingsReportThePlainReason)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const fs::path headerOnly = m_rec / "header-only.h264";
    WriteFileBytes(headerOnly, {0x00, 0x00, 0x01, 0xFC, 0x00, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        const char* szName;
        std::string strRecording;
        std::string strOptions;
        std::string strExpectedReason;
    };
    const std::vector<Case> cases = {
        {"empty recording path", "", "", "no such file: "},
        {"recording does not exist", (m_rec / "missing.h264").string(), "", "no such file: "},
        {"recording is a folder", m_rec.string(), "", "is a folder: " + m_rec.string()},
        {"no video after the info header", headerOnly.string(), "", "the video stream cannot be parsed"},
        {"output folder does not exist", good.string(), "-o " + ShellQuote((m_root / "missing").string()),
         "no such folder: " + (m_root / "missing").string()},
        // Names are taken as they are: no other file is read.
        {"name with a trailing space", good.string() + " ", "", "no such file: " + good.string() + " "},
        {"name with a leading space", " " + good.string(), "", "no such file:  " + good.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        const CommandResult result = Convert(c.strOptions + " " + ShellQuote(c.strRecording));
        EXPECT_EQ(result.nExitCode, 1);
        EXPECT_EQ(result.strStdout, "");
        EXPECT_THAT(result.strStderr, HasSubstr("corvex-cli: " + c.strRecording + ": " + c.strExpectedReason));
        EXPECT_EQ(TextLines(result.strStderr).size(), 1u) << result.strStderr;
        EXPECT_THAT(FilesIn(m_rec), UnorderedElementsAre("cam1.h264", "header-only.h264"));
        EXPECT_FALSE(fs::exists(m_root / "missing"));
        ExpectNothingLeftBehind();
    }
}

TEST_F(ConvertCommandTest, ExistingMp4IsKeptUnlessOverwriteIsGiven)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    WriteFileBytes(m_out / "cam1.mp4", earlier);
    const std::string strArguments = "-o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string());

    const CommandResult refused = Convert(strArguments);
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_EQ(refused.strStdout, "");
    EXPECT_THAT(refused.strStderr, HasSubstr("corvex-cli: " + recording.string() + ": "));
    EXPECT_THAT(refused.strStderr, HasSubstr("already exists"));
    EXPECT_EQ(ReadFileBytes(m_out / "cam1.mp4"), earlier);
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam1.mp4"));

    const CommandResult replaced = Convert("--overwrite " + strArguments);
    ASSERT_EQ(replaced.nExitCode, 0) << replaced.strStderr;
    EXPECT_EQ(replaced.strStdout, (m_out / "cam1.mp4").string() + "\n");
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam1.mp4"));
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, RecordingNamedLikeItsMp4IsNeverReplaced)
{
    const fs::path recording = WriteRecording("cam1.mp4", "clip-h264-25.h264");
    const Bytes original = ReadFileBytes(recording);
    const CommandResult result = Convert("--overwrite " + ShellQuote(recording.string()));
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_THAT(result.strStderr, HasSubstr("corvex-cli: " + recording.string() + ": "));
    EXPECT_EQ(ReadFileBytes(recording), original);
    EXPECT_THAT(FilesIn(m_rec), ElementsAre("cam1.mp4"));
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, OneFailedRecordingDoesNotStopTheOthers)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const fs::path missing = m_rec / "missing.h264";
    const CommandResult result = Convert("-o " + ShellQuote(m_out.string()) + " " + ShellQuote(missing.string()) + " "
                                         + ShellQuote(good.string()));
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strStdout, (m_out / "cam1.mp4").string() + "\n");
    EXPECT_EQ(result.strStderr, "corvex-cli: " + missing.string() + ": no such file: " + missing.string() + "\n");
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam1.mp4"));
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
}

TEST_F(ConvertCommandTest, UsageErrorsExitWithTwo)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    for (const std::string& strArguments :
         {std::string(), std::string("--json"), "--no-such-option " + recording.string(), std::string("-o")}) {
        SCOPED_TRACE(strArguments);
        const CommandResult result = Convert(strArguments);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        EXPECT_NE(result.strStderr, "");
    }
    EXPECT_THAT(FilesIn(m_rec), ElementsAre("cam1.h264"));
    ExpectNothingLeftBehind();
}

// ---- Runs at the same time ------------------------------------------------

TEST_F(ConvertCommandTest, TwoRunsAtOnceIntoOneFolderGiveTwoCompleteFiles)
{
    const fs::path first = WriteRecording("first.h264", "clip-h264-25.h264");
    const fs::path second = WriteRecording("second.h265", "clip-h265-25.h265");
    const std::string strOut = "-o " + ShellQuote(m_out.string()) + " ";
    const CommandResult result = RunCommand("( " + CommandLine(strOut + ShellQuote(first.string()))
                                            + "; echo \"first $?\" ) & ( " + CommandLine(strOut + ShellQuote(second.string()))
                                            + "; echo \"second $?\" ) & wait");
    EXPECT_THAT(result.strStdout, HasSubstr("first 0"));
    EXPECT_THAT(result.strStdout, HasSubstr("second 0"));
    EXPECT_EQ(result.strStderr, "");
    EXPECT_THAT(FilesIn(m_out), UnorderedElementsAre("first.mp4", "second.mp4"));
    ExpectCompleteMp4(m_out / "first.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    ExpectCompleteMp4(m_out / "second.mp4", "clip-h265-25.h265", kTone, {"hevc", "25/1"});
    ExpectNothingLeftBehind();
}

} // namespace
