#pragma once
// CFont: owner of one font handle at a time. Windows given the font share its handle, so
// Detach() and the destructor let go of the font without taking it from those windows.
#include <string>

#include "platform/platform_types.h"

class CDC;

class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // A font of nPointSize tenths of a point and the given face, for the screen (pDC must be
    // nullptr): character height in pixels = round(screen dots per inch x nPointSize / 720),
    // regular weight, upright, no underline, default character set. Replaces a held font.
    bool CreatePointFont(int nPointSize, const char* lpszFaceName, CDC* pDC = nullptr);
    // Lets go of the held font without destroying it and returns it.
    HFONT Detach();

    HFONT m_hObject;
};

// round(nDotsPerInch x nTenthsOfPoint / 720), halves away from zero.
int PointTenthsToPixelHeight(int nTenthsOfPoint, int nDotsPerInch);
// The screen's vertical resolution in dots per inch.
int ScreenDotsPerInchY();

// Font handle inspection (tests, diagnostics).
std::string FontFaceName(const HFONT& hFont);
int FontPixelHeight(const HFONT& hFont);
