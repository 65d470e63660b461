/*
 * Builds the results a run can end with and the faults listed in them, each fault pairing an
 * offset with a text that SalvagedFault chooses by the scan's end kind.
 */
#include "convert/conversion_result.h"

#include "convert/video/start_code_gap.h"

#include <utility>

ConversionResult SucceededResult()
{
    ConversionResult result;
    result.status = ConversionStatus::kOk;
    return result;
}

ConversionResult FailedResult(Failure failure)
{
    ConversionResult result;
    result.status = ConversionStatus::kFailed;
    result.failure = std::move(failure);
    return result;
}

ConversionResult StoppedResult()
{
    ConversionResult result;
    result.status = ConversionStatus::kStopped;
    // A stopped run carries a failure too, so a filled failure does not by itself mean kFailed.
    result.failure = StoppedFailure();
    return result;
}

ConversionFault MalformedPacketFault(std::uint64_t nOffset, ScanEnd kind)
{
    return {nOffset, kind == ScanEnd::kEmptyPacket ? "empty audio packet" : "audio packet longer than 4096 bytes"};
}

ConversionFault NoStartCodeFault(std::uint64_t nOffset)
{
    // The shift gives whole MiB, rounded down: 8388608 >> 20 is 8.
    return {nOffset, "video without a start code for more than " + std::to_string(kMaxVideoWithoutStartCode >> 20)
                         + " MiB"};
}

ConversionFault LongUnitFault(std::uint64_t nOffset)
{
    return {nOffset, "video access unit longer than " + std::to_string(kMaxAccessUnitBytes >> 20) + " MiB"};
}

ConversionFault SalvagedFault(std::uint64_t nOffset, ScanEnd kind)
{
    // Both video kinds must be picked out before MalformedPacketFault, which words every kind but
    // kEmptyPacket as an overlong audio packet.
    if (kind == ScanEnd::kNoStartCode)
        return NoStartCodeFault(nOffset);
    return kind == ScanEnd::kUnitTooLong ? LongUnitFault(nOffset) : MalformedPacketFault(nOffset, kind);
}
