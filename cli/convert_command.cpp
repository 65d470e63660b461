// corvex-cli convert: one MP4 file per recording, named after it.
#include "cli/cli_support.h"
#include "cli/commands.h"
#include "convert/conversion_engine.h"
#include "convert/log.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The settings of one convert run, shared by all of its recordings. An empty strOutputFolder
// stands for each recording's own folder.
struct ConvertOptions {
    std::string strOutputFolder;
    bool bOverwrite = false;
    bool bJson = false;
    bool bVerbose = false;
    std::vector<std::string> recordings;
};

// With --verbose the engine's phases go to stderr.
class CPhaseLines : public IConversionEvents {
public:
    // Keeps a reference to the name and no copy, so the string must outlive this object.
    // ConvertOne meets this by making it a local that lasts for one conversion.
    CPhaseLines(const std::string& strRecording, bool bVerbose) : m_strRecording(strRecording), m_bVerbose(bVerbose) {}
    void OnPhase(ConversionPhase phase) override
    {
        if (!m_bVerbose)
            return;
        // Any phase other than kReading and kAudioReady is reported as writing, so a newly added
        // phase needs its own branch here.
        const char* szText = phase == ConversionPhase::kReading      ? "reading the recording"
                             : phase == ConversionPhase::kAudioReady ? "encoding the sound"
                                                                     : "writing the MP4 file";
        std::fprintf(stderr, "corvex-cli: %s: %s\n", m_strRecording.c_str(), szText);
    }

private:
    const std::string& m_strRecording;
    bool m_bVerbose;
};

// Why the recording must not be converted to strFinal; empty when it may.
std::string RefusalFor(const std::string& strRecording, const std::string& strFinal)
{
    std::error_code ec;
    // Compares the files themselves and not the spelling of their paths, so a link or a relative
    // path to the recording is recognised too. With the error code passed in, a target that does
    // not exist yet gives false without an exception, and the conversion goes ahead.
    if (fs::equivalent(strRecording, strFinal, ec)) // a recording named "cam1.mp4"
        return "the MP4 file would replace the recording itself";
    return {};
}

ConversionResult ConvertOne(const std::string& strRecording, const ConvertOptions& options)
{
    const std::string strFinal = ProductPathFor(strRecording, options.strOutputFolder, ".mp4");
    // Has to come before ConvertRecording, since with --overwrite the engine is told to replace an
    // existing file. This early return also keeps the refusal's own wording, which the EEXIST
    // branch further down would replace with advice to use --overwrite.
    if (std::string strRefusal = RefusalFor(strRecording, strFinal); !strRefusal.empty())
        return FailedAt(ConversionStage::kWriteMp4, AVERROR(EEXIST), strRefusal);
    ConversionRequest request;
    request.strRecordingPath = strRecording;
    // The engine takes folder and stem apart: "out/cam1.mp4" becomes "out" and "cam1". A bare
    // "cam1.mp4" has an empty parent path, which is turned into "." for the current folder.
    request.strOutputFolder = fs::path(strFinal).parent_path().string();
    if (request.strOutputFolder.empty())
        request.strOutputFolder = ".";
    request.strOutputStem = fs::path(strFinal).stem().string();
    request.existing = options.bOverwrite ? ExistingOutput::kReplace : ExistingOutput::kFail;
    CPhaseLines events(strRecording, options.bVerbose);
    ConversionResult result = ConvertRecording(request, events);
    // Both the code and the stage are checked, so that an EEXIST from another stage keeps its own
    // reason.
    if (result.nErrorCode == AVERROR(EEXIST) && result.stage == ConversionStage::kWriteMp4)
        result.strReason = strFinal + " already exists (--overwrite replaces it)";
    return result;
}

nlohmann::json FrameRateJson(const VideoRate& rate)
{
    // A whole rate is written as an integer, so 25/1 gives 25, while 30000/1001 gives a fraction
    // of about 29.97.
    if (rate.nDen == 1)
        return rate.nNum;
    return rate.Value();
}

void Report(const std::string& strRecording, const ConversionResult& result, bool bJson)
{
    if (bJson) {
        // This object type sorts its keys by name, so the order of the assignments below does not
        // show in the output. "output" is null after a failure; the two branches further down add
        // either the figures or the error and its stage.
        nlohmann::json object = {{"recording", strRecording},
                                 {"output", result.Ok() ? nlohmann::json(result.strOutputPath) : nlohmann::json(nullptr)},
                                 {"ok", result.Ok()}};
        if (result.Ok()) {
            object["frame_rate"] = FrameRateJson(result.frameRate);
            object["frame_rate_source"] = FrameRateSourceName(result.frameRateSource);
            object["video_frames"] = result.nVideoFrames;
            object["audio_samples"] = result.nAudioSamples;
        } else {
            object["error"] = result.strReason;
            object["stage"] = StageDescription(result.stage);
        }
        PrintJsonLine(object);
    } else if (result.Ok()) {
        // Prints the bare path, one per line, which suits scripts; the flush lets a reader on a
        // pipe see each file as soon as it is done.
        std::cout << result.strOutputPath << std::endl;
    } else {
        PrintRecordingError(strRecording, result.strReason);
    }
}

int RunConvert(const ConvertOptions& options)
{
    // The logging is set up once, before the first recording, and applies to the whole run.
    SetLogStream(options.bVerbose ? stderr : nullptr);
    SetLogLevel(options.bVerbose ? LogLevel::kInfo : LogLevel::kError);
    int nExitCode = 0;
    for (const std::string& strRecording : options.recordings) {
        const ConversionResult result = ConvertOne(strRecording, options);
        Report(strRecording, result, options.bJson);
        // Remembers the failure and carries on, so one bad recording does not stop the rest of the
        // batch.
        if (!result.Ok())
            nExitCode = 1;
    }
    return nExitCode;
}

} // namespace

void AddConvertCommand(CLI::App& app, int& nExitCode)
{
    CLI::App* pCommand = app.add_subcommand("convert", "Convert recordings into MP4 files");
    auto pOptions = std::make_shared<ConvertOptions>();
    pCommand->add_option("-o,--output-dir", pOptions->strOutputFolder,
                         "Folder for the MP4 files (default: each recording's own folder)");
    pCommand->add_flag("--overwrite", pOptions->bOverwrite, "Replace MP4 files that already exist");
    pCommand->add_flag("--json", pOptions->bJson, "Print one JSON object per recording");
    pCommand->add_flag("--verbose", pOptions->bVerbose, "Print the stages and diagnostics on stderr");
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    // The options are bound by address, so the callback holds a share in them until it runs;
    // nExitCode is a reference to the caller's variable.
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunConvert(*pOptions); });
}
