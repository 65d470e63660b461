#include "convert/mp4/mp4_movie_box.h"

#include "convert/mp4/mp4_boxes.h"

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr std::uint32_t kVideoTrackId = 1;
constexpr std::uint32_t kSoundTrackId = 2;
// The movie's timescale without sound; with sound it is the sound's rate,
// so that the sound's edits are exact to the sample.
constexpr int kMovieTimescale = 1000;
constexpr std::uint32_t kFixedOne = 0x00010000;
constexpr std::uint16_t kLanguageUndetermined = 0x55C4; // "und"
constexpr std::uint8_t kObjectTypeAac = 0x40;
constexpr std::uint8_t kStreamTypeAudio = 0x15; // audio stream (5) << 2 | reserved 1

// One edit of an edit list: nMediaTime -1 for an empty edit.
struct Edit {
    std::int64_t nDuration = 0; // in the movie's timescale
    std::int64_t nMediaTime = 0; // in the track's
};

// A track's times as the boxes give them, in the track's timescale.
struct TrackTimes {
    int nTimescale = 0;
    std::vector<std::int64_t> durations;  // of each sample
    std::vector<std::int64_t> offsets;    // composition offsets, empty when all are 0
    std::vector<Edit> edits;              // empty for none
    std::int64_t nMediaDuration = 0;
};

bool Fits32(std::int64_t nValue) { return nValue >= 0 && nValue <= std::numeric_limits<std::uint32_t>::max(); }

void Matrix(CBoxWriter& box)
{
    const std::uint32_t matrix[9] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, 0x40000000};
    for (std::uint32_t nValue : matrix)
        box.U32(nValue);
}

std::int64_t EditsDuration(const std::vector<Edit>& edits, std::int64_t nWithout)
{
    if (edits.empty())
        return nWithout;
    std::int64_t nSum = 0;
    for (const Edit& edit : edits)
        nSum += edit.nDuration;
    return nSum;
}

// The video's times; its edit list as FFmpeg's muxer writes it for the
// same packets: movie time t shows the picture of time t, the first one's
// time an empty edit when it is later than 0.
TrackTimes VideoTimes(const Mp4Movie& movie, int nMovieTimescale)
{
    TrackTimes times;
    times.nTimescale = VideoTimescale(movie.tick);
    const AVRational trackBase{1, times.nTimescale};
    const Mp4VideoTable& table = movie.videoTable;
    const std::size_t nSamples = table.dts.size();
    const std::int64_t nFrame = av_rescale_q(movie.nFrameTicks, movie.tick, trackBase);
    std::vector<std::int64_t> dts(nSamples), pts(nSamples);
    bool bOffsets = false;
    std::int64_t nEndPts = 0;
    for (std::size_t i = 0; i < nSamples; ++i) {
        dts[i] = av_rescale_q(table.dts[i], movie.tick, trackBase);
        pts[i] = av_rescale_q(table.pts[i], movie.tick, trackBase);
        bOffsets = bOffsets || pts[i] != dts[i];
        nEndPts = i == 0 ? pts[i] + nFrame : std::max(nEndPts, pts[i] + nFrame);
    }
    for (std::size_t i = 0; i < nSamples; ++i) {
        times.durations.push_back(i + 1 < nSamples ? dts[i + 1] - dts[i] : nFrame);
        if (bOffsets)
            times.offsets.push_back(pts[i] - dts[i]);
        times.nMediaDuration += times.durations.back();
    }
    if (nSamples == 0 || (!bOffsets && dts[0] == 0))
        return times;
    const std::int64_t nStartDts = dts[0], nStartOffset = pts[0] - dts[0];
    std::int64_t nDuration = av_rescale_rnd(nEndPts - pts[0], nMovieTimescale, times.nTimescale, AV_ROUND_UP);
    const std::int64_t nDelay = av_rescale_rnd(pts[0], nMovieTimescale, times.nTimescale, AV_ROUND_DOWN);
    if (nDelay > 0) {
        times.edits.push_back({nDelay, -1});
        times.edits.push_back({nDuration, nStartOffset});
    } else {
        nDuration += nDelay;
        times.edits.push_back({nDuration, -std::min<std::int64_t>(nStartDts, 0)});
    }
    return times;
}

