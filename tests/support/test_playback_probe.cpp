// The playback probes, proved on MP4 files that the ffmpeg program makes from
// the flash-and-beep media, and the timed weaving of corvex-mkrec, proved by
// walking what it builds and splitting it with corvex-cli extract.
#include "tests/support/media_probe.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

using namespace corvex_test;
namespace fs = std::filesystem;

namespace {

// The frame period of the clips in kMp4Cases, 0.04 s; MakeMp4 writes the same 25 into its setpts
// filter.
constexpr double kFrameSeconds = 1.0 / 25;

struct Mp4Case {
    const char* szClip;
    // Empty: the video copied. ffmpeg does not time the B-frames of an
    // elementary stream that it copies, so such clips are encoded again,
    // timed by their frame count.
    const char* szEncoder;
};

// The first clip is copied and its pictures must survive unchanged. The other two are encoded with
// B-frames, so their decoding order differs from the display order that the players have to
// restore; b-adapt=0 makes x264 place B-frames in a fixed pattern instead of choosing by content.
const Mp4Case kMp4Cases[] = {
    {"flash-h264-25.h264", ""},
    {"flash-h264-25-bf.h264",
     "-c:v libx264 -preset veryfast -bf 3 -x264-params log-level=error:b-adapt=0:b-pyramid=normal:open-gop=1"},
    {"flash-h265-25-bf.h265", "-c:v libx265 -preset veryfast -x265-params log-level=error -tag:v hvc1"},
};

// ffmpeg's own MP4 file of a flash clip and the beep file, the sound moved
// by audioShift seconds.
fs::path MakeMp4(const TempDir& dir, const Mp4Case& mp4Case, double audioShift = 0.0)
{
    const fs::path mp4 = dir / (std::string(mp4Case.szClip) + ".mp4");
    // An empty szEncoder selects the copy. Otherwise setpts times frame N at N/25 s, so frame 50
    // lands at 2.0 s whatever timestamps the elementary stream was given.
    const std::string strVideo
        = *mp4Case.szEncoder ? "-vf " + ShellQuote("setpts=N/(25*TB)") + " " + mp4Case.szEncoder : "-c:v copy";
    // The -itsoffset option applies to the input that follows it, so only the sound moves. Raw
    // A-law has no header, hence the explicit format, rate and channel count.
    RunCommandOrThrow("ffmpeg -nostdin -v error -y -i " + ShellQuote((MediaDir() / mp4Case.szClip).string())
                      + " -itsoffset " + std::to_string(audioShift) + " -f alaw -ar 8000 -ac 1 -i "
                      + ShellQuote((MediaDir() / "beep-4s.alaw").string()) + " " + strVideo + " -c:a aac "
                      + ShellQuote(mp4.string()));
    return mp4;
}

// The pictures of the MP4 file's own video stream, decoded as an elementary
// stream: the order a player must show.
std::vector<std::string> ElementaryStreamMd5s(const TempDir& dir, const fs::path& mp4)
{
    // The name has no extension from which ffmpeg could choose a format, so the command passes one
    // with -f.
    const fs::path elementary = dir / "elementary";
    // Stream 0 has to be the video stream, and any codec other than hevc is taken for h264. A raw
    // stream carries neither edit lists nor container timestamps, so its decoded order does not
    // depend on what the MP4 file says about time.
    RunCommandOrThrow("ffmpeg -nostdin -v error -y -i " + ShellQuote(mp4.string()) + " -c:v copy -an -f "
                      + (ProbeStreams(mp4).at(0).strCodecName == "hevc" ? "hevc " : "h264 ")
                      + ShellQuote(elementary.string()));
    return VideoFrameMd5s(elementary);
}

// The tolerance is inclusive. Being a matcher, it can be used for each element in ElementsAreArray
// and Each.
MATCHER_P2(Near, expected, tolerance, "") { return std::abs(arg - expected) <= tolerance; }

std::vector<::testing::Matcher<double>> NearAll(const std::vector<double>& expected, double tolerance)
{
    std::vector<::testing::Matcher<double>> matchers;
    for (double value : expected)
        matchers.push_back(Near(value, tolerance));
    return matchers;
}

TEST(PlaybackProbe, FfmpegsOwnMp4IsInSyncInBothPlayers)
{
    for (const Mp4Case& mp4Case : kMp4Cases) {
        const TempDir dir;
        const fs::path mp4 = MakeMp4(dir, mp4Case);
        for (Player player : kPlayers) {
            SCOPED_TRACE(std::string(mp4Case.szClip) + " in " + PlayerName(player));
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(mp4, player);
            // ElementsAreArray also fixes the number of entries: exactly four pictures may be
            // mostly white, one at each full second. Picture times come straight from timestamps,
            // so a microsecond is enough.
            EXPECT_THAT(played.flashes, ::testing::ElementsAreArray(NearAll({0, 1, 2, 3}, 1e-6)));
            // Beeps get 2 ms because AAC is lossy and can move the sample at which the sound first
            // becomes loud.
            EXPECT_THAT(played.beeps, ::testing::ElementsAreArray(NearAll({0, 1, 2, 3}, 0.002)));
            // Each passes on an empty list, so it proves something only together with the check of
            // the beep times above.
            EXPECT_THAT(PictureSoundOffsetsMs(played), ::testing::Each(Near(0.0, 2.0)));
            // Ends the test here when no sound was played, since the next line dereferences the
            // optional.
            ASSERT_TRUE(played.firstSoundTime.has_value());
            EXPECT_NEAR(*played.firstSoundTime, 0.0, 1e-6);
        }
    }
}

TEST(PlaybackProbe, MeasuresSoundMovedAgainstPicture)
{
    // Both shifts stay below half a second, so every beep still pairs with its own flash.
    const struct {
        double shift;
        std::vector<double> beeps;
    } cases[] = {
        {0.2, {0.2, 1.2, 2.2, 3.2}},
        {-0.2, {0.8, 1.8, 2.8}}, // the first beep lies before the start
    };
    for (const auto& shiftCase : cases) {
        const TempDir dir;
        const fs::path mp4 = MakeMp4(dir, kMp4Cases[0], shiftCase.shift);
        for (Player player : kPlayers) {
            SCOPED_TRACE(std::to_string(shiftCase.shift) + " s in " + PlayerName(player));
            const FlashesAndBeeps played = PlayedFlashesAndBeeps(mp4, player);
            EXPECT_THAT(played.beeps, ::testing::ElementsAreArray(NearAll(shiftCase.beeps, 0.002)));
            // The sign shows the direction: a beep at 1.2 s is 200 ms after the flash at 1 s, and
            // one at 0.8 s is 200 ms before it.
            EXPECT_THAT(PictureSoundOffsetsMs(played), ::testing::Each(Near(shiftCase.shift * 1000, 2.0)));
        }
    }
}

TEST(PlaybackProbe, EveryFrameInDisplayOrder)
{
    for (const Mp4Case& mp4Case : kMp4Cases) {
        const TempDir dir;
        const fs::path mp4 = MakeMp4(dir, mp4Case);
        const std::vector<std::string> expected = ElementaryStreamMd5s(dir, mp4);
        // Four seconds at 25 frames per second. The fixed count keeps two equally short lists from
        // passing as equal.
        ASSERT_EQ(expected.size(), 100u);
        // Only a copied stream can match the source clip picture for picture; encoding again
        // changes the pixels.
        if (!*mp4Case.szEncoder) {
            EXPECT_EQ(expected, VideoFrameMd5s(MediaDir() / mp4Case.szClip));
        }
        for (Player player : kPlayers) {
            SCOPED_TRACE(std::string(mp4Case.szClip) + " in " + PlayerName(player));
            const std::vector<PlayedFrame> frames = PlayedVideoFrames(mp4, player);
            // Has to stop the test, because the loop indexes both lists with the same k.
            ASSERT_EQ(frames.size(), expected.size());
            for (std::size_t k = 0; k < frames.size(); ++k) {
                EXPECT_EQ(frames[k].strMd5, expected[k]) << "frame " << k;
                // Frame k is due at k/25 s, so the last one, 99, at 3.96 s.
                EXPECT_NEAR(frames[k].time, static_cast<double>(k) * kFrameSeconds, 1e-6) << "frame " << k;
            }
        }
    }
}

struct TimedCase {
    const char* szClip;
    const char* szTone;
    // The same rate twice: szRate goes to corvex-mkrec as text, frameRate into the expectation as
    // a fraction. They must agree.
    const char* szRate;
    FrameRate frameRate;
    std::size_t nStartFrame;
    // Numbers of access units, counted from 0 in the order in which they stand in the clip.
    std::vector<std::size_t> dropped;
    const char* szMoreOptions;
    // The longest audio payload allowed in the recording; it must agree with a --packet-size given
    // in szMoreOptions.
    std::size_t nPacketSize;
};

// The last case combines a rate whose frames do not fall on whole samples, a dropped first frame
// and a smaller packet size.
const TimedCase kTimedCases[] = {
    {"flash-h264-25.h264", "beep-4s.alaw", "25", {25, 1}, 0, {}, "", 320},
    // The first packet follows frame 50: the sound starts at 2.0 s.
    {"clip-h264-25-bf.h264", "beep-4s.alaw", "25", {25, 1}, 50, {}, "", 320},
    {"clip-h265-25-bf.h265", "tone-2s.alaw", "30000/1001", {30000, 1001}, 0, {0, 37}, "--fps 0 --packet-size 100", 100},
};

Bytes Slice(const Bytes& bytes, std::size_t nFrom, std::size_t nTo)
{
    // The end is exclusive, and callers must keep nFrom <= nTo <= bytes.size().
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(nFrom), bytes.begin() + static_cast<std::ptrdiff_t>(nTo));
}

