#pragma once
#include "tests/fuzz/fuzz_check.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A private folder in the temporary folder for a fuzz target's files, made
// once per process and removed at its end.
class CFuzzFolder {
public:
    explicit CFuzzFolder(const char* szPrefix)
    {
        std::string strTemplate = (std::filesystem::temp_directory_path() / (std::string(szPrefix) + "XXXXXX")).string();
        FuzzCheck(::mkdtemp(strTemplate.data()) != nullptr, "a private work folder");
        m_path = strTemplate;
    }
    ~CFuzzFolder()
    {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    CFuzzFolder(const CFuzzFolder&) = delete;
    CFuzzFolder& operator=(const CFuzzFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
