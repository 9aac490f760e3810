/*
 * Hands every caller the same mutex, constructed thread-safely on first use.
 */
#include "primLock.h"

std::mutex& primEngineLock()
{
    static std::mutex lock;
    return lock;
}
