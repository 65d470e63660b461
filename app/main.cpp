// Corvex: the desktop program.
#include "app/command_line.h"
#include "app/corvex_app.h"
#include "app/corvex_dlg.h"
#include "convert/support/allocator_policy.h"
#include "convert/support/log.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

namespace {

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
