/*
 * Tests RunConversionJob, which takes two path texts from a host, runs an engine and turns its
 * phases, progress and result into status texts, one message and an outcome. CRecordingHost plays
 * the window and records what the job sets. Some tests pass a lambda as the engine to choose
 * phases and results freely; the others leave it out and convert recordings written to the
 * fixture's folders. Expected texts are looked up in the language file that SetUp puts in use, so
 * the lookups have to run inside a test, after SetUp.
 */
#include "app/conversion_job.h"

#include "convert/support/log.h"
#include "lang/multi_language.h"
#include "tests/support/child_process.h"
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <optional>
#include <regex>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The job's host as the tests see it: the two path texts, and every status
// text and message in the order the job set them.
class CRecordingHost : public IConversionHost {
public:
    CRecordingHost(std::string strRecording, std::string strOutputFolder)
        : m_strRecording(std::move(strRecording)), m_strOutputFolder(std::move(strOutputFolder))
    {
    }
    std::string GetRecordingPathText() override { return m_strRecording; }
    std::string GetOutputFolderText() override { return m_strOutputFolder; }
    void SetStatusText(const std::string& strText) override
    {
        statusTexts.push_back(strText);
        // The two separate lists lose the order between a status text and a message, so both kinds
        // also go into this one list, told apart by their prefix.
        events.push_back("status: " + strText);
    }
    void ShowMessage(const std::string& strText) override
    {
        messages.push_back(strText);
        events.push_back("message: " + strText);
    }

    // Every run ends with its one message and then the closing status text.
    void ExpectMessageThenClosingStatus() const
    {
        // Guards the index below: with fewer than two events, size() - 2 would wrap round to a
        // huge unsigned number. A stopped run shows no message, so its test does not use this
        // check.
        ASSERT_GE(events.size(), 2u);
        EXPECT_THAT(events[events.size() - 2], StartsWith("message: "));
        EXPECT_EQ(events.back(), "status: " + CMultiLanguage::LoadLangString("Vantrel.TranslateOver"));
    }

    std::vector<std::string> statusTexts;
    std::vector<std::string> messages;
    std::vector<std::string> events;

private:
    std::string m_strRecording;
    std::string m_strOutputFolder;
};

std::string Text(const char* szKey) { return CMultiLanguage::LoadLangString(szKey); }

std::vector<std::string> StatusTexts(std::initializer_list<const char*> keys)
{
    // The job is expected to set an empty status text before anything else, so each list starts
    // with one. EarlyStopStatus(), for example, is an empty text followed by "Test text
    // TranslateOver".
    std::vector<std::string> texts{""};
    for (const char* szKey : keys)
        texts.push_back(Text(szKey));
    return texts;
}

// Status texts of each way a run can go (looked up when called, once the
// test's language file is in use).
std::vector<std::string> EarlyStopStatus() { return StatusTexts({"Vantrel.TranslateOver"}); }
std::vector<std::string> ReadingFailedStatus()
{
    return StatusTexts({"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateOver"});
}
std::vector<std::string> AudioFailedStatus()
{
    return StatusTexts(
        {"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateAudio", "Vantrel.TranslateOver"});
}
// Expected both of a successful run and of one that fails while writing the MP4 file. The status
// texts alone do not tell these two apart; the message does.
std::vector<std::string> FullRunStatus()
{
    return StatusTexts({"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateAudio",
                        "Vantrel.CreateVideo", "Vantrel.TranslateOver"});
}

// The failure message of the muxer stage: the text, ": " and a negative number.
void ExpectMuxerFailureMessage(const std::string& strMessage)
{
    // The minus sign belongs to the prefix, so stol below starts at the digits and stops at the
    // line break: "...: -28\nA reason" gives 28. A missing number would make stol throw, which
    // also fails the test.
    const std::string strPrefix = Text("Vantrel.TranslateFail") + ": -";
    ASSERT_THAT(strMessage, StartsWith(strPrefix));
    EXPECT_GT(std::stol(strMessage.substr(strPrefix.size())), 0) << strMessage;
}

