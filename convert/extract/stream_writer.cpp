/*
 * Splits a recording into a video file and a sound file while one pass reads it. ExtractStreams
 * builds the pass and a consumer that it calls back: both outputs are created at the start, video
 * bytes and A-law codes are appended as they come, the frame rate is settled after the scan, and
 * the finish completes the WAV header, syncs and closes. The consumer puts its findings straight
 * into the result, while status and failure are taken from the pass. The files stay only if Keep
 * is called before the consumer is destroyed.
 */
#include "convert/extract/stream_writer.h"

#include "convert/audio/alaw.h"
#include "convert/support/buffered_output.h"
#include "convert/mp4/created_files.h"
#include "convert/recording/recording_pass.h"

extern "C" {
#include <libavutil/error.h>
}

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t kWavHeaderBytes = 44;
// The WAV file's sizes are 32-bit: its data at most this long.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFu - 36;

// Lowest byte first, whatever the host's byte order: 8000 (0x1F40) in 4 bytes becomes 40 1F 00 00.
void PutLittleEndian(std::vector<unsigned char>& out, std::uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<unsigned char>(nValue >> (8 * i)));
}

// The 44-byte header of a WAV file of 16-bit PCM, 8000 Hz, mono.
std::vector<unsigned char> WavHeader(std::uint32_t nDataBytes)
{
    constexpr std::uint32_t nSampleRate = 8000;
    constexpr std::uint32_t nBytesPerSample = 2;
    std::vector<unsigned char> header;
    header.reserve(kWavHeaderBytes);
    auto putText = [&](const char* sz) { header.insert(header.end(), sz, sz + 4); };
    putText("RIFF");
    // The RIFF size leaves out its own 8 leading bytes, so it is the other 36 header bytes plus
    // the data: 8000 samples are 16000 data bytes and give 16036.
    PutLittleEndian(header, 36 + nDataBytes, 4);
    putText("WAVE");
    putText("fmt ");
    PutLittleEndian(header, 16, 4);                            // size of the format block
    PutLittleEndian(header, 1, 2);                             // PCM
    PutLittleEndian(header, 1, 2);                             // one channel
    PutLittleEndian(header, nSampleRate, 4);
    PutLittleEndian(header, nSampleRate * nBytesPerSample, 4); // bytes per second
    PutLittleEndian(header, nBytesPerSample, 2);               // bytes per frame
    PutLittleEndian(header, 16, 2);                            // bits per sample
    putText("data");
    PutLittleEndian(header, nDataBytes, 4);
    return header;
}

Failure WriteFailure(int nErrno)
{
    return ErrnoFailure(ConversionStage::kWriteOutput, nErrno,
                        "an output file could not be written (disk full or I/O error)");
}

// Any end but kEmptyPacket gets the length text, so this fits the two malformed packet kinds only.
const char* MalformedPacketText(ScanEnd end)
{
    return end == ScanEnd::kEmptyPacket ? "it holds no audio" : "its length is over 4096 bytes";
}

// The pass's consumer: the video bytes and the sound into their files; the
// video path only as far as the frame rate needs it.
class CStreamWriter : public IRecordingConsumer, private IAccessUnitSink {
public:
    CStreamWriter(CRecordingPass& pass, const ExtractRequest& request, ConversionResult& result)
        : m_pass(pass), m_request(request), m_result(result)
    {
        // The sink base is private, so only code inside the class can hand itself over as one.
        // Registering is enough to have frames counted; OnAccessUnit itself ignores the units.
        m_pass.Video().ObserveFrames(*this);
    }
    void Keep() { m_created.Keep(); }

private:
    bool OnStart() override;
    bool OnVideo(const unsigned char* pData, std::size_t nBytes) override;
    bool OnAlaw(const unsigned char* pData, std::size_t nBytes) override;
    bool OnInfoHeader(int nFrameRate) override;
    bool OnFault(std::uint64_t nOffset, ScanEnd kind) override;
    std::optional<Failure> VideoFailure(int nStatus) override;
    bool TakesMalformedEnd(const ScanOutcome& outcome) override;
    void OnScanned(const ScanOutcome& outcome) override;
    bool OnFinish() override;
    int OnAccessUnit(AccessUnit&) override { return 0; }

    bool Create(const std::string& strPath, std::optional<CBufferedOutput>& file);
    // True lets the run go on; an error kept by the output becomes the failure of the run.
    bool Written(const CBufferedOutput& file) { return file.Error() == 0 || m_pass.Fail(WriteFailure(file.Error())); }
    bool WriteWav(const unsigned char* pCodes, std::size_t nCodes);
    void DecideFrameRate(const ScanOutcome& outcome);

