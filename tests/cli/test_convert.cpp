// corvex-cli convert, run as a program: output names and folders, stdout,
// stderr, JSON lines and exit status, and what it leaves behind.
#include "tests/support/child_process.h"
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <map>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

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
        // Creates the data folder and its Language folder in one call, so it has to come before
        // the two writes. The translated texts are there to be noticed: if one reached stderr,
        // FailedRecordingsReportThePlainReason would find it.
        fs::create_directories(m_data / "Language");
        WriteFileText(m_data / "option.ini", "[Option]\nLanguage=2\n");
        WriteJobLanguageFile(m_data / "Language" / "English.lang");
    }

    // The arguments go in unquoted, so that one string can carry several options; callers quote
    // their paths with ShellQuote. The tests that need the program's own pid search this text for
    // "&& env " and put an exec in it. If that piece is reworded here, find() gives npos and
    // replace() throws std::out_of_range in those tests.
    std::string CommandLine(const std::string& strArguments) const
    {
        return "cd " + ShellQuote(m_cwd.string()) + " && env TMPDIR=" + ShellQuote(m_tmp.string())
            + " CORVEX_DATA_DIR=" + ShellQuote(m_data.string()) + " "
            + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " convert " + strArguments;
    }
    // Waits for the program and collects both streams. Tests that send a signal, close a pipe or
    // run two programs together take CommandLine() instead and start it themselves.
    CommandResult Convert(const std::string& strArguments) const { return RunCommand(CommandLine(strArguments)); }

    // This declaration hides the base class's function of the same name, so a test that wants
    // another sound, or none, has to call ConversionFoldersTest::WriteRecording by its full name.
    // A frame rate byte of 0 stands for a header that gives no rate; the expected rate is then the
    // stream's own.
    fs::path WriteRecording(const std::string& strName, const std::string& strClip, std::uint8_t nFrameRateByte = 25)
    {
        return ConversionFoldersTest::WriteRecording(strName, strClip, kTone, {.nFrameRateByte = nFrameRateByte});
    }

    // The initializer reads m_root, which is ready by then because base class members are
    // constructed first. The folder itself appears on disk in SetUp().
    fs::path m_data = m_root / "data";
};

// ---- Conversions ----------------------------------------------------------

