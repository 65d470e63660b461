/*
 * Runs MuxToMp4 on real clips and sounds and judges the MP4 files by what ffprobe and ffmpeg read
 * back: packet counts, MD5s of the decoded frames, decoded samples and decode errors. Inputs()
 * makes costly input files on first request, Mux() wraps the call under test, and CCapturedLog
 * takes the diagnostics that are otherwise silenced. The failure tests check the result code, the
 * diagnostics and that the output folder is left empty. Log stream, current folder and file size
 * limit belong to the whole process, so tests change them within a scope or in the child process
 * of a death test.
 */
#include "convert/stages/mp4_muxer.h"

#include "convert/stages/aac_encoder.h"
#include "convert/support/format_local_time.h"
#include "convert/support/log.h"
#include "tests/convert/read_fault.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

namespace fs = std::filesystem;
using corvex_test::DecodedAudioSamples;
using corvex_test::DecodeErrors;
using corvex_test::FilesIn;
using corvex_test::MediaDir;
using corvex_test::ProbeStreams;
using corvex_test::RunCommand;
using corvex_test::ShellQuote;
using corvex_test::TempDir;
using corvex_test::VideoFrameMd5s;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The muxer's diagnostics stay out of the test output unless a test captures them.
class CQuietLog : public ::testing::Environment {
    // A null stream silences the log; CCapturedLog returns to this same state when it is
    // destroyed.
    void SetUp() override { SetLogStream(nullptr); }
};
// The pointer exists so that the registration runs during static initialization, before the tests
// start. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const g_pQuietLog = ::testing::AddGlobalTestEnvironment(new CQuietLog);

// Paths go into command lines for ffmpeg and ffprobe; quoting keeps one with spaces or special
// characters a single argument.
std::string Quoted(const fs::path& path) { return ShellQuote(path.string()); }

// Inputs as the earlier stages give them, each made when a test first asks
// for it: every test runs as a program of its own, so a test makes only the
// inputs it uses.
class CMuxInputs {
public:
    const fs::path& aacHalfSecond() { return AacOfTone("tone-0.5s"); }
    const fs::path& aacTwoSeconds() { return AacOfTone("tone-2s"); }
    const fs::path& aacFiveSeconds() { return AacOfTone("tone-5s"); }
    const fs::path& aacMinute()
    {
        // The tone comes from FFmpeg's own generator, so this input needs no file in the media
        // folder.
        return Made("tone-60s.aac", [](const fs::path& aac) {
            Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=60 -c:a aac -f adts " + Quoted(aac));
        });
    }
    // The audio stage's output for 1/8 s of sound.
    const fs::path& aacTwoFrames()
    {
        // Encodes with EncodeAudioToAac, unlike the other AAC inputs, which ffmpeg makes. The
        // lambda captures this because it also needs m_dir for the cut A-law file.
        return Made("tone-1000-samples.aac", [this](const fs::path& aac) {
            const auto tone = corvex_test::ReadFileBytes(MediaDir() / "tone-0.5s.alaw");
            const fs::path alaw = m_dir / "tone-1000-samples.alaw";
            // A-law takes one byte per sample, so the first 1000 bytes are 1000 samples, or 1000 /
            // 8000 = 0.125 s. The source must hold at least that many bytes.
            corvex_test::WriteFileBytes(alaw, {tone.begin(), tone.begin() + 1000});
            // Throws because a GoogleTest ASSERT works only in functions that return void; the
            // exception fails the test that asked for this input.
            if (EncodeAudioToAac(alaw.string(), aac.string()) != kAacEncodeOk)
                throw std::runtime_error("the audio stage failed on 1000 samples");
        });
    }
    // x265 without VUI timing: FFmpeg then knows no frame rate of its own.
    const fs::path& h265WithoutTiming()
    {
        // Without B-frames the file order of the packets is also their presentation order, which
        // the comparison of the first four timestamps relies on.
        return Made("clip-h265-10-no-timing.h265", [](const fs::path& video) {
            Ffmpeg("-f lavfi -i testsrc=size=160x120:rate=10:duration=1 -pix_fmt yuv420p -c:v libx265 "
                   "-x265-params log-level=error:bframes=0:keyint=10:vui-timing-info=0 -f hevc "
                   + Quoted(video));
        });
    }
    // 40 s, larger than the muxer's write buffer.
    const fs::path& h264Long()
    {
        // A raw H.264 stream has no container header or index, so copies of the clip laid end to
        // end form one valid longer stream.
        return Made("clip-h264-25-x20.h264", [](const fs::path& video) {
            corvex_test::Bytes longVideo;
            const auto clip = corvex_test::ReadFileBytes(MediaDir() / "clip-h264-25.h264");
            for (int i = 0; i < 20; ++i)
                longVideo.insert(longVideo.end(), clip.begin(), clip.end());
            corvex_test::WriteFileBytes(video, longVideo);
        });
    }
    // Opens, but MP4 cannot hold its codec.
    const fs::path& wavSound()
    {
        return Made("sound.wav", [](const fs::path& wav) { Ffmpeg("-f lavfi -i sine=duration=1 " + Quoted(wav)); });
    }
    // Video packets that carry their timestamps.
    const fs::path& mkvAt10()
    {
        // The rate stands before -i, so it applies to reading the raw stream: the packets get
        // times 0.1 s apart, and Matroska stores them.
        return Made("clip-h264-10.mkv", [](const fs::path& mkv) {
            Ffmpeg("-framerate 10 -i " + Quoted(MediaDir() / "clip-h264-10.h264") + " -c copy " + Quoted(mkv));
        });
    }

private:
    // With -nostdin ffmpeg does not read the test's input, and -y keeps it from asking before it
    // overwrites. A failed command throws, so a test does not go on with a broken input.
    static void Ffmpeg(const std::string& strArguments)
    {
        corvex_test::RunCommandOrThrow("ffmpeg -nostdin -v error -y " + strArguments);
    }

