#pragma once
#include <filesystem>
#include <string>
#include <vector>

// What ffprobe and ffmpeg say about a media file, for end-to-end checks of
// converted MP4 files.
namespace corvex_test {

struct ProbedStream {
    std::string strCodecType; // "video", "audio"
    std::string strCodecName; // "h264", "hevc", "aac"
    std::string strCodecTag;  // "avc1", "hvc1", "mp4a"
    std::string strFrameRate; // r_frame_rate, "25/1"
    int nSampleRate = 0;
    int nChannels = 0;
    long nPackets = 0;
};

// Throws std::runtime_error when ffprobe cannot read the file.
std::vector<ProbedStream> ProbeStreams(const std::filesystem::path& file);

// The MD5 of every decoded frame of the first video stream, in order
// (ffmpeg's framemd5, without the timestamps).
std::vector<std::string> VideoFrameMd5s(const std::filesystem::path& file);

// Samples of the first audio stream once decoded (mono, 8000 Hz as stored).
long DecodedAudioSamples(const std::filesystem::path& file);

// What ffmpeg reports while decoding the whole file; empty when it found no error.
std::string DecodeErrors(const std::filesystem::path& file);

struct ExpectedMp4 {
    std::string strVideoCodec; // "h264", "hevc"
    std::string strFrameRate;  // "25/1"
    bool bHasAudio = true;
};

// Checks a converted MP4 file against the clip and tone of the test media
// that its recording was made from: every frame of the clip, and AAC audio
// at least as long as the tone.
void ExpectCompleteMp4(const std::filesystem::path& mp4, const std::string& strClip, const std::string& strTone,
                       const ExpectedMp4& expected);

} // namespace corvex_test
