#pragma once
#include <string>

// What the conversion job needs of whoever started it: the desktop dialog,
// the command line, or a test.
class IConversionHost {
public:
    virtual ~IConversionHost() = default;
    virtual std::string GetRecordingPathText() = 0;
    virtual std::string GetOutputFolderText() = 0;
    virtual void SetStatusText(const std::string& strText) = 0;
    virtual void ShowMessage(const std::string& strText) = 0;
};

// How one run ended, for front ends that report more than the host's texts.
struct ConversionOutcome {
    bool bSucceeded = false;
    int nFrameRate = 0;
    std::string strOutputPath; // the MP4 file written, when bSucceeded
    std::string strMessage;    // the text of the last message shown
};

// Runs one conversion synchronously: check the paths, split, encode the
// audio, mux, report, clean up.
ConversionOutcome RunConversionJob(IConversionHost& host);
