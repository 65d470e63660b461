// corvex-cli extract, run as a program on recordings built from the test
// media: file names and contents, --wav, --json, exit codes and messages, and
// that it never overwrites a file nor leaves one behind after a failure.
#include "convert/audio/alaw.h"
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvex_test;
namespace fs = std::filesystem;

namespace {

// The path goes through ShellQuote because each command line here is run by a shell, which would
// split a build folder's name at its spaces.
std::string Cli() { return ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()); }

// Returns the recording together with the video and A-law bytes that an extraction of it must
// give, so a test compares with built.expectedVideo and built.expectedAlaw and needs no parser of
// its own. The defaults are an H.265 clip and a two-second tone; a test that needs another layout
// sets just the fields that differ.
BuiltRecording BuildFromMedia(const char* szClip = "clip-h265-25.h265", const char* szTone = "tone-2s.alaw",
                              RecordingLayout layout = {})
{
    return BuildRecordingWithExpectation(ReadFileBytes(MediaDir() / szClip), ReadFileBytes(MediaDir() / szTone),
                                         layout);
}

// As a set the names compare without regard to the order of the listing, and equality is strict
// both ways: a leftover file fails a test just as a missing one does.
std::set<std::string> FileNames(const fs::path& folder)
{
    const std::vector<std::string> names = FilesIn(folder);
    return {names.begin(), names.end()};
}

// A folder for the recordings and a private temporary folder, which must be
// empty again after every run.
struct ExtractFixture {
    TempDir dir;
    // Kept apart from dir, so that a leftover temporary file cannot be mistaken for an output, nor
    // an output for a temporary file.
    TempDir temp;

    // strPrefix goes before the command line, strLauncher right before the program.
    CommandResult Run(const std::string& strArguments, const std::string& strPrefix = "",
                      const std::string& strLauncher = "")
    {
        // The order matters. strPrefix must be a complete shell command with its separator ("cd x
        // && "), since the TMPDIR assignment holds only for the simple command right after it.
        // strLauncher comes after the assignment, so it inherits TMPDIR and may replace it.
        // strArguments is passed as it is: callers quote their paths themselves.
        return RunCommand(strPrefix + "TMPDIR=" + ShellQuote(temp.path().string()) + " " + strLauncher + Cli()
                          + " extract " + strArguments);
    }
    fs::path Put(const std::string& strName, const Bytes& bytes)
    {
        // Each call writes straight into dir, so the recording sits where the outputs go when no
        // -o is given.
        WriteFileBytes(dir / strName, bytes);
        return dir / strName;
    }
};

// One JSON document per line of stdout. A line that is no valid JSON makes parse throw, which
// gtest reports as a failure of the calling test.
std::vector<nlohmann::json> JsonLines(const std::string& strOut)
{
    std::vector<nlohmann::json> lines;
    for (const std::string& strLine : corvex_test::TextLines(strOut))
        lines.push_back(nlohmann::json::parse(strLine));
    return lines;
}

// The data part a WAV file must hold for this A-law sound: each A-law byte becomes one 16-bit
// sample, so the result is twice as long as the input. It uses the project's own DecodeALaw, so a
// comparison with it checks the command's output against that decoder and does not check the
// decoder's values.
Bytes ExpectedWavData(const Bytes& alaw)
{
    std::vector<std::int16_t> samples(alaw.size());
    DecodeALaw(samples.data(), alaw.data(), static_cast<int>(alaw.size()));
    Bytes data;
    for (std::int16_t nSample : samples) {
        data.push_back(static_cast<std::uint8_t>(nSample & 0xFF));
        // The sample is made unsigned before the shift, so that a negative one gives its plain bit
        // pattern: -2 is 0xFFFE and is stored as FE FF, low byte first.
        data.push_back(static_cast<std::uint8_t>((static_cast<std::uint16_t>(nSample) >> 8) & 0xFF));
    }
    return data;
}

// Bytes 24 01 00 00 give 0x124, which is 292. The caller must make sure that four bytes exist from
// nOffset on, as nothing is checked here.
std::uint32_t LittleEndian32(const Bytes& bytes, std::size_t nOffset)
{
    // The top byte is widened to 32 unsigned bits first; as a plain int, a value from 0x80 up
    // would be shifted into the sign bit.
    return bytes[nOffset] | (bytes[nOffset + 1] << 8) | (bytes[nOffset + 2] << 16)
        | (std::uint32_t{bytes[nOffset + 3]} << 24);
}

