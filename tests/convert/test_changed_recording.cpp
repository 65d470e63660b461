// A recording that another program cuts, grows or rewrites while a command
// reads it: every command's pass fails with that reason, and nothing of the
// run is left.
#include "convert/conversion_engine.h"
#include "convert/extract/stream_writer.h"
#include "convert/recording/recording_info.h"
#include "convert/support/log.h"
#include "convert/verify/mp4_verifier.h"

#include "tests/convert/read_fault.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"
#include "tests/support/quiet_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

// Where the change comes: after the first block, when the MP4 file is open.
constexpr long kChangeAt = static_cast<long>(kScanBlockBytes);

// A recording of a few blocks, with sound throughout.
Bytes SeveralBlocks()
{
    // Clip and tone both last 2 s, so repeating them in step gives 240 s in which the sound never
    // runs out before the picture.
    const Bytes clip = ReadFileBytes(MediaDir() / "clip-h264-25.h264");
    const Bytes tone = ReadFileBytes(MediaDir() / "tone-2s.alaw");
    Bytes video;
    Bytes alaw;
    for (int i = 0; i < 120; ++i) {
        video.insert(video.end(), clip.begin(), clip.end());
        alaw.insert(alaw.end(), tone.begin(), tone.end());
    }
    return BuildRecording(video, alaw);
}

// Changes the file by its path, so a reader that already has it open sees the new size through its
// own descriptor.
void Truncate(const fs::path& file, off_t nSize) { ASSERT_EQ(::truncate(file.c_str(), nSize), 0); }

void Append(const fs::path& file)
{
    // Opened without O_TRUNC: the bytes already there stay, and only the size and modification
    // time change.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const Bytes more(4096, 0x55);
    EXPECT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

// The same bytes written over the first ones: only the modification time
// tells.
void RewriteInPlace(const fs::path& file)
{
    const Bytes first = [&] {
        Bytes bytes = ReadFileBytes(file);
        bytes.resize(4096);
        return bytes;
    }();
    // Without O_TRUNC the size never changes, not even for a moment; a size check alone could not
    // notice this rewrite.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::pwrite(fd, first.data(), first.size(), 0), static_cast<ssize_t>(first.size()));
    ::close(fd);
}

// A modification time long past, so that a rewrite within the same clock
// tick as the opening still changes it.
void SetOldModificationTime(const fs::path& file)
{
    // The first entry is the access time, the second the modification time.
    const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Change {
    const char* szWhat;
    std::function<void(const fs::path&)> apply;
};

// Three of the changes alter the size, the last one does not. SetUp makes sure of more than three
// blocks, so half of the file still reaches past the first block, where the change comes: the
// reader gets more real bytes before the early end.
const Change kChanges[] = {
    {"cut to nothing", [](const fs::path& file) { Truncate(file, 0); }},
    {"cut to half", [](const fs::path& file) { Truncate(file, static_cast<off_t>(fs::file_size(file) / 2)); }},
    {"grown", Append},
    {"rewritten in place", RewriteInPlace},
};

// One command's run over the recording: its result, and the files it may
// have left in the output folder.
struct Command {
    const char* szName;
    // Every command gives the same result type, so one set of checks serves them all.
    std::function<ConversionResult(const fs::path& recording, const fs::path& out)> run;
};

// m_original stays untouched; each run works on a fresh copy of it, m_recording. m_out holds only
// what the command under test writes.
class ChangedRecordingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(m_out);
        WriteFileBytes(m_original, SeveralBlocks());
        // At least two more blocks must be left to read after the change, or a command could
        // finish without meeting it.
        ASSERT_GT(fs::file_size(m_original), 3 * kScanBlockBytes);
        // verify needs a true MP4 file of the unchanged recording. It is made in m_dir, not m_out,
        // so that emptying the output folder does not delete it and the check for leftovers does
        // not count it.
        ConversionRequest request;
        request.strRecordingPath = m_original.string();
        request.strOutputFolder = m_dir.path().string();
        request.strOutputStem = "made";
        IConversionEvents events;
        const ConversionResult made = ConvertRecording(request, events);
        ASSERT_TRUE(made.Ok()) << made.failure.strReason;
        m_mp4 = made.strOutputPath;
    }

    std::vector<Command> Commands() const
    {
        auto convert = [](const fs::path& recording, const fs::path& out) {
            ConversionRequest request;
            request.strRecordingPath = recording.string();
            request.strOutputFolder = out.string();
            request.bHash = true;
            IConversionEvents events;
            return ConvertRecording(request, events);
        };
        // Asks for two files, so a failed run has both the video and the sound to clear away.
        auto extract = [](const fs::path& recording, const fs::path& out) {
            ExtractRequest request;
            request.strRecordingPath = recording.string();
            request.strVideoPath = (out / "cam1.video.h264").string();
            request.strSoundPath = (out / "cam1.wav").string();
            request.sound = SoundFile::kWav;
            return ExtractStreams(request);
        };
        // info and verify write no output, so they ignore the folder. Their reports are dropped,
        // as only the result matters here.
        auto info = [](const fs::path& recording, const fs::path&) {
            RecordingInfo recordingInfo;
            return ReadRecordingInfo(recording.string(), recordingInfo);
        };
        // Captures this for m_mp4, so the returned commands must not outlive the fixture.
        auto verify = [this](const fs::path& recording, const fs::path&) {
            VerificationReport report;
            return VerifyMp4({.strRecordingPath = recording.string(), .strMp4Path = m_mp4.string()}, report);
        };
        return {{"convert", convert}, {"extract", extract}, {"info", info}, {"verify", verify}};
    }

    // Must stay first: members are initialised in the order of declaration, and the paths below
    // are built from it.
    TempDir m_dir;
    fs::path m_original = m_dir / "original.h264";
    fs::path m_recording = m_dir / "cam1.h264";
    fs::path m_out = m_dir / "out";
    fs::path m_mp4;
};

