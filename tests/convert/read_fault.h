#pragma once
#include <filesystem>
#include <functional>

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

// Runs an action once, just before the first read of one file that starts at
// or past a byte offset, for as long as the object lives: another program
// cutting, growing or rewriting the file while this one reads it. Only one
// may be armed at a time; it may be armed with a CReadFault.
class CReadHook {
public:
    CReadHook(const std::filesystem::path& file, long nFromOffset, std::function<void()> action);
    ~CReadHook();
    CReadHook(const CReadHook&) = delete;
    CReadHook& operator=(const CReadHook&) = delete;
};
