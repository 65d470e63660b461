/*
 * Converts rates, failures, faults and sound gaps to JSON values, with null for what is absent and
 * an empty array for an empty list.
 */
#include "cli/output/result_json.h"

#include <cmath>

nlohmann::ordered_json RateJson(const VideoRate& rate)
{
    if (rate.nNum <= 0)
        return nullptr;
    // 25/1 becomes the integer 25, while 50/2 is not reduced and goes through Value().
    if (rate.nDen == 1)
        return rate.nNum;
    return rate.Value();
}

nlohmann::ordered_json ErrorCodeJson(const Failure& failure)
{
    const std::string strName = ErrorCodeName(failure);
    return ValueOrNull(!strName.empty(), strName);
}

nlohmann::ordered_json FaultsJson(const std::vector<ConversionFault>& faults)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // The braces hold pairs that start with a string, which nlohmann turns into an object.
    for (const ConversionFault& fault : faults)
        array.push_back({{"offset", fault.nOffset}, {"kind", fault.strKind}});
    return array;
}

nlohmann::ordered_json SoundGapsJson(const std::vector<SoundLapse>& lapses)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Both counts are divided by 8000 to give seconds: nAt 12345 is 1.543125, written as 1.543.
    for (const SoundLapse& lapse : lapses)
        array.push_back({{"time", RoundedToMilliseconds(static_cast<double>(lapse.nAt) / 8000.0)},
                         {"length", RoundedToMilliseconds(static_cast<double>(lapse.nSamples) / 8000.0)}});
    return array;
}

void AddFailureJson(nlohmann::ordered_json& object, const ConversionResult& result)
{
    object["error"] = result.failure.strReason;
    // A stopped run keeps its reason in "error" but names no stage.
    object["stage"] = ValueOrNull(!result.Stopped(), StageDescription(result.failure.stage));
    object["code"] = ErrorCodeJson(result.failure);
}

double RoundedToMilliseconds(double dSeconds) { return std::round(dSeconds * 1000.0) / 1000.0; }