TEST_F(ConvertCommandTest, NamesTheMp4AfterTheRecordingInItsFolderByDefault)
{
    const fs::path recording = WriteRecording("cam1.h265", "clip-h265-25.h265");
    // With no -o the MP4 file lands beside the recording, and its name swaps the extension:
    // cam1.h265 gives cam1.mp4. The path printed on stdout is the full one because the recording
    // was given by its full path.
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
    // The header of this one gives no rate, so the 10/1 expected below has to come from the video
    // stream, while the first recording has 30 in its header. A rate carried over from one
    // conversion to the next would show up here.
    const fs::path second = WriteRecording("back.h264", "clip-h264-10.h264", 0);
    const CommandResult result
        = Convert("-j 1 -o " + ShellQuote(m_out.string()) + " " + ShellQuote(first.string()) + " " + ShellQuote(second.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    // With -j 1 the results come in the order of the command line, so this list is compared in
    // order. The folder listings below have no promised order and are compared without one.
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
    // The path is printed as it was put together from the -o argument, not made absolute.
    // CommandLine() has changed to the current folder first, which is what "../out" and "../rec"
    // start from.
    EXPECT_EQ(result.strStdout, "../out/cam1.mp4\n");
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    ExpectNothingLeftBehind();
}

// A folder name that looks like an FFmpeg protocol is still a folder.
TEST_F(ConvertCommandTest, OutputFolderThatLooksLikeAProtocolIsAFolder)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    // To FFmpeg, "pipe:1" is descriptor 1, that is stdout. Were the name taken that way, the MP4
    // data would end up in the output, and the exact comparison of stdout below would fail.
    fs::create_directory(m_cwd / "pipe:1");
    const CommandResult result = Convert("-o pipe:1 " + ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, "pipe:1/cam1.mp4\n");
    EXPECT_THAT(FilesIn(m_cwd / "pipe:1"), ElementsAre("cam1.mp4"));
    // The output belongs in the current folder this time, so the test lists that folder and the
    // temporary one itself.
    EXPECT_THAT(FilesIn(m_cwd), ElementsAre("pipe:1"));
    ExpectCompleteMp4(m_cwd / "pipe:1" / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    EXPECT_THAT(FilesIn(m_tmp), IsEmpty());
}

TEST_F(ConvertCommandTest, JsonGivesOneObjectPerRecording)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-10.h264", 0);
    const fs::path missing = m_rec / "missing.h264";
    // One job at a time fixes the order of the lines, so lines[0] is the converted recording and
    // lines[1] the missing one.
    const CommandResult result = Convert("-j 1 --json -o " + ShellQuote(m_out.string()) + " " + ShellQuote(good.string())
                                         + " " + ShellQuote(missing.string()));
    // One failure is enough for status 1, although the other recording was converted. With --json
    // the reason travels in the object on stdout, which is why stderr has to be empty.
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
    // The numbers fit together: 20 frames at 10 a second last 2 seconds, and 16000 samples in 2
    // seconds make 8000 a second, the usual rate of A-law sound.
    EXPECT_EQ(converted["video_frames"], 20);
    EXPECT_EQ(converted["audio_samples"], 16000);
    EXPECT_EQ(converted["frames"], 20);
    EXPECT_EQ(converted["duration"], 2.0);
    EXPECT_EQ(converted["bytes"], fs::file_size(m_out / "cam1.mp4"));
    EXPECT_GE(converted["seconds"], 0.0);
    EXPECT_EQ(converted["skipped"], false);
    // The object is const, and reading an absent key of a const json object with [] is undefined
    // behaviour. A key that should be missing is therefore asked for with contains().
    EXPECT_FALSE(converted.contains("error"));

    const nlohmann::json failed = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(failed["recording"], missing.string());
    // The key is present with a null value, so a reader of the lines finds the same field whether
    // or not a file was written.
    EXPECT_TRUE(failed["output"].is_null());
    EXPECT_EQ(failed["ok"], false);
    EXPECT_TRUE(failed["error"].is_string() && !failed["error"].get<std::string>().empty()) << failed.dump();
    EXPECT_EQ(failed["stage"], "opening the recording");
    EXPECT_EQ(failed["code"], "ENOENT");

    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-10.h264", kTone, {"h264", "10/1"});
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, JsonReportsTheRecordingsFrameRate)
{
    const fs::path recording = WriteRecording("cam1.h265", "clip-h265-30.h265", 30);
    const CommandResult result = Convert("--json " + ShellQuote(recording.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    // The whole of stdout is parsed as one value. A second object or a stray line of text would
    // make parse() throw and fail the test.
    const nlohmann::json object = nlohmann::json::parse(result.strStdout);
    EXPECT_EQ(object["frame_rate"], 30);
    EXPECT_EQ(object["output"], (m_rec / "cam1.mp4").string());
}

// Stage lines with -v (--verbose), the engine's debug lines (per packet) only
// with -vv, nothing with -q; the results stay on stdout.
TEST_F(ConvertCommandTest, VerbosityChoosesTheLinesOnStderr)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const struct {
        const char* szOption;
        bool bStages;
        bool bDebug;
    } cases[] = {{"", false, false}, {"-q", false, false}, {"-v", true, false}, {"--verbose", true, false}, {"-vv", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOption);
        // The runs share one output name, and an existing MP4 file makes a conversion fail by
        // default. Without this the second case would end with status 1.
        fs::remove(m_rec / "cam1.mp4");
        const CommandResult result = Convert(std::string(c.szOption) + " " + ShellQuote(recording.string()));
        ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
        EXPECT_EQ(result.strStdout, (m_rec / "cam1.mp4").string() + "\n");
        // Comparing "was it found" with the expected flag checks both directions: the stage lines
        // have to be there with -v and have to be absent without it.
        for (const char* szStage : {"reading the recording", "encoding the sound", "writing the MP4 file"})
            EXPECT_EQ(result.strStderr.find("corvex-cli: " + recording.string() + ": " + szStage) != std::string::npos,
                      c.bStages);
        const std::string strPrefix = "corvex-cli: " + recording.string() + ": ";
        EXPECT_EQ(result.strStderr.find(strPrefix + "writing " + (m_rec / "cam1.mp4").string()) != std::string::npos,
                  c.bStages)
            << "the engine's diagnostics, in the stage lines' format";
        // The lines about single frames are expected with -vv alone; the -v cases also prove that
        // they stay out of the ordinary stage lines.
        EXPECT_EQ(result.strStderr.find(strPrefix + "video frame ") != std::string::npos, c.bDebug);
        for (const std::string& strLine : TextLines(result.strStderr)) {
            if (!strLine.starts_with("corvex-cli: conversions at once: ")) { // the batch's own line
                // Searching backwards from position 0 can match at the very start or not at all,
                // so the result is 0 for a line with the prefix and npos for one without it.
                EXPECT_EQ(strLine.rfind(strPrefix, 0), 0u) << "one format: " << strLine;
            }
        }
        if (!c.bStages) {
            EXPECT_EQ(result.strStderr, "");
        }
    }
    ExpectNothingLeftBehind();
}

// -o creates the folder with its parents, as the README's examples need.
TEST_F(ConvertCommandTest, OutputFolderIsCreatedWithItsParents)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    // Neither "new" nor "new/videos" exists before the run. Both paths are relative to the current
    // folder that CommandLine() enters, so the new folders appear under m_cwd.
    const CommandResult result = Convert("-o new/videos ../rec/cam1.h264");
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    EXPECT_EQ(result.strStdout, "new/videos/cam1.mp4\n");
    ExpectCompleteMp4(m_cwd / "new" / "videos" / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    EXPECT_THAT(FilesIn(m_tmp), IsEmpty());
}

// ---- Failures -------------------------------------------------------------

// Each failure is one line on stderr: the program, the recording and the
// engine's reason (whose wording the engine's tests hold), with the
// command's own words where the command failed itself.
TEST_F(ConvertCommandTest, FailedRecordingsReportThePlainReason)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const fs::path headerOnly = m_rec / "header-only.h264";
    // The file holds an info header and nothing after it. The header is therefore found and the
    // failure has to come from the missing video, unlike a file in which no header is found.
    WriteFileBytes(headerOnly, BuildInfoHeader(25));
    struct Case {
        const char* szName;
        std::string strRecording;
        std::string strOptions;
        std::string strOwnWords; // the command's, before the reason
    };
    // The path under /dev/null cannot be created by any user, root included, because /dev/null is
    // not a folder; a folder that merely lacked write permission would not stop root. The case
    // after it points -o at an existing plain file.
    const std::vector<Case> cases = {
        {"empty recording path", "", "", ""},
        {"recording does not exist", (m_rec / "missing.h264").string(), "", ""},
        {"recording is a folder", m_rec.string(), "", ""},
        {"no video after the info header", headerOnly.string(), "", ""},
        {"output folder cannot be created", good.string(), "-o /dev/null/folder", "cannot create the output folder: "},
        {"output folder is a file", good.string(), "-o " + ShellQuote(headerOnly.string()),
         "cannot create the output folder: not a folder: " + headerOnly.string()},
        // Names are taken as they are: no other file is read.
        {"name with a trailing space", good.string() + " ", "", ""},
        {"name with a leading space", " " + good.string(), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // Quoting keeps the odd names intact. The empty one arrives as an argument of no length,
        // so it counts as a recording that fails (status 1) and not as a missing argument, which
        // would be a usage error (status 2). The spaces at either end of a name survive in the
        // same way.
        const CommandResult result = Convert(c.strOptions + " " + ShellQuote(c.strRecording));
        EXPECT_EQ(result.nExitCode, 1);
        EXPECT_EQ(result.strStdout, "");
        const std::string strPrefix = "corvex-cli: " + c.strRecording + ": " + c.strOwnWords;
        EXPECT_THAT(result.strStderr, StartsWith(strPrefix));
        // The expected words come in three forms. Empty, or ending in ": ", means that a reason of
        // unspecified wording follows, so its presence is checked and not its text. Any other
        // words are the whole message, and the line has to match exactly.
        if (c.strOwnWords.empty() || c.strOwnWords.ends_with(": ")) {
            // The extra 1 stands for the newline at the end. With a prefix of 50 characters, 51
            // would be the prefix and its newline with no reason; 52 is the least that holds one.
            EXPECT_GT(result.strStderr.size(), strPrefix.size() + 1) << "a reason follows";
        } else {
            EXPECT_EQ(result.strStderr, strPrefix + "\n");
        }
        EXPECT_TRUE(result.strStderr.ends_with("\n")) << result.strStderr;
        EXPECT_EQ(TextLines(result.strStderr).size(), 1u) << result.strStderr;
        EXPECT_THAT(result.strStderr, Not(HasSubstr(Text("TranslateFail")))) << "English, whatever option.ini says";
        // The folder still holds just the two files written above, so a failure leaves no MP4 file
        // beside the recordings, where it would go without -o.
        EXPECT_THAT(FilesIn(m_rec), UnorderedElementsAre("cam1.h264", "header-only.h264"));
        EXPECT_FALSE(fs::exists(m_root / "missing"));
        ExpectNothingLeftBehind();
    }
}

TEST_F(ConvertCommandTest, OnExistsChoosesWhatHappensToAnExistingMp4)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    // Seven bytes that are no MP4 file. Converting the same recording again could give the same
    // bytes as before, so this content is what tells a kept file from a rewritten one.
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const struct {
        const char* szOptions;
        int nExitCode;
        const char* szOutput; // the MP4 file written; nullptr: none
        bool bSkipped;
        std::vector<std::string> files;
    } cases[] = {
        {"", 1, nullptr, false, {"cam1.mp4"}},
        {"--on-exists fail", 1, nullptr, false, {"cam1.mp4"}},
        {"--on-exists skip", 0, nullptr, true, {"cam1.mp4"}},
        {"--on-exists suffix", 0, "cam1-1.mp4", false, {"cam1.mp4", "cam1-1.mp4"}},
        {"--on-exists overwrite", 0, "cam1.mp4", false, {"cam1.mp4"}},
        {"--overwrite", 0, "cam1.mp4", false, {"cam1.mp4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOptions);
        // Each case starts from a folder with just the earlier file. Otherwise the cam1-1.mp4 of
        // the suffix case would still be there when the overwrite cases list the folder.
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        WriteFileBytes(m_out / "cam1.mp4", earlier);
        const CommandResult result = Convert(std::string(c.szOptions) + " --json -o " + ShellQuote(m_out.string()) + " "
                                             + ShellQuote(recording.string()));
        EXPECT_EQ(result.nExitCode, c.nExitCode) << result.strStderr;
        EXPECT_EQ(result.strStderr, "");
        const nlohmann::json object = nlohmann::json::parse(result.strStdout);
        EXPECT_EQ(object["skipped"], c.bSkipped);
        // For the suffix case this shows where the new file goes: cam1.mp4 is taken, so the result
        // is cam1-1.mp4 beside it.
        EXPECT_THAT(FilesIn(m_out), UnorderedElementsAreArray(c.files));
        if (c.nExitCode != 0) {
            EXPECT_EQ(object["error"], (m_out / "cam1.mp4").string()
                                           + " already exists (use --on-exists to skip, suffix or overwrite)");
            // The command refuses the file by its own rule, yet reports it as a system error would
            // be reported, with a symbolic code and a stage, so a script can test "code" without
            // reading the sentence.
            EXPECT_EQ(object["code"], "EEXIST");
            EXPECT_EQ(object["stage"], "writing the MP4 file");
        } else {
            // A skipped recording still names an output: the MP4 file that was already there. That
            // is why no written file (nullptr) maps to cam1.mp4 here.
            EXPECT_EQ(object["output"], (m_out / (c.szOutput != nullptr ? c.szOutput : "cam1.mp4")).string());
        }
        if (c.szOutput != nullptr)
            ExpectCompleteMp4(m_out / c.szOutput, "clip-h264-25.h264", kTone, {"h264", "25/1"});
        // The earlier bytes have to survive wherever cam1.mp4 itself was not the file written:
        // with fail, skip and suffix. The null check comes first because building a std::string
        // from a null pointer is undefined, and the string is built because comparing the bare
        // pointers would not compare the text.
        if (c.szOutput == nullptr || std::string(c.szOutput) != "cam1.mp4") {
            EXPECT_EQ(ReadFileBytes(m_out / "cam1.mp4"), earlier);
        }
    }
    ExpectNothingLeftBehind();
}

// Two recordings of one batch with one MP4 name: the second fails naming the
// first, unless suffix keeps both.
TEST_F(ConvertCommandTest, RecordingsOfABatchWithOneMp4Name)
{
    const fs::path first = WriteRecording("cam1.h264", "clip-h264-25.h264");
    fs::create_directory(m_rec / "day2");
    // Same file name, another folder and another clip. The two clips differ in frame rate, so the
    // check of cam1.mp4 below also tells which of the recordings it was made from.
    const fs::path second = WriteRecording("day2/cam1.h264", "clip-h264-30.h264", 30);
    // The text starts with a space so that it can be appended to any of the options, including the
    // case that has none.
    const std::string strArguments
        = " -o " + ShellQuote(m_out.string()) + " " + ShellQuote(first.string()) + " " + ShellQuote(second.string());
    const struct {
        const char* szOptions;
        int nExitCode;
        std::vector<std::string> files;
    } cases[] = {
        {"", 1, {"cam1.mp4"}},
        {"--on-exists skip", 1, {"cam1.mp4"}},
        {"--on-exists overwrite", 1, {"cam1.mp4"}},
        {"--on-exists suffix", 0, {"cam1.mp4", "cam1-1.mp4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szOptions);
        // The folder is removed and not made again; the program creates it. No MP4 file exists
        // beforehand, so the clash can come from the batch alone, and skip or overwrite does not
        // settle it.
        fs::remove_all(m_out);
        const CommandResult result = Convert(c.szOptions + strArguments);
        EXPECT_EQ(result.nExitCode, c.nExitCode);
        EXPECT_THAT(FilesIn(m_out), UnorderedElementsAreArray(c.files));
        if (c.nExitCode != 0) {
            // No -j is given, and still the recording named later on the command line has to be
            // the one that fails. The winner of the name must not depend on which conversion
            // happens to end first.
            EXPECT_EQ(result.strStderr, "corvex-cli: " + second.string() + ": " + (m_out / "cam1.mp4").string()
                                            + " is already the MP4 file of " + first.string()
                                            + " in this batch (use --on-exists suffix to keep both)\n");
            ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
        }
    }
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, RecordingNamedLikeItsMp4IsNeverReplaced)
{
    // The recording already bears the name that its MP4 file would get in the same folder, so
    // input and output are one path. Option --overwrite allows replacing a file, which makes this
    // the case where the recording itself is at stake.
    const fs::path recording = WriteRecording("cam1.mp4", "clip-h264-25.h264");
    const Bytes original = ReadFileBytes(recording);
    const CommandResult result = Convert("--overwrite " + ShellQuote(recording.string()));
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_THAT(result.strStderr, HasSubstr("corvex-cli: " + recording.string() + ": "));
    // The status alone would not show damage done before the failure, so the bytes are compared
    // with those read before the run.
    EXPECT_EQ(ReadFileBytes(recording), original);
    EXPECT_THAT(FilesIn(m_rec), ElementsAre("cam1.mp4"));
    ExpectNothingLeftBehind();
}

TEST_F(ConvertCommandTest, OneFailedRecordingDoesNotStopTheOthers)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264");
    const fs::path missing = m_rec / "missing.h264";
    // The missing recording comes first, so the good one is converted only if the batch goes on
    // after a failure. The streams stay apart: the finished path on stdout, one line for the
    // failure on stderr.
    const CommandResult result = Convert("-o " + ShellQuote(m_out.string()) + " " + ShellQuote(missing.string()) + " "
                                         + ShellQuote(good.string()));
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strStdout, (m_out / "cam1.mp4").string() + "\n");
    EXPECT_THAT(result.strStderr, StartsWith("corvex-cli: " + missing.string() + ": "));
    EXPECT_EQ(TextLines(result.strStderr).size(), 1u) << result.strStderr;
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam1.mp4"));
    ExpectCompleteMp4(m_out / "cam1.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
}

// A header rate that the sound contradicts is named, with the way out;
// timing by the sound needs sound.
TEST_F(ConvertCommandTest, TimingFromTheSound)
{
    // 50 frames beside 5 s of sound: the sound's clock says 10 a second, the header 25.
    const fs::path contradicted =
        ConversionFoldersTest::WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-5s.alaw");
    const fs::path silent = ConversionFoldersTest::WriteRecording("silent.h264", "clip-h264-25.h264", "");
    const struct {
        const char* szWhat;
        fs::path recording;
        std::string strOptions;
        int nExitCode;
        std::string strStderr; // a substring; empty: nothing at all
    } cases[] = {
        {"rates that disagree", contradicted, "",
         0, "warning: the info header says 25 frames a second, the sound's clock 10.4; --timing audio"},
        {"timed by the sound", contradicted, "--timing audio --overwrite", 0, ""},
        {"no sound to time by", silent, "--timing audio", 1, "needs sound throughout the recording"},
        {"a timing that does not exist", silent, "--timing video", 2, "--timing"},
    };
    // The cases share the output folder and depend on their order. The first one warns but still
    // writes cam1.mp4, so the second needs --overwrite; timed by the sound, it has to be silent on
    // stderr.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const CommandResult result = Convert(c.strOptions + " -o " + ShellQuote(m_out.string()) + " "
                                             + ShellQuote(c.recording.string()));
        // The last two cases differ in kind: a recording that cannot be timed by its sound is a
        // failed conversion (1), while an unknown value for --timing is a usage error (2).
        EXPECT_EQ(result.nExitCode, c.nExitCode) << result.strStderr;
        if (c.strStderr.empty())
            EXPECT_EQ(result.strStderr, "");
        else
            EXPECT_THAT(result.strStderr, HasSubstr(c.strStderr));
    }
    // The recording without sound must not have left a silent.mp4 behind, neither from the failure
    // nor from the usage error.
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam1.mp4"));
}

// A damaged recording: the failure names the packet and the way out; with
// --salvage it converts and lists the fault.
TEST_F(ConvertCommandTest, SalvageRescuesADamagedRecording)
{
    // The recording is built in memory because its bytes are altered before it is written to disk.
    Bytes recording = BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"), ReadFileBytes(MediaDir() / kTone));
    const std::vector<std::size_t> packets = FindAudioPackets(recording);
    // With at least three packets the middle one has a neighbour on both sides: for three, 3 / 2
    // gives index 1. The damage then lies inside the sound and not at its first or last packet.
    ASSERT_GT(packets.size(), 2u);
    const std::size_t nOffset = packets[packets.size() / 2];
    // The packet's length field is set to 0. The same offset has to come back in the refusal and
    // in the list of faults below, so both point at the place that was damaged.
    SetAudioPacketLength(recording, nOffset, 0);
    const fs::path damaged = m_rec / "damaged.h264";
    WriteFileBytes(damaged, recording);

    const CommandResult refused = Convert("-o " + ShellQuote(m_out.string()) + " " + ShellQuote(damaged.string()));
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_THAT(refused.strStderr, HasSubstr("the audio packet at byte " + std::to_string(nOffset)
                                             + " is empty; --salvage may rescue the rest"));

    const CommandResult salvaged =
        Convert("--salvage --json -o " + ShellQuote(m_out.string()) + " " + ShellQuote(damaged.string()));
    // This run writes to the same name without --overwrite, so it can succeed only if the refused
    // run left no damaged.mp4 behind.
    ASSERT_EQ(salvaged.nExitCode, 0) << salvaged.strStderr;
    const nlohmann::json object = nlohmann::json::parse(salvaged.strStdout);
    // Both sides are compared as parsed JSON, so spacing and the order of the keys do not matter.
    // A second fault or an extra key in the entry would still fail the test.
    EXPECT_EQ(object["faults"], nlohmann::json::parse(R"([{"offset":)" + std::to_string(nOffset)
                                                      + R"(,"kind":"empty audio packet"}])"));
    // The summary for people goes to stderr even with --json, so stdout holds nothing but the
    // object parsed above.
    EXPECT_THAT(salvaged.strStderr, HasSubstr("salvaged: passed over 1 malformed audio packet(s)"));
    EXPECT_THAT(FilesIn(m_out), ElementsAre("damaged.mp4"));
}

// --hash: the lines under the MP4 file's name (a comment line of
// sha256sum's) are sha256sum's own (a backslash in a name escaped as
// sha256sum escapes it), and the JSON holds the same digests; also for a
// file that replaces another.
TEST_F(ConvertCommandTest, HashesMatchSha256sumOfBothFiles)
{
    // In the file system the name is cam\1.h265, with one backslash. For such a name sha256sum
    // starts the line with a backslash and doubles the one in the name, so a plain "digest, two
    // spaces, name" line would not match.
    const fs::path recording = WriteRecording("cam\\1.h265", "clip-h265-25-bf.h265");
    const fs::path mp4 = m_out / "cam\\1.mp4";
    const std::string strArguments = "-o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string());

    const CommandResult text = Convert("--hash " + strArguments);
    ASSERT_EQ(text.nExitCode, 0) << text.strStderr;
    // The order of the files matters: the recording first and the MP4 file second, as the program
    // prints them, because the two texts are compared as a whole.
    const CommandResult sums = RunCommand("sha256sum " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()));
    ASSERT_EQ(sums.nExitCode, 0);
    EXPECT_EQ(text.strStdout, "# " + mp4.string() + "\n" + sums.strStdout);

    // The MP4 file of the first run is still there, hence --overwrite. This is the run that
    // replaces a file.
    const CommandResult json = Convert("--hash --json --overwrite " + strArguments);
    ASSERT_EQ(json.nExitCode, 0) << json.strStderr;
    const nlohmann::json object = nlohmann::json::parse(json.strStdout);
    EXPECT_EQ(object["sha256_recording"], Sha256Hex(recording));
    // The digest is computed from the file on disk after the run, so the reported one has to
    // describe the finished MP4 file under its final name.
    EXPECT_EQ(object["sha256_mp4"], Sha256Hex(mp4));
    EXPECT_THAT(FilesIn(m_out), ElementsAre("cam\\1.mp4"));
}

TEST_F(ConvertCommandTest, UsageErrorsExitWithTwoAndNameTheCause)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264");
    // A valid recording follows most of the options, so the option at fault is the sole reason for
    // the error. The leading space allows it to be appended directly.
    const std::string strRecording = " " + ShellQuote(recording.string());
    const struct {
        std::string strArguments;
        const char* szNamed;
    } cases[] = {
        {"", "recordings is required"},
        {"--json", "recordings is required"},
        {"-o", "--output-dir"},
        {"--no-such-option" + strRecording, "--no-such-option"},
        {"--on-exists maybe" + strRecording, "maybe not in {fail,skip,suffix,overwrite}"},
        {"--overwrite --on-exists skip" + strRecording, "--on-exists excludes --overwrite"},
        {"-j 0" + strRecording, "--jobs"},
        {"--jobs many" + strRecording, "--jobs"},
        {"-q -v" + strRecording, "--quiet excludes --verbose"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strArguments);
        const CommandResult result = Convert(c.strArguments);
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        EXPECT_THAT(result.strStderr, HasSubstr(c.szNamed));
    }
    // No MP4 file appeared beside the recording, so a wrong option is found before a conversion
    // writes its result.
    EXPECT_THAT(FilesIn(m_rec), ElementsAre("cam1.h264"));
    ExpectNothingLeftBehind();
}

