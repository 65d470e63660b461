// SplitRecording: what a recording gives, byte for byte, and how the files are
// handled (existing outputs, files that cannot be opened, deleted, written or
// read).
#include "tests/convert/test_recording_splitter_run.h"
#include "tests/convert/undeletable_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace corvex_test;
namespace fs = std::filesystem;

namespace {

// Free of 0x00, which begins both the info header's and the audio packet's marker, so a scan has
// nothing to hold back inside this run and an expected output can be written down by hand.
const Bytes kVideo = Counting(40);        // no 0x00 inside
const Bytes kMoreVideo = Counting(30, 101);
const Bytes kTone = Counting(320, 0x40);  // audio payload, no 0x00 inside

// One row of the table: a recording and all that its split must give. The members of expected are,
// in order, the result, the frame rate, the A-law bytes and the video bytes.
struct SplitCase {
    // Also becomes the test's name, with each character that is no letter or digit turned into
    // '_'. Two rows must therefore differ in more than punctuation, as GoogleTest wants unique
    // names.
    const char* szName;
    Bytes recording;
    SplitOutcome expected;
};

std::vector<SplitCase> SplitCases()
{
    // What an info header leaves in the video: its bytes are taken out, but one 0x00 stays in
    // their place. The expected video holds one of these for each header that the scan consumed.
    const Bytes zero{0x00};
    // Headers are consumed until one gives a rate of 1 to 30; later ones pass as video. With rate
    // bytes 0 and then 25, both go and the video is 00, kVideo, 00, kMoreVideo. With 25 and then
    // 10, the second stays whole. A header cut by the recording's end still counts from its fifth
    // byte on: 00 00 01 FC 09 11 gives the rate 0x11 = 17, while 00 00 01 FC alone is video.
    return {
        {"empty recording", {}, {kSplitOk, 0, {}, {}}},
        {"no info header, well-formed packets and video", Join({AudioPacket(kTone), kVideo, AudioPacket(kTone)}),
         {kSplitOk, 0, {}, {}}},
        {"bytes and packets before the first header are dropped",
         Join({kMoreVideo, AudioPacket(kTone), BuildInfoHeader(25), kVideo}), {kSplitOk, 25, {}, Join({zero, kVideo})}},
        {"header 25, the header's own bytes are skipped", Join({BuildInfoHeader(25, 0xEE), kVideo}),
         {kSplitOk, 25, {}, Join({zero, kVideo})}},
        {"frame-rate byte 1", Join({BuildInfoHeader(1), kVideo}), {kSplitOk, 1, {}, Join({zero, kVideo})}},
        {"frame-rate byte 30", Join({BuildInfoHeader(30), kVideo}), {kSplitOk, 30, {}, Join({zero, kVideo})}},
        {"frame-rate byte 0, a later header gives 25", Join({BuildInfoHeader(0), kVideo, BuildInfoHeader(25), kMoreVideo}),
         {kSplitOk, 25, {}, Join({zero, kVideo, zero, kMoreVideo})}},
        {"frame-rate byte 31, a later header gives 25", Join({BuildInfoHeader(31), kVideo, BuildInfoHeader(25), kMoreVideo}),
         {kSplitOk, 25, {}, Join({zero, kVideo, zero, kMoreVideo})}},
        {"frame-rate byte 255 only", Join({BuildInfoHeader(255), kVideo, BuildInfoHeader(0)}),
         {kSplitOk, 0, {}, Join({zero, kVideo, zero})}},
        {"a header after the frame rate is set is video", Join({BuildInfoHeader(25), kVideo, BuildInfoHeader(10, 0x77)}),
         {kSplitOk, 25, {}, Join({zero, kVideo, BuildInfoHeader(10, 0x77)})}},
        {"packets between video", Join({BuildInfoHeader(25), kVideo, AudioPacket(kTone), kMoreVideo, AudioPacket(kVideo)}),
         {kSplitOk, 25, Join({kTone, kVideo}), Join({zero, kVideo, kMoreVideo})}},
        {"packet right after the header", Join({BuildInfoHeader(25), AudioPacket(kTone), kVideo}),
         {kSplitOk, 25, kTone, Join({zero, kVideo})}},
        {"packet of 4096 bytes", Join({BuildInfoHeader(25), AudioPacket(Counting(4096)), kVideo}),
         {kSplitOk, 25, Counting(4096), Join({zero, kVideo})}},
        {"packet of one byte", Join({BuildInfoHeader(25), AudioPacket({0xD5}), kVideo}),
         {kSplitOk, 25, {0xD5}, Join({zero, kVideo})}},
        {"payload holding unit markers is copied as it stands",
         Join({BuildInfoHeader(0), AudioPacket(Join({BuildInfoHeader(7), AudioHeader(3)})), kVideo}),
         {kSplitOk, 0, Join({BuildInfoHeader(7), AudioHeader(3)}), Join({zero, kVideo})}},
        {"a header inside a packet before the start is found",
         Join({AudioPacket(Join({Counting(5), BuildInfoHeader(12)})), kVideo}),
         {kSplitOk, 12, {}, Join({zero, kVideo})}},
        {"marker without 0x0E is video", Join({BuildInfoHeader(25), Bytes{0x00, 0x00, 0x01, 0xFA, 0x0F, 0x05}, kVideo}),
         {kSplitOk, 25, {}, Join({zero, Bytes{0x00, 0x00, 0x01, 0xFA, 0x0F, 0x05}, kVideo})}},
        {"one extra 0x00 before a marker is video", Join({BuildInfoHeader(25), zero, AudioPacket(kTone), kVideo}),
         {kSplitOk, 25, kTone, Join({zero, zero, kVideo})}},
        {"start codes are video", Join({BuildInfoHeader(25), Bytes{0x00, 0x00, 0x00, 0x01, 0x65, 0x00, 0x00, 0x01, 0x41}}),
         {kSplitOk, 25, {}, Join({zero, Bytes{0x00, 0x00, 0x00, 0x01, 0x65, 0x00, 0x00, 0x01, 0x41}})}},
        {"recording ends with 00 AB", Join({BuildInfoHeader(25), kVideo, Bytes{0x00, 0xAB}}),
         {kSplitOk, 25, {}, Join({zero, kVideo, Bytes{0x00, 0xAB}})}},
        {"recording ends with 00 00 01 FC: fewer than four bytes follow",
         Join({BuildInfoHeader(0), kVideo, Bytes{0x00, 0x00, 0x01, 0xFC}}),
         {kSplitOk, 0, {}, Join({zero, kVideo, Bytes{0x00, 0x00, 0x01, 0xFC}})}},
        {"recording ends with a 5-byte header stub", Join({BuildInfoHeader(0), kVideo, Bytes{0x00, 0x00, 0x01, 0xFC, 0x09}}),
         {kSplitOk, 0, {}, Join({zero, kVideo, zero})}},
        {"recording ends after the frame-rate byte", Join({kVideo, Bytes{0x00, 0x00, 0x01, 0xFC, 0x09, 0x11}}),
         {kSplitOk, 17, {}, zero}},
        {"recording ends with an audio marker stub", Join({BuildInfoHeader(25), kVideo, Bytes{0x00, 0x00, 0x01, 0xFA}}),
         {kSplitOk, 25, {}, Join({zero, kVideo, Bytes{0x00, 0x00, 0x01, 0xFA}})}},
        {"recording ends inside a payload", Join({BuildInfoHeader(25), AudioPacket(kTone), AudioHeader(100), Counting(9)}),
         {kSplitOk, 25, Join({kTone, Counting(9)}), zero}},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// SplitCase. A failing case then shows its name instead of a dump of its bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.szName; }

class SplitRecordingCases : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitRecordingCases, GivesBothOutputsAndFrameRate)
{
    // The whole outcome is compared at once, so a byte that lands in the wrong output fails the
    // case even when the result and the frame rate are right.
    EXPECT_EQ(SplitBytes(GetParam().recording), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Recordings, SplitRecordingCases, ::testing::ValuesIn(SplitCases()),
                         [](const auto& info) {
                             // GoogleTest takes only letters, digits and underscores in a
                             // parameter's name: "frame-rate byte 1" becomes "frame_rate_byte_1".
                             std::string strName;
                             // The cast matters: std::isalnum is undefined for a negative value,
                             // which a plain char above 0x7F can be.
                             for (const char* p = info.param.szName; *p; ++p)
                                 strName += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return strName;
                         });

// Malformed packets end the scan; what came before them stays, the 0x00 that
// began the packet does not reach the video. A packet that the end of the
// recording cuts, in its header or its payload, ends it like the end itself.
TEST(SplitRecordingMalformedPacket, EndsWithItsResultAndKeepsEarlierOutput)
{
    // Ends with video on purpose: kMoreVideo directly precedes each bad tail, so the cases show
    // that video still pending when the scan ends is written out.
    const Bytes before = Join({BuildInfoHeader(25), kVideo, AudioPacket(kTone), kMoreVideo});
    const Bytes zero{0x00};
    // The longest payload allowed is 4096 bytes, so 4097 is the first length refused. The cut
    // tails stop after 5, 6, 7 and 8 header bytes, and none of those bytes may reach an output.
    // The marker needs its fifth byte, 0x0E, for that: a recording that ends in 00 00 01 FA keeps
    // those four bytes as video.
    struct {
        const char* szWhat;
        Bytes tail;
        int nResult;
    } cases[] = {
        {"length 4097", Join({AudioHeader(4097), Counting(4097)}), kSplitPacketTooLong},
        {"length 65535", Join({AudioHeader(65535), Counting(100)}), kSplitPacketTooLong},
        {"length 0", Join({AudioHeader(0), kVideo}), kSplitFailed},
        {"cut after the 8 header bytes", AudioHeader(10), kSplitOk},
        {"cut right after the marker", Bytes{0x00, 0x00, 0x01, 0xFA, 0x0E}, kSplitOk},
        {"cut one byte after the marker", Bytes{0x00, 0x00, 0x01, 0xFA, 0x0E, 0x01}, kSplitOk},
        {"cut two bytes after the marker", Bytes{0x00, 0x00, 0x01, 0xFA, 0x0E, 0x01, 0x10}, kSplitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The outputs are the same for each tail; only the result differs. The bytes behind a
        // refused header, such as kVideo after length 0, must be missing from both outputs.
        EXPECT_EQ(SplitBytes(Join({before, c.tail})),
                  (SplitOutcome{c.nResult, 25, kTone, Join({zero, kVideo, kMoreVideo})}));
    }
}

// SplitRecordingWith --------------------------------------------------------

struct ReportedSplit {
    SplitReport report;
    Bytes alaw;
    Bytes video;
};

// Runs a split through real files and brings the report and both outputs back in memory, so that a
// test can compare them after the folder object is gone.
ReportedSplit SplitBytesWith(const Bytes& recording, const SplitOptions& options)
{
    const TempDir dir;
    const fs::path recordingPath = dir / "rec.h264";
    WriteFileBytes(recordingPath, recording);
    // The paths built here are temporaries whose c_str() pointers hold until the end of this full
    // expression, thus for the whole call but no longer.
    SplitReport report = SplitRecordingWith(recordingPath.c_str(), (dir / "audio.alaw").c_str(),
                                            (dir / "video.h264").c_str(), options);
    // Both files are read while dir still exists, since a return value is built before the locals
    // are destroyed.
    return {std::move(report), ReadFileBytes(dir / "audio.alaw"), ReadFileBytes(dir / "video.h264")};
}

using ListedFaults = std::vector<std::pair<std::uint64_t, std::string>>;

// Reduces each fault to its offset and kind, in the order reported, so that the comparisons below
// depend on these two values and on the order alone.
ListedFaults Listed(const std::vector<ConversionFault>& faults)
{
    ListedFaults listed;
    for (const ConversionFault& fault : faults)
        listed.emplace_back(fault.nOffset, fault.strKind);
    return listed;
}

// Salvaging passes over each malformed packet's marker at any block size and
// lists it; the bytes after the marker are video. Without salvaging the first
// ends the split and is named.
TEST(SplitRecordingWith, SalvagePassesOverMalformedPacketsAtAnyBlockSize)
{
    const Bytes head = Join({BuildInfoHeader(25), kVideo, AudioPacket(kTone)});
    // The damage is joined right behind head, so the size of head is the offset of the first 0x00
    // of the first malformed packet.
    const std::uint64_t nAt = head.size();
    const std::string strEmpty = "empty audio packet";
    const std::string strTooLong = "audio packet longer than 4096 bytes";
    // A packet header is the 5-byte marker, one further byte and the length, low byte first.
    // Salvaging drops the marker and leaves the other three as video: 4097 is 0x1001, hence 11 01
    // 10. For two in a row, the second fault lies 8 bytes on, one header's length. The first
    // header's length bytes 00 00 then stand directly before the second marker, a run of four
    // zeros of which only the last two belong to the marker.
    const struct {
        const char* szWhat;
        Bytes damage;
        int nResult; // without salvaging
        ListedFaults faults;
        Bytes leftInVideo;
    } cases[] = {
        {"length 0", AudioHeader(0, 0x11), kSplitFailed, {{nAt, strEmpty}}, {0x11, 0x00, 0x00}},
        {"length 4097", AudioHeader(4097, 0x11), kSplitPacketTooLong, {{nAt, strTooLong}}, {0x11, 0x01, 0x10}},
        {"two in a row", Join({AudioHeader(0, 0x11), AudioHeader(65535, 0x12)}), kSplitFailed,
         {{nAt, strEmpty}, {nAt + 8, strTooLong}}, {0x11, 0x00, 0x00, 0x12, 0xFF, 0xFF}},
    };
    const Bytes zero{0x00};
    for (const auto& c : cases) {
        // Video and a good packet follow the damage, so the outputs tell whether the scan went on
        // behind it or ended there.
        const Bytes recording = Join({head, c.damage, kMoreVideo, AudioPacket(kVideo)});
        // Blocks of 1 and 3 bytes are shorter than the 5-byte marker, so no marker fits into a
        // single block and the scan has to carry a partly seen one over.
        for (std::size_t nBlockBytes : {std::size_t{1}, std::size_t{3}, kSplitBlockBytes}) {
            SCOPED_TRACE(std::string(c.szWhat) + ", blocks of " + std::to_string(nBlockBytes));
            const ReportedSplit refused = SplitBytesWith(recording, {.nBlockBytes = nBlockBytes});
            EXPECT_EQ(refused.report.nResult, c.nResult);
            // Has to be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(refused.report.malformed.has_value());
            EXPECT_EQ(Listed({*refused.report.malformed}), ListedFaults{c.faults.front()});
            // Without salvaging, the packet that ended the split is named in malformed alone; the
            // list of faults is for those passed over.
            EXPECT_TRUE(refused.report.faults.empty());
            EXPECT_EQ(refused.video, Join({zero, kVideo}));

            const ReportedSplit salvaged = SplitBytesWith(recording, {.nBlockBytes = nBlockBytes, .bSalvage = true});
            EXPECT_EQ(salvaged.report.nResult, kSplitOk);
            EXPECT_EQ(salvaged.report.nFrameRate, 25);
            EXPECT_FALSE(salvaged.report.malformed.has_value());
            EXPECT_EQ(Listed(salvaged.report.faults), c.faults);
            // kVideo serves as the last packet's payload here, so finding it in the A-law output
            // proves that packets behind the damage are still recognised.
            EXPECT_EQ(salvaged.alaw, Join({kTone, kVideo}));
            EXPECT_EQ(salvaged.video, Join({zero, kVideo, c.leftInVideo, kMoreVideo}));
        }
    }
}

// Files ---------------------------------------------------------------------

struct SplitFiles {
    // Must stay the first member: the paths below are initialised from it, and members are
    // initialised in the order of their declaration.
    TempDir dir;
    fs::path recording = dir / "cam1.h265";
    fs::path alaw = dir / "audio.alaw";
    fs::path video = dir / "video.h265";
    // A value that no split gives, so a test that expects 0 after a failure also proves that the
    // split wrote it.
    int nFrameRate = -99;

    // The paths are taken at the time of the call, so a test may point a member elsewhere first,
    // or between two splits.
    int Split() { return SplitRecording(recording.c_str(), alaw.c_str(), video.c_str(), &nFrameRate); }

    // The full device, reached through a link of our own so that whatever a
    // run does to the name (as root) never touches the device itself.
    fs::path FullDevice() const
    {
        // /dev/full can be opened for writing, but writes to it fail with ENOSPC, so a split gets
        // past opening its outputs and fails at its first write to this one.
        const fs::path link = dir / "full";
        // Tests the link itself without following it, so a second call does not fail on a name
        // that is already there.
        if (!fs::is_symlink(link))
            fs::create_symlink("/dev/full", link);
        return link;
    }
};

// Built during static initialisation from the constants at the top, which works because objects in
// one source file are initialised in the order of their definition. It must stay below them.
const Bytes kRecording = Join({BuildInfoHeader(25), kVideo, AudioPacket(kTone), kMoreVideo});
const Bytes kExpectedVideo = Join({Bytes{0x00}, kVideo, kMoreVideo});

TEST(SplitRecordingFiles, ReplacesOutputsWithContentAndReusesEmptyOnes)
{
    for (bool bAlawHasContent : {false, true}) {
        for (bool bVideoHasContent : {false, true}) {
            SCOPED_TRACE(testing::Message() << "A-law output had content " << bAlawHasContent
                                            << ", video output had content " << bVideoHasContent);
            SplitFiles files;
            WriteFileBytes(files.recording, kRecording);
            // 5000 bytes are more than the 320 of kTone, so old content that was merely written
            // over would show as a tail.
            WriteFileBytes(files.alaw, bAlawHasContent ? Counting(5000) : Bytes{});
            WriteFileBytes(files.video, bVideoHasContent ? Counting(7) : Bytes{});
            struct stat alawBefore{};
            ASSERT_EQ(stat(files.alaw.c_str(), &alawBefore), 0);
            EXPECT_EQ(files.Split(), kSplitOk);
            EXPECT_EQ(ReadFileBytes(files.alaw), kTone);
            EXPECT_EQ(ReadFileBytes(files.video), kExpectedVideo);
            // The inode number tells an empty file that was written in place from one that was
            // deleted and made anew.
            if (!bAlawHasContent) {
                struct stat alawAfter{};
                ASSERT_EQ(stat(files.alaw.c_str(), &alawAfter), 0);
                EXPECT_EQ(alawAfter.st_ino, alawBefore.st_ino);
            }
        }
    }
}

TEST(SplitRecordingFiles, CreatesMissingOutputs)
{
    SplitFiles files;
    WriteFileBytes(files.recording, kRecording);
    EXPECT_EQ(files.Split(), kSplitOk);
    EXPECT_EQ(files.nFrameRate, 25);
    EXPECT_EQ(ReadFileBytes(files.alaw), kTone);
    EXPECT_EQ(ReadFileBytes(files.video), kExpectedVideo);
}

TEST(SplitRecordingFiles, MissingRecordingTouchesNoOutput)
{
    SplitFiles files;
    // One output exists with content and the other is missing, so emptying or deleting the first
    // would show as well as creating the second.
    WriteFileBytes(files.video, Counting(7));
    EXPECT_EQ(files.Split(), kSplitOpenFailed);
    EXPECT_EQ(files.nFrameRate, 0);
    EXPECT_FALSE(fs::exists(files.alaw));
    EXPECT_EQ(ReadFileBytes(files.video), Counting(7));
}

TEST(SplitRecordingFiles, OutputThatCannotBeOpenedFails)
{
    for (bool bAlaw : {true, false}) {
        SCOPED_TRACE(bAlaw ? "A-law output" : "video output");
        SplitFiles files;
        WriteFileBytes(files.recording, kRecording);
        // A reference to the member, so each assignment below changes the path that Split() uses
        // next. First the parent folder is missing, then the path itself is a folder, which cannot
        // be opened for writing.
        fs::path& unopenable = bAlaw ? files.alaw : files.video;
        unopenable = files.dir / "no-such-folder" / "out";
        EXPECT_EQ(files.Split(), kSplitOpenFailed);
        EXPECT_EQ(files.nFrameRate, 0);
        fs::create_directory(files.dir / "a-folder");
        unopenable = files.dir / "a-folder";
        EXPECT_EQ(files.Split(), kSplitOpenFailed);
    }
}

TEST(SplitRecordingFiles, UndeletableAlawOutputFailsBeforeTheScan)
{
    SplitFiles files;
    WriteFileBytes(files.recording, kRecording);
    const fs::path outFolder = files.dir / "out";
    fs::create_directory(outFolder);
    files.alaw = outFolder / "audio.alaw";
    WriteFileBytes(files.video, Counting(7));
    WriteFileBytes(files.alaw, Counting(9));
    // Declared after files, hence destroyed before it, so its hold on the file ends while the
    // folder is still there.
    CUndeletableFile undeletable(files.alaw);
    if (!undeletable.Ready())
        GTEST_SKIP() << "cannot make a file undeletable here";
    EXPECT_EQ(files.Split(), kSplitFailed);
    // 0 and not the recording's 25: the failure came before the info header was read.
    EXPECT_EQ(files.nFrameRate, 0);
    EXPECT_EQ(ReadFileBytes(files.alaw), Counting(9));
    EXPECT_EQ(ReadFileBytes(files.video), Counting(7)); // not examined
}

TEST(SplitRecordingFiles, UndeletableVideoOutputFailsWithAlawEmptied)
{
    SplitFiles files;
    WriteFileBytes(files.recording, kRecording);
    const fs::path outFolder = files.dir / "out";
    fs::create_directory(outFolder);
    files.video = outFolder / "video.h265";
    WriteFileBytes(files.alaw, Counting(9));
    WriteFileBytes(files.video, Counting(7));
    CUndeletableFile undeletable(files.video);
    if (!undeletable.Ready())
        GTEST_SKIP() << "cannot make a file undeletable here";
    EXPECT_EQ(files.Split(), kSplitFailed);
    // The A-law output is prepared first, so its 9 old bytes are gone by the time the video output
    // fails; its content is not put back.
    EXPECT_EQ(ReadFileBytes(files.alaw), Bytes{});
    EXPECT_EQ(ReadFileBytes(files.video), Counting(7));
}

// A full disk is never passed over, also when a malformed packet follows the
// failed write; an output that receives nothing cannot fail.
TEST(SplitRecordingFiles, FailedWriteEndsWithWriteFailed)
{
    // The header alone, with its length of 5000, would give kSplitPacketTooLong. Behind a failed
    // write, the write's result must win.
    const Bytes withTooLongPacket = Join({kRecording, AudioHeader(5000)});
    const Bytes videoOnly = Join({BuildInfoHeader(25), kVideo});
    struct {
        const char* szWhat;
        Bytes recording;
        bool bAlawFull;
        int nResult;
    } cases[] = {
        {"video output full", kRecording, false, kSplitWriteFailed},
        {"video output full, then a packet too long", withTooLongPacket, false, kSplitWriteFailed},
        {"video output full, big recording", Join({BuildInfoHeader(25), Counting(3 << 20)}), false, kSplitWriteFailed},
        {"A-law output full", kRecording, true, kSplitWriteFailed},
        {"A-law output full, then a packet too long", withTooLongPacket, true, kSplitWriteFailed},
        {"A-law output full, no audio", videoOnly, true, kSplitOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        SplitFiles files;
        WriteFileBytes(files.recording, c.recording);
        (c.bAlawFull ? files.alaw : files.video) = files.FullDevice();
        EXPECT_EQ(files.Split(), c.nResult);
        // The info header was scanned before the write failed, so the frame rate is reported even
        // then, unlike when an output cannot be opened.
        EXPECT_EQ(files.nFrameRate, 25);
    }
}

// The split stops at the failed write: audio far behind it is not extracted.
TEST(SplitRecordingFiles, FailedWriteStopsTheScan)
{
    SplitFiles files;
    WriteFileBytes(files.recording, Join({BuildInfoHeader(25), Counting(3 << 20), AudioPacket(kTone)}));
    files.video = files.FullDevice();
    EXPECT_EQ(files.Split(), kSplitWriteFailed);
    EXPECT_EQ(ReadFileBytes(files.alaw), Bytes{});
}

// A disk that fills up midway: the first megabytes are written, then the
// file may not grow (RLIMIT_FSIZE, SIGXFSZ ignored), and the split stops there.
// The limits fall inside a gathered write and at the end of one.
TEST(SplitRecordingFiles, DiskFullMidwayStopsTheScan)
{
    // The limits are 2621440, 3670016 and 1048576 bytes, all well below the 8388608 bytes of
    // video, so each of them is reached during the split.
    for (std::uintmax_t nLimit : {std::uintmax_t{5} << 19, std::uintmax_t{7} << 19, std::uintmax_t{1} << 20}) {
        SCOPED_TRACE(nLimit);
        SplitFiles files;
        // Must come before the limit is lowered: it holds for every file this process writes, and
        // the recording itself is larger than any of the three.
        WriteFileBytes(files.recording, Join({BuildInfoHeader(25), Counting(8 << 20), AudioPacket(kTone)}));
        rlimit original{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which
        // the split can report.
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered; the hard one stays as it was, so that a process without
        // privileges can raise the soft one again.
        rlimit limited = original;
        limited.rlim_cur = nLimit;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        // The result is kept and checked after the limit and the handler are restored, since both
        // hold for the whole process, GoogleTest's own output included.
        const int nResult = files.Split();
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_EQ(nResult, kSplitWriteFailed);
        // The write that meets the limit is cut short there, and the bytes it did write stay, so
        // the file ends exactly at the limit.
        EXPECT_EQ(fs::file_size(files.video), nLimit);
        EXPECT_EQ(ReadFileBytes(files.alaw), Bytes{});
    }
}

// Under AddressSanitizer an impossible allocation aborts instead of failing.
TEST(SplitRecordingFiles, WorkBuffersThatCannotBeAllocatedFail)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer stops the program at an impossible allocation";
#endif
    SplitFiles files;
    WriteFileBytes(files.recording, kRecording);
    // 2^50 bytes exceed the 2^47-byte address space of an ordinary x86-64 process. The recording
    // exists and can be read, so the result cannot come from a failed opening.
    EXPECT_EQ(SplitRecordingInBlocks(files.recording.c_str(), files.alaw.c_str(), files.video.c_str(),
                                     &files.nFrameRate, std::size_t{1} << 50),
              kSplitOutOfMemory);
}

// Only regular files are read; nothing else is waited for or touched.
TEST(SplitRecordingFiles, RecordingThatIsNoFileFailsAtOnce)
{
    SplitFiles files;
    // On Linux a folder can be opened for reading, so a successful open does not yet prove that
    // there is a file to read.
    fs::create_directory(files.recording);
    EXPECT_EQ(files.Split(), kSplitOpenFailed);
    const fs::path fifo = files.dir / "fifo.h264";
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here, while
    // /dev/zero has no end. A split that waited on the one or read the other would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& notAFile : {fifo, fs::path("/dev/zero")})
        EXPECT_EQ(SplitRecording(notAFile.c_str(), files.alaw.c_str(), files.video.c_str(), &files.nFrameRate),
                  kSplitOpenFailed)
            << notAFile;
    EXPECT_FALSE(fs::exists(files.video));
    EXPECT_FALSE(fs::exists(files.alaw));
}

} // namespace
