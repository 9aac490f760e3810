// Binds the stand-in engine as the process-wide engine, with a trace, for
// the duration of a test.
#pragma once

#include "TestDialog.h"
#include "standinEngine.h"

#include "binding/QxImProc.h"
#include "support/QxTrace.h"

#include <QLibrary>

#include <gtest/gtest.h>

class StandinEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gQxTrace_p = new QxTrace;
        gQxLib_p = new QxImProc(QStringList{QStringLiteral(QX_STANDIN_ENGINE)});
        QLibrary lib(QStringLiteral(QX_STANDIN_ENGINE));
        auto fn = reinterpret_cast<StandinLogFn>(lib.resolve("standinLog"));
        ASSERT_NE(fn, nullptr);
        log = fn();
        log->clear();
    }
    void TearDown() override
    {
        delete gQxLib_p;
        delete gQxTrace_p;
        gQxLib_p = nullptr;
        gQxTrace_p = nullptr;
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
