#pragma once
// CPaintDC: drawing on a window inside its ON_WM_PAINT handler.
#include <memory>

#include "platform/platform_types.h"

class CWnd;
class QPainter;

class CDC {
public:
    virtual ~CDC();
    bool DrawIcon(int x, int y, HICON hIcon);

protected:
    std::unique_ptr<QPainter> m_pPainter;
};

class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
};
