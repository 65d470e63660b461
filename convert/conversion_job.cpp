#include "convert/conversion_job.h"

#include "convert/aac_encoder.h"
#include "convert/format_local_time.h"
#include "convert/log.h"
#include "convert/mp4_muxer.h"
#include "convert/recording_splitter.h"
#include "convert/scoped_temp_folder.h"
#include "lang/multi_language.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Used for the video file when the recording's own extension is missing or
// is not a plain run of letters and digits.
constexpr char kNeutralVideoExtension[] = "es";
// Longer extensions would risk a file name over the file system's limit.
constexpr std::size_t kMaxVideoExtensionLength = 16;

constexpr char kAlawFileName[] = "tempG711a.pcm";
constexpr char kVideoFileStem[] = "tempH26x.";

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

bool IsAsciiLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The text after the last "." of the recording's file name, when it is a
// usable extension. "/" and "." are single bytes in UTF-8 and never part of
// a multi-byte character, so a plain byte search is safe.
std::string VideoExtensionOf(const std::string& strRecordingPath)
{
    const std::size_t nSlash = strRecordingPath.rfind('/');
    const std::string strName = nSlash == std::string::npos ? strRecordingPath : strRecordingPath.substr(nSlash + 1);
    const std::size_t nDot = strName.rfind('.');
    if (nDot == std::string::npos)
        return kNeutralVideoExtension;
    const std::string strExtension = strName.substr(nDot + 1);
    const bool bUsable = !strExtension.empty() && strExtension.size() <= kMaxVideoExtensionLength
        && std::all_of(strExtension.begin(), strExtension.end(), IsAsciiLetterOrDigit);
    return bUsable ? strExtension : kNeutralVideoExtension;
}

// The AAC file when it has content, no audio when it is empty, and the A-law
// file when the AAC file cannot be examined.
std::string ChooseAudioInput(const fs::path& aacPath, const fs::path& alawPath)
{
    std::error_code ec;
    const auto nSize = fs::file_size(aacPath, ec);
    if (ec)
        return alawPath.string();
    return nSize > 0 ? aacPath.string() : std::string();
}

class CConversionRun {
public:
    CConversionRun(IConversionHost& host, const ConversionStages& stages) : m_host(host), m_stages(stages) {}
    ConversionOutcome Run();

private:
    ConversionOutcome RunStages(const std::string& strVideoPath, const std::string& strOutPath, std::int64_t tm);
    void SetStatus(const char* szKey) { m_host.SetStatusText(LangText(szKey)); }
    // Shows the run's message and its closing status text.
    ConversionOutcome Finish(const std::string& strMessage);

    IConversionHost& m_host;
    const ConversionStages& m_stages;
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
    const std::string strVideoPath = TrimSpaces(m_host.GetRecordingPathText());
    const std::string strOutPath = TrimSpaces(m_host.GetOutputFolderText());
    const std::int64_t tm = static_cast<std::int64_t>(std::time(nullptr));

    if (strVideoPath.empty())
        return Finish(LangText("Vantrel.NoVideoFile"));
    if (strOutPath.empty())
        return Finish(LangText("Vantrel.NoPath"));
    return RunStages(strVideoPath, strOutPath, tm);
}

ConversionOutcome CConversionRun::RunStages(const std::string& strVideoPath, const std::string& strOutPath,
                                            std::int64_t tm)
{
    SetStatus("Vantrel.StartTranslate");
    const std::string csFileExtName = VideoExtensionOf(strVideoPath);
    SetStatus("Vantrel.TranslateData");

    // The intermediate files go with it when the run returns, whatever the outcome.
    CScopedTempFolder workFolder("corvex-job-");
    if (!workFolder.IsCreated()) {
        CorvexLog("Could not create a working folder: %s\n", std::strerror(workFolder.CreationError()));
        return Finish(LangText("Vantrel.AnalyFail"));
    }
    const fs::path alawPath = workFolder.Path() / kAlawFileName;
    const fs::path videoPath = workFolder.Path() / (kVideoFileStem + csFileExtName);

    int nVideoFps = 0;
    if (m_stages.split(strVideoPath.c_str(), alawPath.c_str(), videoPath.c_str(), &nVideoFps) != kSplitOk)
        return Finish(LangText("Vantrel.AnalyFail"));

    SetStatus("Vantrel.TranslateAudio");
    const fs::path aacPath = workFolder.Path() / (FormatLocalTime(tm, "%Y-%m-%d-%H-%M-%S") + ".acc");
    if (m_stages.encodeAudio(alawPath.string(), aacPath.string()) != kAacEncodeOk)
        return Finish(LangText("Vantrel.AudioNotSupport"));
    const std::string strAudioPath = ChooseAudioInput(aacPath, alawPath);

    SetStatus("Vantrel.CreateVideo");
    std::string strOutputFile;
    const int nResult = m_stages.mux(videoPath.string(), strAudioPath, strOutPath, &nVideoFps, &strOutputFile);
    m_outcome.bSucceeded = nResult == 1;
    m_outcome.nFrameRate = nVideoFps;
    if (m_outcome.bSucceeded)
        m_outcome.strOutputPath = strOutputFile;
    const std::string strMessage = m_outcome.bSucceeded
        ? LangText("Vantrel.TranslateSuccess")
        : LangText("Vantrel.TranslateFail") + ": " + std::to_string(nResult);
    return Finish(strMessage);
}

} // namespace

ConversionStages RealConversionStages()
{
    ConversionStages stages;
    stages.split = SplitRecording;
    stages.encodeAudio = EncodeAudioToAac;
    stages.mux = [](std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate,
                    std::string* pStrOutputFile) {
        return MuxToMp4(std::move(strVideoPath), std::move(strAudioPath), std::move(strOutPath), pFrameRate,
                        pStrOutputFile);
    };
    return stages;
}

ConversionOutcome RunConversionJob(IConversionHost& host) { return RunConversionJob(host, RealConversionStages()); }

ConversionOutcome RunConversionJob(IConversionHost& host, const ConversionStages& stages)
{
    return CConversionRun(host, stages).Run();
}
