/*
 * Gives the tests file access, temporary folders, scoped changes to the process state and shell
 * commands with captured output. Text reads and writes go through the byte versions, and the three
 * scoped classes undo in their destructors what their constructors did. RunCommand sends both
 * outputs to files in a TempDir and reads them back before that folder goes. RunCommandOrThrow
 * builds on it, and Sha256Hex on that.
 */
#include "tests/support/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace corvex_test {

fs::path MediaDir()
{
    // A variable that is set but empty still counts as an override and gives an empty path.
    const char* szOverride = std::getenv("CORVEX_TEST_MEDIA");
    return szOverride ? fs::path(szOverride) : fs::path(CORVEX_TEST_MEDIA_DIR);
}

fs::path BinaryDir() { return CORVEX_BINARY_DIR; }
fs::path SourceDir() { return CORVEX_SOURCE_DIR; }

Bytes ReadFileBytes(const fs::path& path)
{
    // Block by block through stdio, not byte by byte through a stream: the
    // splitter tests read thousands of outputs, some of a few megabytes, and
    // a stream makes them much slower under AddressSanitizer.
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    if (pFile == nullptr)
        throw std::runtime_error("cannot read " + path.string());
    Bytes bytes;
    // The size only serves to reserve memory: if it can't be had, the loop below still reads to
    // the end and the vector grows as needed.
    std::error_code ec;
    const std::uintmax_t nSize = fs::file_size(path, ec);
    if (!ec)
        bytes.reserve(nSize);
    std::uint8_t block[1 << 16];
    for (std::size_t nRead; (nRead = std::fread(block, 1, sizeof block, pFile)) > 0;)
        bytes.insert(bytes.end(), block, block + nRead);
    std::fclose(pFile);
    return bytes;
}

std::string ReadFileText(const fs::path& path)
{
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void WriteFileText(const fs::path& path, const std::string& strText)
{
    WriteFileBytes(path, Bytes(strText.begin(), strText.end()));
}

// "a\n\nb\n" gives "a", "" and "b": an empty line counts, the final line end starts no further
// line, and an empty text gives no lines.
std::vector<std::string> TextLines(const std::string& strText)
{
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string strLine; std::getline(in, strLine);)
        lines.push_back(strLine);
    return lines;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string strName, const std::string& strValue)
    : m_strName(std::move(strName))
{
    // Copied before setenv, which may invalidate the pointer from getenv. A variable set to "" is
    // kept as a value, so the destructor sets it again instead of removing it.
    if (const char* szPrevious = std::getenv(m_strName.c_str()))
        m_strPrevious = szPrevious;
    setenv(m_strName.c_str(), strValue.c_str(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (m_strPrevious)
        setenv(m_strName.c_str(), m_strPrevious->c_str(), 1);
    else
        unsetenv(m_strName.c_str());
}

// The earlier folder is stored before the change. If the change throws, the destructor doesn't run
// and the process is still where it was.
ScopedCurrentFolder::ScopedCurrentFolder(const fs::path& folder) : m_previous(fs::current_path())
{
    fs::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder()
{
    // The error_code overload keeps a folder that has vanished meanwhile from throwing out of the
    // destructor.
    std::error_code error;
    fs::current_path(m_previous, error);
}

void WriteFileBytes(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

TempDir::TempDir()
{
    // mkdtemp replaces the six X in place, so it needs a writable string, which then holds the
    // real path.
    std::string strTemplate = (fs::temp_directory_path() / "corvex-test-XXXXXX").string();
    if (mkdtemp(strTemplate.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_path = strTemplate;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // A test may have taken away the owner's rights to the folder; without them remove_all could
    // not list or delete its entries.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

CommandResult RunCommand(const std::string& strCommandLine)
{
    TempDir capture;
    const fs::path outPath = capture / "stdout";
    const fs::path errPath = capture / "stderr";
    // The parentheses make the redirections cover the whole line: for "a; b" the output of both is
    // caught. A command that reads its input gets end of file instead of waiting.
    const std::string strFull = "( " + strCommandLine + " ) >" + ShellQuote(outPath.string()) + " 2>"
        + ShellQuote(errPath.string()) + " </dev/null";
    const int nStatus = std::system(strFull.c_str());
    CommandResult result;
    // WEXITSTATUS means something only after a normal exit; -1 can't be mistaken for an exit code,
    // which is 0 to 255.
    result.nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    result.strStdout = ReadFileText(outPath);
    result.strStderr = ReadFileText(errPath);
    return result;
}

CommandResult RunCommandOrThrow(const std::string& strCommandLine)
{
    CommandResult result = RunCommand(strCommandLine);
    if (result.nExitCode != 0)
        throw std::runtime_error(strCommandLine + " failed: " + result.strStderr);
    return result;
}

// Subfolders are listed by name but not entered.
std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

void WriteJobLanguageFile(const std::filesystem::path& file)
{
    std::ofstream out(file);
    out << "[String]\n";
    for (const char* szName : {"NoVideoFile", "NoPath", "StartTranslate", "TranslateData", "AnalyFail",
                               "TranslateAudio", "AudioNotSupport", "CreateVideo", "TranslateSuccess",
                               "TranslateFail", "TranslateOver"})
        out << "Vantrel." << szName << "=" << JobTestText(szName) << "\n";
    // Flushed here so that a failed write shows before the stream's destructor, which would
    // swallow it.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

std::string JobTestText(const std::string& strName) { return "Test text " + strName; }

// Read from standard input, so the output never starts with the backslash that sha256sum puts
// before a line with an escaped file name, and the first 64 characters are the digest. This inner
// redirection wins over RunCommand's /dev/null.
std::string Sha256Hex(const fs::path& file)
{
    return RunCommandOrThrow("sha256sum < " + ShellQuote(file.string())).strStdout.substr(0, 64);
}

} // namespace corvex_test
