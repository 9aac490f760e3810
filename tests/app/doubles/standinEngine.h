// A stand-in for the engine library with the same exports, for the
// program's tests: it records every call and does something simple and
// checkable to the pixels. Tests reach the log through the library handle
// the binding loaded (resolve "standinLog" and "standinSetResult").
#pragma once

#include <string>
#include <vector>

struct StandinCall {
    std::string function;
    int type = 0, width = 0, height = 0, rowBytes = 0, decimation = 0;
    int direction = 0, bandWidth = 0, chromaLevel = 0, reserved = 0, mode = 0, target = 0;
    float profile[6] = {};
    float lumaSmooth = 0, deblur = 0, chromaSmooth = 0, blackLevel = 0, grain = 0, scale = 0;
    bool hadCallback = false, hadUser = false;
    std::vector<int> rowBanding; // the triples the call received, one per image row
    std::vector<int> colBanding; // one per image column
    const void* srcIcc = nullptr;
    int srcIccSize = 0;
    const void* displayIcc = nullptr;
    int displayIccSize = 0;
};

struct StandinLog {
    std::vector<StandinCall> calls;
    int denoiseResult = 1;
    int autoLevelResult = 1;
    int progressResultSeen = -1; // what the progress callback last answered
    void clear()
    {
        calls.clear();
        denoiseResult = 1;
        autoLevelResult = 1;
        progressResultSeen = -1;
    }
};

using StandinLogFn = StandinLog* (*)();

// What the stand-in writes into banding tables: row i gets (1000 + i, 2000 +
// i, 3000 + i), column j (5000 + j, 6000 + j, 7000 + j).
inline int standinRowBand(int line, int channel) { return 1000 * (channel + 1) + line; }
inline int standinColBand(int line, int channel) { return 5000 + 1000 * channel + line; }
