// CMp4FileWriter against CMp4Writer (FFmpeg's muxer) on the same samples,
// and its files in other readers: ffprobe, GStreamer, mp4box.js, a file
// past 4 GiB.
#include "convert/audio/aac_encoder_core.h"
#include "convert/audio/alaw.h"
#include "convert/mp4/mp4_file_writer.h"
#include "convert/mp4/mp4_writer.h"
#include "convert/recording/recording_pass.h"
#include "convert/stages/aac_encoder.h"
#include "convert/video/annexb.h"
#include "convert/video/recovery_point.h"
#include "tests/support/media_probe.h"
#include "tests/support/memory_input.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/playback_probe.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

constexpr int kFrameRate = 25;
constexpr int kSampleRate = 8000;
// 8000 / 25 divides without remainder, so a frame lasts exactly 320 samples and a start given in
// frames turns into samples without rounding.
constexpr std::int64_t kSamplesPerFrame = kSampleRate / kFrameRate;

struct Frame {
    Bytes annexB;
    // Both times count frames, not ticks: the frame with nDts 25 is decoded at second 1.
    std::int64_t nPts = 0;
    std::int64_t nDts = 0;
    bool bKey = false;
};

// One AAC packet without framing. nPts may be negative: sound that starts at 0 has its packet of
// silence one AAC frame before the movie's start.
struct SoundPacket {
    Bytes data;
    std::int64_t nPts = 0; // in samples, of the movie's time
    std::int64_t nDuration = 0;
};

// A recording read as a conversion reads it: its frames as the video path
// times them (in frames), its sound encoded and placed as the conversion
// places it (one frame of silence before it, the packet that holds the
// encoder's delay and those past the sound's end left out).
class CRecordingSamples : private IRecordingConsumer, private IAccessUnitSink, private CAacEncoderCore::IFrameSink {
public:
    // All the work happens here: Run calls back into this object through the private interfaces
    // and fills frames and m_alaw, and only then can EncodeSound run, as it needs the whole sound
    // and its start. The object is complete once constructed, and a failure throws, so no
    // half-read samples reach a test.
    CRecordingSamples(const std::string& strClip, VideoCodec codec, std::size_t nSoundStartFrame)
        : m_recording(BuildTimedRecording(ReadFileBytes(MediaDir() / strClip), ReadFileBytes(MediaDir() / "tone-2s.alaw"),
                                          {.codec = codec, .nAudioStartFrame = nSoundStartFrame})
                          .recording),
          m_input(m_recording),
          m_pass(m_input, codec == VideoCodec::kH265 ? "clip.h265" : "clip.h264", {}, {})
    {
        // Names this object as the receiver of the timed frames before Run starts; OnStart, called
        // during the run, then starts their delivery.
        m_pass.Video().TimeFramesFor(*this);
        const ConversionResult result = m_pass.Run(*this);
        if (!result.Ok())
            throw std::runtime_error("the recording was not read");
        // A start at frame 12 becomes 12 * 320 = 3840 samples, or 0.48 s.
        nSoundStart = static_cast<std::int64_t>(nSoundStartFrame) * kSamplesPerFrame;
        // A-law holds one sample in each byte, so the byte count is the sample count.
        nSoundSamples = static_cast<std::int64_t>(m_alaw.size());
        EncodeSound();
    }
    const CVideoParser& Parser() const { return m_pass.Video().Parser(); }

