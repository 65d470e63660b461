#include "convert/stages/aac_encoder.h"

#include "convert/audio/alaw.h"
#include "tests/convert/undeletable_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvex_test::Bytes;
using corvex_test::ReadFileBytes;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::TempDir;
using corvex_test::WriteFileBytes;

namespace {

constexpr int kSampleRate = 8000;
constexpr std::size_t kFrameSamples = 1024;

// ---- making A-law input --------------------------------------------------

// The A-law code whose decoded value lies nearest to the sample.
unsigned char AlawCodeFor(double dSample)
{
    unsigned char cBest = 0xD5;
    for (int nCode = 0; nCode < 256; ++nCode) {
        if (std::abs(ALawToLinear(static_cast<unsigned char>(nCode)) - dSample)
            < std::abs(ALawToLinear(cBest) - dSample))
            cBest = static_cast<unsigned char>(nCode);
    }
    return cBest;
}

Bytes EncodeAlaw(const std::vector<double>& samples)
{
    Bytes codes;
    codes.reserve(samples.size());
    for (double dSample : samples)
        codes.push_back(AlawCodeFor(dSample));
    return codes;
}

// The input as the stage sees it after A-law decoding.
std::vector<int> LinearSamples(const Bytes& codes)
{
    std::vector<int> samples;
    for (unsigned char cCode : codes)
        samples.push_back(ALawToLinear(cCode));
    return samples;
}

// A sine of nSamples, sounding only from nStart for nLength samples (with
// short fades, as a real recording would), silent elsewhere.
std::vector<double> ToneBurst(std::size_t nSamples, std::size_t nStart, std::size_t nLength, double dHz)
{
    constexpr std::size_t nFade = 80;
    std::vector<double> samples(nSamples, 0.0);
    for (std::size_t i = 0; i < nLength && nStart + i < nSamples; ++i) {
        const std::size_t nEdge = std::min(i, nLength - 1 - i);
        const double dGain = nEdge >= nFade ? 1.0 : 0.5 - 0.5 * std::cos(std::numbers::pi * nEdge / nFade);
        samples[nStart + i] = 8000.0 * dGain * std::sin(2 * std::numbers::pi * dHz * (nStart + i) / kSampleRate);
    }
    return samples;
}

std::vector<double> Tone(std::size_t nSamples, double dHz) { return ToneBurst(nSamples, 0, nSamples, dHz); }

// A rising sweep from 200 Hz to 3000 Hz: unlike a steady tone it matches
// itself at one offset only.
std::vector<double> Sweep(std::size_t nSamples)
{
    std::vector<double> samples(nSamples);
    const double dSeconds = static_cast<double>(nSamples) / kSampleRate;
    for (std::size_t i = 0; i < nSamples; ++i) {
        const double t = static_cast<double>(i) / kSampleRate;
        samples[i] = 8000.0 * std::sin(2 * std::numbers::pi * (200.0 * t + (3000.0 - 200.0) * t * t / (2 * dSeconds)));
    }
    return samples;
}

// ---- looking at the AAC file ---------------------------------------------

struct AdtsHeader {
    int nId = -1;       // 0 MPEG-4, 1 MPEG-2
    int nLayer = -1;
    int nProtectionAbsent = -1;
    int nProfile = -1;  // object type - 1
    int nSamplingIndex = -1;
    int nChannelConfig = -1;
    int nRawBlocks = -1;  // raw data blocks - 1
};

struct AdtsStream {
    std::vector<AdtsHeader> frames;
    bool bWhole = false;  // the frames cover the file from its first to its last byte
};

AdtsStream ParseAdts(const Bytes& bytes)
{
    AdtsStream stream;
    std::size_t nPos = 0;
    while (nPos + 7 <= bytes.size()) {
        const std::uint8_t* b = bytes.data() + nPos;
        if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0)
            return stream;
        AdtsHeader header;
        header.nId = (b[1] >> 3) & 1;
        header.nLayer = (b[1] >> 1) & 3;
        header.nProtectionAbsent = b[1] & 1;
        header.nProfile = b[2] >> 6;
        header.nSamplingIndex = (b[2] >> 2) & 0xF;
        header.nChannelConfig = ((b[2] & 1) << 2) | (b[3] >> 6);
        header.nRawBlocks = b[6] & 3;
        const std::size_t nLength = ((b[3] & 3u) << 11) | (b[4] << 3) | (b[5] >> 5);
        if (nLength < 7)
            return stream;
        stream.frames.push_back(header);
        nPos += nLength;
    }
    stream.bWhole = nPos == bytes.size();
    return stream;
}

