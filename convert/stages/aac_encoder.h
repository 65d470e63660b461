#pragma once
#include <string>

// Results of EncodeAudioToAac. Only kAacEncodeOk is a success; the caller
// treats every other value as a failure of the audio stage.
constexpr int kAacEncodeOk = 1;
// An AAC file with content stood at the output path and could not be deleted;
// nothing was written.
constexpr int kAacEncodeDeleteFailed = -1;
// The AAC file could not be opened (or opened again after its deletion).
constexpr int kAacEncodeOpenFailed = -2;
// faacEncOpen gave no handle.
constexpr int kAacEncodeEncoderUnavailable = -3;
// faacEncSetConfiguration rejected the configuration.
constexpr int kAacEncodeConfigRejected = -4;
// faacEncEncode returned an error, or kept answering a flush with nothing
// while frames were still missing.
constexpr int kAacEncodeEncoderError = -5;
// A write or the close of the AAC file stored less than the encoder gave.
constexpr int kAacEncodeWriteFailed = -6;
// Reading the A-law file failed before its end.
constexpr int kAacEncodeReadFailed = -7;

// Encodes a raw A-law file (8000 Hz, mono, no header) into a stream of ADTS
// AAC frames (MPEG-4 AAC, 8000 Hz, one channel) with FAAC.
//
// The A-law file is opened with "ab+", so a missing one is created empty. An
// empty, missing or unopenable A-law file gives kAacEncodeOk and an empty AAC
// file. An AAC file with content is deleted and created anew; an existing
// empty one is written into. Every input sample reaches the AAC file: the last
// partial frame is padded with silence and the encoder is drained. On a
// failure the AAC file may hold part of the audio; the caller discards it.
int EncodeAudioToAac(std::string strAlawPath, std::string strAacPath);