    // Raw A-law has no header, so format, sample rate and channel count must be given before the
    // input. The name without extension serves both the source and the result: "tone-2s" reads
    // tone-2s.alaw and makes tone-2s.aac.
    const fs::path& AacOfTone(const std::string& strTone)
    {
        return Made(strTone + ".aac", [&strTone](const fs::path& aac) {
            Ffmpeg("-f alaw -ar 8000 -ac 1 -i " + Quoted(MediaDir() / (strTone + ".alaw")) + " -c:a aac -f adts "
                   + Quoted(aac));
        });
    }

    // The insertion decides whether there is work: a new name gets its path and make fills that
    // file, a known name returns at once. The returned reference stays valid because std::map does
    // not move its elements when others are added. Nothing locks the map, so inputs must be
    // fetched before a test starts threads.
    const fs::path& Made(const std::string& strName, const std::function<void(const fs::path&)>& make)
    {
        const auto [it, bNew] = m_made.try_emplace(strName, m_dir / strName);
        if (bNew)
            make(it->second);
        return it->second;
    }

    // Inputs live apart from the tests' output folders, so a listing of an output folder shows
    // what the muxer left there and nothing else.
    TempDir m_dir;
    // Full path by file name; two inputs must not share a name, or the second would get the first
    // one's file.
    std::map<std::string, fs::path> m_made;
};

CMuxInputs& Inputs()
{
    // Built at the first call and kept until the program ends, so references to its paths outlive
    // the test that asked for them.
    static CMuxInputs s_inputs;
    return s_inputs;
}

// Counts the first stream alone, so it suits inputs with one stream; for a file without streams
// at() throws.
long CountPackets(const fs::path& file) { return ProbeStreams(file).at(0).nPackets; }

// Frames of an ADTS file, counted from their headers (FFmpeg cannot detect a
// file of one or two frames as ADTS).
long CountAdtsFrames(const fs::path& file)
{
    // Walks from header to header by the length each one states. Fewer than 7 bytes at the end,
    // too few for a header, are left uncounted.
    const auto bytes = corvex_test::ReadFileBytes(file);
    long nFrames = 0;
    for (std::size_t nAt = 0; nAt + 7 <= bytes.size(); ++nFrames) {
        // The mask keeps the rest of the sync word and the two layer bits, which must be 0, and
        // ignores the MPEG version bit and the CRC bit. So 0xF1 and 0xF9 both give 0xF0 and pass.
        if (bytes[nAt] != 0xFF || (bytes[nAt + 1] & 0xF6) != 0xF0)
            throw std::runtime_error(file.string() + ": no ADTS header at " + std::to_string(nAt));
        // The frame length has 13 bits spread over three bytes and includes the header, so adding
        // it lands on the next header. For bytes 0x40, 0x0C, 0x9F it is 0 + 96 + 4 = 100.
        nAt += ((bytes[nAt + 3] & 0x03u) << 11) | (bytes[nAt + 4] << 3) | (bytes[nAt + 5] >> 5);
    }
    return nFrames;
}

// Presentation times in seconds of the first packets, in file order.
std::vector<double> FirstVideoPts(const fs::path& file, int nCount)
{
    // The csv format with p=0 leaves out the section name, so a line holds just the number that
    // std::stod needs.
    const auto result = RunCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 "
                                   + Quoted(file));
    std::vector<double> pts;
    for (const std::string& strLine : corvex_test::TextLines(result.strStdout)) {
        // Stops once nCount values are read; a shorter file gives fewer, so callers must check the
        // size before indexing.
        if (static_cast<int>(pts.size()) == nCount)
            break;
        pts.push_back(std::stod(strLine));
    }
    return pts;
}

// Holds what the call left behind: nFrameRate is the caller's variable afterwards, not the rate of
// the MP4 file, and strOutputFile stays empty if the muxer sets no path.
struct MuxRun {
    int nResult = 0;
    int nFrameRate = 0;
    std::string strOutputFile;
};

