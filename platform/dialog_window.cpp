#include "platform/dialog_window.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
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

// An entering drag is answered as a move over the window.
void DialogWindow::dragEnterEvent(QDragEnterEvent* pEvent) { dragMoveEvent(pEvent); }

void DialogWindow::dragMoveEvent(QDragMoveEvent* pEvent)
{
    if (!LocalPathsOf(pEvent->mimeData()).empty())
        pEvent->acceptProposedAction();
}

void DialogWindow::dropEvent(QDropEvent* pEvent)
{
    CDropFiles dropFiles{LocalPathsOf(pEvent->mimeData())};
    if (dropFiles.paths.empty())
        return;
    pEvent->acceptProposedAction();
    m_dialog.DispatchDropFiles(&dropFiles);
}

void DialogWindow::accept() { m_dialog.DispatchClicked(IDOK); }

void DialogWindow::reject() { m_dialog.DispatchClicked(IDCANCEL); }

} // namespace corvex_platform
