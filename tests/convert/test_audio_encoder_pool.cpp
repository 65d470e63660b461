// The audio encoders of the engine: sound cut into segments that are encoded
// in parallel must sound as one encoder would make it.
#include "convert/stages/aac_encoder.h"
#include "convert/audio/alaw.h"
#include "convert/audio/audio_encoder_pool.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Packets = std::vector<CAudioEncoderPool::Packet>;

// A tone with noise in it, as A-law codes: something the encoder must work at.
std::vector<unsigned char> NoisyTone(std::size_t nSamples)
{
    std::vector<unsigned char> codes(nSamples);
    // The fixed seed gives the same noise in every run, so the thresholds in the tests meet the
    // same sound each time.
    std::uint32_t nNoise = 1;
    for (std::size_t i = 0; i < nSamples; ++i) {
        nNoise = nNoise * 1664525u + 1013904223u;
        // The shift leaves the top 12 bits, 0 to 4095, so the noise lies in -2048 to 2047. With
        // the tone's peak of 9000 the sum stays within 11048 either way, which fits 16 bits.
        const double dValue = 9000.0 * std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 8000.0)
            + static_cast<double>(static_cast<int>(nNoise >> 20) - 2048);
        // A-law of the value, by search: the encoder only needs codes.
        int nBest = 0;
        for (int nCode = 0; nCode < 256; ++nCode) {
            if (std::abs(ALawToLinear(static_cast<unsigned char>(nCode)) - dValue)
                < std::abs(ALawToLinear(static_cast<unsigned char>(nBest)) - dValue))
                nBest = nCode;
        }
        codes[i] = static_cast<unsigned char>(nBest);
    }
    return codes;
}

// Checks with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value. config is overwritten on each call.
Packets Encode(const std::vector<unsigned char>& codes, std::size_t nSegmentFrames, std::vector<std::uint8_t>& config)
{
    CAudioEncoderPool pool(2, 1);
    pool.SetSegmentFrames(nSegmentFrames);
    EXPECT_EQ(pool.Open(), kAacEncodeOk);
    constexpr std::size_t kChunk = 333; // packets of the recording are of any size
    // 96000 codes go in as 288 chunks of 333 and a last one of 96, which the min keeps from
    // reading past the end.
    for (std::size_t i = 0; i < codes.size(); i += kChunk)
        EXPECT_TRUE(pool.AddAlaw(codes.data() + i, std::min(kChunk, codes.size() - i), {}));
    Packets packets;
    EXPECT_EQ(pool.Finish(packets, {}), kAacEncodeOk);
    EXPECT_EQ(pool.SamplesAdded(), static_cast<std::int64_t>(codes.size()));
    config = pool.DecoderConfig();
    return packets;
}

std::vector<float> Decode(const Packets& packets, const std::vector<std::uint8_t>& config)
{
    const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    // Raw AAC packets carry no header, so the decoder needs the config before it is opened. It
    // must come from FFmpeg's allocator, because avcodec_free_context frees it, with zeroed
    // padding for readers that overrun the end.
    pContext->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(pContext->extradata, config.data(), config.size());
    pContext->extradata_size = static_cast<int>(config.size());
    EXPECT_EQ(avcodec_open2(pContext, pCodec, nullptr), 0);
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    std::vector<float> samples;
    for (const CAudioEncoderPool::Packet& packet : packets) {
        av_new_packet(pPacket, static_cast<int>(packet.data.size()));
        std::memcpy(pPacket->data, packet.data.data(), packet.data.size());
        EXPECT_EQ(avcodec_send_packet(pContext, pPacket), 0);
        av_packet_unref(pPacket);
        // Takes out all frames that are ready before the next packet goes in; a decoder with
        // output pending may refuse input.
        while (avcodec_receive_frame(pContext, pFrame) == 0) {
            // FFmpeg's AAC decoder gives planar floats, so the first plane is one whole channel.
            const auto* pData = reinterpret_cast<const float*>(pFrame->data[0]);
            samples.insert(samples.end(), pData, pData + pFrame->nb_samples);
        }
    }
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pContext);
    return samples;
}

struct Fidelity {
    double dSnrDb = 0;
    // The largest single error, where 1.0 is full scale. A click of a few samples hardly moves the
    // ratio over 12 s, but shows here.
    double dWorstError = 0;
};

// The decoded sound against the source. FFmpeg's decoder leaves out FAAC's
// own delay, so decoded sample n + (one frame of the silence in front) is
// source sample n.
Fidelity Compare(const std::vector<float>& decoded, const std::vector<unsigned char>& codes)
{
    constexpr std::size_t kSilenceInFront = 1024;
    std::vector<std::int16_t> source(codes.size());
    DecodeALaw(source.data(), codes.data(), static_cast<int>(codes.size()));
    EXPECT_GE(decoded.size(), source.size() + kSilenceInFront);
    double dSignal = 0, dNoise = 0;
    Fidelity fidelity;
    // The second bound is still needed: the EXPECT above reports a short decode but does not stop
    // the function.
    for (std::size_t i = 0; i < source.size() && i + kSilenceInFront < decoded.size(); ++i) {
        const double dSource = source[i] / 32768.0;
        const double dError = decoded[i + kSilenceInFront] - dSource;
        dSignal += dSource * dSource;
        dNoise += dError * dError;
        fidelity.dWorstError = std::max(fidelity.dWorstError, std::abs(dError));
    }
    // A ratio of powers: noise at a hundredth of the signal gives 20 dB.
    fidelity.dSnrDb = 10 * std::log10(dSignal / dNoise);
    return fidelity;
}

TEST(AudioEncoderPool, SegmentsSoundAsOneEncoderWouldMakeIt)
{
    const std::vector<unsigned char> codes = NoisyTone(8000 * 12);
    std::vector<std::uint8_t> config;
    // The 12 s make about 94 frames of 1024 samples, far below 1 << 20, so this run has a single
    // segment and no joins.
    const Packets whole = Encode(codes, 1 << 20, config);
    const Fidelity wholeFidelity = Compare(Decode(whole, config), codes);
    ASSERT_GT(wholeFidelity.dSnrDb, 15.0) << "the reference itself";
    for (std::size_t nSegmentFrames : {1u, 7u, 16u}) {
        SCOPED_TRACE(nSegmentFrames);
        const Packets segmented = Encode(codes, nSegmentFrames, config);
        ASSERT_EQ(segmented.size(), whole.size());
        // Segments are encoded in parallel, yet their packets must come out numbered 0, 1, 2 and
        // so on without a gap or repeat.
        for (std::size_t i = 0; i < segmented.size(); ++i)
            ASSERT_EQ(segmented[i].nFrame, static_cast<std::int64_t>(i));
        const Fidelity fidelity = Compare(Decode(segmented, config), codes);
        // Half a decibel allows about 12% more noise power than the reference has.
        EXPECT_GT(fidelity.dSnrDb, wholeFidelity.dSnrDb - 0.5);
        EXPECT_LT(fidelity.dWorstError, wholeFidelity.dWorstError * 1.5) << "no click where segments join";
    }
}

TEST(AudioEncoderPool, NoSoundGivesNoPackets)
{
    std::vector<std::uint8_t> config;
    // With no codes the chunk loop never runs, but Encode still checks that Open and Finish
    // succeed and that no samples were counted.
    EXPECT_TRUE(Encode({}, 16, config).empty());
    EXPECT_FALSE(config.empty());
}

} // namespace
