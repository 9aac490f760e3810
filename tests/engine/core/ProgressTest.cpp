/*
 * Covers progress reporting, the busy flag, the OpenMP thread cap and a few system queries. The
 * progress tests pass a Recorder as user pointer to its static callback and read back the
 * positions it saw. Progress record, busy flag and thread count are shared state, so the tests put
 * them back after use and later tests start from a known point.
 */
#include "core/progress.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <thread>
#include <vector>

namespace {

// cb reaches its instance through the user pointer and returns result, so a test can choose the
// answer that progressStep passes back to its caller.
struct Recorder {
    std::vector<int> seen;
    int result = 1;
    static int cb(int current, int total, void* user)
    {
        auto* r = static_cast<Recorder*>(user);
        r->seen.push_back(current);
        (void)total;
        return r->result;
    }
};

TEST(ProgressStep, LimitsToTotalAndReports)
{
    Recorder r;
    // Starts at 99000 of 100000, so a step of 5000 would reach 104000 and is held at the total,
    // both in the record and in the reported value.
    ProgressRec p{0, 100000, &Recorder::cb, &r, 99000};
    EXPECT_EQ(progressStep(&p, 5000), 1);
    EXPECT_EQ(p.current, 100000);
    ASSERT_EQ(r.seen.size(), 1u);
    EXPECT_EQ(r.seen[0], 100000);
    r.result = 0;
    EXPECT_EQ(progressStep(&p, 1), 0);
}

TEST(ProgressStep, NoCallWithoutUserOrRecord)
{
    // With a null user pointer the callback is not called, which matters because Recorder::cb
    // would dereference it. The position still moves from 10 to 15, and the answer is 1, as it is
    // for a null record.
    ProgressRec p{0, 100, &Recorder::cb, nullptr, 10};
    EXPECT_EQ(progressStep(&p, 5), 1);
    EXPECT_EQ(p.current, 15);
    EXPECT_EQ(progressStep(nullptr, 5), 1);
}

TEST(ProgressKick, StepsThenFallsBackHalfWay)
{
    Recorder r;
    // Total 100, step 30: after 90 the next step would be 120, past the total, so the position
    // drops to half the total, 50. It then goes to 80, and 110 drops to 50 again.
    progressInit(&Recorder::cb, &r, 100, 30);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(r.seen, (std::vector<int>{30, 60, 90, 50, 80, 50}));
    progressInit(&Recorder::cb, &r, 0, 0);
    r.seen.clear();
    progressKick();
    EXPECT_EQ(r.seen, (std::vector<int>{0}));
    EXPECT_EQ(progressSetRange(10, 1), 0);
    progressReset();
    EXPECT_EQ(progressKick(), 1);
    EXPECT_EQ(progressRegistry().current, 0);
}

TEST(BusyFlag, OnlyOneHolderAtATime)
{
    ASSERT_FALSE(qxbusy::isBusy());
    {
        qxbusy::Hold first;
        ASSERT_TRUE(first.acquired());
        qxbusy::Hold second;
        EXPECT_FALSE(second.acquired());
    }
    EXPECT_FALSE(qxbusy::isBusy());

    // Many threads racing: exactly one wins each round.
    for (int round = 0; round < 50; ++round) {
        std::atomic<int> winners{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                // The winner keeps the flag until all threads are joined, so a late starter cannot
                // win as well. The main thread then releases it for the next round.
                if (qxbusy::tryAcquire())
                    ++winners;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(winners.load(), 1);
        qxbusy::release();
    }
}

TEST(ThreadCap, LowersAndRestores)
{
    const int before = omp_get_max_threads();
    // The cap only lowers: asking for more threads than the current maximum changes nothing, and
    // restoring brings back the earlier count.
    setMaxThreads(before + 10);
    EXPECT_EQ(omp_get_max_threads(), before);
    restoreMaxThreads();
    EXPECT_EQ(omp_get_max_threads(), before);

    omp_set_num_threads(8);
    setMaxThreads(4);
    EXPECT_EQ(omp_get_max_threads(), 4);
    int team = 0;
#pragma omp parallel
    {
#pragma omp single
        // single lets one thread write the team size. OpenMP may grant fewer threads than
        // requested, so the check is an upper bound.
        team = omp_get_num_threads();
    }
    EXPECT_LE(team, 4);
    restoreMaxThreads();
    EXPECT_EQ(omp_get_max_threads(), 8);

    omp_set_num_threads(2);
    setMaxThreads(4);
    EXPECT_EQ(omp_get_max_threads(), 2);
    restoreMaxThreads();
    EXPECT_EQ(omp_get_max_threads(), 2);
    // The thread setting would otherwise carry over into later tests.
    omp_set_num_threads(before);
}

TEST(SystemQueries, ProcessorCountAndMemoryBudget)
{
    // The counts 64 and -1 fall back to 1, while 0 and 16 pass unchanged.
    EXPECT_EQ(processorCountFrom(64), 1);
    EXPECT_EQ(processorCountFrom(-1), 1);
    EXPECT_EQ(processorCountFrom(0), 0);
    EXPECT_EQ(processorCountFrom(16), 16);
    EXPECT_DOUBLE_EQ(memoryBudgetFrom(4294967296.0), 2.9e9);
    EXPECT_DOUBLE_EQ(memoryBudgetFrom(536870912.0), 5e8);
    double a = 0, b = 0;
    EXPECT_EQ(getMemoryBudget(&a, &b), 1);
    EXPECT_EQ(a, b);
    // 5e8 / 1250 = 400000 pixels is the least accepted, using the budget expected above for half a
    // GiB.
    EXPECT_GE(getPixelBudget(), int(5e8 / 1250));
    EXPECT_EQ(qxSetupLib(-1), 0);
    EXPECT_EQ(qxSetupLib(5), 0);
    EXPECT_EQ(setDebugTrace(0), 0);
}

TEST(LoadTimeSetup, NestedParallelismIsOff)
{
    // No setup call is made here, so nesting must already be off. An inner region then runs with a
    // team of one; with nesting on, inner could become 2.
    int inner = 0;
#pragma omp parallel num_threads(2)
    {
#pragma omp parallel num_threads(2)
        {
#pragma omp single
            inner = omp_get_num_threads();
        }
    }
    EXPECT_EQ(inner, 1);
}

} // namespace