struct Decoded {
    corvex_test::CommandResult command;
    std::vector<int> samples;
};

// FFmpeg's reading of the AAC file as 16-bit samples at the file's own rate.
// The format is named because FFmpeg's guess is unreliable for files of two
// or three frames (it may take them for an MPEG transport stream).
Decoded DecodeWithFfmpeg(const fs::path& aacPath)
{
    const fs::path pcmPath = aacPath.string() + ".s16";
    Decoded decoded;
    decoded.command = RunCommand("ffmpeg -nostdin -v error -y -f aac -i " + ShellQuote(aacPath.string())
                                 + " -f s16le -c:a pcm_s16le " + ShellQuote(pcmPath.string()));
    if (decoded.command.nExitCode == 0) {
        const Bytes pcm = ReadFileBytes(pcmPath);
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
            decoded.samples.push_back(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8)));
    }
    return decoded;
}

std::string ProbeAudio(const fs::path& aacPath)
{
    return RunCommand("ffprobe -v error -f aac -show_entries format=format_name:stream=codec_name,sample_rate,channels"
                      " -of default=noprint_wrappers=1 " + ShellQuote(aacPath.string()))
        .strStdout;
}

struct Likeness {
    std::size_t nOffset = 0;
    double dCorrelation = 0;
    double dEnergyDb = -999;  // decoded energy over input energy, at the offset
    double dTailDb = -999;    // mean power after the input's end over the input's mean power
};

double MeanPower(const std::vector<int>& samples, std::size_t nBegin, std::size_t nEnd)
{
    double dSum = 0;
    for (std::size_t i = nBegin; i < nEnd; ++i)
        dSum += double(samples[i]) * samples[i];
    return nEnd > nBegin ? dSum / static_cast<double>(nEnd - nBegin) : 0.0;
}

double PowerRatioDb(double dPower, double dReference)
{
    return dPower > 0 ? 10 * std::log10(dPower / dReference) : -999;
}

// How well the decoded sound matches the input at the offset (the encoder's
// delay, under two frames) where the two agree best.
Likeness Compare(const std::vector<int>& input, const std::vector<int>& decoded)
{
    Likeness best;
    for (std::size_t nOffset = 0; nOffset < 2 * kFrameSamples; ++nOffset) {
        double dCross = 0, dInput = 0, dOutput = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const double y = nOffset + i < decoded.size() ? decoded[nOffset + i] : 0.0;
            dCross += input[i] * y;
            dInput += double(input[i]) * input[i];
            dOutput += y * y;
        }
        const double dCorrelation = dOutput > 0 ? dCross / std::sqrt(dInput * dOutput) : 0.0;
        if (dCorrelation > best.dCorrelation)
            best = {nOffset, dCorrelation, PowerRatioDb(dOutput, dInput)};
    }
    const std::size_t nTail = std::min(best.nOffset + input.size(), decoded.size());
    best.dTailDb = PowerRatioDb(MeanPower(decoded, nTail, decoded.size()), MeanPower(input, 0, input.size()));
    return best;
}

class EncodeAudioToAacTest : public ::testing::Test {
protected:
    fs::path WriteAlaw(const std::string& strName, const Bytes& codes)
    {
        const fs::path path = m_dir / strName;
        WriteFileBytes(path, codes);
        return path;
    }

    fs::path AacPath() const { return m_dir / "out.acc"; }

    TempDir m_dir;
};

// ---- tests ---------------------------------------------------------------

