#include "convert/conversion_job.h"

#include "convert/log.h"
#include "convert/mp4_muxer.h"
#include "lang/multi_language.h"
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sys/stat.h>
#include <thread>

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
        // Guards the index below: with fewer than two events, size() - 2 would wrap round as an
        // unsigned value. A failed ASSERT returns from this method only, so the calling test goes
        // on.
        ASSERT_GE(events.size(), 2u);
        EXPECT_THAT(events[events.size() - 2], StartsWith("message: "));
        EXPECT_EQ(events.back(), "status: " + CMultiLanguage::LoadLangString("Vantrel.TranslateOver"));
    }

    std::vector<std::string> statusTexts;
    std::vector<std::string> messages;
    // Both kinds of call in one list, each with a prefix. The separate lists above cannot show
    // whether a message came before or after a status text; this one can.
    std::vector<std::string> events;

private:
    std::string m_strRecording;
    std::string m_strOutputFolder;
};

std::string Text(const char* szKey) { return CMultiLanguage::LoadLangString(szKey); }

std::vector<std::string> StatusTexts(std::initializer_list<const char*> keys)
{
    // Every run is expected to set one status text ahead of the looked-up ones, so a list is one
    // longer than its keys: EarlyStopStatus has two entries and FullRunStatus six.
    std::vector<std::string> texts{""};
    for (const char* szKey : keys)
        texts.push_back(Text(szKey));
    return texts;
}

// Status texts of each way a run can go (looked up when called, once the
// test's language file is in use).
std::vector<std::string> EarlyStopStatus() { return StatusTexts({"Vantrel.TranslateOver"}); }
// The TranslateData text is set before the split can fail, so it belongs to the list, while the
// TranslateAudio text must not appear.
std::vector<std::string> SplitFailedStatus()
{
    return StatusTexts({"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateOver"});
}
std::vector<std::string> AudioFailedStatus()
{
    return StatusTexts(
        {"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateAudio", "Vantrel.TranslateOver"});
}
// Also the list for a run whose muxer fails: the CreateVideo text is set before the muxer gives
// its result, so success and muxer failure differ in the message and not in the status texts.
std::vector<std::string> FullRunStatus()
{
    return StatusTexts({"Vantrel.StartTranslate", "Vantrel.TranslateData", "Vantrel.TranslateAudio",
                        "Vantrel.CreateVideo", "Vantrel.TranslateOver"});
}

// The failure message of the muxer stage: the text, ": " and a negative number.
void ExpectMuxerFailureMessage(const std::string& strMessage)
{
    // The minus sign is part of the prefix, so what remains must read as a positive number: for a
    // message ending in ": -2" the rest is "2", and 2 > 0 passes. A message ending in ": 2"
    // already fails the prefix check, which returns before substr is reached.
    const std::string strPrefix = Text("Vantrel.TranslateFail") + ": -";
    ASSERT_THAT(strMessage, StartsWith(strPrefix));
    EXPECT_GT(std::stol(strMessage.substr(strPrefix.size())), 0) << strMessage;
}

// Each test runs with its own system temporary folder and current folder,
// both of which must be empty again when the job has returned, and with a
// language file whose texts differ from the keys' fallbacks.
class ConversionJobTest : public ConversionFoldersTest {
protected:
    void SetUp() override
    {
        m_tmpDirSetting.emplace("TMPDIR", m_tmp.string());
        m_inWorkFolder.emplace(m_cwd);
        WriteLanguageFile();
        SetLogStream(nullptr);
    }
    // The log stream and the language file are set through functions that belong to no test
    // object, so without these calls the settings would carry over into the next test in the same
    // process.
    void TearDown() override
    {
        SetLogStream(stdout);
        CMultiLanguage::SetLangFile("");
        m_inWorkFolder.reset();
        m_tmpDirSetting.reset();
    }