MuxRun Mux(const fs::path& video, const fs::path& audio, const fs::path& folder, int nFrameRate)
{
    MuxRun run;
    // The rate is both input and output of MuxToMp4, so it is seeded first and read back from the
    // same field. An empty audio path asks for a file without sound.
    run.nFrameRate = nFrameRate;
    run.nResult = MuxToMp4(video.string(), audio.string(), folder.string(), &run.nFrameRate, &run.strOutputFile);
    return run;
}

// Collects the diagnostics of the muxer and of FFmpeg while it lives.
class CCapturedLog {
public:
    // The stream writes into memory that grows as needed. Log stream and level are global, so two
    // of these objects must not overlap.
    explicit CCapturedLog(LogLevel level = LogLevel::kInfo) : m_pStream(open_memstream(&m_pBuffer, &m_nSize))
    {
        SetLogStream(m_pStream);
        SetLogLevel(level);
    }
    // The log lets go of the stream before it is closed, so no later message reaches a closed
    // stream. The buffer belongs to the caller of open_memstream and may be freed only after
    // fclose.
    ~CCapturedLog()
    {
        SetLogLevel(LogLevel::kInfo);
        SetLogStream(nullptr);
        std::fclose(m_pStream);
        std::free(m_pBuffer);
    }
    std::string Text()
    {
        // Buffer and size are up to date only after a flush. The text is copied because later
        // writes can move the buffer.
        std::fflush(m_pStream);
        return std::string(m_pBuffer, m_nSize);
    }

private:
    // Buffer and size must stay declared before m_pStream. Members are initialized in declaration
    // order, and in the other order the nullptr and 0 would be stored after open_memstream had
    // received these addresses.
    char* m_pBuffer = nullptr;
    std::size_t m_nSize = 0;
    std::FILE* m_pStream;
};

// ---------------------------------------------------------------------------

struct ClipCase {
    const char* szClip;
    int nFrameRate;
    const char* szCodec;
    // Name of the sample entry in the MP4 file. For H.265, hvc1 means that the parameter sets are
    // in the sample description, while hev1 allows them among the pictures too.
    const char* szTag;
};

TEST(MuxToMp4Output, CopiesEveryVideoFrameAndTheWholeAudio)
{
    const ClipCase cases[] = {
        {"clip-h264-10.h264", 10, "h264", "avc1"}, {"clip-h264-25.h264", 25, "h264", "avc1"},
        {"clip-h264-30.h264", 30, "h264", "avc1"}, {"clip-h265-25.h265", 25, "hevc", "hvc1"},
        {"clip-h265-30.h265", 30, "hevc", "hvc1"},
    };
    const fs::path audio = Inputs().aacTwoSeconds();
    // Counted once, outside the loop, as the same sound goes into each clip's file.
    const long nAudioPackets = CountPackets(audio);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szClip);
        TempDir out;
        const fs::path video = MediaDir() / c.szClip;
        const MuxRun run = Mux(video, audio, out.path(), c.nFrameRate);
        ASSERT_EQ(run.nResult, 1);
        EXPECT_EQ(run.nFrameRate, c.nFrameRate);
        EXPECT_EQ(fs::path(run.strOutputFile).parent_path(), out.path());
        // The reported file must be the sole entry, so a leftover temporary file would fail the
        // test as well.
        EXPECT_EQ(FilesIn(out.path()), std::vector<std::string>{fs::path(run.strOutputFile).filename().string()});

        const auto streams = ProbeStreams(run.strOutputFile);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].strCodecType, "video");
        EXPECT_EQ(streams[0].strCodecName, c.szCodec);
        EXPECT_EQ(streams[0].strCodecTag, c.szTag);
        EXPECT_EQ(streams[0].strFrameRate, std::to_string(c.nFrameRate) + "/1");
        EXPECT_EQ(streams[0].nPackets, CountPackets(video));
        EXPECT_EQ(streams[1].strCodecType, "audio");
        EXPECT_EQ(streams[1].strCodecName, "aac");
        EXPECT_EQ(streams[1].nSampleRate, 8000);
        EXPECT_EQ(streams[1].nChannels, 1);
        EXPECT_EQ(streams[1].nPackets, nAudioPackets);
        // A lower bound, because AAC decodes to whole frames of 1024 samples: 16000 samples need
        // 16 frames, which give 16384.
        EXPECT_GE(DecodedAudioSamples(run.strOutputFile), 2 * 8000);
        // Equal counts would not reveal changed or reordered pictures; the MD5s of the decoded
        // frames do.
        EXPECT_EQ(VideoFrameMd5s(run.strOutputFile), VideoFrameMd5s(video));
        EXPECT_EQ(DecodeErrors(run.strOutputFile), "");
    }
}

