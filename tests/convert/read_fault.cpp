#include "tests/convert/read_fault.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// This program's own read() stands in front of the C library's for every
// library it loads (FFmpeg's file protocol included) and passes each call on
// to the system unless it concerns an armed file.
namespace {

// One file, from a byte offset on.
struct ArmedFile {
    std::atomic<bool> bArmed{false};
    dev_t nDevice = 0;
    ino_t nInode = 0;
    off_t nFrom = 0;

    void Arm(const std::filesystem::path& file, long nFromOffset)
    {
        struct stat st {};
        if (stat(file.c_str(), &st) != 0)
            throw std::runtime_error("no such file: " + file.string());
        nDevice = st.st_dev;
        nInode = st.st_ino;
        nFrom = nFromOffset;
        bArmed = true;
    }
    bool Reached(int fd) const
    {
        if (!bArmed.load())
            return false;
        struct stat st {};
        return fstat(fd, &st) == 0 && st.st_dev == nDevice && st.st_ino == nInode && lseek(fd, 0, SEEK_CUR) >= nFrom;
    }
};

ArmedFile g_fault;
ArmedFile g_hook;
std::function<void()> g_hookAction;

} // namespace

extern "C" ssize_t read(int fd, void* pBuffer, size_t nCount)
{
    if (g_hook.Reached(fd) && g_hook.bArmed.exchange(false))
        g_hookAction();
    if (g_fault.Reached(fd)) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, pBuffer, nCount);
}

CReadFault::CReadFault(const std::filesystem::path& file, long nFailFromOffset) { g_fault.Arm(file, nFailFromOffset); }

CReadFault::~CReadFault() { g_fault.bArmed = false; }

CReadHook::CReadHook(const std::filesystem::path& file, long nFromOffset, std::function<void()> action)
{
    g_hookAction = std::move(action);
    g_hook.Arm(file, nFromOffset);
}

CReadHook::~CReadHook() { g_hook.bArmed = false; }
