#pragma once
#include "convert/support/failure.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

class CVideoParser;

// The MP4 file of MuxToMp4 and FFmpeg's MP4 muxer writing into it. The file
// is created by this writer and no other (a name that exists is never
// opened) and written through its own descriptor; unless Finish succeeds it
// is removed again. Video timestamps are given in frames, audio ones in
// samples.
class CMp4Writer {
public:
    CMp4Writer();
    ~CMp4Writer();
    CMp4Writer(const CMp4Writer&) = delete;
    CMp4Writer& operator=(const CMp4Writer&) = delete;

    // Creates the file under its name, "<stem>.mp4" or the first free
    // "<stem>-N.mp4", where it is written. 0 or a negative FFmpeg status.
    int CreateInPlace(const std::string& strFolder, const std::string& strStem);
    // The file's path, also after a failure.
    const std::string& Path() const { return m_strPath; }
    // A failed status of this writer as a failure of stage, its plain reason
    // naming the file or its folder.
    Failure WriteFailure(ConversionStage stage, int nStatus) const;

    // The streams, video first. Video timestamps count frames of 1/frameRate.
    int AddVideo(const CVideoParser& parser, AVRational frameRate);
    int AddAudio(const std::vector<std::uint8_t>& decoderConfig, int nSampleRate, int nFrameSamples);
    // From another input's stream (an AAC file, a video in a container): its
    // packets keep their timestamps.
    int AddStreamLike(const AVStream* pInput);
    int WriteHeader();
    // FFmpeg's summary of the streams, to the log.
    void DumpFormat() const;

    // Takes the packet's data. Timestamps in the video's ticks.
    int WriteVideo(AVPacket* pPacket, std::int64_t nPts, std::int64_t nDts, bool bKey);
    // Timestamp in samples.
    int WriteAudio(const std::vector<std::uint8_t>& data, std::int64_t nPts, std::int64_t nDuration);
    // A packet of an input stream, in that stream's time base.
    int WriteCopied(AVPacket* pPacket, AVRational inputTimeBase, bool bVideo);

    // Writes the trailer and closes the file, which stays. 0 or a negative
    // status.
    int Finish();
    // The finished file's size, as written.
    std::uint64_t Bytes() const { return m_nBytes; }

private:
    int OpenMuxer(int nStatus);
    int AddStream(AVStream** ppStream);
    int Write(AVPacket* pPacket, int nStream, AVRational timeBase);

    struct Output;
    std::unique_ptr<Output> m_output;
    std::string m_strPath;
    std::uint64_t m_nBytes = 0;
    AVFormatContext* m_pContext = nullptr;
    AVRational m_videoTimeBase{1, 25};
    AVRational m_audioTimeBase{1, 8000};
    bool m_bLengthPrefixVideo = false; // H.265 from the video path: see hevc_config.h
    int m_nVideoStream = -1;
    int m_nAudioStream = -1;
    bool m_bHeaderWritten = false;
};
