// Test scaffolding shared by the app tests: a file's bytes, environment
// variables set for a scope, and a private folder for the shared-memory
// segments.
#pragma once

#include "hostlink/segmentFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// The file's bytes, empty when it cannot be read.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes the file anew; false unless every byte was written.
inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Sets (or, with no value, removes) an environment variable until the end of the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Every test gets its own segment folder, so tests (and other checkouts on
// the machine) never share segments. Added on top of the fixture Base.
template <class Base = ::testing::Test>
class WithPrivateSegments : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        ASSERT_TRUE(base.isValid());
        qxipc::setBaseFolderOverride(base.path().toStdString());
    }
    void TearDown() override
    {
        qxipc::setBaseFolderOverride("");
        Base::TearDown();
    }

    // The environment entry that sends a program the test starts (the real
    // one, or the host simulator) to the same folder.
    std::string segmentEnvironment() const
    {
        return std::string(qxipc::kSegmentBaseVariable) + "=" + base.path().toStdString();
    }

    QTemporaryDir base;
};

using PrivateSegmentTest = WithPrivateSegments<>;