// ---- Runs at the same time ------------------------------------------------

TEST_F(ConvertCommandTest, TwoRunsAtOnceIntoOneFolderGiveTwoCompleteFiles)
{
    const fs::path first = WriteRecording("first.h264", "clip-h264-25.h264");
    const fs::path second = WriteRecording("second.h265", "clip-h265-25.h265");
    const std::string strOut = "-o " + ShellQuote(m_out.string()) + " ";
    // Two subshells run in the background, and wait holds the outer shell until both have ended.
    // Since wait returns its own status, each subshell prints that of its program under a label:
    // "first 0" means that the first one succeeded. The lines of the two may come in either order,
    // hence the searches for substrings below.
    const CommandResult result = RunCommand("( " + CommandLine(strOut + ShellQuote(first.string()))
                                            + "; echo \"first $?\" ) & ( " + CommandLine(strOut + ShellQuote(second.string()))
                                            + "; echo \"second $?\" ) & wait");
    EXPECT_THAT(result.strStdout, HasSubstr("first 0"));
    EXPECT_THAT(result.strStdout, HasSubstr("second 0"));
    // Neither run may complain about the other, for example over the output folder that both of
    // them need.
    EXPECT_EQ(result.strStderr, "");
    EXPECT_THAT(FilesIn(m_out), UnorderedElementsAre("first.mp4", "second.mp4"));
    ExpectCompleteMp4(m_out / "first.mp4", "clip-h264-25.h264", kTone, {"h264", "25/1"});
    ExpectCompleteMp4(m_out / "second.mp4", "clip-h265-25.h265", kTone, {"hevc", "25/1"});
    ExpectNothingLeftBehind();
}

