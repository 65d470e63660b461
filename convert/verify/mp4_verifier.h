#pragma once
#include "convert/conversion_engine.h"

#include <array>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

// Proof that an MP4 file holds a recording's picture unchanged: the
// recording is cut into access units and timed as the engine cuts and times
// them, and each is compared, NAL unit by NAL unit, with the MP4 file's video
// sample of the same number, whatever form of length prefix the MP4 file
// uses, and so are its decode and composition times, its duration and its
// sync flag (as FFmpeg's demuxer reads the sample tables and applies the
// edit list). The decoder configuration and what changes how the picture is
// shown are those a conversion writes. The recording's sound is encoded
// again as a conversion encodes it, on worker threads while both files are
// read, and every AAC packet of the MP4 file is compared with it, byte for
// byte and with its time; the sound track's edit list presents exactly the
// recorded sound, which starts where the engine puts it (after the silence
// that it puts in front). Where another FAAC build made the MP4 file's
// packets, its decoded sound is held against the recording's instead. Both
// files are read once, side by side, and hashed on the way.

struct VerifyRequest {
    std::string strRecordingPath;
    std::string strMp4Path;
    // The recording's malformed audio packets are passed over, as by a
    // salvaging conversion.
    bool bSalvage = false;
    // How the MP4 file's frames were timed: with kAudio the sound starts with
    // the picture.
    FrameClock clock = FrameClock::kHeaderRate;
    // Test hook: the sound's encoding differs in every packet, as another
    // FAAC build's would.
    bool bOtherEncoder = false;
};

// The kinds of check: the picture's samples, their times, the decoder's
// setup and the presentation, the sound's coverage and start, its AAC
// packets with their times, its edit list, and (only where another FAAC
// build made the packets) its decoded sound against the recording's.
enum class VerifyCheck { kPicture, kTiming, kDecoderSetup, kSound, kSoundPackets, kSoundEditList, kSoundDecoded };
constexpr std::size_t kVerifyChecks = 7;
// "picture", "timing", "decoder_setup", "sound", "sound_packets",
// "sound_edit_list", "sound_decoded"
const char* VerifyCheckName(VerifyCheck check);

struct CheckOutcome {
    bool bRan = false;
    std::int64_t nFrame = -1;    // of the first difference; -1 when it is not about a frame
    std::string strDifference;   // the first of this kind; empty when none
};

struct VerificationReport {
    std::int64_t nRecordingFrames = 0;      // that a conversion writes
    std::int64_t nFramesLeftOut = 0;        // before the first parameter sets: in no MP4 file
    std::int64_t nMp4Frames = 0;
    std::int64_t nRecordingSamples = 0;     // of its sound, 8000 a second
    std::int64_t nMp4Samples = 0;           // that the MP4 file's sound decodes to, from its start
    double dSoundStart = 0.0;               // after the first picture, in seconds
    double dExpectedSoundStart = 0.0;
    std::int64_t nSoundPackets = 0;         // of the recording's encoding, compared
    bool bSoundDecoded = false;             // another FAAC build made the packets: compared decoded
    std::int64_t nLowestSnrSecond = -1;     // of the decoded sound (-1: none measured)
    double dLowestSnrDb = 0.0;
    std::string strRecordingSha256;
    std::string strMp4Sha256;
    std::vector<ConversionFault> faults;    // passed over (bSalvage)
    // The first difference: its frame (in the recording's order; -1 when it is
    // not about a frame) and what differs. Empty when everything matches.
    std::int64_t nDifferentFrame = -1;
    std::string strDifference;
    std::array<CheckOutcome, kVerifyChecks> checks;

    CheckOutcome& Check(VerifyCheck check) { return checks[static_cast<std::size_t>(check)]; }
    const CheckOutcome& Check(VerifyCheck check) const { return checks[static_cast<std::size_t>(check)]; }
    bool Matches() const { return strDifference.empty(); }
};

// Ok when both files could be read to their ends (the report then says
// whether they match), else failed with the stage and reason, or stopped.
ConversionResult VerifyMp4(const VerifyRequest& request, VerificationReport& report, std::stop_token stop = {});
