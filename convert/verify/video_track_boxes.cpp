/*
 * Walks the box tree of an MP4 file through positioned reads on a file descriptor and collects a
 * few fields of its first video or first sound track. Both public readers go the same way:
 * top-level boxes, then moov, then the first trak whose handler matches, from which small helpers
 * each fill their part of the result. Boxes are held as offset ranges, and a child is looked for
 * within its parent's range. A helper that finds its box absent or too short leaves the defaults
 * in place, so a caller sees partial results rather than an error.
 */
#include "convert/verify/video_track_boxes.h"

#include <cerrno>
#include <initializer_list>
#include <optional>

#include <unistd.h>

namespace {

struct Box {
    std::string strType;
    std::uint64_t nPayload = 0; // offset of its payload
    std::uint64_t nEnd = 0;
};

// Sample entries of video hold their boxes after 78 bytes of their own.
constexpr std::uint64_t kVisualSampleEntryBytes = 78;
// The children a walk looks at; more are the sign of a broken file.
constexpr int kMaxChildren = 4096;
// Entries of a table read whole (a sound track's run-length durations, its
// edits); more are left unread.
constexpr std::uint32_t kMaxTableEntries = 1U << 20;

// Reads exactly nBytes or fails. A short read continues where it stopped, an interrupted one is
// repeated, and the end of the file counts as failure. pread leaves the descriptor's own position
// alone, so another user of it is not disturbed.
bool ReadAt(int fd, std::uint64_t nOffset, unsigned char* pData, std::size_t nBytes)
{
    while (nBytes > 0) {
        const ssize_t nRead = ::pread(fd, pData, nBytes, static_cast<off_t>(nOffset));
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead <= 0)
            return false;
        pData += nRead;
        nBytes -= static_cast<std::size_t>(nRead);
        nOffset += static_cast<std::uint64_t>(nRead);
    }
    return true;
}

// Big-endian number of nBytes bytes, at most 8: the bytes 00 00 01 2C give 300.
std::uint64_t Be(const unsigned char* p, int nBytes)
{
    std::uint64_t n = 0;
    for (int i = 0; i < nBytes; ++i)
        n = n << 8 | p[i];
    return n;
}

// The box at nOffset, inside [.., nEnd).
std::optional<Box> BoxAt(int fd, std::uint64_t nOffset, std::uint64_t nEnd)
{
    unsigned char header[16];
    if (nEnd < nOffset + 8 || !ReadAt(fd, nOffset, header, 8))
        return std::nullopt;
    std::uint64_t nSize = Be(header, 4);
    std::uint64_t nHeader = 8;
    // A 32-bit size of 1 means that the real size follows the type as 64 bits, making the header
    // 16 bytes. A size of 0 means that the box runs to the end of the enclosing range.
    if (nSize == 1) {
        if (nEnd < nOffset + 16 || !ReadAt(fd, nOffset + 8, header + 8, 8))
            return std::nullopt;
        nSize = Be(header + 8, 8);
        nHeader = 16;
    } else if (nSize == 0) {
        nSize = nEnd - nOffset;
    }
    // The lower bound keeps nEnd at or past the payload and beyond nOffset, so the loop in
    // Children moves forward with each box. The upper bound is compared as a difference, since
    // nOffset + nSize could wrap with a 64-bit size.
    if (nSize < nHeader || nSize > nEnd - nOffset)
        return std::nullopt;
    return Box{std::string(reinterpret_cast<const char*>(header + 4), 4), nOffset + nHeader, nOffset + nSize};
}

// The children of the range, in order (until one cannot be read).
std::vector<Box> Children(int fd, std::uint64_t nBegin, std::uint64_t nEnd)
{
    std::vector<Box> boxes;
    for (std::uint64_t n = nBegin; n < nEnd && boxes.size() < kMaxChildren;) {
        std::optional<Box> box = BoxAt(fd, n, nEnd);
        if (!box)
            break;
        n = box->nEnd;
        boxes.push_back(std::move(*box));
    }
    return boxes;
}

// The first child of that type, or nothing. The sibling headers are read again on each call;
// nothing is cached.
std::optional<Box> Child(int fd, const Box& parent, const char* szType)
{
    for (Box& box : Children(fd, parent.nPayload, parent.nEnd)) {
        if (box.strType == szType)
            return box;
    }
    return std::nullopt;
}

