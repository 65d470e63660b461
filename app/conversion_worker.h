#pragma once
// CConversionWorker: the desktop program's conversion job on a worker thread
// of its own, hosted apart from the window. The job's calls come in on the
// worker thread and are handed, in one place, to the window's thread, where
// the window (an IConversionView) is told of them in the order they were
// made; every other member is called on the window's thread.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/conversion_job.h"
#include "platform/platform_types.h"

// The window's side of a run; called on the window's thread only.
class IConversionView {
public:
    virtual ~IConversionView() = default;
    // The status line: the stage's text, and the percent done once known.
    virtual void ShowStatus(const std::string& strText) = 0;
    virtual void ShowMessage(const std::string& strText) = 0;
    // The run has ended: its last text is shown and its thread is gone.
    virtual void OnRunEnded() = 0;
};

class CConversionWorker : private IConversionHost {
public:
    explicit CConversionWorker(IConversionView& view);
    // Stops a run and waits for it.
    ~CConversionWorker() override;
    CConversionWorker(const CConversionWorker&) = delete;
    CConversionWorker& operator=(const CConversionWorker&) = delete;

    // The engine that Start runs (tests put a stand-in here).
    void SetEngine(ConversionEngine engine) { m_engine = std::move(engine); }
    // Runs the job on the paths as they are now; the view's texts go to the
    // thread of hWnd, the view's window.
    void Start(HWND hWnd, std::string strRecording, std::string strOutputFolder);
    // Whether a run is going (from Start until OnRunEnded).
    bool IsRunning() const { return m_thread.joinable(); }
    // Asks the run to stop; its message is no longer shown.
    void RequestStop();
    // Stops a run, waits for it and drops the texts not yet shown (the
    // window is going).
    void StopAndWait();

private:
    // IConversionHost, called on the worker thread.
    std::string GetRecordingPathText() override { return m_strRecording; }
    std::string GetOutputFolderText() override { return m_strOutputFolder; }
    void SetStatusText(const std::string& strText) override;
    void SetProgress(int nPercent) override;
    void ShowMessage(const std::string& strText) override;

    // The one way from the worker thread to the window's thread.
    void PostToWindow(std::function<void()> fnTask);
    void RunPostedTasks();
    void ShowStatus();
    void EndRun();

    IConversionView& m_view;
    ConversionEngine m_engine;
    HWND m_hWnd = nullptr;
    std::string m_strRecording;
    std::string m_strOutputFolder;
    // On the window's thread:
    std::string m_strStage;
    std::optional<int> m_nPercent;
    std::deque<std::function<void()>> m_tasks;
    bool m_bRunningTasks = false;
    bool m_bStopping = false;
    std::jthread m_thread; // last: it uses the members above until joined
};
