#include "convert/mp4_muxer.h"

int MuxToMp4(std::string strVideoPath, std::string strAudioPath, std::string strOutPath, int* pFrameRate)
{
    return MuxToMp4(std::move(strVideoPath), std::move(strAudioPath), std::move(strOutPath), pFrameRate, nullptr);
}

int MuxToMp4(std::string, std::string, std::string, int*, std::string*)
{
    return -1; // not yet implemented
}