    void WriteLanguageFile()
    {
        const fs::path langFile = m_root / "test.lang";
        WriteJobLanguageFile(langFile);
        CMultiLanguage::SetLangFile(langFile.c_str());
        // Shows that the language file is really in use. If it were not, the job and Text() would
        // both give the same fallbacks and the comparisons in the tests could pass without proving
        // a lookup. A fatal failure during SetUp keeps the test body from running.
        ASSERT_EQ(Text("Vantrel.TranslateOver"), "Test text TranslateOver");
    }

private:
    // Optional, so that the two settings begin in SetUp and end in TearDown, in reverse order, and
    // not with the construction and destruction of the fixture.
    std::optional<ScopedEnvironmentVariable> m_tmpDirSetting;
    std::optional<ScopedCurrentFolder> m_inWorkFolder;
};

// Stages that fail the test when the job calls them.
ConversionStages UncallableStages()
{
    // The stages still return their success values, 0 for split and 1 for the other two, so a job
    // that wrongly calls one carries on and the later wrong calls are reported as well.
    ConversionStages stages;
    stages.split = [](const char*, const char*, const char*, int*) {
        ADD_FAILURE() << "split called";
        return 0;
    };
    stages.encodeAudio = [](std::string, std::string) {
        ADD_FAILURE() << "audio stage called";
        return 1;
    };
    stages.mux = [](std::string, std::string, std::string, int*, std::string*) {
        ADD_FAILURE() << "muxer called";
        return 1;
    };
    return stages;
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
    // Spaces alone count as no path. The recording is checked before the output folder, which is
    // why the case with both missing expects NoVideoFile and a single message. The paths need not
    // exist, because the run ends before anything opens them.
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
        const ConversionOutcome outcome = RunConversionJob(host, UncallableStages());
        EXPECT_EQ(host.statusTexts, EarlyStopStatus());
        EXPECT_THAT(host.messages, ElementsAre(Text(c.szMessageKey)));
        EXPECT_FALSE(outcome.bSucceeded);
        EXPECT_EQ(outcome.strMessage, Text(c.szMessageKey));
        host.ExpectMessageThenClosingStatus();
        ExpectNothingLeftBehind();
    }
}

// ---- What the stages are given --------------------------------------------

struct StageCall {
    std::string strRecordingPath, strAlawPath, strVideoPath, strAacPath;
    std::string strMuxVideoPath, strMuxAudioPath, strMuxOutPath;
    int nMuxFrameRate = -1;
    bool bFolderPrivate = false;
};

// Stand-ins that note their arguments and write what the real stages would,
// so the job's choices can be seen.
ConversionStages NotingStages(StageCall& call, int nFrameRate, const std::string& strAacContent)
{
    // The stages hold a reference to call, so it must outlive them. The frame rate and the AAC
    // content are captured by value, since the content may come from a temporary string that is
    // gone before the job runs.
    ConversionStages stages;
    stages.split = [&call, nFrameRate](const char* szRec, const char* szAlaw, const char* szVideo, int* pFps) {
        call.strRecordingPath = szRec;
        call.strAlawPath = szAlaw;
        call.strVideoPath = szVideo;
        struct stat info {};
        // Has to be looked at while the stage runs, because the job removes the folder before it
        // returns. The mask 0777 drops the file type bits, so the comparison is with the
        // permissions alone: everything for the owner, nothing for group and others.
        call.bFolderPrivate = stat(fs::path(szAlaw).parent_path().c_str(), &info) == 0
            && (info.st_mode & 0777) == 0700;
        WriteFileBytes(szAlaw, Bytes(100, 0xD5));
        WriteFileBytes(szVideo, Bytes(100, 0x00));
        *pFps = nFrameRate;
        return 0;
    };
    stages.encodeAudio = [&call, strAacContent](std::string, std::string strAac) {
        call.strAacPath = strAac;
        WriteFileText(strAac, strAacContent);
        return 1;
    };
    // Only names an output file and creates none, so a test using this stage can compare the
    // reported path but not open it. The rate is read through the pointer to show that split's
    // value arrives here.
    stages.mux = [&call](std::string strVideo, std::string strAudio, std::string strOut, int* pFps,
                         std::string* pStrOutputFile) {
        call.strMuxVideoPath = strVideo;
        call.strMuxAudioPath = strAudio;
        call.strMuxOutPath = strOut;
        call.nMuxFrameRate = *pFps;
        *pStrOutputFile = strOut + "/made-up.mp4";
        return 1;
    };
    return stages;
}

