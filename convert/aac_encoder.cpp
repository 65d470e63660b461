#include "convert/aac_encoder.h"

int EncodeAudioToAac(std::string, std::string)
{
    return -1; // not yet implemented
}
