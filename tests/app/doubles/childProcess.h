// The program and the simulator run as child processes of a test.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>

#include <string>
#include <vector>

// The test's own environment with the given "NAME=value" entries on top.
inline QProcessEnvironment environmentWith(const std::vector<std::string>& entries)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const std::string& entry : entries) {
        const size_t eq = entry.find('=');
        env.insert(QString::fromStdString(entry.substr(0, eq)), QString::fromStdString(entry.substr(eq + 1)));
    }
    return env;
}

// What a child left: its exit code (-100 when it did not exit on its own) and
// what it wrote on each stream, headed by "TIMED OUT" when it had to be killed.
struct ChildRun {
    int exitCode = -100;
    std::string output;
    std::string errors; // standard error
};

inline ChildRun finishChild(QProcess& process, int timeoutMs)
{
    ChildRun r;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        r.output = "TIMED OUT\n";
    }
    r.output += process.readAllStandardOutput().toStdString();
    r.errors = process.readAllStandardError().toStdString();
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -100;
    return r;
}

// Whether what a child wrote holds the part.
inline bool mentions(const std::string& written, const std::string& part)
{
    return written.find(part) != std::string::npos;
}
