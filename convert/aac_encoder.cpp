#include "convert/aac_encoder.h"

#include "convert/alaw.h"
#include "convert/file_ptr.h"

#include <faac.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr unsigned long kSampleRate = 8000;
constexpr unsigned int kChannels = 1;
// 20 ms of A-law audio per read.
constexpr std::size_t kAlawReadBytes = 160;
// FAAC holds a few frames back and may answer a flush call with nothing while
// it still has frames to give; this many empty answers in a row mean it never
// will.
constexpr int kMaxEmptyFlushCalls = 64;

struct EncoderCloser {
    void operator()(void* hEncoder) const { faacEncClose(hEncoder); }
};
using EncoderPtr = std::unique_ptr<void, EncoderCloser>;

FilePtr OpenFile(const std::string& strPath) { return FilePtr(std::fopen(strPath.c_str(), "ab+")); }

bool HasContent(std::FILE* pFile)
{
    return std::fseek(pFile, 0, SEEK_END) == 0 && std::ftell(pFile) > 0;
}

// Opens the AAC file so that the output starts from an empty file: an
// existing empty file is used as it is, one with content is deleted first.
int OpenEmptyAacFile(const std::string& strAacPath, FilePtr& pAac)
{
    pAac = OpenFile(strAacPath);
    if (!pAac)
        return kAacEncodeOpenFailed;
    if (!HasContent(pAac.get()))
        return kAacEncodeOk;
    pAac.reset();
    if (std::remove(strAacPath.c_str()) != 0)
        return kAacEncodeDeleteFailed;
    pAac = OpenFile(strAacPath);
    return pAac ? kAacEncodeOk : kAacEncodeOpenFailed;
}

bool ConfigureEncoder(faacEncHandle hEncoder)
{
    faacEncConfigurationPtr pConfig = faacEncGetCurrentConfiguration(hEncoder);
    pConfig->inputFormat = FAAC_INPUT_16BIT;
    pConfig->outputFormat = ADTS_STREAM;
    pConfig->mpegVersion = MPEG4;
    return faacEncSetConfiguration(hEncoder, pConfig) == 1;
}

// One encoder with its frame buffer and output buffer, both sized from what
// faacEncOpen reports, writing every frame it returns to the AAC file.
class CFrameEncoder {
public:
    CFrameEncoder(faacEncHandle hEncoder, unsigned long nInputSamples, unsigned long nMaxBytesOutput,
                  std::FILE* pAac)
        : m_hEncoder(hEncoder), m_frame(nInputSamples, 0), m_output(nMaxBytesOutput, 0), m_pAac(pAac)
    {
    }

    // Collects samples into frames; a full frame is encoded only when the
    // next sample arrives, so the last frame is left for Finish.
    int Add(const std::int16_t* pSamples, std::size_t nSamples)
    {
        while (nSamples > 0) {
            if (m_nFill == m_frame.size()) {
                if (int nResult = EncodeFrame(); nResult != kAacEncodeOk)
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

    // Encodes the last frame, padded with silence, and drains the encoder.
    int Finish()
    {
        if (m_nFill > 0) {
            std::fill(m_frame.begin() + static_cast<std::ptrdiff_t>(m_nFill), m_frame.end(), 0);
            if (int nResult = EncodeFrame(); nResult != kAacEncodeOk)
                return nResult;
        }
        return Drain();
    }

private:
    int EncodeFrame()
    {
        const int nBytes = faacEncEncode(m_hEncoder, reinterpret_cast<std::int32_t*>(m_frame.data()),
                                         static_cast<unsigned int>(m_frame.size()), m_output.data(),
                                         static_cast<unsigned int>(m_output.size()));
        m_nFill = 0;
        ++m_nFramesIn;
        return WriteOutput(nBytes);
    }

    // Flush calls answer 0 both while the encoder is still filling its delay
    // (inputs of fewer frames than it holds back) and once it is empty, so
    // the drain ends at the first empty answer after every frame came out.
    int Drain()
    {
        int nEmptyCalls = 0;
        while (nEmptyCalls < kMaxEmptyFlushCalls) {
            const int nBytes = faacEncEncode(m_hEncoder, nullptr, 0, m_output.data(),
                                             static_cast<unsigned int>(m_output.size()));
            if (nBytes == 0 && m_nFramesOut >= m_nFramesIn)
                return kAacEncodeOk;
            nEmptyCalls = (nBytes == 0) ? nEmptyCalls + 1 : 0;
            if (int nResult = WriteOutput(nBytes); nResult != kAacEncodeOk)
                return nResult;
        }
        return kAacEncodeEncoderError;
    }

    int WriteOutput(int nBytes)
    {
        if (nBytes < 0)
            return kAacEncodeEncoderError;
        if (nBytes == 0)
            return kAacEncodeOk;
        ++m_nFramesOut;
        const auto nSize = static_cast<std::size_t>(nBytes);
        return std::fwrite(m_output.data(), 1, nSize, m_pAac) == nSize ? kAacEncodeOk : kAacEncodeWriteFailed;
    }

    faacEncHandle m_hEncoder;
    std::vector<std::int16_t> m_frame;
    std::vector<unsigned char> m_output;
    std::FILE* m_pAac;
    std::size_t m_nFill = 0;
    std::size_t m_nFramesIn = 0;
    std::size_t m_nFramesOut = 0;
};

int EncodeAlawFile(std::FILE* pAlaw, CFrameEncoder& encoder)
{
    if (std::fseek(pAlaw, 0, SEEK_SET) != 0)
        return kAacEncodeReadFailed;
    unsigned char cBuf[kAlawReadBytes];
    std::int16_t samples[kAlawReadBytes];
    std::size_t nRead = 0;
    while ((nRead = std::fread(cBuf, 1, sizeof cBuf, pAlaw)) > 0) {
        DecodeALaw(samples, cBuf, static_cast<int>(nRead));
        if (int nResult = encoder.Add(samples, nRead); nResult != kAacEncodeOk)
            return nResult;
    }
    if (std::ferror(pAlaw))
        return kAacEncodeReadFailed;
    return encoder.Finish();
}

} // namespace

int EncodeAudioToAac(std::string strAlawPath, std::string strAacPath)
{
    unsigned long nInputSamples = 0;
    unsigned long nMaxBytesOutput = 0;
    EncoderPtr pEncoder(faacEncOpen(kSampleRate, kChannels, &nInputSamples, &nMaxBytesOutput));
    if (!pEncoder)
        return kAacEncodeEncoderUnavailable;
    if (!ConfigureEncoder(pEncoder.get()))
        return kAacEncodeConfigRejected;

    FilePtr pAlaw = OpenFile(strAlawPath);
    FilePtr pAac;
    if (int nResult = OpenEmptyAacFile(strAacPath, pAac); nResult != kAacEncodeOk)
        return nResult;

    if (pAlaw) {
        CFrameEncoder encoder(pEncoder.get(), nInputSamples, nMaxBytesOutput, pAac.get());
        if (int nResult = EncodeAlawFile(pAlaw.get(), encoder); nResult != kAacEncodeOk)
            return nResult;
    }
    // Buffered frames reach the file only here, so a full disk may show first
    // when the file is closed.
    return std::fclose(pAac.release()) == 0 ? kAacEncodeOk : kAacEncodeWriteFailed;
}
