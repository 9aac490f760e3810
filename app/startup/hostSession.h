// The shared-memory run: open and lock the host's segments, check what the
// host wrote, hand the photograph to a filter, check the guard again and
// write the status and parameters back. The program's filter is the dialog;
// the tests' harness plugs in a headless one.
#pragma once

#include "hostlink/IPCParams.h"

#include <functional>

class QImage;

struct HostRun {
    const IPCParams* record;
    unsigned char* rows; // the host's pixel rows, processed in place
    int rowBytes;
    int width;
    int height;
    int pixelType;       // 1: 8 bits per channel, 3: 16 bits
    QImage* display;     // the photograph as a 32-bit image (ARGB32)
};

struct HostOutcome {
    int result;          // 0 done (params go back), 1 cancelled, anything else failed
    piParam params;
};

using HostFilter = std::function<HostOutcome(const HostRun&)>;

// Returns the exit code: 0 when the filter ended with a result of 0 or 1, -1
// after any failure (status 2 written whenever the parameter segment opened).
// Failures are reported with the process-wide trace; the engine binding must
// exist.
int runHostSession(const HostFilter& filter);
