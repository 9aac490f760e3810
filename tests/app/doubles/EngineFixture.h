// Binds an engine library as the process-wide engine, with a trace, for the
// duration of a test: the stand-in engine, or the real one.
#pragma once

#include "TestDialog.h"
#include "standinEngine.h"

#include "binding/QxImProc.h"
#include "support/QxTrace.h"

#include <QLibrary>

#include <gtest/gtest.h>

class BoundEngineTest : public ::testing::Test {
protected:
    // Throws the binding's failure text when the library lacks a function.
    void bindEngine(const QString& library)
    {
        gQxTrace_p = new QxTrace;
        gQxLib_p = new QxImProc(QStringList{library});
    }
    void TearDown() override
    {
        delete gQxLib_p;
        delete gQxTrace_p;
        gQxLib_p = nullptr;
        gQxTrace_p = nullptr;
    }
};

// The real engine library, bound by path as the program binds it.
class RealEngineTest : public BoundEngineTest {
protected:
    void SetUp() override { bindEngine(QStringLiteral(QX_ENGINE_LIBRARY_PATH)); }
};

// The stand-in engine, with the log of the calls it received.
class StandinEngineTest : public BoundEngineTest {
protected:
    void SetUp() override
    {
        bindEngine(QStringLiteral(QX_STANDIN_ENGINE));
        QLibrary lib(QStringLiteral(QX_STANDIN_ENGINE));
        auto fn = reinterpret_cast<StandinLogFn>(lib.resolve("standinLog"));
        ASSERT_NE(fn, nullptr);
        log = fn();
        log->clear();
    }

    std::vector<StandinCall> callsOf(const std::string& function) const
    {
        std::vector<StandinCall> out;
        for (const auto& c : log->calls)
            if (c.function == function)
                out.push_back(c);
        return out;
    }

    StandinLog* log = nullptr;
};
