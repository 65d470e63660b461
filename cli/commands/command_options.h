#pragma once
#include "convert/conversion_engine.h"

#include <string>

// Option values that several commands take.

// --timing's value: "audio" or "header".
FrameClock FrameClockNamed(const std::string& strName);
