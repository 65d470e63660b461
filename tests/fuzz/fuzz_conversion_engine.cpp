// Fuzz target: the conversion engine on a recording held in memory. A run
// ends either ok, with its MP4 file alone in the output folder, or failed,
// with a stage and a reason and nothing left in the folder; the events come
// in order.
#include "convert/conversion_engine.h"
#include "convert/support/log.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/support/memory_input.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private folder for the MP4 files, made once per process.
class COutputFolder {
public:
    COutputFolder()
    {
        std::string strTemplate = (fs::temp_directory_path() / "corvex-fuzz-XXXXXX").string();
        FuzzCheck(::mkdtemp(strTemplate.data()) != nullptr, "a private output folder");
        m_path = strTemplate;
    }
    ~COutputFolder()
    {
        std::error_code error;
        fs::remove_all(m_path, error);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

const COutputFolder& OutputFolder()
{
    static const COutputFolder folder;
    return folder;
}

std::vector<fs::path> FilesIn(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        files.push_back(entry.path());
    return files;
}

class CCheckingEvents : public IConversionEvents {
public:
    explicit CCheckingEvents(std::uint64_t nTotal) : m_nTotal(nTotal) {}

    void OnPhase(ConversionPhase phase) override
    {
        FuzzCheck(m_nPhases == 0 || phase > m_lastPhase, "each phase at most once, in order");
        m_lastPhase = phase;
        ++m_nPhases;
    }

    void OnProgress(const ConversionProgress& progress) override
    {
        FuzzCheck(progress.nBytesTotal == m_nTotal, "progress of the recording's size");
        FuzzCheck(progress.nBytesDone >= m_nLastDone && progress.nBytesDone <= m_nTotal, "progress grows within it");
        m_nLastDone = progress.nBytesDone;
    }

    std::uint64_t LastDone() const { return m_nLastDone; }

private:
    std::uint64_t m_nTotal;
    ConversionPhase m_lastPhase = ConversionPhase::kReading;
    int m_nPhases = 0;
    std::uint64_t m_nLastDone = 0;
};

void CheckSuccess(const ConversionResult& result, const CCheckingEvents& events, std::uint64_t nSize)
{
    const fs::path output = result.strOutputPath;
    FuzzCheck(result.failure.stage == ConversionStage::kNone, "a success has no failed stage");
    const std::vector<fs::path> files = FilesIn(OutputFolder().Path());
    FuzzCheck(files.size() == 1 && !output.empty() && fs::equivalent(files.front(), output),
              "a success leaves its MP4 file alone in the folder");
    FuzzCheck(result.nBytesRead == nSize && events.LastDone() == nSize, "a success read the whole recording");
    FuzzCheck(result.nVideoFrames > 0, "a success wrote video");
    fs::remove(output);
}

void CheckFailure(const ConversionResult& result)
{
    FuzzCheck(result.status == ConversionStatus::kFailed, "not stopped without a stop request");
    FuzzCheck(result.failure.stage != ConversionStage::kNone, "a failure names its stage");
    FuzzCheck(!result.failure.strReason.empty(), "a failure gives a reason");
    FuzzCheck(!ErrorCodeName(result.failure).empty(), "a failure gives an error code");
    FuzzCheck(FilesIn(OutputFolder().Path()).empty(), "a failure leaves nothing in the folder");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetLogStream(nullptr);
    OutputFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    CMemoryInput input({pData, nSize});
    ConversionRequest request;
    request.strRecordingPath = "fuzz.h264";
    request.strOutputFolder = OutputFolder().Path().string();
    request.existing = OnExisting::kNumber;
    CCheckingEvents events(nSize);
    const ConversionResult result = ConvertRecordingInput(input, request, events);
    if (result.Ok())
        CheckSuccess(result, events, nSize);
    else
        CheckFailure(result);
    return 0;
}
