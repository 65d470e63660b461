#pragma once
#include <filesystem>
#include <string>

// A private folder made with mkdtemp (mode 0700, a name no other run can
// take) and removed with everything in it when the object goes out of scope.
class CScopedTempFolder {
public:
    // Creates "<parent>/<prefix>XXXXXX". IsCreated() tells whether it worked.
    CScopedTempFolder(const std::filesystem::path& parent, const std::string& strPrefix);
    // In the system's temporary folder (TMPDIR, else /tmp).
    explicit CScopedTempFolder(const std::string& strPrefix);
    ~CScopedTempFolder();
    CScopedTempFolder(const CScopedTempFolder&) = delete;
    CScopedTempFolder& operator=(const CScopedTempFolder&) = delete;

    bool IsCreated() const { return !m_path.empty(); }
    const std::filesystem::path& Path() const { return m_path; }
    // errno of the failed creation, 0 when the folder exists.
    int CreationError() const { return m_nCreationError; }

private:
    std::filesystem::path m_path;
    int m_nCreationError = 0;
};
