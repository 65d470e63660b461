// The main window while a conversion runs on its worker thread: the window
// goes on answering and painting, the status line shows the stage and the
// percentage, the controls that would start another run are off, and
// closing the window stops the run and leaves nothing behind.
#include "tests/app/app_test_support.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "app/resource.h"
#include "platform/drop_files.h"
#include "tools/recording_builder.h"

using namespace corvex_app_test;
using corvex_test::FilesIn;
using corvex_test::MediaDir;
using corvex_test::ReadFileBytes;
using corvex_test::TempDir;
namespace fs = std::filesystem;

namespace {

// Lets its engine go on one step at a time, at the test's word, or until the
// run is stopped.
class CEngineGate {
public:
    void Allow()
    {
        std::lock_guard lock(m_mutex);
        ++m_nAllowed;
        m_changed.notify_all();
    }
    // Waits for the next step; false when the run was stopped instead. A
    // window that never lets it go on (its thread is blocked) fails the test
    // after a minute rather than hanging it.
    bool WaitForStep(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        const bool bAllowed = m_bGaveUp || m_changed.wait_for(lock, stop, std::chrono::minutes(1),
                                                              [this] { return m_nAllowed > m_nTaken; });
        if (stop.stop_requested())
            return false;
        if (!bAllowed && !m_bGaveUp) {
            m_bGaveUp = true;
            ADD_FAILURE() << "the engine was never let go on: the window does not answer";
        }
        ++m_nTaken;
        return true;
    }
    void MarkWaiting()
    {
        std::lock_guard lock(m_mutex);
        m_bWaiting = true;
    }
    bool IsWaiting()
    {
        std::lock_guard lock(m_mutex);
        return m_bWaiting;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    int m_nAllowed = 0;
    int m_nTaken = 0;
    bool m_bWaiting = false;
    bool m_bGaveUp = false;
};

constexpr std::uint64_t kRecordingBytes = 1000;

// An engine that reads a made-up recording in ten steps, one per Allow().
ConversionEngine SteppedEngine(CEngineGate& gate, int& nRuns)
{
    return [&gate, &nRuns](const ConversionRequest& request, IConversionEvents& events, std::stop_token stop) {
        ++nRuns;
        for (ConversionPhase phase : {ConversionPhase::kReading, ConversionPhase::kEncodingSound, ConversionPhase::kWritingMp4})
            events.OnPhase(phase);
        for (std::uint64_t nDone = 0; nDone <= kRecordingBytes; nDone += kRecordingBytes / 10) {
            if (!gate.WaitForStep(stop))
                return StoppedResult();
            events.OnProgress({ConversionPhase::kWritingMp4, nDone, kRecordingBytes});
        }
        ConversionResult result = SucceededResult();
        result.strOutputPath = request.strOutputFolder + "/made-up.mp4";
        return result;
    };
}

// A recording read by the real engine, held halfway (the MP4 file is being
// written by then) until the run is stopped.
class CHeldInput : public IRecordingInput {
public:
    CHeldInput(corvex_test::Bytes bytes, CEngineGate& gate, std::stop_token stop)
        : m_bytes(std::move(bytes)), m_gate(gate), m_stop(std::move(stop))
    {
    }
    ssize_t Read(unsigned char* pBuffer, std::size_t nBytes) override
    {
        if (!m_bHeld && m_nOffset >= m_bytes.size() / 2) {
            m_bHeld = true;
            m_gate.MarkWaiting();
            m_gate.WaitForStep(m_stop);
        }
        const std::size_t nCount = std::min({nBytes, std::size_t{4096}, m_bytes.size() - m_nOffset});
        std::copy_n(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_nOffset), nCount, pBuffer);
        m_nOffset += nCount;
        return static_cast<ssize_t>(nCount);
    }
    std::uint64_t Size() const override { return m_bytes.size(); }

private:
    corvex_test::Bytes m_bytes;
    CEngineGate& m_gate;
    std::stop_token m_stop;
    std::size_t m_nOffset = 0;
    bool m_bHeld = false;
};

ConversionEngine HeldRealEngine(CEngineGate& gate)
{
    return [&gate](const ConversionRequest& request, IConversionEvents& events, std::stop_token stop) {
        CHeldInput input(ReadFileBytes(request.strRecordingPath), gate, stop);
        return ConvertRecordingInput(input, request, events, stop);
    };
}

// Counts the paints of a window.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* pWidget) : m_pWidget(pWidget) { m_pWidget->installEventFilter(this); }
    ~CPaintCounter() override { m_pWidget->removeEventFilter(this); }
    int nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* pEvent) override
    {
        if (pEvent->type() == QEvent::Paint)
            ++nPaints;
        return false;
    }

private:
    QWidget* m_pWidget;
};

std::vector<int> PercentsOf(const std::vector<std::string>& texts)
{
    std::vector<int> percents;
    std::smatch match;
    for (const std::string& strText : texts)
        if (std::regex_search(strText, match, std::regex(" ([0-9]+)%$")))
            percents.push_back(std::stoi(match[1]));
    return percents;
}

} // namespace

class WindowDuringRun : public MainWindowTest {
protected:
    void StartRun(const std::string& strRecording, const std::string& strOutFolder)
    {
        SetControlText(IDC_VIDEO_PATH, strRecording);
        SetControlText(IDC_OUT_PATH, strOutFolder);
        Click(IDC_START);
        ASSERT_TRUE(pDlg->IsConverting());
    }
    bool IsEnabled(int nId) const { return pDlg->GetDlgItem(nId)->IsWindowEnabled(); }

    CEngineGate gate;
    int nRuns = 0;
    TempDir outFolder;
};

