// corvex-cli convert, info, extract and verify on a recording whose video
// holds a long stretch without a start code (what a power cut or a bad block
// leaves): run under an address-space limit that the clean recording passes
// with room to spare, so that memory which follows the stretch fails the run.
// Without --salvage each command fails naming where the stretch begins;
// with it each passes the stretch over and lists it as a fault. The same for
// an access unit of ever more NAL units (slices of one picture).
#include "tests/support/conversion_folders.h"
#include "tests/support/test_support.h"
#include "tools/recording_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::HasSubstr;

namespace {

// The clean recording needs about 300 MiB of address space (threads' stacks
// and arenas included); memory that follows a stretch needs twice it and more.
constexpr std::uint64_t kAddressSpace = std::uint64_t{640} << 20;

enum class Filler { kZeros, kOtherBytes, kSlices };

struct Stretch {
    const char* szName;
    std::uint64_t nBytes;
    Filler filler;
};

void PrintTo(const Stretch& stretch, std::ostream* pOut) { *pOut << stretch.szName; }

void WriteAll(int fd, const unsigned char* pData, std::size_t nBytes)
{
    while (nBytes > 0) {
        const ssize_t nWritten = ::write(fd, pData, nBytes);
        if (nWritten <= 0)
            throw std::runtime_error("cannot write the test recording");
        pData += nWritten;
        nBytes -= static_cast<std::size_t>(nWritten);
    }
}

// Slices of one picture, each starting one macroblock further: H.264 NAL
// units of type 1 whose first_mb_in_slice (Exp-Golomb) rises.
void WriteSlices(int fd, std::uint64_t nBytes)
{
    Bytes slices;
    for (std::uint32_t nFirstMb = 1; slices.size() < nBytes; ++nFirstMb) {
        if (slices.size() > (std::size_t{1} << 20)) {
            WriteAll(fd, slices.data(), slices.size());
            nBytes -= slices.size();
            slices.clear();
        }
        const std::uint32_t nCode = nFirstMb + 1;
        const int nLength = 32 - __builtin_clz(nCode);
        std::uint64_t nBits = std::uint64_t{nCode} << 1 | 1; // the code, then a bit of the header's rest
        int nBitCount = 2 * nLength;
        nBits <<= (8 - nBitCount % 8) % 8;
        nBitCount += (8 - nBitCount % 8) % 8;
        slices.insert(slices.end(), {0x00, 0x00, 0x01, 0x01});
        for (int nShift = nBitCount - 8; nShift >= 0; nShift -= 8)
            slices.push_back(static_cast<unsigned char>(nBits >> nShift));
        slices.insert(slices.end(), 1000, 0xAA);
    }
    WriteAll(fd, slices.data(), slices.size());
}

class DamagedVideoTest : public ConversionFoldersTest, public ::testing::WithParamInterface<Stretch> {
protected:
    // The clip's recording with the stretch, begun by a start code, put in
    // front of an audio packet in its middle; returns the start code's offset.
    std::uint64_t WriteDamaged(const fs::path& path) const
    {
        const Bytes recording =
            BuildRecording(ReadFileBytes(MediaDir() / "clip-h264-25.h264"), ReadFileBytes(MediaDir() / "tone-2s.alaw"));
        const std::vector<std::size_t> packets = FindAudioPackets(recording);
        const std::size_t nAt = packets.at(packets.size() / 2);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path.string());
        WriteAll(fd, recording.data(), nAt);
        const unsigned char startCode[3] = {0x00, 0x00, 0x01};
        WriteAll(fd, startCode, sizeof startCode);
        if (GetParam().filler == Filler::kZeros) { // a hole: zeros that take no room
            ::lseek(fd, static_cast<off_t>(GetParam().nBytes), SEEK_CUR);
        } else if (GetParam().filler == Filler::kOtherBytes) {
            Bytes block(std::size_t{1} << 20);
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<unsigned char>(1 + i % 251);
            for (std::uint64_t n = 0; n < GetParam().nBytes; n += block.size())
                WriteAll(fd, block.data(), block.size());
        } else {
            WriteSlices(fd, GetParam().nBytes);
        }
        WriteAll(fd, recording.data() + nAt, recording.size() - nAt);
        ::close(fd);
        return nAt;
    }

    // corvex-cli under the address-space limit.
    CommandResult Cli(const std::string& strArguments) const
    {
        return RunCommand("cd " + ShellQuote(m_cwd.string()) + " && env TMPDIR=" + ShellQuote(m_tmp.string())
                          + " prlimit --as=" + std::to_string(kAddressSpace) + " "
                          + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " " + strArguments);
    }
};

