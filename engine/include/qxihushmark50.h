/*
 * qxihushmark50 - the noise-reduction engine's public C interface.
 *
 * Contract shared by every export:
 *  - Ownership: the caller owns every buffer and record it passes (host image
 *    rows, display buffers, banding tables, ICC profile bytes, progress
 *    records). The engine reads and writes them only during the call and keeps
 *    no pointer to them afterwards. It allocates its own work planes and frees
 *    them before it returns, on every path.
 *  - Result codes: qxDenoiseHm4 and qxBandingEst return 1 when done (also when
 *    another call is running and nothing was done), 0 when cancelled through
 *    the progress callback, an engine error code minus 1000 (for example -898
 *    when memory ran out, -897 for a damaged guard row) and -1000 for any other
 *    failure. The display conversions return -3 for a host image that is not
 *    packed RGB (types 1 and 3) and -1001 for any failure, an unusable image
 *    record included; PSImageICC2QImage returns 0 when the colour conversion
 *    cannot be made (the buffer then holds the unconverted colours).
 *    qxHm4NoiseEst returns 0 for an image too small to estimate; the auto-level
 *    helpers 0 for a mode outside their range or any failure inside. No C++
 *    exception ever leaves an export.
 *  - Arguments: every export checks what it is handed before any work. A null
 *    pointer, a size of 0 or less, rows shorter than their pixels (a negative
 *    row step included), a profile value or strength of qxDenoiseHm4 that is
 *    not finite or beyond 10 in size (the black level excepted: a NaN skips
 *    its step, a larger one counts as 10), a display scale that is not finite
 *    or not above 0, a negative ICC profile size or a banding direction other
 *    than 1 or 2 makes the call return its failure code (-1000 for
 *    qxDenoiseHm4 and qxBandingEst, -1001 for the display conversions, 0 for
 *    the noise estimate and the auto levels) with nothing the caller passed
 *    changed; the noise estimate still writes its default profile first. Host
 *    rows may start at any address, 16-bit ones included.
 *  - Threading: each call runs its parallel loops on OpenMP threads and waits
 *    for them before it returns. qxDenoiseHm4 and qxBandingEst share a busy
 *    flag: a call that starts while one of them runs returns 1 at once without
 *    touching anything. qxDenoiseHm4 caps the OpenMP thread count at 4 for its
 *    duration. Progress callbacks are called only from the calling thread,
 *    between stages; a callback result of 0 asks the call to stop.
 */
#ifndef QXIHUSHMARK50_H
#define QXIHUSHMARK50_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QX_BUILDING_ENGINE)
#define QX_EXPORT __attribute__((visibility("default")))
#else
#define QX_EXPORT
#endif

/* Progress callback: returns 0 to ask the running operation to stop. */
typedef int (*ProgressProc)(int current, int total, void* user);

typedef struct ProgressRec {
    int stageShare;        /* units allotted to the stage about to run */
    int total;             /* count at which the operation is complete */
    ProgressProc callback; /* called only when callback and user are both set */
    void* user;
    int current;           /* progress count so far, never above total */
} ProgressRec;

/* The largest size of a profile value or strength qxDenoiseHm4 takes (see
   Arguments above). */
#define QX_MAX_LEVEL 10.0f

/* Host pixel type codes. */
enum {
    QX_PS_RGB8 = 1,   /* 3 x 8 bits */
    QX_PS_RGB16 = 3,  /* 3 x 16 bits, 0..32768 */
    QX_PS_XRGB8 = 5,  /* 4 bytes, colour at offsets 1..3 */
    QX_PS_XRGB16 = 6, /* 8 bytes, colour at offsets 2, 4, 6 */
    QX_PS_GRAY8 = 7,
    QX_PS_GRAY16 = 8
};

/* The host image, processed in place. */
typedef struct QXPSImage {
    int type;
    unsigned char* data; /* first byte of the top row */
    int rowBytes;
    int width;
    int height;
    int decimation; /* the program's preview decimation; the engine never reads it */
} QXPSImage;

/* Noise standard deviations on a 0..1 intensity scale; detail selects the
 * 3-D DCT threshold tables. */
typedef struct QXHM4NoiseProfile {
    float luma;
    float cb;
    float cr;
    float shadow;
    float highlight;
    float detail;
} QXHM4NoiseProfile;

/* A banding table is an int array of three entries (R, G, B offsets) per row
 * or column; entry 3 i + c belongs to channel c of line i. */
typedef int BandingTable;

typedef struct IccProfilePair {
    const void* srcProfile; /* null: sRGB */
    int srcSize;
    const void* displayProfile; /* null: sRGB */
    int displaySize;
} IccProfilePair;

/* Inert set-up entry points; always 0. */
QX_EXPORT int qxSetupLib(int n);
QX_EXPORT int setDebugTrace(int unused);

QX_EXPORT int qxDenoiseHm4(ProgressRec* progress, QXPSImage* image, const float* profile,
                           float lumaSmooth, float deblur, int chromaLevel, float chromaSmooth,
                           float blackLevel, float grain, int reserved,
                           const BandingTable* rowBanding, const BandingTable* colBanding);

QX_EXPORT int qxHm4NoiseEst(QXPSImage* image, float* profile);

QX_EXPORT int qxBandingEst(ProgressRec* progress, QXPSImage* image, int direction, int bandWidth,
                           BandingTable* table);

QX_EXPORT int PSImage2QImage(QXPSImage* src, unsigned char* dst, int dstRowBytes, int dstW,
                             int dstH, float scale);
QX_EXPORT int PSImageICC2QImage(IccProfilePair* icc, QXPSImage* src, unsigned char* dst,
                                int dstRowBytes, int dstW, int dstH, float scale);

QX_EXPORT int qxPreviewAutoLevel(unsigned char* rgb, int step, int w, int h, float target);
QX_EXPORT int qxRGBAutoLevel(unsigned char* rgb, int step, int w, int h, int mode, int target);
QX_EXPORT int qxRGB2YCbCrAutoLevel(unsigned char* rgb, int step, int w, int h, int mode,
                                   int target);

/* Function pointer types for binding by name. */
typedef int (*QxDenoiseHm4Fn)(ProgressRec*, QXPSImage*, const float*, float, float, int, float,
                              float, float, int, const BandingTable*, const BandingTable*);
typedef int (*QxHm4NoiseEstFn)(QXPSImage*, float*);
typedef int (*QxBandingEstFn)(ProgressRec*, QXPSImage*, int, int, BandingTable*);
typedef int (*QxAutoLevelFn)(unsigned char*, int, int, int, int, int);
typedef int (*PSImageICC2QImageFn)(IccProfilePair*, QXPSImage*, unsigned char*, int, int, int,
                                   float);

#ifdef __cplusplus
}
#endif

#endif
