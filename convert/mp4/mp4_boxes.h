#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Bytes handed on a piece at a time (about 64 KiB) to emit, which returns 0
// to go on or a status; the first status stays and ends the emitting.
class CBoxPieces {
public:
    using Emit = std::function<int(const std::uint8_t*, std::size_t)>;
    explicit CBoxPieces(const Emit& emit) : m_emit(emit) {}
    void Be(std::uint64_t nValue, int nBytes);
    void U32(std::uint64_t nValue) { Be(nValue, 4); }
    int Flush();
    std::uint64_t Emitted() const { return m_nEmitted; }

private:
    const Emit& m_emit;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_nEmitted = 0;
    int m_nStatus = 0;
};

// The bytes of MP4 boxes as they are built: big-endian numbers, four-letter
// codes, and boxes (or MPEG-4 descriptors) opened and closed in nesting
// order, each one's size written in when it is closed.
class CBoxWriter {
public:
    void U8(std::uint64_t nValue) { Be(nValue, 1); }
    void U16(std::uint64_t nValue) { Be(nValue, 2); }
    void U24(std::uint64_t nValue) { Be(nValue, 3); }
    void U32(std::uint64_t nValue) { Be(nValue, 4); }
    void U64(std::uint64_t nValue) { Be(nValue, 8); }
    // A number of nBytes bytes, most significant first (two's complement
    // for a negative one).
    void Be(std::uint64_t nValue, int nBytes);
    void FourCc(std::string_view strCode);
    void Bytes(const std::uint8_t* pData, std::size_t nBytes);
    void Bytes(const std::vector<std::uint8_t>& bytes) { Bytes(bytes.data(), bytes.size()); }
    void Zeros(std::size_t nBytes);

    // A box: 32-bit size (written at End) and type; a full box adds its
    // version and 24 bits of flags.
    void Begin(std::string_view strType);
    void BeginFull(std::string_view strType, int nVersion, std::uint32_t nFlags);
    // An MPEG-4 descriptor (ISO/IEC 14496-1): tag and a size in the 4-byte
    // form 0x80 0x80 0x80 n.
    void BeginDescriptor(std::uint8_t nTag);
    // Closes the box or descriptor opened last.
    void End();
    // nBytes here that fill gives only in WriteTo, a piece at a time: a
    // table that need not lie in memory whole.
    void Later(std::size_t nBytes, std::function<void(CBoxPieces&)> fill);
    // The bytes in order to emit, those of Later filled in; 0 or the first
    // failed status of emit.
    int WriteTo(const CBoxPieces::Emit& emit) const;

    // The box closes when the object goes.
    class CScope {
    public:
        explicit CScope(CBoxWriter& writer) : m_writer(writer) {}
        ~CScope() { m_writer.End(); }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;

    private:
        CBoxWriter& m_writer;
    };
    [[nodiscard]] CScope Box(std::string_view strType)
    {
        Begin(strType);
        return CScope(*this);
    }
    [[nodiscard]] CScope FullBox(std::string_view strType, int nVersion, std::uint32_t nFlags)
    {
        BeginFull(strType, nVersion, nFlags);
        return CScope(*this);
    }
    [[nodiscard]] CScope Descriptor(std::uint8_t nTag)
    {
        BeginDescriptor(nTag);
        return CScope(*this);
    }

    // Without the bytes of Later.
    const std::vector<std::uint8_t>& Data() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size() + m_nLaterBytes; }
    bool AllClosed() const { return m_open.empty(); }

private:
    struct Open {
        std::size_t nStart = 0;      // in m_bytes
        std::size_t nLaterBytes = 0; // before it
        bool bDescriptor = false;
    };
    struct LaterBytes {
        std::size_t nAt = 0; // in m_bytes
        std::size_t nBytes = 0;
        std::function<void(CBoxPieces&)> fill;
    };
    std::vector<std::uint8_t> m_bytes;
    std::vector<Open> m_open;
    std::vector<LaterBytes> m_later;
    std::size_t m_nLaterBytes = 0;
};

// nValue as nBytes big-endian bytes at pOut.
void PutBigEndian(std::uint8_t* pOut, std::uint64_t nValue, int nBytes);