void Append(Bytes& out, const Bytes& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The first sample at or after the time of frame k.
std::size_t SampleAtFrame(std::size_t nFrame, FrameRate frameRate)
{
    // 8000 samples per second times the frame's time. Adding nNum - 1 before dividing rounds up:
    // frame 1 at 30000/1001 is 8008000 / 30000 = 266.9, so sample 267; frame 50 at 25/1 is exactly
    // 16000.
    const auto nScaled = static_cast<long long>(nFrame) * 8000 * frameRate.nDen;
    return static_cast<std::size_t>((nScaled + frameRate.nNum - 1) / frameRate.nNum);
}

// Where ffprobe's parser starts each access unit, moved to the start of a
// four-byte start code when it leaves the code's first zero to the unit before.
std::vector<std::size_t> AccessUnitStarts(const fs::path& clip, const Bytes& video)
{
    // Prints one byte position per packet and nothing else on the line, so stoul can read it
    // directly.
    const CommandResult probe
        = RunCommandOrThrow("ffprobe -v error -show_entries packet=pos -of csv=p=0 " + ShellQuote(clip.string()));
    std::vector<std::size_t> starts;
    for (const std::string& strLine : TextLines(probe.strStdout)) {
        const std::size_t nPos = std::stoul(strLine);
        // For the bytes 00 00 00 01 with a reported position on the second zero, the start moves
        // back by one. The test for nPos > 0 must come first, as it guards nPos - 1.
        const bool bLeadingZero = nPos > 0 && video[nPos - 1] == 0x00 && video[nPos] == 0x00
            && video[nPos + 1] == 0x00 && video[nPos + 2] == 0x01;
        starts.push_back(bLeadingZero ? nPos - 1 : nPos);
    }
    return starts;
}

// The audio payloads of a recording by the number of video bytes in front of them.
std::map<std::size_t, Bytes> AudioByVideoOffset(const Bytes& recording, std::size_t nPacketSize)
{
    std::map<std::size_t, Bytes> audio;
    std::size_t nVideo = 0;
    const Bytes packetHead = {0x00, 0x00, 0x01, 0xFA, 0x0E};
    // Begins after the 16-byte info header at the front. The single 0x00 that splitting puts at
    // the head of the video is therefore not counted in nVideo.
    for (std::size_t i = 16; i < recording.size();) {
        // The four-iterator form of equal returns false for ranges of different length, so the
        // last few bytes of the recording count as video instead of being read past the end.
        if (!std::equal(packetHead.begin(), packetHead.end(), recording.begin() + static_cast<std::ptrdiff_t>(i),
                        recording.begin() + static_cast<std::ptrdiff_t>(std::min(i + 5, recording.size())))) {
            ++nVideo;
            ++i;
            continue;
        }
        // The length is little-endian in header bytes 6 and 7: 0x40 0x01 is 320. If the header is
        // cut short, at() throws.
        const std::size_t nLength = recording.at(i + 6) | (recording.at(i + 7) << 8);
        EXPECT_LE(nLength, nPacketSize);
        // Packets that follow each other without video between them are joined under one key, so
        // the comparison does not depend on where the sound was cut into packets.
        Append(audio[nVideo], Slice(recording, i + 8, i + 8 + nLength));
        i += 8 + nLength;
    }
    return audio;
}

struct TimedExpectation {
    Bytes video; // as splitting gives it: 0x00 and the kept access units
    Bytes alaw;
    // Keyed by the number of video bytes in front of the sound, without the leading 0x00, as
    // AudioByVideoOffset counts them.
    std::map<std::size_t, Bytes> audioByVideoOffset;
};

TimedExpectation ExpectTimed(const TimedCase& timedCase, const Bytes& clip, const Bytes& alaw)
{
    const std::vector<std::size_t> starts = AccessUnitStarts(MediaDir() / timedCase.szClip, clip);
    // A-law has one byte per sample, so a sample number is also a byte offset. It is capped at the
    // end of the sound because the video may run longer.
    auto sample = [&](std::size_t nFrame) {
        return std::min(SampleAtFrame(nFrame, timedCase.frameRate), alaw.size());
    };
    TimedExpectation expected{{0x00}, Slice(alaw, sample(timedCase.nStartFrame), alaw.size()), {}};
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t nEnd = k + 1 < starts.size() ? starts[k + 1] : clip.size();
        // A dropped frame adds no video, yet its stretch of sound is still expected. It joins the
        // sound at the current offset, which is 0 when frame 0 is dropped.
        if (std::find(timedCase.dropped.begin(), timedCase.dropped.end(), k) == timedCase.dropped.end())
            Append(expected.video, Slice(clip, starts[k], nEnd));
        // Each frame is followed by the sound from its own time up to the next frame's, 320
        // samples at 25 frames per second; the last frame takes whatever is left.
        const std::size_t nFrom = sample(k), nTo = k + 1 < starts.size() ? sample(k + 1) : alaw.size();
        // An empty stretch must be skipped, because operator[] would create an entry that the
        // recording's map does not have. The - 1 leaves the leading 0x00 out of the key.
        if (k >= timedCase.nStartFrame && nFrom < nTo)
            Append(expected.audioByVideoOffset[expected.video.size() - 1], Slice(alaw, nFrom, nTo));
    }
    return expected;
}

