/*
 * Loads the engine library, binds its functions by name and feeds them images, colour profiles and
 * noise levels. The constructor either fills every function pointer or throws. PS2QImage then
 * refreshes the display profile, pairs it with the source profile stored earlier and calls the
 * engine. The slider curves turn an adjustment into a factor of the overall strength and back, and
 * the static parameter conversions build on them. The callbacks at the end get the dialog through
 * their user pointer.
 */
#include "binding/QxImProc.h"

#include "support/QxDialogLink.h"
#include "support/QxTrace.h"
#include "support/failure.h"
#include "support/programLibrary.h"

#include <QLibrary>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

QxImProc* gQxLib_p = nullptr;

namespace {

const char* kEngineName = "qxihushmark50";

template <typename Fn>
Fn resolve(QLibrary* lib, const char* name)
{
    // QLibrary::resolve returns null for a missing symbol; throwing here means no caller ever sees
    // a null function pointer.
    auto fn = reinterpret_cast<Fn>(lib->resolve(name));
    if (!fn)
        qx::throwText(QStringLiteral("Failed to get %1 function!").arg(QLatin1String(name)));
    return fn;
}

} // namespace

QStringList QxImProc::defaultEngineCandidates()
{
    return qxlib::candidates(QString::fromLatin1(kEngineName));
}

QxImProc::QxImProc(const QStringList& candidates)
    : m_lib(nullptr), m_displayIccSize(0), m_displayIccData(nullptr), m_srcIccSize(0), m_srcIccData(nullptr),
      qxRGBAutoLevel(nullptr), qxRGB2YCbCrAutoLevel(nullptr), PSImageICC2QImage(nullptr), qxDenoiseHm4(nullptr),
      qxHm4NoiseEst(nullptr), qxBandingEst(nullptr)
{
    qxTrace(QStringLiteral("WQ-QxImProc() - load library"), "begin");
    m_lib = qxlib::loadFirst(candidates.isEmpty() ? defaultEngineCandidates() : candidates);
    if (!m_lib)
        qx::throwText(QStringLiteral("cannot load image processing engine"));

    // A constructor that throws never reaches its destructor, so the handle has to be deleted here
    // before the error travels on.
    try {
        qxDenoiseHm4 = resolve<QxDenoiseHm4Fn>(m_lib, "qxDenoiseHm4");
        qxHm4NoiseEst = resolve<QxHm4NoiseEstFn>(m_lib, "qxHm4NoiseEst");
        qxBandingEst = resolve<QxBandingEstFn>(m_lib, "qxBandingEst");
        qxRGBAutoLevel = resolve<QxAutoLevelFn>(m_lib, "qxRGBAutoLevel");
        qxRGB2YCbCrAutoLevel = resolve<QxAutoLevelFn>(m_lib, "qxRGB2YCbCrAutoLevel");
        PSImageICC2QImage = resolve<PSImageICC2QImageFn>(m_lib, "PSImageICC2QImage");
    } catch (...) {
        // The library stays loaded; only the handle goes.
        delete m_lib;
        throw;
    }
    qxTrace(QStringLiteral("WQ-QxImProc() - load library"), "end");
}

QxImProc::~QxImProc()
{
    // The library stays loaded: the handle is dropped, not unloaded.
    delete m_lib;
}

QString QxImProc::libraryPath() const
{
    return m_lib ? m_lib->fileName() : QString();
}

// Only the pointer is stored, so the caller must keep the bytes alive for as long as conversions
// may use them.
void QxImProc::setSrcICCData(const void* data, int size)
{
    m_srcIccSize = size;
    if (size > 0 && data)
        m_srcIccData = data;
}

void QxImProc::setup(QWidget* widget)
{
    // The widget's top left corner decides which screen counts when a window spans two; without a
    // widget it is the screen at 0, 0.
    const QPoint at = widget ? widget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
    const unsigned char* profile = nullptr;
    m_displayIccSize = qxGetMonitorIccProfile(&profile, at.x(), at.y());
    m_displayIccData = m_displayIccSize > 0 ? profile : nullptr;
}

int QxImProc::PS2QImage(QWidget* widget, QXPSImage* image, unsigned char* dst, int dstRowBytes, int dstWidth,
                        int dstHeight, float scale)
{
    qxTrace(QStringLiteral("WQ-QxImProc() - PS2QImage"), "begin");
    setup(widget);
    qxTrace(QStringLiteral("WQ-QxImProc() - PS2QImage, srcICCDataSize"), m_srcIccSize);
    // A size without bytes is no profile at all for the engine.
    IccProfilePair pair{m_srcIccSize > 0 ? m_srcIccData : nullptr, m_srcIccSize > 0 && m_srcIccData ? m_srcIccSize : 0,
                        m_displayIccData, m_displayIccData ? m_displayIccSize : 0};
    return PSImageICC2QImage(&pair, image, dst, dstRowBytes, dstWidth, dstHeight, scale);
}

// ---- slider curves and parameter conversions --------------------------------

