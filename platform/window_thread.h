#pragma once
// Handing work to the user-interface thread, for work that runs on a thread of its own (as a
// posted message would): the task runs on the thread that owns the window, after the events
// already pending there.
#include <functional>

#include "platform/platform_types.h"

// Callable from any thread. The task is dropped when the window is destroyed before it runs;
// the caller keeps the window alive while it may still post (e.g. by joining its thread first).
void PostToWindowThread(HWND hWnd, std::function<void()> fnTask);