std::string TimedOptions(const TimedCase& timedCase)
{
    std::string strOptions = std::string("--timed ") + timedCase.szRate + " " + timedCase.szMoreOptions;
    // Without this option ExpectTimed counts on the sound starting at frame 0.
    if (timedCase.nStartFrame > 0)
        strOptions += " --audio-after-frame " + std::to_string(timedCase.nStartFrame);
    for (std::size_t nFrame : timedCase.dropped)
        strOptions += " --drop-frame " + std::to_string(nFrame);
    return strOptions;
}

// Builds dir/rec.h264 (or .h265) with corvex-mkrec, and beside it what
// splitting must give as expected.video and expected.alaw.
fs::path MakeTimedRecording(const TempDir& dir, const TimedCase& timedCase)
{
    // The recording takes over the clip's extension, from which the test later forms the name of
    // the extracted video.
    const fs::path recording = dir / ("rec" + fs::path(timedCase.szClip).extension().string());
    RunCommandOrThrow(ShellQuote((BinaryDir() / "tools" / "corvex-mkrec").string()) + " " + TimedOptions(timedCase)
                      + " --video " + ShellQuote((MediaDir() / timedCase.szClip).string()) + " --audio "
                      + ShellQuote((MediaDir() / timedCase.szTone).string()) + " -o " + ShellQuote(recording.string())
                      + " --expected-video " + ShellQuote((dir / "expected.video").string())
                      + " --expected-audio " + ShellQuote((dir / "expected.alaw").string()));
    return recording;
}

