#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What GStreamer shows after a seek, as a player seeks: the file paused
// (qtdemux, avdec_h264/avdec_h265, avdec_aac), an accurate flushing seek to
// a time, then played to its end. gst-launch cannot seek, and no GStreamer
// headers are needed to build the tests: the libraries are loaded at run
// time.
namespace corvex_test {

struct SeekPlayback {
    // MD5s of the pictures shown after the seek (packed I420, as ffmpeg's
    // framemd5 gives them for yuv420p), in order.
    std::vector<std::string> frameMd5s;
    // The errors and warnings GStreamer posted, one a line; empty when none.
    std::string strMessages;
};

// None when GStreamer's libraries cannot be loaded. strVideoDecoder:
// "avdec_h264" or "avdec_h265". Throws std::runtime_error when the
// pipeline cannot be built or does not reach its end.
std::optional<SeekPlayback> PlayWithGstreamerFrom(const std::filesystem::path& file, const std::string& strVideoDecoder,
                                                  double seconds);

} // namespace corvex_test