TEST_F(ChangedRecordingTest, EveryCommandFailsAndLeavesNothing)
{
    for (const Command& command : Commands()) {
        SCOPED_TRACE(command.szName);
        fs::copy_file(m_original, m_recording, fs::copy_options::overwrite_existing);
        // The control run: the command succeeds on the unchanged copy, so the failures below come
        // from the change alone.
        ASSERT_TRUE(command.run(m_recording, m_out).Ok()) << "the recording as it is";
        // Clears what the good run wrote, such as the MP4 file; otherwise the check for an empty
        // folder would fail.
        fs::remove_all(m_out);
        fs::create_directory(m_out);
        for (const Change& change : kChanges) {
            SCOPED_TRACE(change.szWhat);
            // The previous change has spoilt the copy, so each change starts from the original
            // again.
            fs::copy_file(m_original, m_recording, fs::copy_options::overwrite_existing);
            // Must follow the copy, which sets a new modification time, and precede the run, which
            // has to open the file with the old one.
            SetOldModificationTime(m_recording);
            ConversionResult result;
            {
                // The hook needs a name, since a temporary would be gone before the run starts.
                // The inner scope ends it before the checks.
                const CReadHook hook(m_recording, kChangeAt, [&] { change.apply(m_recording); });
                result = command.run(m_recording, m_out);
            }
            EXPECT_EQ(result.status, ConversionStatus::kFailed);
            // All four changes are reported as a fault of reading, even for convert, whose MP4
            // file is already open by then.
            EXPECT_EQ(result.failure.stage, ConversionStage::kReadRecording);
            EXPECT_EQ(result.failure.strReason, "the recording changed while it was read");
            EXPECT_EQ(ErrorCodeName(result.failure), "ESTALE");
            // FilesIn lists names that start with a dot too, so a partial file under a hidden name
            // would also be found.
            EXPECT_THAT(FilesIn(m_out), ::testing::IsEmpty());
        }
    }
}

} // namespace