TEST(ExtractCommand, WritesVideoAndAlawBesideTheRecording)
{
    // Only the last extension is taken off, so the dots of a date in the name survive, and a name
    // without one gets a bare ".video". The extension follows the recording's name and not its
    // contents: all four cases hold the same H.265 clip, yet cam1.h264 gives cam1.video.h264.
    const struct {
        const char* szRecording;
        const char* szVideo;
        const char* szAudio;
    } names[] = {
        {"cam1.h265", "cam1.video.h265", "cam1.alaw"},
        {"cam1.h264", "cam1.video.h264", "cam1.alaw"},
        {"day 2024.05.01.h264", "day 2024.05.01.video.h264", "day 2024.05.01.alaw"},
        {"noextension", "noextension.video", "noextension.alaw"},
    };
    const BuiltRecording built = BuildFromMedia();
    for (const auto& name : names) {
        SCOPED_TRACE(name.szRecording);
        // A new fixture for each name: the first two cases both write cam1.alaw and would
        // otherwise collide.
        ExtractFixture fixture;
        const fs::path recording = fixture.Put(name.szRecording, built.recording);
        const CommandResult run = fixture.Run(ShellQuote(recording.string()));
        // An assertion that ends the test, because comparing files after a failed run would only
        // add noise to the real message.
        ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
        EXPECT_EQ(run.strStderr, "");
        EXPECT_NE(run.strStdout.find("frame rate 25"), std::string::npos) << run.strStdout;
        EXPECT_EQ(FileNames(fixture.dir.path()), (std::set<std::string>{name.szRecording, name.szVideo, name.szAudio}));
        // The comparison is wrapped in EXPECT_TRUE so that a mismatch does not put the contents of
        // both files in the test log.
        EXPECT_TRUE(ReadFileBytes(fixture.dir / name.szVideo) == built.expectedVideo);
        EXPECT_TRUE(ReadFileBytes(fixture.dir / name.szAudio) == built.expectedAlaw);
        EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
    }
}

// The output folder is created with its parents when it is missing.
TEST(ExtractCommand, RelativeRecordingAndOutputFolder)
{
    ExtractFixture fixture;
    const BuiltRecording built = BuildFromMedia("clip-h264-10.h264", "tone-0.5s.alaw", {.nFrameRateByte = 10});
    fixture.Put("cam2.h264", built.recording);

    // The recording is named without any folder and the shell has changed into its folder, so the
    // video must land in the current folder.
    const CommandResult here = fixture.Run("cam2.h264", "cd " + ShellQuote(fixture.dir.path().string()) + " && ");
    ASSERT_EQ(here.nExitCode, 0) << here.strStderr;
    EXPECT_TRUE(ReadFileBytes(fixture.dir / "cam2.video.h264") == built.expectedVideo);

    // Both "out" and "new" are missing at this point. The files of the first run lie in another
    // folder, so they do not count as existing outputs.
    const CommandResult there = fixture.Run("-o " + ShellQuote((fixture.dir / "out" / "new").string()) + " "
                                            + ShellQuote((fixture.dir / "cam2.h264").string()));
    ASSERT_EQ(there.nExitCode, 0) << there.strStderr;
    EXPECT_EQ(FileNames(fixture.dir / "out" / "new"), (std::set<std::string>{"cam2.video.h264", "cam2.alaw"}));
    EXPECT_TRUE(ReadFileBytes(fixture.dir / "out" / "new" / "cam2.alaw") == built.expectedAlaw);
    EXPECT_NE(there.strStdout.find("frame rate 10"), std::string::npos);
}

TEST(ExtractCommand, WavHoldsTheDecodedAudio)
{
    ExtractFixture fixture;
    const BuiltRecording built = BuildFromMedia("clip-h264-25.h264", "tone-2s.alaw");
    const fs::path recording = fixture.Put("cam3.h264", built.recording);
    const CommandResult run = fixture.Run("--wav " + ShellQuote(recording.string()));
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    // The WAV file takes the place of the A-law file: a cam3.alaw beside it would break this
    // equality.
    EXPECT_EQ(FileNames(fixture.dir.path()), (std::set<std::string>{"cam3.h264", "cam3.video.h264", "cam3.wav"}));
    EXPECT_TRUE(FileNames(fixture.temp.path()).empty()) << "the A-law file in between is left behind";

    const Bytes wav = ReadFileBytes(fixture.dir / "cam3.wav");
    const Bytes expectedData = ExpectedWavData(built.expectedAlaw);
    // The header is 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the head of the
    // data chunk. The size is asserted first because the reads at fixed offsets below rely on it.
    ASSERT_EQ(wav.size(), 44 + expectedData.size());
    // The RIFF size leaves out the eight bytes up to and including itself, and the data size
    // counts samples only. For 16000 A-law bytes the data is 32000 bytes, the file 32044 and the
    // RIFF size 32036.
    EXPECT_EQ(LittleEndian32(wav, 4), wav.size() - 8);
    EXPECT_EQ(LittleEndian32(wav, 40), expectedData.size());
    EXPECT_TRUE(std::equal(expectedData.begin(), expectedData.end(), wav.begin() + 44));

    // ffprobe and ffmpeg read the file independently of the project's code, so a header that
    // merely agrees with the offsets above is not enough. The sample values still come from
    // DecodeALaw on both sides.
    const CommandResult probe = RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                           "-of csv=p=0 " + ShellQuote((fixture.dir / "cam3.wav").string()));
    EXPECT_EQ(probe.strStdout, "pcm_s16le,8000,1\n");
    const CommandResult decoded = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote((fixture.dir / "cam3.wav").string())
                                             + " -f s16le -");
    // The raw samples arrive on stdout and contain zero bytes, so they are copied by the string's
    // length and never treated as a C string.
    EXPECT_TRUE(Bytes(decoded.strStdout.begin(), decoded.strStdout.end()) == expectedData);
}

