/*
 * Elementwise operations check length and pointers once through argStatus and then run one loop:
 * mapVec serves those with one input, zipVec those with two, and the in-place forms pass the
 * destination as an input as well. The reductions keep their own loops and store the result after
 * the last element. The sort picks insertion for short lists and radix passes between two pairs of
 * buffers for longer ones; both paths leave the same stable permutation in index.
 */
#include "primVec64f.h"

#include "primKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace primk;

namespace {
// Element i is read before element i is written, which lets src and dst be the same array when S
// and D are the same type.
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
    // The tests precede the cast because converting a double beyond float's range is undefined in
    // C++. 1e39 and +infinity both give FLT_MAX; NaN fails both tests and stays NaN.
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
    // srcDst goes in first so that it is the dividend. Zeros in src are not tested: 3 / 0 gives
    // infinity and 0 / 0 gives NaN.
    return zipVec(srcDst, src, srcDst, len, [](double d, double s) { return d / s; });
}

int primSubVecInPlace64f(const double* src, double* srcDst, int len)
{
    return zipVec(srcDst, src, srcDst, len, [](double d, double s) { return d - s; });
}

int primMulConstVec64f(double value, double* srcDst, int len)
{
    return mapVec(srcDst, srcDst, len, [value](double v) { return v * value; });
}

int primAddConstVec64f(double value, double* srcDst, int len)
{
    return mapVec(srcDst, srcDst, len, [value](double v) { return v + value; });
}

int primSubConstVec64f(double value, double* srcDst, int len)
{
    return mapVec(srcDst, srcDst, len, [value](double v) { return v - value; });
}

int primMeanVec64f(const double* src, int len, double* mean)
{
    // The length check also keeps the division by len below from dividing by zero.
    if (const int st = argStatus(len, src, mean))
        return st;
    double s = 0.0;
    for (int i = 0; i < len; ++i)
        s += src[i];
    *mean = s / len;
    return primStsNoErr;
}

int primDotProdVec64f(const double* a, const double* b, int len, double* dot)
{
    if (const int st = argStatus(len, a, b, dot))
        return st;
    // Gathered in a local and stored once, so dot may point into a or b without disturbing the
    // sum.
    double s = 0.0;
    for (int i = 0; i < len; ++i)
        s += a[i] * b[i];
    *dot = s;
    return primStsNoErr;
}

int primSortIndexAscendVec32s(int* v, int* index, int len)
{
    if (const int st = argStatus(len, v, index))
        return st;
    // Short runs, such as the columns of one matrix row, by insertion, which
    // moves an element only past greater ones and so keeps equal ones in order.
    if (len <= 32) {
        // Positions from i on still hold their original values, so i itself is the index to place
        // with key. {3, 1, 3, 2} becomes {1, 2, 3, 3} with index {1, 3, 0, 2}.
        for (int i = 0; i < len; ++i) {
            const int key = v[i];
            int j = i;
            for (; j > 0 && v[j - 1] > key; --j) {
                v[j] = v[j - 1];
                index[j] = index[j - 1];
            }
            v[j] = key;
            index[j] = i;
        }
        return primStsNoErr;
    }
    // Least-significant-digit radix sort on the keys with the sign bit
    // flipped: each pass is a stable counting sort, so the whole sort is
    // stable, and it takes three passes where a comparison sort of the
    // matting entry lists would take thirty.
    constexpr int kBits = 11, kBuckets = 1 << kBits;
    uint32_t* keys = reinterpret_cast<uint32_t*>(v);
    auto* keys2 = static_cast<uint32_t*>(primAllocVec(size_t(len) * 4));
    auto* index2 = static_cast<int*>(primAllocVec(size_t(len) * 4));
    // Tested before v or index is touched, so failing to get either buffer leaves both arrays as
    // they were.
    if (!keys2 || !index2) {
        primFreeVec(keys2);
        primFreeVec(index2);
        return primStsMemAllocErr;
    }
    for (int i = 0; i < len; ++i) {
        // The flip makes unsigned order equal signed order: -1 becomes 0x7fffffff and 0 becomes
        // 0x80000000, just above it.
        keys[i] ^= 0x80000000u;
        index[i] = i;
    }
    // ka and ia name the arrays holding the current order, kb and ib the ones the next pass
    // writes.
    uint32_t* ka = keys;
    int* ia = index;
    uint32_t* kb = keys2;
    int* ib = index2;
    std::vector<size_t> count(kBuckets);
    // The shifts are 0, 11 and 22; the last digit has only 10 bits left, so the upper half of its
    // buckets stays empty.
    for (int shift = 0; shift < 32; shift += kBits) {
        std::fill(count.begin(), count.end(), size_t(0));
        for (int i = 0; i < len; ++i)
            ++count[(ka[i] >> shift) & (kBuckets - 1)];
        // If all keys share a digit it is the first key's, so one bucket tells. Skipping also
        // leaves the buffers unswapped, as the next pass needs.
        if (count[(ka[0] >> shift) & (kBuckets - 1)] == size_t(len))
            continue; // one digit for all: the pass would not move anything
        size_t at = 0;
        // Turns counts into start positions: 2, 0, 3 becomes 0, 2, 2.
        for (size_t& c : count) {
            const size_t n = c;
            c = at;
            at += n;
        }
        // Going forward and advancing the bucket's position after each element keeps equal digits
        // in their previous order, on which the later passes depend.
        for (int i = 0; i < len; ++i) {
            const size_t to = count[(ka[i] >> shift) & (kBuckets - 1)]++;
            kb[to] = ka[i];
            ib[to] = ia[i];
        }
        std::swap(ka, kb);
        std::swap(ia, ib);
    }
    // True after an odd number of passes that moved data. Keys between 0 and 2047 differ in the
    // lowest digit only, so they take one pass and end in the work buffers.
    if (ka != keys) {
        std::copy(ka, ka + len, keys);
        std::copy(ia, ia + len, index);
    }
    for (int i = 0; i < len; ++i)
        keys[i] ^= 0x80000000u;
    primFreeVec(keys2);
    primFreeVec(index2);
    return primStsNoErr;
}
