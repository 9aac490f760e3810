// The app tests' main: a QApplication (offscreen) around GoogleTest. Each
// test area's main.cpp calls it.
#pragma once

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline int runQtTests(int argc, char** argv)
{
    // Test discovery runs the binary without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuillexLabsTests"));
    QCoreApplication::setApplicationName(QStringLiteral("quillexhushmark5-tests"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// runQtTests with settings and data folders of this run only, for tests that
// change settings or save files.
inline int runQtTestsWithOwnSettings(int argc, char** argv)
{
    QTemporaryDir settingsDir;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    return runQtTests(argc, argv);
}
