#pragma once

// The signals that end a run while a batch runs: SIGINT, SIGTERM, SIGHUP (the
// terminal was closed) and SIGPIPE (the reader of stdout or stderr went
// away). The first one is noted for the batch to stop its work, clean up and
// report; a second SIGINT or SIGTERM ends the program at once. SIGHUP and
// SIGPIPE never do: a closed terminal and the shell may each send SIGHUP,
// and every further write to a closed pipe raises SIGPIPE again (such writes
// fail with EPIPE, which the output ignores). The earlier handlers come back
// at the end of scope, except that SIGPIPE stays ignored once a pipe was
// found closed, so that output still buffered cannot kill the program on its
// way out.
class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The first signal received, 0 while none came.
    static int Received();
};

// 130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP, 141 for SIGPIPE.
inline int ExitCodeOfSignal(int nSignal) { return 128 + nSignal; }
// "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE"
const char* SignalName(int nSignal);
