/*
 * Records the video samples' times as they are written and, at the end, turns the kept tables into
 * the ftyp and moov boxes. WriteMoov first derives each track's timescale, durations and edits,
 * since the movie header needs the longest duration before the tracks follow. A box lasts as long
 * as the variable that holds it, so braces and declaration order make the nesting. Tables of runs
 * are walked twice, once to count the entries and once to write them, so the movie's tables must
 * stay unchanged until WriteTo is done.
 */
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
// 1.0 as a 16.16 fixed-point number.
constexpr std::uint32_t kFixedOne = 0x00010000;
// Three letters of five bits, each less 0x60: u is 0x15, n is 0x0E and d is 0x04, packed to
// 0x55C4.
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
    // Kept values are multiplied by this before they go into a box; sound durations are kept in
    // the track's units already, so it stays 1 there.
    std::int64_t nScale = 1;        // units of the timescale in one kept unit (a video tick)
    std::int64_t nLastDuration = 0; // the video's last sample's: a picture's
    std::vector<Edit> edits;        // empty for none
    std::int64_t nMediaDuration = 0;
};

// Gives visit(count, value) the runs put into it, runs of equal values joined.
template <typename Visit>
class CJoinedRuns {
public:
    // Keeps a reference only: the visitor must outlive this object.
    explicit CJoinedRuns(Visit& visit) : m_visit(visit) {}
    void Put(std::uint32_t nMore, std::int64_t nNext)
    {
        // A run is held back until a different value comes, so the last one is given only by
        // Finish. Put(3, 10), Put(2, 10), Put(1, 12) and Finish give (5, 10) and (1, 12).
        if (m_nCount > 0 && nNext == m_nValue) {
            m_nCount += nMore;
            return;
        }
        if (m_nCount > 0)
            m_visit(m_nCount, m_nValue);
        m_nCount = nMore;
        m_nValue = nNext;
    }
    void Finish()
    {
        if (m_nCount > 0)
            m_visit(m_nCount, m_nValue);
    }

private:
    Visit& m_visit;
    std::uint32_t m_nCount = 0;
    std::int64_t m_nValue = 0;
};

// The runs of a kept list in the track's units, with a last value of
// *pLast, runs of equal values joined.
template <typename Visit>
void ScaledRuns(const CRunList& list, std::int64_t nScale, const std::int64_t* pLast, Visit visit)
{
    CJoinedRuns<Visit> runs(visit);
    CRunList::CReader reader(list);
    std::uint32_t nRun = 0;
    std::int64_t nRunValue = 0;
    while (reader.NextRun(nRun, nRunValue))
        runs.Put(nRun, nRunValue * nScale);
    // Steps between samples are one fewer than the samples, and this adds the missing one. It goes
    // through the same joining: two steps of 512 and a last value of 512 make one run (3, 512).
    if (pLast != nullptr)
        runs.Put(1, *pLast);
    runs.Finish();
}

// The durations of a track's samples one at a time, in its units.
class CDurations {
public:
    CDurations(const CRunList& list, const TrackTimes& times) : m_reader(list), m_times(times) {}
    std::int64_t Next()
    {
        std::int64_t nValue = 0;
        // Past the end of the list comes the last duration, which the video needs as its list
        // holds only the steps between samples.
        return m_reader.Next(nValue) ? nValue * m_times.nScale : m_times.nLastDuration;
    }

private:
    CRunList::CReader m_reader;
    const TrackTimes& m_times;
};

bool Fits32(std::int64_t nValue) { return nValue >= 0 && nValue <= std::numeric_limits<std::uint32_t>::max(); }

void Matrix(CBoxWriter& box)
{
    // The identity matrix. The last element is 1.0 too, but in 2.30 fixed point where the other
    // ones are in 16.16.
    const std::uint32_t matrix[9] = {kFixedOne, 0, 0, 0, kFixedOne, 0, 0, 0, 0x40000000};
    for (std::uint32_t nValue : matrix)
        box.U32(nValue);
}