    std::vector<Frame> frames;
    std::vector<Bytes> aacFrames;
    std::vector<SoundPacket> sound;
    std::vector<std::uint8_t> soundConfig;
    std::int64_t nFrameSamples = 0;
    std::int64_t nSoundStart = 0;
    std::int64_t nSoundSamples = 0;

private:
    // The video path reports failure as a negative status, while the pass expects a bool; OnFinish
    // translates in the same way.
    bool OnStart() override { return m_pass.Video().StartTimedFrames() >= 0; }
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override
    {
        m_alaw.insert(m_alaw.end(), pData, pData + nBytes);
        return true;
    }
    bool OnFinish() override { return m_pass.Video().Finish() >= 0; }
    int OnAccessUnit(AccessUnit& unit) override
    {
        const AVPacket& packet = *unit.packet;
        // Copies the bytes out of the packet, so that the frame does not depend on the packet's
        // buffer after the callback returns.
        frames.push_back({Bytes(packet.data, packet.data + packet.size), packet.pts, packet.dts, unit.bKey});
        return 0;
    }
    // Called from within encoder.Add and encoder.Finish. It keeps all packets, packet 0 included;
    // EncodeSound chooses among them afterwards by their index.
    int OnAacFrame(const unsigned char* pData, std::size_t nBytes) override
    {
        aacFrames.emplace_back(pData, pData + nBytes);
        return kAacEncodeOk;
    }
    // Encodes the sound in one go and gives each packet its time by its index alone. The durations
    // kept add up to one AAC frame of silence plus nSoundSamples, which are the two lengths
    // WriteWithOwnWriter later passes to Finish.
    void EncodeSound()
    {
        CAacEncoderCore encoder;
        if (encoder.Open(CAacEncoderCore::Framing::kRaw) != kAacEncodeOk)
            throw std::runtime_error("no AAC encoder");
        soundConfig = encoder.DecoderConfig();
        nFrameSamples = static_cast<std::int64_t>(encoder.FrameSamples());
        // Laid out as one frame of silence, the sound, one more frame of silence. The zeros come
        // from the fill, and the decoder writes only the middle part.
        std::vector<std::int16_t> pcm(encoder.FrameSamples() + m_alaw.size() + encoder.FrameSamples(), 0);
        DecodeALaw(pcm.data() + encoder.FrameSamples(), m_alaw.data(), static_cast<int>(m_alaw.size()));
        if (encoder.Add(pcm.data(), pcm.size(), *this) != kAacEncodeOk || encoder.Finish(*this) != kAacEncodeOk)
            throw std::runtime_error("the AAC encoder failed");
        const std::int64_t nEnd = nSoundStart + nSoundSamples;
        for (std::size_t j = 1; j < aacFrames.size(); ++j) { // packet 0 holds only the encoder's delay
            // Packet 1 carries the leading silence and packet 2 the first recorded samples, hence
            // the 2: packet 2 lands exactly on nSoundStart. The cast must come before the
            // subtraction, since 1 - 2 in size_t would wrap round.
            const std::int64_t nPts = nSoundStart + (static_cast<std::int64_t>(j) - 2) * nFrameSamples;
            // Cuts the last packet to the sound's end. With 16000 samples from 0 and frames of
            // 1024, packet 17 starts at 15360 and lasts 640, while packet 18 would start at 16384
            // and is left out.
            if (nPts < nEnd)
                sound.push_back({aacFrames[j], nPts, std::min(nFrameSamples, nEnd - nPts)});
        }
    }

    // The order of these three members matters: they are built in the order of declaration, and
    // each one is built from the one before it.
    Bytes m_recording;
    CMemoryInput m_input;
    CRecordingPass m_pass;
    Bytes m_alaw;
};

// Turns start codes into the form MP4 samples use: each NAL unit behind its length as four bytes,
// the highest first. A NAL unit of 300 bytes gets 00 00 01 2C. CMp4FileWriter is given samples in
// this form, whereas CMp4Writer is given the Annex B bytes.
Bytes LengthPrefixed(const Bytes& annexB)
{
    Bytes sample;
    ForEachNal(annexB.data(), annexB.size(), [&](const unsigned char* pNal, std::size_t nNal) {
        for (int nShift = 24; nShift >= 0; nShift -= 8)
            sample.push_back(static_cast<std::uint8_t>(nNal >> nShift));
        sample.insert(sample.end(), pNal, pNal + nNal);
        return true;
    });
    return sample;
}

// Frames and sound packets in the order of their (decode) time, the frame
// first at a tie: the order both writers are given them in.
struct Step {
    bool bVideo = false;
    // An index into frames or into sound, depending on bVideo.
    std::size_t nIndex = 0;
    double time = 0.0;
};

// Brings both streams onto one clock in seconds: frames by nDts / 25, sound by nPts / 8000. Sound
// that starts at 0 has a first packet of negative time, which therefore comes before a frame with
// nDts 0.
std::vector<Step> TimeOrder(const CRecordingSamples& samples)
{
    std::vector<Step> steps;
    for (std::size_t i = 0; i < samples.frames.size(); ++i)
        steps.push_back({true, i, static_cast<double>(samples.frames[i].nDts) / kFrameRate});
    for (std::size_t i = 0; i < samples.sound.size(); ++i)
        steps.push_back({false, i, static_cast<double>(samples.sound[i].nPts) / kSampleRate});
    // Comparing doubles for equality works here because both quotients are rounded from the same
    // exact value: frame 12 and sample 3840 both give the double nearest to 0.48, and the frame
    // goes first. The stable sort keeps the order within a stream where times are equal.
    std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) {
        return a.time < b.time || (a.time == b.time && a.bVideo && !b.bVideo);
    });
    return steps;
}

// Produces the reference file. The tracks are added before the header is written, and the first
// call to fail ends the chain and throws.
fs::path WriteWithFfmpegMuxer(const CRecordingSamples& samples, const fs::path& folder)
{
    CMp4Writer writer;
    if (writer.CreateInPlace(folder.string(), "ffmpeg") < 0
        || writer.AddVideo(samples.Parser(), AVRational{kFrameRate, 1}) < 0
        || writer.AddAudio(samples.soundConfig, kSampleRate, static_cast<int>(samples.nFrameSamples)) < 0
        || writer.WriteHeader() < 0)
        throw std::runtime_error("CMp4Writer did not start");
    for (const Step& step : TimeOrder(samples)) {
        int nStatus = 0;
        if (step.bVideo) {
            const Frame& frame = samples.frames[step.nIndex];
            PacketPtr packet(av_packet_alloc());
            // Allocates a buffer that the packet owns, with the padding FFmpeg wants behind the
            // data; the frame's vector has no such padding, so its bytes are copied in.
            av_new_packet(packet.get(), static_cast<int>(frame.annexB.size()));
            std::copy(frame.annexB.begin(), frame.annexB.end(), packet->data);
            nStatus = writer.WriteVideo(packet.get(), frame.nPts, frame.nDts, frame.bKey);
        } else {
            const SoundPacket& packet = samples.sound[step.nIndex];
            nStatus = writer.WriteAudio(packet.data, packet.nPts, packet.nDuration);
        }
        if (nStatus < 0)
            throw std::runtime_error("CMp4Writer failed to write");
    }
    if (writer.Finish() < 0)
        throw std::runtime_error("CMp4Writer failed to finish");
    return writer.Path();
}


