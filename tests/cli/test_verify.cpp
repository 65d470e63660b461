// corvex-cli verify, run as a program on MP4 files that convert made, that
// belong to another recording, or that were changed afterwards.
#include "tests/support/conversion_folders.h"
#include "tests/support/mp4_boxes.h"
#include "tests/support/test_support.h"
#include "tools/field_coded_stream.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <sstream>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

// Runs corvex-cli as a separate process on recordings built from media clips, and checks the exit
// code and report of verify. A test builds a recording, converts it, changes one of the two files
// or neither, and reads the report, mostly as JSON. The fixture does the building, converting and
// running and finds samples through ffprobe; the free functions further down rewrite MP4 boxes for
// the tampering test, whose table pairs each edit with the check that must name it. Files go to
// m_rec and m_out under fixed names, so names within a test must not collide. The ffmpeg, ffprobe
// and sha256sum commands are needed.
class VerifyCommandTest : public ConversionFoldersTest {
protected:
    // strEnvironment: settings for the command ("NAME=1 ").
    static CommandResult Cli(const std::string& strArguments, const std::string& strEnvironment = "")
    {
        // Only the program's path is quoted here. The settings stand in front of it so that the
        // shell applies them to this one command, and the arguments go in as they are, so callers
        // quote each path themselves.
        return RunCommand(strEnvironment + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " " + strArguments);
    }

    // A recording whose sound (the 5 s tone, or as changed) starts after
    // frame 10, converted with the options given; returns the MP4 file.
    fs::path Converted(const std::string& strName, VideoCodec codec, const std::string& strClip,
                       const std::string& strOptions = "", const std::function<void(Bytes&)>& changeSound = {})
    {
        TimedLayout layout;
        layout.codec = codec;
        // At 25 frames a second frame 10 is shown at 10 / 25 = 0.4 s, the sound start that the
        // tests below expect.
        layout.nAudioStartFrame = 10;
        Bytes sound = ReadFileBytes(MediaDir() / "tone-5s.alaw");
        // The change is made before the recording is built, so the recording on disk and its
        // conversion both hold the changed sound. An empty function leaves the tone as it is.
        if (changeSound)
            changeSound(sound);
        const BuiltRecording built = BuildTimedRecording(ReadFileBytes(MediaDir() / strClip), sound, layout);
        const fs::path recording = m_rec / strName;
        WriteFileBytes(recording, built.recording);
        const CommandResult converted =
            Cli("convert -q " + strOptions + " -o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string()));
        // An exception, since GoogleTest's ASSERT macros cannot be used in a function that returns
        // a value. It ends the calling test with the converter's own message.
        if (converted.nExitCode != 0)
            throw std::runtime_error(converted.strStderr);
        // Only the extension is replaced, so cam.h264 and cam.h265 would both become cam.mp4.
        // Tests that need both conversions at once use different stems; others remove the first or
        // overwrite it.
        return m_out / fs::path(strName).replace_extension(".mp4");
    }

    // Runs verify and returns its parsed report. A report is expected on standard output for exit
    // code 1 as well as 0; output that is not JSON makes parse throw and fails the test.
    static nlohmann::json Verify(const fs::path& recording, const fs::path& mp4, int nExpectedExit,
                                 const std::string& strOptions = "", const std::string& strEnvironment = "")
    {
        const CommandResult result =
            Cli("verify --json " + strOptions + " " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()), strEnvironment);
        // EXPECT rather than ASSERT: the function must still return a value, and after a wrong
        // exit code the report can still show the cause.
        EXPECT_EQ(result.nExitCode, nExpectedExit) << result.strStdout << result.strStderr;
        return nlohmann::json::parse(result.strStdout);
    }

    // The file offset and size of the MP4 file's video sample n, as ffprobe
    // reads the file.
    static std::pair<std::size_t, std::size_t> VideoSample(const fs::path& mp4, std::size_t n)
    {
        // Samples are counted in the order ffprobe lists the packets, which is decode order and,
        // with B-frames, not the order of display. An index past the end throws instead of reading
        // beyond the list.
        return Samples(mp4, "v").at(n);
    }

    // The file offset and size of each sample of the MP4 file's track of the
    // type ("v", "a").
    static std::vector<std::pair<std::size_t, std::size_t>> Samples(const fs::path& mp4, const char* szType)
    {
        // Without the section wrappers ffprobe prints one key=value pair per line, which the loop
        // below takes apart.
        std::istringstream lines(RunCommandOrThrow("ffprobe -v error -select_streams " + std::string(szType)
                                                   + " -show_entries packet=pos,size "
                                                   "-of default=noprint_wrappers=1 " + ShellQuote(mp4.string()))
                                     .strStdout);
        // Two separate lists, so it does not matter whether ffprobe prints a packet's size before
        // its position or after it. Entry i of both belongs to packet i.
        std::vector<std::size_t> pos;
        std::vector<std::size_t> size;
        for (std::string strLine; std::getline(lines, strLine);) {
            // rfind with start 0 can match only at the start of the line, so this is a prefix
            // test. The number follows after 4 characters here and after 5 for the size.
            if (strLine.rfind("pos=", 0) == 0)
                pos.push_back(std::stoul(strLine.substr(4)));
            else if (strLine.rfind("size=", 0) == 0)
                size.push_back(std::stoul(strLine.substr(5)));
        }
        std::vector<std::pair<std::size_t, std::size_t>> samples;
        for (std::size_t i = 0; i < pos.size() && i < size.size(); ++i)
            samples.emplace_back(pos[i], size[i]);
        return samples;
    }
};

