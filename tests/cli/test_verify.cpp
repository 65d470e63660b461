// corvex-cli verify, run as a program on MP4 files that convert made, that
// belong to another recording, or that were changed afterwards.
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"
#include "tools/field_coded_stream.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

class VerifyCommandTest : public ConversionFoldersTest {
protected:
    static CommandResult Cli(const std::string& strArguments)
    {
        return RunCommand(ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " " + strArguments);
    }

    // A recording whose sound starts after frame 10, converted with the
    // options given; returns the MP4 file.
    fs::path Converted(const std::string& strName, VideoCodec codec, const std::string& strClip,
                       const std::string& strOptions = "")
    {
        TimedLayout layout;
        layout.codec = codec;
        layout.nAudioStartFrame = 10;
        const BuiltRecording built =
            BuildTimedRecording(ReadFileBytes(MediaDir() / strClip), ReadFileBytes(MediaDir() / "tone-5s.alaw"), layout);
        const fs::path recording = m_rec / strName;
        WriteFileBytes(recording, built.recording);
        const CommandResult converted =
            Cli("convert -q " + strOptions + " -o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string()));
        if (converted.nExitCode != 0)
            throw std::runtime_error(converted.strStderr);
        return m_out / fs::path(strName).replace_extension(".mp4");
    }

    static nlohmann::json Verify(const fs::path& recording, const fs::path& mp4, int nExpectedExit,
                                 const std::string& strOptions = "")
    {
        const CommandResult result =
            Cli("verify --json " + strOptions + " " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()));
        EXPECT_EQ(result.nExitCode, nExpectedExit) << result.strStdout << result.strStderr;
        return nlohmann::json::parse(result.strStdout);
    }

    // The file offset and size of the MP4 file's video sample n, as ffprobe
    // reads the file.
    static std::pair<std::size_t, std::size_t> VideoSample(const fs::path& mp4, std::size_t n)
    {
        std::istringstream lines(RunCommandOrThrow("ffprobe -v error -select_streams v -show_entries packet=pos,size "
                                                   "-of default=noprint_wrappers=1 " + ShellQuote(mp4.string()))
                                     .strStdout);
        std::vector<std::size_t> pos;
        std::vector<std::size_t> size;
        for (std::string strLine; std::getline(lines, strLine);) {
            if (strLine.rfind("pos=", 0) == 0)
                pos.push_back(std::stoul(strLine.substr(4)));
            else if (strLine.rfind("size=", 0) == 0)
                size.push_back(std::stoul(strLine.substr(5)));
        }
        return {pos.at(n), size.at(n)};
    }
};

// For both codecs, with B-frames: the conversion matches, with its frames,
// its sound from frame 10 and both files' hashes; an MP4 of another
// recording differs from frame 0; one byte changed in a sample names that
// frame.
TEST_F(VerifyCommandTest, ProvesAConversionAndNamesTheFirstFrameThatDiffers)
{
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
        EXPECT_GE(good["samples_mp4"].get<int>(), good["samples_recording"].get<int>());
        EXPECT_DOUBLE_EQ(good["sound_start"].get<double>(), 0.4);
        EXPECT_EQ(good["sha256_recording"], Sha256Hex(recording));
        EXPECT_EQ(good["sha256_mp4"], Sha256Hex(mp4));

        const fs::path other = Converted("other" + strExtension, c.codec, c.szOther);
        EXPECT_EQ(Verify(recording, other, 1)["first_difference"]["frame"], 0);

        const auto [nPos, nSize] = VideoSample(mp4, 30);
        Bytes bytes = ReadFileBytes(mp4);
        bytes.at(nPos + nSize / 2) ^= 0x01;
        WriteFileBytes(mp4, bytes);
        const nlohmann::json changed = Verify(recording, mp4, 1);
        EXPECT_EQ(changed["first_difference"]["frame"], 30);
        EXPECT_THAT(changed["first_difference"]["what"].get<std::string>(), HasSubstr("frame 30: its NAL unit"));
        fs::remove(other);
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
    const CommandResult sums = RunCommand("sha256sum " + ShellQuote(recording.string()) + " " + ShellQuote(mp4.string()));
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
    const nlohmann::json header = Verify(recording, mp4, 1);
    EXPECT_EQ(header["first_difference"]["frame"], nullptr);
    EXPECT_THAT(header["first_difference"]["what"].get<std::string>(),
                HasSubstr("the sound starts 0.000 s after the first picture; the recording puts it at"));
    EXPECT_THAT(header["first_difference"]["what"].get<std::string>(), HasSubstr("(with frame 10)"));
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
    ASSERT_GT(packets.size(), 2u);
    SetAudioPacketLength(damaged, packets[packets.size() / 2], 0xFFFF);
    WriteFileBytes(m_rec / "damaged.h264", damaged);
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
        const nlohmann::json report = Verify(c.recording, c.mp4, 1);
        EXPECT_EQ(report["ok"], false);
        EXPECT_EQ(report["stage"], c.szStage);
        EXPECT_EQ(report["code"], c.szCode);
        ASSERT_TRUE(report["error"].is_string()) << report.dump();
        const std::string strError = report["error"];
        EXPECT_FALSE(strError.empty());
        EXPECT_THAT(strError, HasSubstr(c.strInError));
        EXPECT_EQ(strError.ends_with("; --salvage may rescue the rest"), c.bSalvageHint) << strError;
    }
}

// A damaged recording's salvaged conversion verifies with --salvage: the
// frames on both sides of the fault, the fault listed.
TEST_F(VerifyCommandTest, VerifiesASalvagedConversion)
{
    const fs::path recording = m_rec / "cam.h264";
    Converted("cam.h264", VideoCodec::kH264, "clip-h264-25.h264");
    fs::remove(m_out / "cam.mp4");
    Bytes bytes = ReadFileBytes(recording);
    const std::vector<std::size_t> packets = FindAudioPackets(bytes);
    ASSERT_GT(packets.size(), 2u);
    SetAudioPacketLength(bytes, packets[packets.size() / 2], 0);
    WriteFileBytes(recording, bytes);
    ASSERT_EQ(Cli("convert -q --salvage -o " + ShellQuote(m_out.string()) + " " + ShellQuote(recording.string())).nExitCode, 0);

    const nlohmann::json report = Verify(recording, m_out / "cam.mp4", 0, "--salvage");
    EXPECT_EQ(report["frames_mp4"], 50);
    EXPECT_EQ(report["faults"].size(), 1u);
}

} // namespace
