// The engine bound by name at run time, the two colour profiles every display
// conversion uses, and the conversions between the dialog's parameters and
// the engine's noise profile.
#pragma once

#include "support/piParam.h"

#include <qxihushmark50.h>

#include <QStringList>

class QLibrary;
class QWidget;

class QxImProc {
public:
    // Binds the engine from the first candidate that loads: absolute paths,
    // or a bare library name searched on the system's library path. Without
    // candidates, defaultEngineCandidates(). Throws a qx::TextError when the
    // library or one of its functions is missing.
    explicit QxImProc(const QStringList& candidates = {});
    ~QxImProc();
    QxImProc(const QxImProc&) = delete;
    QxImProc& operator=(const QxImProc&) = delete;

    // The program's own install folder first, then the build tree's library
    // folder beside bin/, then the name. Never the current folder.
    static QStringList defaultEngineCandidates();

    // The source profile; a null pointer or a size of 0 or less keeps the
    // previous pointer.
    void setSrcICCData(const void* data, int size);
    // Refreshes the display profile for the screen that shows the widget.
    void setup(QWidget* widget);

    // The host image converted into 32-bit display rows through both profiles.
    int PS2QImage(QWidget* widget, QXPSImage* image, unsigned char* dst, int dstRowBytes, int dstWidth,
                  int dstHeight, float scale);

    static void piParam2NsProfile(const piParam* p, QXHM4NoiseProfile* profile);
    static void piParamAbs2Relative(const piParam* abs, piParam* rel, const QXHM4NoiseProfile* noise);
    static void piParamRelative2Abs(const piParam* rel, piParam* abs, const QXHM4NoiseProfile* noise);

    int displayIccSize() const { return m_displayIccSize; }
    const void* displayIccData() const { return m_displayIccData; }
    int srcIccSize() const { return m_srcIccSize; }
    const void* srcIccData() const { return m_srcIccData; }
    QString libraryPath() const;

private:
    QLibrary* m_lib;
    int m_displayIccSize;
    const void* m_displayIccData;
    int m_srcIccSize;
    const void* m_srcIccData;

public:
    QxAutoLevelFn qxRGBAutoLevel;
    QxAutoLevelFn qxRGB2YCbCrAutoLevel;
    PSImageICC2QImageFn PSImageICC2QImage;
    QxDenoiseHm4Fn qxDenoiseHm4;
    QxHm4NoiseEstFn qxHm4NoiseEst;
    QxBandingEstFn qxBandingEst;
};

// The process-wide binding; main creates it right after the trace.
extern QxImProc* gQxLib_p;

// Slider curves, single precision.
float adjFunc(float a, float k);
float invAdjFunc(float r, float k);
void slider2YCbCrNR(float strength, float blueAdj, float redAdj, float out[3]);
void YCbCrNR2slider(const float in[3], float* strength, float* blueAdj, float* redAdj);

// The ICC profile of the display that shows the screen point, or 0 with a
// null pointer (sRGB). The bytes stay valid until the process ends.
int qxGetMonitorIccProfile(const unsigned char** profile, int x, int y);

extern "C" {
// Engine progress callbacks; user is the dialog (QxDialogLink).
int progProc(int current, int total, void* user);
int progDlgProc(int current, int total, void* user);
void* memAllocProc(size_t size);
void memFreeProc(void* buffer);
}