// For both codecs, with B-frames: the conversion matches, with its frames,
// its sound from frame 10 and both files' hashes; an MP4 of another
// recording differs from frame 0; one byte changed in a sample names that
// frame.
TEST_F(VerifyCommandTest, ProvesAConversionAndNamesTheFirstFrameThatDiffers)
{
    // The clip with B-frames is the recording; the clip without them, of the same codec, stands
    // for another recording. Its decoder setup must differ too, not only its pictures.
    const struct {
        VideoCodec codec;
        const char* szClip;
        const char* szOther;
    } cases[] = {
        {VideoCodec::kH264, "clip-h264-25-bf.h264", "clip-h264-25.h264"},
        {VideoCodec::kH265, "clip-h265-25-bf.h265", "clip-h265-25.h265"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szClip);
        const std::string strExtension = fs::path(c.szClip).extension().string();
        const fs::path mp4 = Converted("cam" + strExtension, c.codec, c.szClip);
        const fs::path recording = m_rec / ("cam" + strExtension);
        const nlohmann::json good = Verify(recording, mp4, 0);
        EXPECT_EQ(good["first_difference"], nullptr);
        EXPECT_EQ(good["frames_recording"], 75);
        EXPECT_EQ(good["frames_mp4"], 75);
        // Not an equality: the MP4 file may hold more sound samples than the recording, since AAC
        // stores sound in whole packets, but it must not hold fewer.
        EXPECT_GE(good["samples_mp4"].get<int>(), good["samples_recording"].get<int>());
        EXPECT_DOUBLE_EQ(good["sound_start"].get<double>(), 0.4);
        EXPECT_EQ(good["sha256_recording"], Sha256Hex(recording));
        EXPECT_EQ(good["sha256_mp4"], Sha256Hex(mp4));

        const fs::path other = Converted("other" + strExtension, c.codec, c.szOther);
        const nlohmann::json otherReport = Verify(recording, other, 1);
        EXPECT_THAT(otherReport["checks"]["picture"].get<std::string>(), HasSubstr("frame 0: "));
        EXPECT_THAT(otherReport["checks"]["decoder_setup"].get<std::string>(), HasSubstr("differs"));

        // The middle of the sample lies well past the length field at its start, so the flipped
        // bit damages a NAL unit's content and not the structure around it. The file's size and
        // all sample offsets stay as they were.
        const auto [nPos, nSize] = VideoSample(mp4, 30);
        Bytes bytes = ReadFileBytes(mp4);
        bytes.at(nPos + nSize / 2) ^= 0x01;
        WriteFileBytes(mp4, bytes);
        const nlohmann::json changed = Verify(recording, mp4, 1);
        // The report's frame number is the index given to VideoSample, so verify counts frames in
        // the order of the samples.
        EXPECT_EQ(changed["first_difference"]["frame"], 30);
        EXPECT_THAT(changed["first_difference"]["what"].get<std::string>(), HasSubstr("frame 30: its NAL unit"));
        fs::remove(other);
        // Both codecs write to cam.mp4 and other.mp4, so the files of this round are removed
        // before the next round converts to the same names.
        fs::remove(mp4);
    }
}

// Field-coded H.264: the frames of two field pictures are compared whole,
// the second field too.
TEST_F(VerifyCommandTest, ProvesAFieldCodedConversion)
{
    const Bytes video = BuildFieldCodedH264(
        {.codings = {FrameCoding::kBottomFieldFirst, FrameCoding::kTopFieldFirst}, .bDelimitersAndSei = true});
    const fs::path recording = m_rec / "fields.h264";
    // Each field picture is an access unit of its own, so two of them make up one frame of the
    // recording's timing. The MP4 file then holds both fields in one sample.
    WriteFileBytes(recording, BuildTimedRecording(video, ReadFileBytes(MediaDir() / "tone-5s.alaw"),
                                                  {.nAccessUnitsPerFrame = 2})
                                  .recording);
    const CommandResult converted =
        Cli("convert -q -o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string()));
    ASSERT_EQ(converted.nExitCode, 0) << converted.strStderr;
    const fs::path mp4 = m_out / "fields.mp4";
    const nlohmann::json good = Verify(recording, mp4, 0);
    EXPECT_EQ(good["frames_recording"], 100);
    EXPECT_EQ(good["frames_mp4"], 100);

    const auto [nPos, nSize] = VideoSample(mp4, 30);
    Bytes bytes = ReadFileBytes(mp4);
    // The sample's tail belongs to its second field. A comparison that stopped after the first
    // field would find no difference, and the exit code expected below would be 0 instead of 1.
    bytes.at(nPos + nSize - 100) ^= 0x01; // in the second field
    WriteFileBytes(mp4, bytes);
    EXPECT_EQ(Verify(recording, mp4, 1)["first_difference"]["frame"], 30);
}

// The text form: the verdict, then the hashes as sha256sum prints them.
TEST_F(VerifyCommandTest, PrintsTheVerdictAndTheHashesAsText)
{
    const fs::path mp4 = Converted("cam.h264", VideoCodec::kH264, "clip-h264-25.h264");
    const fs::path recording = m_rec / "cam.h264";
    const CommandResult result = Cli("verify " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()));
    ASSERT_EQ(result.nExitCode, 0) << result.strStderr;
    // The same paths in the same order as in the verify command, so that the output of sha256sum
    // can be appended unchanged to the expected text, including its line ends.
    const CommandResult sums = RunCommand("sha256sum " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()));
    // The 4.600 s are the sound's length from its start at 0.400 s to its end at 5.000 s. The
    // whole output is compared, so any change to the wording or the spacing fails here.
    EXPECT_EQ(result.strStdout, mp4.string() + ": matches " + recording.string()
                                    + ": 50 frames unchanged; its sound covers the recording's 4.600 s, from 0.400 s on\n"
                                    + sums.strStdout);
}

