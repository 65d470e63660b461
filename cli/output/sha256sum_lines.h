#pragma once
#include <string>

// Hashes as sha256sum prints them, so that `sha256sum -c` checks them.

// A line as sha256sum prints it: "<hash>  <path>", with a backslash in front
// and the path's backslashes and line breaks escaped when it has any.
std::string Sha256SumLine(const std::string& strHash, const std::string& strPath);
// strFirst, then the sha256sum lines of the recording and the MP4 file: one
// text, to be printed in one piece.
std::string WithSha256SumLines(const std::string& strFirst, const std::string& strRecordingHash,
                               const std::string& strRecording, const std::string& strMp4Hash,
                               const std::string& strMp4);