struct OwnOptions {
    // 0 leaves no hole, and LeaveHoleForTests is then not called.
    std::uint64_t nHoleBytes = 0;
    // The longest time a chunk may span, counted from the time of its first sample, before the
    // next sample of the same track opens a new one.
    double chunkSeconds = 1.0;
};

// Drives CMp4FileWriter through its whole sequence: create, describe the tracks, header, chunks
// with their samples, Finish. The samples come in the same order as in WriteWithFfmpegMuxer, so
// that differences between the two files come from the writers and not from their input.
fs::path WriteWithOwnWriter(const CRecordingSamples& samples, const fs::path& folder, const OwnOptions& options = {})
{
    CMp4FileWriter writer;
    if (writer.Create(folder.string(), "own", OnExisting::kFail, {}) < 0)
        throw std::runtime_error("CMp4FileWriter did not create its file");
    writer.SetVideo(Mp4VideoTrackOf(samples.Parser()));
    writer.SetSound({samples.soundConfig, kSampleRate, 1, static_cast<int>(samples.nFrameSamples)});
    // One tick is 1/25 s, so the frame numbers in nPts and nDts can be passed on as they are.
    // CMp4Writer takes the inverse, the rate 25/1.
    writer.SetVideoTicks(AVRational{1, kFrameRate}, 1);
    // The hole has to come after the header and before the first chunk, so that all the samples
    // lie behind it.
    if (writer.WriteHeader() < 0 || (options.nHoleBytes > 0 && writer.LeaveHoleForTests(options.nHoleBytes) < 0))
        throw std::runtime_error("CMp4FileWriter did not start");
    // Empty until the first chunk. An empty optional differs from both true and false, so the
    // first step opens a chunk whatever its stream.
    std::optional<bool> chunkVideo;
    double chunkStart = 0.0;
    for (const Step& step : TimeOrder(samples)) {
        // A change of stream must open a chunk, since a chunk belongs to one track. While both
        // streams run this happens often, as a sound packet of 1024 samples lasts 0.128 s, little
        // more than three frames; the time limit matters where one stream runs alone.
        if (chunkVideo != step.bVideo || step.time - chunkStart >= options.chunkSeconds) {
            if ((step.bVideo ? writer.BeginVideoChunk() : writer.BeginSoundChunk()) < 0)
                throw std::runtime_error("CMp4FileWriter refused a chunk");
            chunkVideo = step.bVideo;
            chunkStart = step.time;
        }
        int nStatus = 0;
        if (step.bVideo) {
            const Frame& frame = samples.frames[step.nIndex];
            // Must outlive the call below, which is given only a pointer to these bytes and their
            // size.
            const Bytes sample = LengthPrefixed(frame.annexB);
            // Recovery points are looked up for H.264 only; H.265 frames go in with distance 0,
            // which SyncSamplesAndRecoveryPoints expects to give no roll group.
            const int nRoll = samples.Parser().Codec() == StreamCodec::kH264
                ? RecoveryRollDistance(frame.annexB.data(), frame.annexB.size())
                : 0;
            nStatus = writer.WriteVideoSample({sample.data(), sample.size(), frame.nDts, frame.nPts, frame.bKey, nRoll});
        } else {
            const SoundPacket& packet = samples.sound[step.nIndex];
            // Only the duration is passed, not nPts, so the packets have to follow each other
            // without gaps. Where the sound begins in the movie is told once, in Finish.
            nStatus = writer.WriteSoundSample(packet.data.data(), packet.data.size(), packet.nDuration);
        }
        if (nStatus < 0)
            throw std::runtime_error("CMp4FileWriter failed to write");
    }
    // The start in the movie, the samples to skip at the front (the one frame of silence) and the
    // samples to play. Sound from frame 12 with 16000 samples and AAC frames of 1024 gives 3840,
    // 1024, 16000.
    if (writer.Finish(samples.nSoundStart, samples.nFrameSamples, samples.nSoundSamples) < 0)
        throw std::runtime_error("CMp4FileWriter failed to finish");
    return writer.Path();
}

