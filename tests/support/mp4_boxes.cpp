/*
 * Finds, reads and replaces boxes in the bytes of an MP4 file held in memory. A path such as
 * "moov/trak/mdia" is walked one level at a time, and the offsets of all boxes on the way are
 * kept. Replacing a payload uses that chain to correct the size of each enclosing box.
 */
#include "tests/support/mp4_boxes.h"

#include <sstream>
#include <stdexcept>

namespace corvex_test {

namespace {

// Sample entries (avc1, hvc1) hold boxes after 78 bytes of their own; stsd
// after its version, flags and count.
std::size_t ChildrenStart(const std::string& strType)
{
    // The leading 8 is the box header, a 32-bit size and a four-letter type. A path leading
    // through another type with fields before its children needs its own case here.
    if (strType == "avc1" || strType == "hvc1" || strType == "hev1")
        return 8 + 78;
    if (strType == "stsd")
        return 8 + 8;
    return 8;
}

std::vector<std::string> PathTypes(const std::string& strPath)
{
    std::vector<std::string> types;
    std::istringstream parts(strPath);
    for (std::string strType; std::getline(parts, strType, '/');)
        types.push_back(strType);
    return types;
}

} // namespace

std::uint32_t ReadBe32(const std::vector<std::uint8_t>& bytes, std::size_t n)
{
    // Widening before the shift keeps a high first byte out of an int's sign bit. Bytes 00 00 01
    // 02 give 258; at() throws when fewer than four remain.
    return std::uint32_t{bytes.at(n)} << 24 | std::uint32_t{bytes.at(n + 1)} << 16 | std::uint32_t{bytes.at(n + 2)} << 8
        | bytes.at(n + 3);
}

void WriteBe32(std::vector<std::uint8_t>& bytes, std::size_t n, std::uint32_t nValue)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(n + i) = static_cast<std::uint8_t>(nValue >> (24 - 8 * i));
}

std::vector<std::size_t> CMp4Boxes::Find(const std::string& strPath, int nTrack) const
{
    const std::vector<std::string> types = PathTypes(strPath);
    std::vector<std::size_t> chain;
    std::size_t nBegin = 0;
    std::size_t nEnd = m_bytes.size();
    for (const std::string& strType : types) {
        // nTrack counts from 0 and applies to "trak" alone; for other types the first match is
        // taken.
        int nSkip = strType == "trak" ? nTrack : 0;
        std::size_t n = nBegin;
        for (;;) {
            if (n + 8 > nEnd)
                throw std::runtime_error("no box " + strPath);
            const std::size_t nSize = ReadBe32(m_bytes, n);
            // A size below 8 would not get past the header, and 0 would loop here forever.
            if (nSize < 8 || n + nSize > nEnd)
                throw std::runtime_error("a malformed box on the way to " + strPath);
            // nSkip falls only on a matching type, as && stops before it otherwise: with nTrack 1
            // the first trak takes it from 1 to 0 and the second is chosen.
            if (std::string(m_bytes.begin() + static_cast<std::ptrdiff_t>(n + 4),
                            m_bytes.begin() + static_cast<std::ptrdiff_t>(n + 8)) == strType && nSkip-- == 0) {
                chain.push_back(n);
                // The next type is searched for only inside the box just found.
                nBegin = n + ChildrenStart(strType);
                nEnd = n + nSize;
                break;
            }
            n += nSize;
        }
    }
    return chain;
}

std::vector<std::uint8_t> CMp4Boxes::Payload(const std::string& strPath, int nTrack) const
{
    // The path must name at least one box, or the chain has no back().
    const std::size_t nBox = Find(strPath, nTrack).back();
    return {m_bytes.begin() + static_cast<std::ptrdiff_t>(nBox + 8),
            m_bytes.begin() + static_cast<std::ptrdiff_t>(nBox + ReadBe32(m_bytes, nBox))};
}

void CMp4Boxes::Replace(const std::string& strPath, const std::vector<std::uint8_t>& payload, int nTrack)
{
    const std::vector<std::size_t> chain = Find(strPath, nTrack);
    const std::size_t nBox = chain.back();
    const std::size_t nOldSize = ReadBe32(m_bytes, nBox);
    const auto first = m_bytes.begin() + static_cast<std::ptrdiff_t>(nBox + 8);
    m_bytes.erase(first, m_bytes.begin() + static_cast<std::ptrdiff_t>(nBox + nOldSize));
    m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(nBox + 8), payload.begin(), payload.end());
    // Signed, since the payload may shrink: 20 bytes in place of a 24-byte box give 28 - 24 = 4.
    const auto nGrowth = static_cast<std::int64_t>(payload.size() + 8) - static_cast<std::int64_t>(nOldSize);
    // The chain ends with the box itself, so its own size is corrected too. The offsets still hold
    // after the edit because each of these headers lies before the changed bytes.
    for (const std::size_t nHolder : chain)
        WriteBe32(m_bytes, nHolder, static_cast<std::uint32_t>(static_cast<std::int64_t>(ReadBe32(m_bytes, nHolder)) + nGrowth));
}

} // namespace corvex_test
