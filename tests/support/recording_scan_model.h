#pragma once
// The scan of a device recording as a byte-at-a-time model: one byte at a
// time from a read position, a four-byte look-ahead at every 0x00 and a step
// back when it starts no unit. The splitter's differential test and the
// scanner's fuzz target hold ScanRecording against it.
#include "convert/recording/recording_scanner.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvex_test {

struct ScanModelOutcome {
    ScanEnd end = ScanEnd::kEnd; // kEnd, kEmptyPacket or kPacketTooLong
    std::uint64_t nFaultOffset = 0;
    bool bStarted = false;
    int nFrameRate = 0;
    std::vector<std::uint8_t> alaw;
    std::vector<std::uint8_t> video;
};

inline ScanModelOutcome ScanByteAtATime(std::span<const std::uint8_t> recording)
{
    ScanModelOutcome out;
    out.video.reserve(recording.size());
    std::size_t nPos = 0;
    auto left = [&] { return nPos < recording.size() ? recording.size() - nPos : 0; };
    auto read = [&] { return recording[nPos++]; };
    auto fault = [&](ScanEnd end) {
        out.end = end;
        out.nFaultOffset = nPos - 8;
        return out;
    };
    for (;;) {
        if (left() == 0)
            return out;
        const std::uint8_t b0 = read();
        if (b0 != 0x00) {
            if (out.bStarted)
                out.video.push_back(b0);
            continue;
        }
        if (left() < 4) {
            if (out.bStarted) {
                out.video.push_back(b0);
                while (left() > 0)
                    out.video.push_back(read());
            }
            return out;
        }
        const std::uint8_t b1 = read(), b2 = read(), b3 = read(), b4 = read();
        if (out.nFrameRate == 0 && b1 == 0x00 && b2 == 0x01 && b3 == 0xFC) {
            out.bStarted = true;
            if (left() > 0) {
                const std::uint8_t r = read();
                if (r >= 1 && r <= 30)
                    out.nFrameRate = r;
            }
            nPos += 10;
            out.video.push_back(0x00);
            continue;
        }
        if (out.bStarted && b1 == 0x00 && b2 == 0x01 && b3 == 0xFA && b4 == 0x0E) {
            if (left() < 3) // cut inside the header: the end of the recording
                return out;
            read();
            const std::size_t nLength = read() + 256u * read();
            if (nLength > 4096)
                return fault(ScanEnd::kPacketTooLong);
            if (nLength == 0)
                return fault(ScanEnd::kEmptyPacket);
            const std::size_t nPayload = std::min(nLength, left());
            for (std::size_t i = 0; i < nPayload; ++i)
                out.alaw.push_back(read());
            continue;
        }
        nPos -= 4;
        if (out.bStarted)
            out.video.push_back(0x00);
    }
}

} // namespace corvex_test
