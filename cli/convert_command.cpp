#include "cli/cli_support.h"
#include "cli/commands.h"
#include "convert/conversion_job.h"
#include "convert/log.h"
#include "convert/scoped_temp_folder.h"
#include "lang/multi_language.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ConvertOptions {
    std::string strOutputFolder;
    bool bOverwrite = false;
    bool bJson = false;
    bool bVerbose = false;
    std::vector<std::string> recordings;
};

struct ConvertResult {
    bool bOk = false;
    std::string strOutput;
    std::string strError;
    int nFrameRate = 0;
};

// The job's host on the command line: the recording and the staging folder
// as the two path texts; status texts go to stderr with --verbose only.
class CCommandLineHost : public IConversionHost {
public:
    CCommandLineHost(std::string strRecording, std::string strOutputFolder, bool bVerbose)
        : m_strRecording(std::move(strRecording)), m_strOutputFolder(std::move(strOutputFolder)), m_bVerbose(bVerbose)
    {
    }
    std::string GetRecordingPathText() override { return m_strRecording; }
    std::string GetOutputFolderText() override { return m_strOutputFolder; }
    void SetStatusText(const std::string& strText) override
    {
        if (m_bVerbose && !strText.empty())
            std::fprintf(stderr, "corvex-cli: %s: %s\n", m_strRecording.c_str(), strText.c_str());
    }
    void ShowMessage(const std::string&) override {} // the outcome carries the message

private:
    std::string m_strRecording;
    std::string m_strOutputFolder;
    bool m_bVerbose;
};

ConversionOutcome RunJob(const std::string& strRecording, const std::string& strOutputFolder, bool bVerbose)
{
    CCommandLineHost host(strRecording, strOutputFolder, bVerbose);
    return RunConversionJob(host);
}

bool IsBlank(const std::string& str) { return str.find_first_not_of(' ') == std::string::npos; }

// The job trims spaces around the recording path, so such a name would make
// it read another file.
bool HasSurroundingSpaces(const std::string& str) { return str.front() == ' ' || str.back() == ' '; }

// Moves the MP4 file to its final name. Without bOverwrite an existing file
// is never replaced, even one that appeared while the conversion ran.
std::string MoveToFinalName(const std::string& strFrom, const std::string& strTo, bool bOverwrite)
{
    int nResult = bOverwrite ? std::rename(strFrom.c_str(), strTo.c_str())
                             : renameat2(AT_FDCWD, strFrom.c_str(), AT_FDCWD, strTo.c_str(), RENAME_NOREPLACE);
    if (nResult != 0 && !bOverwrite && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE: link() refuses an existing name as well.
        nResult = link(strFrom.c_str(), strTo.c_str());
        if (nResult == 0)
            unlink(strFrom.c_str());
    }
    if (nResult == 0)
        return {};
    if (errno == EEXIST)
        return strTo + " already exists (--overwrite replaces it)";
    return "cannot write " + strTo + ": " + std::strerror(errno);
}

// Why the recording must not be converted to strFinal; empty when it may.
std::string RefusalFor(const std::string& strRecording, const std::string& strFinal, bool bOverwrite)
{
    if (HasSurroundingSpaces(strRecording))
        return "file names that begin or end with a space are not supported";
    std::error_code ec;
    if (fs::equivalent(strRecording, strFinal, ec)) // a recording named "cam1.mp4"
        return "the MP4 file would replace the recording itself";
    if (!bOverwrite && fs::symlink_status(strFinal, ec).type() != fs::file_type::not_found)
        return strFinal + " already exists (--overwrite replaces it)";
    return {};
}

ConvertResult ConvertOne(const std::string& strRecording, const ConvertOptions& options)
{
    ConvertResult result;
    if (IsBlank(strRecording)) { // the job reports the missing recording
        result.strError = RunJob(strRecording, ".", options.bVerbose).strMessage;
        return result;
    }
    const std::string strFinal = ProductPathFor(strRecording, options.strOutputFolder, ".mp4");
    result.strError = RefusalFor(strRecording, strFinal, options.bOverwrite);
    if (!result.strError.empty())
        return result;
    // A private folder beside the final file (same file system, so the move
    // is a rename); it goes, with anything a failed run left in it, at the end.
    fs::path outputFolder = fs::path(strFinal).parent_path();
    if (outputFolder.empty())
        outputFolder = ".";
    const CScopedTempFolder staging(outputFolder, ".corvex-staging-");
    if (!staging.IsCreated()) {
        result.strError = "cannot write into " + outputFolder.string() + ": " + std::strerror(staging.CreationError());
        return result;
    }
    const ConversionOutcome outcome = RunJob(strRecording, staging.Path().string(), options.bVerbose);
    result.nFrameRate = outcome.nFrameRate;
    if (!outcome.bSucceeded) {
        result.strError = outcome.strMessage;
        return result;
    }
    result.strError = MoveToFinalName(outcome.strOutputPath, strFinal, options.bOverwrite);
    result.bOk = result.strError.empty();
    if (result.bOk)
        result.strOutput = strFinal;
    return result;
}

void Report(const std::string& strRecording, const ConvertResult& result, bool bJson)
{
    if (bJson) {
        nlohmann::json object = {{"recording", strRecording},
                                 {"output", result.bOk ? nlohmann::json(result.strOutput) : nlohmann::json(nullptr)},
                                 {"ok", result.bOk},
                                 {"frame_rate", result.nFrameRate}};
        if (!result.bOk)
            object["error"] = result.strError;
        PrintJsonLine(object);
    } else if (result.bOk) {
        std::cout << result.strOutput << std::endl;
    } else {
        PrintRecordingError(strRecording, result.strError);
    }
}

int RunConvert(const ConvertOptions& options)
{
    SetLogStream(options.bVerbose ? stderr : nullptr);
    CMultiLanguage::InitLanguage();
    int nExitCode = 0;
    for (const std::string& strRecording : options.recordings) {
        const ConvertResult result = ConvertOne(strRecording, options);
        Report(strRecording, result, options.bJson);
        if (!result.bOk)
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
    pCommand->add_flag("--verbose", pOptions->bVerbose, "Print progress and diagnostics on stderr");
    pCommand->add_option("recordings", pOptions->recordings, "Device recordings (.h264, .h265)")->required();
    pCommand->callback([pOptions, &nExitCode] { nExitCode = RunConvert(*pOptions); });
}
