// Dialogs from templates: creation, data exchange, message map, modal run, drops, system menu.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include "platform/dialog.h"
#include "platform/drop_files.h"
#include "platform/edit.h"
#include "platform/icon_registry.h"
#include "platform/menu.h"
#include "platform/paint_dc.h"
#include "platform/win_app.h"
#include "platform_test_support.h"
#include "tests/support/test_support.h"

using platform_test::CMainTemplateDlg;

namespace {

// Template 102 with a message map that records what reaches its handlers.
class CProbeDlg : public CMainTemplateDlg {
public:
    // Handlers append here in the order they run, so one comparison checks which of them ran, how
    // often and in what order.
    std::vector<std::string> events;
    std::vector<std::string> droppedPaths;
    bool bDropFinished = false;

    void OnBnClickedStart() { events.push_back("start"); }
    void OnBnClickedChooseVideo() { events.push_back("choose video"); }
    void OnSysCommand(UINT nID, LPARAM lParam)
    {
        // Noted before the base class gets the command, because its handling of SC_CLOSE ends the
        // dialog. Without passing the command on, the close box would no longer cancel.
        events.push_back("sys " + std::to_string(nID));
        CDialog::OnSysCommand(nID, lParam);
    }
    void OnDropFiles(HDROP hDropInfo)
    {
        // The count is asked for first, then each path by its index. Valid indexes run from 0 to
        // nCount - 1, so the query at nCount further down must give 0.
        const UINT nCount = DragQueryFile(hDropInfo, DRAG_QUERY_COUNT);
        for (UINT i = 0; i < nCount; ++i) {
            std::string strPath;
            DragQueryFile(hDropInfo, i, &strPath);
            droppedPaths.push_back(strPath);
        }
        EXPECT_EQ(DragQueryFile(hDropInfo, nCount), 0u);
        DragFinish(hDropInfo);
        // DragFinish marks the record, which can still be read here; the mark is copied so that a
        // test can check it after the drop is over.
        bDropFinished = hDropInfo->bFinished;
    }
    void OnTimer(UINT_PTR nIDEvent)
    {
        events.push_back("timer " + std::to_string(nIDEvent));
        // A timer repeats until it is killed, so without this line more entries could follow the
        // first one.
        KillTimer(nIDEvent);
    }
    // The dialog's own address serves as a mark that no default handling would give back; the
    // tests only compare it.
    HCURSOR OnQueryDragIcon() { return reinterpret_cast<HCURSOR>(this); }

