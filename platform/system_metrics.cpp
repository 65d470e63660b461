#include "platform/platform_types.h"

#include <QApplication>
#include <QStyle>

// The icon size of the style (32 pixels in Qt's styles, as on other desktops).
int GetSystemMetrics(int nIndex)
{
    if (nIndex != SM_CXICON && nIndex != SM_CYICON)
        return 0;
    return qApp != nullptr ? QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize) : 32;
}