// The track's length on the movie's timeline, empty edits included; nWithout, in the movie's
// timescale, stands in when there is no edit list.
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
    const Mp4VideoTable& table = movie.videoTable;
    // The timescale is the tick's denominator doubled: a tick is a whole
    // number of its units, the times exact (as rescaling would round them).
    times.nScale = movie.tick.num * (times.nTimescale / movie.tick.den);
    const std::int64_t nFrame = movie.nFrameTicks * times.nScale;
    times.nLastDuration = nFrame;
    if (table.sizes.Empty())
        return times;
    // The last sample has no following one to measure to, so one frame is added: decode times 0 to
    // 3 at 512 units a tick give 3 * 512 + 512 = 2048.
    times.nMediaDuration = (table.nLastDts - table.nFirstDts) * times.nScale + nFrame;
    const std::int64_t nFirstDts = table.nFirstDts * times.nScale, nFirstPts = table.nFirstPts * times.nScale;
    // The greatest presentation time is used, not the last sample's: with reordered pictures the
    // last one decoded need not be the last one shown.
    const std::int64_t nEndPts = table.nMaxPts * times.nScale + nFrame;
    // Presentation equals decoding and both start at 0, so the plain timeline is right without
    // edits.
    if (!table.bOffsets && nFirstDts == 0)
        return times;
    const std::int64_t nStartDts = nFirstDts, nStartOffset = nFirstPts - nFirstDts;
    // Rounded up so that the last picture is not cut short by a coarser movie timescale.
    std::int64_t nDuration = av_rescale_rnd(nEndPts - nFirstPts, nMovieTimescale, times.nTimescale, AV_ROUND_UP);
    const std::int64_t nDelay = av_rescale_rnd(nFirstPts, nMovieTimescale, times.nTimescale, AV_ROUND_DOWN);
    if (nDelay > 0) {
        // Media time counts from the first decode time, so the first picture lies at its offset.
        // At timescale 12800, with a first decode time of 0, a first presentation time of 1024 and
        // an end at 3072, a movie timescale of 1000 gives an empty edit of 80 and then 160 from
        // media time 1024.
        times.edits.push_back({nDelay, -1});
        times.edits.push_back({nDuration, nStartOffset});
    } else {
        // The delay is 0 or negative here: what would be shown before movie time 0 is taken off
        // the duration. The media time is where time 0 lies after the first decode time: a first
        // decode time of -1024 gives 1024.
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
    ScaledRuns(movie.soundTable.durations, 1, nullptr,
               [&](std::uint32_t nCount, std::int64_t nDuration) { times.nMediaDuration += nCount * nDuration; });
    // Both clamps keep the edit inside the media. With 10240 units of media, a delay of 1024 and
    // 10000 samples asked for, 9216 are left and used.
    const std::int64_t nDelay = std::clamp<std::int64_t>(movie.nSoundDelay, 0, times.nMediaDuration);
    const std::int64_t nSamples = std::clamp<std::int64_t>(movie.nSoundSamples, 0, times.nMediaDuration - nDelay);
    const AVRational soundBase{1, times.nTimescale}, movieBase{1, nMovieTimescale};
    // WriteMoov passes the sound's rate as the movie's timescale, so this conversion and the next
    // leave the numbers as they are.
    if (movie.nSoundStart > 0)
        times.edits.push_back({av_rescale_q(movie.nSoundStart, soundBase, movieBase), -1});
    // Added in every case, so the sound's edit list is never empty and the fallback of 0 given to
    // EditsDuration for it is not used.
    times.edits.push_back({av_rescale_q_rnd(nSamples, soundBase, movieBase, AV_ROUND_UP), nDelay});
    return times;
}

