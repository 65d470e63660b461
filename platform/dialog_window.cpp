#include "platform/dialog_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPaintEvent>
#include <QUrl>

#include "platform/dialog.h"
#include "platform/drop_files.h"

namespace corvex_platform {

namespace {

std::vector<std::string> LocalPathsOf(const QMimeData* pMimeData)
{
    std::vector<std::string> paths;
    if (pMimeData == nullptr || !pMimeData->hasUrls())
        return paths;
    for (const QUrl& url : pMimeData->urls())
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

bool IsFileDrag(const QEvent* pEvent)
{
    switch (pEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return !LocalPathsOf(static_cast<const QDropEvent*>(pEvent)->mimeData()).empty();
    default:
        return false;
    }
}

// Dropped files are taken as a copy or a link, never as a move: a source that honours a move
// would delete the recording.
bool AcceptWithoutMove(QDropEvent* pEvent)
{
    const Qt::DropActions actions = pEvent->possibleActions();
    const Qt::DropAction action = (actions & Qt::CopyAction) ? Qt::CopyAction
        : (actions & Qt::LinkAction)                         ? Qt::LinkAction
                                                             : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction) {
        pEvent->ignore();
        return false;
    }
    pEvent->setDropAction(action);
    pEvent->accept();
    return true;
}

} // namespace

DialogWindow::DialogWindow(CDialog& dialog, QWidget* pParent) : QDialog(pParent), m_dialog(dialog) {}

// Enter presses the focused push button, else the default push button, else it means OK; Esc means Cancel.
void DialogWindow::keyPressEvent(QKeyEvent* pEvent)
{
    const bool bEnter = pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter;
    if (bEnter && pEvent->modifiers() == Qt::NoModifier) {
        if (auto* pFocused = qobject_cast<QAbstractButton*>(focusWidget()))
            pFocused->click();
        else if (auto* pDefault = qobject_cast<QAbstractButton*>(m_pDefaultButton); pDefault != nullptr && pDefault->isEnabled())
            pDefault->click();
        else
            m_dialog.DispatchClicked(IDOK);
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

// The close box is the system command "close".
void DialogWindow::closeEvent(QCloseEvent* pEvent)
{
    pEvent->ignore();
    m_dialog.DispatchSysCommand(SC_CLOSE, 0);
}

// The dialog's own painting (Qt paints the controls); a CPaintDC in the handler draws on the window.
void DialogWindow::paintEvent(QPaintEvent*) { m_dialog.DispatchPaint(); }

void DialogWindow::contextMenuEvent(QContextMenuEvent* pEvent)
{
    if (m_pSystemMenu != nullptr && !m_pSystemMenu->isEmpty())
        m_pSystemMenu->popup(pEvent->globalPos());
    pEvent->accept();
}

// An entering drag is answered as one moving over the window.
void DialogWindow::dragEnterEvent(QDragEnterEvent* pEvent) { dragMoveEvent(pEvent); }

void DialogWindow::dragMoveEvent(QDragMoveEvent* pEvent) { AcceptDrag(pEvent); }

void DialogWindow::dropEvent(QDropEvent* pEvent) { TakeDrop(pEvent); }

void DialogWindow::TakeFileDropsOf(QWidget* pControl) { pControl->installEventFilter(this); }

// A control's file drags and drops are the window's; its other drags stay its own.
bool DialogWindow::eventFilter(QObject* pWatched, QEvent* pEvent)
{
    if (!IsFileDrag(pEvent))
        return QDialog::eventFilter(pWatched, pEvent);
    auto* pDropEvent = static_cast<QDropEvent*>(pEvent);
    if (pEvent->type() == QEvent::Drop)
        TakeDrop(pDropEvent);
    else
        AcceptDrag(pDropEvent);
    return true;
}

bool DialogWindow::AcceptDrag(QDropEvent* pEvent)
{
    if (LocalPathsOf(pEvent->mimeData()).empty()) {
        pEvent->ignore();
        return false;
    }
    return AcceptWithoutMove(pEvent);
}

bool DialogWindow::TakeDrop(QDropEvent* pEvent)
{
    CDropFiles dropFiles{LocalPathsOf(pEvent->mimeData())};
    if (dropFiles.paths.empty() || !AcceptWithoutMove(pEvent)) {
        pEvent->ignore();
        return false;
    }
    m_dialog.DispatchDropFiles(&dropFiles);
    return true;
}

void DialogWindow::accept() { m_dialog.DispatchClicked(IDOK); }

void DialogWindow::reject() { m_dialog.DispatchClicked(IDCANCEL); }

} // namespace corvex_platform
