#pragma once
#include "convert/conversion_result.h"

#include <stop_token>
#include <string>

// A recording's streams in files of their own, in one pass over it: the
// elementary video stream as the scanner gives it, and the sound as raw
// A-law or as a WAV file of 16-bit PCM (8000 Hz, mono) decoded on the way.
// Both files are created new (an existing file is never touched) and
// removed again unless the extraction succeeds, also when it is stopped.
// Their folder is opened once and their names are relative to it: a folder
// removed, moved or replaced during the run fails it (writing the output,
// ENOENT, a plain reason), and the files are removed where the folder went.

enum class SoundFile { kAlaw, kWav };

struct ExtractRequest {
    std::string strRecordingPath;
    std::string strVideoPath;
    std::string strSoundPath;
    SoundFile sound = SoundFile::kAlaw;
    // Malformed audio packets are passed over (and listed in the result's
    // faults) instead of failing the extraction.
    bool bSalvage = false;
};

// Ok, stopped or failed. The result gives the info header's frame rate, the
// rate that a conversion would use and where it came from, the sound's
// samples and the faults passed over. The stop token is honoured between
// blocks.
ConversionResult ExtractStreams(const ExtractRequest& request, std::stop_token stop = {});
