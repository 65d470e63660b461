#include "convert/support/log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the line writers below were given; they take a lock of their own, as
// the command line's output does.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<std::string> g_lines;
bool g_bFirstInside = false;
bool g_bSecondLogged = false;

void CollectLine(const std::string& strTag, const std::string& strLine)
{
    const std::lock_guard lock(g_mutex);
    g_lines.push_back(strTag + ": " + strLine);
}

// Stays in the first line's call until another thread has logged.
void HoldFirstLine(const std::string& strTag, const std::string& strLine)
{
    std::unique_lock lock(g_mutex);
    g_lines.push_back(strTag + ": " + strLine);
    if (strTag == "first") {
        g_bFirstInside = true;
        g_changed.notify_all();
        g_changed.wait(lock, [] { return g_bSecondLogged; });
    }
}

class LogLines : public testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        g_bFirstInside = false;
        g_bSecondLogged = false;
    }
    void TearDown() override { SetLogStream(stdout); }
};

// A writer busy with one thread's line (here: waiting for another thread)
// must not keep other threads from logging: a log that held its lock
// while writing would hang here.
TEST_F(LogLines, AWriterBusyWithALineDoesNotHoldUpOtherThreads)
{
    SetLogLineWriter(HoldFirstLine);
    std::jthread first([] {
        const CScopedLogTag tag("first");
        CorvexLog(LogLevel::kError, "one\n");
    });
    {
        std::unique_lock lock(g_mutex);
        g_changed.wait(lock, [] { return g_bFirstInside; });
    }
    {
        const CScopedLogTag tag("second");
        CorvexLog(LogLevel::kError, "two\n");
    }
    {
        const std::lock_guard lock(g_mutex);
        g_bSecondLogged = true;
        g_changed.notify_all();
    }
    first.join();
    EXPECT_THAT(g_lines, testing::ElementsAre("first: one", "second: two"));
}

// A line logged in pieces reaches the writer whole, with its thread's tag, even
// when another thread logs a line between its pieces.
TEST_F(LogLines, PiecesOfALineAreGatheredPerThread)
{
    SetLogLineWriter(CollectLine);
    std::promise<void> startLogged;
    std::promise<void> otherLogged;
    std::jthread first([&] {
        const CScopedLogTag tag("cam1");
        CorvexLog(LogLevel::kError, "Could not open input file.");
        startLogged.set_value();
        otherLogged.get_future().wait();
        CorvexLog(LogLevel::kError, " (%d)\n", 2);
    });
    startLogged.get_future().wait();
    {
        const CScopedLogTag tag("cam2");
        CorvexLog(LogLevel::kError, "whole\n");
    }
    otherLogged.set_value();
    first.join();
    EXPECT_THAT(g_lines, testing::ElementsAre("cam2: whole", "cam1: Could not open input file. (2)"));
}

} // namespace
