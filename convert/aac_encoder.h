#pragma once
#include <string>

// Results of EncodeAudioToAac. Only AAC_ENCODE_OK is a success; the caller
// treats every other value as a failure of the audio stage.
constexpr int AAC_ENCODE_OK = 1;
// An AAC file with content stood at the output path and could not be deleted;
// nothing was written.
constexpr int AAC_ENCODE_DELETE_FAILED = -1;
// The AAC file could not be opened (or opened again after its deletion).
constexpr int AAC_ENCODE_OPEN_FAILED = -2;
// faacEncOpen gave no handle.
constexpr int AAC_ENCODE_ENCODER_UNAVAILABLE = -3;
// faacEncSetConfiguration rejected the configuration.
constexpr int AAC_ENCODE_CONFIG_REJECTED = -4;
// faacEncEncode returned an error, or kept answering a flush with nothing
// while frames were still missing.
constexpr int AAC_ENCODE_ENCODER_ERROR = -5;
// A write or the close of the AAC file stored less than the encoder gave.
constexpr int AAC_ENCODE_WRITE_FAILED = -6;
// Reading the A-law file failed before its end.
constexpr int AAC_ENCODE_READ_FAILED = -7;

// Encodes a raw A-law file (8000 Hz, mono, no header) into a stream of ADTS
// AAC frames (MPEG-4 AAC, 8000 Hz, one channel) with FAAC.
//
// The A-law file is opened with "ab+", so a missing one is created empty. An
// empty, missing or unopenable A-law file gives AAC_ENCODE_OK and an empty AAC
// file. An AAC file with content is deleted and created anew; an existing
// empty one is written into. Every input sample reaches the AAC file: the last
// partial frame is padded with silence and the encoder is drained. On a
// failure the AAC file may hold part of the audio; the caller discards it.
int EncodeAudioToAac(std::string strAlawPath, std::string strAacPath);
