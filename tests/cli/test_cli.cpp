// corvex-cli as a whole: its version, its help and the errors of a command
// line that names no known command.
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

// The program's path is quoted for the shell, but the arguments are pasted in as they stand, so
// one string can hold several words ("help convert") or none. A path with spaces would have to be
// quoted by the caller.
CommandResult Cli(const std::string& strArguments)
{
    return RunCommand(ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " " + strArguments);
}

TEST(CliProgram, VersionAndHelp)
{
    const struct {
        const char* szArguments;
        const char* szOutput;
    } cases[] = {
        {"--version", "corvex-cli 1."},
        {"help", "convert"},
        {"--help", "info"},
        {"help convert", "--on-exists"},
        {"convert --help", "created with its parents when missing"},
        {"help info", "without converting them"},
        {"help extract", "--wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArguments);
        // Help and version are results, not errors: status 0, text on stdout and an empty stderr.
        // The text is matched by a fragment, so its wording around that fragment can change
        // freely.
        const CommandResult result = Cli(c.szArguments);
        EXPECT_EQ(result.nExitCode, 0);
        EXPECT_THAT(result.strStdout, HasSubstr(c.szOutput));
        EXPECT_EQ(result.strStderr, "");
    }
}

TEST(CliProgram, UnknownCommandsAndOptionsAreNamed)
{
    const struct {
        const char* szArguments;
        const char* szError;
    } cases[] = {
        {"", "A subcommand is required"},
        {"frobnicate cam1.h264", "corvex-cli: unknown command: frobnicate"},
        {"help frobnicate", "corvex-cli: unknown command: frobnicate"},
        {"--frobnicate", "corvex-cli: unknown option: --frobnicate"},
        {"info --frobnicate cam1.h264", "--frobnicate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szArguments);
        const CommandResult result = Cli(c.szArguments);
        // A wrong command line gives 2, while a recording that fails to convert gives 1. Scripts
        // can tell the two apart, and stdout stays empty for them.
        EXPECT_EQ(result.nExitCode, 2);
        EXPECT_EQ(result.strStdout, "");
        EXPECT_THAT(result.strStderr, HasSubstr(c.szError));
    }
}

} // namespace
