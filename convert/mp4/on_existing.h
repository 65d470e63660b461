#pragma once

// What to do when the name of a file to be written is taken: one policy for
// the command line, the engine and the MP4 writer. The engine's MP4 file is
// checked when it is opened and again when it gets its name once complete.
enum class OnExisting {
    kFail,    // the run fails with EEXIST; nothing is touched
    kSkip,    // as kFail for the library; the command line then skips the recording
    kNumber,  // "<stem>-1.mp4", "<stem>-2.mp4", ..., the first free one (the desktop program, --on-exists suffix)
    kReplace, // written beside it under a hidden name, then moved over it once complete
};
