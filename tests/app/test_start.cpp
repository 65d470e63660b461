// The Start button: the conversion job run with the main window as its
// host. What the person sees (the status line as it is painted, the message
// boxes and their caption) and what is left on disk.
#include "tests/app/app_test_support.h"

#include <cstdlib>
#include <regex>

#include "app/resource.h"
#include "lang/multi_language.h"
#include "tools/recording_builder.h"

using namespace corvex_app_test;
using corvex_test::FilesIn;
using corvex_test::MediaDir;
using corvex_test::ReadFileBytes;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::TempDir;
namespace fs = std::filesystem;

namespace {

// The test program's file name: the application's name, so the caption.
std::string ProgramName()
{
    return fs::read_symlink("/proc/self/exe").stem().string();
}

// TMPDIR points at a folder of the test's own while it lives, so the job's
// private folder can be seen to go.
class ScopedTmpDir {
public:
    const fs::path& path() const { return m_folder.path(); }

private:
    TempDir m_folder;
    corvex_test::ScopedEnvironmentVariable m_setting{"TMPDIR", m_folder.path().string()};
};

const std::vector<std::string> kFullRunStatus = {"",           "StartTranslate", "TranslateData", "TranslateAudio",
                                                 "CreateVideo", "TranslateOver"};

} // namespace

class StartButton : public MainWindowTest {
protected:
    // Types the two paths, presses Start and lets the run end; returns the
    // stage texts painted meanwhile (without their percentages).
    std::vector<std::string> Start(const std::string& strRecording, const std::string& strOutFolder)
    {
        SetControlText(IDC_VIDEO_PATH, strRecording);
        SetControlText(IDC_OUT_PATH, strOutFolder);
        ProcessPendingEvents();
        StatusPaintRecorder recorder(*pDlg);
        Click(IDC_START);
        WaitForRunEnd();
        return StagesOf(recorder.PaintedTexts());
    }

    // A device recording made of a test clip and a tone, in its own folder.
    fs::path WriteRecording(const std::string& strClip, const std::string& strTone, const std::string& strName)
    {
        const fs::path recordingPath = recordingFolder / strName;
        corvex_test::WriteFileBytes(recordingPath,
                                    BuildRecording(ReadFileBytes(MediaDir() / strClip), ReadFileBytes(MediaDir() / strTone)));
        return recordingPath;
    }

    TempDir recordingFolder;
    TempDir outFolder;
};

// A path that is empty after its spaces are trimmed stops the run before
// anything is made; the recording is asked for first.
TEST_F(StartButton, MissingPathsAreReportedAndNothingIsMade)
{
    OpenMainWindow(3);
    const struct {
        const char* szRecording;
        const char* szOutFolder;
        const char* szMessage;
    } cases[] = {
        {"", "/tmp", "NoVideoFile"},
        {"   ", "/tmp", "NoVideoFile"},
        {"", "", "NoVideoFile"},
        {"  ", "  ", "NoVideoFile"},
        {"/no/such/rec.h264", "", "NoPath"},
        {"/no/such/rec.h264", "    ", "NoPath"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("recording '") + c.szRecording + "', folder '" + c.szOutFolder + "'");
        prompts.messages.clear();
        SetControlText(IDC_STATUS, "from an earlier run");
        const std::vector<std::string> status = Start(c.szRecording, c.szOutFolder);
        EXPECT_EQ(status, (std::vector<std::string>{"", "TranslateOver"}));
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].strText, c.szMessage);
        EXPECT_EQ(prompts.messages[0].strCaption, ProgramName());
        EXPECT_EQ(prompts.messages[0].strStatusWhenShown, "");
        EXPECT_EQ(ControlText(IDC_STATUS), "TranslateOver");
    }
    EXPECT_EQ(FilesIn(pFolder->path()), std::vector<std::string>{"option.ini"});
}

// The messages are the language file's texts, not the keys.
TEST_F(StartButton, MessagesAndStatusComeFromTheLanguageFile)
{
    OpenMainWindow(2, {{"English.lang", "Vantrel.NoVideoFile=Which recording?\nVantrel.TranslateOver=Done.\n"}});
    const std::vector<std::string> status = Start("", "");
    EXPECT_EQ(status, (std::vector<std::string>{"", "Done."}));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].strText, "Which recording?");
}

// The hidden audio box is never read: a recording there is not converted.
TEST_F(StartButton, HiddenAudioBoxIsNotRead)
{
    OpenMainWindow(3);
    const fs::path recordingPath = WriteRecording("clip-h264-25.h264", "tone-2s.alaw", "cam.h264");
    SetControlText(IDC_AUDIO_PATH, recordingPath.string());
    Start("", outFolder.path().string());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].strText, "NoVideoFile");
    EXPECT_TRUE(FilesIn(outFolder.path()).empty());
}

