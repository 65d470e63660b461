#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

    const std::vector<std::uint8_t>& Data() const { return m_bytes; }
    std::size_t Size() const { return m_bytes.size(); }
    bool AllClosed() const { return m_open.empty(); }

private:
    struct Open {
        std::size_t nStart = 0;
        bool bDescriptor = false;
    };
    std::vector<std::uint8_t> m_bytes;
    std::vector<Open> m_open;
};

// nValue as nBytes big-endian bytes at pOut.
void PutBigEndian(std::uint8_t* pOut, std::uint64_t nValue, int nBytes);
