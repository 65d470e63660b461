#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// One FAAC encoder for the device's sound (8000 Hz, one channel, MPEG-4 AAC,
// 16-bit input), in ADTS frames or in raw frames with their decoder
// configuration. Frame sizes come from the library. Samples are collected
// into whole frames; Finish pads the last partial frame with silence and
// drains the encoder, so every sample reaches the output.
class CAacEncoderCore {
public:
    enum class Framing { kAdts, kRaw };

    // Where the encoded frames go; a result other than kAacEncodeOk ends the
    // encoding with that result.
    class IFrameSink {
    public:
        virtual ~IFrameSink() = default;
        virtual int OnAacFrame(const unsigned char* pData, std::size_t nBytes) = 0;
    };

    CAacEncoderCore();
    ~CAacEncoderCore();
    CAacEncoderCore(const CAacEncoderCore&) = delete;
    CAacEncoderCore& operator=(const CAacEncoderCore&) = delete;

    // kAacEncodeOk, kAacEncodeEncoderUnavailable or kAacEncodeConfigRejected.
    int Open(Framing framing);
    std::size_t FrameSamples() const { return m_frame.size(); }
    // The AudioSpecificConfig of raw frames (empty for ADTS).
    const std::vector<std::uint8_t>& DecoderConfig() const { return m_decoderConfig; }

    // Adds samples; a full frame is encoded only when the next sample
    // arrives, so the last frame is left for Finish.
    int Add(const std::int16_t* pSamples, std::size_t nSamples, IFrameSink& sink);
    int Finish(IFrameSink& sink);

private:
    int EncodeFrame(IFrameSink& sink);
    int Drain(IFrameSink& sink);
    int Deliver(int nBytes, IFrameSink& sink);

    struct EncoderCloser {
        void operator()(void* hEncoder) const;
    };
    std::unique_ptr<void, EncoderCloser> m_encoder;
    std::vector<std::int16_t> m_frame;
    std::vector<unsigned char> m_output;
    std::vector<std::uint8_t> m_decoderConfig;
    std::size_t m_nFill = 0;
    std::size_t m_nFramesIn = 0;
    std::size_t m_nFramesOut = 0;
};