// ---- Batches -------------------------------------------------------------

// Each JSON line of a batch run N at once is whole, whatever the order.
TEST_F(ConvertCommandTest, JobsConvertTheRestWhenOneRecordingFails)
{
    std::vector<std::string> recordings;
    for (const char* szName : {"a.h264", "b.h265", "c.h264", "d.h265", "e.h264"})
        recordings.push_back(WriteRecording(szName, fs::path(szName).extension() == ".h265" ? "clip-h265-25.h265"
                                                                                           : "clip-h264-25.h264")
                                 .string());
    const fs::path bad = m_rec / "bad.h264";
    WriteFileBytes(bad, ReadFileBytes(MediaDir() / "clip-h264-25.h264")); // no info header
    // The bad recording goes in third: a, b, bad, c, d, e. With three jobs it is among the first
    // to start, and three good ones are still to come after it.
    recordings.insert(recordings.begin() + 2, bad.string());
    std::string strArguments = "-j 3 --json -o " + ShellQuote(m_out.string());
    for (const std::string& strRecording : recordings)
        strArguments += " " + ShellQuote(strRecording);

    const CommandResult result = Convert(strArguments);
    EXPECT_EQ(result.nExitCode, 1);
    EXPECT_EQ(result.strStderr, "");
    std::vector<std::string> reported;
    for (const std::string& strLine : TextLines(result.strStdout)) {
        // Were the output of two jobs mixed within a line, parse() would throw here and fail the
        // test.
        const nlohmann::json object = nlohmann::json::parse(strLine);
        reported.push_back(object["recording"]);
        // Here ok has to be false for the bad recording and true for the others.
        EXPECT_EQ(object["ok"], object["recording"] != bad.string()) << strLine;
        if (object["recording"] == bad.string()) {
            EXPECT_TRUE(object["error"].is_string() && !object["error"].get<std::string>().empty()) << strLine;
            // The file opens but has no header, so the stage differs from that of a missing file,
            // which fails at "opening the recording".
            EXPECT_EQ(object["stage"], "finding the info header");
            EXPECT_EQ(object["code"], "INVALIDDATA");
        }
    }
    // With three jobs the order is open, but the number is not: the matcher pairs the elements one
    // to one, so a recording reported twice or left out fails the test.
    EXPECT_THAT(reported, UnorderedElementsAreArray(recordings));
    EXPECT_THAT(FilesIn(m_out), UnorderedElementsAre("a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"));
    for (const char* szName : {"a", "c", "e"})
        ExpectCompleteMp4(m_out / (std::string(szName) + ".mp4"), "clip-h264-25.h264", kTone, {"h264", "25/1"});
    for (const char* szName : {"b", "d"})
        ExpectCompleteMp4(m_out / (std::string(szName) + ".mp4"), "clip-h265-25.h265", kTone, {"hevc", "25/1"});
    ExpectNothingLeftBehind();
}

