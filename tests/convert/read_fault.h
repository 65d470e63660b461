#pragma once
#include <filesystem>

// Makes reads of one file fail with EIO from a byte offset on, for as long as
// the object lives, so that a test reaches the read-error path of code that
// reads through FFmpeg. Only one may be armed at a time.
class CReadFault {
public:
    CReadFault(const std::filesystem::path& file, long nFailFromOffset);
    ~CReadFault();
    CReadFault(const CReadFault&) = delete;
    CReadFault& operator=(const CReadFault&) = delete;
};
