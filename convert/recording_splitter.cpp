#include "convert/recording_splitter.h"

int SplitRecording(const char*, const char*, const char*, int* frameRate)
{
    *frameRate = 0;
    return kSplitOpenFailed; // not yet implemented
}
