#pragma once
#include <string>

// Copies an elementary H.264/H.265 file and an optional ADTS AAC file into a
// new MP4 file in strOutPath, named after the local time. Returns 1 on
// success, otherwise -1 or a negative FFmpeg status.
//
// Video is stream 0, audio (when strAudioPath is not empty and holds an audio
// stream) stream 1; both inputs are copied to their ends. *pFrameRate outside
// 1 to 30 becomes 0, and the stream's own rate (or 25) is used then. The MP4
// file is "<YYYY-mm-dd-HH-MM-SS>.mp4", or "<...>-1.mp4", "<...>-2.mp4"... when
// that name is taken: an existing file is never touched. All paths are local
// files, whatever they look like. On failure no output file is left.
int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate);

// The same, and on success stores the path of the MP4 file written in
// *pStrOutputFile (when not null).
int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate,
             std::string* pStrOutputFile);
