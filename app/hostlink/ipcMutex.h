// The interprocess recursive mutex inside a companion record. Ownership is
// per process and thread; the lock word changes only by compare-and-swap.
#pragma once

struct shmInfoStruct;

namespace qxipc {

// One attempt: 0 when the caller now holds the mutex (also again), 1 when
// someone else does.
int mutexTryLock(shmInfoStruct* info);
// Releases one level; false when the caller does not hold it.
bool mutexUnlock(shmInfoStruct* info);
// A fresh, unlocked mutex.
void mutexInit(shmInfoStruct* info);

// Who holds a mutex that the caller could not take.
enum class MutexHolder {
    Alive,   // a live process, or the lock was let go meanwhile
    Gone,    // the process the lock still names as holder no longer exists
    Unnamed, // held, but no holder process is named (yet)
};
MutexHolder mutexHolder(const shmInfoStruct* info);

} // namespace qxipc
