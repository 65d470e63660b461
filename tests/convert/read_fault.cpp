#include "tests/convert/read_fault.h"

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// This program's own read() stands in front of the C library's for every
// library it loads (FFmpeg's file protocol included) and passes each call on
// to the system unless it concerns the armed file.
namespace {
std::atomic<bool> g_bArmed{false};
dev_t g_nDevice = 0;
ino_t g_nInode = 0;
off_t g_nFailFrom = 0;

bool ShouldFail(int fd)
{
    if (!g_bArmed.load())
        return false;
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_dev == g_nDevice && st.st_ino == g_nInode
        && lseek(fd, 0, SEEK_CUR) >= g_nFailFrom;
}
} // namespace

extern "C" ssize_t read(int fd, void* pBuffer, size_t nCount)
{
    if (ShouldFail(fd)) {
        errno = EIO;
        return -1;
    }
    return syscall(SYS_read, fd, pBuffer, nCount);
}

CReadFault::CReadFault(const std::filesystem::path& file, long nFailFromOffset)
{
    struct stat st {};
    if (stat(file.c_str(), &st) != 0)
        throw std::runtime_error("no such file: " + file.string());
    g_nDevice = st.st_dev;
    g_nInode = st.st_ino;
    g_nFailFrom = nFailFromOffset;
    g_bArmed = true;
}

CReadFault::~CReadFault() { g_bArmed = false; }
