/*
 * Compares the open folder with what its path leads to now; a link count of 0 marks it as removed,
 * otherwise it was moved or replaced.
 */
#include "convert/mp4/held_folder.h"

std::string FolderLostReason(int dirFd, const std::string& strFolder, const char* szWritten)
{
    struct stat opened {};
    struct stat now {};
    const bool bOpened = ::fstat(dirFd, &opened) == 0;
    if (bOpened && opened.st_nlink > 0 && ::stat(strFolder.c_str(), &now) == 0 && SameFile(opened, now))
        return {};
    const bool bRemoved = !bOpened || opened.st_nlink == 0;
    return std::string("the output folder was ") + (bRemoved ? "removed" : "moved or replaced") + " while "
        + szWritten + " written: " + strFolder;
}
