// Fuzz target: the conversion engine on a recording held in memory. Byte 0
// of the input chooses the options (bit 0 --salvage, bit 1 --hash, bit 2
// --timing audio); the rest is the recording. A run ends either ok, with its
// MP4 file alone in the output folder, or failed, with a stage and a reason
// and nothing left in the folder; the events come in order. A salvaging run
// lists its faults in the recording's order, within it; with --hash the
// digests are those of the recording and of the MP4 file.
#include "convert/conversion_engine.h"
#include "convert/support/log.h"
#include "convert/support/sha256.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_folder.h"
#include "tests/support/memory_input.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A private folder for the MP4 files, made once per process.
const CFuzzFolder& OutputFolder()
{
    static const CFuzzFolder folder("corvex-fuzz-");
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

std::string Sha256Of(const void* pData, std::size_t nBytes)
{
    CSha256 hash;
    hash.Update(pData, nBytes);
    return hash.FinishHex();
}

std::string Sha256OfFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return Sha256Of(bytes.data(), bytes.size());
}

// Faults come from salvaging only, each within the recording, in its order.
void CheckFaults(const ConversionResult& result, const ConversionRequest& request, std::uint64_t nSize)
{
    FuzzCheck(request.bSalvage || result.faults.empty(), "faults only when salvaging");
    for (std::size_t i = 0; i < result.faults.size(); ++i) {
        FuzzCheck(result.faults[i].nOffset < nSize, "a fault lies within the recording");
        FuzzCheck(i == 0 || result.faults[i].nOffset > result.faults[i - 1].nOffset, "faults in the recording's order");
    }
}

void CheckSuccess(const ConversionResult& result, const ConversionRequest& request, const CCheckingEvents& events,
                  std::span<const std::uint8_t> recording)
{
    const fs::path output = result.strOutputPath;
    FuzzCheck(result.failure.stage == ConversionStage::kNone, "a success has no failed stage");
    const std::vector<fs::path> files = FilesIn(OutputFolder().Path());
    FuzzCheck(files.size() == 1 && !output.empty() && fs::equivalent(files.front(), output),
              "a success leaves its MP4 file alone in the folder");
    FuzzCheck(result.nBytesRead == recording.size() && events.LastDone() == recording.size(),
              "a success read the whole recording");
    FuzzCheck(result.nVideoFrames > 0, "a success wrote video");
    CheckFaults(result, request, recording.size());
    if (request.bHash) {
        FuzzCheck(result.strRecordingSha256 == Sha256Of(recording.data(), recording.size()),
                  "--hash gives the recording's digest");
        FuzzCheck(result.strMp4Sha256 == Sha256OfFile(output), "--hash gives the MP4 file's digest");
    } else {
        FuzzCheck(result.strRecordingSha256.empty() && result.strMp4Sha256.empty(), "digests only with --hash");
    }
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
    if (nSize == 0)
        return 0;
    const std::uint8_t nOptions = pData[0];
    const std::span<const std::uint8_t> recording(pData + 1, nSize - 1);
    CMemoryInput input(recording);
    ConversionRequest request;
    request.strRecordingPath = "fuzz.h264";
    request.strOutputFolder = OutputFolder().Path().string();
    request.existing = OnExisting::kNumber;
    request.bSalvage = (nOptions & 1) != 0;
    request.bHash = (nOptions & 2) != 0;
    request.clock = (nOptions & 4) != 0 ? FrameClock::kAudio : FrameClock::kHeaderRate;
    CCheckingEvents events(recording.size());
    const ConversionResult result = ConvertRecordingInput(input, request, events);
    if (result.Ok())
        CheckSuccess(result, request, events, recording);
    else
        CheckFailure(result);
    return 0;
}
