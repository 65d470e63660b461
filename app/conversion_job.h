#pragma once
#include "convert/conversion_engine.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>

// What the conversion job needs of whoever started it: the desktop worker,
// or a test.
class IConversionHost {
public:
    virtual ~IConversionHost() = default;
    virtual std::string GetRecordingPathText() = 0;
    virtual std::string GetOutputFolderText() = 0;
    virtual void SetStatusText(const std::string& strText) = 0;
    virtual void ShowMessage(const std::string& strText) = 0;
    // How much of the recording is done, 0 to 100, each time that changes
    // while the engine runs; the stage text stays what SetStatusText gave.
    virtual void SetProgress(int /*nPercent*/) {}
};

// How one run ended, for callers that report more than the host's texts.
struct ConversionOutcome {
    bool bSucceeded = false;
    std::string strOutputPath; // the MP4 file written, when bSucceeded
    std::string strMessage;    // the text of the last message shown
    ConversionResult result;   // the engine's, when it ran
};

// The engine the job runs; tests put a stand-in here to reach results the
// real engine does not give on demand.
using ConversionEngine =
    std::function<ConversionResult(const ConversionRequest&, IConversionEvents&, std::stop_token)>;


// Runs one conversion on the calling thread: check the paths, run the engine
// with the stage texts and the progress in the status line, report the
// outcome. The MP4 file is named after the local time when it is opened. A
// run stopped through the token shows no message, only the closing text.
// The host is called on the calling thread only.
ConversionOutcome RunConversionJob(IConversionHost& host, std::stop_token stop = {});
ConversionOutcome RunConversionJob(IConversionHost& host, const ConversionEngine& engine, std::stop_token stop = {});
