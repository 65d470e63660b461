// Corvex: the desktop program.
#include "app/command_line.h"
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"
#include "convert/support/log.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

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
    // --help and --version answer without a window (and without a display).
    if (const std::optional<std::string> strInfo = InfoOptionText({argv + std::min(argc, 1), argv + argc})) {
        std::fputs(strInfo->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    KeepLargeBlocksMapped();
    // The person reads the window; only errors go out, for whoever started the program.
    SetLogStream(stderr);
    SetLogLevel(LogLevel::kError);
    return RunWinApp(argc, argv);
}
