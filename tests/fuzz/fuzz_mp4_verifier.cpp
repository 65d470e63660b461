// Fuzz target: verify on a mutated conversion against its recording. The
// input is the recording's length (2 bytes, big-endian), the recording, then
// the MP4 file (the seeds are true conversions of small recordings). A run
// ends ok or failed, never otherwise; a failure names its stage and gives a
// reason; an ok report matches exactly when no check found a difference, its
// first difference is the first of one of its checks, and a check that did
// not run found none.
#include "convert/support/log.h"
#include "convert/verify/mp4_verifier.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/fuzz_folder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A private folder for the two files, made once per process.
const CFuzzFolder& WorkFolder()
{
    static const CFuzzFolder folder("corvex-fuzz-verify-");
    return folder;
}

void WriteFile(const fs::path& file, const std::uint8_t* pData, std::size_t nBytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nBytes));
    out.close();
    FuzzCheck(static_cast<bool>(out), "the input's files written");
}

void CheckReport(const VerificationReport& report)
{
    bool bAnyDifference = false;
    bool bFirstIsOne = report.Matches();
    for (const CheckOutcome& outcome : report.checks) {
        FuzzCheck(outcome.bRan || outcome.strDifference.empty(), "a check that did not run finds nothing");
        bAnyDifference = bAnyDifference || !outcome.strDifference.empty();
        bFirstIsOne = bFirstIsOne
            || (outcome.strDifference == report.strDifference && outcome.nFrame == report.nDifferentFrame);
    }
    FuzzCheck(bAnyDifference == !report.Matches(), "a report matches exactly when no check differs");
    FuzzCheck(bFirstIsOne, "the first difference is one check's first");
    FuzzCheck(report.Matches() || report.nDifferentFrame >= -1, "a difference's frame");
    FuzzCheck(report.strRecordingSha256.size() == 64 && report.strMp4Sha256.size() == 64, "both hashes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    SetLogStream(nullptr);
    WorkFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize < 2)
        return 0;
    const std::size_t nRecording = std::size_t{pData[0]} << 8 | pData[1];
    if (nRecording > nSize - 2)
        return 0;
    VerifyRequest request;
    request.strRecordingPath = (WorkFolder().Path() / "fuzz.h264").string();
    request.strMp4Path = (WorkFolder().Path() / "fuzz.mp4").string();
    WriteFile(request.strRecordingPath, pData + 2, nRecording);
    WriteFile(request.strMp4Path, pData + 2 + nRecording, nSize - 2 - nRecording);
    VerificationReport report;
    const ConversionResult result = VerifyMp4(request, report);
    if (result.Ok()) {
        CheckReport(report);
        return 0;
    }
    FuzzCheck(result.status == ConversionStatus::kFailed, "not stopped without a stop request");
    FuzzCheck(result.failure.stage != ConversionStage::kNone, "a failure names its stage");
    FuzzCheck(!result.failure.strReason.empty(), "a failure gives a reason");
    return 0;
}
