#include "primVec64f.h"

#include "primKernels.h"

#include <cfloat>
#include <cmath>

using namespace primk;

namespace {
template <class S, class D, class F>
int mapVec(const S* src, D* dst, int len, F f)
{
    if (const int st = argStatus(len, src, dst))
        return st;
    for (int i = 0; i < len; ++i)
        dst[i] = f(src[i]);
    return primStsNoErr;
}

template <class F>
int zipVec(const double* a, const double* b, double* dst, int len, F f)
{
    if (const int st = argStatus(len, a, b, dst))
        return st;
    for (int i = 0; i < len; ++i)
        dst[i] = f(a[i], b[i]);
    return primStsNoErr;
}
} // namespace

int primConvertVec32f64f(const float* src, double* dst, int len)
{
    return mapVec(src, dst, len, [](float v) { return double(v); });
}

int primConvertVec64f32f(const double* src, float* dst, int len)
{
    return mapVec(src, dst, len, [](double v) {
        if (v > FLT_MAX)
            return FLT_MAX;
        if (v < -FLT_MAX)
            return -FLT_MAX;
        return float(v);
    });
}

int primSubVec64f(const double* a, const double* b, double* dst, int len)
{
    return zipVec(a, b, dst, len, [](double x, double y) { return x - y; });
}

int primAbsVec64f(const double* src, double* dst, int len)
{
    return mapVec(src, dst, len, [](double v) { return std::fabs(v); });
}

int primDivVecInPlace64f(const double* src, double* srcDst, int len)
{
    return zipVec(srcDst, src, srcDst, len, [](double d, double s) { return d / s; });
}

int primSubVecInPlace64f(const double* src, double* srcDst, int len)
{
    return zipVec(srcDst, src, srcDst, len, [](double d, double s) { return d - s; });
}
