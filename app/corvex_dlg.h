#pragma once
// CCorvexDlg: the main window (template 102). The recording path box, the
// output folder box with their choosers, the Start button that runs the
// conversion job on its worker (CConversionWorker), and the status line.
// The window goes on answering during a run; closing it stops the run, and
// the window closes once the run has ended.
#include <optional>
#include <string>

#include "app/conversion_worker.h"
#include "platform/dialog.h"
#include "platform/edit.h"

// Where the icon of a minimised window is drawn: centred in the client area.
struct IconPosition {
    int x = 0;
    int y = 0;
    bool operator==(const IconPosition&) const = default;
};
IconPosition MinimizedIconPosition(const CRect& rectClient, int nIconWidth, int nIconHeight);

class CCorvexDlg : public CDialog, private IConversionView {
public:
    explicit CCorvexDlg(CWnd* pParent = nullptr);
    ~CCorvexDlg() override;

    // A recording to put into the recording path box when the window opens
    // (the file the desktop started the program for).
    static std::string g_strStartupRecordingPath;

    bool OnInitDialog() override;
    // Enter and Esc, and the close box through Esc's way, end the window; during
    // a run they stop it first.
    void OnOK() override;
    void OnCancel() override;
    bool DestroyWindow() override;

    // Whether a run is going (from Start until its last text is shown).
    bool IsConverting() const { return m_worker.IsRunning(); }
    // The engine that Start runs (tests put a stand-in here).
    void SetConversionEngine(ConversionEngine engine) { m_worker.SetEngine(std::move(engine)); }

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
    // IConversionView: the run's texts, on the window's thread.
    void ShowStatus(const std::string& strText) override;
    void ShowMessage(const std::string& strText) override;
    void OnRunEnded() override;
    // Ends the window with nResult, at once or, during a run, once it has stopped.
    void EndWhenIdle(int nResult);

    std::optional<int> m_nEndWith;
    CConversionWorker m_worker; // last: stopped and joined first
};
