// The README's recipe for an archive spread over machines, run here with GNU
// parallel's local job slots: one corvex-cli per recording, results as JSON
// lines, a job log to resume from, and --on-exists skip for re-runs.
#include "tests/support/conversion_folders.h"
#include "tests/support/media_probe.h"
#include "tests/support/test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>

namespace fs = std::filesystem;
using namespace corvex_test;
using ::testing::IsEmpty;

namespace {

class BatchRecipeTest : public ConversionFoldersTest {
protected:
    // The recipe's command line, as the README gives it, with local slots.
    std::string Recipe(const fs::path& jobLog, const std::string& strResume) const
    {
        return "cd " + ShellQuote(m_cwd.string()) + " && find " + ShellQuote(m_rec.string())
            + " -name '*.h26[45]' | env TMPDIR=" + ShellQuote(m_tmp.string()) + " parallel --will-cite --sshlogin 4/: "
            + strResume + " --joblog " + ShellQuote(jobLog.string()) + " "
            + ShellQuote((BinaryDir() / "cli" / "corvex-cli").string()) + " convert -j 1 --json --on-exists skip -o "
            + ShellQuote(m_out.string()) + " {}";
    }

    // The JSON line of each recording.
    static std::map<std::string, nlohmann::json> Results(const CommandResult& run)
    {
        std::map<std::string, nlohmann::json> results;
        for (const std::string& strLine : TextLines(run.strStdout)) {
            const nlohmann::json object = nlohmann::json::parse(strLine);
            results[object["recording"]] = object;
        }
        return results;
    }
};

TEST_F(BatchRecipeTest, GnuParallelConvertsEachRecordingOnceAndReportsTheBadOne)
{
    if (RunCommand("command -v parallel").nExitCode != 0)
        GTEST_SKIP() << "GNU parallel is not installed (scripts/install-deps installs it)";
    for (int i = 0; i < 12; ++i)
        WriteRecording("cam" + std::to_string(i) + (i % 2 ? ".h265" : ".h264"),
                       i % 2 ? "clip-h265-25.h265" : "clip-h264-25.h264", "tone-2s.alaw");
    const fs::path bad = m_rec / "bad.h264";
    WriteFileBytes(bad, ReadFileBytes(MediaDir() / "clip-h264-25.h264")); // no info header

    const CommandResult first = RunCommand(Recipe(m_root / "jobs.log", ""));
    EXPECT_EQ(first.nExitCode, 1) << "parallel's status: the number of jobs that failed\n" << first.strStderr;
    const auto results = Results(first);
    ASSERT_EQ(results.size(), 13u) << first.strStdout;
    for (const auto& [strRecording, result] : results) {
        SCOPED_TRACE(strRecording);
        EXPECT_EQ(result["ok"], strRecording != bad.string());
        EXPECT_EQ(result["skipped"], false);
    }
    EXPECT_EQ(results.at(bad.string())["code"], "INVALIDDATA");
    EXPECT_EQ(FilesIn(m_out).size(), 12u);
    for (int i = 0; i < 12; i += 5)
        ExpectCompleteMp4(m_out / ("cam" + std::to_string(i) + ".mp4"), i % 2 ? "clip-h265-25.h265" : "clip-h264-25.h264",
                          "tone-2s.alaw", {i % 2 ? "hevc" : "h264", "25/1"});
    const Bytes converted = ReadFileBytes(m_out / "cam3.mp4");

    // Resumed from the job log: nothing runs again.
    const CommandResult resumed = RunCommand(Recipe(m_root / "jobs.log", "--resume"));
    EXPECT_EQ(resumed.nExitCode, 0) << resumed.strStderr;
    EXPECT_THAT(resumed.strStdout, IsEmpty());

    // Without the job log every recording runs again: the converted ones are skipped.
    const CommandResult again = RunCommand(Recipe(m_root / "jobs-again.log", ""));
    EXPECT_EQ(again.nExitCode, 1) << again.strStderr;
    for (const auto& [strRecording, result] : Results(again))
        EXPECT_EQ(result["skipped"], strRecording != bad.string()) << strRecording;
    EXPECT_EQ(FilesIn(m_out).size(), 12u);
    EXPECT_EQ(ReadFileBytes(m_out / "cam3.mp4"), converted);
    ExpectNothingLeftBehind();
}

} // namespace
