// Engine-wide conventions: the one lock for every unnamed critical section and
// the error carrier that takes errors out of OpenMP regions.
#pragma once

#include "core/errors.h"
#include "core/rowBands.h"
#include "prim/primLock.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace qx {

// The single process-wide lock of the engine. The tile hand-out and write-back,
// progressKick, the merge of partial sums and the FFT planner all serialise on
// it; nothing calls out of the library while holding it, except progressKick's
// callback.
inline std::mutex& engineLock() { return primEngineLock(); }

#define QX_ENGINE_LOCKED std::lock_guard<std::mutex> qxEngineLockGuard_(::qx::engineLock())

// An exception must not leave an OpenMP region. Each iteration body runs through
// run(): the first error is kept, later iterations skip their work, and
// rethrow() raises the kept error on the opening thread after the join.
class ErrorCarrier {
public:
    template <class F>
    void run(F&& body) noexcept
    {
        if (failed_.load(std::memory_order_relaxed))
            return;
        try {
            body();
        } catch (...) {
            keep(std::current_exception());
        }
    }

    bool failed() const { return failed_.load(std::memory_order_acquire); }

    // Raises the first error kept, if any. Call once the region has ended.
    void rethrow()
    {
        if (failed_.load(std::memory_order_acquire) && error_) {
            std::exception_ptr e = error_;
            error_ = nullptr;
            failed_.store(false, std::memory_order_relaxed);
            std::rethrow_exception(e);
        }
    }

private:
    void keep(std::exception_ptr e) noexcept
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!error_)
            error_ = e;
        failed_.store(true, std::memory_order_release);
    }

    std::atomic<bool> failed_{false};
    std::mutex mutex_;
    std::exception_ptr error_;
};

// Runs body(i) for i = 0 .. n - 1 in parallel, a thread an item at most; the
// first error is raised on the calling thread afterwards.
template <class F>
void forEach(int n, F&& body)
{
    ErrorCarrier errors;
    const int team = teamOf(n);
#pragma omp parallel for num_threads(team) schedule(static) default(none) shared(errors, body) firstprivate(n)
    for (int i = 0; i < n; ++i)
        errors.run([&] { body(i); });
    errors.rethrow();
}

// A guard check that fails raises its code only when no other error is
// propagating, so the first error reaches the export and unwinding never
// terminates the process.
inline void raiseGuardError(int code)
{
    if (std::uncaught_exceptions() == 0)
        qxerr::fail(static_cast<qxerr::Code>(code));
}

// Runs several release steps, keeps the first guard error and raises it once
// all steps have run, so one damaged buffer does not leak the others.
class ReleaseAll {
public:
    template <class F>
    void step(F&& f)
    {
        try {
            f();
        } catch (int code) {
            if (!first_)
                first_ = code;
        }
    }
    // Deletes the object and empties the pointer, whatever the destructor
    // raises.
    template <class T>
    void destroy(T*& p)
    {
        step([&] {
            T* old = p;
            p = nullptr;
            delete old;
        });
    }
    void finish()
    {
        if (first_)
            raiseGuardError(first_);
    }

private:
    int first_ = 0;
};

} // namespace qx