TEST(MuxToMp4Output, FrameRateComesFromTheRecordingOrTheStream)
{
    struct Case {
        int nGiven;
        fs::path video;
        int nAfter;        // the caller's variable afterwards
        int nOutputRate;   // frames per second of the MP4 file
    };
    const fs::path h264At10 = MediaDir() / "clip-h264-10.h264";
    // 1 and 30 are the ends of the range the muxer accepts. 0, -5 and 31 lie outside it, leave 0
    // in the caller's variable and let the stream decide.
    const Case cases[] = {
        {25, h264At10, 25, 25}, // the recording's rate wins over the stream's
        {1, h264At10, 1, 1},
        {30, h264At10, 30, 30},
        {0, h264At10, 0, 10}, // none given: the stream's own
        {-5, h264At10, 0, 10},
        {31, h264At10, 0, 10},
        {0, Inputs().h265WithoutTiming(), 0, 25}, // neither gives one
        {30, Inputs().mkvAt10(), 30, 10},          // timestamps of the input are kept
    };
    std::map<fs::path, std::vector<std::string>> sourceMd5s; // most cases share one clip
    for (const auto& c : cases) {
        SCOPED_TRACE(c.video.filename().string() + " at " + std::to_string(c.nGiven));
        TempDir out;
        const MuxRun run = Mux(c.video, "", out.path(), c.nGiven);
        ASSERT_EQ(run.nResult, 1);
        EXPECT_EQ(run.nFrameRate, c.nAfter);
        const auto streams = ProbeStreams(run.strOutputFile);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0].strFrameRate, std::to_string(c.nOutputRate) + "/1");
        // Checks the packets' own times, not just the rate in the header: at 25 frames per second
        // they are 0, 0.04, 0.08 and 0.12. The tolerance covers ffprobe's six decimals, as 1/30 is
        // printed as 0.033333, about 3.3e-7 off.
        const std::vector<double> pts = FirstVideoPts(run.strOutputFile, 4);
        ASSERT_EQ(pts.size(), 4u);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(pts[i], static_cast<double>(i) / c.nOutputRate, 1e-6) << "frame " << i;
        // Given the key alone, try_emplace adds an empty list for a new clip, which is then
        // filled; later cases with that clip reuse it.
        const auto [itSource, bFirst] = sourceMd5s.try_emplace(c.video);
        if (bFirst)
            itSource->second = VideoFrameMd5s(c.video);
        EXPECT_EQ(VideoFrameMd5s(run.strOutputFile), itSource->second);
    }
}

TEST(MuxToMp4Output, BothStreamsRunToTheirEnds)
{
    struct Case {
        const char* szWhat;
        fs::path audio;       // empty: no audio input
        double dAudioSeconds; // 0: the MP4 file has no sound
    };
    // The last case names a valid H.264 file as the audio: it opens but has no sound stream, and
    // the run still succeeds with video alone. A missing or empty audio file, in contrast, fails
    // the run.
    const Case cases[] = {
        {"no audio", "", 0},
        {"audio much shorter than the video", Inputs().aacHalfSecond(), 0.5},
        {"audio of two frames, too few for FFmpeg to detect ADTS", Inputs().aacTwoFrames(), 1000.0 / 8000},
        {"audio as long as the video", Inputs().aacTwoSeconds(), 2.0},
        {"audio longer than the video", Inputs().aacFiveSeconds(), 5.0},
        {"audio file without sound", MediaDir() / "clip-h264-10.h264", 0},
    };
    const fs::path video = MediaDir() / "clip-h265-25.h265";
    const long nVideoPackets = CountPackets(video);
    const auto videoMd5s = VideoFrameMd5s(video);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        TempDir out;
        const MuxRun run = Mux(video, c.audio, out.path(), 25);
        ASSERT_EQ(run.nResult, 1);
        const auto streams = ProbeStreams(run.strOutputFile);
        ASSERT_EQ(streams.size(), c.dAudioSeconds > 0 ? 2u : 1u);
        EXPECT_EQ(streams[0].strCodecType, "video");
        EXPECT_EQ(streams[0].nPackets, nVideoPackets);
        EXPECT_EQ(VideoFrameMd5s(run.strOutputFile), videoMd5s);
        if (c.dAudioSeconds > 0) {
            // Uses the header count because ffprobe cannot be relied on for the two-frame file.
            EXPECT_EQ(streams[1].nPackets, CountAdtsFrames(c.audio));
            // The two-frame case needs at least 0.125 * 8000 = 1000 samples, which shows that the
            // end of a very short sound is not lost.
            EXPECT_GE(DecodedAudioSamples(run.strOutputFile), static_cast<long>(c.dAudioSeconds * 8000));
        }
        EXPECT_EQ(DecodeErrors(run.strOutputFile), "");
    }
}