void Elst(CBoxWriter& box, const std::vector<Edit>& edits)
{
    if (edits.empty())
        return;
    bool bWide = false;
    // One value too large for 32 bits makes all entries 64-bit, as the box's version holds for the
    // whole list. The duration field is unsigned but the media time is signed, hence the two
    // limits.
    for (const Edit& edit : edits)
        bWide = bWide || !Fits32(edit.nDuration) || edit.nMediaTime > std::numeric_limits<std::int32_t>::max();
    const int nBytes = bWide ? 8 : 4;
    auto edts = box.Box("edts");
    auto elst = box.FullBox("elst", bWide ? 1 : 0, 0);
    box.U32(edits.size());
    for (const Edit& edit : edits) {
        box.Be(static_cast<std::uint64_t>(edit.nDuration), nBytes);
        // The -1 of an empty edit becomes all one bits, which reads as -1 at either width.
        box.Be(static_cast<std::uint64_t>(edit.nMediaTime), nBytes);
        box.U32(kFixedOne); // rate 1
    }
}

// nDuration is in the movie's timescale, unlike the duration in Mdhd, which is in the track's own.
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
    // Width and height are 16.16 fixed point: 1920 becomes 0x07800000. The sound track passes 0
    // for both.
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
    // The length takes in the terminating zero, which ends the name in the box.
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

// The first pass finds the largest sample, the total and the length. The second slides a window of
// one second over the samples; each enters and leaves it once, so the cost stays linear. The
// readers only go forward, so each position that moves at its own pace has its own CDurations.
Rates TrackRates(const CBlockList<std::uint32_t>& sizes, const CRunList& durations, const TrackTimes& times)
{
    Rates rates;
    const std::size_t nSamples = sizes.Size();
    const std::int64_t nTimescale = times.nTimescale;
    std::int64_t nTime = 0;
    std::uint64_t nTotal = 0;
    CDurations all(durations, times);
    for (std::size_t i = 0; i < nSamples; ++i) {
        nTime += all.Next();
        nTotal += sizes[i];
        rates.nBufferBytes = std::max(rates.nBufferBytes, sizes[i]);
    }
    std::uint64_t nWindow = 0, nMaxWindow = 0;
    CDurations firsts(durations, times), ends(durations, times);
    std::int64_t nFirstStart = 0, nEndStart = 0;
    for (std::size_t nFirst = 0, nEnd = 0; nFirst < nSamples; ++nFirst) {
        // Takes the samples that start less than a second after the first: at 12800 units a second
        // and 512 a sample that is 25, and with 1000 bytes each the rate is 200000 bits.
        while (nEnd < nSamples && nEndStart < nFirstStart + nTimescale) {
            nWindow += sizes[nEnd++];
            nEndStart += ends.Next();
        }
        nMaxWindow = std::max(nMaxWindow, nWindow);
        // The first sample is in the window by now, as a timescale above 0 lets the loop take at
        // least that one; otherwise this unsigned difference would wrap.
        nWindow -= sizes[nFirst];
        nFirstStart += firsts.Next();
    }
    const auto Clamp = [](std::uint64_t nValue) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(nValue, std::numeric_limits<std::uint32_t>::max()));
    };
    rates.nMaxBitrate = Clamp(nMaxWindow * 8);
    // A track without length keeps a mean of 0 instead of dividing by 0. av_rescale keeps the
    // product from overflowing 64 bits on the way.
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
    // With these two entry types the parameter sets stand in the configuration box, not in the
    // samples.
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
    // Colour depth 24, followed by the field the format fixes at -1.
    box.U16(0x0018);
    box.U16(0xFFFF);
    {
        // The braces end the configuration before btrt, which is its sibling in the sample entry
        // and not its child.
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
    // The field is 16.16, so a rate above 65535 does not fit and is given as 0: 48000 becomes
    // 0xBB800000, 96000 becomes 0. The timescale in mdhd carries the rate in both cases.
    box.U32(static_cast<std::uint32_t>(sound.nSampleRate <= 0xFFFF ? sound.nSampleRate : 0) << 16);
    auto esds = box.FullBox("esds", 0, 0);
    auto es = box.Descriptor(0x03);
    box.U16(kSoundTrackId);
    box.U8(0);
    {
        // Descriptor 5 nests in this one; the braces end both before descriptor 6, which belongs
        // to the outer one.
        auto config = box.Descriptor(0x04);
        box.U8(kObjectTypeAac);
        box.U8(kStreamTypeAudio);
        // The field has 24 bits, so a larger size is capped and not cut to its low bits.
        box.U24(std::min<std::uint32_t>(rates.nBufferBytes, 0xFFFFFF));
        box.U32(rates.nMaxBitrate);
        box.U32(rates.nAvgBitrate);
        auto specific = box.Descriptor(0x05);
        box.Bytes(sound.decoderConfig);
    }
    auto sl = box.Descriptor(0x06);
    box.U8(0x02); // predefined for MP4 files
}

