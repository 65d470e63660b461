#pragma once
#include <functional>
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
    int nFrameRate = 0;        // the recording's, 0 when the video stream's own timing was used
    std::string strOutputPath; // the MP4 file written, when bSucceeded
    std::string strMessage;    // the text of the last message shown
};

// The three stages the job runs, in order. RunConversionJob(host) uses
// SplitRecording, EncodeAudioToAac and MuxToMp4; tests put stand-ins here to
// reach results the real stages do not give on demand.
struct ConversionStages {
    std::function<int(const char* szRecordingPath, const char* szAlawPath, const char* szVideoPath, int* pFrameRate)>
        split;
    std::function<int(std::string strAlawPath, std::string strAacPath)> encodeAudio;
    std::function<int(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate,
                      std::string* pStrOutputFile)>
        mux;
};
ConversionStages RealConversionStages();

// Runs one conversion synchronously: check the paths, split, encode the
// audio, mux, report, clean up. The intermediate files live in a private
// folder in the system's temporary folder that is gone when the call returns.
ConversionOutcome RunConversionJob(IConversionHost& host);
ConversionOutcome RunConversionJob(IConversionHost& host, const ConversionStages& stages);
