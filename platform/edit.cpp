#include "platform/edit.h"

const CRuntimeClass* CEdit::GetRuntimeClass() const
{
    static const CRuntimeClass runtimeClass{"CEdit"};
    return &runtimeClass;
}