    DECLARE_MESSAGE_MAP()
};

// The map chains straight to CDialog because CMainTemplateDlg declares no map of its own. Button
// 1004 has no entry, which lets a test click a button that nobody handles.
BEGIN_MESSAGE_MAP(CProbeDlg, CDialog)
    ON_WM_SYSCOMMAND()
    ON_WM_QUERYDRAGICON()
    ON_BN_CLICKED(1001, &CProbeDlg::OnBnClickedStart)
    ON_BN_CLICKED(1002, &CProbeDlg::OnBnClickedChooseVideo)
    ON_WM_DROPFILES()
    ON_WM_TIMER()
END_MESSAGE_MAP()

QPushButton* ButtonOf(CDialog& dialog, int nId) { return qobject_cast<QPushButton*>(dialog.GetDlgItem(nId)->m_hWnd); }
// The cast gives null if the widget is of another class. Both helpers need a live window, and
// ButtonOf also needs a control with the given number, as it dereferences what GetDlgItem returns.
QDialog* WidgetOf(CDialog& dialog) { return qobject_cast<QDialog*>(dialog.m_hWnd); }

TEST(DialogCreation, MainTemplateGivesItsControlsWithNumbersTextsAndVisibilityInTemplateOrder)
{
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(platform_test::WindowTextOf(dialog), "Vantrel.Title");
    EXPECT_TRUE(dialog.m_hWnd->acceptDrops());

    // Rows follow the template order, since the three labels share the number IDC_STATIC and only
    // their position tells them apart. The three hidden controls are listed too: the walk over the
    // children has to include them.
    const struct {
        int nId;
        const char* szText;
        const char* szQtClass;
        bool bVisible;
    } expected[] = {
        {1000, "", "QLineEdit", true},           {IDC_STATIC, "Vantrel.VideoPath", "QLabel", true},
        {1001, "Vantrel.Start", "QPushButton", true}, {1002, "Vantrel.Choice", "QPushButton", true},
        {1003, "", "QLineEdit", true},           {IDC_STATIC, "Vantrel.OutPath", "QLabel", true},
        {1004, "Vantrel.Path", "QPushButton", true}, {1005, "", "QLineEdit", false},
        {IDC_STATIC, "Vantrel.AudioPATH", "QLabel", false}, {1006, "Vantrel.Choice", "QPushButton", false},
        {1009, "", "QLabel", true},
    };
    std::size_t nIndex = 0;
    for (CWnd* pChild = dialog.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow(), ++nIndex) {
        // Keeps the walk inside the table if the dialog has more controls than rows; the
        // comparison after the loop catches a dialog with fewer.
        ASSERT_LT(nIndex, std::size(expected));
        SCOPED_TRACE("control #" + std::to_string(nIndex + 1));
        EXPECT_EQ(pChild->GetDlgCtrlID(), expected[nIndex].nId);
        EXPECT_EQ(platform_test::WindowTextOf(*pChild), expected[nIndex].szText);
        EXPECT_STREQ(pChild->m_hWnd->metaObject()->className(), expected[nIndex].szQtClass);
        EXPECT_EQ(pChild->IsWindowVisible(), expected[nIndex].bVisible);
        // Only the first control is bound to a member by DoDataExchange, so it alone is a CEdit.
        // The other edit boxes, 1003 and 1005, are plain CWnd objects.
        EXPECT_STREQ(pChild->GetRuntimeClass()->m_lpszClassName, nIndex == 0 ? "CEdit" : "CWnd");
    }
    EXPECT_EQ(nIndex, std::size(expected));
    // The lookup must give the bound member itself, not a second object for the same widget.
    EXPECT_EQ(dialog.GetDlgItem(1000), &dialog.m_editVideoPath);
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
}

TEST(DialogCreation, ControlsAreLaidOutInDialogUnitsOfTheTemplateFont)
{
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // Dialog units scale with the font: a quarter of the average character width across and an
    // eighth of the character height down. Button 1001 is 50 by 14 units, which at base units of 8
    // by 16 makes 50 * 8 / 4 = 100 by 14 * 16 / 8 = 28 pixels. The expected rectangles are
    // computed from the measured base, so the test holds for whatever font is installed.
    const DialogBaseUnits base = dialog.GetDialogBaseUnits();
    // A base of 0 would shrink both sides of the comparisons below to nothing, and they would
    // agree without proving anything.
    ASSERT_GT(base.nAverageCharWidth, 0);
    ASSERT_GT(base.nCharHeight, 0);
    const CRect start = DialogUnitsToPixels(CRect{243, 102, 293, 116}, base);
    EXPECT_EQ(ButtonOf(dialog, 1001)->geometry(), QRect(start.left, start.top, start.Width(), start.Height()));
    // The template's size is that of the client area; QWidget::size leaves out the window frame as
    // well, so the two can be compared.
    const CRect client = DialogUnitsToPixels(CRect{0, 0, 300, 123}, base);
    EXPECT_EQ(dialog.m_hWnd->size(), QSize(client.Width(), client.Height()));
    CRect mapped{50, 14, 219, 28};
    dialog.MapDialogRect(&mapped);
    EXPECT_EQ(dialog.GetDlgItem(1000)->m_hWnd->geometry(), QRect(mapped.left, mapped.top, mapped.Width(), mapped.Height()));
}

TEST(DialogCreation, TabOrderFollowsTheTemplateOverTheVisibleTabStops)
{
    CMainTemplateDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // Without an active window no widget of the application has the focus, and focusWidget would
    // give null.
    QApplication::setActiveWindow(dialog.m_hWnd);
    EXPECT_EQ(QApplication::focusWidget(), dialog.GetDlgItem(1000)->m_hWnd) << "the first control that takes the focus";
    std::vector<int> order;
    // Each turn notes the focused control before it presses Tab, so the fifth press already moves
    // on from 1004. Hidden 1005 and 1006 are passed over, which brings the focus back to 1000.
    for (int i = 0; i < 5; ++i) {
        order.push_back(CWnd::FromHandle(QApplication::focusWidget())->GetDlgCtrlID());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_EQ(order, (std::vector<int>{1000, 1001, 1002, 1003, 1004}));
    EXPECT_EQ(CWnd::FromHandle(QApplication::focusWidget())->GetDlgCtrlID(), 1000) << "round again";
}

TEST(DialogCreation, MissingTemplateGivesNoWindow)
{
    CDialog dialog(4711);
    EXPECT_FALSE(dialog.Create());
    // A run that could not start gives -1, which cannot be mistaken for a person's IDOK or
    // IDCANCEL.
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(DialogCreation, AboutTemplateHasItsIconTextsAndDefaultButton)
{
    CDialog dialog(platform_test::kAboutTemplate);
    ASSERT_TRUE(dialog.Create());
    const std::vector<std::string> texts = platform_test::ChildTexts(dialog);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "");
    EXPECT_EQ(texts[1], "Corvex 1.0 版");
    EXPECT_EQ(texts[3], "确定");
    EXPECT_TRUE(ButtonOf(dialog, IDOK)->isDefault());
    EXPECT_EQ(dialog.GetWindow(GW_CHILD)->m_hWnd->size(), QSize(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON)));
    EXPECT_FALSE(dialog.m_hWnd->acceptDrops());
    auto* pVersion = qobject_cast<QLabel*>(dialog.GetWindow(GW_CHILD)->GetNextWindow()->m_hWnd);
    // QLabel::text returns the ampersand whether it is drawn or not, so the width has to decide:
    // "A&B" is wider than "AB" only if the sign itself is laid out.
    pVersion->setText("AB");
    const int nWidthWithoutAmpersand = pVersion->sizeHint().width();
    pVersion->setText("A&B");
    EXPECT_EQ(pVersion->text(), "A&B");
    EXPECT_GT(pVersion->sizeHint().width(), nWidthWithoutAmpersand) << "the ampersand is shown, not taken as a mnemonic mark";
}

TEST(MessageMap, ClicksReachTheirHandlersByControlNumber)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // The buttons are clicked against their template order, so the recorded list must reflect the
    // clicks and not the layout.
    ButtonOf(dialog, 1002)->click();
    ButtonOf(dialog, 1001)->click();
    ButtonOf(dialog, 1004)->click(); // no entry: default handling, nothing
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"choose video", "start"}));
    EXPECT_TRUE(dialog.m_hWnd->isVisible()) << "no click ended the dialog";
}

