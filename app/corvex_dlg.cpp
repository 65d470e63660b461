/*
 * Fills the path boxes from the choosers, from drops and from the program's arguments, hands the
 * paths to the worker and shows the texts that come back. A run is bracketed by OnBnClickedStart,
 * which turns the controls off, and OnRunEnded, which turns them on again. Closing during a run
 * only notes the result in m_nEndWith and asks the worker to stop; OnRunEnded then ends the
 * dialog.
 */
#include "app/corvex_dlg.h"

#include "app/about_dlg.h"
#include "app/corvex_resources.h"
#include "app/resource.h"
#include "lang/multi_language.h"
#include "lang/window_translation.h"
#include "platform/drop_files.h"
#include "platform/file_dialog.h"
#include "platform/folder_browser.h"
#include "platform/menu.h"
#include "platform/paint_dc.h"
#include "platform/translations.h"
#include "platform/win_app.h"

#include <utility>

std::string CCorvexDlg::g_strStartupRecordingPath;

IconPosition MinimizedIconPosition(const CRect& rectClient, int nIconWidth, int nIconHeight)
{
    // The 1 rounds an odd remainder up: a width of 101 with an icon of 32 gives 70 / 2 = 35, while
    // a width of 100 gives 69 / 2 = 34.
    return {(rectClient.Width() - nIconWidth + 1) / 2, (rectClient.Height() - nIconHeight + 1) / 2};
}

CCorvexDlg::CCorvexDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent)
    , m_hDlgIcon(AfxGetApp()->LoadIcon(IDI_MAIN))
    , m_worker(*this)
{
}

CCorvexDlg::~CCorvexDlg() = default;

void CCorvexDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // OnInitDialog and OnBnClickedStart reach the path box through this member, so it must be
    // bound before they use it.
    DDX_Control(pDX, IDC_VIDEO_PATH, m_editVideoPath);
}

BEGIN_MESSAGE_MAP(CCorvexDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_PAINT()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(IDC_START, &CCorvexDlg::OnBnClickedStart)
    ON_BN_CLICKED(IDC_CHOOSE_VIDEO, &CCorvexDlg::OnBnClickedChooseVideo)
    ON_WM_DROPFILES()
    ON_BN_CLICKED(IDC_CHOOSE_PATH, &CCorvexDlg::OnBnClickedChoosePath)
    ON_BN_CLICKED(IDC_CHOOSE_AUDIO, &CCorvexDlg::OnBnClickedChooseAudio)
    ON_WM_TIMER()
END_MESSAGE_MAP()

bool CCorvexDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(false); pSysMenu != nullptr) {
        const std::string strAboutMenu = LoadResourceString(IDS_ABOUT);
        // A missing string comes back empty; then the separator is left out as well, so no stray
        // line ends the menu.
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu.c_str());
        }
    }

    SetIcon(m_hDlgIcon, true);
    SetIcon(m_hDlgIcon, false);

    // The language comes first, because the locale for Qt's own texts is asked of it on the next
    // line.
    CMultiLanguage::InitLanguage();
    UseQtTranslations(CMultiLanguage::LocaleName());
    CWindowTranslation::TranslateWindow(this);

    if (!g_strStartupRecordingPath.empty())
        m_editVideoPath.SetWindowText(g_strStartupRecordingPath);
    return true;
}

void CCorvexDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
    // The system keeps the low four bits of a system command for itself, so 0x0013 has to match as
    // 0x0010. IDM_ABOUT must therefore have those bits clear.
    if ((nID & 0xFFF0) == IDM_ABOUT) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CCorvexDlg::OnPaint()
{
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    // The icon's background needs no erase message here: the layer paints
    // the window's background before this handler draws on it.
    CRect rect;
    GetClientRect(&rect);
    const IconPosition position =
        MinimizedIconPosition(rect, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
    dc.DrawIcon(position.x, position.y, m_hDlgIcon);
}

HCURSOR CCorvexDlg::OnQueryDragIcon()
{
    return m_hDlgIcon;
}

// The paths are read here, on the window's thread, as they are when Start is
// pressed.
void CCorvexDlg::OnBnClickedStart()
{
    if (IsConverting())
        return;
    std::string strRecording;
    std::string strOutputFolder;
    m_editVideoPath.GetWindowText(strRecording);
    GetDlgItemText(IDC_OUT_PATH, strOutputFolder);
    // Nothing checks the paths here: the job reports an empty one itself, and that run also
    // finishes in OnRunEnded, which gives the controls back.
    EnableRunControls(false);
    m_worker.Start(m_hWnd, std::move(strRecording), std::move(strOutputFolder));
}

void CCorvexDlg::OnRunEnded()
{
    EnableRunControls(true);
    // The worker has joined its thread before this call, so IsConverting is already false. The
    // stored result is cleared as it is read, so it can end the dialog only once.
    if (const std::optional<int> nEndWith = std::exchange(m_nEndWith, std::nullopt))
        CDialog::EndDialog(*nEndWith);
}

void CCorvexDlg::EnableRunControls(bool bEnable)
{
    for (int nId : {IDC_START, IDC_CHOOSE_VIDEO, IDC_CHOOSE_PATH})
        if (CWnd* pControl = GetDlgItem(nId); pControl != nullptr)
            pControl->EnableWindow(bEnable);
}

void CCorvexDlg::OnOK()
{
    // The dialog must outlive the run, whose thread posts to this window, so closing is put off
    // until OnRunEnded.
    if (IsConverting())
        EndWhenIdle(IDOK);
    else
        CDialog::OnOK();
}

void CCorvexDlg::OnCancel()
{
    if (IsConverting())
        EndWhenIdle(IDCANCEL);
    else
        CDialog::OnCancel();
}

// The first way of closing counts; the run's message is no longer shown.
void CCorvexDlg::EndWhenIdle(int nResult)
{
    // Esc followed by Enter during a run ends the window with IDCANCEL; the second call merely
    // repeats the stop request.
    if (!m_nEndWith)
        m_nEndWith = nResult;
    m_worker.RequestStop();
}

bool CCorvexDlg::DestroyWindow()
{
    // This blocks until the thread has ended. It must come before the base call, as the worker
    // still posts to the window handle until then.
    m_worker.StopAndWait();
    return CDialog::DestroyWindow();
}

void CCorvexDlg::ShowMessage(const std::string& strText) { MessageBox(strText); }

// Painted at once, so that each text is seen even when the next follows soon.
void CCorvexDlg::ShowStatus(const std::string& strText)
{
    if (CWnd* pStatus = GetDlgItem(IDC_STATUS); pStatus != nullptr) {
        pStatus->SetWindowText(strText);
        pStatus->UpdateWindow();
    }
}

void CCorvexDlg::ChooseFileInto(int nTargetId, const char* lpszDefExt, const char* lpszFilter)
{
    // The filter holds pairs of label and pattern divided by "|" and closes with "||". Cancelling
    // leaves the target box as it was.
    CFileDialog dlg(true, lpszDefExt, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, lpszFilter);
    if (dlg.DoModal() == IDOK) {
        const std::string strPath = dlg.GetPathName();
        SetDlgItemText(nTargetId, strPath);
    }
}

void CCorvexDlg::OnBnClickedChooseVideo()
{
    ChooseFileInto(IDC_VIDEO_PATH, ".h264", "h264(*.h264)|*.h264|h265(*.h265)|*.h265||");
}

void CCorvexDlg::OnBnClickedChooseAudio()
{
    ChooseFileInto(IDC_AUDIO_PATH, ".mp3", "mp3(*.mp3)|*.mp3|aac(*.aac)|*.aac|pcm(*.pcm)|*.pcm||");
}

void CCorvexDlg::OnBnClickedChoosePath()
{
    std::string strFileDir;
    if (BrowseForFolder(AfxGetMainWnd(), strFileDir))
        SetDlgItemText(IDC_OUT_PATH, strFileDir);
}

// Every dropped item's path goes into the box in turn, so the last one stays;
// during a run drops are ignored.
void CCorvexDlg::OnDropFiles(HDROP hDropInfo)
{
    // A count of 0 skips the loop but not DragFinish, so the drop is released during a run too.
    const UINT nCount = IsConverting() ? 0 : DragQueryFile(hDropInfo, DRAG_QUERY_COUNT);
    for (UINT nIndex = 0; nIndex < nCount; ++nIndex) {
        std::string filePath;
        DragQueryFile(hDropInfo, nIndex, &filePath);
        SetDlgItemText(IDC_VIDEO_PATH, filePath);
    }
    DragFinish(hDropInfo);
}

void CCorvexDlg::OnTimer(UINT_PTR nIDEvent)
{
    CDialog::OnTimer(nIDEvent);
}
