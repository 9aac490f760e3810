#pragma once

#include <QObject>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tuple>
#include <type_traits>
#include <vector>

// Records every emission of a signal with copies of its arguments. QSignalSpy
// cannot take the canvas's reference parameters (QRect&, QPoint&).
template <typename Sender, typename... Args>
class SignalLog
{
public:
    using Call = std::tuple<std::decay_t<Args>...>;

    SignalLog(Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, &m_context, [this](Args... args) {
            calls.emplace_back(args...);
        });
    }

    int count() const { return int(calls.size()); }
    const Call& last() const { return calls.back(); }
    void clear() { calls.clear(); }

    std::vector<Call> calls;

private:
    QObject m_context;
};

// Every GUI test gets a settings store of its own, so nothing a test or an
// earlier run wrote leaks into another.
class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_settingsDir.path());
    }

    QTemporaryDir m_settingsDir;
};