TEST(MessageMap, QueryDragIconAndTimerReachTheirHandlers)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.DispatchQueryDragIcon(), reinterpret_cast<HCURSOR>(&dialog));
    CMainTemplateDlg plain;
    ASSERT_TRUE(plain.Create());
    // A dialog without the handler gives null, so the address seen above must have come from the
    // probe's own handler.
    EXPECT_EQ(plain.DispatchQueryDragIcon(), nullptr);

    ASSERT_EQ(dialog.SetTimer(7, 0), 7u);
    // The timer fires only while events are processed; qWaitFor does that until the condition
    // holds or its time runs out.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.events.empty(); }));
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"timer 7"}));
    EXPECT_FALSE(dialog.KillTimer(7)) << "the handler killed it";
}

TEST(MessageMap, SystemMenuIsTheContextMenuAndItsCommandsReachOnSysCommand)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    CMenu* pMenu = dialog.GetSystemMenu(false);
    ASSERT_NE(pMenu, nullptr);
    // Positions count separators too: this one takes position 0 and the command position 1, both
    // in the CMenu calls and in the list of Qt actions below.
    pMenu->AppendMenu(MF_SEPARATOR);
    pMenu->AppendMenu(MF_STRING, 0x0010, "关于 Corvex(&A)...");
    ASSERT_EQ(pMenu->GetMenuItemCount(), 2);
    EXPECT_EQ(pMenu->GetMenuItemID(1), 0x0010u);
    EXPECT_EQ(pMenu->GetMenuString(1), "关于 Corvex(&A)...");

    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(5, 5), dialog.m_hWnd->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(dialog.m_hWnd, &request);
    EXPECT_TRUE(pMenu->GetQMenu()->isVisible());
    // Triggering the action stands for a person's choice. Its number 0x0010 arrives at
    // OnSysCommand as decimal 16, hence "sys 16".
    pMenu->GetQMenu()->actions().at(1)->trigger();
    pMenu->GetQMenu()->hide();
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"sys 16"}));
    EXPECT_TRUE(dialog.m_hWnd->isVisible()) << "an unknown system command changes nothing";

    // The dialog holds only a number at this point; its template is registered afterwards, which
    // works because the number is not resolved before Create.
    CDialog noSystemMenu(4712);
    DialogTemplate plainTemplate;
    plainTemplate.nId = 4712;
    plainTemplate.strFontFace = "Arial";
    RegisterDialogTemplate(plainTemplate);
    ASSERT_TRUE(noSystemMenu.Create());
    EXPECT_EQ(noSystemMenu.GetSystemMenu(false), nullptr);
}

