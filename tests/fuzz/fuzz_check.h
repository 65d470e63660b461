#pragma once
#include <cstdio>
#include <cstdlib>

// An invariant of a fuzz target: when it does not hold the process aborts,
// and libFuzzer keeps the input as a crash.
inline void FuzzCheck(bool bHolds, const char* szInvariant)
{
    if (bHolds)
        return;
    std::fprintf(stderr, "fuzz invariant broken: %s\n", szInvariant);
    std::abort();
}
