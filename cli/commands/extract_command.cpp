// corvex-cli extract: splits recordings into their elementary video file and
// their audio (raw A-law, or a 16-bit PCM WAV file with --wav).
#include "cli/commands/commands.h"
#include "cli/output/output_paths.h"
#include "cli/output/recording_messages.h"
#include "cli/output/result_json.h"
#include "cli/output/terminal_lines.h"
#include "convert/audio/alaw.h"
#include "convert/conversion_result.h"
#include "convert/support/failure_reasons.h"
#include "convert/mp4/created_files.h"
#include "convert/recording/recording_info.h"
#include "convert/stages/recording_splitter.h"
#include "convert/stages/scoped_temp_folder.h"
#include "convert/support/file_ptr.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ExtractOptions {
    std::string strOutputFolder;
    bool bWav = false;
    bool bJson = false;
    bool bSalvage = false;
    std::vector<std::string> recordings;
};

struct ExtractResult {
    bool bOk = false;
    std::string strError;
    int nFrameRate = 0; // the info header's
    VideoRate frameRate;  // what a conversion would use
    FrameRateSource frameRateSource = FrameRateSource::kHeader;
    std::string strVideo;
    std::string strAudio;
    std::vector<ConversionFault> faults; // passed over with --salvage
};

// "cam1.h265" -> "cam1.video.h265"
std::string VideoSuffixFor(const std::string& strRecording)
{
    return ".video" + fs::path(strRecording).extension().string();
}

std::string MalformedPacketReason(const SplitReport& report)
{
    const char* szWhat = report.nResult == kSplitFailed ? "it holds no audio" : "its length is over 4096 bytes";
    return std::string("an audio packet is malformed: ") + szWhat + " (the packet at byte "
        + std::to_string(report.malformed->nOffset) + "); --salvage may rescue the rest";
}

std::string SplitFailureReason(const SplitReport& report, const std::string& strRecording)
{
    if (report.malformed)
        return MalformedPacketReason(report);
    switch (report.nResult) {
    case kSplitOpenFailed:
        return report.nOpenErrno != 0 ? OpenReason(report.nOpenErrno, strRecording) : "an output file cannot be opened";
    case kSplitReadFailed:
        return "the recording cannot be read (an I/O error, or it is not a file)";
    case kSplitFailed:
        return "an output file could not be replaced";
    case kSplitWriteFailed:
        return "an output file could not be written (disk full or I/O error)";
    case kSplitOutOfMemory:
        return "not enough memory";
    default:
        return "splitting failed for an unknown reason";
    }
}

// Creates the output file; false with the reason when it exists or cannot be
// created.
bool CreateOutput(CCreatedFiles& created, const std::string& strPath, int& fd, std::string& strError)
{
    fd = created.CreateNew(strPath);
    if (fd >= 0)
        return true;
    strError = (errno == EEXIST) ? strPath + " already exists; it is not overwritten"
                                 : "cannot create " + strPath + " (" + std::strerror(errno) + ")";
    return false;
}

void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<unsigned char>(nValue >> (8 * i)));
}

// The 44-byte header of a WAV file of 16-bit PCM, 8000 Hz, mono.
std::vector<unsigned char> WavHeader(std::uint32_t nDataBytes)
{
    constexpr std::uint32_t nSampleRate = 8000;
    constexpr std::uint32_t nBytesPerSample = 2;
    std::vector<unsigned char> header;
    auto putText = [&](const char* sz) { header.insert(header.end(), sz, sz + 4); };
    putText("RIFF");
    PutLittleEndian(header, 36 + nDataBytes, 4);
    putText("WAVE");
    putText("fmt ");
    PutLittleEndian(header, 16, 4);                          // size of the format block
    PutLittleEndian(header, 1, 2);                           // PCM
    PutLittleEndian(header, 1, 2);                           // one channel
    PutLittleEndian(header, nSampleRate, 4);
    PutLittleEndian(header, nSampleRate * nBytesPerSample, 4); // bytes per second
    PutLittleEndian(header, nBytesPerSample, 2);             // bytes per frame
    PutLittleEndian(header, 16, 2);                          // bits per sample
    putText("data");
    PutLittleEndian(header, nDataBytes, 4);
    return header;
}

