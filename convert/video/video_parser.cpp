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
    m_feed.emplace(codec == StreamCodec::kHevc);
    return 0;
}

// The parser is given the stream in parts, so that one that grew too long
// is let go soon after it passes the limit.
int CVideoParser::Parse(const unsigned char* pData, std::size_t nBytes, IAccessUnitSink& sink)
{
    constexpr std::size_t kPartBytes = std::size_t{256} << 10;
    bool bTooLong = false;
    for (std::size_t nAt = 0; nAt < nBytes; nAt += kPartBytes) {
        m_feed->Add(pData + nAt, std::min(kPartBytes, nBytes - nAt));
        if (const int nStatus = GiveParser(sink); nStatus < 0)
            return nStatus;
        if (m_feed->HeldSinceRelease() > static_cast<std::int64_t>(kMaxAccessUnitBytes)) {
            if (const int nStatus = Restart(false); nStatus < 0)
                return nStatus;
            bTooLong = true;
        }
    }
    return bTooLong ? kAccessUnitTooLong : 0;
}

int CVideoParser::GiveParser(IAccessUnitSink& sink)
{
    const unsigned char* pData = m_feed->Given();
    std::size_t nBytes = m_feed->GivenBytes();
    int nStatus = 0;
    while (nBytes > 0 && nStatus >= 0) {
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        const int nChunk = static_cast<int>(std::min<std::size_t>(nBytes, 1 << 30));
        const int nUsed = av_parser_parse2(m_pParser, m_pContext, &pOut, &nOut, pData, nChunk, AV_NOPTS_VALUE,
                                           AV_NOPTS_VALUE, 0);
        pData += nUsed;
        nBytes -= static_cast<std::size_t>(nUsed);
        if (nOut > 0)
            nStatus = Deliver(nOut, sink);
        else if (nUsed == 0)
            break;
    }
    m_feed->TakenGiven();
    return nStatus;
}

int CVideoParser::Discard() { return Restart(true); }

int CVideoParser::Restart(bool bLetWaitingGo)
{
    av_parser_close(m_pParser);
    m_pParser = av_parser_init(m_codec == StreamCodec::kHevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    m_feed->AwaitParameterSet(bLetWaitingGo);
    return m_pParser != nullptr ? 0 : AVERROR(ENOMEM);
}

int CVideoParser::Flush(IAccessUnitSink& sink)
{
    m_feed->End();
    if (const int nStatus = GiveParser(sink); nStatus < 0)
        return nStatus;
    for (;;) {
        std::uint8_t* pOut = nullptr;
        int nOut = 0;
        av_parser_parse2(m_pParser, m_pContext, &pOut, &nOut, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (nOut <= 0)
            return 0;
        if (int nStatus = Deliver(nOut, sink); nStatus < 0)
            return nStatus;
    }
}

// The access unit's NAL units are found once: for its sample and for what
// its first ones tell (parameter sets, the kind of picture).
int CVideoParser::Deliver(int nGivenBytes, IAccessUnitSink& sink)
{
    const std::int64_t nFrom = m_feed->StreamOffset(m_pParser->frame_offset);
    const std::int64_t nTo = m_feed->StreamOffset(m_pParser->frame_offset + nGivenBytes);
    const std::size_t nHeaderBytes = m_codec == StreamCodec::kHevc ? 2 : 1;
    m_nals.clear();
    std::size_t nSample = 0;
    m_feed->ForEachNal(nFrom, nTo, [&](const unsigned char* pNal, std::size_t nNal) {
        if (IsKeptNal(pNal, nNal, nHeaderBytes)) {
            m_nals.push_back({pNal, nNal});
            nSample += 4 + nNal;
        }
    });
    m_feed->Release(nTo); // (its bytes stay where they are until more are added)
    if (nSample == 0)
        return 0; // nothing a decoder could use
    AccessUnit unit;
    unit.packet.reset(av_packet_alloc());
    if (!unit.packet || av_new_packet(unit.packet.get(), static_cast<int>(nSample)) < 0)
        return AVERROR(ENOMEM);
    WriteAnnexBSample(m_nals, unit.packet->data);
    unit.nalSizes.reserve(m_nals.size());
    for (const NalSpan& nal : m_nals)
        unit.nalSizes.push_back(static_cast<std::uint32_t>(nal.nBytes));
    unit.nStreamOffset = nFrom;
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