// The larger nClips is, the longer the conversion takes. The tests that have to catch the program
// in the middle of one depend on that, so lowering the default could let the conversion end before
// the signal reaches it. Returns the path it was given, so a caller can write and name the file in
// one statement.
fs::path WriteLongRecording(const fs::path& path, int nClips = 2000)
{
    WriteFileBytes(path, LongRecording({.nAudioPacketSize = 4096}, nClips));
    return path;
}

TEST_F(ConvertCommandTest, ProgressLinesRiseToOneHundredForEachRecording)
{
    const fs::path longer = WriteLongRecording(m_rec / "long.h264");
    const fs::path shorter = WriteRecording("short.h264", "clip-h264-25.h264");
    const fs::path missing = m_rec / "missing.h264";
    const CommandResult result = Convert("--progress -o " + ShellQuote(m_out.string()) + " " + ShellQuote(longer.string())
                                         + " " + ShellQuote(shorter.string()) + " " + ShellQuote(missing.string()));
    EXPECT_EQ(result.nExitCode, 1);
    std::map<std::string, std::vector<int>> percents;
    for (const std::string& strLine : TextLines(result.strStderr)) {
        // The failure of the missing recording is a plain text line among the progress lines. It
        // has to be passed over before parse(), which would throw on it.
        if (strLine.rfind("corvex-cli: " + missing.string() + ": ", 0) == 0)
            continue;
        const nlohmann::json object = nlohmann::json::parse(strLine);
        EXPECT_EQ(object["event"], "progress");
        // Lines of different recordings may alternate, so the percentages are collected per
        // recording and the order is checked within each one.
        percents[object["recording"]].push_back(object["percent"]);
    }
    for (const fs::path& recording : {longer, shorter}) {
        SCOPED_TRACE(recording.string());
        const std::vector<int>& line = percents[recording.string()];
        ASSERT_FALSE(line.empty());
        // With less_equal two equal neighbours count as out of order, so the percentages have to
        // rise strictly: 40, 41 passes and 40, 40 does not. The default comparison would accept
        // the repeat.
        EXPECT_TRUE(std::is_sorted(line.begin(), line.end(), std::less_equal<int>())) << ::testing::PrintToString(line);
        EXPECT_EQ(line.back(), 100);
        EXPECT_EQ(std::count(line.begin(), line.end(), 100), 1);
    }
    // The short recording may go straight to 100 in a single line; the long one has to show steps
    // on the way.
    EXPECT_THAT(percents[longer.string()].size(), ::testing::Gt(1u));
    // Asked with contains() because [] on the map would add an empty entry for the recording.
    EXPECT_FALSE(percents.contains(missing.string()));
    EXPECT_THAT(TextLines(result.strStdout),
                UnorderedElementsAre((m_out / "long.mp4").string(), (m_out / "short.mp4").string()));
}

