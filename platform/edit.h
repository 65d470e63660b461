#pragma once
// CEdit: the object a dialog binds to an edit box (DDX_Control); the box then reports "CEdit".
#include "platform/wnd.h"

class CEdit : public CWnd {
public:
    const CRuntimeClass* GetRuntimeClass() const override;
};
