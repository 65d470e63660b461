#pragma once
// CCorvexDlg: the main window (template 102). The recording path box, the
// output folder box with their choosers, the Start button that runs the
// conversion job with this dialog as its host, and the status line.
#include <string>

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

    // IConversionHost: what the conversion job reads and writes.
    std::string GetRecordingPathText() override;
    std::string GetOutputFolderText() override;
    void SetStatusText(const std::string& strText) override;
    void ShowMessage(const std::string& strText) override;

    bool OnInitDialog() override;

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
};
