/*
 * Queues a task in the window's thread; a null window drops it.
 */
#include "platform/window_thread.h"

#include <QMetaObject>
#include <QWidget>

void PostToWindowThread(HWND hWnd, std::function<void()> fnTask)
{
    if (hWnd != nullptr)
        QMetaObject::invokeMethod(hWnd, std::move(fnTask), Qt::QueuedConnection);
}
