/*
 * Maps a --timing value to a frame clock; whatever is not "audio" means the header rate.
 */
#include "cli/commands/command_options.h"

FrameClock FrameClockNamed(const std::string& strName)
{
    return strName == "audio" ? FrameClock::kAudio : FrameClock::kHeaderRate;
}
