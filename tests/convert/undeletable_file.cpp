/*
 * Blocks deletion of a file in the constructor and lifts the block in the destructor; each picks
 * its method by the effective user ID, so that must stay the same in between.
 */
#include "tests/convert/undeletable_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace fs = std::filesystem;

CUndeletableFile::CUndeletableFile(const fs::path& file) : m_file(file)
{
    if (geteuid() == 0) {
        m_bReady = SetAppendOnly(true);
        return;
    }
    fs::permissions(m_file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    m_bReady = true;
}

CUndeletableFile::~CUndeletableFile()
{
    if (geteuid() == 0) {
        SetAppendOnly(false);
        return;
    }
    // A failure lands in ec instead of throwing out of the destructor.
    std::error_code ec;
    fs::permissions(m_file.parent_path(), fs::perms::owner_all, fs::perm_options::add, ec);
}

bool CUndeletableFile::SetAppendOnly(bool bOn) const
{
    const int fd = open(m_file.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int nFlags = 0;
    bool bDone = ioctl(fd, FS_IOC_GETFLAGS, &nFlags) == 0;
    nFlags = bOn ? (nFlags | FS_APPEND_FL) : (nFlags & ~FS_APPEND_FL);
    // Written only if the read succeeded, so the file's other flags are kept.
    bDone = bDone && ioctl(fd, FS_IOC_SETFLAGS, &nFlags) == 0;
    close(fd);
    return bDone;
}
