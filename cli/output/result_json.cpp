#include "cli/output/result_json.h"

extern "C" {
#include <libavutil/error.h>
}

#include <cmath>
#include <cstring>

nlohmann::ordered_json RateJson(const VideoRate& rate)
{
    if (rate.nNum <= 0)
        return nullptr;
    if (rate.nDen == 1)
        return rate.nNum;
    return rate.Value();
}

nlohmann::ordered_json ErrorCodeJson(int nErrorCode)
{
    if (nErrorCode == 0)
        return nullptr;
    if (nErrorCode < 0 && nErrorCode > -4096) {
        if (const char* szName = strerrorname_np(-nErrorCode); szName != nullptr)
            return szName;
    }
    switch (nErrorCode) {
    case AVERROR_INVALIDDATA: return "INVALIDDATA";
    case AVERROR_EOF: return "EOF";
    case AVERROR_EXIT: return "EXIT";
    case AVERROR_BUG: return "BUG";
    default: break;
    }
    return "FFMPEG_" + std::to_string(-static_cast<long long>(nErrorCode));
}

nlohmann::ordered_json FaultsJson(const std::vector<ConversionFault>& faults)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const ConversionFault& fault : faults)
        array.push_back({{"offset", fault.nOffset}, {"kind", fault.strKind}});
    return array;
}

void AddFailureJson(nlohmann::ordered_json& object, const ConversionResult& result)
{
    object["error"] = result.strReason;
    object["stage"] = ValueOrNull(!result.Stopped(), StageDescription(result.stage));
    object["code"] = ErrorCodeJson(result.nErrorCode);
}

double RoundedToMilliseconds(double dSeconds) { return std::round(dSeconds * 1000.0) / 1000.0; }
