// A small baseline JPEG encoder and decoder working from memory to memory, for
// re-encoding 8-bit RGB images. One record per round trip: calls on separate
// records may run on several threads at once. Every call returns 0 on success
// and one of the non-zero JpegCodecResult codes otherwise; no call throws, and
// none writes outside imageData's rows or past jpegData + jpegDataSize.
#pragma once

#include <cstddef>

struct JpegCodecState;

enum JpegCodecResult : int {
    jpegCodecOk = 0,
    jpegCodecBadArgument = 1, // a field out of range, or a mode this layer has not
    jpegCodecFailed = 2,      // the library stopped: bad stream, full buffer, no memory
    jpegCodecDamaged = 3,     // the decode drew warnings (premature end, corrupt data)
    jpegCodecMismatch = 4,    // the stream's size or components differ from the image
};

// Modes of jpegCodecWrite and jpegCodecRead.
enum JpegCodecMode : int {
    jpegReadHeader = 1,    // fills jpegWidth, jpegHeight, jpegChannels, jpegColor
    jpegReadImage = 3,     // decodes the whole stream into imageData as RGB
    jpegWriteImage = 9,    // encodes the whole of imageData into jpegData
};

// Colour codes of imageColor and jpegColor.
enum JpegCodecColor : int {
    jpegColorOther = 0, // a stream in neither colour space (read only)
    jpegColorRgb = 1,
    jpegColorYCbCr = 3,
};

// Luma sampling codes of jpegSubsampling; the two chroma components are
// always sampled 1x1.
enum JpegCodecSubsampling : int {
    jpegSampling1x1 = 0,
    jpegSampling2x2 = 1,
    jpegSampling2x1 = 2,
};

struct JpegCodecProps {
    // The image: interleaved RGB bytes, rows of 3 * imageWidth + imagePadBytes.
    unsigned char* imageData;
    int imageWidth;
    int imageHeight;
    int imagePadBytes;
    int imageChannels;
    int imageColor;

    // Rows by callback, for an image that is never held whole: when set, the
    // encoder asks readRow for each row in turn and the decoder hands each
    // decoded row to takeRow, and imageData may be null. A row holds
    // 3 * imageWidth bytes and lives until the callback returns. The callbacks
    // run inside the codec's error handling and must not throw.
    void (*readRow)(void* rowUser, int y, unsigned char* row);
    void (*takeRow)(void* rowUser, int y, const unsigned char* row);
    void* rowUser;

    // The stream. Only memory is supported: jpegFileName must stay null.
    const char* jpegFileName;
    unsigned char* jpegData;
    size_t jpegDataSize; // capacity when writing, bytes available when reading
    int jpegWidth;
    int jpegHeight;
    int jpegChannels;
    int jpegColor;
    int jpegSubsampling;
    int quality; // 1..100, values outside clamped by the encoder

    JpegCodecState* state; // the decoder, kept from the first read to jpegCodecFree
};

// Sets every field to its default: no buffers, 3-channel RGB image, YCbCr
// stream with 2x2 luma sampling, quality 75.
int jpegCodecInit(JpegCodecProps* props);
// Mode jpegWriteImage. The stream must fit in jpegDataSize bytes: a full
// buffer fails the call rather than growing it.
int jpegCodecWrite(JpegCodecProps* props, int mode);
// Modes jpegReadHeader and jpegReadImage. The image decode checks the
// stream's size and components against the image fields before it writes
// anything, and stops at the end-of-image marker.
int jpegCodecRead(JpegCodecProps* props, int mode);
// Releases the decoder; the record may be initialised again.
int jpegCodecFree(JpegCodecProps* props);