// A failure's message: the stage's text on its first line, the engine's
// cause on the second.
std::string SecondLine(const std::string& strMessage)
{
    // Takes everything after the first line break, further breaks included, and gives an empty
    // string when the message has one line. FirstLine needs no such case, as substr up to npos is
    // the whole text.
    const std::size_t nBreak = strMessage.find('\n');
    return nBreak == std::string::npos ? std::string() : strMessage.substr(nBreak + 1);
}
std::string FirstLine(const std::string& strMessage) { return strMessage.substr(0, strMessage.find('\n')); }

// Each test runs with its own system temporary folder and current folder,
// both of which must stay empty, and with a language file whose texts differ
// from the keys' fallbacks.
class ConversionJobTest : public ConversionFoldersTest {
protected:
    void SetUp() override
    {
        // Both settings affect the whole process. They are held in optionals so that TearDown can
        // undo them at a chosen point, in reverse order, instead of leaving that to the fixture's
        // destructor.
        m_tmpDirSetting.emplace("TMPDIR", m_tmp.string());
        m_inWorkFolder.emplace(m_cwd);
        WriteLanguageFile();
        SetLogStream(nullptr);
    }
    void TearDown() override
    {
        SetLogStream(stdout);
        // The language file and the log stream are set through static or free functions and so
        // outlast this fixture object. Both are put back here for the tests that follow in the
        // same process.
        CMultiLanguage::SetLangFile("");
        m_inWorkFolder.reset();
        m_tmpDirSetting.reset();
    }

    void WriteLanguageFile()
    {
        const fs::path langFile = m_root / "test.lang";
        WriteJobLanguageFile(langFile);
        CMultiLanguage::SetLangFile(langFile.c_str());
        // Shows that the file is really in use. If it were not, both sides of the later
        // comparisons could fall back to the same text and agree without proving anything.
        ASSERT_EQ(Text("Vantrel.TranslateOver"), "Test text TranslateOver");
    }

private:
    std::optional<ScopedEnvironmentVariable> m_tmpDirSetting;
    std::optional<ScopedCurrentFolder> m_inWorkFolder;
};

// An engine that fails the test when the job runs it.
ConversionResult UncallableEngine(const ConversionRequest&, IConversionEvents&, std::stop_token)
{
    // Notes the failure but does not throw or stop, so the job still gets a result, a default one,
    // and runs to its end.
    ADD_FAILURE() << "engine run";
    return {};
}

// ---- Checks before any stage --------------------------------------------