// The sound's times: the encoder's delay edited out, the edit as long as
// the recorded sound, an empty edit for a late start.
TrackTimes SoundTimes(const Mp4Movie& movie, int nMovieTimescale)
{
    TrackTimes times;
    times.nTimescale = movie.sound->nSampleRate;
    for (std::uint32_t nDuration : movie.soundTable.durations) {
        times.durations.push_back(nDuration);
        times.nMediaDuration += nDuration;
    }
    const std::int64_t nDelay = std::clamp<std::int64_t>(movie.nSoundDelay, 0, times.nMediaDuration);
    const std::int64_t nSamples = std::clamp<std::int64_t>(movie.nSoundSamples, 0, times.nMediaDuration - nDelay);
    const AVRational soundBase{1, times.nTimescale}, movieBase{1, nMovieTimescale};
    if (movie.nSoundStart > 0)
        times.edits.push_back({av_rescale_q(movie.nSoundStart, soundBase, movieBase), -1});
    times.edits.push_back({av_rescale_q_rnd(nSamples, soundBase, movieBase, AV_ROUND_UP), nDelay});
    return times;
}

template <typename Value>
std::vector<std::pair<std::uint32_t, Value>> Runs(const std::vector<Value>& values)
{
    std::vector<std::pair<std::uint32_t, Value>> runs;
    for (const Value& value : values) {
        if (!runs.empty() && runs.back().second == value)
            ++runs.back().first;
        else
            runs.emplace_back(1, value);
    }
    return runs;
}

void Elst(CBoxWriter& box, const std::vector<Edit>& edits)
{
    if (edits.empty())
        return;
    bool bWide = false;
    for (const Edit& edit : edits)
        bWide = bWide || !Fits32(edit.nDuration) || edit.nMediaTime > std::numeric_limits<std::int32_t>::max();
    const int nBytes = bWide ? 8 : 4;
    auto edts = box.Box("edts");
    auto elst = box.FullBox("elst", bWide ? 1 : 0, 0);
    box.U32(edits.size());
    for (const Edit& edit : edits) {
        box.Be(static_cast<std::uint64_t>(edit.nDuration), nBytes);
        box.Be(static_cast<std::uint64_t>(edit.nMediaTime), nBytes);
        box.U32(kFixedOne); // rate 1
    }
}

void Tkhd(CBoxWriter& box, std::uint32_t nTrackId, std::int64_t nDuration, bool bSound, int nWidth, int nHeight)
{
    const bool bWide = !Fits32(nDuration);
    auto tkhd = box.FullBox("tkhd", bWide ? 1 : 0, 0x000003); // enabled, in the movie
    const int nBytes = bWide ? 8 : 4;
    box.Be(0, nBytes);
    box.Be(0, nBytes);
    box.U32(nTrackId);
    box.U32(0);
    box.Be(static_cast<std::uint64_t>(nDuration), nBytes);
    box.Zeros(8);
    box.U16(0);                        // layer
    box.U16(bSound ? 1 : 0);           // alternate group
    box.U16(bSound ? 0x0100 : 0);      // volume
    box.U16(0);
    Matrix(box);
    box.U32(static_cast<std::uint32_t>(nWidth) << 16);
    box.U32(static_cast<std::uint32_t>(nHeight) << 16);
}

void Mdhd(CBoxWriter& box, const TrackTimes& times)
{
    const bool bWide = !Fits32(times.nMediaDuration);
    auto mdhd = box.FullBox("mdhd", bWide ? 1 : 0, 0);
    const int nBytes = bWide ? 8 : 4;
    box.Be(0, nBytes);
    box.Be(0, nBytes);
    box.U32(static_cast<std::uint32_t>(times.nTimescale));
    box.Be(static_cast<std::uint64_t>(times.nMediaDuration), nBytes);
    box.U16(kLanguageUndetermined);
    box.U16(0);
}

void Hdlr(CBoxWriter& box, const char* pType, const char* pName)
{
    auto hdlr = box.FullBox("hdlr", 0, 0);
    box.U32(0);
    box.FourCc(pType);
    box.Zeros(12);
    box.Bytes(reinterpret_cast<const std::uint8_t*>(pName), std::strlen(pName) + 1);
}

void Dinf(CBoxWriter& box)
{
    auto dinf = box.Box("dinf");
    auto dref = box.FullBox("dref", 0, 0);
    box.U32(1);
    auto url = box.FullBox("url ", 0, 1); // the media is in this file
}

