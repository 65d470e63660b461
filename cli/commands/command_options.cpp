#include "cli/commands/command_options.h"

FrameTiming TimingNamed(const std::string& strName)
{
    return strName == "audio" ? FrameTiming::kAudio : FrameTiming::kRate;
}
