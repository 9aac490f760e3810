// Double-precision vector operations of the sparse solvers' callers, and the
// index sort with which they order their entry lists. Each takes a length
// (primStsSizeErr when it is not positive), works element by element and
// rounds as IEEE double arithmetic does; outputs may alias their inputs.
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
// v = v * value, v = v + value, v = v - value.
int primMulConstVec64f(double value, double* srcDst, int len);
int primAddConstVec64f(double value, double* srcDst, int len);
int primSubConstVec64f(double value, double* srcDst, int len);
// *mean = the sum in index order divided by len; *dot = the sum of a[i] b[i]
// in index order.
int primMeanVec64f(const double* src, int len, double* mean);
int primDotProdVec64f(const double* a, const double* b, int len, double* dot);

// Sorts v ascending in place and writes to index the original position of
// each element, as index[i] = position that v[i] came from. Stable: equal
// values keep their order, so the permutation is unique. primStsMemAllocErr,
// nothing changed, when its work space cannot be had.
int primSortIndexAscendVec32s(int* v, int* index, int len);