// The fields stay text as ffprobe prints them, so the comparison is exact and needs no parsing.
// Times are in ticks of the stream's own time base, so two files compare equal only if their
// timescales agree too.
struct ProbedPacket {
    std::string strPts, strDts, strDuration, strFlags, strHash;
    bool operator==(const ProbedPacket&) const = default;
};

// GoogleTest prints values through this operator, which makes a failed comparison show the packets
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const ProbedPacket& packet)
{
    return out << "pts " << packet.strPts << " dts " << packet.strDts << " duration " << packet.strDuration << " flags "
               << packet.strFlags << " " << packet.strHash;
}

// ffprobe's packets of each stream, in their order.
std::map<int, std::vector<ProbedPacket>> ProbePackets(const fs::path& file)
{
    const CommandResult result = RunCommandOrThrow(
        "ffprobe -v error -show_data_hash sha256 -show_entries packet=stream_index,pts,dts,duration,flags,data_hash "
        "-of csv=p=0 "
        + ShellQuote(file.string()));
    // A packet's side data (the samples to skip that an edit gives) comes
    // as a line of its own, an empty field, before the hash.
    std::vector<std::string> records;
    for (const std::string& strLine : TextLines(result.strStdout)) {
        // A line that begins with a comma has no stream index and so cannot start a record; it is
        // joined to the one before.
        if (strLine.starts_with(",") && !records.empty())
            records.back() += strLine;
        else
            records.push_back(strLine);
    }
    std::map<int, std::vector<ProbedPacket>> streams;
    for (const std::string& strRecord : records) {
        std::vector<std::string> fields;
        std::size_t nStart = 0;
        // Collects the fields that end in a comma; what follows the last comma is added after the
        // loop.
        for (std::size_t nComma; (nComma = strRecord.find(',', nStart)) != std::string::npos; nStart = nComma + 1)
            fields.push_back(strRecord.substr(nStart, nComma - nStart));
        fields.push_back(strRecord.substr(nStart));
        // Removes the empty fields that side data leaves behind, so packets with and without it
        // both come down to six fields: the stream's index and the five values compared.
        std::erase(fields, std::string());
        if (fields.size() == 6)
            streams[std::stoi(fields[0])].push_back({fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return streams;
}

struct WriterCase {
    // Becomes part of the test's name, where GoogleTest allows only letters, digits and
    // underscores. SyncSamplesAndRecoveryPoints also picks its expectations by this name, so a
    // renamed case must be changed there as well.
    const char* szName;
    const char* szClip;
    VideoCodec codec;
    // Where the sound starts, in frames: 5 stands for 1600 samples or 0.2 s, and 0 for no empty
    // edit before the sound.
    std::size_t nSoundStartFrame;
};

const WriterCase kWriterCases[] = {
    {"H264", "clip-h264-25.h264", VideoCodec::kH264, 0},
    {"H264BFramesOpenGop", "clip-h264-25-bf.h264", VideoCodec::kH264, 0},
    {"H265", "clip-h265-25.h265", VideoCodec::kH265, 0},
    {"H265BFrames", "clip-h265-25-bf.h265", VideoCodec::kH265, 0},
    {"H264SoundStartsLate", "clip-h264-25-bf.h264", VideoCodec::kH264, 12},
    {"H265SoundStartsLate", "clip-h265-25-bf.h265", VideoCodec::kH265, 5},
};

class Mp4FileWriterTest : public ::testing::TestWithParam<WriterCase> {
protected:
    // Reads and encodes at the first call and keeps the result for the rest of the test. Both
    // writers thus get the very same packets, and a test that is skipped before this call does no
    // encoding.
    const CRecordingSamples& Samples()
    {
        if (!m_samples)
            m_samples = std::make_unique<CRecordingSamples>(GetParam().szClip, GetParam().codec, GetParam().nSoundStartFrame);
        return *m_samples;
    }
    // Shared by both writers, whose files are told apart by the names "ffmpeg" and "own".
    TempDir m_dir;

private:
    std::unique_ptr<CRecordingSamples> m_samples;
};

// The key requirement: every packet read back as from FFmpeg's muxer; the
// sound's packets alike but for the discard flag, which follows the sound's
// own edit (the encoder's delay is cut also when the sound starts late).
TEST_P(Mp4FileWriterTest, PacketsReadBackAsFromFfmpegsMuxer)
{
    const auto expected = ProbePackets(WriteWithFfmpegMuxer(Samples(), m_dir.path()));
    const auto actual = ProbePackets(WriteWithOwnWriter(Samples(), m_dir.path()));
    ASSERT_EQ(actual.size(), 2u);
    ASSERT_EQ(expected.size(), 2u);
    // Stream 0 is the video and stream 1 the sound, in the order the tracks were added. The
    // video's flags are compared in full.
    EXPECT_EQ(actual.at(0), expected.at(0));
    // Has to hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(actual.at(1).size(), expected.at(1).size());
    for (std::size_t i = 0; i < actual.at(1).size(); ++i) {
        ProbedPacket own = actual.at(1)[i], ffmpeg = expected.at(1)[i];
        // Overwrites the letter instead of removing it, so the other flags stay in place: both
        // "KD" and "K_" become "K_".
        std::replace(own.strFlags.begin(), own.strFlags.end(), 'D', '_');
        std::replace(ffmpeg.strFlags.begin(), ffmpeg.strFlags.end(), 'D', '_');
        EXPECT_EQ(own, ffmpeg) << "sound packet " << i;
    }
}

// avcC built from the parameter sets (hvcC as before) as FFmpeg's muxer
// writes it (the B-frame clip is of the High profile: the record ends with
// its chroma format and bit depths).
TEST_P(Mp4FileWriterTest, DecoderConfigurationsAsFfmpegsMuxerWritesThem)
{
    const CMp4Boxes expected(ReadFileBytes(WriteWithFfmpegMuxer(Samples(), m_dir.path())));
    const CMp4Boxes actual(ReadFileBytes(WriteWithOwnWriter(Samples(), m_dir.path())));
    const std::string strEntry = GetParam().codec == VideoCodec::kH265 ? "hvc1" : "avc1";
    const std::string strConfig = GetParam().codec == VideoCodec::kH265 ? "hvcC" : "avcC";
    // The sample entry's own 78 bytes come before the configuration box.
    const auto Config = [&](const CMp4Boxes& boxes) {
        const Bytes entry = boxes.Payload("moov/trak/mdia/minf/stbl/stsd", 0);
        const Bytes sample(entry.begin() + 8 + 8, entry.end()); // stsd's version, count; the entry's header
        // The box's size counts its own 8 bytes of size and type. The payload therefore runs from
        // 86 to 78 + nSize: a box of 50 bytes has 42 bytes of payload.
        const std::size_t nSize = ReadBe32(sample, 78);
        EXPECT_EQ(std::string(sample.begin() + 82, sample.begin() + 86), strConfig);
        return Bytes(sample.begin() + 86, sample.begin() + 78 + static_cast<std::ptrdiff_t>(nSize));
    };
    EXPECT_EQ(Config(actual), Config(expected));
    const Bytes entry = actual.Payload("moov/trak/mdia/minf/stbl/stsd", 0);
    // In the stsd payload the entry's size is at 8, after the version and the count, and its type
    // at 12.
    EXPECT_EQ(std::string(entry.begin() + 12, entry.begin() + 16), strEntry);
}

TEST_P(Mp4FileWriterTest, SameCallsGiveTheSameBytes)
{
    TempDir other;
    // The samples are the same object for both runs, so a difference can only come from the
    // writing. Both files are called "own", hence the second folder.
    EXPECT_EQ(Sha256Hex(WriteWithOwnWriter(Samples(), m_dir.path())), Sha256Hex(WriteWithOwnWriter(Samples(), other.path())));
}

TEST_P(Mp4FileWriterTest, FfprobeWarnsOfNothingAndFfmpegDecodesEveryFrame)
{
    const fs::path file = WriteWithOwnWriter(Samples(), m_dir.path());
    const CommandResult probe = RunCommand("ffprobe -v warning -show_packets -show_streams -of json " + ShellQuote(file.string()));
    EXPECT_EQ(probe.nExitCode, 0);
    // The exit code can be 0 in spite of warnings, so the error output has to be empty as well.
    EXPECT_EQ(probe.strStderr, "");
    EXPECT_EQ(DecodeErrors(file), "");
    // The raw clip is the reference: equal lists mean the same pictures, in the same number and
    // order, as when the clip is decoded without a container.
    EXPECT_EQ(VideoFrameMd5s(file), VideoFrameMd5s(MediaDir() / GetParam().szClip));
}

TEST_P(Mp4FileWriterTest, GstreamerShowsEveryFrame)
{
    if (RunCommand("command -v gst-launch-1.0").nExitCode != 0)
        GTEST_SKIP() << "gst-launch-1.0 is not installed";
    const fs::path file = WriteWithOwnWriter(Samples(), m_dir.path());
    std::vector<std::string> shown;
    // Only the pictures are compared, not the times at which they were shown.
    for (const PlayedFrame& frame : PlayedVideoFrames(file, Player::kGstreamer))
        shown.push_back(frame.strMd5);
    EXPECT_EQ(shown, VideoFrameMd5s(MediaDir() / GetParam().szClip));
}

// mp4box.js, a reader that shares no code with FFmpeg: it must take the
// file and find every sample of both tracks. Skipped unless node can load
// the module ("npm install mp4box" into a folder on NODE_PATH).
TEST_P(Mp4FileWriterTest, Mp4boxJsReadsEverySample)
{
    // Loads the module instead of only looking for node, since node may be installed without it.
    if (RunCommand("node -e \"require('mp4box')\"").nExitCode != 0)
        GTEST_SKIP() << "node with the mp4box module is not available";
    const fs::path file = WriteWithOwnWriter(Samples(), m_dir.path());
    const fs::path script = m_dir / "read.js";
    // The slice is needed because a Node buffer can be a view into a larger ArrayBuffer, and
    // mp4box.js takes the position of the data from fileStart. The codec string is cut at its
    // first dot, so the profile and level that follow "avc1" or "hvc1" play no part.
    WriteFileText(script, R"(const MP4Box = require('mp4box');
const fs = require('fs');
const data = fs.readFileSync(process.argv[2]);
const buffer = data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
buffer.fileStart = 0;
const file = MP4Box.createFile();
file.onError = (e) => { console.log('error ' + e); process.exit(1); };
file.onReady = (info) => {
  for (const track of info.tracks) console.log(track.codec.split('.')[0] + ' ' + track.nb_samples);
};
file.appendBuffer(buffer);
file.flush();
)");
    const CommandResult result = RunCommand("node " + ShellQuote(script.string()) + " " + ShellQuote(file.string()));
    // The script reports errors through console.log, so the message shows standard output as well
    // as the error output.
    ASSERT_EQ(result.nExitCode, 0) << result.strStdout << result.strStderr;
    const std::string strVideo = GetParam().codec == VideoCodec::kH265 ? "hvc1" : "avc1";
    EXPECT_EQ(TextLines(result.strStdout),
              (std::vector<std::string>{strVideo + " " + std::to_string(Samples().frames.size()),
                                        "mp4a " + std::to_string(Samples().sound.size())}));
}

// Reads the payload from nFrom on as a row of big-endian 32-bit numbers. Fewer than four bytes
// left at the end are ignored, and an nFrom past the end gives an empty list.
std::vector<std::uint32_t> Be32s(const Bytes& payload, std::size_t nFrom)
{
    std::vector<std::uint32_t> values;
    for (std::size_t n = nFrom; n + 4 <= payload.size(); n += 4)
        values.push_back(ReadBe32(payload, n));
    return values;
}

// The sound's edit list: the start as an empty edit, then exactly the
// recorded samples from the end of the encoder's delay (the movie's
// timescale is the sound's rate).
TEST_P(Mp4FileWriterTest, SoundEditCoversExactlyTheRecordedSamples)
{
    const CMp4Boxes boxes(ReadFileBytes(WriteWithOwnWriter(Samples(), m_dir.path())));
    // In a version 0 mvhd the timescale follows the version and flags and the two times, four
    // bytes each.
    EXPECT_EQ(ReadBe32(boxes.Payload("moov/mvhd"), 12), static_cast<std::uint32_t>(kSampleRate));
    std::vector<std::uint32_t> expected;
    if (Samples().nSoundStart > 0)
        expected = {2, static_cast<std::uint32_t>(Samples().nSoundStart), 0xFFFFFFFF, 0x00010000};
    else
        expected = {1};
    // The edit that plays: its duration, the media time where it begins, just behind the frame of
    // silence, and rate 1.0.
    for (std::uint32_t nValue : {static_cast<std::uint32_t>(Samples().nSoundSamples),
                                 static_cast<std::uint32_t>(Samples().nFrameSamples), 0x00010000u})
        expected.push_back(nValue);
    // Read from byte 4, behind the version and flags, so that the entry count is compared too.
    // Track 1 is the sound.
    EXPECT_EQ(Be32s(boxes.Payload("moov/trak/edts/elst", 1), 4), expected);
}

// Sync samples are the IDR (IRAP) pictures alone; in H.264 the open GOPs'
// I pictures are members of the roll group instead.
TEST_P(Mp4FileWriterTest, SyncSamplesAndRecoveryPoints)
{
    const CMp4Boxes boxes(ReadFileBytes(WriteWithOwnWriter(Samples(), m_dir.path())));
    std::vector<std::uint32_t> sync, roll;
    // Kept flat as pairs, the way sbgp stores its runs, with index 0 for samples outside the
    // group. Four frames of which only the third is a recovery point give 2, 0, 1, 1, 1, 0.
    std::vector<std::uint32_t> rollRuns; // sample count, group index
    for (std::size_t i = 0; i < Samples().frames.size(); ++i) {
        const Frame& frame = Samples().frames[i];
        if (frame.bKey)
            sync.push_back(static_cast<std::uint32_t>(i + 1));
        const bool bRoll = GetParam().codec == VideoCodec::kH264 && RecoveryRollDistance(frame.annexB.data(), frame.annexB.size()) > 0;
        if (bRoll)
            roll.push_back(static_cast<std::uint32_t>(i + 1));
        // The last number is the group index of the current run, and the one before it is that
        // run's sample count.
        if (!rollRuns.empty() && rollRuns.back() == (bRoll ? 1u : 0u))
            ++rollRuns[rollRuns.size() - 2];
        else
            rollRuns.insert(rollRuns.end(), {1u, bRoll ? 1u : 0u});
    }
    ASSERT_FALSE(sync.empty());
    const Bytes stss = boxes.Payload("moov/trak/mdia/minf/stbl/stss");
    // The sample numbers begin at byte 8, after the version and flags and the entry count.
    EXPECT_EQ(Be32s(stss, 8), sync);
    // The two cases named here use the same H.264 clip with open GOPs. For the others the box must
    // be absent altogether, which Payload reports by throwing.
    if (std::string(GetParam().szName) != "H264BFramesOpenGop" && std::string(GetParam().szName) != "H264SoundStartsLate") {
        EXPECT_TRUE(roll.empty());
        EXPECT_THROW(boxes.Payload("moov/trak/mdia/minf/stbl/sbgp"), std::runtime_error);
        return;
    }
    ASSERT_FALSE(roll.empty()) << "the open-GOP clip has recovery points";
    const Bytes sbgp = boxes.Payload("moov/trak/mdia/minf/stbl/sbgp");
    EXPECT_EQ(std::string(sbgp.begin() + 4, sbgp.begin() + 8), "roll");
    // The runs begin at byte 12, after the version and flags, the grouping type and the entry
    // count.
    EXPECT_EQ(Be32s(sbgp, 12), rollRuns);
    const Bytes sgpd = boxes.Payload("moov/trak/mdia/minf/stbl/sgpd");
    EXPECT_EQ(std::string(sgpd.begin() + 4, sgpd.begin() + 8), "roll");
    EXPECT_EQ(ReadBe32(sgpd, 12), 1u); // one distance for all of them
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp4FileWriterTest, ::testing::ValuesIn(kWriterCases),
                         [](const auto& info) { return std::string(info.param.szName); });

// Pictures shown before they are decoded: ctts of version 1 (and the brand
// that allows it), the presentation times read back as given.
TEST(Mp4FileWriterOffsetsTest, NegativeCompositionOffsetsReadBackAsGiven)
{
    CRecordingSamples samples("clip-h264-25-bf.h264", VideoCodec::kH264, 0);
    std::int64_t nLowest = 0;
    for (Frame& frame : samples.frames) {
        // Moves the pictures three frames earlier and leaves the decode times alone: a frame with
        // nPts 4 and nDts 3 gets the offset -2. The samples are therefore not const here.
        frame.nPts -= 3;
        nLowest = std::min(nLowest, frame.nPts - frame.nDts);
    }
    // Guards the test itself: without a negative offset the checks below would not cover signed
    // offsets.
    ASSERT_LT(nLowest, 0);
    TempDir dir;
    const fs::path file = WriteWithOwnWriter(samples, dir.path());
    const CMp4Boxes boxes(ReadFileBytes(file));
    // The first payload byte is the box's version; version 1 makes the offsets signed.
    EXPECT_EQ(boxes.Payload("moov/trak/mdia/minf/stbl/ctts")[0], 1);
    const Bytes ftyp = boxes.Payload("ftyp");
    EXPECT_NE(std::string(ftyp.begin(), ftyp.end()).find("iso4"), std::string::npos);
    const std::vector<ProbedPacket> packets = ProbePackets(file).at(0);
    ASSERT_EQ(packets.size(), samples.frames.size());
    // One frame is 512 ticks of 1/12800 s, the unit ffprobe prints for this track. With a lowest
    // offset of -2, a frame with nPts 1 and nDts 0 has to read back as 512 and -1024.
    const std::int64_t nScale = 12800 / kFrameRate;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].strPts, std::to_string(samples.frames[i].nPts * nScale)) << "frame " << i;
        // FFmpeg's reader moves the decode times earlier by the most negative
        // offset, so that no picture is shown before it is decoded.
        EXPECT_EQ(packets[i].strDts, std::to_string((samples.frames[i].nDts + nLowest) * nScale)) << "frame " << i;
    }
}

