/*
 * Writes the program's output lines around a live status line on stderr, and turns rates, error
 * codes, faults and hashes into the text and JSON of those lines. PrintJsonLine,
 * PrintRecordingError, PrintSalvageSummary and the LinesToStderr stream end in PrintLine, which
 * takes the status away, writes the line and draws the status again under g_outputMutex.
 * SetStatusLine shares that mutex and the stored status text.
 */
#include "cli/cli_support.h"

#include "convert/conversion_result.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {

// Guards g_strStatusLine and holds the clear, write and redraw of one line together. It is not
// recursive: the functions named Locked expect the caller to hold it and must not take it again.
std::mutex g_outputMutex;
std::string g_strStatusLine; // as drawn on stderr

void ClearStatusLocked()
{
    // With no status drawn nothing is sent, which keeps the escape codes out of a redirected
    // stderr.
    if (!g_strStatusLine.empty())
        std::fputs("\r\033[K", stderr);
}

void DrawStatusLocked()
{
    if (!g_strStatusLine.empty()) {
        std::fputs(g_strStatusLine.c_str(), stderr);
        std::fflush(stderr);
    }
}

} // namespace

void PrintLine(std::FILE* pStream, const std::string& strLine)
{
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    ClearStatusLocked();
    std::fputs(strLine.c_str(), pStream);
    std::fputc('\n', pStream);
    // The line must leave its buffer before the status is redrawn: stdout and stderr are separate
    // streams, and a late line would land behind the status on a shared terminal.
    std::fflush(pStream);
    DrawStatusLocked();
}

