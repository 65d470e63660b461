#include "cli/cli_support.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

void PrintJsonLine(const nlohmann::json& object)
{
    const std::string strLine = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::fprintf(stdout, "%s\n", strLine.c_str());
    std::fflush(stdout);
}

std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix)
{
    const fs::path recording(strRecordingPath);
    const fs::path folder = strOutputFolder.empty() ? recording.parent_path() : fs::path(strOutputFolder);
    return (folder / (recording.stem().string() + strSuffix)).string();
}

void PrintRecordingError(const std::string& strRecordingPath, const std::string& strReason)
{
    std::fprintf(stderr, "corvex-cli: %s: %s\n", strRecordingPath.c_str(), strReason.c_str());
}

CCreatedFiles::~CCreatedFiles()
{
    if (m_bKeep)
        return;
    for (const Created& created : m_files) {
        struct stat now {};
        if (::lstat(created.strPath.c_str(), &now) == 0 && now.st_dev == created.nDevice && now.st_ino == created.nInode)
            ::unlink(created.strPath.c_str());
    }
}

int CCreatedFiles::CreateNew(const std::string& strPath)
{
    const int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    Remember(fd, strPath);
    return fd;
}

void CCreatedFiles::Remember(int fd, const std::string& strPath)
{
    struct stat created {};
    ::fstat(fd, &created);
    m_files.push_back({strPath, created.st_dev, created.st_ino});
}
