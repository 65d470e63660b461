#include "convert/video/video_parser.h"

#include "convert/video/annexb.h"
#include "convert/video/hevc_config.h"
#include "convert/video/sample_nal_units.h"
#include "convert/video/start_code_gap.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <filesystem>

namespace {

constexpr int kH264Sps = 7, kH264Pps = 8, kH264Idr = 5;
constexpr int kHevcBlaFirst = 16, kHevcIdrLast = 20, kHevcIrapLast = 23, kHevcVps = 32, kHevcSps = 33, kHevcPps = 34;
constexpr int kHighestFrameRate = 240;

int NalType(StreamCodec codec, const unsigned char* pHeader)
{
    return codec == StreamCodec::kH264 ? (pHeader[0] & 0x1F) : ((pHeader[0] >> 1) & 0x3F);
}

// A picture's own data: the NAL units that follow it are of no interest here.
bool IsPictureData(StreamCodec codec, int nType)
{
    return codec == StreamCodec::kH264 ? (nType >= 1 && nType <= 5) : nType < kHevcVps;
}

bool IsParameterSet(StreamCodec codec, int nType)
{
    return codec == StreamCodec::kH264 ? (nType == kH264Sps || nType == kH264Pps)
                                      : (nType >= kHevcVps && nType <= kHevcPps);
}

bool ResetsOrder(StreamCodec codec, int nType)
{
    return codec == StreamCodec::kH264 ? nType == kH264Idr : (nType >= kHevcBlaFirst && nType <= kHevcIdrLast);
}

// A sync sample: where decoding can start with every picture after it in
// display order whole. In H.264 only an IDR picture (an I picture of an open
// GOP is followed by pictures shown before it that refer to the one before);
// in H.265 every IRAP picture (IDR, CRA, BLA), as MP4 files of H.265 mark
// them (the pictures that lead a CRA are left out by a decoder starting there).
bool IsRandomAccessPoint(StreamCodec codec, int nType)
{
    return codec == StreamCodec::kH264 ? nType == kH264Idr : (nType >= kHevcBlaFirst && nType <= kHevcIrapLast);
}

} // namespace

StreamCodec DetectStreamCodec(const unsigned char* pData, std::size_t nBytes)
{
    StreamCodec found = StreamCodec::kUnknown;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t nNal) {
        if (nNal < 2 || (pNal[0] & 0x80) != 0)
            return true;
        if ((pNal[0] & 0x1F) == kH264Sps)
            found = StreamCodec::kH264;
        const int nHevcType = (pNal[0] >> 1) & 0x3F;
        const bool bBaseLayer = (pNal[0] & 0x01) == 0 && (pNal[1] >> 3) == 0 && (pNal[1] & 0x07) != 0;
        if (bBaseLayer && (nHevcType == kHevcVps || nHevcType == kHevcSps))
            found = StreamCodec::kHevc;
        return found == StreamCodec::kUnknown;
    });
    return found;
}

