/*
 * Catches the stop signals for the lifetime of a CStopSignals object and keeps the first one in an
 * atomic that the batch can poll through Received. The handler only sets atomics or exits. The
 * saved handlers are global, so one object at a time may exist.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <unistd.h>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr std::size_t kSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

std::atomic<int> g_nSignal{0};
std::atomic<bool> g_bPipeClosed{false};
// Entry i belongs to kStopSignals[i].
struct sigaction g_previous[kSignalCount] {};

// Only a second SIGINT or SIGTERM ends the program at once.
bool EndsAtOnce(int nSignal) { return nSignal == SIGINT || nSignal == SIGTERM; }

void OnStopSignal(int nSignal)
{
    if (nSignal == SIGPIPE)
        g_bPipeClosed = true;
    int nFirst = 0;
    // The exchange succeeds only while g_nSignal is 0, so later signals do not replace the first.
    // SIGINT after SIGHUP also lands here and exits with 130; _exit runs no destructors and
    // flushes no stdio buffers.
    if (!g_nSignal.compare_exchange_strong(nFirst, nSignal) && EndsAtOnce(nSignal))
        ::_exit(ExitCodeOfSignal(nSignal));
}

// A signal that the program was started with ignored (a job put in the
// background by a shell) stays ignored.
void Catch(int nSignal, struct sigaction& previous)
{
    ::sigaction(nSignal, nullptr, &previous);
    // previous is already filled in, so the destructor puts SIG_IGN back.
    if (previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(nSignal, &action, nullptr);
}

} // namespace

CStopSignals::CStopSignals()
{
    for (std::size_t i = 0; i < kSignalCount; ++i)
        Catch(kStopSignals[i], g_previous[i]);
}

CStopSignals::~CStopSignals()
{
    for (std::size_t i = 0; i < kSignalCount; ++i) {
        if (kStopSignals[i] == SIGPIPE && g_bPipeClosed) {
            ::signal(SIGPIPE, SIG_IGN);
            continue;
        }
        ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
    }
}

// The destructor does not reset the value, so it can still be read after the scope ends.
int CStopSignals::Received() { return g_nSignal.load(); }

const char* SignalName(int nSignal)
{
    switch (nSignal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
    }
}
