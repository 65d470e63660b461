#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvex_test {

using Bytes = std::vector<std::uint8_t>;

// Folder of the media that the corvex_media fixture generates.
std::filesystem::path MediaDir();
// The build tree, for programs built by the project (tools/, cli/).
std::filesystem::path BinaryDir();
std::filesystem::path SourceDir();

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);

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
// Quotes a word for the shell.
std::string ShellQuote(const std::string& strWord);

} // namespace corvex_test
