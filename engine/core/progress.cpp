/*
 * Keeps two separate progress counts: a record the caller passes in, advanced by progressStep, and
 * one registry for the whole library, advanced by progressKick. Both limit the count to its total
 * and hand it to a callback, whose result goes straight back to the caller. The busy flag is
 * independent of both.
 */
#include "core/progress.h"

#include "core/engine.h"

namespace {
std::atomic<bool> gBusy{false};
ProgressRegistry gRegistry = {nullptr, nullptr, 0, 0, 0};
} // namespace

int progressStep(ProgressRec* progress, int delta)
{
    if (!progress)
        return 1;
    // Summed in 64 bits because callers pass a huge delta just to finish: current 40 of 100 plus
    // 100000 stores 100.
    const long long next = static_cast<long long>(progress->current) + delta;
    progress->current = next < progress->total ? static_cast<int>(next) : progress->total;
    if (progress->callback && progress->user)
        return progress->callback(progress->current, progress->total, progress->user);
    return 1;
}

int progressReport(ProgressRec* progress)
{
    return progressStep(progress, 0);
}

namespace qxbusy {
bool tryAcquire() { return !gBusy.exchange(true, std::memory_order_acq_rel); }
void release() { gBusy.store(false, std::memory_order_release); }
bool isBusy() { return gBusy.load(std::memory_order_acquire); }
} // namespace qxbusy

const ProgressRegistry& progressRegistry() { return gRegistry; }

int progressReset()
{
    gRegistry = {nullptr, nullptr, 0, 0, 0};
    return 1;
}

int progressInit(ProgressProc callback, void* user, int total, int step)
{
    gRegistry = {callback, user, total, 0, step};
    return 1;
}

int progressSetRange(int total, int step)
{
    const int before = gRegistry.current;
    gRegistry.total = total;
    gRegistry.step = step;
    return before;
}

int progressKick()
{
    if (!gRegistry.callback || !gRegistry.user)
        return 1;
    QX_ENGINE_LOCKED;
    // With total 100 and step 10, a count of 90 gives 100, which is not below the total, so 50 is
    // reported.
    const long long next = static_cast<long long>(gRegistry.current) + gRegistry.step;
    // A long operation of unknown length falls back half way instead of
    // reaching the end, so its count keeps moving.
    gRegistry.current = next < gRegistry.total ? static_cast<int>(next) : gRegistry.total / 2;
    return gRegistry.callback(gRegistry.current, gRegistry.total, gRegistry.user);
}