bool IsTrackOf(int fd, const Box& trak, const char* szHandler)
{
    const std::optional<Box> mdia = Child(fd, trak, "mdia");
    const std::optional<Box> hdlr = mdia ? Child(fd, *mdia, "hdlr") : std::nullopt;
    unsigned char handler[4];
    // The handler type lies after 4 bytes of version and flags and 4 more bytes, hence payload
    // offset 8 and a payload of at least 12 bytes.
    return hdlr && hdlr->nEnd >= hdlr->nPayload + 12 && ReadAt(fd, hdlr->nPayload + 8, handler, 4)
        && std::string(reinterpret_cast<const char*>(handler), 4) == szHandler;
}

// tkhd: its width and height, 16.16 fixed point, end it.
void ReadTrackSize(int fd, const Box& trak, VideoTrackBoxes& boxes)
{
    const std::optional<Box> tkhd = Child(fd, trak, "tkhd");
    unsigned char size[8];
    // Reading back from the end avoids telling the versions apart, whose time fields differ in
    // length. The shift drops the fraction: 0x07800000 gives 1920.
    if (tkhd && tkhd->nEnd >= tkhd->nPayload + 8 && ReadAt(fd, tkhd->nEnd - 8, size, 8)) {
        boxes.nWidth = static_cast<std::uint32_t>(Be(size, 4) >> 16);
        boxes.nHeight = static_cast<std::uint32_t>(Be(size + 4, 4) >> 16);
    }
}

// mdhd: version 0 with 32-bit times, 1 with 64-bit ones.
void ReadMediaDuration(int fd, const Box& trak, VideoTrackBoxes& boxes)
{
    const std::optional<Box> mdia = Child(fd, trak, "mdia");
    const std::optional<Box> mdhd = mdia ? Child(fd, *mdia, "mdhd") : std::nullopt;
    unsigned char header[32];
    // 24 bytes cover version 0, with its duration at offset 16. In version 1 the duration starts
    // at 24, so 8 more bytes are needed and are checked for separately below.
    if (!mdhd || mdhd->nEnd < mdhd->nPayload + 24 || !ReadAt(fd, mdhd->nPayload, header, 24))
        return;
    if (header[0] != 1) {
        boxes.nMediaDuration = static_cast<std::int64_t>(Be(header + 16, 4));
        return;
    }
    if (mdhd->nEnd >= mdhd->nPayload + 32 && ReadAt(fd, mdhd->nPayload + 24, header + 24, 8))
        boxes.nMediaDuration = static_cast<std::int64_t>(Be(header + 24, 8));
}

void ReadSampleEntry(int fd, const Box& trak, VideoTrackBoxes& boxes)
{
    std::optional<Box> box = Child(fd, trak, "mdia");
    for (const char* szType : {"minf", "stbl", "stsd"}) {
        if (box)
            box = Child(fd, *box, szType);
    }
    if (!box || box->nEnd < box->nPayload + 8)
        return;
    // The walk starts past the 8 bytes before the first entry. Of the entries, the first alone is
    // looked into.
    const std::vector<Box> entries = Children(fd, box->nPayload + 8, box->nEnd); // after version, flags, count
    if (entries.empty() || entries[0].nEnd < entries[0].nPayload + kVisualSampleEntryBytes)
        return;
    for (const Box& child : Children(fd, entries[0].nPayload + kVisualSampleEntryBytes, entries[0].nEnd))
        boxes.sampleEntryBoxes.push_back(child.strType);
}

// Follows the path one level per name. Once a level is missing, box stays empty through the
// remaining names and is returned so.
std::optional<Box> Descend(int fd, std::optional<Box> box, std::initializer_list<const char*> path)
{
    for (const char* szType : path) {
        if (box)
            box = Child(fd, *box, szType);
    }
    return box;
}

// A full box's entries of nEntryBytes each after its version, flags and
// count, read in one go (at most kMaxTableEntries of them).
std::vector<unsigned char> TableOf(int fd, const Box& box, std::size_t nEntryBytes)
{
    unsigned char header[8];
    if (box.nEnd < box.nPayload + 8 || !ReadAt(fd, box.nPayload, header, 8))
        return {};
    const auto nCount = static_cast<std::uint32_t>(Be(header + 4, 4));
    const std::uint64_t nBytes = std::uint64_t{nCount} * nEntryBytes;
    std::vector<unsigned char> entries;
    // Both limits are tested before the buffer is sized, so a broken count cannot cause a huge
    // allocation. The product is formed in 64 bits and cannot overflow, and the subtraction cannot
    // wrap because the box was found to hold 8 bytes.
    if (nCount > kMaxTableEntries || nBytes > box.nEnd - box.nPayload - 8)
        return {};
    entries.resize(nBytes);
    if (!ReadAt(fd, box.nPayload + 8, entries.data(), entries.size()))
        return {};
    return entries;
}

