#pragma once
#include <optional>
#include <string>
#include <vector>

// What one finished child process used.
struct ChildUsage {
    double dSeconds = 0;    // wall time from the fork to its exit
    double dCpuSeconds = 0; // user and system time of the process and its threads
    double dPeakMiB = 0;    // its maximum resident set size (wait4)
};

// Runs the program (args[0], looked up on the PATH) in a fresh process with
// its standard output sent to /dev/null, and waits for it. Empty when it
// cannot be started or does not exit with status 0.
//
// A forked child counts a share of this process's pages until it execs, so
// this process had best stay small.
std::optional<ChildUsage> RunChild(const std::vector<std::string>& args);
