#include "cli/cli_support.h"

#include <cstdio>
#include <filesystem>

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
