#include "platform/font.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include <QFont>
#include <QGuiApplication>
#include <QScreen>

CFont::CFont() = default;
CFont::~CFont() = default;

bool CFont::CreatePointFont(int nPointSize, const char* lpszFaceName, CDC* pDC)
{
    if (pDC != nullptr)
        std::fprintf(stderr, "CFont::CreatePointFont: only the screen is provided as device\n");
    auto pFont = std::make_shared<QFont>(QString::fromUtf8(lpszFaceName != nullptr ? lpszFaceName : ""));
    pFont->setPixelSize(PointTenthsToPixelHeight(nPointSize, ScreenDotsPerInchY()));
    pFont->setWeight(QFont::Normal);
    pFont->setItalic(false);
    pFont->setUnderline(false);
    pFont->setStrikeOut(false);
    m_hObject = std::move(pFont);
    return true;
}

HFONT CFont::Detach() { return std::exchange(m_hObject, HFONT()); }

int PointTenthsToPixelHeight(int nTenthsOfPoint, int nDotsPerInch)
{
    return static_cast<int>(std::lround(static_cast<double>(nDotsPerInch) * nTenthsOfPoint / 720.0));
}

int ScreenDotsPerInchY()
{
    const QScreen* pScreen = qGuiApp != nullptr ? QGuiApplication::primaryScreen() : nullptr;
    return pScreen != nullptr ? static_cast<int>(std::lround(pScreen->logicalDotsPerInchY())) : 96;
}

std::string FontFaceName(const HFONT& hFont) { return hFont != nullptr ? hFont->family().toStdString() : std::string(); }

int FontPixelHeight(const HFONT& hFont) { return hFont != nullptr ? hFont->pixelSize() : 0; }
