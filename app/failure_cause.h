#pragma once
// The cause line of a failure's message, in the window's language. Each cause
// has a language key of its own ("Vantrel.Cause.NoSuchFile"); what its text
// names (the file or folder, a byte of the recording, a code) stands in it as
// "%1" (and "%2").
#include "convert/support/failure.h"

#include <string>
#include <vector>

struct CauseText {
    const char* szKey = nullptr; // nullptr: no key words this failure
    std::vector<std::string> parameters;
};

// The key that words the failure's cause (from its stage, domain and code,
// and the fault of a damaged recording), with its parameters.
CauseText CauseTextOf(const Failure& failure);

// The cause in the language in use. Where the language file has no text for
// its key (or no key words it), the engine's English reason, its first
// letter a capital. Empty for a failure without a reason.
std::string CauseLine(const Failure& failure);
