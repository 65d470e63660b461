#pragma once
#include <string>

// Encodes a raw A-law file (8000 Hz, mono) into an ADTS AAC file with FAAC.
// Returns 1 on success; any other value is a failure.
int EncodeAudioToAac(std::string strAlawPath, std::string strAacPath);
