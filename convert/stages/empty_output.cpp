/*
 * Makes a stage's output empty, replacing a file that has content with a new one at the same path.
 */
#include "convert/stages/empty_output.h"

#include <cstdio>

namespace {

bool HasContent(std::FILE* pFile) { return std::fseek(pFile, 0, SEEK_END) == 0 && std::ftell(pFile) > 0; }

} // namespace

EmptyOutputResult EmptyOutput(FilePtr& file, const char* szPath, FilePtr (*open)(const char* szPath))
{
    if (!HasContent(file.get()))
        return EmptyOutputResult::kEmpty;
    // From here until the reopening succeeds, the caller's file is null.
    file.reset();
    if (std::remove(szPath) != 0)
        return EmptyOutputResult::kDeleteFailed;
    file = open(szPath);
    return file ? EmptyOutputResult::kEmpty : EmptyOutputResult::kOpenFailed;
}
