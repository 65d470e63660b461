/*
 * Shows how far a batch has come, either as a live status line on a terminal or as JSON events on
 * stderr. Byte reports and finishes update one job per recording; the JSON events are sent
 * straight from those calls, while the status line is drawn from the sums of all jobs when Refresh
 * is called. A job's index is also its recording's index, so both lists must keep the same order.
 */
#include "cli/output/batch_progress.h"

#include "cli/output/safe_names.h"
#include "cli/output/terminal_lines.h"
#include "convert/conversion_engine.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

constexpr std::chrono::milliseconds kJsonInterval{500};
constexpr std::chrono::milliseconds kRefreshInterval{250};

// "0:42", "1:02:03"
std::string DurationText(double dSeconds)
{
    // Adds a half to round to the nearest second: 41.6 becomes 42 and prints "0:42". From 3600
    // seconds on the hours appear, so 3723 gives "1:02:03".
    const auto nSeconds = static_cast<long long>(dSeconds + 0.5);
    char szText[32];
    if (nSeconds >= 3600)
        std::snprintf(szText, sizeof szText, "%lld:%02lld:%02lld", nSeconds / 3600, nSeconds / 60 % 60, nSeconds % 60);
    else
        std::snprintf(szText, sizeof szText, "%lld:%02lld", nSeconds / 60, nSeconds % 60);
    return szText;
}

} // namespace

CBatchProgress::CBatchProgress(Mode mode, const std::vector<std::string>& recordings)
    : m_mode(mode), m_recordings(recordings)
{
    for (const std::string& strRecording : recordings) {
        auto pJob = std::make_unique<Job>();
        std::error_code ec;
        // file_size returns a huge value on error, so the error code is checked and an unreadable
        // file counts as 0 bytes.
        const std::uintmax_t nSize = mode == Mode::kTerminal ? std::filesystem::file_size(strRecording, ec) : 0;
        pJob->nTotal = ec ? 0 : nSize; // the live line's total before the recording's own progress says it
        m_jobs.push_back(std::move(pJob));
    }
}

void CBatchProgress::PrintPercent(std::size_t nJob, int nPercent)
{
    Job& job = *m_jobs[nJob];
    job.nLastPercent = nPercent;
    // The time is taken for each printed line, so the interval in OnBytes runs from the last line
    // and not from the last report.
    job.lastLine = std::chrono::steady_clock::now();
    nlohmann::ordered_json object = {{"event", "progress"}, {"recording", m_recordings[nJob]}, {"percent", nPercent}};
    AddExactNames(object, {"recording"});
    PrintJsonLine(object, stderr);
}

void CBatchProgress::OnBytes(std::size_t nJob, std::uint64_t nDone, std::uint64_t nTotal)
{
    Job& job = *m_jobs[nJob];
    job.nTotal = nTotal;
    // Caps the done bytes at the total, so a job cannot push the sum past 100 percent.
    job.nDone = std::min(nDone, nTotal);
    if (m_mode != Mode::kJson || nTotal == 0)
        return;
    // 100 is kept for the end: the MP4 file is still being finished.
    const int nPercent = std::min(99, ProgressPercent(nDone, nTotal));
    // A negative nLastPercent means no line yet, so the first is due at once. After a line for 12,
    // a 13 arriving 300 ms later is skipped, and a 14 at 600 ms is printed.
    const bool bDue = job.nLastPercent < 0 || std::chrono::steady_clock::now() - job.lastLine >= kJsonInterval;
    if (nPercent > job.nLastPercent && bDue)
        PrintPercent(nJob, nPercent);
}

void CBatchProgress::OnFinished(std::size_t nJob, bool bOk)
{
    Job& job = *m_jobs[nJob];
    // A failed job counts as done in full too, so the status line can still reach its end; the 100
    // percent event is sent for successes alone.
    job.nDone = job.nTotal.load();
    ++m_nFinished;
    if (m_mode == Mode::kJson && bOk)
        PrintPercent(nJob, 100);
}

std::string CBatchProgress::StatusText() const
{
    std::uint64_t nDone = 0;
    std::uint64_t nTotal = 0;
    for (const auto& pJob : m_jobs) {
        nDone += pJob->nDone;
        nTotal += pJob->nTotal;
    }
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    // The average since the start: 50 of 200 MB after 5 seconds gives 25.0%, 10.0 MB/s and "0:15
    // left".
    const double dRate = dSeconds > 0 ? static_cast<double>(nDone) / dSeconds : 0.0;
    const double dPercent = nTotal > 0 ? 100.0 * static_cast<double>(nDone) / static_cast<double>(nTotal) : 0.0;
    char szText[160];
    std::snprintf(szText, sizeof szText, "corvex-cli: %5.1f%%  %7.1f MB/s  ", dPercent, dRate / 1e6);
    std::string strText = szText;
    // Both conditions protect the estimate: a zero rate would be a divisor, and the unsigned
    // subtraction would wrap if nDone exceeded nTotal.
    strText += dRate > 0 && nDone < nTotal ? DurationText(static_cast<double>(nTotal - nDone) / dRate) + " left"
                                           : std::string("--:-- left");
    strText += "  " + std::to_string(m_nFinished.load()) + "/" + std::to_string(m_jobs.size()) + " done";
    return strText;
}

void CBatchProgress::Refresh()
{
    const auto now = std::chrono::steady_clock::now();
    // Callers may call this as often as they like; calls within 250 ms of the last drawing do
    // nothing.
    if (m_mode != Mode::kTerminal || now - m_lastRefresh < kRefreshInterval)
        return;
    m_lastRefresh = now;
    SetStatusLine(StatusText());
}

void CBatchProgress::Clear()
{
    if (m_mode == Mode::kTerminal)
        SetStatusLine("");
}