// The sound is checked too: an MP4 file timed by the sound starts its sound
// with the picture, not with frame 10, which a check for header timing
// finds; with the same timing it matches.
TEST_F(VerifyCommandTest, ChecksWhereTheSoundStarts)
{
    const fs::path mp4 = Converted("cam.h264", VideoCodec::kH264, "clip-h264-25.h264", "--timing audio");
    const fs::path recording = m_rec / "cam.h264";
    // Without the option verify expects header timing, which puts the sound at frame 10, while
    // this file was made with audio timing. Two checks must therefore fail, the sound's start and
    // the video's timescale.
    const nlohmann::json header = Verify(recording, mp4, 1);
    const std::string strSound = header["checks"]["sound"];
    EXPECT_THAT(strSound, HasSubstr("the sound starts 0.000 s after the first picture; the recording puts it at"));
    EXPECT_THAT(strSound, HasSubstr("(with frame 10)"));
    EXPECT_THAT(header["checks"]["timing"].get<std::string>(), HasSubstr("timescale"));
    // The same two files match once verify is given the timing option of the conversion. Options
    // that shape the MP4 file have to be passed to both commands.
    EXPECT_EQ(Verify(recording, mp4, 0, "--timing audio")["first_difference"], nullptr);
}

// Files that cannot be compared: each named with its cause.
TEST_F(VerifyCommandTest, NamesWhatCannotBeRead)
{
    const fs::path mp4 = Converted("cam.h264", VideoCodec::kH264, "clip-h264-25.h264");
    const fs::path recording = m_rec / "cam.h264";
    Bytes half = ReadFileBytes(mp4);
    half.resize(half.size() / 2);
    WriteFileBytes(m_out / "half.mp4", half);
    Bytes damaged = ReadFileBytes(recording);
    const std::vector<std::size_t> packets = FindAudioPackets(damaged);
    // With more than two packets the one at size / 2 is neither the first nor the last: of 3
    // packets it is number 1. There is then sound on both sides of the damage.
    ASSERT_GT(packets.size(), 2u);
    SetAudioPacketLength(damaged, packets[packets.size() / 2], 0xFFFF);
    WriteFileBytes(m_rec / "damaged.h264", damaged);
    // The error must name the offset at which the damaged packet starts. The table's text puts a
    // space after the number, so that a longer number with the same first digits does not pass.
    const std::string strDamagedAt = std::to_string(packets[packets.size() / 2]);

    // The reasons' wording is the library's, but for the MP4 reader's, which
    // no test of the library holds yet, and the command's own hint.
    const struct {
        const char* szWhat;
        fs::path recording;
        fs::path mp4;
        const char* szStage;
        const char* szCode;
        std::string strInError;
        bool bSalvageHint;
    } cases[] = {
        {"missing MP4 file", recording, m_out / "missing.mp4", "reading the MP4 file", "ENOENT", "", false},
        {"folder as MP4 file", recording, m_out, "reading the MP4 file", "EISDIR", "", false},
        {"recording as MP4 file", recording, recording, "reading the MP4 file", "INVALIDDATA",
         "not a complete MP4 file", false},
        {"half an MP4 file", recording, m_out / "half.mp4", "reading the MP4 file", "INVALIDDATA",
         "not a complete MP4 file", false},
        {"damaged recording", m_rec / "damaged.h264", mp4, "reading the recording", "INVALIDDATA",
         "byte " + strDamagedAt + " ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Unreadable files exit with 1, just as differing files do. The stage and the code in the
        // report tell the two apart.
        const nlohmann::json report = Verify(c.recording, c.mp4, 1);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["stage"], c.szStage);
        EXPECT_EQ(report["code"], c.szCode);
        // Checked before the conversion to a string below, which would throw on any other JSON
        // type and hide the report.
        ASSERT_TRUE(report["error"].is_string()) << report.dump();
        const std::string strError = report["error"];
        EXPECT_FALSE(strError.empty());
        EXPECT_THAT(strError, HasSubstr(c.strInError));
        // Compared with the expected flag rather than only required, so the hint must also be
        // absent for the faults of the MP4 file, which salvaging the recording cannot mend.
        EXPECT_EQ(strError.ends_with("; --salvage may rescue the rest"), c.bSalvageHint) << strError;
    }
}

