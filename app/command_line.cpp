/*
 * Two separate scans over the same arguments: one looks for an option that is answered with a
 * text, the other picks the recording for the window. Both take "--" as the end of the options, so
 * a file named --help can still be given after it.
 */
#include "app/command_line.h"

namespace {

const char kHelpText[] =
    "Usage: Corvex [FILE...]\n"
    "       Corvex --help\n"
    "       Corvex --version\n"
    "\n"
    "Opens the window that turns a device recording (.h264, .h265) into an MP4\n"
    "file. With FILE the window opens with it filled in; with more than one, the\n"
    "last one, as a drop of several files gives.\n"
    "\n"
    "  --help     print this text and exit\n"
    "  --version  print the program's version and exit\n"
    "\n"
    "The option file and the language files: see Corvex(1). The same conversion\n"
    "from the command line: corvex-cli(1).\n";

} // namespace

std::optional<std::string> InfoOptionText(const std::vector<std::string>& arguments)
{
    for (const std::string& strArgument : arguments) {
        if (strArgument == "--")
            break;
        if (strArgument == "--help")
            return kHelpText;
        if (strArgument == "--version")
            return std::string("Corvex ") + CORVEX_VERSION + "\n";
    }
    return std::nullopt;
}

std::string StartupRecordingFromArguments(const std::vector<std::string>& arguments)
{
    std::string strRecording;
    bool bFilesOnly = false;
    for (const std::string& strArgument : arguments) {
        // Only the first "--" is a marker; a second one counts as a file. Unknown options are
        // passed over: "a.h264 -x b.h265" gives b.h265.
        if (!bFilesOnly && strArgument == "--")
            bFilesOnly = true;
        else if (!strArgument.empty() && (bFilesOnly || strArgument[0] != '-'))
            strRecording = strArgument;
    }
    return strRecording;
}