TEST(MessageMap, CloseBoxIsTheCloseSystemCommandAndCancelsTheDialog)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    // This dialog runs without a modal loop, so closing it only hides the window. The widget still
    // exists, and its result can be read from it.
    dialog.m_hWnd->close();
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"sys " + std::to_string(SC_CLOSE)}));
    EXPECT_FALSE(dialog.m_hWnd->isVisible());
    EXPECT_EQ(WidgetOf(dialog)->result(), IDCANCEL);
}

// Paints a registered icon in its paint handler, as a minimised main window does.
class CIconPainterDlg : public CDialog {
public:
    CIconPainterDlg() : CDialog(platform_test::kMainTemplate) {}
    HICON m_hIcon = nullptr;
    int m_nPaints = 0;

    void OnPaint()
    {
        ++m_nPaints;
        CPaintDC dc(this);
        // The icon's top left corner goes to (10, 20), so 32 by 32 pixels cover 10 to 41 across
        // and 20 to 51 down.
        dc.DrawIcon(10, 20, m_hIcon);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CIconPainterDlg, CDialog)
    ON_WM_PAINT()
END_MESSAGE_MAP()

TEST(MessageMap, PaintHandlerDrawsARegisteredIconOnTheWindow)
{
    corvex_test::TempDir folder;
    // One solid colour lets a single pixel tell whether the icon covers that spot.
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "icon-32.png").string())));
    RegisterIconResource(4128, {(folder / "icon-32.png").string()});
    CWinApp app("Corvex");
    ASSERT_NE(app.LoadIcon(4128), nullptr);
    EXPECT_EQ(app.LoadIcon(4129), nullptr);

    CIconPainterDlg dialog;
    dialog.m_hIcon = app.LoadIcon(4128);
    ASSERT_TRUE(dialog.Create());
    // SetIcon returns the icon set before, here none. The handle is set as the big icon (true) and
    // read back as the small one (false), so one handle serves both.
    EXPECT_EQ(dialog.SetIcon(dialog.m_hIcon, true), nullptr);
    EXPECT_EQ(dialog.GetIcon(false), dialog.m_hIcon);
    // grab renders the widget by itself, which runs the paint handler without waiting for the
    // screen to ask for it.
    const QImage shown = dialog.m_hWnd->grab().toImage();
    EXPECT_GT(dialog.m_nPaints, 0);
    // The samples are the icon's centre, its last pixel at (41, 51), a point just past its right
    // edge at x = 43, and one above and to the left of it.
    EXPECT_EQ(shown.pixelColor(10 + 16, 20 + 16), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(10 + 31, 20 + 31), QColor(Qt::red));
    EXPECT_NE(shown.pixelColor(10 + 33, 20 + 16), QColor(Qt::red)) << "drawn at the icon size";
    EXPECT_NE(shown.pixelColor(5, 5), QColor(Qt::red));
}

