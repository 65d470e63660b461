#pragma once
// CCorvexDlg: the main window (template 102). The recording path box, the
// output folder box with their choosers, the Start button that runs the
// conversion job with this dialog as its host, and the status line.
//
// The job runs on a worker thread of its own while the window goes on
// answering; the host calls it makes are handed to the window's thread and
// carried out there in the order they were made. Closing the window during
// a run stops the run, and the window closes once the run has ended.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "app/conversion_job.h"
#include "platform/dialog.h"
#include "platform/edit.h"

// Where the icon of a minimised window is drawn: centred in the client area.
struct IconPosition {
    int x = 0;
    int y = 0;
    bool operator==(const IconPosition&) const = default;
};
IconPosition MinimizedIconPosition(const CRect& rectClient, int nIconWidth, int nIconHeight);

class CCorvexDlg : public CDialog, public IConversionHost {
public:
    explicit CCorvexDlg(CWnd* pParent = nullptr);
    ~CCorvexDlg() override;

    // A recording to put into the recording path box when the window opens
    // (the file the desktop started the program for).
    static std::string g_strStartupRecordingPath;

    // IConversionHost, called on the job's thread: the paths as they were
    // when Start was pressed; the texts go to the window's thread.
    std::string GetRecordingPathText() override;
    std::string GetOutputFolderText() override;
    void SetStatusText(const std::string& strText) override;
    void ShowMessage(const std::string& strText) override;
    void SetProgress(int nPercent) override;

    bool OnInitDialog() override;
    // Enter and Esc, and the close box through Esc's way, end the window; during
    // a run they stop it first.
    void OnOK() override;
    void OnCancel() override;
    bool DestroyWindow() override;

    // Whether a run is going (from Start until its last text is shown).
    bool IsConverting() const { return m_worker.joinable(); }
    // The engine that Start runs (tests put a stand-in here).
    void SetConversionEngine(ConversionEngine engine) { m_engine = std::move(engine); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;

    void OnSysCommand(UINT nID, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnBnClickedStart();
    void OnBnClickedChooseVideo();
    void OnDropFiles(HDROP hDropInfo);
    void OnBnClickedChoosePath();
    void OnBnClickedChooseAudio();
    void OnTimer(UINT_PTR nIDEvent);

    HICON m_hDlgIcon;
    CEdit m_editVideoPath;

    DECLARE_MESSAGE_MAP()

private:
    void ChooseFileInto(int nTargetId, const char* lpszDefExt, const char* lpszFilter);
    // Start and the Browse buttons: off during a run.
    void EnableRunControls(bool bEnable);
    // The rest of the window's side, on its thread.
    void PostToWindow(std::function<void()> fnTask);
    void RunPostedTasks();
    void ShowStatus();
    void OnRunEnded();
    // Ends the window with nResult, at once or, during a run, once it has stopped.
    void EndWhenIdle(int nResult);
    void StopRun();

    ConversionEngine m_engine;
    std::string m_strRunRecording;
    std::string m_strRunOutputFolder;
    std::string m_strStage;
    std::optional<int> m_nPercent;
    std::deque<std::function<void()>> m_tasks;
    bool m_bRunningTasks = false;
    std::optional<int> m_nEndWith;
    std::jthread m_worker;
};
