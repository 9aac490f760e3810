// Failures that end a run. The program's operations throw a text; a failure
// raised inside a slot is kept here instead of crossing the event loop, the
// loops are left, and main raises it again once exec() has returned.
#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace qx {

// A failure text thrown by the program (the binding, the image data, the dialog).
class TextError : public std::runtime_error {
public:
    explicit TextError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromStdString(what()); }
};

[[noreturn]] void throwText(const QString& text);

// Keeps the first failure and asks every running event loop to return.
void keepFailure(std::exception_ptr failure);
bool hasPendingFailure();
// Throws the kept failure (and forgets it); does nothing without one.
void rethrowPendingFailure();
void clearPendingFailure();

// Runs a slot's body. Once a failure is pending further slots do nothing, so
// nothing works on after the run has failed.
template <typename F>
void guardSlot(F&& body)
{
    if (hasPendingFailure())
        return;
    try {
        body();
    } catch (...) {
        keepFailure(std::current_exception());
    }
}

} // namespace qx
