// The stand-in engine. qxDenoiseHm4 inverts every channel (255 - v, or
// 32768 - v for 16 bits) so a test sees exactly which pixels went through it.
#include "standinEngine.h"

#include <qxihushmark50.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Exported functions write their arguments to one shared log, then do simple, predictable work on
// the caller's buffers. standinLog hands out that log, so a test can read back the calls and
// preset denoiseResult or autoLevelResult before the program calls in. A call is logged even when
// it is then refused or cancelled; only qxRGBAutoLevel leaves no entry. C linkage keeps the names
// plain, so they can be resolved by string.
#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

StandinLog& log()
{
    // Built on first use and shared by all exports, so the pointer a test holds sees later calls
    // too.
    static StandinLog instance;
    return instance;
}

int bytesPerPixel(int type) { return type == 1 ? 3 : 6; }

// The engine's own argument check: a level that is not finite or beyond its
// limit in size is refused (the black level is not checked).
bool levelUsable(float v) { return std::isfinite(v) && std::fabs(v) <= QX_MAX_LEVEL; }

// Covers the six profile values and four levels; NaN and infinity fail as well as oversized
// values.
bool levelsUsable(const StandinCall& c)
{
    return std::all_of(c.profile, c.profile + 6, levelUsable) && levelUsable(c.lumaSmooth)
        && levelUsable(c.deblur) && levelUsable(c.chromaSmooth) && levelUsable(c.grain);
}

// Returns false only when the callback answers 0; without a record, callback or user pointer the
// work goes on. Run it before the call is pushed: the log stores a copy, so flags set later would
// be lost.
bool report(ProgressRec* p, StandinCall& call)
{
    call.hadCallback = p && p->callback;
    call.hadUser = p && p->user;
    if (!p || !p->callback || !p->user)
        return true;
    p->total = 100000;
    p->current = 50000;
    const int rc = p->callback(p->current, p->total, p->user);
    log().progressResultSeen = rc;
    return rc != 0;
}

} // namespace

STANDIN_EXPORT StandinLog* standinLog() { return &log(); }

STANDIN_EXPORT int qxDenoiseHm4(ProgressRec* progress, QXPSImage* image, const float* profile, float lumaSmooth,
                                float deblur, int chromaLevel, float chromaSmooth, float blackLevel, float grain,
                                int reserved, const BandingTable* rowBanding, const BandingTable* colBanding)
{
    StandinCall call;
    call.function = "qxDenoiseHm4";
    call.type = image->type;
    call.width = image->width;
    call.height = image->height;
    call.rowBytes = image->rowBytes;
    call.decimation = image->decimation;
    std::copy_n(profile, 6, call.profile);
    call.lumaSmooth = lumaSmooth;
    call.deblur = deblur;
    call.chromaLevel = chromaLevel;
    call.chromaSmooth = chromaSmooth;
    call.blackLevel = blackLevel;
    call.grain = grain;
    call.reserved = reserved;
    // One triple per row, so 4 rows copy 12 values; a null table leaves the vector empty.
    if (rowBanding)
        call.rowBanding.assign(rowBanding, rowBanding + 3 * image->height);
    if (colBanding)
        call.colBanding.assign(colBanding, colBanding + 3 * image->width);
    // A refused call is logged without reaching the callback, so its hadCallback and hadUser stay
    // false.
    if (!levelsUsable(call)) {
        log().calls.push_back(call);
        return -1000;
    }
    const bool goOn = report(progress, call);
    log().calls.push_back(call);
    if (!goOn)
        return 0;
    // A preset result other than 1 is returned with the pixels untouched, as is the 0 after a
    // cancel.
    if (log().denoiseResult != 1)
        return log().denoiseResult;
    for (int y = 0; y < image->height; ++y) {
        unsigned char* row = image->data + ptrdiff_t(y) * image->rowBytes;
        if (image->type == 1) {
            for (int i = 0; i < image->width * 3; ++i)
                row[i] = uint8_t(255 - row[i]);
        } else {
            for (int i = 0; i < image->width * 3; ++i) {
                uint16_t v;
                std::memcpy(&v, row + 2 * i, 2);
                // Values above 32768 are capped first: 40000 gives 0, where a plain subtraction
                // would wrap to 58304.
                v = uint16_t(32768 - std::min<int>(v, 32768));
                std::memcpy(row + 2 * i, &v, 2);
            }
        }
    }
    return 1;
}

// The estimate is the same six numbers whatever the pixels; profile needs room for six floats.
STANDIN_EXPORT int qxHm4NoiseEst(QXPSImage* image, float* profile)
{
    StandinCall call;
    call.function = "qxHm4NoiseEst";
    call.width = image->width;
    call.height = image->height;
    log().calls.push_back(call);
    const float values[6] = {0.05f, 0.06f, 0.07f, 0.04f, 0.03f, 0.3f};
    std::copy_n(values, 6, profile);
    return 1;
}