TEST(MuxToMp4Output, DiagnosticsGoThroughTheLogOnly)
{
    TempDir out;
    {
        // The inner block ends the capture before the silenced run below, since the destructor
        // resets the global log stream.
        CCapturedLog log(LogLevel::kDebug); // the per-packet lines are debug lines
        ASSERT_EQ(Mux(MediaDir() / "clip-h264-25.h264", Inputs().aacHalfSecond(), out.path(), 25).nResult, 1);
        const std::string strLog = log.Text();
        // Looks for lines of the muxer and for FFmpeg's own descriptions of input and output,
        // which shows that both go through the same log. Their order is not checked.
        for (const char* szLine : {"===========Input Information==========\n", "Input #0, h264",
                                   "ifmt_ctx_v->nb_streams=1\n", "==========Output Information==========\n",
                                   "Output #0, mp4", "stream_index==0,pkt.stream_index==0,videoindex_v=0\n",
                                   "video frame 0: ", "Write 1 Packet. size:"})
            EXPECT_THAT(strLog, HasSubstr(szLine));
    }
    // Silenced, neither the muxer nor FFmpeg writes anywhere. The log's own
    // stream is standard output, which the death test does not see: it goes
    // to standard error here.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            SetLogStream(nullptr);
            const int nResult = Mux(MediaDir() / "clip-h264-25.h264", Inputs().aacHalfSecond(), out.path(), 25).nResult;
            std::fprintf(stderr, "result=%d", nResult);
            std::fflush(stdout);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "^result=1$");
}

// ---------------------------------------------------------------------------

TEST(MuxToMp4Naming, LocalTimeThenTheFirstFreeCounter)
{
    TempDir out;
    const fs::path video = MediaDir() / "clip-h264-10.h264";
    const std::time_t tBefore = std::time(nullptr);
    // The run takes its time somewhere in these seconds; each has its name
    // and its first counter taken already.
    std::vector<std::pair<fs::path, corvex_test::Bytes>> existing;
    // Six seconds with two names each make twelve files, so whichever of these seconds the run
    // picks, the first free name ends in -2.
    for (std::time_t t = tBefore; t <= tBefore + 5; ++t) {
        const std::string strBase = FormatLocalTime(t, "%Y-%m-%d-%H-%M-%S");
        for (const std::string& strName : {strBase + ".mp4", strBase + "-1.mp4"}) {
            // Each file holds its own name as content, so an overwritten file would show up in the
            // comparison at the end.
            const corvex_test::Bytes content(strName.begin(), strName.end());
            corvex_test::WriteFileBytes(out / strName, content);
            existing.emplace_back(out / strName, content);
        }
    }
    const MuxRun run = Mux(video, "", out.path(), 10);
    const std::time_t tAfter = std::time(nullptr);
    ASSERT_EQ(run.nResult, 1);
    // Beyond the prepared seconds the plain name would be free and the expected -2 wrong, so a
    // slow run stops here with a clear message.
    ASSERT_LE(tAfter, tBefore + 5) << "the run took too long for the names prepared";

    std::set<std::string> expectedNames;
    // The second the muxer used is not reported, so each one from before to after the call is
    // allowed.
    for (std::time_t t = tBefore; t <= tAfter; ++t)
        expectedNames.insert(FormatLocalTime(t, "%Y-%m-%d-%H-%M-%S") + "-2.mp4");
    EXPECT_THAT(expectedNames, ::testing::Contains(fs::path(run.strOutputFile).filename().string()));
    EXPECT_EQ(fs::path(run.strOutputFile).parent_path(), out.path());
    for (const auto& [path, content] : existing)
        EXPECT_EQ(corvex_test::ReadFileBytes(path), content) << path;
    EXPECT_EQ(CountPackets(run.strOutputFile), CountPackets(video));
}

TEST(MuxToMp4Naming, NameIsTheLocalSecondInAFolderGivenWithOrWithoutSeparator)
{
    // A folder with a trailing separator must lead to the same place and the same form of name as
    // one without.
    for (const char* szSuffix : {"", "/"}) {
        TempDir out;
        const std::time_t tBefore = std::time(nullptr);
        int nFrameRate = 25;
        // The result alone, as the conversion job sees it.
        ASSERT_EQ(MuxToMp4((MediaDir() / "clip-h264-25.h264").string(), "", out.path().string() + szSuffix,
                           &nFrameRate),
                  1);
        const std::time_t tAfter = std::time(nullptr);
        const auto files = FilesIn(out.path());
        ASSERT_EQ(files.size(), 1u);
        std::set<std::string> expectedNames;
        for (std::time_t t = tBefore; t <= tAfter; ++t)
            expectedNames.insert(FormatLocalTime(t, "%Y-%m-%d-%H-%M-%S") + ".mp4");
        EXPECT_THAT(expectedNames, ::testing::Contains(files[0]));
        // The time takes 19 characters, as in 2001-02-03-04-05-06, and .mp4 adds 4; a counter
        // would make the name longer.
        EXPECT_EQ(files[0].size(), 23u);
    }
}

