#pragma once
#include <string>

// Where the commands put what they write.

// The path of a product of the recording: named after the recording with
// strSuffix in place of its extension ("cam1.h265" + ".alaw" -> "cam1.alaw"),
// in strOutputFolder, or in the recording's own folder when that is empty.
std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix);
// Creates the output folder with its parents when it is missing; the reason
// (and nErrno) when it cannot, else empty.
std::string CreateOutputFolder(const std::string& strFolder, int& nErrno);