STANDIN_EXPORT int qxBandingEst(ProgressRec* progress, QXPSImage* image, int direction, int bandWidth,
                                BandingTable* table)
{
    StandinCall call;
    call.function = "qxBandingEst";
    call.width = image->width;
    call.height = image->height;
    call.direction = direction;
    call.bandWidth = bandWidth;
    // The callback's answer is logged but does not stop the estimate.
    report(progress, call);
    log().calls.push_back(call);
    // Direction 1 fills a triple per row, 2 a triple per column; any other value writes nothing
    // yet still returns 1. Row 2, channel 1 gets 2002; column 2, channel 1 gets 6002.
    const int lines = direction == 1 ? image->height : direction == 2 ? image->width : 0;
    for (int i = 0; i < lines; ++i)
        for (int c = 0; c < 3; ++c)
            table[3 * i + c] = direction == 1 ? standinRowBand(i, c) : standinColBand(i, c);
    return 1;
}

STANDIN_EXPORT int PSImageICC2QImage(IccProfilePair* icc, QXPSImage* src, unsigned char* dst, int dstRowBytes,
                                     int dstW, int dstH, float scale)
{
    StandinCall call;
    call.function = "PSImageICC2QImage";
    call.type = src->type;
    call.width = src->width;
    call.height = src->height;
    call.scale = scale;
    // Only the profile pointers are kept, so their bytes can be read from the log only while the
    // caller keeps them alive.
    call.srcIcc = icc->srcProfile;
    call.srcIccSize = icc->srcSize;
    call.displayIcc = icc->displayProfile;
    call.displayIccSize = icc->displaySize;
    // The destination size is logged in mode and target.
    call.mode = dstW;
    call.target = dstH;
    log().calls.push_back(call);
    if (src->type != 1 && src->type != 3)
        return -3;
    // Scale only chooses between copying pixel for pixel and stretching; the stretch ratio comes
    // from the two sizes. With 100 source rows and 50 destination rows, row 10 reads row 20.
    const bool oneToOne = scale > 0.99f && scale < 1.01f;
    const int bpp = bytesPerPixel(src->type);
    for (int y = 0; y < dstH; ++y) {
        const int sy = oneToOne ? y : std::min(src->height - 1, int(y * src->height / dstH));
        // Reached when copying one to one into a larger destination, whose extra rows keep their
        // old content.
        if (sy >= src->height)
            break;
        unsigned char* out = dst + ptrdiff_t(y) * dstRowBytes;
        const unsigned char* in = src->data + ptrdiff_t(sy) * src->rowBytes;
        for (int x = 0; x < dstW; ++x) {
            const int sx = oneToOne ? x : std::min(src->width - 1, int(x * src->width / dstW));
            if (sx >= src->width)
                break;
            const unsigned char* p = in + ptrdiff_t(sx) * bpp;
            for (int c = 0; c < 3; ++c) {
                int v = p[c];
                if (src->type == 3) {
                    uint16_t v16;
                    std::memcpy(&v16, p + 2 * c, 2);
                    // Brings 0..32768 down to 8 bits: 16384 gives 128, and 32768 gives 256, capped
                    // to 255.
                    v = std::min(255, v16 >> 7);
                }
                // Reverses the channel order: the first source channel lands in byte 2, the third
                // in byte 0.
                out[4 * x + 2 - c] = uint8_t(v);
            }
            out[4 * x + 3] = 255;
        }
    }
    return 1;
}

#ifndef STANDIN_OMIT_AUTOLEVEL
STANDIN_EXPORT int qxRGB2YCbCrAutoLevel(unsigned char* rgb, int step, int w, int h, int mode, int target)
{
    StandinCall call;
    call.function = "qxRGB2YCbCrAutoLevel";
    call.width = w;
    call.height = h;
    call.rowBytes = step;
    call.mode = mode;
    call.target = target;
    log().calls.push_back(call);
    // A mode outside 0..4 returns 0 even when another result is preset; either early return leaves
    // the pixels alone.
    if (mode < 0 || mode > 4 || log().autoLevelResult != 1)
        return mode < 0 || mode > 4 ? 0 : log().autoLevelResult;
    // Marks the pixels it saw: red holds the mode, green the target.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = rgb + ptrdiff_t(y) * step + 3 * x;
            p[0] = uint8_t(mode);
            // The third byte keeps its value, and a target above 255 keeps only its low 8 bits.
            p[1] = uint8_t(target);
        }
    return 1;
}
#endif

// Accepts modes 0 to 3, one fewer than qxRGB2YCbCrAutoLevel, and touches no pixels.
STANDIN_EXPORT int qxRGBAutoLevel(unsigned char*, int, int, int, int mode, int)
{
    return mode >= 0 && mode <= 3 ? 1 : 0;
}
