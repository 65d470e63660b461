#pragma once
#include <filesystem>

// Makes an existing file impossible to delete for as long as the object
// lives: its folder loses write permission, or, for root (who ignores folder
// permissions), the file becomes append-only, so it may still be opened for
// appending. Ready() tells whether it worked here.
class CUndeletableFile {
public:
    explicit CUndeletableFile(const std::filesystem::path& file);
    ~CUndeletableFile();
    CUndeletableFile(const CUndeletableFile&) = delete;
    CUndeletableFile& operator=(const CUndeletableFile&) = delete;

    bool Ready() const { return m_bReady; }

private:
    bool SetAppendOnly(bool bOn) const;

    std::filesystem::path m_file;
    bool m_bReady = false;
};