// How a person ends a modal dialog, and what DoModal gives back.
TEST(ModalRun, EndsWithOkOrCancelAsThePersonChooses)
{
    // Each act is what a person or the program does while the dialog runs. The keys go to the
    // widget that would receive them, and 42 shows that DoModal passes on the number given to
    // EndDialog unchanged.
    const struct {
        const char* szCase;
        int nTemplate;
        std::function<void(CDialog&)> act;
        INT_PTR nResult;
    } cases[] = {
        {"Esc", 102, [](CDialog& d) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : d.m_hWnd, Qt::Key_Escape); }, IDCANCEL},
        {"Enter in the path box (no push button focused)", 102,
         [](CDialog& d) { QTest::keyClick(d.GetDlgItem(1000)->m_hWnd, Qt::Key_Return); }, IDOK},
        {"close box", 102, [](CDialog& d) { d.m_hWnd->close(); }, IDCANCEL},
        {"EndDialog", 102, [](CDialog& d) { d.EndDialog(42); }, 42},
        {"OK button of the about box", 100, [](CDialog& d) { ButtonOf(d, IDOK)->click(); }, IDOK},
        {"Enter in the about box presses its default button", 100,
         [](CDialog& d) { QTest::keyClick(d.m_hWnd, Qt::Key_Return); }, IDOK},
    };
    for (const auto& testCase : cases) {
        CDialog dialog(testCase.nTemplate);
        bool bActed = false;
        // DoModal blocks until the dialog ends, so the act has to be queued beforehand; the zero
        // timer lets it run once the modal loop handles events, when the window exists.
        QTimer::singleShot(0, [&] {
            bActed = true;
            testCase.act(dialog);
        });
        EXPECT_EQ(dialog.DoModal(), testCase.nResult) << testCase.szCase;
        EXPECT_TRUE(bActed) << testCase.szCase;
        EXPECT_EQ(dialog.m_hWnd, nullptr) << testCase.szCase << ": the window is gone after the run";
    }
}

class CEndsInInitDlg : public CDialog {
public:
    CEndsInInitDlg() : CDialog(platform_test::kAboutTemplate) {}
    bool OnInitDialog() override
    {
        CDialog::OnInitDialog();
        // Called while DoModal is still setting up, before any loop runs; the result has to be
        // kept so that DoModal can return it.
        EndDialog(7);
        return true;
    }
};

