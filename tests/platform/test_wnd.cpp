// Window objects: texts, fonts, the walk over direct children, bound and temporary objects.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include "platform/button.h"
#include "platform/edit.h"
#include "platform/font.h"
#include "platform/wnd.h"
#include "platform_test_support.h"

using platform_test::WindowTextOf;

namespace {

// A window's title, a label's or button's text, an edit box's content and a group box's heading
// are all reached through the same pair of calls.
TEST(WindowText, ReadAndWrittenForEveryKindOfWindow)
{
    QWidget window;
    window.setWindowTitle("title");
    // The children belong to the window, which deletes them when it goes out of scope, so the test
    // frees nothing.
    auto* pLabel = new QLabel("label", &window);
    auto* pEdit = new QLineEdit("edit", &window);
    auto* pButton = new QPushButton("button", &window);
    auto* pGroup = new QGroupBox("group", &window);
    const struct {
        QWidget* pWidget;
        const char* szBefore;
    } cases[] = {{&window, "title"}, {pLabel, "label"}, {pEdit, "edit"}, {pButton, "button"}, {pGroup, "group"}};
    for (const auto& testCase : cases) {
        CWnd* pWnd = CWnd::FromHandle(testCase.pWidget);
        EXPECT_EQ(WindowTextOf(*pWnd), testCase.szBefore);
        pWnd->SetWindowText("Вид 1 – ü");
        EXPECT_EQ(WindowTextOf(*pWnd), "Вид 1 – ü") << testCase.szBefore;
        // The length is in UTF-8 bytes, not characters: this text has 9 characters but takes 15
        // bytes, so a buffer sized by it is large enough for the encoded text.
        EXPECT_EQ(pWnd->GetWindowTextLength(), static_cast<int>(std::string("Вид 1 – ü").size()));
    }
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Вид 1 – ü"));
    EXPECT_EQ(pLabel->text(), QString::fromUtf8("Вид 1 – ü"));
}

TEST(ChildWalk, VisitsDirectChildrenInCreationOrderHiddenOnesIncludedNothingNested)
{
    QWidget window;
    auto* pFirst = new QLabel("first", &window);
    auto* pContainer = new QWidget(&window);
    new QLabel("nested", pContainer);
    auto* pHidden = new QLineEdit("hidden", &window);
    // Hidden explicitly, because the walk has to reach hidden children as well: translation and
    // the font switch rely on it.
    pHidden->setVisible(false);
    new QMenu(&window); // a top-level window owned by the window, not a child control
    auto* pLast = new QPushButton("last", &window);

    std::vector<QWidget*> visited;
    // GW_CHILD gives the first child and GetNextWindow the one after it, until null ends the walk.
    for (CWnd* pChild = CWnd::FromHandle(&window)->GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
        visited.push_back(pChild->m_hWnd);
    EXPECT_EQ(visited, (std::vector<QWidget*>{pFirst, pContainer, pHidden, pLast}));
    EXPECT_EQ(CWnd::FromHandle(pLast)->GetWindow(GW_HWNDNEXT), nullptr);
    EXPECT_EQ(CWnd::FromHandle(pLast)->GetParent()->m_hWnd, &window);
    // This widget joins the window after the walk was recorded, so it doesn't disturb the list
    // above.
    EXPECT_EQ(CWnd::FromHandle(new QWidget(&window))->GetWindow(GW_CHILD), nullptr);
}

TEST(RuntimeClass, BoundChildReportsItsObjectsClassOthersReportCWnd)
{
    QWidget window;
    auto* pBoundEdit = new QLineEdit(&window);
    auto* pUnboundEdit = new QLineEdit(&window);
    auto* pBoundButton = new QPushButton(&window);
    auto* pLabel = new QLabel(&window);
    // Declared after the window, so these objects are destroyed first, while the widgets they are
    // bound to still exist.
    CEdit edit;
    CButton button;
    ASSERT_TRUE(edit.Attach(pBoundEdit));
    ASSERT_TRUE(button.Attach(pBoundButton));

    std::vector<std::string> classNames;
    // A QLineEdit by itself reports CWnd. The class name comes from the bound object, which is how
    // a bound edit box can be told from an unbound one.
    for (CWnd* pChild = CWnd::FromHandle(&window)->GetWindow(GW_CHILD); pChild != nullptr; pChild = pChild->GetNextWindow())
        classNames.push_back(pChild->GetRuntimeClass()->m_lpszClassName);
    EXPECT_EQ(classNames, (std::vector<std::string>{"CEdit", "CWnd", "CButton", "CWnd"}));
    EXPECT_EQ(CWnd::FromHandle(pBoundEdit), &edit);
    EXPECT_EQ(CWnd::FromHandle(pUnboundEdit), CWnd::FromHandle(pUnboundEdit)) << "one temporary object per window";
    // The walk above went through a CWnd for the label too, but a temporary object doesn't count
    // as a permanent one.
    EXPECT_EQ(CWnd::FromHandlePermanent(pLabel), nullptr);

    CEdit second;
    // The refused Attach leaves the first binding as it was, as the Detach below still returns the
    // widget.
    EXPECT_FALSE(second.Attach(pBoundEdit)) << "a window has one bound object";
    EXPECT_EQ(edit.Detach(), pBoundEdit);
    // Once detached, the widget is served by a temporary CWnd again and loses the class name
    // CEdit.
    EXPECT_STREQ(CWnd::FromHandle(pBoundEdit)->GetRuntimeClass()->m_lpszClassName, "CWnd");
}

TEST(RuntimeClass, BindingEndsWhenTheWindowIsDestroyed)
{
    // Declared outside the block so that it outlives the box it is bound to.
    CEdit edit;
    {
        QLineEdit box;
        edit.Attach(&box);
        EXPECT_EQ(edit.m_hWnd, &box);
    }
    // The binding clears itself when the widget is destroyed, so the handle doesn't dangle.
    EXPECT_EQ(edit.m_hWnd, nullptr);
    std::string strText = "unchanged";
    // With no window behind the object, the output string is emptied, not left at its old value.
    edit.GetWindowText(strText);
    EXPECT_EQ(strText, "");
}

// A font given to a window changes that window only; its children keep what they show.
TEST(WindowFont, GivenToOneWindowWithoutReachingItsChildren)
{
    QWidget window;
    auto* pChild = new QLabel("child", &window);
    auto* pGrandChild = new QLabel("grandchild", pChild);
    const QFont childFontBefore = pChild->font();
    CFont font;
    // A size and face unlike the default, so a font that leaked to the children would show in the
    // comparisons below.
    font.CreatePointFont(200, "Courier");
    CWnd* pWindow = CWnd::FromHandle(&window);
    EXPECT_EQ(pWindow->GetFont(), nullptr);
    pWindow->SetFont(&font);

    EXPECT_EQ(pWindow->GetFont(), font.m_hObject);
    EXPECT_EQ(window.font().family(), "Courier");
    EXPECT_EQ(pChild->font(), childFontBefore);
    // Neither label was given a font of its own, so the grandchild is expected to match the
    // child's earlier font too.
    EXPECT_EQ(pGrandChild->font(), childFontBefore);
    EXPECT_EQ(CWnd::FromHandle(pChild)->GetFont(), nullptr);
    // Passing null takes the font back, after which the window reports none, as it did before.
    pWindow->SetFont(nullptr);
    EXPECT_EQ(pWindow->GetFont(), nullptr);
}

TEST(WindowState, VisibilityEnablingAndClientRectangle)
{
    QWidget window;
    window.resize(300, 123);
    auto* pChild = new QLabel("x", &window);
    CWnd* pWnd = CWnd::FromHandle(pChild);
    EXPECT_TRUE(pWnd->IsWindowVisible()) << "not hidden, though its window is not shown";
    // Visibility here follows the window's own hidden state, so SW_SHOW makes it true again
    // although the parent is never shown.
    pWnd->ShowWindow(SW_HIDE);
    EXPECT_FALSE(pWnd->IsWindowVisible());
    pWnd->ShowWindow(SW_SHOW);
    EXPECT_TRUE(pWnd->IsWindowVisible());
    pWnd->EnableWindow(false);
    EXPECT_FALSE(pWnd->IsWindowEnabled());
    // The client rectangle starts at 0, 0 wherever the window stands, so its right and bottom
    // equal the size set above.
    CRect rect;
    CWnd::FromHandle(&window)->GetClientRect(&rect);
    EXPECT_EQ(rect, (CRect{0, 0, 300, 123}));
    EXPECT_FALSE(CWnd::FromHandle(&window)->IsIconic());
}

} // namespace