// Calls out of order or against the rules fail and leave nothing; so does
// a writer that goes without Finish, or one that is stopped.
TEST(Mp4FileWriterRulesTest, NothingStaysUnlessFinishSucceeds)
{
    // A well-formed sample, one NAL unit of two bytes behind its length, so that the calls fail
    // for their order and not for their data.
    const Bytes sample{0, 0, 0, 2, 0x09, 0xF0};
    enum class Fault { kNoFinish, kSampleWithoutChunk, kSoundIntoVideoChunk, kDtsNotRising, kStopped };
    for (Fault fault : {Fault::kNoFinish, Fault::kSampleWithoutChunk, Fault::kSoundIntoVideoChunk, Fault::kDtsNotRising,
                        Fault::kStopped}) {
        TempDir dir;
        std::stop_source stop;
        int nStatus = 0;
        {
            // The inner scope ends the writer's life before the folder is looked at. For kNoFinish
            // the destructor alone has to remove the file.
            CMp4FileWriter writer;
            ASSERT_EQ(writer.Create(dir.path().string(), "out", OnExisting::kFail, stop.get_token()), 0);
            writer.SetVideo({StreamCodec::kH264, {1, 0x42, 0, 0x1E, 0xFF, 0xE0, 0}, 16, 16});
            writer.SetSound({{0x15, 0x88}, kSampleRate, 1, 1024});
            ASSERT_EQ(writer.WriteHeader(), 0);
            const Mp4VideoSample video{sample.data(), sample.size(), 0, 0, true, 0};
            if (fault != Fault::kSampleWithoutChunk) {
                EXPECT_EQ(writer.BeginVideoChunk(), 0);
            }
            // Already fails for kSampleWithoutChunk. The steps below run only while nStatus is 0,
            // so each case keeps the status of its own fault.
            nStatus = writer.WriteVideoSample(video);
            if (nStatus == 0 && fault == Fault::kSoundIntoVideoChunk)
                nStatus = writer.WriteSoundSample(sample.data(), sample.size(), 1024);
            if (nStatus == 0 && fault == Fault::kDtsNotRising)
                nStatus = writer.WriteVideoSample(video);
            if (nStatus == 0 && fault == Fault::kStopped) {
                stop.request_stop();
                // Correct in itself, as its decode time rises from 0 to 1, so only the stop
                // request can make it fail.
                nStatus = writer.WriteVideoSample({sample.data(), sample.size(), 1, 1, false, 0});
                EXPECT_EQ(nStatus, AVERROR_EXIT);
            }
            if (fault != Fault::kNoFinish) {
                EXPECT_EQ(nStatus, fault == Fault::kStopped ? AVERROR_EXIT : AVERROR(EINVAL));
                // After a failure Finish must not complete the file; it returns the earlier
                // status, whatever its own arguments are.
                EXPECT_EQ(writer.Finish(0, 0, 0), nStatus) << "the first failure stays";
            }
        }
        EXPECT_TRUE(FilesIn(dir.path()).empty()) << static_cast<int>(fault);
    }
}