// Buffer size and bit rates of a track's samples: the largest sample, the
// most bits in any second from a sample's start, the mean.
struct Rates {
    std::uint32_t nBufferBytes = 0;
    std::uint32_t nMaxBitrate = 0;
    std::uint32_t nAvgBitrate = 0;
};

Rates TrackRates(const std::vector<std::uint32_t>& sizes, const std::vector<std::int64_t>& durations, int nTimescale)
{
    Rates rates;
    std::vector<std::int64_t> starts(sizes.size());
    std::int64_t nTime = 0;
    std::uint64_t nTotal = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        starts[i] = nTime;
        nTime += durations[i];
        nTotal += sizes[i];
        rates.nBufferBytes = std::max(rates.nBufferBytes, sizes[i]);
    }
    std::uint64_t nWindow = 0, nMaxWindow = 0;
    for (std::size_t nFirst = 0, nEnd = 0; nFirst < sizes.size(); ++nFirst) {
        while (nEnd < sizes.size() && starts[nEnd] < starts[nFirst] + nTimescale)
            nWindow += sizes[nEnd++];
        nMaxWindow = std::max(nMaxWindow, nWindow);
        nWindow -= sizes[nFirst];
    }
    const auto Clamp = [](std::uint64_t nValue) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(nValue, std::numeric_limits<std::uint32_t>::max()));
    };
    rates.nMaxBitrate = Clamp(nMaxWindow * 8);
    if (nTime > 0)
        rates.nAvgBitrate = Clamp(static_cast<std::uint64_t>(av_rescale(static_cast<std::int64_t>(nTotal) * 8, nTimescale, nTime)));
    return rates;
}

void Btrt(CBoxWriter& box, const Rates& rates)
{
    auto btrt = box.Box("btrt");
    box.U32(rates.nBufferBytes);
    box.U32(rates.nMaxBitrate);
    box.U32(rates.nAvgBitrate);
}

void VisualSampleEntry(CBoxWriter& box, const Mp4VideoTrack& video, const Rates& rates)
{
    const bool bHevc = video.codec == StreamCodec::kHevc;
    auto entry = box.Box(bHevc ? "hvc1" : "avc1");
    box.Zeros(6);
    box.U16(1); // data reference index
    box.Zeros(16);
    box.U16(static_cast<std::uint64_t>(video.nWidth));
    box.U16(static_cast<std::uint64_t>(video.nHeight));
    box.U32(0x00480000); // 72 dpi
    box.U32(0x00480000);
    box.U32(0);
    box.U16(1); // frame count
    box.Zeros(32); // compressor name
    box.U16(0x0018);
    box.U16(0xFFFF);
    {
        auto config = box.Box(bHevc ? "hvcC" : "avcC");
        box.Bytes(video.decoderConfig);
    }
    Btrt(box, rates);
}

void AudioSampleEntry(CBoxWriter& box, const Mp4SoundTrack& sound, const Rates& rates)
{
    auto entry = box.Box("mp4a");
    box.Zeros(6);
    box.U16(1);
    box.Zeros(8);
    box.U16(static_cast<std::uint64_t>(sound.nChannels));
    box.U16(16); // sample size
    box.U16(0);
    box.U16(0);
    box.U32(static_cast<std::uint32_t>(sound.nSampleRate <= 0xFFFF ? sound.nSampleRate : 0) << 16);
    auto esds = box.FullBox("esds", 0, 0);
    auto es = box.Descriptor(0x03);
    box.U16(kSoundTrackId);
    box.U8(0);
    {
        auto config = box.Descriptor(0x04);
        box.U8(kObjectTypeAac);
        box.U8(kStreamTypeAudio);
        box.U24(std::min<std::uint32_t>(rates.nBufferBytes, 0xFFFFFF));
        box.U32(rates.nMaxBitrate);
        box.U32(rates.nAvgBitrate);
        auto specific = box.Descriptor(0x05);
        box.Bytes(sound.decoderConfig);
    }
    auto sl = box.Descriptor(0x06);
    box.U8(0x02); // predefined for MP4 files
}

void Stts(CBoxWriter& box, const std::vector<std::int64_t>& durations)
{
    const auto runs = Runs(durations);
    auto stts = box.FullBox("stts", 0, 0);
    box.U32(runs.size());
    for (const auto& [nCount, nDuration] : runs) {
        box.U32(nCount);
        box.U32(static_cast<std::uint64_t>(nDuration));
    }
}

