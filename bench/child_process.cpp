/*
 * Runs one command as a forked child and reports its wall time, CPU time and peak memory; a failed
 * fork, wait or exec, a signal or a nonzero exit status all give an empty result.
 */
#include "bench/child_process.h"

#include <chrono>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }

// Between fork and exec only async-signal-safe calls are allowed.
[[noreturn]] void ExecChild(char* const* argv)
{
    const int nNull = open("/dev/null", O_WRONLY);
    if (nNull >= 0)
        dup2(nNull, STDOUT_FILENO);
    execvp(argv[0], argv);
    // Reached only when execvp fails. _exit leaves the stdio buffers copied from the parent
    // unflushed, and 127 makes RunChild return empty.
    _exit(127);
}

} // namespace

std::optional<ChildUsage> RunChild(const std::vector<std::string>& args)
{
    // Built before the fork, because the child must not allocate; the pointers borrow from args.
    std::vector<char*> argv;
    for (const auto& strArg : args)
        argv.push_back(const_cast<char*>(strArg.c_str()));
    argv.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        ExecChild(argv.data());
    int nStatus = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &nStatus, 0, &usage) != pid)
        return std::nullopt;
    ChildUsage child;
    child.dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    child.dCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    child.dPeakMiB = static_cast<double>(usage.ru_maxrss) / 1024; // ru_maxrss is in KiB
    if (!WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return std::nullopt;
    return child;
}
