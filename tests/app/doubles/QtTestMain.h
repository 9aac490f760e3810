// The app tests' main: a Qt application object (offscreen) around
// GoogleTest. Each test area's main.cpp calls it, with the application class
// the area needs.
#pragma once

#include "startup/platformNotices.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

template <typename App = QApplication>
int runQtTests(int argc, char** argv)
{
    // Test discovery runs the binary without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qxQuietPlatformNotices(); // as the program does
    App app(argc, argv);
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
