// Process-wide plumbing: load-time set-up, the inert set-up exports, the thread
// cap and the system queries.
#include "core/progress.h"

#include <omp.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>

namespace {
int gSavedThreads = 4;

__attribute__((constructor)) void qxLibraryLoaded()
{
    // Tiny values deep in the filters must not fall into slow denormal paths.
    // Every x86_64 processor supports denormals-are-zero (MXCSR bit 0x40).
    _mm_setcsr(_mm_getcsr() | 0x8000u | 0x800u | 0x40u);
    progressReset();
    // Parallel loops reached from inside a parallel region run on the calling
    // thread.
    omp_set_max_active_levels(1);
    traceControl(0, 0);
}
} // namespace

int traceControl(int, int) { return 0; }
int traceValue(const char*, int) { return 0; }

extern "C" QX_EXPORT int qxSetupLib(int n)
{
    if (n >= 0)
        traceControl(n, 0);
    return 0;
}

extern "C" QX_EXPORT int setDebugTrace(int)
{
    traceControl(0, 0);
    return 0;
}

int processorCountFrom(long reported)
{
    if (reported < 0 || reported > 32)
        return 1;
    return static_cast<int>(reported);
}

int processorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 0 ? 1 : processorCountFrom(n);
}

double memoryBudgetFrom(double physicalBytes)
{
    double b = physicalBytes - 3e8;
    b = std::max(b, 5e8);
    return std::min(b, 2.9e9);
}

int getMemoryBudget(double* a, double* b)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    // A failed query counts as the smallest budget.
    const double bytes = (pages > 0 && pageSize > 0) ? double(pages) * double(pageSize) : 0.0;
    const double budget = memoryBudgetFrom(bytes);
    *a = budget;
    *b = budget;
    return 1;
}

int getPixelBudget()
{
    double a, b;
    getMemoryBudget(&a, &b);
    return static_cast<int>(a / 1250.0);
}

void setMaxThreads(int n)
{
    gSavedThreads = omp_get_max_threads();
    omp_set_num_threads(n < gSavedThreads ? n : gSavedThreads);
}

void restoreMaxThreads() { omp_set_num_threads(gSavedThreads); }
