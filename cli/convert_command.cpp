#include "cli/commands.h"

void AddConvertCommand(CLI::App& app, int&)
{
    app.add_subcommand("convert", "Convert recordings into MP4 files");
}
