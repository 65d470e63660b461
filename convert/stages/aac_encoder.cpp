#include "convert/stages/aac_encoder.h"

#include "convert/audio/aac_encoder_core.h"
#include "convert/audio/alaw.h"
#include "convert/stages/empty_output.h"
#include "convert/support/file_ptr.h"

#include <cstdint>
#include <cstdio>

namespace {

// 20 ms of A-law audio per read.
constexpr std::size_t kAlawReadBytes = 160;

FilePtr OpenFile(const char* szPath) { return FilePtr(std::fopen(szPath, "ab+")); }

// Opens the AAC file so that the output starts from an empty file: an
// existing empty file is used as it is, one with content is deleted first.
int OpenEmptyAacFile(const std::string& strAacPath, FilePtr& pAac)
{
    pAac = OpenFile(strAacPath.c_str());
    if (!pAac)
        return kAacEncodeOpenFailed;
    switch (EmptyOutput(pAac, strAacPath.c_str(), OpenFile)) {
    case EmptyOutputResult::kEmpty: return kAacEncodeOk;
    case EmptyOutputResult::kDeleteFailed: return kAacEncodeDeleteFailed;
    case EmptyOutputResult::kOpenFailed: return kAacEncodeOpenFailed;
    }
    return kAacEncodeOpenFailed;
}

// Every ADTS frame the encoder gives goes to the AAC file.
class CAdtsFileSink : public CAacEncoderCore::IFrameSink {
public:
    explicit CAdtsFileSink(std::FILE* pAac) : m_pAac(pAac) {}
    int OnAacFrame(const unsigned char* pData, std::size_t nBytes) override
    {
        return std::fwrite(pData, 1, nBytes, m_pAac) == nBytes ? kAacEncodeOk : kAacEncodeWriteFailed;
    }

private:
    std::FILE* m_pAac;
};

int EncodeAlawFile(std::FILE* pAlaw, CAacEncoderCore& encoder, CAdtsFileSink& sink)
{
    if (std::fseek(pAlaw, 0, SEEK_SET) != 0)
        return kAacEncodeReadFailed;
    unsigned char cBuf[kAlawReadBytes];
    std::int16_t samples[kAlawReadBytes];
    std::size_t nRead = 0;
    while ((nRead = std::fread(cBuf, 1, sizeof cBuf, pAlaw)) > 0) {
        DecodeALaw(samples, cBuf, static_cast<int>(nRead));
        if (int nResult = encoder.Add(samples, nRead, sink); nResult != kAacEncodeOk)
            return nResult;
    }
    if (std::ferror(pAlaw))
        return kAacEncodeReadFailed;
    return encoder.Finish(sink);
}

} // namespace

int EncodeAudioToAac(std::string strAlawPath, std::string strAacPath)
{
    CAacEncoderCore encoder;
    if (int nResult = encoder.Open(CAacEncoderCore::Framing::kAdts); nResult != kAacEncodeOk)
        return nResult;

    FilePtr pAlaw = OpenFile(strAlawPath.c_str());
    FilePtr pAac;
    if (int nResult = OpenEmptyAacFile(strAacPath, pAac); nResult != kAacEncodeOk)
        return nResult;

    if (pAlaw) {
        CAdtsFileSink sink(pAac.get());
        if (int nResult = EncodeAlawFile(pAlaw.get(), encoder, sink); nResult != kAacEncodeOk)
            return nResult;
    }
    // Buffered frames reach the file only here, so a full disk may show first
    // when the file is closed.
    return std::fclose(pAac.release()) == 0 ? kAacEncodeOk : kAacEncodeWriteFailed;
}
