/*
 * Tests owners whose objects may throw while being released. Noted logs its name on destruction
 * and then optionally raises a guard error, so the log shows the order of release and thrownCode
 * shows which error got out. The owners have to release every object even after one has thrown,
 * and report the first error once all are gone. An exception already under way takes precedence
 * over guard errors.
 */
#include "core/errors.h"
#include "core/owned.h"

#include "engineErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using namespace qxtest;

namespace {

// An object whose release raises `code` (0: nothing) the way a damaged guard
// does, and notes its name in the order of release.
struct Noted {
    Noted(std::vector<int>& log, int name, int code) : log(log), name(name), code(code) {}
    // Destructors are noexcept by default, and a throw from such a one ends the process, so
    // noexcept(false) is required here. The name is logged before the throw, so a failing release
    // is still counted.
    ~Noted() noexcept(false)
    {
        log.push_back(name);
        if (code)
            qx::raiseGuardError(code);
    }
    // Held by reference, so the log must be declared before the owners and outlive them.
    std::vector<int>& log;
    int name;
    int code;
};

TEST(Owned, EveryObjectIsReleasedInSlotOrderAndTheFirstGuardErrorRaisedAfterTheLast)
{
    std::vector<int> log;
    qx::OwnedArray<Noted, 4> all;
    // Slot 2 stays empty to show that gaps are skipped. Slots 1 and 3 raise different codes, which
    // makes it visible that the first one is kept.
    all.emplace(0, log, 0, 0);
    all.emplace(1, log, 1, qxerr::GridGuard);
    all.emplace(3, log, 3, qxerr::GuardRow);
    EXPECT_EQ(thrownCode([&] { all.clear(); }), qxerr::GridGuard);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 3}));
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i], nullptr);
    EXPECT_EQ(thrownCode([&] { all.clear(); }), 0) << "nothing is released twice";
    EXPECT_EQ(log.size(), 3u);
}

// What a standard container of owners cannot do: its destructor would end the
// process at the first guard error.
TEST(Owned, AVectorOfOwnersReleasesEveryObjectAndRaisesTheFirstGuardErrorWhenItGoes)
{
    std::vector<int> log;
    // The list lives inside the lambda so that its destructor runs, and throws, where thrownCode
    // can catch it. Slot 0 is never filled and leaves no entry in the log.
    EXPECT_EQ(thrownCode([&] {
                  qx::OwnedVector<Noted> list(2);
                  list[1].emplace(log, 1, qxerr::GuardRow);
                  list.emplace_back(log, 2, qxerr::GridGuard);
                  Noted& last = list.emplace_back(log, 3, 0);
                  EXPECT_EQ(list.size(), 4u);
                  EXPECT_EQ(list[3].get(), &last);
                  EXPECT_FALSE(list[0]);
              }),
              qxerr::GuardRow);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
}

TEST(Owned, AnErrorOnItsWayIsNotReplacedByAGuardError)
{
    std::vector<int> log;
    try {
        qx::LevelChain<Noted, 3> chain;
        chain.emplace(1, log, 1, qxerr::GuardRow);
        chain.emplace(2, log, 2, qxerr::GuardRow);
        qx::Owned<Noted> one;
        one.emplace(log, 9, qxerr::GuardRow);
        // Unwinding destroys the locals in reverse order, so one goes first (9) and then the chain
        // in level order (1, 2). A second exception leaving a destructor at this point would call
        // std::terminate, so the three guard errors must be held back.
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(log, (std::vector<int>{9, 1, 2}));
}

TEST(Owned, AReplacedObjectGoesFirstAndItsGuardErrorLeavesNothingMade)
{
    std::vector<int> log;
    qx::Owned<Noted> one;
    one.emplace(log, 1, qxerr::GuardRow);
    // The old object is released before the new one is built. Its error stops the call, so object
    // 2 is never constructed and its name is missing from the log.
    EXPECT_EQ(thrownCode([&] { one.emplace(log, 2, 0); }), qxerr::GuardRow);
    EXPECT_FALSE(one);
    one.emplace(log, 3, 0);
    Noted* kept = one.get();
    // Moving hands over the same object and empties the source, so 3 is logged once, at reset().
    qx::Owned<Noted> moved(std::move(one));
    EXPECT_EQ(moved.get(), kept);
    EXPECT_EQ(one, nullptr);
    moved.reset();
    EXPECT_EQ(log, (std::vector<int>{1, 3}));
}

} // namespace
