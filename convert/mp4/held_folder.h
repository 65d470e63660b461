#pragma once
#include <string>
#include <sys/stat.h>

// What a run that holds its output folder open needs to tell whether the
// folder is still where it was.

// The same file or folder (device and inode).
inline bool SameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Empty while strFolder still leads to the folder open as dirFd; else the
// plain reason: "the output folder was removed while <szWritten> written:
// FOLDER", or "... moved or replaced while ...".
std::string FolderLostReason(int dirFd, const std::string& strFolder, const char* szWritten);