TEST(MuxToMp4Naming, RunsAtTheSameTimeWriteDistinctCompleteFiles)
{
    constexpr int kRuns = 6;
    TempDir out;
    const fs::path video = MediaDir() / "clip-h265-30.h265";
    // Made before the threads start, as the shared inputs have no lock.
    const fs::path audio = Inputs().aacTwoSeconds();
    // Sized in advance because the threads hold references to the elements; growing the vector
    // would leave them dangling.
    std::vector<MuxRun> runs(kRuns);
    {
        // The jthreads join when this block ends, so the results are read only after every run has
        // finished.
        std::vector<std::jthread> threads;
        for (auto& run : runs)
            threads.emplace_back([&run, &video, &audio, &out] { run = Mux(video, audio, out.path(), 30); });
    }
    std::set<std::string> paths;
    const auto expectedMd5s = VideoFrameMd5s(video);
    const long nVideoPackets = CountPackets(video);
    const long nAudioPackets = CountPackets(audio);
    for (const auto& run : runs) {
        ASSERT_EQ(run.nResult, 1);
        paths.insert(run.strOutputFile);
        const auto streams = ProbeStreams(run.strOutputFile);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].nPackets, nVideoPackets);
        EXPECT_EQ(streams[1].nPackets, nAudioPackets);
        EXPECT_EQ(VideoFrameMd5s(run.strOutputFile), expectedMd5s);
    }
    // Two runs that took the same name would leave fewer distinct paths here; the folder count
    // below also catches extra files.
    EXPECT_EQ(paths.size(), static_cast<std::size_t>(kRuns));
    EXPECT_EQ(FilesIn(out.path()).size(), static_cast<std::size_t>(kRuns));
}

// ---------------------------------------------------------------------------

// Names that FFmpeg would take for protocols, given relative to the current
// folder: each must be read or written as the local file of that name.
TEST(MuxToMp4LocalFiles, NamesThatLookLikeUrlsAreLocalFiles)
{
    struct Case {
        const char* szVideo;
        const char* szAudio;
        const char* szFolder;
    };
    const Case cases[] = {
        {"pipe:0", "pipe:3", "pipe:1"},
        {"concat:a.h264|b.h264", "concat:a.aac|b.aac", "concat:out|x"},
        {"http://127.0.0.1:9/cam.h264", "http://127.0.0.1:9/cam.aac", "http://127.0.0.1:9/out"},
        {"subfile,,start,0,end,64,,:a.h264", "subfile,,start,0,end,64,,:a.aac", "subfile,,start,0,end,64,,:out"},
        {"file:a.h264", "file:a.aac", "file:out"},
        {"data:cam.h264", "data:cam.aac", "data:out"},
    };
    const fs::path video = MediaDir() / "clip-h264-25.h264";
    const fs::path audio = Inputs().aacTwoSeconds();
    const long nVideoPackets = CountPackets(video);
    const long nAudioPackets = CountPackets(audio);
    const auto videoMd5s = VideoFrameMd5s(video);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szVideo);
        TempDir work;
        // The current folder belongs to the whole process. Declared after work, this object is
        // destroyed first.
        corvex_test::ScopedCurrentFolder inWork(work.path());
        // Decoys where a protocol would look.
        fs::copy_file(MediaDir() / "clip-h264-10.h264", "a.h264");
        fs::copy_file(MediaDir() / "clip-h265-25.h265", "b.h264");
        // The decoy sounds last half a second and the real one two seconds, so a run that read a
        // decoy would give too few audio packets.
        fs::copy_file(Inputs().aacHalfSecond(), "a.aac");
        fs::copy_file(Inputs().aacHalfSecond(), "b.aac");
        // Some names contain slashes, and as local paths their first parts are folders, such as
        // one called "http:", that must exist before the copy.
        for (const fs::path name : {c.szVideo, c.szAudio}) {
            if (name.has_parent_path())
                fs::create_directories(name.parent_path());
        }
        fs::copy_file(video, c.szVideo);
        fs::copy_file(audio, c.szAudio);
        fs::create_directories(c.szFolder);

        const MuxRun run = Mux(c.szVideo, c.szAudio, c.szFolder, 25);
        ASSERT_EQ(run.nResult, 1);
        // Compared in canonical form, since a name with a double slash has several spellings for
        // the same folder.
        EXPECT_EQ(fs::canonical(fs::path(run.strOutputFile).parent_path()), fs::canonical(c.szFolder));
        // Given as they are, ffprobe and ffmpeg would take these names for protocols too.
        const fs::path output = fs::absolute(run.strOutputFile);
        const auto streams = ProbeStreams(output);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0].nPackets, nVideoPackets);
        EXPECT_EQ(streams[1].nPackets, nAudioPackets);
        EXPECT_EQ(VideoFrameMd5s(output), videoMd5s);
    }
}

// ---------------------------------------------------------------------------

