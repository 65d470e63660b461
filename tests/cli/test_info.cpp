// corvex-cli info, run as a program on recordings built from the test media:
// what it finds in them, as JSON and as text, and its failures.
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"
#include "tools/field_coded_stream.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

// Each test writes a recording, runs the built program on it through the shell and compares the
// output with values that follow from how the recording was put together. Info runs the command
// and hands back its exit code, stdout and stderr. InfoJson goes through Info with --json, checks
// the exit code and parses stdout, so the tests take figures from InfoJson and the wording of text
// lines from Info. The recordings come from the shared builders, and some are then cut or altered
// at known offsets, which the reported faults must name. Loops may write their cases to one path
// in m_rec, so the command has to run before the next case is written.
class InfoCommandTest : public ConversionFoldersTest {
protected:
    // The arguments go into the shell line as they are: a caller has to put every path through
    // ShellQuote itself.
    CommandResult Info(const std::string& strArguments) const
    {
        return RunCommand(ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " info " + strArguments);
    }
    // Failures are read this way too, with nExpectedExit 1, since the command prints its JSON
    // object on stdout in both cases. A wrong exit code is noted with the program's stderr and
    // parsing still goes on; output that is not JSON makes parse throw, which fails the test.
    nlohmann::json InfoJson(const fs::path& recording, int nExpectedExit = 0) const
    {
        const CommandResult result = Info("--json " + ShellQuote(recording.string()));
        EXPECT_EQ(result.nExitCode, nExpectedExit) << result.strStderr;
        return nlohmann::json::parse(result.strStdout);
    }
};