TEST(ExtractCommand, JsonLinePerRecording)
{
    ExtractFixture fixture;
    const fs::path good = fixture.Put("good.h265", BuildFromMedia().recording);
    // A frame rate byte of 0 means that the header gives no rate, which sends the command to the
    // video stream for it.
    const fs::path unknownRate
        = fixture.Put("norate.h264", BuildFromMedia("clip-h264-30.h264", "tone-2s.alaw", {.nFrameRateByte = 0}).recording);
    const fs::path headerless = fixture.Put("headerless.h264", Bytes(100, 0x41));
    // The byte 0xFF never occurs in valid UTF-8, while a file name on Linux may hold it. The name
    // therefore cannot go into JSON unchanged.
    const std::string strNonUtf8 = std::string("cam\xff") + ".h264";
    const fs::path oddName = fixture.Put(strNonUtf8, BuildFromMedia().recording);

    const CommandResult run = fixture.Run("--json --wav " + ShellQuote(good.string()) + " " + ShellQuote(unknownRate.string())
                                          + " " + ShellQuote(headerless.string()) + " " + ShellQuote(oddName.string()));
    // One failed recording is enough for exit code 1, although the three others succeed. The
    // failure stands third on purpose: the fourth recording must still be extracted.
    EXPECT_EQ(run.nExitCode, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.strStdout);
    // Asserted because the checks below index the lines, which come in the order of the arguments.
    ASSERT_EQ(lines.size(), 4u) << run.strStdout;

    EXPECT_EQ(lines[0]["recording"], good.string());
    EXPECT_EQ(lines[0]["ok"], true);
    EXPECT_EQ(lines[0]["frame_rate"], 25);
    EXPECT_EQ(lines[0]["frame_rate_source"], "header");
    EXPECT_EQ(lines[0]["video"], (fixture.dir / "good.video.h265").string());
    EXPECT_EQ(lines[0]["audio"], (fixture.dir / "good.wav").string());
    EXPECT_FALSE(lines[0].contains("error"));

    EXPECT_EQ(lines[1]["ok"], true);
    EXPECT_EQ(lines[1]["header_frame_rate"], 0);
    EXPECT_EQ(lines[1]["frame_rate"], 30) << "the header gives none: the stream's own, as a conversion takes it";
    EXPECT_EQ(lines[1]["frame_rate_source"], "stream");
    EXPECT_NE(run.strStdout.find("norate.video.h264"), std::string::npos);

    EXPECT_EQ(lines[2]["ok"], false);
    EXPECT_EQ(lines[2]["error"], "the recording holds no info header");
    // The lines are const here, and reading an absent key of a const JSON object is undefined. The
    // keys must thus be present with the value null, not left out.
    EXPECT_TRUE(lines[2]["video"].is_null());
    EXPECT_TRUE(lines[2]["audio"].is_null());
    EXPECT_NE(run.strStderr.find("headerless.h264: the recording holds no info header"), std::string::npos);

    EXPECT_EQ(lines[3]["ok"], true); // the name is replaced in the JSON text, the files are written
    EXPECT_TRUE(fs::exists(fixture.dir / (std::string("cam\xff") + ".video.h264")));
}