// A damaged recording's salvaged conversion verifies with --salvage: the
// frames on both sides of the fault, the fault listed.
TEST_F(VerifyCommandTest, VerifiesASalvagedConversion)
{
    const fs::path recording = m_rec / "cam.h264";
    // Called for the recording that it writes to m_rec. Its MP4 file, made before the damage, is
    // removed next so that the salvaging conversion can write to the same name.
    Converted("cam.h264", VideoCodec::kH264, "clip-h264-25.h264");
    fs::remove(m_out / "cam.mp4");
    Bytes bytes = ReadFileBytes(recording);
    const std::vector<std::size_t> packets = FindAudioPackets(bytes);
    ASSERT_GT(packets.size(), 2u);
    // Only the length field of one packet in the middle is set to 0. One fault must come out of
    // it, and all 50 frames of the picture must still be there.
    SetAudioPacketLength(bytes, packets[packets.size() / 2], 0);
    WriteFileBytes(recording, bytes);
    ASSERT_EQ(Cli("convert -q --salvage -o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string())).nExitCode, 0);

    const nlohmann::json report = Verify(recording, m_out / "cam.mp4", 0, "--salvage");
    EXPECT_EQ(report["frames_mp4"], 50);
    EXPECT_EQ(report["faults"].size(), 1u);
}

// The path from the file's root to a track's sample tables. Used without an index it reaches the
// first track, the video; the sound's table is addressed below with an index of 1.
constexpr const char* kStbl = "moov/trak/mdia/minf/stbl/";

// A table's entries of two 32-bit values after its version, flags and count.
std::vector<std::pair<std::uint32_t, std::uint32_t>> Entries(const Bytes& payload)
{
    // The entry count is at byte 4, after one byte of version and three of flags. Entries of 8
    // bytes follow from byte 8, so entry 1 has its values at bytes 16 and 20. The count is taken
    // as stored, so the payload must be as long as it says.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(ReadBe32(payload, 4));
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = {ReadBe32(payload, 8 + 8 * i), ReadBe32(payload, 12 + 8 * i)};
    return entries;
}

// The reverse of Entries: two entries give 8 + 2 * 8 = 24 bytes. The flags stay 0 and only the
// version is set, which for ctts decides whether offsets are read as signed.
Bytes Table(std::uint8_t nVersion, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries)
{
    Bytes payload(8 + 8 * entries.size());
    payload[0] = nVersion;
    WriteBe32(payload, 4, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        WriteBe32(payload, 8 + 8 * i, entries[i].first);
        WriteBe32(payload, 12 + 8 * i, entries[i].second);
    }
    return payload;
}

// Each sample's value of a run-length table.
std::vector<std::int64_t> PerSample(const Bytes& payload)
{
    std::vector<std::int64_t> values;
    // The runs {2, 512}, {1, 1024} become 512, 512, 1024. The cast to a signed value first makes
    // the stored 0xFFFFFE00 an offset of -512, as version 1 of ctts means it.
    for (const auto& [nCount, nValue] : Entries(payload))
        values.insert(values.end(), nCount, static_cast<std::int32_t>(nValue));
    return values;
}

// The composition offsets of the video's samples set from their decode
// steps and new composition times (version 1: offsets may be negative).
void SetCompositionTimes(CMp4Boxes& boxes, const std::vector<std::int64_t>& pts)
{
    const std::vector<std::int64_t> steps = PerSample(boxes.Payload(std::string(kStbl) + "stts"));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    std::int64_t nDts = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        // An offset is the composition time minus the decode time, which is the sum of the steps
        // before the sample. With steps of 512, sample 1 decodes at 512; shown at 2560 it gets
        // 2048, shown at 0 it gets -512. Each sample has a run of its own, which is longer than
        // needed but valid.
        entries.emplace_back(1, static_cast<std::uint32_t>(pts[i] - nDts));
        nDts += steps.at(i);
    }
    boxes.Replace(std::string(kStbl) + "ctts", Table(1, entries));
}

// The reverse of SetCompositionTimes: adds to each offset the decode time summed from the steps
// before it. It reads ctts, a box that a video without reordered frames can do without, so it
// suits the clips with B-frames.
std::vector<std::int64_t> CompositionTimes(const CMp4Boxes& boxes)
{
    const std::vector<std::int64_t> steps = PerSample(boxes.Payload(std::string(kStbl) + "stts"));
    std::vector<std::int64_t> pts = PerSample(boxes.Payload(std::string(kStbl) + "ctts"));
    std::int64_t nDts = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        pts[i] += nDts;
        nDts += steps.at(i);
    }
    return pts;
}

// The second GOP (from the clip's second I picture to its third, 25 frames
// apart: no IDR pictures and so no sync samples) shown in reverse.
void ReverseGop(CMp4Boxes& boxes)
{
    std::vector<std::int64_t> pts = CompositionTimes(boxes);
    const std::ptrdiff_t first = 25;
    const std::ptrdiff_t last = 50;
    const auto [pMin, pMax] = std::minmax_element(pts.begin() + first, pts.begin() + last);
    // Each time is mirrored about the middle of the range: of 100, 200 and 300 the sum is 400, and
    // they become 300, 200 and 100. The sum is taken before the loop because both iterators point
    // into the values that the loop overwrites.
    const std::int64_t nSum = *pMin + *pMax;
    for (auto p = pts.begin() + first; p != pts.begin() + last; ++p)
        *p = nSum - *p;
    SetCompositionTimes(boxes, pts);
}

