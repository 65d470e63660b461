#include "cli/commands.h"

int main(int argc, char** argv)
{
    CLI::App app{"Corvex: turns device recordings into MP4 files", "corvex-cli"};
    app.require_subcommand(1);
    int nExitCode = 0;
    AddExtractCommand(app, nExitCode);
    AddConvertCommand(app, nExitCode);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int nParseExit = app.exit(e);
        return nParseExit == 0 ? 0 : 2; // usage errors exit with 2
    }
    return nExitCode;
}