// Every failure: exit 1, a message with the recording's name and a plain
// reason, and no file left that the command created. Where the reason is
// the library's (a file that cannot be opened, a folder that cannot be
// made) its wording is the library tests' to hold: here only the command's
// own words are.
TEST(ExtractCommand, FailuresNameTheRecordingAndLeaveNothing)
{
    const Bytes good = BuildFromMedia().recording;
    // Two bytes of video and no audio, so a packet added by withTail is the only one in the
    // recording and the reason reported can only be about that packet.
    const Bytes head = BuildRecording({0x41, 0x42}, {}, {});
    auto withTail = [&](const Bytes& tail) {
        Bytes recording = head;
        recording.insert(recording.end(), tail.begin(), tail.end());
        return recording;
    };
    // An audio packet's header is eight bytes, the last two being the length with the low byte
    // first. So 01 10 is 0x1001 or 4097, the smallest length over the limit of 4096, and FF FF is
    // 65535. An empty szReason means that only the message's prefix and the presence of some
    // reason are checked. /dev/null is no folder, so nothing can be created below it, whatever the
    // user's rights.
    const struct {
        const char* szWhat;
        Bytes recording; // empty: none is written
        bool bFolder;
        std::string strArguments;
        const char* szReason;
    } cases[] = {
        {"missing recording", {}, false, "", ""},
        {"folder as recording", {}, true, "", ""},
        {"no info header", Bytes(5000, 0x07), false, "", "the recording holds no info header"},
        {"packet too long", withTail({0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x01, 0x10}), false, "",
         "an audio packet is malformed: its length is over 4096 bytes"},
        {"packet of length 0", withTail({0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x00, 0x00, 0x33}), false, "",
         "an audio packet is malformed: it holds no audio"},
        {"packet too long, as WAV", withTail({0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0xFF, 0xFF}), false, "--wav",
         "an audio packet is malformed: its length is over 4096 bytes"},
        {"output folder cannot be created", good, false, "-o /dev/null/folder", "cannot create the output folder: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ExtractFixture fixture;
        const fs::path recording = fixture.dir / "rec.h265";
        if (c.bFolder)
            fs::create_directory(recording);
        else if (!c.recording.empty())
            WriteFileBytes(recording, c.recording);
        // Taken after the recording is in place and before the run, so the same comparison serves
        // the case where the folder starts empty.
        const auto before = FileNames(fixture.dir.path());
        const CommandResult run = fixture.Run(c.strArguments + " " + ShellQuote(recording.string()));
        EXPECT_EQ(run.nExitCode, 1);
        const std::string strPrefix = "corvex-cli: " + recording.string() + ": " + c.szReason;
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        EXPECT_EQ(run.strStderr.rfind(strPrefix, 0), 0u) << run.strStderr;
        // With an empty szReason the prefix ends in a colon and a space, and a message that
        // stopped there would still match it; this check demands that something follows.
        EXPECT_FALSE(run.strStderr.ends_with(": \n")) << "a reason follows";
        EXPECT_EQ(run.strStdout, "");
        EXPECT_EQ(FileNames(fixture.dir.path()), before);
        EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
    }
}

// A recording that the device's power loss cut inside the header of its last
// audio packet gives everything before the cut.
TEST(ExtractCommand, RecordingCutInsideAPacketHeaderGivesWhatCameBefore)
{
    ExtractFixture fixture;
    const BuiltRecording built = BuildFromMedia();
    Bytes recording = built.recording;
    // Seven of the header's eight bytes: the cut falls between the two bytes of the length. The
    // expected files are those of the uncut recording, so these bytes must reach neither the video
    // nor the audio.
    recording.insert(recording.end(), {0x00, 0x00, 0x01, 0xFA, 0x0E, 0x00, 0x10});
    WriteFileBytes(fixture.dir / "cut.h265", recording);
    const CommandResult run = fixture.Run(ShellQuote((fixture.dir / "cut.h265").string()));
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(ReadFileBytes(fixture.dir / "cut.video.h265"), built.expectedVideo);
    EXPECT_EQ(ReadFileBytes(fixture.dir / "cut.alaw"), built.expectedAlaw);
}

// A corrupt length field in the middle of the recording: without --salvage
// the run fails at it; with --salvage the packet's marker alone is dropped,
// the bytes after it stay in the video where the packet was, and the audio
// misses only its payload.
TEST(ExtractCommand, SalvagePassesOverAMalformedPacket)
{
    constexpr std::size_t nPayload = 320;
    const BuiltRecording built = BuildFromMedia("clip-h264-25.h264", "tone-2s.alaw");
    Bytes recording = built.recording;
    const std::vector<std::size_t> packets = FindAudioPackets(recording);
    // Confirms that the builder cut the sound into packets of nPayload bytes, on which all the
    // offsets below depend. 16000 bytes of sound would give 50 packets, and the damaged one would
    // be number 25, counted from 0.
    ASSERT_EQ(packets.size(), built.expectedAlaw.size() / nPayload);
    const std::size_t nPacket = packets.size() / 2;
    const std::size_t nFault = packets[nPacket];
    // Only the length field changes; the payload and everything behind it stay intact, and 65535
    // is over the limit of 4096.
    SetAudioPacketLength(recording, nFault, 0xFFFF);
    ExtractFixture fixture;
    const fs::path damaged = fixture.Put("damaged.h264", recording);
    const std::string strAt = "byte " + std::to_string(nFault);

    const CommandResult refused = fixture.Run(ShellQuote(damaged.string()));
    EXPECT_EQ(refused.nExitCode, 1);
    EXPECT_EQ(refused.strStderr, "corvex-cli: " + damaged.string() + ": an audio packet is malformed: its length is "
                                     "over 4096 bytes (the packet at " + strAt + "); --salvage may rescue the rest\n");
    // The refused run must leave nothing for another reason too: the second run writes the same
    // names and would fail on files that exist.
    EXPECT_EQ(FileNames(fixture.dir.path()), std::set<std::string>{"damaged.h264"});

    const CommandResult salvaged = fixture.Run("--salvage --json " + ShellQuote(damaged.string()));
    ASSERT_EQ(salvaged.nExitCode, 0) << salvaged.strStderr;
    EXPECT_EQ(salvaged.strStderr, "corvex-cli: " + damaged.string() + ": salvaged: passed over 1 malformed audio "
                                      "packet(s), the first at " + strAt + "\n");
    // The kind's wording is the library's.
    const nlohmann::json faults = nlohmann::json::parse(salvaged.strStdout)["faults"];
    // With one recording stdout is a single JSON document. If it had no "faults" key, the lookup
    // would give null, and this check would stop the test before the indexing below.
    ASSERT_TRUE(faults.is_array() && faults.size() == 1) << faults.dump();
    EXPECT_EQ(faults[0].size(), 2u) << faults.dump();
    EXPECT_EQ(faults[0]["offset"], nFault);
    EXPECT_TRUE(faults[0]["kind"].is_string() && !faults[0]["kind"].get<std::string>().empty()) << faults.dump();

    // In the video the info header leaves one byte, each earlier packet none.
    const std::size_t nVideoAt = nFault - 15 - nPacket * (8 + nPayload);
    // nVideoAt turns the fault's offset in the recording into one in the video. It takes off the
    // 15 header bytes that do not reach the video and 8 + 320 = 328 bytes for each earlier packet:
    // with 25 of them, 8200 + 15 = 8215 bytes.
    Bytes expectedVideo = built.expectedVideo;
    const auto leftInVideo = recording.begin() + static_cast<std::ptrdiff_t>(nFault);
    // The marker is the packet's first five bytes. What follows it, three header bytes and the 320
    // of the payload, is now ordinary video data, so 323 bytes are inserted.
    expectedVideo.insert(expectedVideo.begin() + static_cast<std::ptrdiff_t>(nVideoAt), leftInVideo + 5,
                         leftInVideo + 8 + nPayload);
    EXPECT_TRUE(ReadFileBytes(fixture.dir / "damaged.video.h264") == expectedVideo);
    Bytes expectedAlaw = built.expectedAlaw;
    // Earlier packets are full, so packet 25 would hold the sound bytes 8000 to 8319. Only these
    // are missing; the sound after them moves up.
    const auto lost = expectedAlaw.begin() + static_cast<std::ptrdiff_t>(nPacket * nPayload);
    expectedAlaw.erase(lost, lost + nPayload);
    EXPECT_TRUE(ReadFileBytes(fixture.dir / "damaged.alaw") == expectedAlaw);
}

// --wav decodes the sound as it is read: no temporary file, so a missing
// temporary folder (TMPDIR) does not matter.
TEST(ExtractCommand, WavNeedsNoTemporaryFolder)
{
    ExtractFixture fixture;
    const BuiltRecording built = BuildFromMedia();
    const fs::path recording = fixture.Put("cam1.h265", built.recording);
    // Passed as the launcher: env runs after the shell has set the fixture's TMPDIR and replaces
    // it for the program alone.
    const std::string strMissingTemp = "env TMPDIR=" + ShellQuote((fixture.temp / "missing").string()) + " ";
    const CommandResult run = fixture.Run("--wav " + ShellQuote(recording.string()), "", strMissingTemp);
    ASSERT_EQ(run.nExitCode, 0) << run.strStderr;
    EXPECT_EQ(run.strStderr, "");
    EXPECT_EQ(FileNames(fixture.dir.path()), (std::set<std::string>{"cam1.h265", "cam1.video.h265", "cam1.wav"}));
    const Bytes wav = ReadFileBytes(fixture.dir / "cam1.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_TRUE(Bytes(wav.begin() + 44, wav.end()) == ExpectedWavData(built.expectedAlaw));
    EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
}

// A file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored) makes writes fail
// like a full disk.
TEST(ExtractCommand, WriteFailureIsReportedAndCleanedUp)
{
    const BuiltRecording built = BuildFromMedia("clip-h264-25.h264", "tone-5s.alaw");
    // The limit applies to each file and not to their sum. In the WAV case the video fits and only
    // the sound fails, so the test also shows that an output which was written without error is
    // removed with the failed one.
    const struct {
        const char* szWhat;
        const char* szArguments;
        int nLimitBytes; // the video (about 10 kB) and the A-law file (40 kB) fit in 60 kB, the WAV file (80 kB) not
    } cases[] = {
        {"video output", "", 4096},
        {"WAV file", "--wav", 60 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        ExtractFixture fixture;
        const fs::path recording = fixture.Put("big.h264", built.recording);
        // An ignored signal stays ignored across exec, so the write returns an error instead of
        // the signal killing the program. prlimit stands right before the program, so the limit
        // does not touch the shell.
        const CommandResult run = fixture.Run(std::string(c.szArguments) + " " + ShellQuote(recording.string()),
                                              "trap '' XFSZ; ", "prlimit --fsize=" + std::to_string(c.nLimitBytes) + " ");
        EXPECT_EQ(run.nExitCode, 1);
        EXPECT_NE(run.strStderr.find("big.h264: an output file could not be written"), std::string::npos)
            << run.strStderr;
        EXPECT_EQ(FileNames(fixture.dir.path()), std::set<std::string>{"big.h264"});
        EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
    }
}

TEST(ExtractCommand, NeverOverwrites)
{
    const Bytes recordingBytes = BuildFromMedia().recording;
    for (const char* szExisting : {"cam1.video.h265", "cam1.alaw", "cam1.wav"}) {
        SCOPED_TRACE(szExisting);
        ExtractFixture fixture;
        const fs::path recording = fixture.Put("cam1.h265", recordingBytes);
        fixture.Put(szExisting, {0x42});
        // cam1.wav is in the way only when a WAV file is to be written; the two other names
        // collide with a run without options.
        const bool bWav = std::string(szExisting) == "cam1.wav";
        const CommandResult run = fixture.Run((bWav ? "--wav " : "") + ShellQuote(recording.string()));
        EXPECT_EQ(run.nExitCode, 1);
        EXPECT_NE(run.strStderr.find("cam1.h265: "), std::string::npos);
        EXPECT_NE(run.strStderr.find(std::string(szExisting) + " already exists"), std::string::npos) << run.strStderr;
        // The collision must also keep the other output from staying behind: with cam1.alaw
        // present, no cam1.video.h265 may be left.
        EXPECT_EQ(FileNames(fixture.dir.path()), (std::set<std::string>{"cam1.h265", szExisting}));
        // The braces matter: Bytes{0x42} is one byte of that value, while parentheses would make
        // 66 zero bytes.
        EXPECT_EQ(ReadFileBytes(fixture.dir / szExisting), Bytes{0x42});
    }
}

TEST(ExtractCommand, SameRecordingTwiceFailsTheSecondTime)
{
    ExtractFixture fixture;
    const BuiltRecording built = BuildFromMedia();
    const fs::path recording = fixture.Put("cam1.h265", built.recording);
    const fs::path broken = fixture.Put("broken.h265", Bytes(10, 0x01));
    const std::string strRecording = ShellQuote(recording.string());
    // The broken recording between the two shows that the run goes on after a failure, as the
    // third argument is still tried and reported.
    const CommandResult run = fixture.Run(strRecording + " " + ShellQuote(broken.string()) + " " + strRecording);
    EXPECT_EQ(run.nExitCode, 1);
    // The third argument's failure must not remove the files that the first one wrote: cleaning up
    // covers only what the failing extraction itself created.
    EXPECT_TRUE(ReadFileBytes(fixture.dir / "cam1.video.h265") == built.expectedVideo);
    EXPECT_NE(run.strStderr.find("broken.h265"), std::string::npos);
    EXPECT_NE(run.strStderr.find("already exists"), std::string::npos);
}

// A failure gives its stage and code in the JSON as convert's do: a folder
// given as the recording cannot be opened, nor a device.
TEST(ExtractCommand, FailuresGiveTheirStageAndCodeInTheJson)
{
    ExtractFixture fixture;
    const fs::path folder = fixture.dir / "folder.h264";
    fs::create_directory(folder);
    // /dev/zero never ends, so it has to be refused when it is opened; reading it as a recording
    // would not come to an end.
    const CommandResult run = fixture.Run("--json " + ShellQuote(folder.string()) + " /dev/zero");
    EXPECT_EQ(run.nExitCode, 1);
    const std::vector<nlohmann::json> lines = JsonLines(run.strStdout);
    ASSERT_EQ(lines.size(), 2u) << run.strStdout;
    EXPECT_EQ(lines[0]["error"], "is a folder: " + folder.string());
    EXPECT_EQ(lines[0]["stage"], "opening the recording");
    EXPECT_EQ(lines[0]["code"], "EISDIR");
    EXPECT_EQ(lines[1]["error"], "not a regular file: /dev/zero");
    EXPECT_EQ(lines[1]["code"], "ENODEV");
    // "stopped" is kept for an extraction ended by a signal, so an ordinary failure has to say
    // false.
    EXPECT_EQ(lines[1]["stopped"], false);
}

// A recording long enough that the extraction is still running when the
// test sees its video file appear.
fs::path PutLongRecording(ExtractFixture& fixture)
{
    // 4096 is the largest payload that the command accepts; one byte more is refused as malformed.
    return fixture.Put("long.h264", LongRecording({.nFrameRateByte = 0, .nAudioPacketSize = 4096}));
}

// Waits until a file named strName is created in the folder (or the watch
// fails); false then.
bool WaitForCreation(int fdWatch, const std::string& strName)
{
    // The buffer is read as inotify_event objects, so it needs their alignment. It is also large
    // enough for an event with the longest file name, without which read would fail.
    alignas(inotify_event) char szEvents[4096];
    for (;;) {
        // Blocks until something happens in the folder, and may return several events at once, but
        // only whole ones.
        const ssize_t nRead = ::read(fdWatch, szEvents, sizeof szEvents);
        if (nRead <= 0)
            return false;
        for (ssize_t i = 0; i < nRead;) {
            const auto* pEvent = reinterpret_cast<const inotify_event*>(szEvents + i);
            // Events about the folder itself carry no name and have len 0. The name is padded with
            // zero bytes, hence the comparison as a C string.
            if (pEvent->len > 0 && strName == pEvent->name)
                return true;
            // len includes the padding, so it gives the distance to the next event:
            // "long.video.h264" with its end takes 16 bytes, which makes 32 with the 16 of the
            // fixed part.
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
}

// A signal while a recording is extracted stops it: its partial files are
// removed (with --wav too, and nothing is in the temporary folder), the
// recordings after it are not started, and the exit status is the signal's.
TEST(ExtractCommand, SignalStopsTheExtractionAndLeavesNothing)
{
    // szArguments is joined directly to "-o", so a value that is not empty needs its space at the
    // end.
    const struct {
        int nSignal;
        const char* szName;
        const char* szArguments;
    } cases[] = {{SIGTERM, "SIGTERM", ""}, {SIGINT, "SIGINT", "--wav "}, {SIGHUP, "SIGHUP", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szName);
        ExtractFixture fixture;
        const fs::path recording = PutLongRecording(fixture);
        const fs::path next = fixture.Put("next.h265", BuildFromMedia().recording);
        const fs::path out = fixture.dir / "out";
        // The folder has to exist before the program starts, because a watch can be set only on a
        // folder that is there.
        fs::create_directory(out);
        const int fdWatch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(fdWatch, 0);
        // Set before the fork, so the creation of the video file cannot slip by unseen.
        ASSERT_GE(::inotify_add_watch(fdWatch, out.c_str(), IN_CREATE), 0);
        int fds[2];
        // Close-on-exec keeps the pipe's own descriptors out of the program. The copy that dup2
        // puts on stderr does not inherit the flag and stays open.
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // With exec the shell is replaced by env, and env by the program, so pid is the program
        // itself: the signal reaches it directly and waitpid gives its own status. The string is
        // built before the fork, which leaves the child with nothing but system calls.
        const std::string strCommandLine = "exec env TMPDIR=" + ShellQuote(fixture.temp.path().string()) + " " + Cli()
            + " extract " + c.szArguments + "-o " + ShellQuote(out.string()) + " " + ShellQuote(recording.string())
            + " " + ShellQuote(next.string()) + " >/dev/null";
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::execl("/bin/sh", "sh", "-c", strCommandLine.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Must come before kill: after a failed fork pid is -1, and kill with -1 would signal
        // every process that the user may signal.
        ASSERT_GT(pid, 0);
        // The file's appearance proves that the extraction has begun. The result is asserted only
        // after the child is stopped and reaped, so a failure here leaves no process behind.
        const bool bCreated = WaitForCreation(fdWatch, "long.video.h264");
        ::kill(pid, c.nSignal);
        ::close(fdWatch);
        std::string strStderr;
        char szBuffer[4096];
        // Read to the end before waitpid, since a child blocked on a full pipe would never exit.
        // The end comes because the parent has closed its own copy of the write end.
        for (ssize_t nRead; (nRead = ::read(fds[0], szBuffer, sizeof szBuffer)) > 0;)
            strStderr.append(szBuffer, static_cast<std::size_t>(nRead));
        ::close(fds[0]);
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        ASSERT_TRUE(bCreated);
        // The program must catch the signal and exit by itself, not die of it. The status follows
        // the shells' habit of 128 plus the number: 143 for SIGTERM, 130 for SIGINT, 129 for
        // SIGHUP.
        ASSERT_TRUE(WIFEXITED(nStatus)) << strStderr;
        EXPECT_EQ(WEXITSTATUS(nStatus), 128 + c.nSignal) << strStderr;
        EXPECT_TRUE(FileNames(out).empty());
        EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
        EXPECT_NE(strStderr.find("corvex-cli: " + recording.string() + ": stopped; no file of it is left\n"),
                  std::string::npos) << strStderr;
        EXPECT_NE(strStderr.find("corvex-cli: " + next.string() + ": not started\n"), std::string::npos);
        EXPECT_NE(strStderr.find(std::string("corvex-cli: stopped by ") + c.szName
                                 + ": 0 finished, 1 stopped, 1 not started\n"),
                  std::string::npos);
    }
}

// The reader of stdout went away before the first result: the line of the
// recording that finished meets the closed pipe, SIGPIPE stops the rest as
// SIGTERM would, and the report still comes on stderr.
TEST(ExtractCommand, ClosedStdoutStopsWithItsReport)
{
    ExtractFixture fixture;
    const fs::path first = fixture.Put("first.h265", BuildFromMedia().recording);
    const fs::path next = fixture.Put("next.h265", BuildFromMedia().recording);
    const fs::path out = fixture.dir / "out";
    int closed[2];
    int errors[2];
    // The read end is closed before the fork, so no process holds it and the program's very first
    // write to stdout already meets a broken pipe. Errors get a pipe of their own, as the report
    // must still arrive.
    ASSERT_EQ(::pipe2(closed, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(errors, O_CLOEXEC), 0);
    ::close(closed[0]);
    const std::string strCommandLine = "exec env TMPDIR=" + ShellQuote(fixture.temp.path().string()) + " " + Cli()
        + " extract -o " + ShellQuote(out.string()) + " " + ShellQuote(first.string()) + " " + ShellQuote(next.string());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(closed[1], STDOUT_FILENO);
        ::dup2(errors[1], STDERR_FILENO);
        ::execl("/bin/sh", "sh", "-c", strCommandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The parent's copies of both write ends are closed next; with the one for errors still open,
    // the reading loop below would never see the end.
    ASSERT_GT(pid, 0);
    ::close(closed[1]);
    ::close(errors[1]);
    std::string strStderr;
    char szBuffer[4096];
    for (ssize_t nRead; (nRead = ::read(errors[0], szBuffer, sizeof szBuffer)) > 0;)
        strStderr.append(szBuffer, static_cast<std::size_t>(nRead));
    ::close(errors[0]);
    int nStatus = 0;
    ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
    // By default SIGPIPE kills a process without a word, so a normal exit shows that the program
    // handles it.
    ASSERT_TRUE(WIFEXITED(nStatus)) << "killed by signal " << (WIFSIGNALED(nStatus) ? WTERMSIG(nStatus) : 0);
    // 128 plus 13, the number of SIGPIPE.
    EXPECT_EQ(WEXITSTATUS(nStatus), 141) << strStderr;
    // The first recording was complete before its result line failed, so its files stay; only the
    // report of it was lost.
    EXPECT_EQ(FileNames(out), (std::set<std::string>{"first.video.h265", "first.alaw"}));
    EXPECT_TRUE(FileNames(fixture.temp.path()).empty());
    EXPECT_NE(strStderr.find("corvex-cli: " + next.string() + ": not started\n"), std::string::npos) << strStderr;
    EXPECT_NE(strStderr.find("corvex-cli: stopped by SIGPIPE: 1 finished, 0 stopped, 1 not started\n"),
              std::string::npos)
        << strStderr;
}

TEST(ExtractCommand, UsageErrorsExitWithTwo)
{
    ExtractFixture fixture;
    // In turn: no recording at all, an unknown option, and an option without its value. Code 2
    // sets a wrong command line apart from a failed recording, which gives 1.
    for (const char* szArguments : {"", "--no-such-option x.h264", "-o"}) {
        SCOPED_TRACE(szArguments);
        const CommandResult run = fixture.Run(szArguments);
        EXPECT_EQ(run.nExitCode, 2);
        EXPECT_NE(run.strStderr, "");
    }
    // Without any subcommand the program itself must answer with the same code.
    EXPECT_EQ(RunCommand(Cli()).nExitCode, 2);
}

} // namespace
