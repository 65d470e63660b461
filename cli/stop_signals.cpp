#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

std::atomic<int> g_nSignal{0};
struct sigaction g_previousInt {};
struct sigaction g_previousTerm {};

void OnStopSignal(int nSignal)
{
    if (g_nSignal.exchange(nSignal) != 0)
        ::_exit(ExitCodeOfSignal(nSignal));
}

// A signal that the program was started with ignored (a job put in the
// background by a shell) stays ignored.
void Catch(int nSignal, struct sigaction& previous)
{
    ::sigaction(nSignal, nullptr, &previous);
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
    Catch(SIGINT, g_previousInt);
    Catch(SIGTERM, g_previousTerm);
}

CStopSignals::~CStopSignals()
{
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
}

int CStopSignals::Received() { return g_nSignal.load(); }

const char* SignalName(int nSignal) { return nSignal == SIGTERM ? "SIGTERM" : nSignal == SIGINT ? "SIGINT" : "a signal"; }