// The boxes of a file written by CMp4FileWriter, read from its end (moov
// comes last, after an mdat that may be of any size).
Bytes ReadMoov(const fs::path& file)
{
    // Walks the top-level boxes by their headers and loads moov alone, so a file past 4 GiB is not
    // read into memory.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    const auto Read = [&](std::uint64_t nOffset, std::size_t nBytes) {
        Bytes bytes(nBytes);
        if (::pread(fd, bytes.data(), nBytes, static_cast<off_t>(nOffset)) != static_cast<ssize_t>(nBytes))
            throw std::runtime_error("short read");
        return bytes;
    };
    std::uint64_t nOffset = 0;
    const std::uint64_t nEnd = fs::file_size(file);
    Bytes moov;
    while (nOffset + 8 <= nEnd && moov.empty()) {
        const Bytes header = Read(nOffset, 16);
        std::uint64_t nSize = ReadBe32(header, 0);
        // A size of 1 means the real size follows the type as 64 bits. High word 1 and low word
        // 0x2000 give 4294975488 bytes.
        if (nSize == 1)
            nSize = (std::uint64_t{ReadBe32(header, 8)} << 32) | ReadBe32(header, 12);
        // A size below 8 cannot cover the box's own header, and with 0 the offset would not move
        // and the loop would not end.
        if (nSize < 8)
            break;
        if (std::string(header.begin() + 4, header.begin() + 8) == "moov")
            moov = Read(nOffset, nSize);
        nOffset += nSize;
    }
    ::close(fd);
    return moov;
}

