#pragma once
// Internal to the layer: the Qt dialog widget of a CDialog. It turns Qt's events into the
// dialog's message map: clicks, Enter/Esc/close, paint, drops, and the system menu.
#include <QDialog>

class CDialog;
class QMenu;

namespace corvex_platform {

class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog& dialog, QWidget* pParent);
    // The system menu, shown on a context-menu request when it has entries.
    void SetSystemMenu(QMenu* pMenu) { m_pSystemMenu = pMenu; }
    // The push button that Enter presses when no push button has the focus, if any.
    void SetDefaultButton(QWidget* pButton) { m_pDefaultButton = pButton; }
    // Files dragged onto the control are the window's drop, never text for the control
    // (an edit box would insert their URLs at its cursor).
    void TakeFileDropsOf(QWidget* pControl);

protected:
    void keyPressEvent(QKeyEvent* pEvent) override;
    void closeEvent(QCloseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dragMoveEvent(QDragMoveEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

public:
    void accept() override;
    void reject() override;

private:
    bool AcceptDrag(QDropEvent* pEvent);
    bool TakeDrop(QDropEvent* pEvent);

    CDialog& m_dialog;
    QMenu* m_pSystemMenu = nullptr;
    QWidget* m_pDefaultButton = nullptr;
};

} // namespace corvex_platform
