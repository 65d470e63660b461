#pragma once
// The desktop program's command line: Corvex [FILE...], Corvex --help,
// Corvex --version.
#include <optional>
#include <string>
#include <vector>

// What --help or --version prints (the first of them counts), none when the
// arguments (those after the program's name) hold neither: the window opens.
std::optional<std::string> InfoOptionText(const std::vector<std::string>& arguments);

// The recording to put into the window's box: the last file argument, as a
// drop of several files gives (after "--" every argument is a file); empty
// without one.
std::string StartupRecordingFromArguments(const std::vector<std::string>& arguments);
