#pragma once
#include "convert/support/failure.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// One track of an MP4 file, its samples read in order through FFmpeg's
// demuxer (the other tracks are passed over). With a hash, the file's bytes
// are hashed on the way: those that extend the run hashed so far as they are
// read, and what the demuxer passed over, or read out of order (the index at
// the end of the file), once more at the end.
class CMp4TrackReader {
public:
    CMp4TrackReader();
    ~CMp4TrackReader();
    CMp4TrackReader(const CMp4TrackReader&) = delete;
    CMp4TrackReader& operator=(const CMp4TrackReader&) = delete;

    // Opens the file and finds the track: no failure, or one (kReadMp4) when
    // the file cannot be read as an MP4 file. Without a track of the type,
    // Stream() is null. nBufferBytes: read at a time (small for a sparse
    // track).
    std::optional<Failure> Open(const std::string& strPath, AVMediaType type, bool bHash, int nBufferBytes);
    const AVStream* Stream() const;
    // The whole file as the demuxer describes it (every track), once open.
    const AVFormatContext* Context() const { return m_pContext; }
    // The open file, for reads of its own (pread) beside the demuxer's.
    int Fd() const;
    std::uint64_t FileBytes() const;
    // The next sample: 0, AVERROR_EOF at the end, or a negative status;
    // kSampleTooLong, without reading it, for a sample longer than nMaxBytes
    // (so that a damaged or foreign file cannot make the reader hold more).
    static constexpr int kSampleTooLong = FFERRTAG('C', 'S', 'T', 'L');
    int Next(AVPacket* pPacket, std::int64_t nMaxBytes = INT64_MAX);
    // The file's hash (64 hex digits); 0, or the errno of a failed read
    // (ECANCELED when stopped).
    int FinishHash(std::string& strHex, const std::stop_token& stop);

private:
    struct Source;
    std::unique_ptr<Source> m_source;
    AVFormatContext* m_pContext = nullptr;
    int m_nStream = -1;
    int m_nSamples = 0; // read of the track so far
};
