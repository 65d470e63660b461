#pragma once
#include "convert/conversion_result.h"

#include <nlohmann/json.hpp>
#include <vector>

// The JSON forms of results that every command shares.

// The value, or null when it is absent.
template <typename T>
nlohmann::ordered_json ValueOrNull(bool bPresent, const T& value)
{
    return bPresent ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

// A frame rate as JSON: a whole number, or a fraction such as 29.97; null
// for none (nNum 0).
nlohmann::ordered_json RateJson(const VideoRate& rate);
// The short name of a failure's code: "ENOENT", "INVALIDDATA",
// "AAC_ENCODER_ERROR", ...; null without a code.
nlohmann::ordered_json ErrorCodeJson(const Failure& failure);
// Faults of a recording (malformed packets passed over, units cut by its
// end): [{"offset":N,"kind":"..."}], the one form of every command.
nlohmann::ordered_json FaultsJson(const std::vector<ConversionFault>& faults);
// The failure's "error", "stage" (null when stopped) and "code" in a JSON
// object.
// Where the sound lapsed, on the picture's clock: [{"time": s, "length": s}],
// to the millisecond.
nlohmann::ordered_json SoundGapsJson(const std::vector<SoundLapse>& lapses);
void AddFailureJson(nlohmann::ordered_json& object, const ConversionResult& result);
// Seconds rounded to milliseconds, for JSON.
double RoundedToMilliseconds(double dSeconds);
