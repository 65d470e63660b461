#pragma once
#include "convert/support/file_ptr.h"

// How an output of a file-based stage was made empty.
enum class EmptyOutputResult {
    kEmpty,        // it was empty, or it held something and was deleted and opened anew
    kDeleteFailed, // it holds something and could not be deleted
    kOpenFailed,   // it was deleted but could not be opened again
};

// A stage writes into an empty file: an output that already holds anything
// is closed, deleted and opened anew with open (the way the stage opened it).
EmptyOutputResult EmptyOutput(FilePtr& file, const char* szPath, FilePtr (*open)(const char* szPath));