// Frame nFrame lasts nTimes as long as it should.
void StretchFrame(CMp4Boxes& boxes, std::uint32_t nFrame, std::uint32_t nTimes)
{
    const auto entries = Entries(boxes.Payload(std::string(kStbl) + "stts"));
    // Takes the first run as the whole video, which holds for a constant frame rate. nFrame must
    // be below nCount, or the count of the last run would wrap around.
    const auto [nCount, nStep] = entries.at(0);
    // For 75 frames of 512, frame 30 and factor 25 the runs are {30, 512}, {1, 12800}, {44, 512}.
    // The number of samples stays 75, and at a timescale of 12800 the long frame lasts the 1.000 s
    // that the test looks for.
    boxes.Replace(std::string(kStbl) + "stts", Table(0, {{nFrame, nStep}, {1, nStep * nTimes}, {nCount - nFrame - 1, nStep}}));
}

// Rewrites one big-endian value in place. nAt counts from the start of the payload, not of the
// box, and the box keeps its size.
void ChangeBe32(CMp4Boxes& boxes, const std::string& strPath, std::size_t nAt, const std::function<std::uint32_t(std::uint32_t)>& change)
{
    Bytes payload = boxes.Payload(strPath);
    WriteBe32(payload, nAt, change(ReadBe32(payload, nAt)));
    boxes.Replace(strPath, payload);
}

// A byte of the avcC's first SPS (nSet 0) or first PPS (nSet 1) changed.
void ChangeAvccParameterSet(CMp4Boxes& boxes, int nSet)
{
    const std::string strPath = std::string(kStbl) + "stsd/avc1/avcC";
    Bytes avcc = boxes.Payload(strPath);
    // The first SPS has its 16-bit length at byte 6 and its data from byte 8.
    const std::size_t nSpsBytes = std::size_t{avcc.at(6)} << 8 | avcc.at(7);
    // After the SPS come a count byte and two length bytes, then the first PPS. With an SPS of 24
    // bytes, its last byte is at 31 and the PPS starts at 35. In that first PPS byte, the NAL unit
    // header, 0x40 lies outside the type bits, so it still reads as a PPS. No length changes, so
    // the box still parses.
    avcc.at(nSet == 0 ? 8 + nSpsBytes - 1 : 8 + nSpsBytes + 3) ^= 0x40;
    boxes.Replace(strPath, avcc);
}

// A box of 32-bit values added to the H.264 sample entry, after its avcC.
void AddToSampleEntry(CMp4Boxes& boxes, const char* szType, const std::vector<std::uint32_t>& values)
{
    const std::string strPath = std::string(kStbl) + "stsd/avc1";
    Bytes entry = boxes.Payload(strPath);
    // 8 bytes of size and type, then 4 for each value: the two values of pasp make a box of 16
    // bytes, the eight of clap one of 40. The size field counts the header too.
    Bytes box(8 + 4 * values.size());
    WriteBe32(box, 0, static_cast<std::uint32_t>(box.size()));
    // Copies exactly four characters, so szType must have at least that many. The string's closing
    // zero is not written.
    std::copy(szType, szType + 4, box.begin() + 4);
    for (std::size_t i = 0; i < values.size(); ++i)
        WriteBe32(box, 8 + 4 * i, values[i]);
    entry.insert(entry.end(), box.begin(), box.end());
    boxes.Replace(strPath, entry);
}