TEST_F(ConversionJobTest, MissingPathsStopTheRunBeforeAnyStage)
{
    struct Case {
        const char* szName;
        std::string strRecording;
        std::string strOutputFolder;
        const char* szMessageKey;
    };
    // The cases with spaces show that a path is trimmed before it is tested for being empty. The
    // case with both empty fixes the order of the checks: the recording comes first, and its
    // message is the only one shown.
    const std::vector<Case> cases = {
        {"recording empty", "", "/some/folder", "Vantrel.NoVideoFile"},
        {"recording spaces only", "    ", "/some/folder", "Vantrel.NoVideoFile"},
        {"both empty: only the recording is named", "", "", "Vantrel.NoVideoFile"},
        {"output folder empty", "/rec/cam1.h264", "", "Vantrel.NoPath"},
        {"output folder spaces only", "/rec/cam1.h264", "   ", "Vantrel.NoPath"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CRecordingHost host(c.strRecording, c.strOutputFolder);
        const ConversionOutcome outcome = RunConversionJob(host, UncallableEngine);
        // Only the empty text and the closing text: a run stopped by these checks must not
        // announce that it has started.
        EXPECT_EQ(host.statusTexts, EarlyStopStatus());
        EXPECT_THAT(host.messages, ElementsAre(Text(c.szMessageKey)));
        EXPECT_FALSE(outcome.bSucceeded);
        EXPECT_EQ(outcome.strMessage, Text(c.szMessageKey));
        host.ExpectMessageThenClosingStatus();
        ExpectNothingLeftBehind();
    }
}

// ---- What the engine is given and what its results show ------------------

TEST_F(ConversionJobTest, TrimmedPathsReachTheEngineAndItsPhasesTheStatusLine)
{
    ConversionRequest seen;
    const ConversionEngine engine = [&](const ConversionRequest& request, IConversionEvents& events, std::stop_token) {
        seen = request;
        for (ConversionPhase phase : {ConversionPhase::kReading, ConversionPhase::kEncodingSound, ConversionPhase::kWritingMp4})
            events.OnPhase(phase);
        ConversionResult result = SucceededResult();
        // No such file is written. The job has to hand the engine's path on unchanged, and a
        // made-up name shows that it does not work one out itself.
        result.strOutputPath = m_out.string() + "/made-up.mp4";
        return result;
    };
    CRecordingHost host("  /rec/cam1.h265  ", "  " + m_out.string() + "  ");
    const ConversionOutcome outcome = RunConversionJob(host, engine);

    // The engine sees the paths without the two spaces on either side. The recording need not
    // exist, since this engine opens nothing and the job is expected to leave that check to the
    // engine.
    EXPECT_EQ(seen.strRecordingPath, "/rec/cam1.h265");
    EXPECT_EQ(seen.strOutputFolder, m_out.string());
    EXPECT_TRUE(seen.strOutputStem.empty()) << "named after the local time";
    EXPECT_EQ(seen.existing, OnExisting::kNumber);
    EXPECT_EQ(host.statusTexts, FullRunStatus());
    EXPECT_THAT(host.messages, ElementsAre(Text("Vantrel.TranslateSuccess")));
    host.ExpectMessageThenClosingStatus();
    EXPECT_TRUE(outcome.bSucceeded);
    EXPECT_EQ(outcome.strOutputPath, m_out.string() + "/made-up.mp4");
}

// Results the real engine does not give on demand: each failing stage. The
// status line shows the stages the run reached in their order, whatever
// phases the engine had begun (it reads the recording once, so a damaged one
// fails the run after the sound and the MP4 file have begun). The MP4 file's
// number is the status of creating it when that failed, else -1.
TEST_F(ConversionJobTest, EachFailingStageGivesItsMessage)
{
    struct Case {
        ConversionStage stage;
        bool bMp4Open;
        std::vector<std::string> expectedStatus;
        std::string strExpectedMessage;
    };
    // The two kWriteMp4 cases differ only in whether the file was open: -28 is shown when creating
    // it failed, -1 once it exists. The kReadRecording case also has the file open, yet its
    // message carries no number.
    const std::vector<Case> cases = {
        {ConversionStage::kOpenRecording, false, ReadingFailedStatus(), Text("Vantrel.AnalyFail") + "\nA reason"},
        {ConversionStage::kReadRecording, true, ReadingFailedStatus(), Text("Vantrel.AnalyFail") + "\nA reason"},
        {ConversionStage::kFindInfoHeader, false, ReadingFailedStatus(), Text("Vantrel.AnalyFail") + "\nA reason"},
        {ConversionStage::kParseVideo, false, ReadingFailedStatus(), Text("Vantrel.AnalyFail") + "\nA reason"},
        {ConversionStage::kEncodeAudio, true, AudioFailedStatus(), Text("Vantrel.AudioNotSupport") + "\nA reason"},
        {ConversionStage::kWriteMp4, false, FullRunStatus(), Text("Vantrel.TranslateFail") + ": -28\nA reason"},
        {ConversionStage::kWriteMp4, true, FullRunStatus(), Text("Vantrel.TranslateFail") + ": -1\nA reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(StageDescription(c.stage)) + (c.bMp4Open ? ", MP4 file open" : ""));
        const ConversionEngine engine = [&](const ConversionRequest&, IConversionEvents& events, std::stop_token) {
            // All three phases are reported in every case, even where the expected status stops at
            // TranslateData. A job that simply showed a text for each OnPhase call would fail
            // here: the stage of the failure decides how far the status line goes.
            for (ConversionPhase phase : {ConversionPhase::kReading, ConversionPhase::kEncodingSound, ConversionPhase::kWritingMp4})
                events.OnPhase(phase);
            ConversionResult result = FailedResult(FfmpegFailure(c.stage, -28, "a reason"));
            // An output path in a failed result is how the engine tells the job that the MP4 file
            // had been created before the failure.
            if (c.bMp4Open)
                result.strOutputPath = (m_out / "2026-12-31-10-00-00.mp4").string();
            return result;
        };
        CRecordingHost host("/rec/cam1.h264", m_out.string());
        const ConversionOutcome outcome = RunConversionJob(host, engine);
        EXPECT_EQ(host.statusTexts, c.expectedStatus);
        EXPECT_THAT(host.messages, ElementsAre(c.strExpectedMessage));
        EXPECT_FALSE(outcome.bSucceeded);
        // The capital letter belongs to the shown message only; the failure in the outcome keeps
        // the engine's own wording.
        EXPECT_EQ(outcome.result.failure.strReason, "a reason");
        host.ExpectMessageThenClosingStatus();
    }
}

// The cause is shown as the engine gives it, its first letter in capitals;
// without one the message is the stage's text alone.
TEST_F(ConversionJobTest, TheEnginesCauseIsTheMessagesSecondLine)
{
    struct Case {
        ConversionStage stage;
        std::string strReason;
        std::string strExpectedMessage;
    };
    // Only the first character may change, and only if it is a small letter: "Already capitalised"
    // and "1 byte" come through as they are. An empty reason must not leave a line break at the
    // end of the message.
    const std::vector<Case> cases = {
        {ConversionStage::kOpenRecording, "no such file: /rec/cam1.h264",
         Text("Vantrel.AnalyFail") + "\nNo such file: /rec/cam1.h264"},
        {ConversionStage::kWriteMp4, "no space left on the device of /out",
         Text("Vantrel.TranslateFail") + ": -28\nNo space left on the device of /out"},
        {ConversionStage::kParseVideo, "", Text("Vantrel.AnalyFail")},
        {ConversionStage::kReadRecording, "Already capitalised", Text("Vantrel.AnalyFail") + "\nAlready capitalised"},
        {ConversionStage::kReadRecording, "1 byte", Text("Vantrel.AnalyFail") + "\n1 byte"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strReason);
        const ConversionEngine engine = [&c](const ConversionRequest&, IConversionEvents&, std::stop_token) {
            return FailedResult(FfmpegFailure(c.stage, -28, c.strReason));
        };
        CRecordingHost host("/rec/cam1.h264", m_out.string());
        RunConversionJob(host, engine);
        EXPECT_THAT(host.messages, ElementsAre(c.strExpectedMessage));
    }
}

// ---- Progress and stopping ------------------------------------------------

TEST_F(ConversionJobTest, ProgressPercentIsWholeAndReaches100OnlyAtTheEnd)
{
    // An unknown total of 0 gives -1, and a count beyond the total stays at 100. Fractions are cut
    // off, so 999 of 1000, which is 99.9, gives 99. The UINT64_MAX cases catch a calculation that
    // multiplies by 100 in 64 bits and overflows; UINT64_MAX / 2 is rounded down, so it lies just
    // under half and gives 49.
    const struct {
        std::uint64_t nDone;
        std::uint64_t nTotal;
        int nPercent;
    } cases[] = {
        {0, 0, -1},   {5, 0, -1},      {0, 1000, 0},   {9, 1000, 0},   {420, 1000, 42},
        {999, 1000, 99}, {1000, 1000, 100}, {1001, 1000, 100},
        {UINT64_MAX - 1, UINT64_MAX, 99}, {UINT64_MAX / 2, UINT64_MAX, 49},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressPercent(c.nDone, c.nTotal), c.nPercent) << c.nDone << " of " << c.nTotal;
}

// The engine's byte counts reach the host as rising percentages, each once,
// without changing the stage texts.
TEST_F(ConversionJobTest, ProgressReachesTheHostWhenThePercentChanges)
{
    class CProgressHost : public CRecordingHost {
    public:
        using CRecordingHost::CRecordingHost;
        void SetProgress(int nPercent) override { percents.push_back(nPercent); }
        std::vector<int> percents;
    };
    const ConversionEngine engine = [](const ConversionRequest&, IConversionEvents& events, std::stop_token) {
        events.OnPhase(ConversionPhase::kReading);
        // Of these counts 0 gives 0, 300 gives 30, 500 gives 50 and 1000 gives 100. The counts 1,
        // 305 and the second 1000 repeat the percentage before them and must not reach the host
        // again.
        for (std::uint64_t nDone : {0, 1, 300, 305, 500, 1000, 1000})
            events.OnProgress({ConversionPhase::kReading, nDone, 1000});
        // Without a total there is no percentage. The -1 that ProgressPercent gives for this must
        // not be passed on, so the host's list still ends with 100.
        events.OnProgress({ConversionPhase::kReading, 10, 0});
        return SucceededResult();
    };
    CProgressHost host("/rec/cam1.h264", m_out.string());
    RunConversionJob(host, engine);
    EXPECT_THAT(host.percents, ElementsAre(0, 30, 50, 100));
    // The engine announced only kReading, yet a successful run is expected to show every stage, so
    // the job has to supply the texts of phases that were never reported before it sets the
    // closing one.
    EXPECT_EQ(host.statusTexts, FullRunStatus());
}

// A stopped run is no failure: it shows no message, only the closing text,
// and the real engine leaves nothing of it.
TEST_F(ConversionJobTest, StoppedRunShowsNoMessage)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-2s.alaw");
    std::stop_source stopSource;
    // Requested before the job starts, so the outcome does not depend on how fast the conversion
    // runs.
    stopSource.request_stop();
    CRecordingHost host(recording.string(), m_out.string());
    const ConversionOutcome outcome = RunConversionJob(host, stopSource.get_token());
    EXPECT_TRUE(outcome.result.Stopped());
    EXPECT_THAT(host.messages, IsEmpty());
    ASSERT_FALSE(host.statusTexts.empty());
    // Only the last text is checked. Which stages a stopped run shows before it is left open here.
    EXPECT_EQ(host.statusTexts.back(), Text("Vantrel.TranslateOver"));
    EXPECT_THAT(FilesIn(m_out), IsEmpty());
    ExpectNothingLeftBehind();
}

// ---- Failures -----------------------------------------------------------

// Real failures of each stage reach the window: the stage's texts, the
// stage's message and the engine's cause on its second line (how the job
// turns a cause into that line, and the causes' wording, are held
// elsewhere: TheEnginesCauseIsTheMessagesSecondLine and the engine's tests).
TEST_F(ConversionJobTest, FailedStagesGiveTheirMessages)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-0.5s.alaw");
    const fs::path tooLongPacket = m_rec / "too-long.h264";
    // Starts with a proper info header so that the run gets past kFindInfoHeader and fails at the
    // packet that follows, in kReadRecording.
    Bytes tooLong = BuildInfoHeader(25);
    tooLong.insert(tooLong.end(), {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10});
    WriteFileBytes(tooLongPacket, tooLong);
    const fs::path noVideo = m_rec / "header-only.h264";
    // The header alone is enough to be recognised as a recording, so this file fails one step
    // later, in kParseVideo, for want of any video.
    WriteFileBytes(noVideo, BuildInfoHeader(25));
    const fs::path notARecording = m_rec / "picture.h264"; // a PNG file's first bytes
    WriteFileBytes(notARecording, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});

    struct Case {
        const char* szName;
        fs::path recording;
        fs::path outputFolder;
        ConversionStage stage;
        std::vector<std::string> expectedStatus;
        const char* szMessageKey; // nullptr: the muxer's failure message
    };
    // The two output folder cases use the good recording, so nothing but the folder can be the
    // cause. One of them passes the recording's own path as the folder, which makes it an existing
    // file.
    const std::vector<Case> cases = {
        {"recording does not exist", m_rec / "missing.h264", m_out, ConversionStage::kOpenRecording,
         ReadingFailedStatus(), "Vantrel.AnalyFail"},
        {"recording is a folder", m_rec, m_out, ConversionStage::kOpenRecording, ReadingFailedStatus(),
         "Vantrel.AnalyFail"},
        {"audio packet over 4096 bytes", tooLongPacket, m_out, ConversionStage::kReadRecording, ReadingFailedStatus(),
         "Vantrel.AnalyFail"},
        {"not a device recording", notARecording, m_out, ConversionStage::kFindInfoHeader, ReadingFailedStatus(),
         "Vantrel.AnalyFail"},
        {"output folder does not exist", good, m_out / "missing", ConversionStage::kWriteMp4, FullRunStatus(), nullptr},
        {"output folder is a file", good, good, ConversionStage::kWriteMp4, FullRunStatus(), nullptr},
        {"no video after the info header", noVideo, m_out, ConversionStage::kParseVideo, ReadingFailedStatus(),
         "Vantrel.AnalyFail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CRecordingHost host(c.recording.string(), c.outputFolder.string());
        const ConversionOutcome outcome = RunConversionJob(host);
        EXPECT_EQ(outcome.result.failure.stage, c.stage);
        EXPECT_EQ(host.statusTexts, c.expectedStatus);
        ASSERT_EQ(host.messages.size(), 1u);
        // For the muxer's message only the form is checked, a negative number after the text.
        // Which number follows which cause is held by EachFailingStageGivesItsMessage.
        if (c.szMessageKey != nullptr)
            EXPECT_EQ(FirstLine(host.messages[0]), Text(c.szMessageKey));
        else
            ExpectMuxerFailureMessage(host.messages[0]);
        // Has to stop the test here if the reason is empty, because the first character is read
        // and changed below.
        ASSERT_FALSE(outcome.result.failure.strReason.empty());
        std::string strCause = outcome.result.failure.strReason;
        // toupper is undefined for negative values other than EOF, and a plain char may be
        // negative, hence the cast to unsigned char.
        strCause[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(strCause[0])));
        EXPECT_EQ(SecondLine(host.messages[0]), strCause);
        EXPECT_FALSE(outcome.bSucceeded);
        EXPECT_EQ(outcome.strMessage, host.messages[0]);
        host.ExpectMessageThenClosingStatus();
        EXPECT_THAT(FilesIn(m_out), IsEmpty());
        // The job must report a missing output folder, not create it. All cases share m_out, so a
        // file left by any failed run would also show up in the check above.
        EXPECT_FALSE(fs::exists(m_out / "missing"));
        ExpectNothingLeftBehind();
    }
}

