/*
 * Splits text into characters a terminal can show and bytes it must not be sent, and builds the
 * quoted and masked forms from that split. Utf8SequenceAt alone decides what counts as UTF-8,
 * through ForEachPiece for the terminal and through IsUtf8 for JSON. The two tests differ: a valid
 * name with an escape character is quoted on a terminal but gets no base64 field.
 */
#include "cli/output/safe_names.h"

#include <algorithm>
#include <cstdint>

namespace {

// The length of the UTF-8 sequence at p (1 to 4), or 0 when the bytes there
// are not one (overlong forms and surrogates included); its code point in
// nCodePoint.
std::size_t Utf8SequenceAt(const unsigned char* p, std::size_t nLeft, std::uint32_t& nCodePoint)
{
    // The first byte is read before nLeft is looked at, so callers pass at least one byte. When
    // the result is 0, nCodePoint may be unset or half built, so the length has to be tested
    // first.
    const unsigned char c = p[0];
    if (c < 0x80) {
        nCodePoint = c;
        return 1;
    }
    std::size_t nLength = 0;
    std::uint32_t nMin = 0;
    if ((c & 0xE0) == 0xC0) {
        nLength = 2;
        nCodePoint = c & 0x1F;
        nMin = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        nLength = 3;
        nCodePoint = c & 0x0F;
        nMin = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        nLength = 4;
        nCodePoint = c & 0x07;
        nMin = 0x10000;
    } else {
        return 0;
    }
    // Tested before the loop, so that a sequence cut off by the end of the text is not read past
    // that end.
    if (nLeft < nLength)
        return 0;
    for (std::size_t i = 1; i < nLength; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        nCodePoint = (nCodePoint << 6) | (p[i] & 0x3F);
    }
    const bool bSurrogate = nCodePoint >= 0xD800 && nCodePoint <= 0xDFFF;
    // nMin rejects overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs in one
    // byte.
    return nCodePoint < nMin || nCodePoint > 0x10FFFF || bSurrogate ? 0 : nLength;
}

bool IsUtf8(const std::string& strText)
{
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    std::uint32_t nCodePoint = 0;
    for (std::size_t i = 0; i < strText.size();) {
        const std::size_t nLength = Utf8SequenceAt(p + i, strText.size() - i, nCodePoint);
        if (nLength == 0)
            return false;
        i += nLength;
    }
    return true;
}

bool IsControl(std::uint32_t nCodePoint) { return nCodePoint < 0x20 || (nCodePoint >= 0x7F && nCodePoint <= 0x9F); }

// Calls onSafe(offset, length) for each run of bytes that a terminal shows
// as they are, and onUnsafe(byte) for each other byte, in order.
template <typename Safe, typename Unsafe>
void ForEachPiece(const std::string& strText, Safe onSafe, Unsafe onUnsafe)
{
    const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
    const std::size_t nSize = strText.size();
    for (std::size_t i = 0; i < nSize;) {
        std::uint32_t nCodePoint = 0;
        const std::size_t nLength = Utf8SequenceAt(p + i, nSize - i, nCodePoint);
        // A control code can take two bytes, such as U+009B (C2 9B), and then both go to onUnsafe.
        // A broken sequence gives up one byte only, so decoding resumes at the next byte and a
        // valid character there is kept.
        if (nLength == 0 || IsControl(nCodePoint)) {
            for (std::size_t j = 0; j < std::max<std::size_t>(nLength, 1); ++j)
                onUnsafe(p[i + j]);
            i += std::max<std::size_t>(nLength, 1);
        } else {
            onSafe(i, nLength);
            i += nLength;
        }
    }
}

// As ls writes a byte inside $'...': the C escapes it knows, else octal.
std::string EscapedByte(unsigned char c)
{
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: break;
    }
    // Three octal digits cover any byte: 0x1B gives 0, 3, 3 and is written \033.
    const char szOctal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                            static_cast<char>('0' + (c & 7)), '\0'};
    return szOctal;
}

