#pragma once
#include "convert/support/log.h"

#include <gtest/gtest.h>

// Including this keeps the engine's log out of a test program's output.
namespace corvex_test {

class CQuietLog : public ::testing::Environment {
    void SetUp() override { SetLogStream(nullptr); }
};
inline const auto* const g_pQuietLog = ::testing::AddGlobalTestEnvironment(new CQuietLog);

} // namespace corvex_test