    CRecordingPass& m_pass;
    const ExtractRequest& m_request;
    ConversionResult& m_result;
    // Declared before the two outputs, so it is destroyed after them: they are gone before unkept
    // files are removed by name.
    CCreatedFiles m_created;
    std::optional<CBufferedOutput> m_video;
    std::optional<CBufferedOutput> m_sound;
    std::uint64_t m_nSoundCodes = 0;
    std::int64_t m_nSamplesForRate = 0; // while the video path counts frames
    bool m_bVideoFailed = false;
    // Room for one packet of 4096 codes at two bytes a sample, reused for every packet.
    std::array<unsigned char, 2 * 4096> m_pcm{};
};

bool CStreamWriter::Create(const std::string& strPath, std::optional<CBufferedOutput>& file)
{
    const int fd = m_created.CreateNew(strPath);
    if (fd >= 0) {
        file.emplace(fd);
        return true;
    }
    // Saved at once, because building the message may change errno.
    const int nError = errno;
    const std::string strReason = nError == EEXIST ? strPath + " already exists; it is not overwritten"
                                                   : "cannot create " + strPath + " (" + std::strerror(nError) + ")";
    return m_pass.Fail(ErrnoFailure(ConversionStage::kWriteOutput, nError, strReason));
}

bool CStreamWriter::OnStart()
{
    // If the sound file cannot be created, the run fails and the new video file is removed with
    // m_created. A file that already existed was never recorded there, so it stays untouched.
    if (!Create(m_request.strVideoPath, m_video) || !Create(m_request.strSoundPath, m_sound))
        return false;
    if (m_request.sound == SoundFile::kWav) { // the sizes follow at the end
        // A header with zero sizes holds the first 44 bytes, so that samples can be appended
        // before their number is known; OnFinish writes over it.
        m_sound->Write(WavHeader(0).data(), kWavHeaderBytes);
        return Written(*m_sound);
    }
    return true;
}

bool CStreamWriter::OnVideo(const unsigned char* pData, std::size_t nBytes)
{
    m_video->Write(pData, nBytes);
    return Written(*m_video);
}

// Takes at most 4096 codes a call, the size of both sample buffers. The caller adds them to
// m_nSoundCodes only afterwards, so the count here is that of the earlier packets.
bool CStreamWriter::WriteWav(const unsigned char* pCodes, std::size_t nCodes)
{
    // Checked before anything is written, so the 32-bit sizes in the header cannot overflow. The
    // limit is reached after 2147483629 samples, about 74 hours at 8000 a second.
    if (2 * (m_nSoundCodes + nCodes) > kMaxWavDataBytes)
        return m_pass.Fail(ErrnoFailure(ConversionStage::kWriteOutput, EFBIG, "the audio is too long for a WAV file"));
    std::array<std::int16_t, 4096> samples{};
    DecodeALaw(samples.data(), pCodes, static_cast<int>(nCodes));
    for (std::size_t i = 0; i < nCodes; ++i) {
        // Made unsigned first, so that the shift brings in no sign bits: -2 becomes 0xFFFE and is
        // stored as FE FF.
        const auto nSample = static_cast<std::uint16_t>(samples[i]);
        m_pcm[2 * i] = static_cast<unsigned char>(nSample & 0xFF);
        m_pcm[2 * i + 1] = static_cast<unsigned char>(nSample >> 8);
    }
    m_sound->Write(m_pcm.data(), 2 * nCodes);
    return Written(*m_sound);
}

bool CStreamWriter::OnAlaw(const unsigned char* pData, std::size_t nBytes)
{
    // The frame count is set against these samples, so they stop counting once the parser has
    // failed; sound that goes on without counted frames would make the rate too low.
    if (!m_bVideoFailed)
        m_nSamplesForRate += static_cast<std::int64_t>(nBytes);
    if (m_request.sound == SoundFile::kWav) {
        if (!WriteWav(pData, nBytes))
            return false;
    } else if (!m_sound->Write(pData, nBytes)) {
        return Written(*m_sound);
    }
    // One A-law code is one sample, so this counts samples for either file format.
    m_nSoundCodes += nBytes;
    return true;
}

// Once an info header gives the rate, the rule takes it: the video path is
// no longer needed.
bool CStreamWriter::OnInfoHeader(int nFrameRate)
{
    // 0 means that the header gave no rate; the video path then stays, since its timing or frame
    // count may have to supply one.
    if (nFrameRate != 0)
        m_pass.LeaveVideo();
    return true;
}

