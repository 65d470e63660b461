#pragma once
#include <cstdio>
#include <memory>

// A stdio file that is closed when it goes out of scope. Where the result of
// the close matters, release() the file and fclose it explicitly.
struct FileCloser {
    void operator()(std::FILE* pFile) const { std::fclose(pFile); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;
