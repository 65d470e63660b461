#include "convert/mp4_muxer.h"

int MuxToMp4(std::string, std::string, std::string, int*)
{
    return -1; // not yet implemented
}
