/*
 * Builds the command line out of the subcommands that the Add functions register, and turns the
 * outcome into the exit status. The help word and an unknown first word are dealt with before the
 * parser sees the arguments. Parsing then runs the chosen command's callback, which leaves its
 * status in nExitCode; usage errors return 2 instead.
 */
#include "cli/commands/commands.h"
#include "cli/output/safe_names.h"
#include "cli/output/terminal_lines.h"
#include "convert/support/allocator_policy.h"
#include "convert/support/log.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

constexpr int kUsageError = 2;

std::string VersionText() { return std::string("corvex-cli ") + CORVEX_VERSION; }

int UsageError(const std::string& strMessage)
{
    std::fprintf(stderr, "corvex-cli: %s\nRun 'corvex-cli help' for the commands and options.\n",
                 TerminalText(strMessage).c_str());
    return kUsageError;
}

// corvex-cli help [COMMAND]
int Help(CLI::App& app, int argc, char** argv)
{
    // argc counts the program and the word "help", so 2 means that no command was named and the
    // general help is printed.
    if (argc <= 2) {
        std::cout << app.help();
        return 0;
    }
    if (argc > 3)
        return UsageError("help takes one command");
    // The empty filter asks for every registered subcommand; without an argument the call would
    // return those found by a parse, which has not happened yet.
    for (CLI::App* pCommand : app.get_subcommands({})) {
        if (pCommand->get_name() == argv[2]) {
            std::cout << pCommand->help();
            return 0;
        }
    }
    return UsageError(std::string("unknown command: ") + argv[2]);
}

// The first word must name a command (or ask for help or the version).
std::string UnknownCommand(CLI::App& app, int argc, char** argv)
{
    // No word at all is left to the parser, which requires a subcommand and reports its absence.
    if (argc < 2)
        return {};
    const std::string strFirst = argv[1];
    if (strFirst[0] == '-')
        return strFirst == "-h" || strFirst == "--help" || strFirst == "--version" ? "" : "unknown option: " + strFirst;
    for (CLI::App* pCommand : app.get_subcommands({})) {
        if (pCommand->get_name() == strFirst)
            return {};
    }
    return "unknown command: " + strFirst;
}

} // namespace

int main(int argc, char** argv)
{
    KeepLargeBlocksMapped();
    CLI::App app{"Corvex: turns device recordings into MP4 files", "corvex-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", VersionText());
    app.footer("Commands: convert, extract, info, verify; 'corvex-cli help COMMAND' shows the options of one.\n");
    // Diagnostics: errors only, on stderr; convert's -v and -vv ask for more.
    SetLogLineWriter(PrintStderrLine);
    SetLogLevel(LogLevel::kError);
    // The callbacks hold a reference to this variable, so it must be declared before they are
    // registered and stay in scope through the parse.
    int nExitCode = 0;
    AddConvertCommand(app, nExitCode);
    AddExtractCommand(app, nExitCode);
    AddInfoCommand(app, nExitCode);
    AddVerifyCommand(app, nExitCode);
    // "help" is not a registered subcommand, so UnknownCommand would reject it if this test came
    // later.
    if (argc >= 2 && std::string(argv[1]) == "help")
        return Help(app, argc, argv);
    if (const std::string strUnknown = UnknownCommand(app, argc, argv); !strUnknown.empty())
        return UsageError(strUnknown);
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) { // --help, --version
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return UsageError(e.what());
    }
    return nExitCode;
}
