#pragma once
#include "convert/mp4/on_existing.h"
#include "convert/support/failure.h"
#include "convert/video/video_parser.h" // StreamCodec

extern "C" {
#include <libavutil/rational.h>
}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

// The video track as the file declares it.
struct Mp4VideoTrack {
    StreamCodec codec = StreamCodec::kH264;  // 'avc1' with avcC, or 'hvc1' with hvcC
    std::vector<std::uint8_t> decoderConfig; // the avcC or hvcC record (the box's payload)
    int nWidth = 0;                          // picture size from the SPS
    int nHeight = 0;
};

// The video track of the stream the parser has met the parameter sets of.
Mp4VideoTrack Mp4VideoTrackOf(const CVideoParser& parser);

// The sound track: AAC.
struct Mp4SoundTrack {
    std::vector<std::uint8_t> decoderConfig; // the encoder's AudioSpecificConfig, for esds
    int nSampleRate = 8000;                  // also the track's timescale
    int nChannels = 1;
    int nFrameSamples = 1024;
};

// One video sample: one access unit in MP4 form, each NAL unit behind a
// 4-byte big-endian length (no start codes), written as it is.
struct Mp4VideoSample {
    const std::uint8_t* pData = nullptr;
    std::size_t nBytes = 0; // below 4 GiB
    // Decode and presentation time in video ticks (SetVideoTicks). Decode
    // times rise from sample to sample; nPts may lie before nDts (the file
    // then gets composition offsets of version 1).
    std::int64_t nDts = 0;
    std::int64_t nPts = 0;
    // A sync sample (stss): an H.264 IDR picture; an H.265 IRAP picture
    // (IDR, CRA, BLA).
    bool bSync = false;
    // Above 0: a recovery point that is no sync sample, a member of the
    // roll-recovery sample group ('roll') with that roll distance, the
    // samples to decode from it on until the pictures are right (an
    // open-GOP H.264 I picture with a recovery point SEI: its
    // recovery_frame_cnt, or 1 for 0, which the group cannot hold).
    int nRollDistance = 0;
};

// The MP4 file of one conversion, written by this writer box by box (no
// muxer of FFmpeg): ftyp, mdat, then moov with mvhd, the video track (tkhd,
// edts when the first picture is not at 0, mdia: mdhd, hdlr, minf: vmhd,
// dinf, stbl: stsd, stts, ctts, stss, stsz, stsc, stco or co64, sgpd/sbgp
// 'roll') and the sound track (the same with smhd, mp4a with esds, and an
// edit list). Nothing in the file depends on the time or the run: the same
// calls give the same bytes.
//
// The file is created and published as CMp4Writer's (published_file.h): a
// hidden name in the output folder, written on a thread of its own, synced
// and given its name by Finish; unless Finish succeeds it is removed.
//
// Order of calls: Create; SetVideo (and SetSound for a file with sound);
// WriteHeader; then chunks, each BeginVideoChunk or BeginSoundChunk
// followed by that track's samples, which lie one after another in mdat;
// Finish. The chunks go into the file in the order they are given (the
// caller interleaves them by time). SetVideoTicks may be called at any time
// before Finish; the last call counts.
//
// Statuses: 0 or a negative AVERROR (an errno value as AVERROR(errno);
// AVERROR(EINVAL) for calls out of order or samples that break the rules
// above; AVERROR_EXIT once the stop token is set). After a failure the
// writer is good only for WriteFailure and going.
class CMp4FileWriter {
public:
    CMp4FileWriter();
    ~CMp4FileWriter();
    CMp4FileWriter(const CMp4FileWriter&) = delete;
    CMp4FileWriter& operator=(const CMp4FileWriter&) = delete;

    // Creates the hidden file in the folder ("<stem>.mp4" is its name to
    // be; kSkip fails as kFail does while that name exists).
    int Create(const std::string& strFolder, const std::string& strStem, OnExisting existing, std::stop_token stop);
    // The file's final path (before Finish, for kNumber, the name it would
    // get now), also after a failure.
    const std::string& Path() const { return m_strPath; }
    // A failed status of this writer as a failure of stage, as CMp4Writer's.
    Failure WriteFailure(ConversionStage stage, int nStatus) const;

    void SetVideo(const Mp4VideoTrack& track);
    void SetSound(const Mp4SoundTrack& track);
    // One video tick lasts tick seconds (1/25 for times in frames at 25 a
    // second, 1/8000 for times in sound samples); a picture lasts nFrameTicks
    // (the last sample's duration, and what every picture's end is counted
    // with). The video track's timescale is the tick's denominator doubled
    // until it reaches 10000 (as FFmpeg's muxer chooses it), so that a tick
    // is a whole number of its units and the times are exact. The samples'
    // times are kept in ticks: the last call before Finish counts (Finish
    // fails with AVERROR(EINVAL) for a tick that is not positive).
    void SetVideoTicks(AVRational tick, std::int64_t nFrameTicks);

    // Writes ftyp and the mdat header (with room for a 64-bit size), and
    // has them reach the file, so that a file that cannot grow fails here.
    int WriteHeader();
    // Tests only: leaves nBytes unwritten (a hole) at the start of mdat,
    // which no sample refers to; after WriteHeader, before the first chunk.
    int LeaveHoleForTests(std::uint64_t nBytes);

    int BeginVideoChunk();
    // Into the video chunk begun last (AVERROR(EINVAL) when a sound chunk
    // was begun after it, or none was).
    int WriteVideoSample(const Mp4VideoSample& sample);
    int BeginSoundChunk();
    // One AAC frame (raw, without ADTS header), nDuration samples long (the
    // sample rate's units, at least 1). The sound track's media time runs
    // from 0 at its first sample, each sample after the one before.
    int WriteSoundSample(const std::uint8_t* pData, std::size_t nBytes, std::int64_t nDuration);

    // Writes moov and the mdat size, syncs the file and gives it its name.
    // The sound track's edit list (all three in samples): the media's first
    // nSoundDelay samples are the encoder's delay, the recorded sound is the
    // nSoundSamples after them, and it starts at nSoundStart (>= 0) of the
    // movie's time (an empty edit before it when later than 0); they are
    // ignored without a sound track. With pSha256, the finished file's
    // bytes are read back and hashed (64 hex digits).
    int Finish(std::int64_t nSoundStart, std::int64_t nSoundDelay, std::int64_t nSoundSamples,
               std::string* pSha256 = nullptr);
    // The finished file's size, as written.
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    struct Output;
    struct Tables;
    int Fail(int nStatus);
    int Check() const;
    int Write(const std::uint8_t* pData, std::size_t nBytes);
    int BeginChunk(bool bVideo);
    int PatchHeader(std::uint64_t nMdatEnd);

    std::unique_ptr<Output> m_output;
    std::unique_ptr<Tables> m_tables;
    std::string m_strPath;
    std::uint64_t m_nBytes = 0;
    int m_nFailed = 0;
};