TEST_F(InfoCommandTest, DescribesTheVideoTheSoundAndTheUnits)
{
    // expected holds just the keys that a case is about; others in the output are not compared.
    // The header's byte wins when it is usable (25), while 0 and 200 both fall back to the
    // stream's rate. Durations are frames over the rate used: 75 / 25 = 3.0 s and 20 / 10 = 2.0 s.
    // The later header with byte 7 is counted but does not change the rate.
    const struct {
        const char* szClip;
        RecordingLayout layout;
        nlohmann::json expected;
    } cases[] = {
        {"clip-h264-25-bf.h264",
         {.nFrameRateByte = 25, .nLeadingJunkBytes = 100, .furtherFrameRateBytes = {25, 7}},
         {{"codec", "H.264"}, {"profile", "High"}, {"width", 160}, {"height", 120}, {"header_frame_rate_byte", 25},
          {"stream_frame_rate", 25}, {"frame_rate", 25}, {"frame_rate_source", "header"}, {"frames", 75},
          {"b_frames", true}, {"duration", 3.0}, {"audio_packets", 50}, {"audio_seconds", 2.0},
          {"bytes_before_info_header", 100}, {"further_info_headers", 2}}},
        {"clip-h265-25-bf.h265",
         {.nFrameRateByte = 0},
         {{"codec", "H.265"}, {"profile", "Main"}, {"header_frame_rate_byte", 0}, {"frame_rate", 25},
          {"frame_rate_source", "stream"}, {"frames", 75}, {"b_frames", true}, {"bytes_before_info_header", 0},
          {"further_info_headers", 0}}},
        {"clip-h264-10.h264",
         {.nFrameRateByte = 200},
         {{"codec", "H.264"}, {"header_frame_rate_byte", 200}, {"stream_frame_rate", 10}, {"frame_rate", 10},
          {"frame_rate_source", "stream"}, {"frames", 20}, {"b_frames", false}, {"duration", 2.0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szClip);
        // The recording takes the clip's extension, so the H.265 case is also named .h265.
        const fs::path recording = WriteRecording(std::string("cam") + fs::path(c.szClip).extension().string(), c.szClip,
                                                  "tone-2s.alaw", c.layout);
        const nlohmann::json info = InfoJson(recording);
        EXPECT_EQ(info["recording"], recording.string());
        EXPECT_EQ(info["ok"], true);
        EXPECT_EQ(info["bytes"], fs::file_size(recording));
        // A sound recording still has the key, with an empty array rather than null.
        EXPECT_EQ(info["faults"], nlohmann::json::array());
        for (const auto& [strKey, value] : c.expected.items())
            EXPECT_EQ(info[strKey], value) << strKey;
    }
    // The offsets of later info headers are where the recording holds them.
    const fs::path recording = WriteRecording("cam.h264", "clip-h264-25-bf.h264", "tone-2s.alaw",
                                              {.furtherFrameRateBytes = {25, 7}});
    const Bytes bytes = ReadFileBytes(recording);
    const nlohmann::json info = InfoJson(recording);
    // Stops here on a wrong count, since the loop below would pass without checking anything if
    // the list were empty.
    ASSERT_EQ(info["further_info_header_offsets"].size(), 2u);
    for (std::uint64_t nOffset : info["further_info_header_offsets"]) {
        // Has to be fatal: the next line forms iterators up to nOffset + 4, which must stay inside
        // the bytes read.
        ASSERT_LT(nOffset + 4, bytes.size());
        EXPECT_EQ(Bytes(bytes.begin() + nOffset, bytes.begin() + nOffset + 4), (Bytes{0x00, 0x00, 0x01, 0xFC}));
    }
}

// Neither the header nor the stream gives a rate: the sound's clock does.
TEST_F(InfoCommandTest, RateFromTheSoundsClockWhenNothingElseGivesOne)
{
    const fs::path recording =
        WriteRecording("cam12.h265", "clip-h265-12-notiming.h265", "tone-8s.alaw", {.nFrameRateByte = 0});
    const nlohmann::json info = InfoJson(recording);
    // An unknown rate is null, unlike a zero header byte, which is reported as the number 0.
    EXPECT_TRUE(info["stream_frame_rate"].is_null());
    EXPECT_EQ(info["audio_clock_rate"], 12);
    EXPECT_EQ(info["frame_rate"], 12);
    EXPECT_EQ(info["frame_rate_source"], "audio");
    // 8.0 s at 12 fps is 96 frames, so the rate found from the sound is also the one the duration
    // is worked out with.
    EXPECT_EQ(info["duration"], 8.0);

    // Sound from frame 24 on: the clock counts the frames it was written
    // between, as a conversion does.
    TimedLayout layout{.codec = VideoCodec::kH265, .frameRate = {12, 1}, .nFrameRateByte = 0, .nAudioStartFrame = 24};
    const fs::path late = m_rec / "late.h265";
    WriteFileBytes(late, BuildTimedRecording(ReadFileBytes(MediaDir() / "clip-h265-12-notiming.h265"),
                                             ReadFileBytes(MediaDir() / "tone-8s.alaw"), layout)
                             .recording);
    // The first 24 frames, 2 s at 12 fps, come before any sound; they must not shift the measured
    // rate.
    const nlohmann::json lateInfo = InfoJson(late);
    EXPECT_EQ(lateInfo["audio_clock_rate"], 12);
    EXPECT_EQ(lateInfo["frame_rate"], 12);
}

// Field pictures counted as the frames they make, with how they are coded.
TEST_F(InfoCommandTest, ReportsFieldCoding)
{
    constexpr FrameCoding kTop = FrameCoding::kTopFieldFirst, kBottom = FrameCoding::kBottomFieldFirst;
    // The codings repeat in order over the 99 frames: two top and one bottom give 66 and 33.
    // Alternating from a frame picture gives 50 frame pictures and 49 field pairs, which is why
    // the mixed case expects 49.
    const struct {
        const char* szName;
        std::vector<FrameCoding> codings;
        nlohmann::json expected;
        const char* szLine;
    } cases[] = {
        {"fields.h264", {kTop, kTop, kBottom},
         {{"pictures", "fields"}, {"field_pairs", 99}, {"top_field_first", 66}, {"bottom_field_first", 33},
          {"lone_fields", 0}},
         "field coding            fields: 99 frames of two fields (66 top field first, 33 bottom field first)"},
        {"mixed.h264", {FrameCoding::kFrame, kBottom},
         {{"pictures", "mixed"}, {"field_pairs", 49}, {"top_field_first", 0}, {"bottom_field_first", 49},
          {"lone_fields", 0}},
         "field coding            mixed: 49 frames of two fields (0 top field first, 49 bottom field first)"},
        {"frames.h264", {FrameCoding::kFrame},
         {{"pictures", "frames"}, {"field_pairs", 0}, {"top_field_first", 0}, {"bottom_field_first", 0},
          {"lone_fields", 0}},
         "field coding            none (frame pictures)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        const fs::path recording = m_rec / c.szName;
        // The empty second argument leaves the recording without sound, so nothing here rests on
        // an audio clock.
        WriteFileBytes(recording,
                       BuildRecording(BuildFieldCodedH264({.nFrames = 99, .codings = c.codings, .bDelimitersAndSei = true}), {}));
        const nlohmann::json info = InfoJson(recording);
        // Stays 99 in every case, although the first recording holds 198 field pictures; counting
        // pictures would double its duration.
        EXPECT_EQ(info["frames"], 99);
        EXPECT_EQ(info["duration"], 99.0 / 25);
        // Compares the whole object, so a key added to field_coding has to be added to the cases
        // as well.
        EXPECT_EQ(info["field_coding"], c.expected);
        EXPECT_THAT(Info(ShellQuote(recording.string())).strStdout, HasSubstr(c.szLine));
    }
}

// A device clock 0.2% slow for its header's 25: over a minute the sound's
// clock is 24.95, unrounded, and the drift it makes is told; picture and
// sound would part by 128 ms at the header's rate, so the frames take the
// sound's, and the duration is the true one.
TEST_F(InfoCommandTest, MeasuresTheSoundsClockOverTheWholeRecording)
{
    const Bytes clip = ReadFileBytes(MediaDir() / "flash-h264-25.h264");
    const Bytes beeps = ReadFileBytes(MediaDir() / "beep-4s.alaw");
    Bytes video, alaw;
    // Sixteen copies make the 1600 frames used below, 100 from each; picture and sound are
    // repeated alike so that they keep step.
    for (int i = 0; i < 16; ++i) {
        video.insert(video.end(), clip.begin(), clip.end());
        alaw.insert(alaw.end(), beeps.begin(), beeps.end());
    }
    const FrameRate slow{2495, 100};
    // 1600 frames at 24.95 fps last 64.128 s, the duration expected below; at 25 fps they would
    // last 64.000 s, which is the 128 ms between the two.
    alaw.resize(FirstSampleOfFrame(1600, slow)); // no sound after the last frame's time
    const fs::path recording = m_rec / "slow.h264";
    WriteFileBytes(recording, BuildTimedRecording(video, alaw, {.frameRate = slow}).recording);
    const nlohmann::json info = InfoJson(recording);
    EXPECT_DOUBLE_EQ(info["frame_rate"].get<double>(), 24.95);
    EXPECT_EQ(info["frame_rate_source"], "audio");
    EXPECT_NEAR(info["duration"].get<double>(), 64.128, 0.001);
    EXPECT_DOUBLE_EQ(info["audio_clock_rate"].get<double>(), 24.95);
    // An hour of picture at 25 fps takes 25 / 24.95 of an hour on the sound's clock: 3,600,000 ms
    // x 0.002004 = 7214 ms, rounded to a whole number. Dividing the difference by 25 instead would
    // give 7200.
    EXPECT_EQ(info["sound_drift_ms_per_hour"], 7214.0);
    EXPECT_NEAR(info["measured_duration"].get<double>(), 64.128, 0.001);
    EXPECT_EQ(info["sound_gaps"], nlohmann::json::array());
    EXPECT_THAT(Info(ShellQuote(recording.string())).strStdout,
                HasSubstr("sound's clock           24.950 fps; the sound drifts +7214 ms an hour, 64.128 s measured"));
    EXPECT_THAT(Info(ShellQuote(recording.string())).strStdout, HasSubstr("frame rate used         24.950 fps (audio)"));
}

// Where the device stopped writing its sound, on the picture's clock.
TEST_F(InfoCommandTest, ListsTheGapsInTheSound)
{
    const fs::path recording = m_rec / "gaps.h264";
    // Each lapse is a first frame and a number of frames. At 25 fps, {20, 8} lasts 8 / 25 = 0.32 s
    // and ends at 28 / 25 = 1.12 s; {60, 15} lasts 0.6 s and ends at 75 / 25 = 3.0 s. The reported
    // time is thus where the sound resumes, not where it stops.
    WriteFileBytes(recording, BuildTimedRecording(ReadFileBytes(MediaDir() / "flash-h264-25.h264"),
                                                  ReadFileBytes(MediaDir() / "beep-4s.alaw"),
                                                  {.soundLapses = {{20, 8}, {60, 15}}})
                                  .recording);
    const nlohmann::json info = InfoJson(recording);
    EXPECT_EQ(info["sound_gaps"], nlohmann::json::parse(R"([{"time":1.12,"length":0.32},{"time":3.0,"length":0.6}])"));
    // The lapses leave 23 frames, 0.92 s, without sound. Setting those frames against the sound
    // that remains would give a rate above 25.
    EXPECT_EQ(info["audio_clock_rate"], 25) << "over the time the sound spans";
    EXPECT_THAT(Info(ShellQuote(recording.string())).strStdout,
                HasSubstr("gaps in the sound       0.320 s before 1.120 s, 0.600 s before 3.000 s"));
    EXPECT_EQ(InfoJson(WriteRecording("whole.h264", "clip-h264-25.h264", "tone-2s.alaw"))["sound_gaps"],
              nlohmann::json::array());
}

TEST_F(InfoCommandTest, NamesMalformedAndCutUnitsWithTheirOffsets)
{
    // The trailing packets make the file end in sound, so that cutting its end cuts an audio
    // packet and not the video.
    const fs::path whole = WriteRecording("whole.h264", "clip-h264-25.h264", "tone-2s.alaw", {.nTrailingAudioPackets = 2});
    const Bytes bytes = ReadFileBytes(whole);
    // The last packet is 8 bytes of header and 320 of payload. Cutting 100 bytes from the end
    // therefore leaves 228 of its 328, and keeping 5 bytes ends inside its header.
    const std::size_t nLastPacket = bytes.size() - (8 + 320);
    const Bytes header = BuildInfoHeader(25);
    Bytes tooLong(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nLastPacket));
    const Bytes longPacket = {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10};
    // Nothing follows these eight bytes, yet the case expects the fault about length and not the
    // one about a cut: the declared length is judged first.
    tooLong.insert(tooLong.end(), longPacket.begin(), longPacket.end());
    const struct {
        const char* szWhat;
        Bytes recording;
        std::uint64_t nOffset;
        std::string strFault;
    } cases[] = {
        {"cut in the payload", Bytes(bytes.begin(), bytes.end() - 100), nLastPacket,
         "audio packet cut by the end of the recording (228 bytes of it)"},
        {"cut in the packet's header", Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(nLastPacket) + 5),
         nLastPacket, "audio packet cut by the end of the recording (5 bytes of it)"},
        {"packet too long", tooLong, nLastPacket, "audio packet longer than 4096 bytes (the scan ends here)"},
        {"info header cut", Bytes(header.begin(), header.begin() + 10), 0,
         "info header cut by the end of the recording (10 of 16 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const fs::path recording = m_rec / "cut.h264";
        WriteFileBytes(recording, c.recording);
        // A malformed or cut unit is a finding and not a failure: the exit code stays 0, even when
        // the info header itself is cut.
        const nlohmann::json info = InfoJson(recording);
        // Fatal, because the checks below index the first fault.
        ASSERT_EQ(info["faults"].size(), 1u) << info.dump();
        EXPECT_EQ(info["faults"][0]["offset"], c.nOffset);
        EXPECT_EQ(info["faults"][0]["kind"], c.strFault);
        const CommandResult text = Info(ShellQuote(recording.string()));
        EXPECT_EQ(text.nExitCode, 0);
        EXPECT_THAT(text.strStdout, HasSubstr("at byte " + std::to_string(c.nOffset) + ": " + c.strFault));
    }
}

// Two malformed packets: without --salvage the scan ends at the first; with
// it both are listed and the counts cover the whole recording.
TEST_F(InfoCommandTest, SalvageListsEveryMalformedPacketAndCountsTheWhole)
{
    const fs::path whole = WriteRecording("whole.h264", "clip-h264-25.h264", "tone-2s.alaw");
    Bytes bytes = ReadFileBytes(whole);
    const std::vector<std::size_t> packets = FindAudioPackets(bytes);
    // Enough packets to keep the two chosen ones apart and away from both ends; with 50 packets
    // they are numbers 16 and 33, counted from 0.
    ASSERT_GT(packets.size(), 10u);
    const std::size_t nEmpty = packets[packets.size() / 3];
    const std::size_t nTooLong = packets[2 * packets.size() / 3];
    SetAudioPacketLength(bytes, nEmpty, 0);
    SetAudioPacketLength(bytes, nTooLong, 8192);
    const fs::path damaged = m_rec / "damaged.h264";
    WriteFileBytes(damaged, bytes);

    const auto fault = [](std::size_t nOffset, const char* szWhat) {
        return nlohmann::json{{"offset", nOffset}, {"kind", szWhat}};
    };
    const nlohmann::json undamaged = InfoJson(whole);
    // The second packet is missing from this list because the scan never reaches it. The words in
    // brackets mark a fault that ended the scan, so the salvage run below expects the same faults
    // without them.
    EXPECT_EQ(InfoJson(damaged)["faults"],
              nlohmann::json::array({fault(nEmpty, "empty audio packet (the scan ends here)")}));

    // Calls Info directly because InfoJson passes no other options; the exit code is checked
    // before parsing so that a failure shows its stderr.
    const CommandResult salvaged = Info("--salvage --json " + ShellQuote(damaged.string()));
    ASSERT_EQ(salvaged.nExitCode, 0) << salvaged.strStderr;
    const nlohmann::json info = nlohmann::json::parse(salvaged.strStdout);
    EXPECT_EQ(info["faults"], nlohmann::json::array({fault(nEmpty, "empty audio packet"),
                                                     fault(nTooLong, "audio packet longer than 4096 bytes")}));
    // Damage to the sound must leave the picture's figures as they were, while the two malformed
    // packets drop out of the packet count.
    for (const char* szKey : {"frames", "frame_rate", "duration", "b_frames"})
        EXPECT_EQ(info[szKey], undamaged[szKey]) << szKey;
    EXPECT_EQ(info["audio_packets"], undamaged["audio_packets"].get<int>() - 2);
}

// The failure reaches the command with its stage and code; the reason's
// wording is the library's.
TEST_F(InfoCommandTest, FailuresNameTheCause)
{
    const fs::path noHeader = m_rec / "plain.h264";
    WriteFileBytes(noHeader, ReadFileBytes(MediaDir() / "clip-h264-25.h264"));
    // The bare clip opens but holds no info header, the second path does not exist, and the third
    // is the recordings' directory itself. The first therefore fails at a later stage than the
    // other two.
    const struct {
        fs::path recording;
        const char* szStage;
        const char* szCode;
    } cases[] = {
        {noHeader, "finding the info header", "INVALIDDATA"},
        {m_rec / "missing.h264", "opening the recording", "ENOENT"},
        {m_rec, "opening the recording", "EISDIR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recording.string());
        const nlohmann::json info = InfoJson(c.recording, 1);
        EXPECT_EQ(info["ok"], false);
        // Fatal, since turning a JSON value that is not a string into std::string throws.
        ASSERT_TRUE(info["error"].is_string()) << info.dump();
        const std::string strError = info["error"];
        EXPECT_FALSE(strError.empty());
        EXPECT_EQ(info["stage"], c.szStage);
        EXPECT_EQ(info["code"], c.szCode);
        const CommandResult text = Info(ShellQuote(c.recording.string()));
        EXPECT_EQ(text.nExitCode, 1);
        // The expected reason is taken from the JSON run, so the test holds both outputs to the
        // same words without fixing what they are.
        EXPECT_THAT(text.strStderr, HasSubstr("corvex-cli: " + c.recording.string() + ": " + strError))
            << "the reason that the JSON gives";
    }
    // With no info header found, the whole file counts as bytes before it and no frame is counted,
    // although the file is full of video.
    const nlohmann::json info = InfoJson(noHeader, 1);
    EXPECT_EQ(info["bytes_before_info_header"], fs::file_size(noHeader));
    EXPECT_EQ(info["frames"], 0);
}

} // namespace