// A real recording into a real folder: every stage's status text is painted
// in order, the success message comes before the last one, the MP4 file
// plays, and no intermediate file is left anywhere.
TEST_F(StartButton, RecordingBecomesAPlayableMp4File)
{
    const struct {
        const char* szClip;
        const char* szName;
        const char* szCodec;
    } cases[] = {{"clip-h264-25.h264", "cam 1.h264", "h264"}, {"clip-h265-25.h265", "cam1.h265", "hevc"}};
    OpenMainWindow(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        prompts.messages.clear();
        TempDir mp4Folder;
        ScopedTmpDir tmpDir;
        const fs::path recordingPath = WriteRecording(c.szClip, "tone-2s.alaw", c.szName);

        EXPECT_EQ(Start("  " + recordingPath.string() + " ", mp4Folder.path().string()), kFullRunStatus);
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].strText, "TranslateSuccess");
        EXPECT_EQ(prompts.messages[0].strCaption, ProgramName());
        EXPECT_EQ(prompts.messages[0].strStatusWhenShown, "CreateVideo");

        const std::vector<std::string> outputs = FilesIn(mp4Folder.path());
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_TRUE(std::regex_match(outputs[0], std::regex(R"(\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.mp4)")))
            << outputs[0];
        const std::string strMp4 = ShellQuote((mp4Folder / outputs[0]).string());
        const auto probe = RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + strMp4);
        EXPECT_EQ(probe.nExitCode, 0) << probe.strStderr;
        EXPECT_EQ(probe.strStdout, std::string(c.szCodec) + "\naac\n");
        const auto decode = RunCommand("ffmpeg -nostdin -v error -xerror -i " + strMp4 + " -f null -");
        EXPECT_EQ(decode.nExitCode, 0) << decode.strStderr;
        EXPECT_EQ(decode.strStderr, "");

        EXPECT_TRUE(FilesIn(tmpDir.path()).empty());
        EXPECT_EQ(FilesIn(pFolder->path()), std::vector<std::string>{"option.ini"});
        for (const std::string& strName : FilesIn(recordingFolder.path())) {
            const fs::path file = recordingFolder / strName;
            EXPECT_TRUE(fs::is_regular_file(file) && (file.extension() == ".h264" || file.extension() == ".h265"))
                << file;
        }
    }
}

// Failures of the stages: the recording's without a number, the muxer's with
// its result after ": ", each with the engine's cause on a second line. The
// status line still ends with the last text and nothing is left behind.
TEST_F(StartButton, StageFailuresAreReported)
{
    OpenMainWindow(3);
    ScopedTmpDir tmpDir;
    const fs::path recordingPath = WriteRecording("clip-h264-25.h264", "tone-0.5s.alaw", "cam.h264");

    const auto splitStatus = Start((recordingFolder.path() / "missing.h264").string(), outFolder.path().string());
    EXPECT_EQ(splitStatus, (std::vector<std::string>{"", "StartTranslate", "TranslateData", "TranslateOver"}));
    ASSERT_EQ(prompts.messages.size(), 1u);
    // The cause's wording is the engine's tests' to hold.
    EXPECT_TRUE(std::regex_match(prompts.messages[0].strText, std::regex("AnalyFail\n[^\n]+")))
        << prompts.messages[0].strText;

    // A picture named as a recording: no text of a later stage is painted on
    // the way, though the engine begins the sound before it finds no header.
    prompts.messages.clear();
    const fs::path picture = recordingFolder.path() / "picture.h264";
    corvex_test::WriteFileBytes(picture, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'});
    EXPECT_EQ(Start(picture.string(), outFolder.path().string()),
              (std::vector<std::string>{"", "StartTranslate", "TranslateData", "TranslateOver"}));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].strText, "AnalyFail\nNot a device recording: it holds no info header");

    prompts.messages.clear();
    const auto muxStatus = Start(recordingPath.string(), (outFolder.path() / "no" / "such folder").string());
    EXPECT_EQ(muxStatus, kFullRunStatus);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_TRUE(std::regex_match(prompts.messages[0].strText, std::regex("TranslateFail: -[0-9]+\n[^\n]+")))
        << prompts.messages[0].strText;
    EXPECT_NE(prompts.messages[0].strText, "TranslateFail: 1");
    EXPECT_TRUE(FilesIn(outFolder.path()).empty());
    EXPECT_TRUE(FilesIn(tmpDir.path()).empty());
    EXPECT_EQ(FilesIn(pFolder->path()), std::vector<std::string>{"option.ini"});
}

// The cause on the message's second line is in the window's language, as the
// first line is.
TEST_F(StartButton, CauseIsInTheWindowsLanguage)
{
    const struct {
        int nLanguage;
        const char* szCause;
    } languages[] = {{0, "找不到檔案："}, {1, "找不到文件："}, {2, "No such file: "}};
    const std::string strMissing = (recordingFolder.path() / "missing.h264").string();
    for (const auto& language : languages) {
        SCOPED_TRACE(language.nLanguage);
        if (pDlg)
            pDlg->DestroyWindow();
        pFolder.reset(); // its current folder back before the next one's
        OpenMainWindowWithProgramLanguageFiles(language.nLanguage);
        prompts.messages.clear();
        Start(strMissing, outFolder.path().string());
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].strText,
                  CMultiLanguage::LoadLangString("Vantrel.AnalyFail") + "\n" + language.szCause + strMissing);
    }
}