TEST_F(ConversionJobTest, IntermediatesLiveInOnePrivateFolderUnderTheirNames)
{
    StageCall call;
    // The spaces around both paths must be gone by the time the stages see them: split gets
    // "/rec/cam1.h265" and the muxer gets the plain output folder.
    CRecordingHost host("  /rec/cam1.h265  ", "  " + m_out.string() + "  ");
    const ConversionOutcome outcome = RunConversionJob(host, NotingStages(call, 25, "AAC"));

    EXPECT_EQ(call.strRecordingPath, "/rec/cam1.h265");
    // The folder's own name is the job's choice, so it is taken from the A-law path and the other
    // intermediates are compared with it. It must lie directly in the temporary folder.
    const fs::path folder = fs::path(call.strAlawPath).parent_path();
    EXPECT_EQ(folder.parent_path(), m_tmp);
    EXPECT_TRUE(call.bFolderPrivate);
    EXPECT_EQ(call.strAlawPath, (folder / "tempG711a.pcm").string());
    EXPECT_EQ(call.strVideoPath, (folder / "tempH26x.h265").string());
    EXPECT_EQ(fs::path(call.strAacPath).parent_path(), folder);
    // The name is a date and time down to the second with the extension .acc, so the pattern fixes
    // its form and not its value; 2024-01-02-03-04-05.acc would match.
    EXPECT_TRUE(std::regex_match(fs::path(call.strAacPath).filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.acc)")))
        << call.strAacPath;

    EXPECT_EQ(call.strMuxVideoPath, call.strVideoPath);
    EXPECT_EQ(call.strMuxAudioPath, call.strAacPath);
    EXPECT_EQ(call.strMuxOutPath, m_out.string());
    EXPECT_EQ(call.nMuxFrameRate, 25);

    EXPECT_EQ(host.statusTexts, FullRunStatus());
    EXPECT_THAT(host.messages, ElementsAre(Text("Vantrel.TranslateSuccess")));
    EXPECT_TRUE(outcome.bSucceeded);
    EXPECT_EQ(outcome.nFrameRate, 25);
    EXPECT_EQ(outcome.strOutputPath, m_out.string() + "/made-up.mp4");
    EXPECT_FALSE(fs::exists(folder));
    ExpectNothingLeftBehind();
}

TEST_F(ConversionJobTest, VideoFileTakesOnlyAPlainExtensionOfTheRecording)
{
    struct Case {
        std::string strRecording;
        std::string strExpectedVideoName;
    };
    // The extension is what follows the last dot of the last path component, and it is kept, case
    // included, when it is 1 to 16 plain letters or digits; otherwise the name ends in .es. So 16
    // letters stay and 17 do not, "cam1.tar.gz" gives gz, and the dot in "/rec.d/cam1" does not
    // count because it belongs to a folder. Unlike std::filesystem's extension(), a leading dot
    // does count: ".hidden" gives hidden.
    const std::vector<Case> cases = {
        {"/rec/cam1.h264", "tempH26x.h264"},
        {"cam1.h265", "tempH26x.h265"},
        {"/rec/CAM1.H265", "tempH26x.H265"},
        {"/rec/cam1.mp4", "tempH26x.mp4"},
        {"/rec/cam1.tar.gz", "tempH26x.gz"},
        {"/rec/cam1." + std::string(16, 'a'), "tempH26x." + std::string(16, 'a')},
        {"/rec/cam1", "tempH26x.es"},
        {"/rec.d/cam1", "tempH26x.es"},
        {"/rec/cam1.", "tempH26x.es"},
        {"/rec/.hidden", "tempH26x.hidden"},
        {"/rec/cam1.h2 64", "tempH26x.es"},
        {"/rec/cam1.h264\t", "tempH26x.es"},
        {"/rec/cam1.\xC3\xA9", "tempH26x.es"},
        {"/rec/cam1.x/../../../etc/passwd", "tempH26x.es"},
        {"/rec/cam1.h264:evil", "tempH26x.es"},
        {"/rec/cam1." + std::string(17, 'a'), "tempH26x.es"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strRecording);
        StageCall call;
        CRecordingHost host(c.strRecording, m_out.string());
        RunConversionJob(host, NotingStages(call, 25, "AAC"));
        // Only the name of the intermediate is restricted; split still gets the recording's path
        // unchanged. The case ending in a tab shows that the tab is not trimmed as spaces are.
        EXPECT_EQ(call.strRecordingPath, c.strRecording);
        EXPECT_EQ(fs::path(call.strVideoPath).filename().string(), c.strExpectedVideoName);
        EXPECT_EQ(fs::path(call.strVideoPath).parent_path(), fs::path(call.strAlawPath).parent_path());
        ExpectNothingLeftBehind();
    }
}

TEST_F(ConversionJobTest, AudioInputFollowsTheAacFile)
{
    struct Case {
        const char* szName;
        std::optional<std::string> aacContent; // nullopt: the audio stage leaves no file
        const char* szExpected;                // "aac", "alaw" or "" (no audio)
    };
    // The muxer's audio input is decided by what the audio stage left on disk, not by its return
    // value, which is 1 in all three cases. An empty AAC file does not lead back to the A-law
    // file; only a missing one does.
    const std::vector<Case> cases = {
        {"AAC file with content", "AAC", "aac"},
        {"empty AAC file: no audio", "", ""},
        {"no AAC file: the A-law file", std::nullopt, "alaw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        StageCall call;
        ConversionStages stages = NotingStages(call, 10, c.aacContent.value_or(""));
        if (!c.aacContent)
            stages.encodeAudio = [&call](std::string, std::string strAac) {
                // The path is noted although no file is written, so a job that passed on the
                // missing AAC file would give the muxer a path different from the expected A-law
                // one.
                call.strAacPath = strAac;
                return 1;
            };
        CRecordingHost host("/rec/cam1.h264", m_out.string());
        RunConversionJob(host, stages);
        // Worked out after the run, because the job chooses both paths and call holds them only
        // once the stages have been called.
        const std::string strExpected = std::string(c.szExpected) == "aac" ? call.strAacPath
            : std::string(c.szExpected) == "alaw"                          ? call.strAlawPath
                                                                           : std::string();
        EXPECT_EQ(call.strMuxAudioPath, strExpected);
        ExpectNothingLeftBehind();
    }
}

// ---- Failures -----------------------------------------------------------

TEST_F(ConversionJobTest, FailedStagesGiveTheirMessages)
{
    const fs::path good = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-0.5s.alaw");
    const fs::path tooLongPacket = m_rec / "too-long.h264";
    WriteFileBytes(tooLongPacket, {0x00, 0x00, 0x01, 0xFC, 0x00, 25,   0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10});
    const fs::path noVideo = m_rec / "header-only.h264";
    WriteFileBytes(noVideo, {0x00, 0x00, 0x01, 0xFC, 0x00, 25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    struct Case {
        const char* szName;
        fs::path recording;
        fs::path outputFolder;
        std::vector<std::string> expectedStatus;
        const char* szMessageKey; // nullptr: the muxer's failure message
    };
    // The status lists show where each fault is noticed. A bad recording stops the run at the
    // split, but an unusable output folder, or a recording without video, comes to light only in
    // the muxer, after the split and audio stages have passed.
    const std::vector<Case> cases = {
        {"recording does not exist", m_rec / "missing.h264", m_out, SplitFailedStatus(), "Vantrel.AnalyFail"},
        {"recording is a folder", m_rec, m_out, SplitFailedStatus(), "Vantrel.AnalyFail"},
        {"audio packet over 4096 bytes", tooLongPacket, m_out, SplitFailedStatus(), "Vantrel.AnalyFail"},
        {"output folder does not exist", good, m_out / "missing", FullRunStatus(), nullptr},
        {"output folder is a file", good, good, FullRunStatus(), nullptr},
        {"no video after the info header", noVideo, m_out, FullRunStatus(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CRecordingHost host(c.recording.string(), c.outputFolder.string());
        const ConversionOutcome outcome = RunConversionJob(host);
        EXPECT_EQ(host.statusTexts, c.expectedStatus);
        // Needed before messages[0] is read. A failure here ends the whole test, so the cases
        // after it do not run.
        ASSERT_EQ(host.messages.size(), 1u);
        if (c.szMessageKey != nullptr)
            EXPECT_EQ(host.messages[0], Text(c.szMessageKey));
        else
            ExpectMuxerFailureMessage(host.messages[0]);
        EXPECT_FALSE(outcome.bSucceeded);
        EXPECT_EQ(outcome.strMessage, host.messages[0]);
        host.ExpectMessageThenClosingStatus();
        // A failed muxer must leave no partial file behind.
        EXPECT_THAT(FilesIn(m_out), IsEmpty());
        // The job must not create an output folder that does not exist.
        EXPECT_FALSE(fs::exists(m_out / "missing"));
        ExpectNothingLeftBehind();
    }
}

// Results the real audio stage and muxer do not give on demand, from
// stand-ins around the real stages.
TEST_F(ConversionJobTest, AudioStageAndMuxerFailuresGiveTheirMessages)
{
    const fs::path recording = WriteRecording("cam1.h264", "clip-h264-25.h264", "tone-0.5s.alaw");
    // Each set below is a copy of the real stages with one or two functions replaced. The split
    // stays real, so the recording has to be one that it can read.
    const ConversionStages real = RealConversionStages();
    bool bMuxerCalled = false;

    ConversionStages audioFails = real;
    audioFails.encodeAudio = [](std::string, std::string) { return -1; };
    audioFails.mux = [&bMuxerCalled](std::string, std::string, std::string, int*, std::string*) {
        bMuxerCalled = true;
        return 1;
    };

    ConversionStages muxerFails = real;
    // The job appends the muxer's return value to the failure text, so -1 gives a message ending
    // in ": -1".
    muxerFails.mux = [](std::string, std::string, std::string, int*, std::string*) { return -1; };

    // ADTS needs a sync word; text is no audio FFmpeg can open.
    ConversionStages audioUnreadable = real;
    // Returns success and leaves a file with content, so the job takes it for the AAC file and
    // hands it to the real muxer. The failure therefore comes from opening the audio there, and
    // the run shows the full status list.
    audioUnreadable.encodeAudio = [](std::string, std::string strAac) {
        const std::string strJunk = "this is no audio at all, just a line of text\n";
        WriteFileText(strAac, strJunk);
        return 1;
    };

    struct Case {
        const char* szName;
        // A reference, so the sets declared above must live as long as the cases do.
        const ConversionStages& stages;
        std::vector<std::string> expectedStatus;
        std::string strExpectedMessage; // empty: the muxer's failure message with its status
    };
    const std::vector<Case> cases = {
        {"audio stage fails", audioFails, AudioFailedStatus(), Text("Vantrel.AudioNotSupport")},
        {"muxer returns -1", muxerFails, FullRunStatus(), Text("Vantrel.TranslateFail") + ": -1"},
        {"audio that FFmpeg cannot open", audioUnreadable, FullRunStatus(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        CRecordingHost host(recording.string(), m_out.string());
        const ConversionOutcome outcome = RunConversionJob(host, c.stages);
        EXPECT_EQ(host.statusTexts, c.expectedStatus);
        ASSERT_EQ(host.messages.size(), 1u);
        if (c.strExpectedMessage.empty())
            ExpectMuxerFailureMessage(host.messages[0]);
        else
            EXPECT_EQ(host.messages[0], c.strExpectedMessage);
        EXPECT_FALSE(outcome.bSucceeded);
        host.ExpectMessageThenClosingStatus();
        EXPECT_THAT(FilesIn(m_out), IsEmpty());
        ExpectNothingLeftBehind();
    }
    // Only the set with the failing audio stage can set this flag, so false means that the run
    // ended before the muxer.
    EXPECT_FALSE(bMuxerCalled);
}

TEST_F(ConversionJobTest, UnusableTemporaryFolderFailsTheSplit)
{
    // Replaces the fixture's setting with a folder that does not exist, so the job has nowhere to
    // make its private folder.
    setenv("TMPDIR", (m_tmp / "missing").c_str(), 1);
    CRecordingHost host("/rec/cam1.h264", m_out.string());
    ConversionStages stages = UncallableStages();
    // The stages report a failure if called, so this also shows that the run ends before split
    // itself is called, although the status texts and the message are those of a failed split.
    const ConversionOutcome outcome = RunConversionJob(host, stages);
    EXPECT_EQ(host.statusTexts, SplitFailedStatus());
    EXPECT_THAT(host.messages, ElementsAre(Text("Vantrel.AnalyFail")));
    EXPECT_FALSE(outcome.bSucceeded);
    ExpectNothingLeftBehind();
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
    // A rate byte from 1 to 30 decides the file's rate, even against the stream: the 10 frames a
    // second clip with byte 25 gives 25/1. With 0 or 31 the stream's own rate is used, so the same
    // clip with byte 0 gives 10/1. The false in the last case says that no audio track is
    // expected.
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
        // The recording takes the clip's extension without its dot: "clip-h264-25.h264" gives
        // "cam1.h264".
        const fs::path recording = WriteRecording("cam1." + fs::path(c.strClip).extension().string().substr(1),
                                                  c.strClip, c.strTone, {.nFrameRateByte = c.nFrameRateByte});
        // A folder for each case, named by its index ("0", "1" and so on), so that the check for
        // exactly one output file does not see those of earlier cases. The subtraction gives the
        // index only because c refers to the vector's own element.
        const fs::path out = m_out / std::to_string(&c - cases.data());
        fs::create_directory(out);

        CRecordingHost host(recording.string(), out.string());
        const ConversionOutcome outcome = RunConversionJob(host);

        EXPECT_EQ(host.statusTexts, FullRunStatus());
        EXPECT_THAT(host.messages, ElementsAre(Text("Vantrel.TranslateSuccess")));
        host.ExpectMessageThenClosingStatus();
        ASSERT_TRUE(outcome.bSucceeded) << outcome.strMessage;
        // The outcome carries the recording's rate, not the one found in the stream: byte 25 gives
        // 25, while 0 and 31 both give 0, even though the MP4 file then has the stream's rate.
        EXPECT_EQ(outcome.nFrameRate, c.nFrameRateByte <= 30 ? c.nFrameRateByte : 0);
        ASSERT_EQ(fs::path(outcome.strOutputPath).parent_path(), out);
        // The optional number after the seconds allows for names that the time alone would not
        // keep apart.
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
    // Each run has its own host, since a CRecordingHost appends to its lists without a lock. The
    // recording, the output folder and the temporary folder are shared on purpose.
    CRecordingHost firstHost(recording.string(), m_out.string());
    CRecordingHost secondHost(recording.string(), m_out.string());
    ConversionOutcome first, second;
    std::thread firstRun([&] { first = RunConversionJob(firstHost); });
    std::thread secondRun([&] { second = RunConversionJob(secondHost); });
    // Both threads are joined before the first ASSERT: a fatal failure returns from the test, and
    // destroying a thread that is still joinable would end the process. The outcomes are written
    // by the threads, so they may be read only from here on.
    firstRun.join();
    secondRun.join();

    ASSERT_TRUE(first.bSucceeded) << first.strMessage;
    ASSERT_TRUE(second.bSucceeded) << second.strMessage;
    // Output names are built from the time to the second, and two runs started together can easily
    // share one, so neither run may take over or overwrite the other's file.
    EXPECT_NE(first.strOutputPath, second.strOutputPath);
    EXPECT_EQ(FilesIn(m_out).size(), 2u);
    for (const ConversionOutcome* pOutcome : {&first, &second}) {
        SCOPED_TRACE(pOutcome->strOutputPath);
        ExpectCompleteMp4(pOutcome->strOutputPath, "clip-h265-25.h265", "tone-2s.alaw", {"hevc", "25/1"});
    }
    ExpectNothingLeftBehind();
}

} // namespace
