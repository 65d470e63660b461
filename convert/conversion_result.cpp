#include "convert/conversion_result.h"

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
    result.failure = StoppedFailure();
    return result;
}

ConversionFault MalformedPacketFault(std::uint64_t nOffset, ScanEnd kind)
{
    return {nOffset, kind == ScanEnd::kEmptyPacket ? "empty audio packet" : "audio packet longer than 4096 bytes"};
}