// Decodes the raw A-law file into the WAV file, which it closes.
bool WriteWav(const std::string& strAlawPath, FilePtr wav, std::string& strError)
{
    FilePtr alaw(std::fopen(strAlawPath.c_str(), "rb"));
    std::error_code ec;
    const std::uintmax_t nCodes = fs::file_size(strAlawPath, ec);
    if (!alaw || ec) {
        strError = "the extracted audio cannot be read back";
        return false;
    }
    constexpr std::uintmax_t nMaxDataBytes = 0xFFFFFFFFu - 36;
    if (2 * nCodes > nMaxDataBytes) {
        strError = "the audio is too long for a WAV file";
        return false;
    }
    const std::vector<unsigned char> header = WavHeader(static_cast<std::uint32_t>(2 * nCodes));
    bool bWritten = std::fwrite(header.data(), 1, header.size(), wav.get()) == header.size();

    std::vector<unsigned char> codes(4096);
    std::vector<std::int16_t> samples(codes.size());
    std::vector<unsigned char> bytes(2 * codes.size());
    std::uintmax_t nDecoded = 0;
    while (bWritten) {
        const std::size_t nRead = std::fread(codes.data(), 1, codes.size(), alaw.get());
        if (nRead == 0)
            break;
        DecodeALaw(samples.data(), codes.data(), static_cast<int>(nRead));
        for (std::size_t i = 0; i < nRead; ++i) {
            const auto nSample = static_cast<std::uint16_t>(samples[i]);
            bytes[2 * i] = static_cast<unsigned char>(nSample & 0xFF);
            bytes[2 * i + 1] = static_cast<unsigned char>(nSample >> 8);
        }
        bWritten = std::fwrite(bytes.data(), 1, 2 * nRead, wav.get()) == 2 * nRead;
        nDecoded += nRead;
    }
    const bool bClosed = std::fclose(wav.release()) == 0;
    if (nDecoded != nCodes && bWritten) {
        strError = "the extracted audio cannot be read back";
        return false;
    }
    if (!bWritten || !bClosed) {
        strError = "an output file could not be written (disk full or I/O error)";
        return false;
    }
    return true;
}

// The header's rate; when it gives none, the recording is read once more for
// the stream's own timing or the sound's clock, as a conversion decides.
void DecideFrameRate(const std::string& strRecording, bool bSalvage, ExtractResult& result)
{
    result.frameRate = {result.nFrameRate, 1};
    if (result.nFrameRate != 0)
        return;
    RecordingInfo info;
    ReadRecordingInfo(strRecording, info, {}, {.bSalvage = bSalvage});
    result.frameRate = info.frameRate;
    result.frameRateSource = info.frameRateSource;
}

