#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What players show and sound when they play a media file, for checks that
// picture and sound of a converted MP4 file line up and that every frame is
// shown in order. Times are seconds on the player's timeline:
// - ffmpeg (the program, as ffplay schedules it): the decoded frames'
//   timestamps as the demuxer gives them (edit lists applied, the file's
//   start time not taken off);
// - GStreamer (gst-launch-1.0: qtdemux, avdec_h264/avdec_h265, avdec_aac):
//   the running time of each buffer in its segment, which is what the sinks
//   play it at; what falls outside the segment is left out, as the sinks do.
namespace corvex_test {

enum class Player { kFfmpeg, kGstreamer };
inline constexpr Player kPlayers[] = {Player::kFfmpeg, Player::kGstreamer};
std::string PlayerName(Player player); // "ffmpeg", "GStreamer"

struct PlayedFrame {
    double time = 0.0;
    std::string strMd5;    // of the picture as packed yuv420p, as ffmpeg's framemd5 gives it
    double lumaMean = 0.0; // 16 black to 235 white
};

// Every picture of the first video stream in the order the player shows it
// (pictures of a width that is a multiple of 8 and an even height: GStreamer
// pads other rows). Throws std::runtime_error when the player fails.
std::vector<PlayedFrame> PlayedVideoFrames(const std::filesystem::path& file, Player player);

struct FlashesAndBeeps {
    std::vector<double> flashes;          // times of the pictures that are mostly white
    std::vector<double> beeps;            // onsets: the first loud sample after 100 ms of quiet
    std::optional<double> firstSoundTime; // of the first audio sample played; none without audio
};

// The flashes and beeps of a file made from the flash-and-beep test media.
// A sample is loud from an eighth of full scale on; the sound before the
// first sample counts as quiet.
FlashesAndBeeps PlayedFlashesAndBeeps(const std::filesystem::path& file, Player player);

// Per beep, its onset minus the time of the flash nearest to it, in
// milliseconds: positive when the sound comes late. A sound more than half
// a second off pairs with the wrong flash, so check the beep times too.
std::vector<double> PictureSoundOffsetsMs(const FlashesAndBeeps& played);
std::vector<double> PictureSoundOffsetsMs(const std::filesystem::path& file, Player player);

} // namespace corvex_test