// A table of runs (count, value) as 32-bit pairs: forEachRun(visit) gives them.
template <typename ForEachRun>
void RunEntries(CBoxWriter& box, ForEachRun forEachRun)
{
    std::size_t nRuns = 0;
    // The count stands before the entries and also fixes their size, 8 bytes each, so forEachRun
    // must give the same runs on both walks.
    forEachRun([&](std::uint32_t, std::int64_t) { ++nRuns; });
    box.U32(nRuns);
    // forEachRun is copied into the function, which may run after this one has returned; what it
    // refers to must live until the box is written.
    box.Later(nRuns * 8, [forEachRun](CBoxPieces& out) {
        forEachRun([&](std::uint32_t nCount, std::int64_t nValue) {
            out.U32(nCount);
            // A negative offset keeps its two's complement form: -512 is written as 0xFFFFFE00.
            out.U32(static_cast<std::uint64_t>(nValue));
        });
    });
}

// bLast is set for the video, whose list holds steps between samples, and not for the sound, whose
// list is taken as it stands.
void Stts(CBoxWriter& box, const CRunList& durations, const TrackTimes& times, bool bLast)
{
    auto stts = box.FullBox("stts", 0, 0);
    const std::int64_t nScale = times.nScale, nLast = times.nLastDuration;
    RunEntries(box, [&durations, nScale, nLast, bLast](auto visit) {
        ScaledRuns(durations, nScale, bLast ? &nLast : nullptr, visit);
    });
}

void Ctts(CBoxWriter& box, const Mp4VideoTable& table, const TrackTimes& times)
{
    if (!table.bOffsets)
        return;
    // Version 1 makes the offsets signed; in version 0 a negative one would read as a huge delay.
    auto ctts = box.FullBox("ctts", table.bNegativeOffsets ? 1 : 0, 0);
    const std::int64_t nScale = times.nScale;
    RunEntries(box, [&table, nScale](auto visit) { ScaledRuns(table.offsets, nScale, nullptr, visit); });
}

// nBytes-byte entries, one of each value of list.
template <typename Value>
void Entries(CBoxWriter& box, const CBlockList<Value>& list, int nBytes)
{
    box.Later(list.Size() * static_cast<std::size_t>(nBytes), [&list, nBytes](CBoxPieces& out) {
        list.ForEach([&](const Value& value) { out.Be(static_cast<std::uint64_t>(value), nBytes); });
    });
}

void Stss(CBoxWriter& box, const Mp4VideoTable& table)
{
    // Leaving the box out means that all samples are sync samples, while a box with no entries
    // means that none is.
    if (table.syncSamples.Size() == table.sizes.Size())
        return; // every sample is one
    auto stss = box.FullBox("stss", 0, 0);
    box.U32(table.syncSamples.Size());
    Entries(box, table.syncSamples, 4);
}

void Stsz(CBoxWriter& box, const CBlockList<std::uint32_t>& sizes)
{
    auto stsz = box.FullBox("stsz", 0, 0);
    // Starts false for an empty list, so that sizes[0] is not read there. With equal sizes the one
    // value replaces the table: three samples of 400 bytes give 400 and the count 3.
    bool bSame = !sizes.Empty();
    if (bSame)
        sizes.ForEach([&](std::uint32_t n) { bSame = bSame && n == sizes[0]; });
    box.U32(bSame ? sizes[0] : 0);
    box.U32(sizes.Size());
    if (!bSame)
        Entries(box, sizes, 4);
}

