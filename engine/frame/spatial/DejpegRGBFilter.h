// JPEG-artefact reduction of three float planes (red, green, blue, values 0 to
// 1) by averaging shifted re-encodings; see deJpeg.h.
#pragma once

#include "core/IMG.h"

class DejpegRGBFilter {
public:
    // The number of offsets averaged, each offset's re-encoding spread over the
    // OpenMP threads. The planes are replaced by the result; they must be of one
    // size with regions covering them whole, else 0 and nothing is touched (as
    // for a shift step below 1 or when no re-encoding succeeds). Throws 102 (an
    // image cannot be allocated), 103 (a guard row was overwritten) or 114 (a
    // JPEG buffer cannot be allocated), with the planes unchanged.
    int Proc(GIMG<float>* const planes[3]);

    int subsampling = 0;         // 0: luma 1x1, 1: luma 2x1, other: luma 2x2
    int shiftStep = 0;           // distance between offsets, at least 1
    unsigned char quality = 0;   // JPEG quality of the re-encodings
    int ycbcr = 0;               // non-zero: the JPEG holds YCbCr, 0: RGB
};
