// Extracting on the pass, at the library's level: a failed read keeps its
// cause and leaves no file behind.
#include "convert/extract/stream_writer.h"

#include "tests/convert/read_fault.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = std::filesystem;
using namespace corvex_test;

namespace {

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
            const CReadFault fault(recording, 4096);
            result = ExtractStreams(request);
        }
        EXPECT_EQ(result.status, ConversionStatus::kFailed);
        EXPECT_EQ(result.failure.stage, ConversionStage::kReadRecording);
        EXPECT_EQ(result.failure.domain, ErrorDomain::kErrno);
        EXPECT_EQ(result.failure.nCode, EIO);
        EXPECT_EQ(result.failure.strReason, "input/output error: " + recording.string());
        EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"cam1.h264"});
    }
}

} // namespace
