#include "app/conversion_job.h"

#include "app/failure_cause.h"
#include "lang/multi_language.h"

#include <vector>

namespace {

std::string LangText(const char* szKey) { return CMultiLanguage::LoadLangString(szKey); }

// Only the space character is trimmed; tabs and other white space stay.
std::string TrimSpaces(const std::string& str)
{
    const std::size_t nFirst = str.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    const std::size_t nLast = str.find_last_not_of(' ');
    return str.substr(nFirst, nLast - nFirst + 1);
}

// The engine's progress in the status line. Its phases give no texts: the
// engine reads the recording once, so a damaged recording can still fail the
// run after the sound and the MP4 file have begun, and a stage's text is shown
// only once the run is known to have reached it (LaterStageKeys).
class CStatusEvents : public IConversionEvents {
public:
    explicit CStatusEvents(IConversionHost& host) : m_host(host) {}
    void OnProgress(const ConversionProgress& progress) override
    {
        const int nPercent = ProgressPercent(progress.nBytesDone, progress.nBytesTotal);
        if (nPercent < 0 || nPercent == m_nLastPercent)
            return;
        m_nLastPercent = nPercent;
        m_host.SetProgress(nPercent);
    }

private:
    IConversionHost& m_host;
    int m_nLastPercent = -1;
};

// The result of the MP4 file's stage as the message shows it: the status of
// creating the file or of writing its header when that failed, else -1 (a
// packet or the file's end that could not be written, a full disk included),
// whatever the engine's own code; the cause line names the real cause.
int MuxerResult(const ConversionResult& result)
{
    const bool bFileWasOpen = !result.strOutputPath.empty();
    if (bFileWasOpen || result.failure.domain == ErrorDomain::kNone)
        return -1;
    return SignedCode(result.failure);
}

// A failure before the MP4 file is written is the recording's; the sound's
// and the MP4 file's have texts of their own, the latter with the result.
std::string StageMessage(const ConversionResult& result)
{
    switch (result.failure.stage) {
    case ConversionStage::kEncodeAudio: return LangText("Vantrel.AudioNotSupport");
    case ConversionStage::kWriteMp4: return LangText("Vantrel.TranslateFail") + ": " + std::to_string(MuxerResult(result));
    default: return LangText("Vantrel.AnalyFail");
    }
}

// The stage texts after the reading's that a finished run reached, in their
// order: a failed recording reached none, a failed sound its own, a failed
// MP4 file (or a success) both.
std::vector<const char*> LaterStageKeys(const ConversionResult& result)
{
    const ConversionStage reached = result.Ok() ? ConversionStage::kWriteMp4 : result.failure.stage;
    switch (reached) {
    case ConversionStage::kEncodeAudio: return {"Vantrel.TranslateAudio"};
    case ConversionStage::kWriteMp4: return {"Vantrel.TranslateAudio", "Vantrel.CreateVideo"};
    default: return {};
    }
}

// The stage's text, then the cause on a second line.
std::string MessageFor(const ConversionResult& result)
{
    if (result.Ok())
        return LangText("Vantrel.TranslateSuccess");
    const std::string strCause = CauseLine(result.failure);
    return StageMessage(result) + (strCause.empty() ? "" : "\n" + strCause);
}

class CConversionRun {
public:
    CConversionRun(IConversionHost& host, const ConversionEngine& engine, std::stop_token stop)
        : m_host(host), m_engine(engine), m_stop(std::move(stop))
    {
    }
    ConversionOutcome Run();

private:
    void SetStatus(const char* szKey) { m_host.SetStatusText(LangText(szKey)); }
    // Shows the run's message and its closing status text.
    ConversionOutcome Finish(const std::string& strMessage);

    IConversionHost& m_host;
    const ConversionEngine& m_engine;
    std::stop_token m_stop;
    ConversionOutcome m_outcome;
};

ConversionOutcome CConversionRun::Finish(const std::string& strMessage)
{
    m_host.ShowMessage(strMessage);
    m_outcome.strMessage = strMessage;
    SetStatus("Vantrel.TranslateOver");
    return m_outcome;
}

ConversionOutcome CConversionRun::Run()
{
    m_host.SetStatusText("");
    ConversionRequest request;
    request.strRecordingPath = TrimSpaces(m_host.GetRecordingPathText());
    request.strOutputFolder = TrimSpaces(m_host.GetOutputFolderText());
    if (request.strRecordingPath.empty())
        return Finish(LangText("Vantrel.NoVideoFile"));
    if (request.strOutputFolder.empty())
        return Finish(LangText("Vantrel.NoPath"));

    SetStatus("Vantrel.StartTranslate");
    SetStatus("Vantrel.TranslateData");
    CStatusEvents events(m_host);
    m_outcome.result = m_engine(request, events, m_stop);
    m_outcome.bSucceeded = m_outcome.result.Ok();
    if (m_outcome.bSucceeded)
        m_outcome.strOutputPath = m_outcome.result.strOutputPath;
    if (m_outcome.result.Stopped()) {
        SetStatus("Vantrel.TranslateOver");
        return m_outcome;
    }
    for (const char* szKey : LaterStageKeys(m_outcome.result))
        SetStatus(szKey);
    return Finish(MessageFor(m_outcome.result));
}

} // namespace

ConversionOutcome RunConversionJob(IConversionHost& host, std::stop_token stop)
{
    return RunConversionJob(host, ConvertRecording, std::move(stop));
}

ConversionOutcome RunConversionJob(IConversionHost& host, const ConversionEngine& engine, std::stop_token stop)
{
    return CConversionRun(host, engine, std::move(stop)).Run();
}
