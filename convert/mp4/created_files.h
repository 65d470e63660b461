#pragma once
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

// The files that one piece of work creates. Files are created only when no
// file of that name exists (so nothing is ever overwritten, also not in a
// race); unless Keep() is called they are removed again when the object goes
// out of scope, and only while the name still leads to the file that was
// created.
//
// The folder of a file is opened once, and the file is created and removed
// relative to it: a folder moved away during the run takes its files along,
// and they are still removed; LostReason tells that the files are no longer
// where they were created.
class CCreatedFiles {
public:
    CCreatedFiles() = default;
    CCreatedFiles(const CCreatedFiles&) = delete;
    CCreatedFiles& operator=(const CCreatedFiles&) = delete;
    ~CCreatedFiles();

    // Creates strPath as a new empty file and returns its descriptor (the
    // caller closes it), or -1 with errno set (EEXIST when it exists).
    int CreateNew(const std::string& strPath);
    void Keep() { m_bKeep = true; }
    // Empty while each folder is where it was opened and each file in it
    // under its name; else a plain reason: the folder was removed, or moved
    // or replaced, or the file removed or moved.
    std::string LostReason() const;

private:
    struct Folder {
        std::string strPath;
        int fd;
    };
    struct Created {
        std::size_t nFolder;
        std::string strName;
        dev_t nDevice;
        ino_t nInode;
    };
    int FolderOf(const std::string& strPath, std::string& strName);
    bool StillThere(const Created& created) const;

    std::vector<Folder> m_folders;
    std::vector<Created> m_files;
    bool m_bKeep = false;
};
