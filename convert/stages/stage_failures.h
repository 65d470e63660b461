#pragma once
#include "convert/support/failure.h"

#include <optional>

// The documented results of the file-based stages as failures: none for a
// success, else the stage that failed, the stage's own code and a reason.

// A result of EncodeAudioToAac (kAacEncode...).
std::optional<Failure> AacEncodeFailure(int nResult);
// A result of SplitRecording (kSplit...).
std::optional<Failure> SplitFailure(int nResult);
// A result of MuxToMp4: 1, -1 (a failure without a status) or a negative
// FFmpeg status.
std::optional<Failure> MuxFailure(int nResult);
