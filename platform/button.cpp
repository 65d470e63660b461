#include "platform/button.h"

const CRuntimeClass* CButton::GetRuntimeClass() const
{
    static const CRuntimeClass runtimeClass{"CButton"};
    return &runtimeClass;
}
