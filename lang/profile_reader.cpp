#include "lang/profile_reader.h"

#include "lang/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view TrimBlanks(std::string_view strText)
{
    const std::size_t nFirst = strText.find_first_not_of(kBlanks);
    if (nFirst == std::string_view::npos)
        return {};
    const std::size_t nLast = strText.find_last_not_of(kBlanks);
    return strText.substr(nFirst, nLast - nFirst + 1);
}

std::string_view Unquote(std::string_view strValue)
{
    if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'')
        && strValue.back() == strValue.front())
        return strValue.substr(1, strValue.size() - 2);
    return strValue;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view strA, std::string_view strB)
{
    if (strA.size() != strB.size())
        return false;
    for (std::size_t i = 0; i < strA.size(); ++i)
        if (LowerAscii(strA[i]) != LowerAscii(strB[i]))
            return false;
    return true;
}

// The next line of strText from nPos on, without its line ending.
std::string_view NextLine(std::string_view strText, std::size_t& nPos)
{
    const std::size_t nEnd = std::min(strText.find('\n', nPos), strText.size());
    std::string_view strLine = strText.substr(nPos, nEnd - nPos);
    nPos = nEnd + 1;
    if (strLine.ends_with('\r'))
        strLine.remove_suffix(1);
    return strLine;
}

// Read through C streams: they report a file that cannot be read (a folder, a
// read error) by a result, where file stream buffers may throw.
std::optional<std::string> ReadWholeFile(const std::string& strFile)
{
    std::FILE* pFile = std::fopen(strFile.c_str(), "rb");
    if (pFile == nullptr)
        return std::nullopt;
    std::string strBytes;
    char szChunk[4096];
    std::size_t nRead = 0;
    while ((nRead = std::fread(szChunk, 1, sizeof szChunk, pFile)) > 0)
        strBytes.append(szChunk, nRead);
    const bool bFailed = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bFailed)
        return std::nullopt;
    return strBytes;
}

std::optional<std::string> ReadFileValue(const std::string& strFile, std::string_view strSection,
                                         std::string_view strKey)
{
    const std::optional<std::string> strBytes = ReadWholeFile(strFile);
    if (!strBytes)
        return std::nullopt;
    return FindProfileValue(*strBytes, strSection, strKey);
}

} // namespace

std::optional<std::string> FindProfileValue(std::string_view strText, std::string_view strSection,
                                            std::string_view strKey)
{
    bool bInSection = false;
    strText = WithoutByteOrderMark(strText);
    for (std::size_t nPos = 0; nPos < strText.size();) {
        const std::string_view strLine = TrimBlanks(NextLine(strText, nPos));
        if (strLine.empty() || strLine.front() == ';')
            continue;
        if (strLine.front() == '[') {
            const std::size_t nClose = strLine.find(']');
            const std::string_view strName = strLine.substr(1, nClose == std::string_view::npos ? nClose : nClose - 1);
            bInSection = EqualNoCase(TrimBlanks(strName), strSection);
            continue;
        }
        const std::size_t nEquals = strLine.find('=');
        if (!bInSection || nEquals == std::string_view::npos)
            continue;
        const std::string_view strName = TrimBlanks(strLine.substr(0, nEquals));
        if (!strName.empty() && EqualNoCase(strName, strKey))
            return DecodeToUtf8(Unquote(TrimBlanks(strLine.substr(nEquals + 1))));
    }
    return std::nullopt;
}

std::string ReadProfileString(const std::string& strFile, std::string_view strSection,
                              std::string_view strKey, const std::string& strDefault)
{
    const std::optional<std::string> strValue = ReadFileValue(strFile, strSection, strKey);
    return (strValue && !strValue->empty()) ? *strValue : strDefault;
}

int ReadProfileInt(const std::string& strFile, std::string_view strSection, std::string_view strKey,
                   int nDefault)
{
    const std::optional<std::string> strValue = ReadFileValue(strFile, strSection, strKey);
    return strValue ? ParseProfileInt(*strValue, nDefault) : nDefault;
}

int ParseProfileInt(std::string_view strValue, int nDefault)
{
    std::size_t nDigitsStart = 0;
    if (!strValue.empty() && (strValue.front() == '+' || strValue.front() == '-'))
        nDigitsStart = 1;
    if (nDigitsStart >= strValue.size() || strValue[nDigitsStart] < '0' || strValue[nDigitsStart] > '9')
        return nDefault;
    // from_chars takes a '-' but no '+'.
    const char* pBegin = strValue.data() + (strValue.front() == '+' ? 1 : 0);
    int nValue = 0;
    const std::errc error = std::from_chars(pBegin, strValue.data() + strValue.size(), nValue).ec;
    return error == std::errc() ? nValue : nDefault;
}
