#include "app/corvex_dlg.h"

#include "app/about_dlg.h"
#include "app/corvex_resources.h"
#include "app/resource.h"
#include "lang/multi_language.h"
#include "platform/drop_files.h"
#include "platform/file_dialog.h"
#include "platform/folder_browser.h"
#include "platform/menu.h"
#include "platform/paint_dc.h"
#include "platform/win_app.h"

std::string CCorvexDlg::g_strStartupRecordingPath;

IconPosition MinimizedIconPosition(const CRect& rectClient, int nIconWidth, int nIconHeight)
{
    return {(rectClient.Width() - nIconWidth + 1) / 2, (rectClient.Height() - nIconHeight + 1) / 2};
}

CCorvexDlg::CCorvexDlg(CWnd* pParent)
    : CDialog(IDD_MAIN, pParent)
    , m_hDlgIcon(AfxGetApp()->LoadIcon(IDI_MAIN))
{
}

CCorvexDlg::~CCorvexDlg() = default;

void CCorvexDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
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
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUT, strAboutMenu.c_str());
        }
    }

    SetIcon(m_hDlgIcon, true);
    SetIcon(m_hDlgIcon, false);

    CMultiLanguage::InitLanguage();
    CMultiLanguage::TranslateWindow(this);

    if (!g_strStartupRecordingPath.empty())
        m_editVideoPath.SetWindowText(g_strStartupRecordingPath);
    return true;
}

void CCorvexDlg::OnSysCommand(UINT nID, LPARAM lParam)
{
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

void CCorvexDlg::OnBnClickedStart()
{
    RunConversionJob(*this);
}

std::string CCorvexDlg::GetRecordingPathText()
{
    std::string strVideoPath;
    m_editVideoPath.GetWindowText(strVideoPath);
    return strVideoPath;
}

std::string CCorvexDlg::GetOutputFolderText()
{
    std::string strOutPath;
    GetDlgItemText(IDC_OUT_PATH, strOutPath);
    return strOutPath;
}

// The job runs to its end inside the Start handler, so the status line is
// repainted at once; otherwise only its last text would ever be seen.
void CCorvexDlg::SetStatusText(const std::string& strText)
{
    if (CWnd* pStatus = GetDlgItem(IDC_STATUS); pStatus != nullptr) {
        pStatus->SetWindowText(strText);
        pStatus->UpdateWindow();
    }
}

void CCorvexDlg::ShowMessage(const std::string& strText)
{
    MessageBox(strText);
}

void CCorvexDlg::ChooseFileInto(int nTargetId, const char* lpszDefExt, const char* lpszFilter)
{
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

// Every dropped item's path goes into the box in turn, so the last one stays.
void CCorvexDlg::OnDropFiles(HDROP hDropInfo)
{
    const UINT nCount = DragQueryFile(hDropInfo, DRAG_QUERY_COUNT);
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
