/*
 * Turns 16-bit samples into AAC frames with FAAC and hands them one at a time to a sink. Open has
 * to succeed first, as it sizes the buffers that Add and Finish work on. Add collects samples in
 * m_frame and encodes full frames; Finish encodes what is left and drains the encoder. The counts
 * of frames put in and delivered tell the drain when nothing is held back any more.
 */
#include "convert/audio/aac_encoder_core.h"

#include "convert/stages/aac_encoder.h"

#include <faac.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr unsigned long kSampleRate = 8000;
constexpr unsigned int kChannels = 1;
// FAAC holds a few frames back and may answer a flush call with nothing while
// it still has frames to give; this many empty answers in a row mean it never
// will.
constexpr int kMaxEmptyFlushCalls = 64;

bool Configure(faacEncHandle hEncoder, CAacEncoderCore::Framing framing)
{
    // The structure comes filled with the library's settings, so the fields not set here keep
    // their values.
    faacEncConfigurationPtr pConfig = faacEncGetCurrentConfiguration(hEncoder);
    pConfig->inputFormat = FAAC_INPUT_16BIT;
    pConfig->outputFormat = framing == CAacEncoderCore::Framing::kAdts ? ADTS_STREAM : RAW_STREAM;
    pConfig->mpegVersion = MPEG4;
    return faacEncSetConfiguration(hEncoder, pConfig) == 1;
}

std::vector<std::uint8_t> DecoderSpecificInfo(faacEncHandle hEncoder)
{
    unsigned char* pInfo = nullptr;
    unsigned long nSize = 0;
    if (faacEncGetDecoderSpecificInfo(hEncoder, &pInfo, &nSize) != 0 || pInfo == nullptr)
        return {};
    std::vector<std::uint8_t> info(pInfo, pInfo + nSize);
    // The library allocates this buffer and leaves it to its caller, so it is copied and then
    // released with free.
    std::free(pInfo);
    return info;
}

} // namespace

void CAacEncoderCore::EncoderCloser::operator()(void* hEncoder) const { faacEncClose(hEncoder); }

CAacEncoderCore::CAacEncoderCore() = default;
CAacEncoderCore::~CAacEncoderCore() = default;

int CAacEncoderCore::Open(Framing framing)
{
    unsigned long nInputSamples = 0;
    unsigned long nMaxBytesOutput = 0;
    m_encoder.reset(faacEncOpen(kSampleRate, kChannels, &nInputSamples, &nMaxBytesOutput));
    // A frame size of zero would leave m_frame empty, and Add would loop without consuming a
    // sample.
    if (!m_encoder || nInputSamples == 0 || nMaxBytesOutput == 0)
        return kAacEncodeEncoderUnavailable;
    if (!Configure(m_encoder.get(), framing))
        return kAacEncodeConfigRejected;
    if (framing == Framing::kRaw) {
        m_decoderConfig = DecoderSpecificInfo(m_encoder.get());
        if (m_decoderConfig.empty())
            return kAacEncodeConfigRejected;
    }
    m_frame.assign(nInputSamples, 0);
    m_output.assign(nMaxBytesOutput, 0);
    return kAacEncodeOk;
}

int CAacEncoderCore::Add(const std::int16_t* pSamples, std::size_t nSamples, IFrameSink& sink)
{
    while (nSamples > 0) {
        // With frames of 1024 samples, adding 1500 encodes one frame and leaves 476; adding
        // exactly 1024 leaves a full frame, which Finish encodes without padding.
        if (m_nFill == m_frame.size()) {
            if (int nResult = EncodeFrame(sink); nResult != kAacEncodeOk)
                return nResult;
        }
        const std::size_t nCopy = std::min(m_frame.size() - m_nFill, nSamples);
        std::copy_n(pSamples, nCopy, m_frame.begin() + static_cast<std::ptrdiff_t>(m_nFill));
        m_nFill += nCopy;
        pSamples += nCopy;
        nSamples -= nCopy;
    }
    return kAacEncodeOk;
}

int CAacEncoderCore::Finish(IFrameSink& sink)
{
    if (m_nFill > 0) {
        std::fill(m_frame.begin() + static_cast<std::ptrdiff_t>(m_nFill), m_frame.end(), 0);
        if (int nResult = EncodeFrame(sink); nResult != kAacEncodeOk)
            return nResult;
    }
    return Drain(sink);
}

int CAacEncoderCore::EncodeFrame(IFrameSink& sink)
{
    // The parameter is a 32-bit pointer whatever the input format; FAAC_INPUT_16BIT makes the
    // library read 16-bit samples. The length counts samples, not bytes.
    const int nBytes = faacEncEncode(m_encoder.get(), reinterpret_cast<std::int32_t*>(m_frame.data()),
                                     static_cast<unsigned int>(m_frame.size()), m_output.data(),
                                     static_cast<unsigned int>(m_output.size()));
    m_nFill = 0;
    ++m_nFramesIn;
    return Deliver(nBytes, sink);
}

// Flush calls answer 0 both while the encoder is still filling its delay
// (inputs of fewer frames than it holds back) and once it is empty, so the
// drain ends at the first empty answer after every frame came out.
int CAacEncoderCore::Drain(IFrameSink& sink)
{
    int nEmptyCalls = 0;
    while (nEmptyCalls < kMaxEmptyFlushCalls) {
        const int nBytes =
            faacEncEncode(m_encoder.get(), nullptr, 0, m_output.data(), static_cast<unsigned int>(m_output.size()));
        if (nBytes == 0 && m_nFramesOut >= m_nFramesIn)
            return kAacEncodeOk;
        // A frame starts the count anew, so only empty answers in a row use up the limit.
        nEmptyCalls = (nBytes == 0) ? nEmptyCalls + 1 : 0;
        if (int nResult = Deliver(nBytes, sink); nResult != kAacEncodeOk)
            return nResult;
    }
    return kAacEncodeEncoderError;
}

int CAacEncoderCore::Deliver(int nBytes, IFrameSink& sink)
{
    if (nBytes < 0)
        return kAacEncodeEncoderError;
    // No output is no failure here: the encoder may be holding frames back.
    if (nBytes == 0)
        return kAacEncodeOk;
    ++m_nFramesOut;
    // The data lies in m_output, which the next encoder call overwrites, so a sink has to copy
    // what it keeps.
    return sink.OnAacFrame(m_output.data(), static_cast<std::size_t>(nBytes));
}
