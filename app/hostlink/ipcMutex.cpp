#include "hostlink/ipcMutex.h"

#include "hostlink/IPCParams.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace qxipc {

namespace {

uint64_t selfThread() { return uint64_t(::pthread_self()); }

// A process that has ended but is not yet reaped still answers kill; its
// state in /proc says it is a zombie.
bool ended(pid_t pid)
{
    if (::kill(pid, 0) != 0)
        return errno == ESRCH; // a process of another user answers EPERM
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f)
        return false;
    char stat[512];
    const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
    std::fclose(f);
    stat[n] = '\0';
    // "pid (name) state ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(stat, ')');
    return close && close[1] == ' ' && (close[2] == 'Z' || close[2] == 'X');
}

bool heldByCaller(shmInfoStruct* info)
{
    return std::atomic_ref<int32_t>(info->holderPid).load(std::memory_order_acquire) == int32_t(::getpid()) &&
           std::atomic_ref<uint64_t>(info->holderThread).load(std::memory_order_acquire) == selfThread();
}

} // namespace

void mutexInit(shmInfoStruct* info)
{
    info->recursion = 0;
    info->holderPid = 0;
    info->pad = 0;
    info->holderThread = 0;
    std::atomic_ref<uint32_t>(info->lockWord).store(0, std::memory_order_release);
}

int mutexTryLock(shmInfoStruct* info)
{
    std::atomic_ref<uint32_t> word(info->lockWord);
    uint32_t expected = 0;
    if (word.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        std::atomic_ref<int32_t>(info->holderPid).store(int32_t(::getpid()), std::memory_order_release);
        std::atomic_ref<uint64_t>(info->holderThread).store(selfThread(), std::memory_order_release);
        info->recursion = 1;
        return 0;
    }
    // Only the holder writes the owner fields, and it clears them before it
    // lets go, so a match means the caller holds the lock.
    if (heldByCaller(info)) {
        ++info->recursion;
        return 0;
    }
    return 1;
}

bool mutexUnlock(shmInfoStruct* info)
{
    std::atomic_ref<uint32_t> word(info->lockWord);
    if (word.load(std::memory_order_acquire) != 1 || !heldByCaller(info) || info->recursion == 0)
        return false;
    if (--info->recursion == 0) {
        std::atomic_ref<int32_t>(info->holderPid).store(0, std::memory_order_release);
        std::atomic_ref<uint64_t>(info->holderThread).store(0, std::memory_order_release);
        word.store(0, std::memory_order_release);
    }
    return true;
}

MutexHolder mutexHolder(const shmInfoStruct* info)
{
    auto* shared = const_cast<shmInfoStruct*>(info);
    if (std::atomic_ref<uint32_t>(shared->lockWord).load(std::memory_order_acquire) == 0)
        return MutexHolder::Alive;
    // The holder names itself just after its compare-and-swap; kill would
    // take 0 or a negative id for a whole group of processes.
    const int32_t pid = std::atomic_ref<int32_t>(shared->holderPid).load(std::memory_order_acquire);
    if (pid <= 0)
        return MutexHolder::Unnamed;
    if (!ended(pid_t(pid)))
        return MutexHolder::Alive;
    // The holder may have let go and ended between the reads above and the
    // check: it is gone only if the lock still names it.
    return std::atomic_ref<uint32_t>(shared->lockWord).load(std::memory_order_acquire) == 1 &&
                   std::atomic_ref<int32_t>(shared->holderPid).load(std::memory_order_acquire) == pid
               ? MutexHolder::Gone
               : MutexHolder::Alive;
}

} // namespace qxipc