// A timer of the test fires while the run goes on (each firing lets the
// engine take one step), the window repaints when it is covered and
// uncovered, the status line shows the stage with a rising percentage, and
// only the controls that would start another run are off.
TEST_F(WindowDuringRun, WindowAnswersAndShowsProgress)
{
    OpenMainWindow(3);
    pDlg->SetConversionEngine(SteppedEngine(gate, nRuns));
    CPaintCounter paints(pDlg->GetSafeHwnd());
    QWidget cover;
    cover.setGeometry(pDlg->GetSafeHwnd()->geometry());
    std::vector<std::string> statusTexts;
    int nFiringsDuringRun = 0;
    bool bControlsOffDuringRun = true;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!pDlg->IsConverting())
            return;
        ++nFiringsDuringRun;
        statusTexts.push_back(ControlText(IDC_STATUS));
        bControlsOffDuringRun = bControlsOffDuringRun && !IsEnabled(IDC_START) && !IsEnabled(IDC_CHOOSE_VIDEO)
                                && !IsEnabled(IDC_CHOOSE_PATH) && IsEnabled(IDC_VIDEO_PATH);
        cover.setVisible(!cover.isVisible());
        gate.Allow();
    });
    timer.start(20);

    StartRun("/rec/cam1.h264", outFolder.path().string());
    const int nPaintsBefore = paints.nPaints;
    WaitForRunEnd();

    EXPECT_GE(nFiringsDuringRun, 11);
    EXPECT_GT(paints.nPaints, nPaintsBefore) << "no repaint during the run";
    EXPECT_TRUE(bControlsOffDuringRun);
    for (int nId : {IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
        EXPECT_TRUE(IsEnabled(nId)) << nId;
    const std::vector<int> percents = PercentsOf(statusTexts);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_LT(percents.front(), percents.back());
    for (const std::string& strText : statusTexts)
        EXPECT_TRUE(std::regex_match(strText, std::regex("(|StartTranslate|TranslateData|TranslateAudio|CreateVideo)( [0-9]+%)?")))
            << strText;
    EXPECT_EQ(ControlText(IDC_STATUS), "TranslateOver");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].strText, "TranslateSuccess");
    EXPECT_EQ(prompts.messages[0].strStatusWhenShown, "CreateVideo");
    EXPECT_EQ(nRuns, 1);
}

// Start again, a drop on the window: nothing during a run.
TEST_F(WindowDuringRun, StartAndDropsAreIgnoredDuringARun)
{
    OpenMainWindow(3);
    pDlg->SetConversionEngine(SteppedEngine(gate, nRuns));
    StartRun("/rec/cam1.h264", outFolder.path().string());
    Click(IDC_START);
    CDropFiles dropFiles{{"/rec/other.h264"}};
    pDlg->DispatchDropFiles(&dropFiles);
    EXPECT_TRUE(dropFiles.bFinished);
    EXPECT_EQ(ControlText(IDC_VIDEO_PATH), "/rec/cam1.h264");
    for (int i = 0; i < 11; ++i)
        gate.Allow();
    WaitForRunEnd();
    EXPECT_EQ(nRuns, 1);
    EXPECT_EQ(prompts.messages.size(), 1u);
}

// Closing the window in each way stops the real engine while it writes the
// MP4 file; the window closes once the run has ended, with no message, and
// neither the MP4 file nor anything else is left.
TEST_F(WindowDuringRun, ClosingStopsTheRunAndLeavesNothing)
{
    const struct {
        const char* szName;
        std::function<void(CCorvexDlg&)> close;
    } cases[] = {
        {"close box", [](CCorvexDlg& dlg) { dlg.GetSafeHwnd()->close(); }},
        {"Esc",
         [](CCorvexDlg& dlg) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(dlg.GetSafeHwnd(), &key);
         }},
        {"Enter",
         [](CCorvexDlg& dlg) {
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(dlg.GetSafeHwnd(), &key);
         }},
    };
    TempDir recordingFolder;
    const fs::path recording = recordingFolder / "cam1.h264";
    corvex_test::WriteFileBytes(recording, BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"),
                                                          ReadFileBytes(MediaDir() / "tone-2s.alaw")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        CEngineGate heldGate;
        prompts.messages.clear();
        OpenMainWindow(3);
        pDlg->SetConversionEngine(HeldRealEngine(heldGate));
        StartRun(recording.string(), outFolder.path().string());
        ProcessEventsUntil([&] { return heldGate.IsWaiting(); });
        EXPECT_EQ(FilesIn(outFolder.path()).size(), 1u) << "the MP4 file is being written";

        c.close(*pDlg);
        ProcessEventsUntil([&] { return !pDlg->IsWindowVisible(); });
        EXPECT_FALSE(pDlg->IsConverting());
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_TRUE(FilesIn(outFolder.path()).empty());
        EXPECT_EQ(FilesIn(recordingFolder.path()), std::vector<std::string>{"cam1.h264"});
        EXPECT_EQ(FilesIn(pFolder->path()), std::vector<std::string>{"option.ini"});
        pDlg->DestroyWindow();
    }
}

// A window destroyed during a run (the program quits) stops and waits for
// the run first.
TEST_F(WindowDuringRun, DestroyingTheWindowStopsTheRun)
{
    OpenMainWindow(3);
    pDlg->SetConversionEngine(SteppedEngine(gate, nRuns));
    StartRun("/rec/cam1.h264", outFolder.path().string());
    pDlg->DestroyWindow();
    EXPECT_FALSE(pDlg->IsConverting());
    ProcessPendingEvents();
    EXPECT_TRUE(prompts.messages.empty());
}
