#include "convert/mp4/created_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CCreatedFiles::~CCreatedFiles()
{
    if (m_bKeep)
        return;
    for (const Created& created : m_files) {
        struct stat now {};
        if (::lstat(created.strPath.c_str(), &now) == 0 && now.st_dev == created.nDevice && now.st_ino == created.nInode)
            ::unlink(created.strPath.c_str());
    }
}

int CCreatedFiles::CreateNew(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    Remember(fd, strPath);
    return fd;
}

void CCreatedFiles::Remember(int fd, const std::string& strPath)
{
    struct stat created {};
    ::fstat(fd, &created);
    m_files.push_back({strPath, created.st_dev, created.st_ino});
}
