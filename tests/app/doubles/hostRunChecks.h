// What every host run that ended well shows, whatever the program did to the
// pixels.
#pragma once

#include "HostSimulator.h"

#include <gtest/gtest.h>

#include <cstring>

// Started, finished in time with exit code and status 0, handed the
// parameters back as sent, left every guard and removed every segment name.
// Call it through ASSERT_NO_FATAL_FAILURE: a program that never started
// leaves nothing else to check.
inline void expectCompletedRun(const hostsim::RunResult& r, const piParam& sent)
{
    ASSERT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::memcmp(&r.params, &sent, sizeof(piParam)), 0);
    EXPECT_TRUE(r.guardsIntact);
    EXPECT_TRUE(r.remainingNames.empty());
}
