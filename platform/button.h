#pragma once
// CButton: the object a dialog binds to a push button (DDX_Control); the button then reports "CButton".
#include "platform/wnd.h"

class CButton : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
};
