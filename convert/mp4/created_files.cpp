/*
 * Creates files relative to folders held open and, unless told to keep them, deletes them on
 * destruction. CreateNew records each file's folder, name, device and inode; StillThere compares
 * these with what the name leads to now, both before a deletion and when LostReason looks for
 * missing files.
 */
#include "convert/mp4/created_files.h"

#include "convert/mp4/held_folder.h"

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CCreatedFiles::~CCreatedFiles()
{
    // Files go first, because unlinkat needs the folder descriptors that are closed below.
    for (const Created& created : m_files) {
        if (!m_bKeep && StillThere(created))
            ::unlinkat(m_folders[created.nFolder].fd, created.strName.c_str(), 0);
    }
    for (const Folder& folder : m_folders)
        ::close(folder.fd);
}

bool CCreatedFiles::StillThere(const Created& created) const
{
    struct stat now {};
    // Links are not followed, so a symbolic link put in the file's place does not pass for it.
    return ::fstatat(m_folders[created.nFolder].fd, created.strName.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0
        && now.st_dev == created.nDevice && now.st_ino == created.nInode;
}

// The folder's index, opened on the first file created in it; -1 with errno
// set when it cannot be opened.
int CCreatedFiles::FolderOf(const std::string& strPath, std::string& strName)
{
    const std::filesystem::path path(strPath);
    strName = path.filename().string();
    const std::string strFolder = path.has_parent_path() ? path.parent_path().string() : std::string(".");
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        // Compared as text: "out" and "./out" are held as two folders, which costs only a second
        // descriptor.
        if (m_folders[i].strPath == strFolder)
            return static_cast<int>(i);
    }
    const int fd = ::open(strFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    m_folders.push_back({strFolder, fd});
    return static_cast<int>(m_folders.size() - 1);
}

int CCreatedFiles::CreateNew(const std::string& strPath)
{
    std::string strName;
    const int nFolder = FolderOf(strPath, strName);
    if (nFolder < 0)
        return -1;
    // O_EXCL makes the existence check and the creation one step, so a file that appears meanwhile
    // gives EEXIST.
    const int fd = ::openat(m_folders[nFolder].fd, strName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat created {};
    ::fstat(fd, &created);
    m_files.push_back({static_cast<std::size_t>(nFolder), strName, created.st_dev, created.st_ino});
    return fd;
}

std::string CCreatedFiles::LostReason() const
{
    // Folders come first, so a lost folder is named rather than each file in it.
    for (const Folder& folder : m_folders) {
        if (std::string strReason = FolderLostReason(folder.fd, folder.strPath, "the files were"); !strReason.empty())
            return strReason;
    }
    for (const Created& created : m_files) {
        if (!StillThere(created))
            return (std::filesystem::path(m_folders[created.nFolder].strPath) / created.strName).string()
                + " was removed or moved while it was written";
    }
    return {};
}
