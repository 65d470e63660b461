#pragma once
#include <string>

// Copies an elementary H.264/H.265 file and an optional ADTS AAC file into a
// new MP4 file in strOutPath, named after the local time. Returns 1 on
// success, otherwise -1 or a negative FFmpeg status.
int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate);