TEST(ModalRun, DialogEndedByItsInitialisationReturnsAtOnce)
{
    CEndsInInitDlg dialog;
    bool bLoopRan = false;
    QTimer loopProbe; // goes with the test, so it never fires in a later one
    loopProbe.setSingleShot(true);
    QObject::connect(&loopProbe, &QTimer::timeout, [&] { bLoopRan = true; });
    // A zero timer fires as soon as an event loop turns, so a flag that stays false shows that
    // DoModal never entered one.
    loopProbe.start(0);
    EXPECT_EQ(dialog.DoModal(), 7);
    EXPECT_FALSE(bLoopRan) << "no modal loop";
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST(ModalRun, EnterOnAFocusedPushButtonPressesThatButton)
{
    CProbeDlg dialog;
    // Enter in the path box ends a dialog with IDOK, but a focused push button takes the key for
    // itself. The dialog therefore stays open and needs EndDialog, and IDCANCEL as the result
    // rules out that Enter ended it.
    QTimer::singleShot(0, [&] {
        ButtonOf(dialog, 1001)->setFocus();
        QTest::keyClick(ButtonOf(dialog, 1001), Qt::Key_Return);
        dialog.EndDialog(IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{"start"}));
}

TEST(ModalRun, DialogWithoutParentIsOwnedByTheMainWindow)
{
    CWinApp app("Corvex");
    CMainTemplateDlg mainDialog;
    // Set before the main window is created, so creation must also avoid making that window its
    // own owner.
    app.m_pMainWnd = &mainDialog;
    ASSERT_TRUE(mainDialog.Create());
    EXPECT_EQ(mainDialog.m_hWnd->parentWidget(), nullptr) << "the main window itself has no owner";
    CDialog about(platform_test::kAboutTemplate);
    QWidget* pOwner = nullptr;
    QTimer::singleShot(0, [&] {
        // Read during the run, because the window is gone once DoModal returns. It has a parent
        // widget and is still a window of its own, which is what being owned means here.
        pOwner = about.m_hWnd->parentWidget();
        EXPECT_TRUE(about.m_hWnd->isWindow());
        about.EndDialog(IDOK);
    });
    EXPECT_EQ(about.DoModal(), IDOK);
    EXPECT_EQ(pOwner, mainDialog.m_hWnd);
    std::size_t nChildren = 0;
    for (CWnd* pChild = mainDialog.GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
        ++nChildren;
    // These are the 11 controls of template 102, with the hidden ones counted.
    EXPECT_EQ(nChildren, 11u) << "an owned dialog is no child control";
}

TEST(ModalRun, BoundMemberIsBoundDuringTheRunOnly)
{
    CMainTemplateDlg dialog;
    HWND hBoundDuringRun = nullptr;
    QTimer::singleShot(0, [&] {
        // The handle has to be noted inside the run: afterwards the member lives on but is
        // unbound, so that it does not point to a destroyed widget.
        hBoundDuringRun = dialog.m_editVideoPath.m_hWnd;
        dialog.m_editVideoPath.SetWindowText("/tmp/a.h264");
        ButtonOf(dialog, 1001)->click(); // no handler in this dialog
        dialog.EndDialog(IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_NE(hBoundDuringRun, nullptr);
    EXPECT_EQ(dialog.m_editVideoPath.m_hWnd, nullptr);
}

// The caller owns the returned object; the drag and drop events only point to it, so it must
// outlive them.
QMimeData* MimeWithUrls(const std::vector<QUrl>& urls)
{
    auto* pMime = new QMimeData;
    pMime->setUrls(QList<QUrl>(urls.begin(), urls.end()));
    return pMime;
}

TEST(DroppedFiles, ReachTheHandlerAsFullLocalPathsInOrderOthersLeftOut)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    std::unique_ptr<QMimeData> pMime(MimeWithUrls({QUrl::fromLocalFile("/tmp/one.h264"), QUrl("https://example.com/x.h264"),
                                                   QUrl::fromLocalFile("/tmp/a folder"), QUrl::fromLocalFile("/tmp/录像.h265")}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, pMime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.m_hWnd, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, pMime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.m_hWnd, &drop);
    // The web address is left out and the rest keep their order. A folder counts as a local item
    // like a file, and none of these paths is created here, so they are passed on without having
    // to exist.
    EXPECT_EQ(dialog.droppedPaths, (std::vector<std::string>{"/tmp/one.h264", "/tmp/a folder", "/tmp/录像.h265"}));
    EXPECT_TRUE(dialog.bDropFinished);
}

TEST(DroppedFiles, DropWithoutLocalItemsIsRefusedAndReachesNoHandler)
{
    CProbeDlg dialog;
    ASSERT_TRUE(dialog.Create());
    std::unique_ptr<QMimeData> pMime(MimeWithUrls({QUrl("https://example.com/x.h264")}));
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, pMime.get(), Qt::LeftButton, Qt::NoModifier);
    // The event starts out as not accepted, so acceptance could only come from the dialog. The
    // drop is sent all the same, to show that it is filtered on its own account.
    enter.ignore();
    QApplication::sendEvent(dialog.m_hWnd, &enter);
    EXPECT_FALSE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, pMime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dialog.m_hWnd, &drop);
    EXPECT_TRUE(dialog.droppedPaths.empty());
}

TEST(DroppedFiles, RecordQueriesOutsideTheRecordGiveNothing)
{
    CDropFiles record{{"/a", "/bb"}};
    EXPECT_EQ(DragQueryFile(&record, DRAG_QUERY_COUNT), 2u);
    std::string strPath = "kept";
    // The return value is the path's length in bytes without a terminator: "/bb" gives 3.
    EXPECT_EQ(DragQueryFile(&record, 1, &strPath), 3u);
    EXPECT_EQ(strPath, "/bb");
    // Index 2 is one past the last entry: the call gives 0 and leaves the string as it was. A null
    // record counts as empty in the same way.
    EXPECT_EQ(DragQueryFile(&record, 2, &strPath), 0u);
    EXPECT_EQ(strPath, "/bb");
    EXPECT_EQ(DragQueryFile(nullptr, DRAG_QUERY_COUNT), 0u);
}

} // namespace