// The chunks by runs of equal sample counts: visit(first chunk, samples).
template <typename Visit>
void ChunkRuns(const CBlockList<std::uint32_t>& chunkSamples, Visit visit)
{
    std::uint32_t nChunk = 0, nLast = 0;
    chunkSamples.ForEach([&](std::uint32_t nSamples) {
        ++nChunk;
        // The first chunk is tested by its number, as nLast has no real value yet. Chunks of 10,
        // 10, 10 and 4 samples give (1, 10) and (4, 4).
        if (nChunk == 1 || nSamples != nLast)
            visit(nChunk, nSamples);
        nLast = nSamples;
    });
}

void Stsc(CBoxWriter& box, const CBlockList<std::uint32_t>& chunkSamples)
{
    std::size_t nEntries = 0;
    ChunkRuns(chunkSamples, [&](std::uint32_t, std::uint32_t) { ++nEntries; });
    auto stsc = box.FullBox("stsc", 0, 0);
    box.U32(nEntries);
    box.Later(nEntries * 12, [&chunkSamples](CBoxPieces& out) {
        ChunkRuns(chunkSamples, [&](std::uint32_t nFirst, std::uint32_t nSamples) {
            out.U32(nFirst);
            out.U32(nSamples);
            out.U32(1); // sample description
        });
    });
}

void Stco(CBoxWriter& box, const CBlockList<std::uint64_t>& offsets)
{
    // Looking at the last offset is enough only because chunks are kept in the order written, with
    // rising offsets.
    const bool bWide = !offsets.Empty() && offsets.Back() > std::numeric_limits<std::uint32_t>::max();
    auto stco = box.FullBox(bWide ? "co64" : "stco", 0, 0);
    box.U32(offsets.Size());
    Entries(box, offsets, bWide ? 8 : 4);
}

// The samples' group indices (from 1 in descriptions, 0 for none) in runs.
template <typename Visit>
void RollRuns(const Mp4VideoTable& table, const std::vector<std::int16_t>& descriptions, Visit visit)
{
    CJoinedRuns<Visit> runs(visit);
    // The points must come in rising sample order; gaps between them become runs of group 0. With
    // 6 samples and one point at sample 3 the runs are (2, 0), (1, 1) and (3, 0).
    std::uint32_t nNextSample = 1;
    table.rollPoints.ForEach([&](const Mp4RollPoint& point) {
        if (point.nSample > nNextSample)
            runs.Put(point.nSample - nNextSample, 0);
        // Found in every case, as RollGroup collected the descriptions from these same points.
        const auto it = std::find(descriptions.begin(), descriptions.end(), point.nDistance);
        runs.Put(1, it - descriptions.begin() + 1);
        nNextSample = point.nSample + 1;
    });
    if (table.sizes.Size() >= nNextSample)
        runs.Put(static_cast<std::uint32_t>(table.sizes.Size() - nNextSample + 1), 0);
    runs.Finish();
}

// The roll-recovery group: one description per distance, in the order met.
void RollGroup(CBoxWriter& box, const Mp4VideoTable& table)
{
    if (table.rollPoints.Empty())
        return;
    std::vector<std::int16_t> descriptions;
    table.rollPoints.ForEach([&](const Mp4RollPoint& point) {
        if (std::find(descriptions.begin(), descriptions.end(), point.nDistance) == descriptions.end())
            descriptions.push_back(point.nDistance);
    });
    {
        auto sgpd = box.FullBox("sgpd", 1, 0);
        box.FourCc("roll");
        // Each description is one 16-bit distance, so 2 bytes.
        box.U32(2); // default length
        box.U32(descriptions.size());
        for (std::int16_t nDistance : descriptions)
            box.U16(static_cast<std::uint16_t>(nDistance));
    }
    auto sbgp = box.FullBox("sbgp", 0, 0);
    box.FourCc("roll");
    // descriptions is local and is captured by copy, since the entries are written after this
    // function returns; table belongs to the movie and is referred to.
    RunEntries(box, [&table, descriptions](auto visit) { RollRuns(table, descriptions, visit); });
}

