// Corvex: the desktop program.
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"
#include "convert/support/log.h"

#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Each audio segment of a conversion opens an encoder of several megabytes
// and closes it again. glibc raises its mmap threshold past such blocks once
// the first is freed, after which they come from the heap, which then grows
// with every segment: a fixed threshold keeps them mapped, so that the
// encoders' memory goes back at each segment. A setting for the whole
// process, hence the program's to make.
void KeepLargeBlocksMapped()
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
#endif
}

} // namespace

// The one application object.
CCorvexApp theApp;

int main(int argc, char** argv)
{
    KeepLargeBlocksMapped();
    // The person reads the window; only errors go out, for whoever started the program.
    SetLogStream(stderr);
    SetLogLevel(LogLevel::kError);
    CCorvexDlg::g_strStartupRecordingPath = StartupRecordingFromArguments(argc, argv);
    return RunWinApp(argc, argv);
}
