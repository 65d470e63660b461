#include "tests/support/media_probe.h"

#include "tests/support/test_support.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace corvex_test {

namespace {
CommandResult RunOrThrow(const std::string& strCommandLine)
{
    CommandResult result = RunCommand(strCommandLine);
    if (result.nExitCode != 0)
        throw std::runtime_error(strCommandLine + " failed: " + result.strStderr);
    return result;
}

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
    const CommandResult result = RunOrThrow(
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
        = RunOrThrow("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -map 0:v:0 -f framemd5 -");
    std::vector<std::string> md5s;
    std::istringstream lines(result.strStdout);
    for (std::string strLine; std::getline(lines, strLine);) {
        if (strLine.empty() || strLine[0] == '#')
            continue;
        md5s.push_back(strLine.substr(strLine.rfind(',') + 1));
        md5s.back().erase(0, md5s.back().find_first_not_of(' '));
    }
    return md5s;
}

long DecodedAudioSamples(const fs::path& file)
{
    const TempDir work;
    const fs::path pcmPath = work / "audio.s16";
    RunOrThrow("ffmpeg -nostdin -v error -i " + ShellQuote(file.string()) + " -map 0:a:0 -f s16le -ac 1 "
               + ShellQuote(pcmPath.string()));
    return static_cast<long>(fs::file_size(pcmPath) / 2);
}

std::string DecodeErrors(const fs::path& file)
{
    const CommandResult result
        = RunCommand("ffmpeg -nostdin -v error -xerror -i " + ShellQuote(file.string()) + " -f null -");
    return result.nExitCode == 0 ? result.strStderr : "exit " + std::to_string(result.nExitCode) + ": " + result.strStderr;
}

} // namespace corvex_test
