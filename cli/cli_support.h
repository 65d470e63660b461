#pragma once
#include "convert/conversion_engine.h"
#include "convert/conversion_result.h"

#include <nlohmann/json.hpp>
#include <cstdio>
#include <string>
#include <vector>

// Pieces that every corvex-cli sub-command shares.

// The value, or null when it is absent.
template <typename T>
nlohmann::ordered_json ValueOrNull(bool bPresent, const T& value)
{
    return bPresent ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// Every line that corvex-cli writes goes through these: each is written
// whole, one at a time, from any thread; a live status line on stderr is
// taken away first and drawn again after.

// Prints one JSON object on its own line on stdout (or on pStream). Text that
// is not valid UTF-8 (a file name in another encoding) is replaced, never a
// failure.
void PrintJsonLine(const nlohmann::ordered_json& object, std::FILE* pStream = stdout);
// Prints strLine and a line end.
void PrintLine(std::FILE* pStream, const std::string& strLine);
// The live status line at the foot of the terminal (stderr); empty: none.
void SetStatusLine(const std::string& strLine);
// A stream whose lines go to stderr through PrintLine (for the engine's
// diagnostics); its writers must not write at once.
std::FILE* LinesToStderr();

// The path of a product of the recording: named after the recording with
// strSuffix in place of its extension ("cam1.h265" + ".alaw" -> "cam1.alaw"),
// in strOutputFolder, or in the recording's own folder when that is empty.
std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix);

// Prints "corvex-cli: <recording>: <reason>" on stderr.
void PrintRecordingError(const std::string& strRecordingPath, const std::string& strReason);

// Creates the output folder with its parents when it is missing; the reason
// (and nErrno) when it cannot, else empty.
std::string CreateOutputFolder(const std::string& strFolder, int& nErrno);

// A name for an error code of the engine (a negative FFmpeg status, errno
// values as AVERROR(errno)): "ENOENT", "INVALIDDATA", ...; null for 0.
nlohmann::ordered_json ErrorCodeJson(int nErrorCode);

// A frame rate as JSON: a whole number, or a fraction such as 29.97; null
// for none (nNum 0).
nlohmann::ordered_json RateJson(const VideoRate& rate);

// Malformed packets passed over by a salvaging run: as JSON
// ([{"offset":N,"kind":"..."}]), and the line that sums them up on stderr
// ("salvaged: passed over 2 malformed audio packet(s), the first at byte N").
nlohmann::ordered_json FaultsJson(const std::vector<ConversionFault>& faults);
void PrintSalvageSummary(const std::string& strRecordingPath, const std::vector<ConversionFault>& faults);

// The failure's "error", "stage" (null when stopped) and "code" in a JSON
// object.
void AddFailureJson(nlohmann::ordered_json& object, const ConversionResult& result);
// A damaged recording's reason, when salvage was not asked for, names the way
// out: "...; --salvage may rescue the rest".
void AddSalvageHint(ConversionResult& result, bool bSalvage);
// --timing's value: "audio" or "header".
FrameTiming TimingNamed(const std::string& strName);
// Seconds rounded to milliseconds, for JSON.
double RoundedToMilliseconds(double dSeconds);

// A line as sha256sum prints it: "<hash>  <path>", with a backslash in front
// and the path's backslashes and line breaks escaped when it has any.
std::string Sha256SumLine(const std::string& strHash, const std::string& strPath);
// strFirst, then the sha256sum lines of the recording and the MP4 file: one
// text, to be printed in one piece.
std::string WithSha256SumLines(const std::string& strFirst, const std::string& strRecordingHash,
                               const std::string& strRecording, const std::string& strMp4Hash,
                               const std::string& strMp4);

// The program's version, "corvex-cli 1.0".
std::string VersionText();
