/*
 * Registers the extract subcommand with its name and description.
 */
#include "cli/commands.h"

void AddExtractCommand(CLI::App& app, int&)
{
    app.add_subcommand("extract", "Split recordings into their video and audio streams");
}