void PrintJsonLine(const nlohmann::ordered_json& object, std::FILE* pStream)
{
    // Indent -1 gives the compact form, and line breaks inside strings are escaped, so one object
    // stays one line.
    PrintLine(pStream, object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void SetStatusLine(const std::string& strLine)
{
    const std::lock_guard<std::mutex> lock(g_outputMutex);
    if (strLine == g_strStatusLine)
        return;
    // Clearing comes before the assignment because ClearStatusLocked looks at the old text to see
    // whether something is on the screen.
    ClearStatusLocked();
    g_strStatusLine = strLine;
    DrawStatusLocked();
    // DrawStatusLocked does not flush for an empty status, so this sends out the clearing alone.
    std::fflush(stderr);
}

namespace {

// Gathers what is written until a line is complete.
ssize_t WriteLines(void* pCookie, const char* pData, std::size_t nBytes)
{
    // One write may hold part of a line or several: "ab\ncd" prints "ab" and leaves "cd" until a
    // later write brings its line end.
    auto& strPending = *static_cast<std::string*>(pCookie);
    strPending.append(pData, nBytes);
    for (std::size_t nEnd = strPending.find('\n'); nEnd != std::string::npos; nEnd = strPending.find('\n')) {
        PrintLine(stderr, strPending.substr(0, nEnd));
        strPending.erase(0, nEnd + 1);
    }
    // The whole chunk counts as taken, since the unfinished rest is kept in strPending; a smaller
    // count would mean a short write to stdio.
    return static_cast<ssize_t>(nBytes);
}

} // namespace

std::FILE* LinesToStderr()
{
    // The stream keeps a pointer to this string, so the string must live as long as the stream;
    // both are made once, on the first call.
    static std::string s_strPending;
    static std::FILE* s_pStream = fopencookie(&s_strPending, "w", {nullptr, WriteLines, nullptr, nullptr});
    return s_pStream != nullptr ? s_pStream : stderr;
}

std::string ProductPathFor(const std::string& strRecordingPath, const std::string& strOutputFolder,
                           const std::string& strSuffix)
{
    const fs::path recording(strRecordingPath);
    const fs::path folder = strOutputFolder.empty() ? recording.parent_path() : fs::path(strOutputFolder);
    // stem() drops just the last extension: "a.b.h264" gives "a.b". For a bare file name the
    // parent folder is empty, and the product path is relative too.
    return (folder / (recording.stem().string() + strSuffix)).string();
}

void PrintRecordingError(const std::string& strRecordingPath, const std::string& strReason)
{
    PrintLine(stderr, "corvex-cli: " + strRecordingPath + ": " + strReason);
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
    // ec can be clear here when the path exists but is not a folder; ENOTDIR then serves as the
    // code.
    nErrno = ec ? ec.value() : ENOTDIR;
    return "cannot create the output folder: " + ErrnoReason(nErrno, strFolder);
}

nlohmann::ordered_json RateJson(const VideoRate& rate)
{
    if (rate.nNum <= 0)
        return nullptr;
    // 25/1 becomes the integer 25, while 30000/1001 becomes a fraction of about 29.97.
    if (rate.nDen == 1)
        return rate.nNum;
    return rate.Value();
}

nlohmann::ordered_json ErrorCodeJson(int nErrorCode)
{
    if (nErrorCode == 0)
        return nullptr;
    // An errno value arrives negated, so -2 is looked up as 2 and gives "ENOENT". A number without
    // a name goes on to the switch and ends as numeric text.
    if (nErrorCode < 0 && nErrorCode > -4096) {
        if (const char* szName = strerrorname_np(-nErrorCode); szName != nullptr)
            return szName;
    }
    switch (nErrorCode) {
    case AVERROR_INVALIDDATA: return "INVALIDDATA";
    case AVERROR_EOF: return "EOF";
    case AVERROR_EXIT: return "EXIT";
    case AVERROR_BUG: return "BUG";
    default: break;
    }
    // Widened before the negation, as the lowest int has no positive int counterpart.
    return "FFMPEG_" + std::to_string(-static_cast<long long>(nErrorCode));
}

std::string VersionText() { return std::string("corvex-cli ") + CORVEX_VERSION; }

std::string Sha256SumLine(const std::string& strHash, const std::string& strPath)
{
    std::string strEscaped;
    for (const char c : strPath) {
        if (c == '\\')
            strEscaped += "\\\\";
        else if (c == '\n')
            strEscaped += "\\n";
        else if (c == '\r')
            strEscaped += "\\r";
        else
            strEscaped += c;
    }
    // Each escape adds one character, so a longer text shows that something was escaped: a\b grows
    // from 3 to 4.
    const bool bEscaped = strEscaped.size() != strPath.size();
    return (bEscaped ? "\\" : "") + strHash + "  " + strEscaped;
}

nlohmann::ordered_json FaultsJson(const std::vector<ConversionFault>& faults)
{
    // An explicit array, so that an empty list gives [] and not null.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ConversionFault& fault : faults)
        array.push_back({{"offset", fault.nOffset}, {"kind", fault.strKind}});
    return array;
}

void PrintSalvageSummary(const std::string& strRecordingPath, const std::vector<ConversionFault>& faults)
{
    if (!faults.empty())
        PrintRecordingError(strRecordingPath, "salvaged: passed over " + std::to_string(faults.size())
                                                  + " malformed audio packet(s), the first at byte "
                                                  + std::to_string(faults.front().nOffset));
}

std::string WithSha256SumLines(const std::string& strFirst, const std::string& strRecordingHash,
                               const std::string& strRecording, const std::string& strMp4Hash,
                               const std::string& strMp4)
{
    // The last line has no line end because PrintLine adds it.
    return strFirst + "\n" + Sha256SumLine(strRecordingHash, strRecording) + "\n" + Sha256SumLine(strMp4Hash, strMp4);
}

void AddFailureJson(nlohmann::ordered_json& object, const ConversionResult& result)
{
    object["error"] = result.strReason;
    object["stage"] = ValueOrNull(!result.Stopped(), StageDescription(result.stage));
    object["code"] = ErrorCodeJson(result.nErrorCode);
}

void AddSalvageHint(ConversionResult& result, bool bSalvage)
{
    // Both conditions are needed: a file that cannot be opened, or a failure while writing, is
    // nothing that salvaging helps with.
    const bool bDamaged = result.stage == ConversionStage::kReadRecording && result.nErrorCode == AVERROR_INVALIDDATA;
    if (bDamaged && !bSalvage)
        result.strReason += "; --salvage may rescue the rest";
}

FrameTiming TimingNamed(const std::string& strName)
{
    return strName == "audio" ? FrameTiming::kAudio : FrameTiming::kRate;
}

// 1.23456 becomes 1234.56, then 1235, then 1.235.
double RoundedToMilliseconds(double dSeconds) { return std::round(dSeconds * 1000.0) / 1000.0; }
