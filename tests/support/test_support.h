#pragma once
#include "tools/shell_quote.h"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace corvex_test {

using Bytes = std::vector<std::uint8_t>;

// The parts one after another.
inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// Folder of the media that the corvex_media fixture generates.
std::filesystem::path MediaDir();
// The build tree, for programs built by the project (tools/, cli/).
std::filesystem::path BinaryDir();
std::filesystem::path SourceDir();

Bytes ReadFileBytes(const std::filesystem::path& path);
// The file's bytes as a string (texts, JSON, program output).
std::string ReadFileText(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteFileText(const std::filesystem::path& path, const std::string& strText);
// The lines of a text, without their line ends.
std::vector<std::string> TextLines(const std::string& strText);

// A fresh private folder, removed with everything in it at the end of scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Sets an environment variable while it lives; the earlier value, or its
// absence, comes back at the end of scope.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(std::string strName, const std::string& strValue);
    ~ScopedEnvironmentVariable();
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    std::string m_strName;
    std::optional<std::string> m_strPrevious;
};

// Makes the folder the current folder while it lives; the earlier one comes
// back at the end of scope.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder);
    ~ScopedCurrentFolder();
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

// Names of the entries of a folder, in no particular order.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

// A language file with a text of its own for each key of the conversion job
// ("Vantrel.AnalyFail=Test text AnalyFail"), so that a text the job shows
// without looking it up stands out; JobTestText gives what a key reads as.
void WriteJobLanguageFile(const std::filesystem::path& file);
std::string JobTestText(const std::string& strName);

struct CommandResult {
    int nExitCode = -1;
    std::string strStdout;
    std::string strStderr;
};
// Runs a shell command line and captures its output.
CommandResult RunCommand(const std::string& strCommandLine);
// RunCommand for a command that must succeed: throws with its stderr otherwise.
CommandResult RunCommandOrThrow(const std::string& strCommandLine);
// Quotes a word for the shell (tools/shell_quote.h, which the benchmarks
// share).
using ::ShellQuote;
// The file's SHA-256 as sha256sum computes it (64 hex digits).
std::string Sha256Hex(const std::filesystem::path& file);

} // namespace corvex_test