// One change each to a true conversion, each exiting 1 and named in its
// check.
TEST_F(VerifyCommandTest, NamesEachKindOfTamperingInItsCheck)
{
    const fs::path h264 = Converted("cam.h264", VideoCodec::kH264, "clip-h264-25-bf.h264");
    const fs::path h265 = Converted("cam265.h265", VideoCodec::kH265, "clip-h265-25-bf.h265");
    // The returned function keeps its own copies of the path and the edit, because it runs later,
    // from the loop over the table. It reads the true conversion anew each time, so no edit builds
    // on another.
    const auto edited = [](const fs::path& mp4, const std::function<void(CMp4Boxes&)>& edit) {
        return [mp4, edit] {
            CMp4Boxes boxes(ReadFileBytes(mp4));
            edit(boxes);
            return boxes.Bytes();
        };
    };
    const auto remuxed = [this](const fs::path& mp4, const std::string& strArguments) {
        return [this, mp4, strArguments] {
            const fs::path out = m_out / "remuxed.mp4";
            // The first IN in the arguments is replaced by the quoted input path, so each argument
            // text must contain one. All these cases write the same output file, which is read
            // back at once and may be overwritten by the next.
            RunCommandOrThrow("ffmpeg -v error -y " + std::string(strArguments).replace(strArguments.find("IN"), 2, ShellQuote(mp4.string()))
                              + " " + ShellQuote(out.string()));
            return ReadFileBytes(out);
        };
    };
    const std::string strVideo = "moov/trak/";
    // Two sound packets of the same size, the first of them at nSame.
    const std::vector<std::pair<std::size_t, std::size_t>> sound = Samples(h264, "a");
    std::size_t nSame = 0;
    std::size_t nSameAs = 0;
    // Searches for the first pair of equal sizes. The value 0 in nSameAs means that none is found
    // yet; it cannot be a result, because j starts at 1 or above. Once it is set, both loops end.
    for (std::size_t i = 0; i < sound.size() && nSameAs == 0; ++i) {
        for (std::size_t j = i + 1; j < sound.size() && nSameAs == 0; ++j) {
            if (sound[i].second == sound[j].second)
                std::tie(nSame, nSameAs) = std::pair{i, j};
        }
    }
    ASSERT_GT(nSameAs, 0u);
    // Every sound byte gets the same value, so the amount of sound and its timing are those of the
    // true conversion and only the content differs. The name of its own keeps cam.h264 and cam.mp4
    // intact.
    const fs::path silenced =
        Converted("silenced.h264", VideoCodec::kH264, "clip-h264-25-bf.h264", "", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xD5); });
    const struct {
        const char* szWhat;
        fs::path mp4;
        // Produces the changed file's bytes when the loop reaches the case, not when the table is
        // built.
        std::function<Bytes()> tamper;
        const char* szCheck;
        std::string strNamed;
    } cases[] = {
        {"two frames' composition times swapped", h264,
         edited(h264, [](CMp4Boxes& b) {
             std::vector<std::int64_t> pts = CompositionTimes(b);
             // Both times still occur once each, so the set of display times is unchanged. Only a
             // comparison frame by frame finds the swap, and the lower index is the one reported.
             std::swap(pts[5], pts[6]);
             SetCompositionTimes(b, pts);
         }),
         "timing", "frame 5: shown at"},
        // FFmpeg's demuxer moves the decode times for the negative offsets.
        {"a GOP in reverse", h264, edited(h264, ReverseGop), "timing", "frame 0: decoded at"},
        {"one frame stretched 25 times", h264, edited(h264, [](CMp4Boxes& b) { StretchFrame(b, 30, 25); }), "timing",
         "frame 30: lasts 1.000 s"},
        {"all durations halved", h264, remuxed(h264, "-itsscale 0.5 -i IN -c copy"), "timing", "the MP4 file's video timescale is 12800"},
        {"the timescale doubled", h264,
         edited(h264, [&](CMp4Boxes& b) { ChangeBe32(b, strVideo + "mdia/mdhd", 12, [](std::uint32_t n) { return 2 * n; }); }),
         "timing", "timescale is 25600"},
        {"the track's duration doubled", h264,
         edited(h264, [&](CMp4Boxes& b) { ChangeBe32(b, strVideo + "mdia/mdhd", 16, [](std::uint32_t n) { return 2 * n; }); }),
         "timing", "frame 0: decoded at -0.080 s (-1024/12800) in the MP4 file, -0.160 s"},
        {"the edit list a frame later", h264,
         edited(h264, [&](CMp4Boxes& b) { ChangeBe32(b, strVideo + "edts/elst", 12, [](std::uint32_t n) { return n + 512; }); }),
         "timing", "frame 0: shown at"},
        {"SPS changed inside avcC", h264, edited(h264, [](CMp4Boxes& b) { ChangeAvccParameterSet(b, 0); }),
         "decoder_setup", "SPS 0 differs"},
        {"PPS changed inside avcC", h264, edited(h264, [](CMp4Boxes& b) { ChangeAvccParameterSet(b, 1); }),
         "decoder_setup", "PPS 0 differs"},
        {"a corrupted hvcC", h265,
         edited(h265, [](CMp4Boxes& b) {
             Bytes hvcc = b.Payload(std::string(kStbl) + "stsd/hvc1/hvcC");
             // Inverts one byte near the end of the box, past the counts and version at its start.
             // The box keeps its size.
             hvcc.at(hvcc.size() - 3) ^= 0xff;
             b.Replace(std::string(kStbl) + "stsd/hvc1/hvcC", hvcc);
         }),
         "decoder_setup", "hvcC"},
        {"a mirrored display matrix", h264,
         edited(h264, [&](CMp4Boxes& b) { ChangeBe32(b, strVideo + "tkhd", 40, [](std::uint32_t) { return 0xFFFF0000u; }); }),
         "decoder_setup", "display matrix"},
        {"a pasp box added", h264, edited(h264, [](CMp4Boxes& b) { AddToSampleEntry(b, "pasp", {4, 3}); }),
         "decoder_setup", "aspect ratio (4:3"},
        {"a clap box added", h264,
         edited(h264, [](CMp4Boxes& b) { AddToSampleEntry(b, "clap", {160, 1, 90, 1, 0, 1, 0, 1}); }),
         "decoder_setup", "'clap' box (a cropping)"},
        {"the track shown twice as wide", h264,
         edited(h264, [&](CMp4Boxes& b) {
             // Width and height are the last two 32-bit values of tkhd, so counting back 8 bytes
             // from the end finds the width in either version of the box, whose time fields differ
             // in length.
             const std::size_t nWidthAt = b.Payload(strVideo + "tkhd").size() - 8;
             ChangeBe32(b, strVideo + "tkhd", nWidthAt, [](std::uint32_t n) { return 2 * n; });
         }),
         "decoder_setup", "aspect ratio (2:1 pixels)"}, // FFmpeg's demuxer makes one of the track's size
        {"an hev1 sample entry", h265, remuxed(h265, "-i IN -c copy -tag:v hev1"), "decoder_setup", "not hvc1"},
        {"a second video track", h264, remuxed(h264, "-i IN -i " + ShellQuote(h264.string()) + " -map 0 -map 1:v -c copy"),
         "decoder_setup", "2 video tracks"},
        {"the picture changed", h264,
         [&] {
             const auto [nPos, nSize] = VideoSample(h264, 40);
             // The change is made to a copy in memory. The file itself must stay a true
             // conversion, since other cases start from it.
             Bytes bytes = ReadFileBytes(h264);
             bytes.at(nPos + nSize / 2) ^= 0x01;
             return bytes;
         },
         "picture", "frame 40: its NAL unit"},
        // The same sound's geometry: every packet differs from the first on,
        // as another FAAC build's would, and the decoded sound is not the
        // recording's.
        {"the sound replaced by silence", h264, [&] { return ReadFileBytes(silenced); }, "sound_decoded",
         "second 0 of the sound (from 0.000 s on): the MP4 file's decoded sound is the recording's at a signal-to-noise ratio of 0.0 dB"},
        {"the sound encoded again as silence", h264, remuxed(h264, "-i IN -map 0 -c:v copy -af volume=0 -c:a aac"),
         "sound_packets", "packet 0 (at 0.272 s): "},
        {"two sound packets of the same size swapped", h264,
         [&] {
             Bytes bytes = ReadFileBytes(h264);
             const auto [nAt, nSize] = sound[nSame];
             // Equal sizes let the two packets trade places without touching the tables for sizes
             // and offsets. The file stays well formed, and only the packets' content can give the
             // swap away.
             std::swap_ranges(bytes.begin() + nAt, bytes.begin() + nAt + nSize, bytes.begin() + sound[nSameAs].first);
             return bytes;
         },
         "sound_packets", "packet " + std::to_string(nSame) + " (at "},
        {"the last sound packet dropped", h264, remuxed(h264, "-i IN -map 0 -c copy -frames:a " + std::to_string(sound.size() - 1)),
         "sound_edit_list", "presents its sound from 0.272 s to 4.880 s (media from 0.000 s); the recording's sound is presented from 0.400 s to 5.000 s"},
        {"a sound packet's time shifted", h264,
         edited(h264, [&](CMp4Boxes& b) {
             const auto nPackets = static_cast<std::uint32_t>(sound.size());
             // The counts 10 + 1 + 1 + (n - 13) + 1 add up to n packets. 1536 + 512 equals two
             // steps of 1024, so only packet 11 starts late and all after it keep their times.
             // Packet 10 is at 0.272 s plus 10 steps of 0.128 s, the 1.552 s in the expected
             // message. The last argument selects the second track.
             b.Replace(std::string(kStbl) + "stts", Table(0, {{10, 1024}, {1, 1536}, {1, 512}, {nPackets - 13, 1024}, {1, 960}}), 1);
         }),
         "sound_packets", "packet 10 (at 1.552 s): lasts 1536 samples in the MP4 file, 1024 in the recording's encoding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const fs::path tampered = m_out / "tampered.mp4";
        WriteFileBytes(tampered, c.tamper());
        // The recording is chosen by the MP4 file that the case started from. Each changed file
        // must still be readable, so that verify reaches its checks.
        const nlohmann::json report = Verify(m_rec / (c.mp4 == h264 ? "cam.h264" : "cam265.h265"), tampered, 1);
        // A report without checks would make the lookup below throw; this shows the whole report
        // instead.
        ASSERT_TRUE(report["checks"].is_object()) << report.dump();
        EXPECT_THAT(report["checks"][c.szCheck].get<std::string>(), HasSubstr(c.strNamed)) << report.dump();
    }
}