// A file past 4 GiB, made cheaply: a hole at the start of mdat puts every
// sample after it, so the chunk offsets need co64 and mdat a 64-bit size.
TEST(Mp4FileWriterLargeTest, OffsetsPast4GibGoIntoCo64AndEverySampleDecodes)
{
    const CRecordingSamples samples("clip-h264-25-bf.h264", VideoCodec::kH264, 0);
    TempDir dir;
    // The hole alone is longer than 32 bits can count, so even the first chunk's offset no longer
    // fits stco.
    const fs::path file = WriteWithOwnWriter(samples, dir.path(), {.nHoleBytes = (std::uint64_t{1} << 32) + 4096});
    ASSERT_GT(fs::file_size(file), std::uint64_t{1} << 32);
    const CMp4Boxes moov(ReadMoov(file));
    for (int nTrack = 0; nTrack < 2; ++nTrack) {
        const Bytes co64 = moov.Payload("moov/trak/mdia/minf/stbl/co64", nTrack);
        // Four bytes of version and flags, four of entry count and at least one offset of eight
        // bytes, which the next check reads at 8.
        ASSERT_GE(co64.size(), 16u);
        EXPECT_GT((std::uint64_t{ReadBe32(co64, 8)} << 32) | ReadBe32(co64, 12), std::uint64_t{1} << 32);
    }
    EXPECT_EQ(DecodeErrors(file), "");
    EXPECT_EQ(VideoFrameMd5s(file), VideoFrameMd5s(MediaDir() / "clip-h264-25-bf.h264"));
    TempDir small;
    // AAC is lossy, so the decoded sound cannot be compared with the recording. The reference is
    // the same samples written without the hole.
    EXPECT_EQ(DecodedAudioSamples(file), DecodedAudioSamples(WriteWithOwnWriter(samples, small.path())));
}

} // namespace
