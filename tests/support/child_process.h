#pragma once
// Child processes of the command-line tests.
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvex_test {

// Reads the pipe onto strText until strText holds strUntil, or to its end
// (strUntil empty, or the writer gone); strText then.
inline std::string ReadPipeUntil(int fd, const std::string& strUntil, std::string strText = {})
{
    char szBuffer[4096];
    while (strUntil.empty() || strText.find(strUntil) == std::string::npos) {
        const ssize_t nRead = ::read(fd, szBuffer, sizeof szBuffer);
        if (nRead <= 0)
            break;
        strText.append(szBuffer, static_cast<std::size_t>(nRead));
    }
    return strText;
}

// Runs work in a forked child (for what must not touch the test's own
// process, such as a resource limit) and gives back the text it returned;
// none when the child did not end well.
inline std::optional<std::string> ReportOfChild(const std::function<std::string()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const std::string strReport = work();
        const bool bWritten = ::write(fds[1], strReport.data(), strReport.size()) == static_cast<ssize_t>(strReport.size());
        ::_exit(bWritten ? 0 : 1);
    }
    ::close(fds[1]);
    std::string strReport = pid > 0 ? ReadPipeUntil(fds[0], "") : std::string();
    ::close(fds[0]);
    int nStatus = 0;
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0)
        return std::nullopt;
    return strReport;
}

// Writes past nBytes into any file fail from now on, as on a full disk
// (RLIMIT_FSIZE, with SIGXFSZ ignored): for a child only.
inline void LimitFileSize(rlim_t nBytes)
{
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{nBytes, nBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// A command line run by sh in a child, its stderr read by the test; killed
// when the object goes unless it was waited for.
class CChildProcess {
public:
    explicit CChildProcess(const std::string& strCommandLine)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execl("/bin/sh", "sh", "-c", strCommandLine.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~CChildProcess()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (m_pid > 0 && !m_bWaited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t Pid() const { return m_pid; }
    // Reads stderr until strUntil has come (or the end); returns all read.
    const std::string& ReadUntil(const std::string& strUntil)
    {
        m_strRead = ReadPipeUntil(m_fd, strUntil, std::move(m_strRead));
        return m_strRead;
    }
    // The wait status.
    int Wait()
    {
        int nStatus = 0;
        ReadUntil("");
        ::waitpid(m_pid, &nStatus, 0);
        m_bWaited = true;
        return nStatus;
    }

private:
    pid_t m_pid = -1;
    int m_fd = -1;
    std::string m_strRead;
    bool m_bWaited = false;
};

} // namespace corvex_test
