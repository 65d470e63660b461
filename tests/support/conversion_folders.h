#pragma once
// The fixture of tests that run conversions on recordings built from the test
// media; for test programs that link corvex_recording_builder.
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace corvex_test {

// The H.264 clip and the 2-second tone of the test media, each repeated 2000
// times: a recording that takes a while to convert, for tests that act
// while a run is under way.
inline Bytes LongRecording(const RecordingLayout& layout = {.nAudioPacketSize = 4096}, int nClips = 2000)
{
    const Bytes clip = ReadFileBytes(MediaDir() / "clip-h264-25.h264");
    const Bytes tone = ReadFileBytes(MediaDir() / "tone-2s.alaw");
    Bytes video;
    Bytes alaw;
    for (int i = 0; i < nClips; ++i) {
        video.insert(video.end(), clip.begin(), clip.end());
        alaw.insert(alaw.end(), tone.begin(), tone.end());
    }
    return BuildRecording(video, alaw, layout);
}

// Folders below one temporary root, all created: m_tmp to serve as the system
// temporary folder and m_cwd as the current folder, which must both be empty
// again after a run, m_out for the products and m_rec for the recordings.
class ConversionFoldersTest : public ::testing::Test {
protected:
    ConversionFoldersTest()
    {
        for (const std::filesystem::path& folder : {m_tmp, m_cwd, m_out, m_rec})
            std::filesystem::create_directories(folder);
    }

    // Builds m_rec/strName from a clip and a tone of the test media; a
    // recording without audio when strTone is empty.
    std::filesystem::path WriteRecording(const std::string& strName, const std::string& strClip,
                                         const std::string& strTone, const RecordingLayout& layout = {}) const
    {
        const Bytes video = ReadFileBytes(MediaDir() / strClip);
        const Bytes alaw = strTone.empty() ? Bytes() : ReadFileBytes(MediaDir() / strTone);
        const std::filesystem::path path = m_rec / strName;
        WriteFileBytes(path, BuildRecording(video, alaw, layout));
        return path;
    }

    void ExpectNothingLeftBehind() const
    {
        EXPECT_THAT(FilesIn(m_tmp), ::testing::IsEmpty()) << "in the temporary folder";
        EXPECT_THAT(FilesIn(m_cwd), ::testing::IsEmpty()) << "in the current folder";
    }

    TempDir m_root;
    std::filesystem::path m_tmp = m_root / "tmp";
    std::filesystem::path m_cwd = m_root / "cwd";
    std::filesystem::path m_out = m_root / "out";
    std::filesystem::path m_rec = m_root / "rec";
};

} // namespace corvex_test