TEST(TimedRecording, AudioFollowsTheFrameOfItsTimeAndSplitsBack)
{
    for (const TimedCase& timedCase : kTimedCases) {
        SCOPED_TRACE(std::string(timedCase.szClip) + " " + TimedOptions(timedCase));
        const TempDir dir;
        const fs::path recording = MakeTimedRecording(dir, timedCase);
        const TimedExpectation expected = ExpectTimed(timedCase, ReadFileBytes(MediaDir() / timedCase.szClip),
                                                      ReadFileBytes(MediaDir() / timedCase.szTone));
        // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of both maps;
        // SCOPED_TRACE names the case.
        EXPECT_TRUE(AudioByVideoOffset(ReadFileBytes(recording), timedCase.nPacketSize)
                    == expected.audioByVideoOffset);

        RunCommandOrThrow(ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " extract "
                          + ShellQuote(recording.string()));
        // Extracting rec.h264 is expected to leave rec.video.h264 and rec.alaw beside it.
        const fs::path video = dir / ("rec.video" + recording.extension().string());
        EXPECT_TRUE(ReadFileBytes(video) == expected.video);
        EXPECT_TRUE(ReadFileBytes(dir / "rec.alaw") == expected.alaw);
        // The files that corvex-mkrec predicts are held against the expectation computed here from
        // the clip and the tone, so the tool's prediction is tested and not merely trusted.
        EXPECT_TRUE(ReadFileBytes(dir / "expected.video") == expected.video);
        EXPECT_TRUE(ReadFileBytes(dir / "expected.alaw") == expected.alaw);
    }
}

} // namespace
