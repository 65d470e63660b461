/*
 * Derives a product's path from its recording and makes the folder it goes into; an empty folder
 * stands for the recording's own, which needs no creating.
 */
#include "cli/output/output_paths.h"

#include "convert/support/failure_reasons.h"

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix)
{
    const fs::path recording(strRecordingPath);
    const fs::path folder = strOutputFolder.empty() ? recording.parent_path() : fs::path(strOutputFolder);
    // Only the last extension goes: "cam.1.h265" with ".aac" gives "cam.1.aac".
    return (folder / (recording.stem().string() + strSuffix)).string();
}

std::string CreateOutputFolder(const std::string& strFolder, int& nErrno)
{
    nErrno = 0;
    if (strFolder.empty())
        return {};
    std::error_code ec;
    fs::create_directories(strFolder, ec);
    if (!ec && fs::is_directory(strFolder, ec))
        return {};
    // ec is clear when no call failed but the path is still not a folder, so ENOTDIR fills in.
    nErrno = ec ? ec.value() : ENOTDIR;
    std::error_code ecStatus;
    if (fs::exists(strFolder, ecStatus) && !fs::is_directory(strFolder, ecStatus)) { // -o FILE
        nErrno = ENOTDIR;
        return "cannot create the output folder: not a folder: " + strFolder;
    }
    return "cannot create the output folder: " + ErrnoReason(nErrno, strFolder);
}