void VideoTrak(CBoxWriter& box, const Mp4Movie& movie, const TrackTimes& times, int nMovieTimescale)
{
    const Mp4VideoTable& table = movie.videoTable;
    auto trak = box.Box("trak");
    // Used only when the video has no edits; tkhd wants the movie's timescale, so the media
    // duration is converted.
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
        VisualSampleEntry(box, movie.video, TrackRates(table.sizes, table.dtsSteps, times));
    }
    Stts(box, table.dtsSteps, times, true);
    Ctts(box, table, times);
    Stss(box, table);
    Stsz(box, table.sizes);
    Stsc(box, table.chunkSamples);
    Stco(box, table.chunkOffsets);
    RollGroup(box, table);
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
        AudioSampleEntry(box, *movie.sound, TrackRates(table.sizes, table.durations, times));
    }
    Stts(box, table.durations, times, false);
    Stsz(box, table.sizes);
    Stsc(box, table.chunkSamples);
    Stco(box, table.chunkOffsets);
}

} // namespace

int VideoTimescale(AVRational tick)
{
    // A denominator of 0 would stay 0 however often doubled, and the loop would not end. 25 is
    // doubled nine times to 12800, 1 becomes 16384, and 30000 stays as it is.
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
        // 8 bytes of box header and three fields of 4 come before it, which makes 20. A field
        // added above would move it away from the constant, while avc1 comes after it and so does
        // not matter.
        box.FourCc("iso2"); // at kFtypNegativeOffsetsBrand
        if (codec == StreamCodec::kH264)
            box.FourCc("avc1");
        box.FourCc("mp41");
    }
    return box.Data();
}

bool HasNegativeOffsets(const Mp4VideoTable& table) { return table.bNegativeOffsets; }

void AddVideoTimes(Mp4VideoTable& table, const Mp4VideoSample& sample)
{
    // The caller must add the size first: the first sample is known by the number 1, and sample
    // numbers in the boxes start there.
    const std::size_t nSample = table.sizes.Size(); // this one's number: its size is added
    if (nSample == 1) {
        table.nFirstDts = sample.nDts;
        table.nFirstPts = sample.nPts;
        table.nMaxPts = sample.nPts;
    } else {
        // Nothing is added for the first sample, so n samples leave n - 1 steps; Stts and
        // CDurations supply the last one.
        table.dtsSteps.Add(sample.nDts - table.nLastDts);
        table.nMaxPts = std::max(table.nMaxPts, sample.nPts);
    }
    table.nLastDts = sample.nDts;
    table.offsets.Add(sample.nPts - sample.nDts);
    table.bOffsets = table.bOffsets || sample.nPts != sample.nDts;
    table.bNegativeOffsets = table.bNegativeOffsets || sample.nPts < sample.nDts;
    if (sample.bSync)
        table.syncSamples.Add(static_cast<std::uint32_t>(nSample));
    if (sample.nRollDistance > 0)
        table.rollPoints.Add({static_cast<std::uint32_t>(nSample), static_cast<std::int16_t>(sample.nRollDistance)});
}

int WriteMoov(const Mp4Movie& movie, const std::function<int(const std::uint8_t*, std::size_t)>& write)
{
    const int nMovieTimescale = movie.sound ? movie.sound->nSampleRate : kMovieTimescale;
    const TrackTimes video = VideoTimes(movie, nMovieTimescale);
    std::optional<TrackTimes> sound;
    if (movie.sound)
        sound = SoundTimes(movie, nMovieTimescale);
    // The movie lasts as long as its longer track, both measured in the movie's timescale.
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
            // One above the highest track number in use: 3 with sound, 2 without.
            box.U32(sound ? kSoundTrackId + 1 : kVideoTrackId + 1); // next track
        }
        VideoTrak(box, movie, video, nMovieTimescale);
        if (sound)
            SoundTrak(box, movie, *sound);
    }
    // The tables put off with Later are produced here, from the movie's own lists.
    return box.WriteTo(write);
}
