/*
 * Runs ffprobe and ffmpeg on media files and turns their text output into values the tests can
 * compare. The probing functions each start a command of their own; the MP4 check combines them,
 * setting the converted file against facts taken from the source clip. Those facts are cached by
 * clip name for the whole process, since decoding a clip for each check would be slow.
 */
#include "tests/support/media_probe.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvex_test {

namespace {
// ffprobe's JSON gives some numbers as text (sample_rate is "8000") and others as numbers
// (channels is 1), so both forms are taken. A field that is absent gives 0.
int IntField(const nlohmann::json& stream, const char* szName)
{
    if (!stream.contains(szName))
        return 0;
    const nlohmann::json& value = stream[szName];
    return value.is_string() ? std::stoi(value.get<std::string>()) : value.get<int>();
}
} // namespace

std::vector<ProbedStream> ProbeStreams(const fs::path& file)
{
    // -count_packets makes ffprobe read the whole file; without it nb_read_packets would be
    // missing and the count 0.
    const CommandResult result = RunCommandOrThrow(
        "ffprobe -v error -count_packets -show_entries "
        "stream=codec_type,codec_name,codec_tag_string,r_frame_rate,sample_rate,channels,nb_read_packets -of json "
        + ShellQuote(file.string()));
    std::vector<ProbedStream> streams;
    const nlohmann::json probe = nlohmann::json::parse(result.strStdout);
    for (const nlohmann::json& stream : probe.at("streams")) {
        ProbedStream probed;
        probed.strCodecType = stream.value("codec_type", "");
        probed.strCodecName = stream.value("codec_name", "");
        probed.strCodecTag = stream.value("codec_tag_string", "");
        probed.strFrameRate = stream.value("r_frame_rate", "");
        probed.nSampleRate = IntField(stream, "sample_rate");
        probed.nChannels = IntField(stream, "channels");
        probed.nPackets = IntField(stream, "nb_read_packets");
        streams.push_back(probed);
    }
    return streams;
}

std::vector<std::string> VideoFrameMd5s(const fs::path& file)
{
    const CommandResult result
        = RunCommandOrThrow("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -map 0:v:0 -f framemd5 -");
    std::vector<std::string> md5s;
    for (const std::string& strLine : TextLines(result.strStdout)) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        // The hash is the last field: "0, 1, 1, 1, 38016, 0a1b" is cut to " 0a1b" and then loses
        // its space. Leaving out the timestamps lets a raw clip and an MP4 of it compare equal.
        md5s.push_back(strLine.substr(strLine.rfind(',') + 1));
        md5s.back().erase(0, md5s.back().find_first_not_of(' '));
    }
    return md5s;
}

long DecodedAudioSamples(const fs::path& file)
{
    const TempDir work;
    const fs::path pcmPath = work / "audio.s16";
    RunCommandOrThrow("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -map 0:a:0 -f s16le -ac 1 "
               + ShellQuote(pcmPath.string()));
    // Each 16-bit mono sample takes 2 bytes, so 32000 bytes are 16000 samples, two seconds at 8000
    // Hz. The command sets no rate, so the stored one is kept.
    return static_cast<long>(fs::file_size(pcmPath) / 2);
}

std::string DecodeErrors(const fs::path& file)
{
    const CommandResult result
        = RunCommand("ffmpeg -nostdin -v error -xerror -i " + ShellQuote(file.string()) + " -f null -");
    // A failing exit code always gives text, even when stderr is empty, so callers need only
    // compare with "".
    return result.nExitCode == 0 ? result.strStderr : "exit " + std::to_string(result.nExitCode) + ": " + result.strStderr;
}

namespace {
struct ClipFacts {
    long nPackets = 0;
    std::vector<std::string> frameMd5s;
};

// The clips of the test media do not change while the tests run, so each is
// probed once however many conversions are checked against it.
const ClipFacts& FactsOfClip(const std::string& strClip)
{
    static std::map<std::string, ClipFacts> s_facts;
    const auto [it, bNew] = s_facts.try_emplace(strClip);
    if (bNew)
        it->second = {ProbeStreams(MediaDir() / strClip).at(0).nPackets, VideoFrameMd5s(MediaDir() / strClip)};
    // Later insertions into a std::map do not move its entries, so this reference stays good while
    // other clips are added.
    return it->second;
}
} // namespace

void ExpectCompleteMp4(const fs::path& mp4, const std::string& strClip, const std::string& strTone,
                       const ExpectedMp4& expected)
{
    const ClipFacts& clip = FactsOfClip(strClip);
    const std::vector<ProbedStream> streams = ProbeStreams(mp4);
    // ASSERT_EQ leaves the function when the count differs, which keeps the indexes 0 and 1 below
    // in range.
    ASSERT_EQ(streams.size(), expected.bHasAudio ? 2u : 1u);
    EXPECT_EQ(streams[0].strCodecType, "video");
    EXPECT_EQ(streams[0].strCodecName, expected.strVideoCodec);
    EXPECT_EQ(streams[0].nPackets, clip.nPackets);
    EXPECT_EQ(streams[0].strFrameRate, expected.strFrameRate);
    // Equal hashes in equal order mean that no picture was lost, repeated or altered.
    EXPECT_EQ(VideoFrameMd5s(mp4), clip.frameMd5s);
    if (expected.bHasAudio) {
        EXPECT_EQ(streams[1].strCodecType, "audio");
        EXPECT_EQ(streams[1].strCodecName, "aac");
        EXPECT_EQ(streams[1].nSampleRate, 8000);
        EXPECT_EQ(streams[1].nChannels, 1);
        // A-law holds one byte per sample, so the tone's file size is its sample count: 16000
        // bytes for two seconds at 8000 Hz. More is accepted because AAC works in whole frames and
        // pads the end.
        EXPECT_GE(DecodedAudioSamples(mp4), static_cast<long>(fs::file_size(MediaDir() / strTone)));
    }
    EXPECT_EQ(DecodeErrors(mp4), "");
}

} // namespace corvex_test
