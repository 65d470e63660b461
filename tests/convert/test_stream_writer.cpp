// Extracting on the pass, at the library's level: a failed read keeps its
// cause and leaves no file behind.
#include "convert/extract/stream_writer.h"

#include "tests/convert/read_fault.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include <cerrno>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

// Runs the extraction once for each sound format against the same recording. Both passes share one
// folder and the same output paths, so a file left by the A-law pass would also show in the WAV
// pass.
TEST(StreamWriterTest, AFailedReadNamesItsCauseAndLeavesNothing)
{
    TempDir dir;
    const fs::path recording = dir / "cam1.h264";
    WriteFileBytes(recording, BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"),
                                             ReadFileBytes(MediaDir() / "tone-2s.alaw")));
    for (SoundFile sound : {SoundFile::kAlaw, SoundFile::kWav}) {
        SCOPED_TRACE(sound == SoundFile::kWav ? "WAV" : "A-law");
        ExtractRequest request;
        request.strRecordingPath = recording.string();
        request.strVideoPath = (dir / "cam1.video.h264").string();
        request.strSoundPath = (dir / "cam1.sound").string();
        request.sound = sound;
        ConversionResult result;
        {
            // The fault lives only in this block and is gone before the checks, while the result,
            // declared outside, outlives it.
            const CReadFault fault(recording, 4096);
            result = ExtractStreams(request);
        }
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kReadRecording);
        EXPECT_EQ(result.failure.domain, ErrorDomain::kErrno);
        EXPECT_EQ(result.failure.nCode, EIO);
        EXPECT_EQ(result.failure.strReason, "input/output error: " + recording.string());
        // The recording itself is the one name expected, so a leftover video or sound file under
        // any name in the folder breaks the equality.
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"cam1.h264"});
    }
}

// The output folder removed, moved away or replaced while the streams are
// written: the extraction fails naming it, and the files are gone also from
// where the folder went.
TEST(StreamWriterTest, OutputFolderGoneDuringTheRunFailsAndLeavesNothing)
{
    TempDir dir;
    const fs::path recording = dir / "cam1.h264";
    WriteFileBytes(recording, BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"),
                                             ReadFileBytes(MediaDir() / "tone-2s.alaw")));
    const fs::path out = dir / "out";
    const fs::path moved = dir / "moved";
    const struct {
        const char* szWhat;
        std::function<void()> act;
        std::string strReason;
    } cases[] = {
        {"removed", [&] { fs::remove_all(out); }, "the output folder was removed while the files were written: "},
        {"renamed", [&] { fs::rename(out, moved); },
         "the output folder was moved or replaced while the files were written: "},
        {"replaced", [&] { fs::rename(out, moved); fs::create_directory(out); },
         "the output folder was moved or replaced while the files were written: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // The cases leave different folders behind. Clearing both gives the next rename a free
        // target and the run an empty output folder; remove_all accepts a path that does not
        // exist.
        fs::remove_all(moved);
        fs::remove_all(out);
        fs::create_directory(out);
        ExtractRequest request;
        request.strRecordingPath = recording.string();
        request.strVideoPath = (out / "cam1.video.h264").string();
        request.strSoundPath = (out / "cam1.wav").string();
        request.sound = SoundFile::kWav;
        ConversionResult result;
        {
            const CReadHook hook(recording, 1, [&] {
                // Both output files must already be there when the folder goes, which puts the
                // loss in the middle of the run and not before it.
                EXPECT_EQ(FilesIn(out).size(), 2u);
                c.act();
            });
            result = ExtractStreams(request);
        }
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kWriteOutput);
        EXPECT_EQ(result.failure.nCode, ENOENT);
        // The reason ends with the path as requested, also when the folder now stands under the
        // other name.
        EXPECT_EQ(result.failure.strReason, c.strReason + out.string());
        // After "replaced" both folders exist and both must be empty: the old one under its new
        // name, where the files were begun, and the new one at the requested path.
        for (const fs::path& folder : {out, moved}) {
            if (fs::exists(folder)) {
                EXPECT_THAT(FilesIn(folder), ::testing::IsEmpty()) << folder;
            }
        }
    }
}

} // namespace
