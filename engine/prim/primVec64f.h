// Double-precision vector operations of the sparse solvers' callers. Each
// takes a length (primStsSizeErr when it is not positive), works element by
// element and rounds as IEEE double arithmetic does; outputs may alias their
// inputs.
#pragma once

#include "prim.h"

int primConvertVec32f64f(const float* src, double* dst, int len);
// Values beyond the single-precision range saturate to +-FLT_MAX.
int primConvertVec64f32f(const double* src, float* dst, int len);
// dst = a - b.
int primSubVec64f(const double* a, const double* b, double* dst, int len);
int primAbsVec64f(const double* src, double* dst, int len);
// srcDst = srcDst / src and srcDst = srcDst - src.
int primDivVecInPlace64f(const double* src, double* srcDst, int len);
int primSubVecInPlace64f(const double* src, double* srcDst, int len);