// A signal in the middle of a batch stops the running conversion, which
// leaves nothing, and starts no other one.
TEST_F(ConvertCommandTest, SignalStopsTheBatchAndLeavesNoPartialFile)
{
    const fs::path first = WriteRecording("first.h264", "clip-h264-25.h264");
    const fs::path longer = WriteLongRecording(m_rec / "long.h264");
    const fs::path last = WriteRecording("last.h264", "clip-h264-25.h264");
    const struct {
        int nSignal;
        const char* szName;
    } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        // The first.mp4 of the previous signal's case would make the first recording fail, since
        // an existing file is an error by default.
        fs::remove_all(m_out);
        std::string strCommandLine = CommandLine("-j 1 --progress -o " + ShellQuote(m_out.string()) + " "
                                                 + ShellQuote(first.string()) + " " + ShellQuote(longer.string()) + " "
                                                 + ShellQuote(last.string()) + " >/dev/null");
        // The 7 is the length of "&& env ". With exec the shell turns into env, which in turn
        // becomes corvex-cli, so they share one pid.
        strCommandLine.replace(strCommandLine.find("&& env "), 7, "&& exec env "); // the signal goes to corvex-cli
        CChildProcess child(strCommandLine);
        ASSERT_GT(child.Pid(), 0);
        // With one job at a time, a progress line for the long recording means that the first one
        // is finished, the long one is running and the last one has not begun. The counts 1, 1 and
        // 1 in the report below rest on this moment.
        child.ReadUntil("\"recording\":\"" + longer.string() + "\"");
        ::kill(child.Pid(), c.nSignal);
        const int nStatus = child.Wait();
        const std::string strStderr = child.ReadUntil("");
        // The program has to catch the signal, clean up and exit by itself. Had the signal killed
        // it, WIFEXITED would be false.
        ASSERT_TRUE(WIFEXITED(nStatus)) << strStderr;
        // The status follows the shell's custom of 128 plus the signal's number: 130 for SIGINT
        // (2), 143 for SIGTERM (15) and 129 for SIGHUP (1).
        EXPECT_EQ(WEXITSTATUS(nStatus), 128 + c.nSignal) << strStderr;
        EXPECT_THAT(FilesIn(m_out), ElementsAre("first.mp4"));
        EXPECT_THAT(strStderr, HasSubstr("corvex-cli: " + longer.string() + ": stopped; no MP4 file is left\n"));
        EXPECT_THAT(strStderr, HasSubstr("corvex-cli: " + last.string() + ": not started\n"));
        EXPECT_THAT(strStderr, HasSubstr(std::string("corvex-cli: stopped by ") + c.szName
                                         + ": 1 finished, 1 stopped, 1 not started\n"));
        ExpectNothingLeftBehind();
    }
}

