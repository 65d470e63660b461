#pragma once
#include <CLI/CLI.hpp>

// Each sub-command registers itself on the application and sets nExitCode
// (0 all succeeded, 1 any failed, 130/143 stopped by SIGINT/SIGTERM) when it
// runs.
void AddExtractCommand(CLI::App& app, int& nExitCode);
void AddConvertCommand(CLI::App& app, int& nExitCode);
void AddInfoCommand(CLI::App& app, int& nExitCode);
void AddVerifyCommand(CLI::App& app, int& nExitCode);