void Ctts(CBoxWriter& box, const std::vector<std::int64_t>& offsets)
{
    if (offsets.empty())
        return;
    const bool bNegative = std::any_of(offsets.begin(), offsets.end(), [](std::int64_t n) { return n < 0; });
    const auto runs = Runs(offsets);
    auto ctts = box.FullBox("ctts", bNegative ? 1 : 0, 0);
    box.U32(runs.size());
    for (const auto& [nCount, nOffset] : runs) {
        box.U32(nCount);
        box.U32(static_cast<std::uint64_t>(nOffset));
    }
}

void Stss(CBoxWriter& box, const Mp4VideoTable& table)
{
    if (table.syncSamples.size() == table.sizes.size())
        return; // every sample is one
    auto stss = box.FullBox("stss", 0, 0);
    box.U32(table.syncSamples.size());
    for (std::uint32_t nSample : table.syncSamples)
        box.U32(nSample);
}

void Stsz(CBoxWriter& box, const std::vector<std::uint32_t>& sizes)
{
    auto stsz = box.FullBox("stsz", 0, 0);
    const bool bSame = !sizes.empty() && std::all_of(sizes.begin(), sizes.end(), [&](std::uint32_t n) { return n == sizes[0]; });
    box.U32(bSame ? sizes[0] : 0);
    box.U32(sizes.size());
    if (!bSame)
        for (std::uint32_t nSize : sizes)
            box.U32(nSize);
}

void Stsc(CBoxWriter& box, const std::vector<std::uint32_t>& chunkSamples)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries; // first chunk, samples
    for (std::size_t i = 0; i < chunkSamples.size(); ++i)
        if (entries.empty() || entries.back().second != chunkSamples[i])
            entries.emplace_back(static_cast<std::uint32_t>(i + 1), chunkSamples[i]);
    auto stsc = box.FullBox("stsc", 0, 0);
    box.U32(entries.size());
    for (const auto& [nFirst, nSamples] : entries) {
        box.U32(nFirst);
        box.U32(nSamples);
        box.U32(1); // sample description
    }
}

void Stco(CBoxWriter& box, const std::vector<std::uint64_t>& offsets)
{
    const bool bWide = !offsets.empty() && offsets.back() > std::numeric_limits<std::uint32_t>::max();
    auto stco = box.FullBox(bWide ? "co64" : "stco", 0, 0);
    box.U32(offsets.size());
    for (std::uint64_t nOffset : offsets)
        box.Be(nOffset, bWide ? 8 : 4);
}

// The roll-recovery group: one description per distance, in the order met.
void RollGroup(CBoxWriter& box, const std::vector<std::int16_t>& distances)
{
    if (distances.empty())
        return;
    std::vector<std::int16_t> descriptions;
    std::vector<std::uint32_t> indices;
    for (std::int16_t nDistance : distances) {
        if (nDistance == 0) {
            indices.push_back(0);
            continue;
        }
        auto it = std::find(descriptions.begin(), descriptions.end(), nDistance);
        if (it == descriptions.end())
            it = descriptions.insert(descriptions.end(), nDistance);
        indices.push_back(static_cast<std::uint32_t>(it - descriptions.begin() + 1));
    }
    {
        auto sgpd = box.FullBox("sgpd", 1, 0);
        box.FourCc("roll");
        box.U32(2); // default length
        box.U32(descriptions.size());
        for (std::int16_t nDistance : descriptions)
            box.U16(static_cast<std::uint16_t>(nDistance));
    }
    const auto runs = Runs(indices);
    auto sbgp = box.FullBox("sbgp", 0, 0);
    box.FourCc("roll");
    box.U32(runs.size());
    for (const auto& [nCount, nIndex] : runs) {
        box.U32(nCount);
        box.U32(nIndex);
    }
}