std::string Base64(const std::string& strBytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strText;
    for (std::size_t i = 0; i < strBytes.size(); i += 3) {
        const std::size_t nCount = std::min<std::size_t>(3, strBytes.size() - i);
        std::uint32_t nGroup = 0;
        for (std::size_t j = 0; j < 3; ++j)
            nGroup = (nGroup << 8) | (j < nCount ? static_cast<unsigned char>(strBytes[i + j]) : 0u);
        // nCount bytes give nCount + 1 characters and the rest is padding: the single byte "M"
        // becomes "TQ==".
        for (std::size_t j = 0; j < 4; ++j)
            strText += j <= nCount ? kAlphabet[(nGroup >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return strText;
}

} // namespace

bool NeedsQuoting(const std::string& strName)
{
    bool bUnsafe = false;
    ForEachPiece(strName, [](std::size_t, std::size_t) {}, [&](unsigned char) { bUnsafe = true; });
    return bUnsafe;
}

// Single quotes around the name, closed for each run of unsafe bytes, which
// goes in $'...', and for each quote, written \'.
std::string TerminalName(const std::string& strName)
{
    if (!NeedsQuoting(strName))
        return strName;
    // For the bytes "cam", ESC, "1" the text grows as 'cam, then 'cam'$'\033, then 'cam'$'\033''1,
    // and the last quote closes it.
    std::string strQuoted = "'";
    bool bEscaping = false; // inside $'...', else inside '...'
    auto quoted = [&] {
        // The first quote ends $'...' and the second opens plain '...', where a backslash in the
        // name stands for itself.
        if (bEscaping)
            strQuoted += "''";
        bEscaping = false;
    };
    ForEachPiece(
        strName,
        [&](std::size_t nOffset, std::size_t nLength) {
            if (strName[nOffset] == '\'') { // closes either quoting, and opens '...' again
                strQuoted += "'\\''";
                bEscaping = false;
                return;
            }
            quoted();
            strQuoted.append(strName, nOffset, nLength);
        },
        [&](unsigned char c) {
            if (!bEscaping)
                strQuoted += "'$'";
            bEscaping = true;
            strQuoted += EscapedByte(c);
        });
    return strQuoted + "'";
}

std::string TerminalText(const std::string& strText, const std::vector<std::string>& names)
{
    if (!NeedsQuoting(strText))
        return strText;
    // Longest first, so that a full path is quoted as a whole before a shorter name within it,
    // such as its folder, could break it up.
    std::vector<std::string> longestFirst = names;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string strQuoted = strText;
    for (const std::string& strName : longestFirst) {
        // This also passes over an empty name, which find would match at every position.
        if (!NeedsQuoting(strName))
            continue;
        const std::string strShown = TerminalName(strName);
        // The search goes on behind the inserted text, so a replacement is not itself searched for
        // the same name.
        for (std::size_t nAt = strQuoted.find(strName); nAt != std::string::npos;
             nAt = strQuoted.find(strName, nAt + strShown.size()))
            strQuoted.replace(nAt, strName.size(), strShown);
    }
    std::string strSafe;
    ForEachPiece(
        strQuoted, [&](std::size_t nOffset, std::size_t nLength) { strSafe.append(strQuoted, nOffset, nLength); },
        [&](unsigned char) { strSafe += '?'; });
    return strSafe;
}

void AddExactNames(nlohmann::ordered_json& object, std::initializer_list<const char*> fields)
{
    for (const char* szField : fields) {
        const auto it = object.find(szField);
        if (it == object.end() || !it->is_string())
            continue;
        // strName refers into the object, and adding a field may move its fields. The assignment
        // below evaluates Base64 first, as C++17 orders it, and strName is not used afterwards.
        const std::string& strName = it->get_ref<const std::string&>();
        if (!IsUtf8(strName))
            object[std::string(szField) + "_base64"] = Base64(strName);
    }
}
