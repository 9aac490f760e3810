/*
 * qxImageIO - the image files of the program's file mode: reads and writes
 * TIFF and PNG photographs, RGB or grey, 8 or 16 bits per channel, with their
 * ICC profile. The program loads the library by name at run time.
 *
 * Contract of the two calls:
 *  - qxImageLoad(path, image, argv, reserved): the caller zeroes *image; on
 *    success the record holds packed RGB rows (grey and palette images are
 *    expanded to RGB) and 0 is returned. 8-bit images fill rgb8; 16-bit images
 *    fill rgb16 with samples scaled from 0..65535 to 0..32768. The rows and the
 *    profile bytes are allocated with malloc and belong to the caller, who
 *    releases them with free(). argv is not read.
 *    A null path or record returns 1. A file that cannot be read throws a
 *    text (const char*, in the library's storage, valid until the next call on
 *    the same thread) naming the file and the reason: it cannot be opened, it
 *    is not a TIFF or PNG image, it is damaged or truncated, it has a layout
 *    this library does not keep (transparency, floating-point or other sample
 *    formats, more or fewer than 1 or 3 colour channels), or memory ran out.
 *  - qxImageSave(path, image, reserved): writes the record to path in the
 *    format and layout the load found (or, for a record not made by
 *    qxImageLoad, the format the path's extension names: .tif, .tiff or .png,
 *    in RGB), 16-bit samples scaled back to 0..65535, the profile embedded
 *    as it was read. A record the load made, saved over a file of its format
 *    and size, keeps that file's tags for how it is shown (TIFF orientation
 *    and resolution; PNG pHYs, and sRGB, gAMA and cHRM without a profile).
 *    A file whose mode grants no write, or that the caller may not write, is
 *    refused as write-protected. The file is written beside the
 *    target under a temporary name and renamed over it, so a failed save
 *    leaves any existing file untouched. Returns 0; every failure throws a
 *    text as above.
 *  - Both calls may be made from any thread; they share no state.
 */
#ifndef QXIMAGEIO_H
#define QXIMAGEIO_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QX_BUILDING_IMAGEIO)
#define QXIO_EXPORT __attribute__((visibility("default")))
#else
#define QXIO_EXPORT
#endif

/* File formats of the record's format field. */
enum { QXIO_FORMAT_UNKNOWN = 0, QXIO_FORMAT_TIFF = 1, QXIO_FORMAT_PNG = 2 };

/* The image record: 56 bytes. */
typedef struct QxImageRecord {
    unsigned char* rgb8;         /* 8-bit rows, when bitsPerChannel is 8 */
    unsigned short* rgb16;       /* 16-bit rows (0..32768) otherwise */
    int rowBytes;                /* bytes from one row to the next */
    int width;
    int height;
    int format;                  /* QXIO_FORMAT_*: set by the load, used by the save */
    unsigned char* iccProfile;   /* the ICC profile's bytes, or null */
    long long iccSize;           /* its size in bytes */
    int bitsPerChannel;          /* 8 or 16 */
    int layout;                  /* QXIO_LAYOUT_*: set by the load, used by the save */
} QxImageRecord;

/* The samples of the file as the load found them, so that the save writes
 * the same layout back: 0 for RGB at bitsPerChannel (also for palette
 * images, whose colours the filter changes), or QXIO_LAYOUT_GREY with the
 * file's bits per sample (1, 2, 4, 8 or 16) in the low byte. The save writes
 * a grey pixel as the rounded mean of the record's three samples. */
enum { QXIO_LAYOUT_GREY = 0x100, QXIO_LAYOUT_BITS = 0xff };

QXIO_EXPORT int qxImageLoad(const char* path, QxImageRecord* image, char** argv, int reserved);
QXIO_EXPORT int qxImageSave(const char* path, QxImageRecord* image, int reserved);

typedef int (*QxImageLoadFn)(const char*, QxImageRecord*, char**, int);
typedef int (*QxImageSaveFn)(const char*, QxImageRecord*, int);

#ifdef __cplusplus
}

#include <cstdlib>

/* Frees the rows and the profile a load gave the record, as the contract
 * asks, and empties their pointers. */
inline void qxImageRelease(QxImageRecord& image)
{
    std::free(image.rgb8);
    std::free(image.rgb16);
    std::free(image.iccProfile);
    image.rgb8 = nullptr;
    image.rgb16 = nullptr;
    image.iccProfile = nullptr;
}

static_assert(sizeof(QxImageRecord) == 56, "the image record is 56 bytes");
static_assert(__builtin_offsetof(QxImageRecord, rowBytes) == 16 && __builtin_offsetof(QxImageRecord, iccProfile) == 32 &&
                  __builtin_offsetof(QxImageRecord, bitsPerChannel) == 48 &&
                  __builtin_offsetof(QxImageRecord, layout) == 52,
              "the image record's layout is fixed");
#endif

#endif