bool CStreamWriter::OnFault(std::uint64_t nOffset, ScanEnd kind)
{
    m_result.faults.push_back(SalvagedFault(nOffset, kind));
    return true;
}

// The streams are written whatever the parser makes of the video; the rate
// is then what it found before.
std::optional<Failure> CStreamWriter::VideoFailure(int)
{
    // Only ends the sample count for the rate. The empty return reports no failure, so both
    // streams go on being written.
    m_bVideoFailed = true;
    return std::nullopt;
}

bool CStreamWriter::TakesMalformedEnd(const ScanOutcome& outcome)
{
    // The message names the cause and the place, such as "an audio packet is malformed: it holds
    // no audio (the packet at byte 5000)".
    return m_pass.Fail(FfmpegFailure(ConversionStage::kReadRecording, AVERROR_INVALIDDATA,
                                     std::string("an audio packet is malformed: ") + MalformedPacketText(outcome.end)
                                         + " (the packet at byte " + std::to_string(outcome.nFaultOffset) + ")"));
}

// The info header's 1 to 30, else the stream's own timing, else the sound's
// clock, else 25: a conversion's choice.
void CStreamWriter::DecideFrameRate(const ScanOutcome& outcome)
{
    const CVideoPath& video = m_pass.Video();
    VideoRate streamRate;
    // Without an open parser there is no stream timing to ask for, and streamRate keeps its
    // default value for the rule to judge.
    if (video.ParserOpen()) {
        const AVRational rate = video.Parser().StreamFrameRate();
        streamRate = {rate.num, rate.den};
    }
    m_result.nHeaderFrameRate = outcome.nFrameRate;
    // Stored in the result even when another source wins, so that a caller can compare the sound's
    // clock with the chosen rate.
    m_result.audioClockRate = FrameRateFromSound(video.FramesFromMark(), m_nSamplesForRate);
    const ChosenFrameRate chosen = ChooseFrameRate(outcome.nFrameRate, streamRate, m_result.audioClockRate);
    m_result.frameRate = chosen.rate;
    m_result.frameRateSource = chosen.source;
}

void CStreamWriter::OnScanned(const ScanOutcome& outcome)
{
    // A scan that never started has nothing to take a rate from, so it fails here and the rate
    // fields keep their defaults.
    if (!outcome.bStarted)
        m_pass.Fail(FfmpegFailure(ConversionStage::kFindInfoHeader, AVERROR_INVALIDDATA,
                                  "the recording holds no info header"));
    else
        DecideFrameRate(outcome);
}

bool CStreamWriter::OnFinish()
{
    m_result.nAudioSamples = static_cast<std::int64_t>(m_nSoundCodes);
    if (m_request.sound == SoundFile::kWav) {
        // The narrowing loses nothing, as WriteWav keeps the data within kMaxWavDataBytes. The
        // header has the same 44 bytes as the first one, so no sample is overwritten.
        const std::vector<unsigned char> header = WavHeader(static_cast<std::uint32_t>(2 * m_nSoundCodes));
        m_sound->WriteAt(0, header.data(), header.size());
    }
    // Kept only once they are on the device, as the MP4 file is published.
    const bool bVideoClosed = m_video->Sync() && m_video->Close();
    // Worked out before either outcome is looked at, so the sound file is synced and closed even
    // when the video file failed. The video's error is then reported first.
    const bool bSoundClosed = m_sound->Sync() && m_sound->Close();
    if (!(bVideoClosed || Written(*m_video)) || !(bSoundClosed || Written(*m_sound)))
        return false;
    // Written in full, but maybe into a folder that is no longer there.
    if (const std::string strLost = m_created.LostReason(); !strLost.empty())
        return m_pass.Fail(ErrnoFailure(ConversionStage::kWriteOutput, ENOENT, strLost));
    return true;
}

} // namespace

ConversionResult ExtractStreams(const ExtractRequest& request, std::stop_token stop)
{
    ConversionResult result;
    CRecordingPass pass(request.strRecordingPath, {.bSalvage = request.bSalvage}, std::move(stop));
    // Declared after the pass and the result that it refers to, so it is destroyed before them.
    CStreamWriter writer(pass, request, result);
    const ConversionResult outcome = pass.Run(writer);
    // Must come before the return, where the writer's destruction removes files that are not kept.
    if (outcome.Ok())
        writer.Keep();
    // Copied one by one, since assigning the whole outcome would wipe the rates, counts and faults
    // that the writer stored in result.
    result.status = outcome.status;
    result.failure = outcome.failure;
    result.nBytesRead = pass.BytesRead();
    return result;
}