// A file that cannot be written to its end (here: the process may write no
// more than 4 KiB into a file, as on a full disk) shows the stages up to the
// MP4 file's and the muxer's -1 after the failure text, whatever the engine's
// code; the cause line names the real cause. Run in a child process, which
// alone gets the limit.
TEST_F(ConversionJobTest, FileThatCannotBeWrittenShowsMinusOne)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-2s.alaw");
    // What the host records in the child does not reach this process's memory. The child therefore
    // returns its events as one string, which is taken apart again below.
    const std::optional<std::string> report = ReportOfChild([&] {
        LimitFileSize(4096);
        CRecordingHost host(recording.string(), m_out.string());
        RunConversionJob(host);
        std::string strEvents;
        // Each event is closed by the character 0x1F. A line break would not do as a separator,
        // since the failure message contains one itself.
        for (const std::string& strEvent : host.events)
            strEvents += strEvent + "\x1f";
        return strEvents;
    });
    ASSERT_TRUE(report.has_value());
    const std::string& strReport = *report;

    std::vector<std::string> events;
    // nEnd is the separator that closes the event starting at nStart, and the next event starts
    // right after it. Events "a" and "b" arrive as a, 0x1F, b, 0x1F and give two entries; the
    // search after the last separator finds nothing and ends the loop.
    for (std::size_t nStart = 0, nEnd; (nEnd = strReport.find('\x1f', nStart)) != std::string::npos; nStart = nEnd + 1)
        events.push_back(strReport.substr(nStart, nEnd - nStart));
    std::vector<std::string> expected;
    for (const std::string& strText : FullRunStatus())
        expected.push_back("status: " + strText);
    // FullRunStatus() has six texts, the empty one included, so seven events are expected with the
    // single message. Being an assertion, it also makes the access to the last but one event
    // valid.
    ASSERT_EQ(events.size(), expected.size() + 1);
    // Copied, not referenced, because the erase below removes this element. What then remains are
    // the status events alone, which can be compared with the expected list in one go.
    const std::string strMessage = events[events.size() - 2];
    events.erase(events.end() - 2);
    EXPECT_EQ(events, expected);
    EXPECT_THAT(strMessage, StartsWith("message: " + Text("Vantrel.TranslateFail") + ": -1\n"));
    EXPECT_THAT(SecondLine(strMessage), StartsWith("File too large: " + m_out.string()));
    EXPECT_THAT(FilesIn(m_out), IsEmpty());
}

