// The app tests' main: a QApplication (offscreen) around GoogleTest. Each
// test area's main.cpp calls it.
#pragma once

#include <QApplication>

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