void VideoTrak(CBoxWriter& box, const Mp4Movie& movie, const TrackTimes& times, int nMovieTimescale)
{
    const Mp4VideoTable& table = movie.videoTable;
    auto trak = box.Box("trak");
    const std::int64_t nMovieDuration = av_rescale_rnd(times.nMediaDuration, nMovieTimescale, times.nTimescale, AV_ROUND_UP);
    Tkhd(box, kVideoTrackId, EditsDuration(times.edits, nMovieDuration), false, movie.video.nWidth, movie.video.nHeight);
    Elst(box, times.edits);
    auto mdia = box.Box("mdia");
    Mdhd(box, times);
    Hdlr(box, "vide", "VideoHandler");
    auto minf = box.Box("minf");
    {
        auto vmhd = box.FullBox("vmhd", 0, 1);
        box.Zeros(8); // graphics mode, colour
    }
    Dinf(box);
    auto stbl = box.Box("stbl");
    {
        auto stsd = box.FullBox("stsd", 0, 0);
        box.U32(1);
        VisualSampleEntry(box, movie.video, TrackRates(table.sizes, times.durations, times.nTimescale));
    }
    Stts(box, times.durations);
    Ctts(box, times.offsets);
    Stss(box, table);
    Stsz(box, table.sizes);
    Stsc(box, table.chunkSamples);
    Stco(box, table.chunkOffsets);
    RollGroup(box, table.rollDistances);
}

void SoundTrak(CBoxWriter& box, const Mp4Movie& movie, const TrackTimes& times)
{
    const Mp4SoundTable& table = movie.soundTable;
    auto trak = box.Box("trak");
    Tkhd(box, kSoundTrackId, EditsDuration(times.edits, 0), true, 0, 0);
    Elst(box, times.edits);
    auto mdia = box.Box("mdia");
    Mdhd(box, times);
    Hdlr(box, "soun", "SoundHandler");
    auto minf = box.Box("minf");
    {
        auto smhd = box.FullBox("smhd", 0, 0);
        box.U32(0); // balance, reserved
    }
    Dinf(box);
    auto stbl = box.Box("stbl");
    {
        auto stsd = box.FullBox("stsd", 0, 0);
        box.U32(1);
        AudioSampleEntry(box, *movie.sound, TrackRates(table.sizes, times.durations, times.nTimescale));
    }
    Stts(box, times.durations);
    Stsz(box, table.sizes);
    Stsc(box, table.chunkSamples);
    Stco(box, table.chunkOffsets);
}

} // namespace

int VideoTimescale(AVRational tick)
{
    int nTimescale = tick.den > 0 ? tick.den : 1;
    while (nTimescale < 10000)
        nTimescale *= 2;
    return nTimescale;
}

std::vector<std::uint8_t> BuildFtyp(StreamCodec codec)
{
    CBoxWriter box;
    {
        auto ftyp = box.Box("ftyp");
        box.FourCc("isom");
        box.U32(0x200);
        box.FourCc("isom");
        box.FourCc("iso2"); // at kFtypNegativeOffsetsBrand
        if (codec == StreamCodec::kH264)
            box.FourCc("avc1");
        box.FourCc("mp41");
    }
    return box.Data();
}

bool HasNegativeOffsets(const Mp4VideoTable& table)
{
    for (std::size_t i = 0; i < table.pts.size(); ++i)
        if (table.pts[i] < table.dts[i])
            return true;
    return false;
}

std::vector<std::uint8_t> BuildMoov(const Mp4Movie& movie)
{
    const int nMovieTimescale = movie.sound ? movie.sound->nSampleRate : kMovieTimescale;
    const TrackTimes video = VideoTimes(movie, nMovieTimescale);
    std::optional<TrackTimes> sound;
    if (movie.sound)
        sound = SoundTimes(movie, nMovieTimescale);
    std::int64_t nDuration = EditsDuration(
        video.edits, av_rescale_rnd(video.nMediaDuration, nMovieTimescale, video.nTimescale, AV_ROUND_UP));
    if (sound)
        nDuration = std::max(nDuration, EditsDuration(sound->edits, 0));

    CBoxWriter box;
    {
        auto moov = box.Box("moov");
        {
            const bool bWide = !Fits32(nDuration);
            auto mvhd = box.FullBox("mvhd", bWide ? 1 : 0, 0);
            const int nBytes = bWide ? 8 : 4;
            box.Be(0, nBytes); // creation and modification time: none, so that runs agree
            box.Be(0, nBytes);
            box.U32(static_cast<std::uint32_t>(nMovieTimescale));
            box.Be(static_cast<std::uint64_t>(nDuration), nBytes);
            box.U32(kFixedOne); // rate
            box.U16(0x0100);    // volume
            box.Zeros(10);
            Matrix(box);
            box.Zeros(24);
            box.U32(sound ? kSoundTrackId + 1 : kVideoTrackId + 1); // next track
        }
        VideoTrak(box, movie, video, nMovieTimescale);
        if (sound)
            SoundTrak(box, movie, *sound);
    }
    return box.Data();
}
