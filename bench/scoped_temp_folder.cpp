/*
 * Creates a uniquely named folder and deletes it on destruction; an empty m_path marks a failed
 * creation, after which the destructor removes nothing.
 */
#include "bench/scoped_temp_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace fs = std::filesystem;

CScopedTempFolder::CScopedTempFolder(const fs::path& parent, const std::string& strPrefix)
{
    std::string strTemplate = (parent / (strPrefix + "XXXXXX")).string();
    // mkdtemp replaces the six X in place, so strTemplate holds the real name afterwards.
    if (mkdtemp(strTemplate.data()) == nullptr) {
        m_nCreationError = errno;
        return;
    }
    m_path = strTemplate;
}

namespace {
fs::path SystemTempFolder()
{
    std::error_code ec;
    fs::path folder = fs::temp_directory_path(ec);
    // An unusable TMPDIR is reported by mkdtemp below, on the folder it names.
    if (ec) {
        const char* szTmpDir = std::getenv("TMPDIR");
        folder = szTmpDir != nullptr && *szTmpDir != '\0' ? fs::path(szTmpDir) : fs::path("/tmp");
    }
    return folder;
}
} // namespace

CScopedTempFolder::CScopedTempFolder(const std::string& strPrefix)
    : CScopedTempFolder(SystemTempFolder(), strPrefix)
{
}

CScopedTempFolder::~CScopedTempFolder()
{
    if (m_path.empty())
        return;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(m_path, ec);
}
