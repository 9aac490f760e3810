/*
 * Keeps one process-wide failure between the slot that raised it and the code that throws it again
 * after the event loops have ended.
 */
#include "support/failure.h"

#include <QCoreApplication>

namespace qx {

namespace {
std::exception_ptr& pending()
{
    static std::exception_ptr failure;
    return failure;
}
} // namespace

void throwText(const QString& text)
{
    throw TextError(text);
}

void keepFailure(std::exception_ptr failure)
{
    if (!pending())
        pending() = failure;
    QCoreApplication::exit(-1);
}

bool hasPendingFailure() { return bool(pending()); }

void rethrowPendingFailure()
{
    if (std::exception_ptr failure = pending()) {
        // Forgotten before the throw, which leaves this function; the local copy keeps the
        // exception alive.
        pending() = nullptr;
        std::rethrow_exception(failure);
    }
}

void clearPendingFailure() { pending() = nullptr; }

} // namespace qx
