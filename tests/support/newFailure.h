// Failure injection for the global operator new, for the code paths that only
// a failing new reaches. A test program linked with qx_new_failure (the areas
// tests/CMakeLists.txt names) has operator new and delete replaced, over
// malloc and free, for its whole run, so the sanitizer build does not see a
// new[] freed by delete there; nothing else changes while no failure is
// armed. No other program has them replaced.
#pragma once

namespace qxtest {

// After `after` more successful allocations through operator new (any form,
// any thread) the next ones throw std::bad_alloc; -1 disarms.
void failNewAfter(int after);

// Blocks from operator new not yet deleted, for showing that a failed call
// gave back what it had made.
long long liveNewBlocks();

} // namespace qxtest
