#pragma once
#include <nlohmann/json.hpp>

#include <initializer_list>
#include <string>
#include <vector>

// Names of recordings and outputs as the commands show them. A name may hold
// any byte but '/' and NUL: on a terminal its control characters would act
// (recolour it, set its title), and in JSON a name that is not UTF-8 has no
// exact form.
//
// Text: a name that holds a control character (C0, DEL or C1) or a byte that
// is not part of UTF-8 is quoted as GNU ls --quoting-style=shell-escape quotes
// it in a UTF-8 locale, 'cam'$'\033''1.h264', which a shell reads back as the
// name; any other name is shown as it is.
//
// JSON: a name field holds the name as it is when it is UTF-8; otherwise it
// holds the name with U+FFFD for each byte that is not UTF-8, for reading,
// and a field of the same name with "_base64" after it holds the exact bytes
// in base64 (RFC 4648): "recording_base64", "output_base64", ...

// True when the name holds a control character or a byte that is not UTF-8.
bool NeedsQuoting(const std::string& strName);
// The name as a terminal may show it.
std::string TerminalName(const std::string& strName);
// A text that may hold names (a reason, a message): each of the names is
// quoted where it occurs, and any control character or byte that is not
// UTF-8 still left becomes '?', as ls -q shows it.
std::string TerminalText(const std::string& strText, const std::vector<std::string>& names = {});
// Adds "<field>_base64" for each of the object's name fields whose value is
// not UTF-8.
void AddExactNames(nlohmann::ordered_json& object, std::initializer_list<const char*> fields);