// ---- End to end ---------------------------------------------------------

TEST_F(ConversionJobTest, ConvertsRecordingsIntoCompleteMp4Files)
{
    struct Case {
        const char* szName;
        std::string strClip;
        std::string strTone;
        std::uint8_t nFrameRateByte;
        ExpectedMp4 expected;
    };
    // The frame rate byte wins over the clip's own rate when it is usable: the clip at 10 becomes
    // 25/1 with byte 25. With 0 or 31 the stream's rate stays, 10/1 and 30/1. The tones shorter
    // and longer than the video show that neither track's length stops the conversion, and the
    // last case expects no sound track.
    const std::vector<Case> cases = {
        {"H.264 at 25", "clip-h264-25.h264", "tone-2s.alaw", 25, {"h264", "25/1"}},
        {"H.264 at 30", "clip-h264-30.h264", "tone-2s.alaw", 30, {"h264", "30/1"}},
        {"H.264 at 10, rate byte 0: the stream's own", "clip-h264-10.h264", "tone-2s.alaw", 0, {"h264", "10/1"}},
        {"H.264 at 10, rate byte 25: the recording's", "clip-h264-10.h264", "tone-2s.alaw", 25, {"h264", "25/1"}},
        {"H.264, rate byte 31 counts as none", "clip-h264-30.h264", "tone-2s.alaw", 31, {"h264", "30/1"}},
        {"H.265 at 25", "clip-h265-25.h265", "tone-2s.alaw", 25, {"hevc", "25/1"}},
        {"H.265 at 30, rate byte 0", "clip-h265-30.h265", "tone-2s.alaw", 0, {"hevc", "30/1"}},
        {"audio much shorter than the video", "clip-h264-25.h264", "tone-0.5s.alaw", 25, {"h264", "25/1"}},
        {"video shorter than the audio", "clip-h265-25.h265", "tone-5s.alaw", 25, {"hevc", "25/1"}},
        {"no audio packets: video alone", "clip-h264-25.h264", "", 25, {"h264", "25/1", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        // The recording takes its extension from the clip: extension() gives ".h264", and
        // substr(1) drops the dot before it is added to "cam1.".
        const fs::path recording = WriteRecording("cam1." + fs::path(c.strClip).extension().string().substr(1),
                                                  c.strClip, c.strTone, {.nFrameRateByte = c.nFrameRateByte});
        // The distance from the first element is the case's index, which works only because c is a
        // reference into the vector. A folder for each case keeps the results apart, so exactly
        // one file is expected in it.
        const fs::path out = m_out / std::to_string(&c - cases.data());
        fs::create_directory(out);

        CRecordingHost host(recording.string(), out.string());
        const ConversionOutcome outcome = RunConversionJob(host);

        EXPECT_EQ(host.statusTexts, FullRunStatus());
        EXPECT_THAT(host.messages, ElementsAre(Text("Vantrel.TranslateSuccess")));
        host.ExpectMessageThenClosingStatus();
        ASSERT_TRUE(outcome.bSucceeded) << outcome.strMessage;
        // The result reports the usable header rate, or 0 for none: byte 25 gives 25, while 31 is
        // over the limit of 30 and gives 0.
        EXPECT_EQ(outcome.result.nHeaderFrameRate, c.nFrameRateByte <= 30 ? c.nFrameRateByte : 0);
        ASSERT_EQ(fs::path(outcome.strOutputPath).parent_path(), out);
        // The name is a date and time down to the second, as in 2026-12-31-10-00-00.mp4, with room
        // for a number before the extension. regex_match has to cover the whole name, so anything
        // extra in front or behind fails.
        EXPECT_TRUE(std::regex_match(fs::path(outcome.strOutputPath).filename().string(),
                                     std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d(-\d+)?\.mp4)")))
            << outcome.strOutputPath;
        EXPECT_THAT(FilesIn(out), ElementsAre(fs::path(outcome.strOutputPath).filename().string()));
        ExpectCompleteMp4(outcome.strOutputPath, c.strClip, c.strTone, c.expected);
        ExpectNothingLeftBehind();
    }
}

TEST_F(ConversionJobTest, TwoRunsAtOnceIntoOneFolderGiveTwoCompleteFiles)
{
    const fs::path recording = WriteRecording("cam1.h265", "clip-h265-25.h265", "tone-2s.alaw");
    // Each run has its own host because CRecordingHost has no lock. The outcomes are likewise
    // written by one thread each and read only after both joins.
    CRecordingHost firstHost(recording.string(), m_out.string());
    CRecordingHost secondHost(recording.string(), m_out.string());
    ConversionOutcome first, second;
    std::thread firstRun([&] { first = RunConversionJob(firstHost); });
    std::thread secondRun([&] { second = RunConversionJob(secondHost); });
    firstRun.join();
    secondRun.join();

    ASSERT_TRUE(first.bSucceeded) << first.strMessage;
    ASSERT_TRUE(second.bSucceeded) << second.strMessage;
    // Two runs started together will often reach the same second and so want the same name. The
    // second one must then take another name instead of writing over the first.
    EXPECT_NE(first.strOutputPath, second.strOutputPath);
    EXPECT_EQ(FilesIn(m_out).size(), 2u);
    for (const ConversionOutcome* pOutcome : {&first, &second}) {
        SCOPED_TRACE(pOutcome->strOutputPath);
        // Different names are not enough: each file is checked in full, so that runs which mixed
        // up their data on the way would be noticed too.
        ExpectCompleteMp4(pOutcome->strOutputPath, "clip-h265-25.h265", "tone-2s.alaw", {"hevc", "25/1"});
    }
    ExpectNothingLeftBehind();
}

} // namespace
