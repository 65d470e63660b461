#include "platform/paint_dc.h"

#include <QIcon>
#include <QPainter>
#include <QWidget>

#include "platform/wnd.h"

CDC::~CDC() = default;

bool CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (m_pPainter == nullptr || hIcon == nullptr)
        return false;
    const int nWidth = GetSystemMetrics(SM_CXICON);
    const int nHeight = GetSystemMetrics(SM_CYICON);
    m_pPainter->drawPixmap(x, y, hIcon->pixmap(nWidth, nHeight));
    return true;
}

// Painting on a widget is possible only while it handles its paint event (the ON_WM_PAINT handler).
CPaintDC::CPaintDC(CWnd* pWnd)
{
    if (pWnd != nullptr && pWnd->m_hWnd != nullptr)
        m_pPainter = std::make_unique<QPainter>(pWnd->m_hWnd);
}

CPaintDC::~CPaintDC() = default;
