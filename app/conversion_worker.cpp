#include "app/conversion_worker.h"

#include "platform/window_thread.h"

#include <utility>

CConversionWorker::CConversionWorker(IConversionView& view) : m_view(view), m_engine(ConvertRecording) {}

CConversionWorker::~CConversionWorker() { StopAndWait(); }

void CConversionWorker::Start(HWND hWnd, std::string strRecording, std::string strOutputFolder)
{
    if (IsRunning())
        return;
    m_hWnd = hWnd;
    m_strRecording = std::move(strRecording);
    m_strOutputFolder = std::move(strOutputFolder);
    m_bStopping = false;
    m_thread = std::jthread([this](std::stop_token stop) {
        RunConversionJob(*this, m_engine, stop);
        PostToWindow([this] { EndRun(); });
    });
}

void CConversionWorker::RequestStop()
{
    m_bStopping = true;
    m_thread.request_stop();
}

// The worker posts to the window until it ends, so it is stopped and joined
// before the window goes; its tasks still pending are dropped.
void CConversionWorker::StopAndWait()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_tasks.clear();
}

// The worker's last task: it has nothing left to do but end.
void CConversionWorker::EndRun()
{
    m_thread.join();
    m_view.OnRunEnded();
}

void CConversionWorker::SetStatusText(const std::string& strText)
{
    PostToWindow([this, strText] {
        m_strStage = strText;
        m_nPercent.reset();
        ShowStatus();
    });
}

void CConversionWorker::SetProgress(int nPercent)
{
    PostToWindow([this, nPercent] {
        m_nPercent = nPercent;
        ShowStatus();
    });
}

// A stopped run (the window is closing) has no message to show.
void CConversionWorker::ShowMessage(const std::string& strText)
{
    PostToWindow([this, strText] {
        if (!m_bStopping)
            m_view.ShowMessage(strText);
    });
}

void CConversionWorker::ShowStatus()
{
    std::string strText = m_strStage;
    if (m_nPercent)
        strText += (strText.empty() ? "" : " ") + std::to_string(*m_nPercent) + "%";
    m_view.ShowStatus(strText);
}

void CConversionWorker::PostToWindow(std::function<void()> fnTask)
{
    PostToWindowThread(m_hWnd, [this, fnTask = std::move(fnTask)] {
        m_tasks.push_back(fnTask);
        RunPostedTasks();
    });
}

// A message box runs an event loop of its own, in which later tasks arrive;
// they wait behind it so that the texts keep their order.
void CConversionWorker::RunPostedTasks()
{
    if (m_bRunningTasks)
        return;
    m_bRunningTasks = true;
    while (!m_tasks.empty()) {
        const std::function<void()> fnTask = std::move(m_tasks.front());
        m_tasks.pop_front();
        fnTask();
    }
    m_bRunningTasks = false;
}