TEST_P(DamagedVideoTest, FailsAtTheStretchOrPassesItOverWithSalvage)
{
#ifdef CORVEX_TEST_SANITIZED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit that shows the growth";
#endif
    const fs::path clean = WriteRecording("clean.h264", "clip-h264-25.h264", "tone-2s.alaw");
    const fs::path damaged = m_rec / "damaged.h264";
    const std::uint64_t nOffset = WriteDamaged(damaged);
    const std::string strClean = ShellQuote(clean.string());
    const std::string strDamaged = ShellQuote(damaged.string());
    const fs::path cleanOut = m_root / "clean-out";
    const std::string strOut = ShellQuote(m_out.string());

    const CommandResult cleanRun = Cli("convert -q -o " + ShellQuote(cleanOut.string()) + " " + strClean);
    ASSERT_EQ(cleanRun.nExitCode, 0) << "the limit is too tight for the clean recording: " << cleanRun.strStderr;
    const std::string strCleanMp4 = ShellQuote((cleanOut / "clean.mp4").string());
    ASSERT_EQ(Cli("verify " + strClean + " " + strCleanMp4).nExitCode, 0);

    // An access unit's fault is at the video that it reached.
    const bool bSlices = GetParam().filler == Filler::kSlices;
    const std::string strReason = bSlices ? " is longer than 9 MiB; --salvage may rescue the rest"
                                          : "the recording is damaged: the video from byte " + std::to_string(nOffset)
            + " holds no start code for more than 8 MiB; --salvage may rescue the rest";
    const auto expectFault = [&](const nlohmann::json& faults) {
        ASSERT_EQ(faults.size(), 1u) << faults;
        EXPECT_EQ(faults[0]["kind"], bSlices ? "video access unit longer than 9 MiB"
                                             : "video without a start code for more than 8 MiB");
        if (!bSlices) {
            EXPECT_EQ(faults[0]["offset"], nOffset);
        }
        EXPECT_GE(faults[0]["offset"].get<std::uint64_t>(), nOffset);
        EXPECT_LE(faults[0]["offset"].get<std::uint64_t>(), nOffset + GetParam().nBytes);
    };
    const fs::path extractOut = m_root / "extract-out";
    struct Command {
        std::string strName;
        std::string strArguments; // before the recording
        std::string strAfter;     // after it
        fs::path output;          // that a failed run leaves empty
    };
    const Command commands[] = {
        {"convert", "convert -o " + strOut, "", m_out},
        {"info", "info", "", {}},
        {"extract", "extract -o " + ShellQuote(extractOut.string()), "", extractOut},
        {"verify", "verify", " " + ShellQuote((m_out / "damaged.mp4").string()), {}},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.strName);
        // Once the info header gives the rate extract cuts no access units:
        // it holds none, and writes the slices as they come.
        if (bSlices && command.strName == "extract") {
            EXPECT_EQ(Cli(command.strArguments + " " + strDamaged).nExitCode, 0);
            continue;
        }
        if (command.strName != "verify") {
            const CommandResult failed = Cli(command.strArguments + " " + strDamaged + command.strAfter);
            EXPECT_EQ(failed.nExitCode, 1);
            EXPECT_THAT(failed.strStderr, HasSubstr(strReason));
            if (!command.output.empty() && fs::exists(command.output)) {
                EXPECT_THAT(FilesIn(command.output), ::testing::IsEmpty());
            }
        }
        const CommandResult salvaged = Cli(command.strArguments + " --salvage --json " + strDamaged + command.strAfter);
        ASSERT_EQ(salvaged.nExitCode, 0) << salvaged.strStderr;
        expectFault(nlohmann::json::parse(salvaged.strStdout)["faults"]);
    }
    // verify without --salvage: the same failure, on the MP4 file that the
    // salvaging conversion made.
    const CommandResult failed = Cli("verify " + strDamaged + " " + ShellQuote((m_out / "damaged.mp4").string()));
    EXPECT_EQ(failed.nExitCode, 1);
    EXPECT_THAT(failed.strStderr, HasSubstr(strReason));
    ExpectNothingLeftBehind();
}

INSTANTIATE_TEST_SUITE_P(Stretches, DamagedVideoTest,
                         ::testing::Values(Stretch{"Zeros", std::uint64_t{200} << 20, Filler::kZeros},
                                           Stretch{"OtherBytes", std::uint64_t{320} << 20, Filler::kOtherBytes},
                                           Stretch{"Slices", std::uint64_t{320} << 20, Filler::kSlices}),
                         [](const ::testing::TestParamInfo<Stretch>& info) { return std::string(info.param.szName); });

} // namespace
