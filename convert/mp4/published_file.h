#pragma once
#include "convert/mp4/on_existing.h"

#include <cstdint>
#include <string>

// A file that appears under its name only once it is complete and on the
// device. It is written under a hidden name in its folder,
// ".<stem>.mp4.part-<pid>-<8 hex digits>", which its writer holds a flock on
// for as long as it lives; Publish syncs it and moves it to its name. A
// hidden name of this form whose lock can be taken is the remainder of a
// writer that died, and the next file created in that folder removes it.
//
// The folder is opened once and every name is taken relative to it: a
// folder removed, moved or replaced during the run fails Publish instead of
// leaving the file somewhere else. Unless Publish succeeds, the hidden file
// is removed again when the object goes.
class CPublishedFile {
public:
    CPublishedFile() = default;
    ~CPublishedFile();
    CPublishedFile(const CPublishedFile&) = delete;
    CPublishedFile& operator=(const CPublishedFile&) = delete;

    // Opens the folder, removes the hidden files of dead writers and creates
    // the hidden file. kFail and kSkip fail with EEXIST while
    // "<stem>.mp4" exists. 0 or an errno value.
    int Create(const std::string& strFolder, const std::string& strStem, OnExisting existing);
    // The hidden file, open for reading and writing, until Publish.
    int Fd() const { return m_fd; }
    // The file's final path: for kNumber the first free name when it was
    // created, after Publish the name it got.
    const std::string& Path() const { return m_strPath; }

    // Syncs the file to the device, moves it to its name (kNumber: the next
    // free number when the name was taken meanwhile; kFail, kSkip: EEXIST
    // then; kReplace: over the old file), syncs the folder and closes the
    // file. 0 or an errno value.
    int Publish();
    // The file's size as written, once published.
    std::uint64_t Bytes() const { return m_nBytes; }
    // A plain reason when the folder was removed, moved or replaced during
    // the run (then Publish failed with ENOENT), else empty.
    const std::string& FolderReason() const { return m_strFolderReason; }

private:
    int OpenFolder(const std::string& strFolder);
    int CreateHidden(const std::string& strStem);
    bool FolderStillThere();
    int MoveToName();
    int MoveWithoutReplacing(const std::string& strName);
    bool HiddenIsOurs() const;
    void Close();

    std::string m_strFolder;
    std::string m_strStem;
    OnExisting m_existing = OnExisting::kFail;
    int m_dirFd = -1;
    bool m_bFolderReadable = false; // O_PATH only: no listing, no folder sync
    int m_fd = -1;
    std::string m_strHidden;
    int m_nCounter = 0; // kNumber: of the final name
    std::string m_strPath;
    std::uint64_t m_nBytes = 0;
    bool m_bPublished = false;
    std::string m_strFolderReason;
};

// True for a name of the hidden form above. The ".<stem>.mp4.part-<pid>" of
// earlier versions' replacing runs is not: their writers took no lock, so a
// live one cannot be told from a dead one.
bool IsHiddenPartName(const std::string& strName);
