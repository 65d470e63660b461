#pragma once
#include <string>

// Hashes as sha256sum prints them, so that `sha256sum --strict -c` checks
// them.

// A line as sha256sum prints it: "<hash>  <path>", with a backslash in front
// and the path's backslashes and line breaks escaped when it has any. For a
// terminal (bTerminal), a path with a control character is quoted instead,
// as TerminalName quotes it: safe to show, but no longer for sha256sum.
std::string Sha256SumLine(const std::string& strHash, const std::string& strPath, bool bTerminal = false);
// strFirst, then the sha256sum lines of the recording and the MP4 file: one
// text, to be printed in one piece.
std::string WithSha256SumLines(const std::string& strFirst, const std::string& strRecordingHash,
                               const std::string& strRecording, const std::string& strMp4Hash,
                               const std::string& strMp4, bool bTerminal = false);