// Where another FAAC build made the MP4 file's packets (a test hook makes
// the recording's encoding differ in every packet), the decoded sound is
// compared: a true conversion matches and says so, one of the recording with
// its sound silenced names its first second.
TEST_F(VerifyCommandTest, ComparesTheDecodedSoundOfAnotherFaacBuild)
{
    const fs::path mp4 = Converted("cam.h264", VideoCodec::kH264, "clip-h264-25-bf.h264");
    const fs::path silenced =
        Converted("silenced.h264", VideoCodec::kH264, "clip-h264-25-bf.h264", "", [](Bytes& b) { std::fill(b.begin(), b.end(), 0xD5); });
    const fs::path recording = m_rec / "cam.h264";
    // The closing space separates the setting from the program's path, since Cli joins the two
    // without one.
    const std::string strOther = "CORVEX_TEST_OTHER_FAAC=1 ";

    const nlohmann::json good = Verify(recording, mp4, 0, "", strOther);
    EXPECT_EQ(good["sound_compared"], "decoded");
    EXPECT_EQ(good["checks"]["sound_decoded"], "ok");
    // The packet check passes too, although the hook makes every packet differ: here the decoded
    // sound decides.
    EXPECT_EQ(good["checks"]["sound_packets"], "ok");
    // A lower bound for the worst part of the sound, not an exact figure. Silence in place of the
    // sound gives 0.0 dB in the tampering test, far below it.
    EXPECT_GE(good["sound_lowest_snr"]["db"].get<double>(), 15.0);
    // The same two files without the setting are compared packet by packet, so the change of
    // method comes from the hook and not from the files.
    EXPECT_EQ(Verify(recording, mp4, 0)["sound_compared"], "packets");

    // Both recordings were built from the same clip, so the picture matches and only the sound can
    // fail.
    const nlohmann::json silent = Verify(recording, silenced, 1, "", strOther);
    EXPECT_THAT(silent["checks"]["sound_decoded"].get<std::string>(), HasSubstr("second 0 of the sound"));
    const CommandResult text = Cli("verify " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()), strOther);
    EXPECT_THAT(text.strStdout, HasSubstr("(decoded: its AAC packets are another FAAC build's"));
}