float adjFunc(float a, float k)
{
    // Both branches give 1 at a = 0. With k = 4, a = 0.5 gives 1 + 3 * 0.5 = 2.5 and a = 1 gives
    // 4, while a = -0.5 gives 0.5 and a = -1 gives 0.
    if (a >= 0.0f)
        return 1.0f + (k - 1.0f) * a;
    return std::max(0.0f, 1.0f + a);
}

float invAdjFunc(float r, float k)
{
    const float v = r >= 1.0f ? (r - 1.0f) / (k - 1.0f) : r - 1.0f;
    return std::clamp(v, -1.0f, 1.0f);
}

void slider2YCbCrNR(float strength, float blueAdj, float redAdj, float out[3])
{
    // Strength 0.5 gives 0.075, and a blue adjustment of 0.5 makes the second level 0.075 * 2.5 =
    // 0.1875.
    const float y = 0.15f * strength;
    out[0] = y;
    out[1] = y * adjFunc(blueAdj, 4.0f);
    out[2] = y * adjFunc(redAdj, 4.0f);
}

void YCbCrNR2slider(const float in[3], float* strength, float* blueAdj, float* redAdj)
{
    // The tiny addend keeps the two divisions below defined when the first level is 0.
    const float y = in[0] + 1e-12f;
    *strength = y / 0.15f;
    *blueAdj = invAdjFunc(in[1] / y, 4.0f);
    *redAdj = invAdjFunc(in[2] / y, 4.0f);
}

void QxImProc::piParam2NsProfile(const piParam* p, QXHM4NoiseProfile* n)
{
    n->luma = 0.15f * float(p->MST);
    n->cb = n->luma * adjFunc(float(p->NGD), 4.0f);
    n->cr = n->luma * adjFunc(float(p->NRB), 4.0f);
    // Shadow and highlight reach up to 8 times luma, colour only 4 times: MST 1 with ASN 1 gives
    // 0.15 * 8 = 1.2.
    n->shadow = n->luma * adjFunc(float(p->ASN), 8.0f);
    n->highlight = n->luma * adjFunc(float(p->AHN), 8.0f);
    n->detail = float(1.5 * double(float(p->MAG)));
}

void QxImProc::piParamAbs2Relative(const piParam* abs, piParam* rel, const QXHM4NoiseProfile* n)
{
    *rel = *abs;
    // Already relative values are passed on as copied; dividing them by the noise again would
    // distort them.
    if (abs->RMD != 0)
        return;
    rel->RMD = 1;
    float t[3];
    slider2YCbCrNR(float(abs->MST), float(abs->NGD), float(abs->NRB), t);
    // A relative value is the wanted level divided by the measured one: MST 0.5 on a luma of 0.05
    // gives 0.075 / 0.0501, about 1.5. The addend avoids a division by 0.
    rel->MST = t[0] / (n->luma + 1e-4f);
    rel->NGD = t[1] / (n->cb + 1e-4f);
    rel->NRB = t[2] / (n->cr + 1e-4f);
    rel->ASN = adjFunc(float(abs->ASN), 8.0f) / (n->shadow / (n->luma + 1e-7f) + 1e-4f);
    rel->AHN = adjFunc(float(abs->AHN), 8.0f) / (n->highlight / (n->luma + 1e-7f) + 1e-4f);
}

void QxImProc::piParamRelative2Abs(const piParam* rel, piParam* abs, const QXHM4NoiseProfile* n)
{
    *abs = *rel;
    if (rel->RMD == 0)
        return;
    abs->RMD = 0;
    // Uses the same addends as piParamAbs2Relative, so that converting there and back with one
    // profile cancels out.
    const float t[3] = {float(rel->MST * double(n->luma + 1e-4f)), float(rel->NGD * double(n->cb + 1e-4f)),
                        float(rel->NRB * double(n->cr + 1e-4f))};
    float s, b, r;
    YCbCrNR2slider(t, &s, &b, &r);
    abs->MST = std::clamp(s, 0.0f, 1.0f);
    abs->NGD = std::clamp(b, -1.0f, 1.0f);
    abs->NRB = std::clamp(r, -1.0f, 1.0f);
    const float shadowRatio = n->shadow / (n->luma + 1e-7f) + 1e-4f;
    const float highlightRatio = n->highlight / (n->luma + 1e-7f) + 1e-4f;
    abs->ASN = invAdjFunc(float(double(shadowRatio) * rel->ASN), 8.0f);
    abs->AHN = invAdjFunc(float(double(highlightRatio) * rel->AHN), 8.0f);
}

// ---- engine callbacks -------------------------------------------------------

extern "C" int progProc(int current, int total, void* user)
{
    if (user)
        static_cast<QxDialogLink*>(user)->doProgressProc(current, total);
    // The answer is 1 with or without a dialog, whereas progDlgProc returns what the dialog
    // answers.
    return 1;
}

extern "C" int progDlgProc(int current, int total, void* user)
{
    if (!user)
        return 1;
    return static_cast<QxDialogLink*>(user)->doProgressDlgProc(current, total, true);
}

extern "C" void* memAllocProc(size_t size)
{
    return std::malloc(size);
}

extern "C" void memFreeProc(void* buffer)
{
    qxTrace(QStringLiteral("WQ-memFreeProc, free buffer_p"), static_cast<const void*>(buffer));
    std::free(buffer);
}