StreamCodec StreamCodecFromName(const std::string& strPath)
{
    std::string strExtension = std::filesystem::path(strPath).extension().string();
    std::transform(strExtension.begin(), strExtension.end(), strExtension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool bHevc = strExtension == ".h265" || strExtension == ".hevc" || strExtension == ".265";
    return bHevc ? StreamCodec::kHevc : StreamCodec::kH264;
}

CVideoParser::~CVideoParser()
{
    av_parser_close(m_pParser);
    avcodec_free_context(&m_pContext);
}

int CVideoParser::Open(StreamCodec codec)
{
    m_codec = codec;
    const AVCodecID id = codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    m_pContext = avcodec_alloc_context3(nullptr);
    m_pParser = av_parser_init(id);
    if (m_pContext == nullptr || m_pParser == nullptr)
        return AVERROR(ENOMEM);
    m_pContext->codec_type = AVMEDIA_TYPE_VIDEO;
    m_pContext->codec_id = id;
    // As the H.264 decoder has it: two ticks of the SPS clock a frame.
    m_pContext->ticks_per_frame = codec == StreamCodec::kH264 ? 2 : 1;
    return 0;
}

// The bytes before the next parameter set (a start code of one split between
// two calls is not seen: the parser then starts with the one after it).
std::size_t CVideoParser::AwaitParameterSet(const unsigned char* pData, std::size_t nBytes)
{
    std::size_t nSkipped = nBytes;
    ForEachNal(pData, nBytes, [&](const unsigned char* pNal, std::size_t) {
        const int nType = NalType(m_codec, pNal);
        const bool bFirst = m_codec == StreamCodec::kH264 ? nType == kH264Sps : (nType == kHevcVps || nType == kHevcSps);
        if (bFirst)
            nSkipped = static_cast<std::size_t>(pNal - 3 - pData);
        return !bFirst;
    });
    m_nFed += static_cast<std::int64_t>(nSkipped);
    if (nSkipped < nBytes) {
        m_bAwaiting = false;
        m_nOffsetBase = m_nFed;
    }
    return nSkipped;
}

namespace {

// A start code at p (00 00 01) with two zero bytes after it begins an empty
// NAL unit (no NAL unit header is zero); its five bytes must be readable.
bool BeginsEmptyUnit(const unsigned char* p) { return p[3] == 0x00 && p[4] == 0x00; }

bool HasEmptyUnit(const unsigned char* pData, std::size_t nBytes)
{
    const unsigned char* pEnd = pData + nBytes;
    for (const unsigned char* p = FindStartCode(pData, pEnd); pEnd - p >= 5; p = FindStartCode(p + 3, pEnd)) {
        if (BeginsEmptyUnit(p))
            return true;
    }
    return false;
}

// The start codes of empty NAL units become zero bytes (those whose five
// bytes lie inside).
void ZeroEmptyUnits(unsigned char* pData, std::size_t nBytes)
{
    unsigned char* pEnd = pData + nBytes;
    for (unsigned char* p = const_cast<unsigned char*>(FindStartCode(pData, pEnd)); pEnd - p >= 5;
         p = const_cast<unsigned char*>(FindStartCode(p + 3, pEnd))) {
        if (BeginsEmptyUnit(p))
            p[2] = 0x00;
    }
}

} // namespace

// FFmpeg's H.264 parser joins access units around runs of empty NAL units
// (00 00 01 00 00 01 ...), and then cuts pictures in two: their start codes
// reach it as zero bytes, which it passes over. Every byte is given, in
// order, so offsets stay those of the stream; the last few wait for the next
// piece, which tells whether a start code among them begins an empty unit.
int CVideoParser::Parse(const unsigned char* pData, std::size_t nBytes, IAccessUnitSink& sink)
{
    constexpr std::size_t kJoinLook = 8;
    unsigned char join[kWaitingBytes + kJoinLook] = {};
    const std::size_t nLook = std::min(nBytes, kJoinLook);
    std::memcpy(join, m_waiting, m_nWaiting);
    std::memcpy(join + m_nWaiting, pData, nLook);
    if (nBytes >= kJoinLook && !HasEmptyUnit(join, m_nWaiting + nLook) && !HasEmptyUnit(pData, nBytes)) {
        std::memcpy(join, m_waiting, m_nWaiting); // m_waiting takes this piece's last bytes
        const std::size_t nWaited = std::exchange(m_nWaiting, kWaitingBytes);
        std::memcpy(m_waiting, pData + nBytes - kWaitingBytes, kWaitingBytes);
        m_staging.assign(join, join + nWaited);
        m_staging.resize(nWaited + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const int nStatus = nWaited > 0 ? Feed(m_staging.data(), nWaited, sink) : 0;
        if (nStatus < 0 && nStatus != kAccessUnitTooLong)
            return nStatus;
        const int nNext = Feed(pData, nBytes - kWaitingBytes, sink);
        return nNext < 0 ? nNext : nStatus;
    }
    m_staging.assign(m_waiting, m_waiting + m_nWaiting);
    m_staging.insert(m_staging.end(), pData, pData + nBytes);
    ZeroEmptyUnits(m_staging.data(), m_staging.size());
    const std::size_t nGiven = m_staging.size() - std::min(m_staging.size(), kWaitingBytes);
    m_nWaiting = m_staging.size() - nGiven;
    std::memcpy(m_waiting, m_staging.data() + nGiven, m_nWaiting);
    m_staging.resize(nGiven + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return nGiven > 0 ? Feed(m_staging.data(), nGiven, sink) : 0;
}

int CVideoParser::Feed(const unsigned char* pData, std::size_t nBytes, IAccessUnitSink& sink)
{
    bool bTooLong = false;
    while (nBytes > 0) {
        if (m_bAwaiting) {
            const std::size_t nSkipped = AwaitParameterSet(pData, nBytes);
            pData += nSkipped;
            nBytes -= nSkipped;
            if (nBytes == 0)
                break;
        }
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        const int nChunk = static_cast<int>(std::min<std::size_t>(nBytes, 1 << 30));
        const int nUsed = av_parser_parse2(m_pParser, m_pContext, &pOut, &nOut, pData, nChunk, AV_NOPTS_VALUE,
                                           AV_NOPTS_VALUE, 0);
        pData += nUsed;
        nBytes -= static_cast<std::size_t>(nUsed);
        m_nFed += nUsed;
        m_nHeld = nOut > 0 ? 0 : m_nHeld + static_cast<std::uint64_t>(nUsed);
        if (nOut > 0) {
            if (int nStatus = Deliver(pOut, nOut, sink); nStatus < 0)
                return nStatus;
        } else if (m_nHeld > kMaxAccessUnitBytes) {
            if (const int nStatus = Restart(); nStatus < 0)
                return nStatus;
            bTooLong = true;
        } else if (nUsed == 0) {
            break;
        }
    }
    return bTooLong ? kAccessUnitTooLong : 0;
}

int CVideoParser::Discard()
{
    m_nFed += static_cast<std::int64_t>(m_nWaiting); // passed over with the rest
    m_nWaiting = 0;
    return Restart();
}

int CVideoParser::Restart()
{
    av_parser_close(m_pParser);
    m_pParser = av_parser_init(m_codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    m_bAwaiting = true;
    m_nHeld = 0;
    return m_pParser != nullptr ? 0 : AVERROR(ENOMEM);
}

int CVideoParser::Flush(IAccessUnitSink& sink)
{
    if (m_nWaiting > 0) {
        m_staging.assign(m_waiting, m_waiting + m_nWaiting);
        m_staging.resize(m_nWaiting + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        const std::size_t nWaiting = std::exchange(m_nWaiting, 0);
        if (int nStatus = Feed(m_staging.data(), nWaiting, sink); nStatus < 0 && nStatus != kAccessUnitTooLong)
            return nStatus;
    }
    for (;;) {
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        av_parser_parse2(m_pParser, m_pContext, &pOut, &nOut, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (nOut <= 0)
            return 0;
        if (int nStatus = Deliver(pOut, nOut, sink); nStatus < 0)
            return nStatus;
    }
}

// The access unit's NAL units are found once: for its sample and for what
// its first ones tell (parameter sets, the kind of picture).
int CVideoParser::Deliver(const unsigned char* pData, int nBytes, IAccessUnitSink& sink)
{
    const std::size_t nHeaderBytes = m_codec == StreamCodec::kHevc ? 2 : 1;
    const std::size_t nSample = FindKeptNalUnits(pData, static_cast<std::size_t>(nBytes), nHeaderBytes, m_nals);
    if (nSample == 0)
        return 0; // nothing a decoder could use
    AccessUnit unit;
    unit.packet.reset(av_packet_alloc());
    if (!unit.packet || av_new_packet(unit.packet.get(), static_cast<int>(nSample)) < 0)
        return AVERROR(ENOMEM);
    WriteAnnexBSample(m_nals, unit.packet->data);
    unit.nStreamOffset = m_nOffsetBase + m_pParser->frame_offset;
    unit.nPictureOrder = m_pParser->output_picture_number;
    if (m_codec == StreamCodec::kH264 && m_pParser->picture_structure != AV_PICTURE_STRUCTURE_FRAME
        && m_pParser->picture_structure != AV_PICTURE_STRUCTURE_UNKNOWN) {
        const bool bTop = m_pParser->picture_structure == AV_PICTURE_STRUCTURE_TOP_FIELD;
        unit.structure = bTop ? PictureStructure::kTopField : PictureStructure::kBottomField;
        unit.bMatchesLastField = m_pParser->field_order == AV_FIELD_TT || m_pParser->field_order == AV_FIELD_BB;
    }

    std::vector<std::uint8_t> parameterSets;
    for (const NalSpan& nal : m_nals) {
        const int nType = NalType(m_codec, nal.pNal);
        unit.bResetsOrder = unit.bResetsOrder || ResetsOrder(m_codec, nType);
        unit.bKey = unit.bKey || IsRandomAccessPoint(m_codec, nType);
        if (IsParameterSet(m_codec, nType)) {
            const unsigned char startCode[4] = {0, 0, 0, 1};
            parameterSets.insert(parameterSets.end(), startCode, startCode + 4);
            parameterSets.insert(parameterSets.end(), nal.pNal, nal.pNal + nal.nBytes);
            unit.bHasParameterSets = true;
        }
        if (IsPictureData(m_codec, nType))
            break; // the first slice tells whether the picture is an IDR
    }
    // FFmpeg's parser calls a picture with a recovery point a key frame too.
    unit.bRecoveryPoint = m_codec == StreamCodec::kH264 && !unit.bKey && m_pParser->key_frame == 1;
    if (unit.bHasParameterSets && m_extradata.empty() && m_pParser->width > 0 && m_pParser->height > 0) {
        if (m_codec == StreamCodec::kHevc)
            m_hevcConfig = BuildHevcDecoderConfig(parameterSets, m_pParser->format);
        if (m_codec != StreamCodec::kHevc || !m_hevcConfig.empty()) {
            m_extradata = std::move(parameterSets);
            m_nWidth = m_pParser->width;
            m_nHeight = m_pParser->height;
        }
    }
    return sink.OnAccessUnit(unit);
}

int CVideoParser::FillCodecParameters(AVCodecParameters* pParameters) const
{
    pParameters->codec_type = AVMEDIA_TYPE_VIDEO;
    pParameters->codec_id = m_codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264;
    // Apple's players accept H.265 in MP4 only as "hvc1".
    pParameters->codec_tag = m_codec == StreamCodec::kHevc ? MKTAG('h', 'v', 'c', '1') : 0;
    pParameters->width = m_nWidth;
    pParameters->height = m_nHeight;
    // H.264's parameter sets go as they are (the muxer writes avcC from them);
    // H.265's as the configuration built from them (see hevc_config.h).
    const std::vector<std::uint8_t>& config = m_codec == StreamCodec::kHevc ? m_hevcConfig : m_extradata;
    pParameters->extradata = static_cast<std::uint8_t*>(av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (pParameters->extradata == nullptr)
        return AVERROR(ENOMEM);
    std::memcpy(pParameters->extradata, config.data(), config.size());
    pParameters->extradata_size = static_cast<int>(config.size());
    return 0;
}

AVRational CVideoParser::StreamFrameRate() const
{
    const AVRational rate = m_pContext->framerate;
    const bool bUsable = rate.num > 0 && rate.den > 0 && av_q2d(rate) <= kHighestFrameRate;
    return bUsable ? rate : AVRational{0, 1};
}

int CVideoParser::Profile() const { return m_pContext != nullptr ? m_pContext->profile : FF_PROFILE_UNKNOWN; }
