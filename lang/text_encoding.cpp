#include "lang/text_encoding.h"

#include <cerrno>
#include <iconv.h>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence starting at strText[nPos], or 0 when the bytes
// there are not one well-formed character (overlong forms, surrogates and
// values above U+10FFFF are not).
std::size_t Utf8SequenceLength(std::string_view strText, std::size_t nPos)
{
    const auto c = static_cast<unsigned char>(strText[nPos]);
    std::size_t nLength = 0;
    unsigned char nMinSecond = 0x80, nMaxSecond = 0xBF;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        nLength = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        nLength = 3;
        if (c == 0xE0)
            nMinSecond = 0xA0;
        if (c == 0xED)
            nMaxSecond = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        nLength = 4;
        if (c == 0xF0)
            nMinSecond = 0x90;
        if (c == 0xF4)
            nMaxSecond = 0x8F;
    } else
        return 0;
    if (nPos + nLength > strText.size())
        return 0;
    const auto nSecond = static_cast<unsigned char>(strText[nPos + 1]);
    if (nSecond < nMinSecond || nSecond > nMaxSecond)
        return 0;
    for (std::size_t i = 2; i < nLength; ++i)
        if (!IsContinuationByte(static_cast<unsigned char>(strText[nPos + i])))
            return 0;
    return nLength;
}

std::string Utf8FromGbk(std::string_view strText)
{
    const iconv_t converter = iconv_open("UTF-8", "CP936");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return std::string(strText);
    std::string strOut;
    char szChunk[1024];
    char* pIn = const_cast<char*>(strText.data());
    std::size_t nInLeft = strText.size();
    while (nInLeft > 0) {
        char* pOut = szChunk;
        std::size_t nOutLeft = sizeof szChunk;
        const std::size_t nResult = iconv(converter, &pIn, &nInLeft, &pOut, &nOutLeft);
        strOut.append(szChunk, pOut);
        if (nResult != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: a byte that starts no GBK character, or a
        // character cut off at the end of the text.
        strOut += kReplacementCharacter;
        ++pIn;
        --nInLeft;
    }
    iconv_close(converter);
    return strOut;
}

} // namespace

bool IsValidUtf8(std::string_view strText)
{
    for (std::size_t nPos = 0; nPos < strText.size();) {
        const std::size_t nLength = Utf8SequenceLength(strText, nPos);
        if (nLength == 0)
            return false;
        nPos += nLength;
    }
    return true;
}

std::string DecodeToUtf8(std::string_view strText)
{
    if (!IsValidUtf8(strText))
        return Utf8FromGbk(strText);
    return std::string(WithoutByteOrderMark(strText));
}

std::string_view WithoutByteOrderMark(std::string_view strText)
{
    if (strText.starts_with(kByteOrderMark))
        strText.remove_prefix(kByteOrderMark.size());
    return strText;
}

std::string TruncateUtf8(std::string_view strText, std::size_t nMaxBytes)
{
    if (strText.size() <= nMaxBytes)
        return std::string(strText);
    std::size_t nEnd = nMaxBytes;
    while (nEnd > 0 && IsContinuationByte(static_cast<unsigned char>(strText[nEnd])))
        --nEnd;
    return std::string(strText.substr(0, nEnd));
}
