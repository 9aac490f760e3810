// Progress reporting of the engine: the caller's ProgressRec with progressStep,
// the busy flag of the long-running exports, and the file-level progress
// registry with progressKick used by the solvers.
#pragma once

#include "qxihushmark50.h"

#include <atomic>

// Advances the record's count by delta (never above its total) and reports it.
// Returns the callback's result (0 = stop), or 1 when nothing is reported.
int progressStep(ProgressRec* progress, int delta);

// Sets current (limited to total) and reports it like progressStep.
int progressReport(ProgressRec* progress);

// The busy flag shared by qxDenoiseHm4 and qxBandingEst. tryAcquire sets it and
// returns true, or returns false when a call already runs. The test and the set
// are one atomic exchange, so two threads starting at once cannot both run.
namespace qxbusy {
bool tryAcquire();
void release();
bool isBusy();

// Holds the flag for a scope and clears it on every exit.
class Hold {
public:
    Hold() : held_(tryAcquire()) {}
    ~Hold()
    {
        if (held_)
            release();
    }
    bool acquired() const { return held_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    bool held_;
};
} // namespace qxbusy

// Runs the work of a long export and turns its outcome into the export's
// result: 1 done, 0 cancelled (the work returned false), the engine's error
// code minus 1000, or -1000 for any other failure. Every outcome but a cancel
// takes the count to the end; nothing escapes.
template <class Work>
int runExportWork(ProgressRec* progress, Work&& work)
{
    constexpr int kToTheEnd = 100000;
    int result = 1;
    try {
        if (!work())
            return 0;
    } catch (int e) {
        result = e - 1000;
    } catch (...) {
        result = -1000;
    }
    progressStep(progress, kToTheEnd);
    return result;
}

// The library's progress registry (reset at load; nothing in the exports
// registers a callback).
struct ProgressRegistry {
    ProgressProc callback;
    void* user;
    int total;
    int current;
    int step;
};
const ProgressRegistry& progressRegistry();
int progressReset();
int progressInit(ProgressProc callback, void* user, int total, int step);
int progressSetRange(int total, int step);
int progressKick();

// Thread cap of the noise-reduction export.
void setMaxThreads(int n);
void restoreMaxThreads();

// Inert trace facility and system queries.
int traceControl(int a, int b);
int traceValue(const char* text, int value);
int processorCount();
int processorCountFrom(long reported);
int getMemoryBudget(double* a, double* b);
double memoryBudgetFrom(double physicalBytes);
int getPixelBudget();