TEST_F(EncodeAudioToAacTest, NoAudioGivesEmptyAacFile)
{
    fs::create_directory(m_dir / "folder");
    struct Case {
        const char* szWhat;
        fs::path alawPath;
    };
    const Case cases[] = {
        {"empty A-law file", WriteAlaw("empty.pcm", {})},
        {"missing A-law file", m_dir / "missing.pcm"},
        {"A-law path names a folder", m_dir / "folder"},
        {"A-law path in a missing folder", m_dir / "no-such-folder" / "a.pcm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        fs::remove(AacPath());
        EXPECT_EQ(EncodeAudioToAac(c.alawPath.string(), AacPath().string()), kAacEncodeOk);
        ASSERT_TRUE(fs::exists(AacPath()));
        EXPECT_EQ(fs::file_size(AacPath()), 0u);
    }
}

// Around the 160-byte reads and the 1024-sample frames, and a few seconds.
TEST_F(EncodeAudioToAacTest, EverySampleReachesAnAdtsStreamThatFfmpegDecodes)
{
    const std::size_t counts[] = {1, 159, 160, 1023, 1024, 1025, 2048, 2049, 3072, 8000, 3 * kSampleRate};
    for (std::size_t nSamples : counts) {
        SCOPED_TRACE("samples: " + std::to_string(nSamples));
        const fs::path alawPath = WriteAlaw("in.pcm", EncodeAlaw(Tone(nSamples, 440)));
        ASSERT_EQ(EncodeAudioToAac(alawPath.string(), AacPath().string()), kAacEncodeOk);

        const AdtsStream stream = ParseAdts(ReadFileBytes(AacPath()));
        EXPECT_TRUE(stream.bWhole);
        ASSERT_FALSE(stream.frames.empty());
        for (const AdtsHeader& frame : stream.frames) {
            EXPECT_EQ(frame.nId, 0);               // MPEG-4
            EXPECT_EQ(frame.nLayer, 0);
            EXPECT_EQ(frame.nProtectionAbsent, 1); // 7-byte header, no CRC
            EXPECT_EQ(frame.nProfile, 1);          // AAC LC, FAAC's default
            EXPECT_EQ(frame.nSamplingIndex, 11);   // 8000 Hz
            EXPECT_EQ(frame.nChannelConfig, 1);
            EXPECT_EQ(frame.nRawBlocks, 0);
        }
        EXPECT_EQ(ProbeAudio(AacPath()), "codec_name=aac\nsample_rate=8000\nchannels=1\nformat_name=aac\n");

        const Decoded decoded = DecodeWithFfmpeg(AacPath());
        ASSERT_EQ(decoded.command.nExitCode, 0);
        EXPECT_EQ(decoded.command.strStderr, "");
        EXPECT_GE(decoded.samples.size(), nSamples);
        EXPECT_LT(decoded.samples.size(), nSamples + 2 * kFrameSamples);
    }
}

// A byte-order or sample-format mistake, a lost first or last frame, an
// undrained encoder or a last frame padded with anything but silence leaves
// the decoded sound unlike the input.
TEST_F(EncodeAudioToAacTest, DecodedSoundMatchesTheInput)
{
    struct Case {
        const char* szWhat;
        std::vector<double> signal;
    };
    const Case cases[] = {
        {"steady 440 Hz tone, 3 s", Tone(3 * kSampleRate, 440)},
        {"sweep 200 to 3000 Hz, 2 s", Sweep(2 * kSampleRate)},
        {"tone only in the first 600 samples of 1 s", ToneBurst(kSampleRate, 0, 600, 440)},
        {"tone only in the last 600 samples of 1 s", ToneBurst(kSampleRate, kSampleRate - 600, 600, 440)},
        {"tone only in the last 600 samples of 1000", ToneBurst(1000, 400, 600, 440)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        const Bytes codes = EncodeAlaw(c.signal);
        const fs::path alawPath = WriteAlaw("in.pcm", codes);
        ASSERT_EQ(EncodeAudioToAac(alawPath.string(), AacPath().string()), kAacEncodeOk);
        const Decoded decoded = DecodeWithFfmpeg(AacPath());
        ASSERT_EQ(decoded.command.nExitCode, 0);

        const Likeness likeness = Compare(LinearSamples(codes), decoded.samples);
        EXPECT_GT(likeness.dCorrelation, 0.9) << "offset " << likeness.nOffset;
        EXPECT_NEAR(likeness.dEnergyDb, 0.0, 3.0) << "offset " << likeness.nOffset;
        // The padding after the end is silence.
        EXPECT_LT(likeness.dTailDb, -20.0) << "offset " << likeness.nOffset;
    }
}

TEST_F(EncodeAudioToAacTest, OutputStartsFromAnEmptyFile)
{
    const fs::path alawPath = WriteAlaw("in.pcm", EncodeAlaw(Tone(kSampleRate, 440)));
    const fs::path freshPath = m_dir / "fresh.acc";
    ASSERT_EQ(EncodeAudioToAac(alawPath.string(), freshPath.string()), kAacEncodeOk);
    const Bytes fresh = ReadFileBytes(freshPath);

    struct Case {
        const char* szWhat;
        Bytes existing;
    };
    const Case cases[] = {
        {"existing empty AAC file is written into", {}},
        {"existing AAC file with content is replaced", Bytes(3 * fresh.size(), 0x5A)},
        {"existing AAC file of one byte is replaced", Bytes(1, 0xFF)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        WriteFileBytes(AacPath(), c.existing);
        ASSERT_EQ(EncodeAudioToAac(alawPath.string(), AacPath().string()), kAacEncodeOk);
        EXPECT_EQ(ReadFileBytes(AacPath()), fresh);
    }
}

TEST_F(EncodeAudioToAacTest, FailuresAreNotReportedAsSuccess)
{
    const fs::path shortAlaw = WriteAlaw("short.pcm", EncodeAlaw(Tone(kFrameSamples, 440)));
    const fs::path longAlaw = WriteAlaw("long.pcm", EncodeAlaw(Sweep(20 * kSampleRate)));
    fs::create_directory(m_dir / "folder");
    WriteFileBytes(m_dir / "folder" / "keep", {1});
    // Through a link, so that a stage that wrongly deletes its output removes
    // the link and never the device.
    ASSERT_TRUE(fs::is_character_file("/dev/full")) << "/dev/full is no longer the full device";
    const fs::path fullDevice = m_dir / "full.acc";
    fs::create_symlink("/dev/full", fullDevice);

    struct Case {
        const char* szWhat;
        fs::path alawPath;
        fs::path aacPath;
        int nExpected;
    };
    const Case cases[] = {
        // A full device fails the close for a short output (all of it still
        // buffered), and a write for a long one.
        {"full device, short output", shortAlaw, fullDevice, kAacEncodeWriteFailed},
        {"full device, long output", longAlaw, fullDevice, kAacEncodeWriteFailed},
        {"AAC path in a missing folder", shortAlaw, m_dir / "no-such-folder" / "out.acc", kAacEncodeOpenFailed},
        {"AAC path names a folder", shortAlaw, m_dir / "folder", kAacEncodeOpenFailed},
        // Reading the start of a process's own memory map fails with EIO.
        {"A-law file that cannot be read", "/proc/self/mem", AacPath(), kAacEncodeReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ(EncodeAudioToAac(c.alawPath.string(), c.aacPath.string()), c.nExpected);
    }
    EXPECT_TRUE(fs::exists(m_dir / "folder" / "keep"));
    EXPECT_TRUE(fs::is_symlink(fullDevice));
}

TEST_F(EncodeAudioToAacTest, AacFileThatCannotBeDeletedIsKept)
{
    const fs::path alawPath = WriteAlaw("in.pcm", EncodeAlaw(Tone(kSampleRate, 440)));
    fs::create_directory(m_dir / "locked");
    const fs::path aacPath = m_dir / "locked" / "out.acc";
    const Bytes old = {'o', 'l', 'd'};
    WriteFileBytes(aacPath, old);
    CUndeletableFile undeletable(aacPath);
    if (!undeletable.Ready())
        GTEST_SKIP() << "cannot make a file undeletable here";

    EXPECT_EQ(EncodeAudioToAac(alawPath.string(), aacPath.string()), kAacEncodeDeleteFailed);
    EXPECT_EQ(ReadFileBytes(aacPath), old);
}

} // namespace
