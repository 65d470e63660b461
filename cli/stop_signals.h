#pragma once

// SIGINT and SIGTERM while a batch runs: the first one is noted for the batch
// to stop its conversions; a second one ends the program at once. The
// earlier handlers come back at the end of scope.
class CStopSignals {
public:
    CStopSignals();
    ~CStopSignals();
    CStopSignals(const CStopSignals&) = delete;
    CStopSignals& operator=(const CStopSignals&) = delete;

    // The first signal received, 0 while none came.
    static int Received();
};

// 130 for SIGINT, 143 for SIGTERM.
inline int ExitCodeOfSignal(int nSignal) { return 128 + nSignal; }
// "SIGINT", "SIGTERM"
const char* SignalName(int nSignal);
