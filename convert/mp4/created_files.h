#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

// The files that one piece of work creates. Files are created only when no
// file of that name exists (so nothing is ever overwritten, also not in a
// race); unless Keep() is called they are removed again when the object goes
// out of scope, and only while the name still leads to the file that was
// created.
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

private:
    struct Created {
        std::string strPath;
        dev_t nDevice;
        ino_t nInode;
    };
    void Remember(int fd, const std::string& strPath);

    std::vector<Created> m_files;
    bool m_bKeep = false;
};