// Runs the command line in a child with the given descriptors as its stdout
// and stderr; returns its pid, or -1.
pid_t StartWithOutputs(const std::string& strCommandLine, int fdStdout, int fdStderr)
{
    // The copies that dup2 makes do not inherit O_CLOEXEC, so stdout and stderr stay open across
    // execl while the pipe descriptors themselves close. Without that the program would hold spare
    // ends of the pipes, and a reader that went away would not be noticed. If execl fails, _exit
    // leaves without running the test program's exit handlers or flushing its buffers a second
    // time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fdStdout, STDOUT_FILENO);
        ::dup2(fdStderr, STDERR_FILENO);
        ::execl("/bin/sh", "sh", "-c", strCommandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Its exit status, or -1 when it did not exit (killed by a signal).
int WaitForExit(pid_t pid, const std::string& strStderr)
{
    int nStatus = 0;
    // Checked with EXPECT because the ASSERT macros return without a value and so do not compile
    // in a function that returns an int.
    EXPECT_EQ(::waitpid(pid, &nStatus, 0), pid);
    EXPECT_TRUE(WIFEXITED(nStatus)) << "killed by signal " << (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0) << "\n"
                                    << strStderr;
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

// The reader of stdout went away before the first result (`... | head -n0`):
// SIGPIPE stops the batch as SIGTERM would, and the report still comes on
// stderr.
TEST_F(ConvertCommandTest, ClosedStdoutStopsTheBatchWithItsReport)
{
    const fs::path first = WriteRecording("first.h264", "clip-h264-25.h264");
    const fs::path second = WriteRecording("second.h264", "clip-h264-25.h264");
    const fs::path last = WriteRecording("last.h264", "clip-h264-25.h264");
    int closed[2];
    int errors[2];
    // O_CLOEXEC keeps the child from inheriting the pipe ends by accident; it gets just the copies
    // that StartWithOutputs makes.
    ASSERT_EQ(::pipe2(closed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    ::close(closed[0]);
    // The read end of this stdout is already closed, so the first result line meets a pipe without
    // a reader however fast the program runs. With -j 1 that happens before the second recording
    // starts.
    std::string strCommandLine = CommandLine("-j 1 -o " + ShellQuote(m_out.string()) + " " + ShellQuote(first.string())
                                             + " " + ShellQuote(second.string()) + " " + ShellQuote(last.string()));
    // The exec matters for the status as well: a shell reports a child killed by SIGPIPE as 141,
    // the same number as the orderly exit expected below. With no shell in between, WaitForExit
    // can tell the two apart.
    strCommandLine.replace(strCommandLine.find("&& env "), 7, "&& exec env ");
    const pid_t pid = StartWithOutputs(strCommandLine, closed[1], errors[1]);
    ASSERT_GT(pid, 0);
    ::close(closed[1]);
    ::close(errors[1]);
    // The test has closed its own write ends by now; while it held one, the pipe could not reach
    // its end. Reading comes before waiting, so a long report cannot fill the pipe and block the
    // program.
    const std::string strStderr = ReadPipeUntil(errors[0], "");
    ::close(errors[0]);
    // 141 is 128 + 13, the number of SIGPIPE.
    EXPECT_EQ(WaitForExit(pid, strStderr), 141);
    EXPECT_THAT(FilesIn(m_out), ElementsAre("first.mp4")) << "its line was the one that met the closed pipe";
    EXPECT_THAT(strStderr, HasSubstr("corvex-cli: " + second.string() + ": not started\n"));
    EXPECT_THAT(strStderr, HasSubstr("corvex-cli: " + last.string() + ": not started\n"));
    // The first recording counts as finished because its MP4 file was complete before its result
    // line failed to go out. Nothing was converting at that moment, hence 0 stopped.
    EXPECT_THAT(strStderr, HasSubstr("corvex-cli: stopped by SIGPIPE: 1 finished, 0 stopped, 2 not started\n"));
    ExpectNothingLeftBehind();
}

// `convert --progress ... 2>&1 | head -c1`: the reader of both streams goes
// away during a conversion; the next progress line stops the batch, the
// running conversion leaves nothing, and the report, with nowhere to go,
// neither kills the program nor holds it up. (The next line comes half a
// second after the first: the recording takes some seconds to convert.)
TEST_F(ConvertCommandTest, ReaderGoneDuringARunStopsItCleanly)
{
    const fs::path first = WriteRecording("first.h264", "clip-h264-25.h264");
    // Four times the default length, so that the conversion is still running when the second
    // progress line is due.
    const fs::path longer = WriteLongRecording(m_rec / "long.h264", 8000);
    const fs::path last = WriteRecording("last.h264", "clip-h264-25.h264");
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    std::string strCommandLine = CommandLine("-j 1 --progress -o " + ShellQuote(m_out.string()) + " "
                                             + ShellQuote(first.string()) + " " + ShellQuote(longer.string()) + " "
                                             + ShellQuote(last.string()));
    strCommandLine.replace(strCommandLine.find("&& env "), 7, "&& exec env ");
    // Both streams get the same write end, as 2>&1 would do, so a single close takes away the
    // reader of both.
    const pid_t pid = StartWithOutputs(strCommandLine, fds[1], fds[1]);
    ASSERT_GT(pid, 0);
    ::close(fds[1]);
    // Reading stops at the first progress line of the long recording, and the read end is closed
    // right after it. From then on a write by the program finds no reader.
    const std::string strOutput = ReadPipeUntil(fds[0], "\"recording\":\"" + longer.string() + "\"");
    ::close(fds[0]);
    // The report cannot be read here, so the status and the files left are the evidence.
    // WaitForExit also demands a normal exit, which fails if writing the report kills the program.
    EXPECT_EQ(WaitForExit(pid, strOutput), 141);
    EXPECT_THAT(FilesIn(m_out), ElementsAre("first.mp4"));
    ExpectNothingLeftBehind();
}

} // namespace