// True conversions verify: sound from frame 0 to 3 (within the leading
// silence's first frame) at 25 and 30 frames a second, recordings that end in
// a bare start code or in empty units, and frames timed by the sound or at a
// rate that no info header gives.
TEST_F(VerifyCommandTest, ProvesTrueConversionsOfEdgeRecordings)
{
    const struct {
        const char* szClip;
        FrameRate rate;
        std::size_t nAudioStartFrame;
        Bytes tail;
        std::string strOptions = "";
        bool bHeaderRate = true; // else the info header gives none
    } cases[] = {
        {"clip-h264-25-bf.h264", {25, 1}, 0, {}},
        {"clip-h264-25-bf.h264", {25, 1}, 1, {}},
        {"clip-h265-25-bf.h265", {25, 1}, 2, {}},
        {"clip-h264-25-bf.h264", {25, 1}, 3, {}},
        {"clip-h264-30.h264", {30, 1}, 1, {}},
        {"clip-h265-30.h265", {30, 1}, 3, {}},
        {"clip-h264-25-bf.h264", {25, 1}, 10, {0, 0, 0, 1}},
        {"clip-h265-25-bf.h265", {25, 1}, 10, {0, 0, 0, 1}},
        {"clip-h264-25-bf.h264", {25, 1}, 10, {0, 0, 1, 0, 0, 1, 0, 0, 0, 1}},
        {"clip-h264-25-bf.h264", {25, 1}, 0, {}, "--timing audio"},
        {"clip-h265-25-bf.h265", {25, 1}, 2, {}, "--timing audio"},
        {"clip-h265-12-notiming.h265", {12, 1}, 2, {}, "", false}, // the rate from the sound
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.szClip) + " from frame " + std::to_string(c.nAudioStartFrame) + " with "
                     + std::to_string(c.tail.size()) + " bytes after " + c.strOptions);
        TimedLayout layout;
        layout.codec = fs::path(c.szClip).extension() == ".h265" ? VideoCodec::kH265 : VideoCodec::kH264;
        layout.frameRate = c.rate;
        // The header byte takes only the numerator, so a rate in the table must be a whole number
        // that fits in a byte. A 0 means that the header gives no rate, while the layout above
        // still has the true one.
        layout.nFrameRateByte = c.bHeaderRate ? static_cast<std::uint8_t>(c.rate.nNum) : 0;
        layout.nAudioStartFrame = c.nAudioStartFrame;
        Bytes video = ReadFileBytes(MediaDir() / c.szClip);
        // The extra bytes are added before the recording is built, so they end the video stream
        // itself and pass through the same packaging as the pictures.
        video.insert(video.end(), c.tail.begin(), c.tail.end());
        const BuiltRecording built = BuildTimedRecording(video, ReadFileBytes(MediaDir() / "tone-5s.alaw"), layout);
        const fs::path recording = m_rec / ("edge" + fs::path(c.szClip).extension().string());
        WriteFileBytes(recording, built.recording);
        // Every case converts to edge.mp4, whatever its codec, so from the second case on the
        // conversion has to replace an existing file.
        ASSERT_EQ(Cli("convert -q --overwrite " + c.strOptions + " -o " + ShellQuote(m_out.string()) + " "
                      + ShellQuote(recording.string()))
                      .nExitCode,
                  0);
        // Verify gets the same options as the conversion, because audio timing puts frames and
        // sound elsewhere than header timing does.
        const nlohmann::json report =
            Verify(recording, m_out / fs::path(recording).filename().replace_extension(".mp4"), 0, c.strOptions);
        // A check holds "ok" or a text that describes the difference. Naming the four checks on
        // timing and sound shows which of them fails for an edge case, where the exit code alone
        // would not.
        EXPECT_EQ(report["checks"]["timing"], "ok");
        EXPECT_EQ(report["checks"]["sound"], "ok");
        EXPECT_EQ(report["checks"]["sound_packets"], "ok");
        EXPECT_EQ(report["checks"]["sound_edit_list"], "ok");
    }
}

} // namespace
