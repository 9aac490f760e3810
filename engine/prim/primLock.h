// The engine's one process-wide lock. It lives on the primitives' floor so
// that the primitives which must serialise (the FFT planner is not
// thread-safe) take the same lock as every unnamed critical section above
// them; the engine reaches it through QX_ENGINE_LOCKED (core/engine.h).
#pragma once

#include <mutex>

std::mutex& primEngineLock();