// elst: version 0 with 32-bit durations and times, 1 with 64-bit ones.
void ReadEdits(int fd, const Box& trak, SoundTrackBoxes& boxes)
{
    const std::optional<Box> elst = Descend(fd, trak, {"edts", "elst"});
    unsigned char version = 0;
    if (!elst || !ReadAt(fd, elst->nPayload, &version, 1))
        return;
    const int nField = version == 1 ? 8 : 4;
    // Duration and media time of nField bytes each, then a 4-byte rate: 12 bytes an entry in
    // version 0, 20 in version 1.
    const std::size_t nEntryBytes = 2 * nField + 4;
    const std::vector<unsigned char> table = TableOf(fd, *elst, nEntryBytes);
    for (std::size_t i = 0; i + nEntryBytes <= table.size(); i += nEntryBytes) {
        const unsigned char* p = table.data() + i;
        auto nMediaTime = static_cast<std::int64_t>(Be(p + nField, nField));
        // Be gives an unsigned value, so a 32-bit time needs its sign restored: FF FF FF FF must
        // become -1, the mark of an empty edit, and not 4294967295.
        if (nField == 4)
            nMediaTime = static_cast<std::int32_t>(static_cast<std::uint32_t>(nMediaTime));
        boxes.edits.push_back({static_cast<std::int64_t>(Be(p, nField)), nMediaTime,
                               static_cast<std::int32_t>(static_cast<std::uint32_t>(Be(p + 2 * nField, 4)))});
    }
}

void ReadSampleDurations(int fd, const Box& trak, SoundTrackBoxes& boxes)
{
    const std::optional<Box> stts = Descend(fd, trak, {"mdia", "minf", "stbl", "stts"});
    const std::vector<unsigned char> table = stts ? TableOf(fd, *stts, 8) : std::vector<unsigned char>{};
    // Runs stay unexpanded: an entry of 500 and 1024 stands for 500 samples lasting 1024 each.
    for (std::size_t i = 0; i + 8 <= table.size(); i += 8)
        boxes.durations.emplace_back(static_cast<std::uint32_t>(Be(table.data() + i, 4)),
                                     static_cast<std::uint32_t>(Be(table.data() + i + 4, 4)));
}

// Serves mvhd and mdhd alike, as both begin with version, flags and two times. Those times take 4
// bytes each in version 0 (timescale at 12) and 8 in version 1 (at 20). Gives 0 when the box is
// absent or short, so check before dividing by it.
std::uint32_t TimescaleOf(int fd, const std::optional<Box>& box)
{
    unsigned char header[24];
    if (!box || box->nEnd < box->nPayload + 24 || !ReadAt(fd, box->nPayload, header, 24))
        return 0;
    return static_cast<std::uint32_t>(Be(header + (header[0] == 1 ? 20 : 12), 4));
}

} // namespace

SoundTrackBoxes ReadSoundTrackBoxes(int fd, std::uint64_t nFileBytes)
{
    SoundTrackBoxes boxes;
    for (const Box& top : Children(fd, 0, nFileBytes)) {
        if (top.strType != "moov")
            continue;
        // Read before the tracks are searched, so it can be set even when bFound stays false.
        boxes.nMovieTimescale = TimescaleOf(fd, Child(fd, top, "mvhd"));
        for (const Box& trak : Children(fd, top.nPayload, top.nEnd)) {
            if (trak.strType != "trak" || !IsTrackOf(fd, trak, "soun"))
                continue;
            boxes.bFound = true;
            boxes.nMediaTimescale = TimescaleOf(fd, Descend(fd, trak, {"mdia", "mdhd"}));
            ReadEdits(fd, trak, boxes);
            ReadSampleDurations(fd, trak, boxes);
            return boxes;
        }
    }
    return boxes;
}

VideoTrackBoxes ReadVideoTrackBoxes(int fd, std::uint64_t nFileBytes)
{
    VideoTrackBoxes boxes;
    for (const Box& top : Children(fd, 0, nFileBytes)) {
        if (top.strType != "moov")
            continue;
        for (const Box& trak : Children(fd, top.nPayload, top.nEnd)) {
            if (trak.strType != "trak" || !IsTrackOf(fd, trak, "vide"))
                continue;
            boxes.bFound = true;
            ReadTrackSize(fd, trak, boxes);
            ReadMediaDuration(fd, trak, boxes);
            ReadSampleEntry(fd, trak, boxes);
            return boxes;
        }
    }
    return boxes;
}