ExtractResult ExtractRecording(const std::string& strRecording, const ExtractOptions& options)
{
    ExtractResult result;
    CCreatedFiles created;
    const std::string strVideo = ProductPathFor(strRecording, options.strOutputFolder, VideoSuffixFor(strRecording));
    const std::string strAudio = ProductPathFor(strRecording, options.strOutputFolder, options.bWav ? ".wav" : ".alaw");
    int fdVideo = -1;
    int fdAudio = -1;
    if (!CreateOutput(created, strVideo, fdVideo, result.strError))
        return result;
    ::close(fdVideo);
    if (!CreateOutput(created, strAudio, fdAudio, result.strError))
        return result;
    FilePtr wav;
    std::string strAlaw = strAudio;
    std::optional<CScopedTempFolder> alawFolder; // with --wav: holds the A-law file that the WAV file is decoded from
    if (options.bWav) {
        alawFolder.emplace("corvex-");
        wav.reset(alawFolder->IsCreated() ? fdopen(fdAudio, "wb") : nullptr);
        if (!wav) {
            const int nError = alawFolder->IsCreated() ? errno : alawFolder->CreationError();
            ::close(fdAudio);
            result.strError = std::string("cannot create a temporary file (") + std::strerror(nError) + ")";
            return result;
        }
        strAlaw = (alawFolder->Path() / "audio.alaw").string();
    } else {
        ::close(fdAudio);
    }

    SplitReport split = SplitRecordingWith(strRecording.c_str(), strAlaw.c_str(), strVideo.c_str(),
                                           {.bSalvage = options.bSalvage});
    result.nFrameRate = split.nFrameRate;
    std::error_code ec;
    if (split.nResult != kSplitOk) {
        result.strError = SplitFailureReason(split, strRecording);
        return result;
    }
    if (fs::file_size(strVideo, ec) == 0 && !ec) { // the first info header always leaves one byte
        result.strError = "the recording holds no info header";
        return result;
    }
    if (options.bWav && !WriteWav(strAlaw, std::move(wav), result.strError))
        return result;

    DecideFrameRate(strRecording, options.bSalvage, result);
    created.Keep();
    result.bOk = true;
    result.faults = std::move(split.faults);
    result.strVideo = strVideo;
    result.strAudio = strAudio;
    return result;
}

void Report(const std::string& strRecording, const ExtractResult& result, bool bJson)
{
    if (!result.bOk)
        PrintRecordingMessage(strRecording, result.strError);
    PrintSalvageSummary(strRecording, result.faults);
    if (bJson) {
        nlohmann::ordered_json object = {{"recording", strRecording}, {"ok", result.bOk}};
        if (result.bOk) {
            object["frame_rate"] = RateJson(result.frameRate);
            object["frame_rate_source"] = FrameRateSourceName(result.frameRateSource);
            object["header_frame_rate"] = result.nFrameRate;
            object["video"] = result.strVideo;
            object["audio"] = result.strAudio;
            object["faults"] = FaultsJson(result.faults);
        } else {
            object["error"] = result.strError;
            object["frame_rate"] = nullptr;
            object["video"] = nullptr;
            object["audio"] = nullptr;
        }
        PrintJsonLine(object);
    } else if (result.bOk) {
        char szRate[48];
        std::snprintf(szRate, sizeof szRate, "%.6g fps (%s)", result.frameRate.Value(),
                      FrameRateSourceName(result.frameRateSource));
        PrintLine(stdout, strRecording + ": frame rate " + szRate + "; video " + result.strVideo + "; audio "
                              + result.strAudio);
    }
}

int RunExtract(const ExtractOptions& options)
{
    int nErrno = 0;
    if (const std::string strReason = CreateOutputFolder(options.strOutputFolder, nErrno); !strReason.empty()) {
        ExtractResult failed;
        failed.strError = strReason;
        for (const std::string& strRecording : options.recordings)
            Report(strRecording, failed, options.bJson);
        return 1;
    }
    int nExitCode = 0;
    for (const std::string& strRecording : options.recordings) {
        const ExtractResult result = ExtractRecording(strRecording, options);
        Report(strRecording, result, options.bJson);
        if (!result.bOk)
            nExitCode = 1;
    }
    return nExitCode;
}

} // namespace

void AddExtractCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand("extract", "Split recordings into their video and audio streams");
    auto pOptions = std::make_shared<ExtractOptions>();
    pCommand->add_option("-o,--output-dir", pOptions->strOutputFolder,
                         "Folder for the extracted files, created with its parents when missing "
                         "(default: each recording's own folder)");
    pCommand->add_flag("--wav", pOptions->bWav, "Write the audio as a 16-bit PCM WAV file (8000 Hz, mono)");
    pCommand->add_flag("--salvage", pOptions->bSalvage,
                       "Pass over malformed audio packets (damaged recordings) instead of failing; "
                       "they are listed as faults");
    pCommand->add_flag("--json", pOptions->bJson, "Print one JSON object per recording");
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunExtract(*pOptions); });
}