TEST(MuxToMp4Failures, EachFailureGivesItsResultAndLeavesNoFile)
{
    struct Case {
        const char* szWhat;
        std::string strVideo;
        std::string strAudio;
        std::string strFolder; // relative to the test's output folder
        int nResult;
        const char* szDiagnostic; // nullptr: nothing at all is printed
        int nFrameRateAfter;      // the caller's 99 afterwards
    };
    TempDir work;
    const std::string strClip = (MediaDir() / "clip-h264-25.h264").string();
    const std::string strAac = Inputs().aacTwoSeconds().string();
    const std::string strMissing = (work / "missing").string();
    const std::string strZeros = (work / "zeros").string();
    const std::string strEmpty = (work / "empty").string();
    // With no content to go by, FFmpeg can still choose a format from the extension. So empty.h264
    // opens and fails later, at the MP4 header, while the file without an extension is already
    // refused on opening.
    const std::string strEmptyH264 = (work / "empty.h264").string();
    const std::string strEmptyAac = (work / "empty.aac").string();
    corvex_test::WriteFileBytes(strZeros, corvex_test::Bytes(4000, 0));
    for (const auto& strPath : {strEmpty, strEmptyH264, strEmptyAac})
        corvex_test::WriteFileBytes(strPath, {});
    corvex_test::WriteFileBytes(work / "a-file", {1});
    const std::string strWav = Inputs().wavSound().string();
    const char* const szCannotOpen = "Could not open input file.";
    const char* const szCannotCreate = "Could not open output file '";
    const char* const szHeaderFailed = "Error occurred when opening output file\n";
    // The starting rate of 99 is outside 1 to 30, so a run that gets as far as checking it leaves
    // 0. The empty video path returns earlier, with 99 and the log untouched.
    const Case cases[] = {
        {"video path empty", "", strAac, "out", -1, nullptr, 99},
        {"video file missing", strMissing, strAac, "out", AVERROR(ENOENT), szCannotOpen, 0},
        {"video file empty", strEmpty, strAac, "out", AVERROR_INVALIDDATA, szCannotOpen, 0},
        {"video file of zeros", strZeros, strAac, "out", AVERROR_INVALIDDATA, szCannotOpen, 0},
        {"video path a folder", work.path().string(), strAac, "out", AVERROR(EISDIR), szCannotOpen, 0},
        {"video named like a pipe", "pipe:0", strAac, "out", AVERROR(ENOENT), szCannotOpen, 0},
        {"video named like a URL", "http://127.0.0.1:9/x.h264", strAac, "out", AVERROR(ENOENT), szCannotOpen, 0},
        {"audio file missing", strClip, strMissing, "out", AVERROR(ENOENT), szCannotOpen, 0},
        {"audio file empty", strClip, strEmptyAac, "out", AVERROR_EOF, szCannotOpen, 0},
        {"audio file of zeros", strClip, strZeros, "out", AVERROR_INVALIDDATA, szCannotOpen, 0},
        {"audio named like a pipe", strClip, "pipe:0", "out", AVERROR(ENOENT), szCannotOpen, 0},
        {"output folder missing", strClip, strAac, "out/missing", AVERROR(ENOENT), szCannotCreate, 0},
        {"output folder a file", strClip, strAac, "a-file", AVERROR(ENOTDIR), szCannotCreate, 0},
        // These fail after the MP4 file has been created.
        {"video named .h264 without a picture", strEmptyH264, "", "out", AVERROR(EINVAL), szHeaderFailed, 0},
        {"video that MP4 cannot hold", strWav, strAac, "out", AVERROR(EINVAL), szHeaderFailed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Made anew and removed again for each case, so a file left by one case cannot spoil the
        // next. It must exist for "out/missing" to fail on its last part alone.
        fs::create_directory(work / "out");
        CCapturedLog log;
        int nFrameRate = 99;
        // A path is reported only on success, so this text must survive every failure.
        std::string strOutputFile = "untouched";
        const int nResult =
            MuxToMp4(c.strVideo, c.strAudio, (work / c.strFolder).string(), &nFrameRate, &strOutputFile);
        EXPECT_EQ(nResult, c.nResult);
        EXPECT_EQ(nFrameRate, c.nFrameRateAfter);
        EXPECT_EQ(strOutputFile, "untouched");
        if (c.szDiagnostic == nullptr)
            EXPECT_EQ(log.Text(), "");
        else
            EXPECT_THAT(log.Text(), HasSubstr(c.szDiagnostic));
        EXPECT_THAT(FilesIn(work / "out"), ::testing::IsEmpty());
        fs::remove_all(work / "out");
    }
}

TEST(MuxToMp4Failures, MissingOutputFolderIsNamedInTheDiagnostic)
{
    TempDir work;
    CCapturedLog log;
    const fs::path folder = work / "no-such-folder";
    const MuxRun run = Mux(MediaDir() / "clip-h264-25.h264", "", folder, 25);
    EXPECT_EQ(run.nResult, AVERROR(ENOENT));
    const std::string strExpectedStart = "Could not open output file '" + folder.string() + "/";
    EXPECT_THAT(log.Text(), HasSubstr(strExpectedStart));
    // The message ends with the closing quote and no line break, so this also shows that nothing
    // is logged after it.
    EXPECT_THAT(log.Text(), ::testing::EndsWith(".mp4'"));
}

// Writing beyond nLimit bytes of a file fails with EFBIG until the limit is
// lifted again (RLIM_INFINITY).
void LimitFileSize(rlim_t nLimit)
{
    // By default SIGXFSZ ends the process; once it is ignored, the write itself fails with EFBIG
    // and the muxer gets to handle the error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit changes. A lowered hard limit could not be raised again without
    // privileges, and the caller needs to lift the limit afterwards.
    limit.rlim_cur = nLimit;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// The file system refuses to let the MP4 file grow beyond a limit, so writing
// fails while packets are written or while the trailer is.
TEST(MuxToMp4Failures, FailedWriteAnywhereRemovesTheFile)
{
    const fs::path video = Inputs().h264Long();
    const fs::path audio = Inputs().aacMinute();
    std::uintmax_t nCompleteSize = 0;
    {
        TempDir out;
        const MuxRun run = Mux(video, audio, out.path(), 25);
        ASSERT_EQ(run.nResult, 1);
        // A complete run gives the size from which the trailer case derives its limit.
        nCompleteSize = fs::file_size(run.strOutputFile);
    }
    // Keeps the limit of 100000 bytes well inside the packet data, so that case cannot slip into
    // the trailer.
    ASSERT_GT(nCompleteSize, 300000u);
    struct Case {
        const char* szWhere;
        std::uintmax_t nLimit;
        int nResult; // the header's own status, -1 from the muxing loop on
    };
    // With 0 the first write already fails. The last limit lets all but 200 bytes through, so the
    // failure comes when the end of the file is written.
    const Case cases[] = {
        {"header", 0, AVERROR(EFBIG)},
        {"packets", 100000, -1},
        {"trailer", nCompleteSize - 200, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhere);
        // The folder is made here, but the limit is set inside the child process of EXPECT_EXIT,
        // so this program and the later cases keep their own.
        TempDir out;
        EXPECT_EXIT(
            {
                LimitFileSize(static_cast<rlim_t>(c.nLimit));
                const MuxRun run = Mux(video, audio, out.path(), 25);
                LimitFileSize(RLIM_INFINITY); // lets the report reach the test
                std::fprintf(stderr, "result=%d files=%zu", run.nResult, FilesIn(out.path()).size());
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "^result=" + std::to_string(c.nResult) + " files=0$");
    }
}

TEST(MuxToMp4Failures, FailedReadInTheMiddleRemovesTheFile)
{
    struct Case {
        const char* szWhat;
        fs::path failing;
    };
    // Filling this table makes both inputs, so no ffmpeg run has to make one while the read fault
    // is active.
    const Case cases[] = {
        {"video", Inputs().h264Long()},
        {"audio", Inputs().aacMinute()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.szWhat);
        TempDir out;
        CCapturedLog log;
        MuxRun run;
        {
            // The fault covers the muxing alone and is gone before the checks below.
            const CReadFault fault(c.failing, 150000);
            run = Mux(Inputs().h264Long(), Inputs().aacMinute(), out.path(), 25);
        }
        EXPECT_EQ(run.nResult, -1);
        EXPECT_THAT(log.Text(), HasSubstr("Output #0, mp4")); // the fault came after the header
        // This message would point to a failed write; its absence shows that the run ended because
        // of the read.
        EXPECT_THAT(log.Text(), Not(HasSubstr("Error muxing packet")));
        EXPECT_THAT(log.Text(), ::testing::EndsWith("Error occurred.\n"));
        EXPECT_THAT(FilesIn(out.path()), ::testing::IsEmpty());
    }
}

// The output folder moved away while the file is written: no success for a
// file that is no longer where it was reported, and nothing left in either
// place.
TEST(MuxToMp4Failures, OutputFolderMovedDuringTheRunFails)
{
    TempDir work;
    const fs::path out = work / "out";
    const fs::path moved = work / "moved";
    fs::create_directory(out);
    MuxRun run;
    {
        // The rename happens in the middle of the run, triggered by reading the video. Both
        // folders lie in the same temporary folder, so the open MP4 file moves along and writing
        // to it can go on, though its reported path no longer exists.
        const CReadHook hook(Inputs().h264Long(), 150000, [&] { fs::rename(out, moved); });
        run = Mux(Inputs().h264Long(), Inputs().aacMinute(), out, 25);
    }
    EXPECT_LT(run.nResult, 0);
    // Deleting by the original path would miss the file, as it now lies in the moved folder; the
    // check after this one shows that the old folder was not made again.
    EXPECT_THAT(FilesIn(moved), ::testing::IsEmpty());
    EXPECT_FALSE(fs::exists(out));
}

} // namespace
