// Our primitives layer: the small set of image and signal operations the engine
// calls under their prim names, with the rounding and saturation they rely on.
// Every operation takes byte strides and a size {width, height}, does nothing
// for an empty size and returns a status (primStsNoErr on success).
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char u8;
typedef unsigned short u16;
typedef short s16;

struct PrimSize {
    int width;
    int height;
};

enum PrimStatus : int {
    primStsNoErr = 0,
    primStsSizeErr = -6,
    primStsNullPtrErr = -8,
    primStsMemAllocErr = -9,
    primStsBadArgErr = -5,
};

// How neighbourhood operations read beyond the image: primBorderRepl repeats
// the nearest edge sample.
enum PrimBorderType : int {
    primBorderRepl = 1,
};

// ---- allocation -------------------------------------------------------------

// Rows of widthBytes bytes, padded to a multiple of 32 bytes, 64-byte aligned.
// Returns null on failure; *step receives the row stride.
u8* primAllocImage8u(int widthBytes, int height, int* step);
void primFreeImage(void* p);

// 64-byte aligned vector storage.
void* primAllocVec(size_t bytes);
void primFreeVec(void* p);
// len elements of T from primAllocVec (so the failure hook reaches it); null
// for len below 1 or on failure. Released by primFreeVec.
template <class T>
T* primAllocVecOf(int len)
{
    if (len < 1)
        return nullptr;
    return static_cast<T*>(primAllocVec(static_cast<size_t>(len) * sizeof(T)));
}
inline int* primAllocVec32s(int len) { return primAllocVecOf<int>(len); }
// Deleter that lets a std::unique_ptr own vector storage.
struct PrimVecFree {
    void operator()(void* p) const { primFreeVec(p); }
};

// Allocation failure injection for tests: after `primAfter` more successful
// primitive allocations the next ones fail; after `mallocAfter` more successful
// fallback (malloc) allocations of the containers those fail. -1 disables.
struct PrimAllocFailure {
    int primAfter = -1;
    int mallocAfter = -1;
};
void primSetAllocFailure(PrimAllocFailure f);
bool primAllocShouldFail();     // consumed by primAllocImage8u / primAllocVec / primFftMalloc
bool primFallbackShouldFail();  // consumed by the containers' malloc fallback
// Test hook: while fill is 0..255 every block of primAllocImage8u starts with
// that byte in every position, so a test can show that nothing reads what a
// new work plane held. -1 (the default) leaves new blocks as they come.
void primSetAllocFill(int fill);

// ---- region copy and set ----------------------------------------------------

int primCopy8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primCopy16(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primCopy16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primCopy32(const void* src, int srcStep, void* dst, int dstStep, PrimSize size);
int primCopy8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primCopy8uC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
// Three planes of one step into pixels of three samples: plane k becomes sample k;
// and back. Exact copies.
int primPlanesToPixels8u(const u8* const src[3], int srcStep, u8* dst, int dstStep, PrimSize size);
int primPlanesToPixels16(const s16* const src[3], int srcStep, s16* dst, int dstStep, PrimSize size);
int primPlanesToPixels32(const float* const src[3], int srcStep, float* dst, int dstStep, PrimSize size);
int primPixelsToPlanes8u(const u8* src, int srcStep, u8* const dst[3], int dstStep, PrimSize size);
int primPixelsToPlanes32(const float* src, int srcStep, float* const dst[3], int dstStep, PrimSize size);
int primSet8u(u8 value, u8* dst, int dstStep, PrimSize size);
int primSet16(s16 value, s16* dst, int dstStep, PrimSize size);
int primSet32f(float value, float* dst, int dstStep, PrimSize size);
int primSet32fC3(const float value[3], float* dst, int dstStep, PrimSize size);
// The first len integers of dst; primStsSizeErr for len below 1.
int primSetVec32s(int value, int* dst, int len);
// dst(x, y) = src(clamp(x - left, 0, w - 1), clamp(y - top, 0, h - 1)) over dstSize,
// the source placed at (left, top) with its edge pixels replicated outward; the
// destination must hold the source there (sizes and border otherwise refused).
// Exact copies, for pixels of three bytes, one byte and one 4-byte element.
int primCopyReplicateBorder8uC3(const u8* src, int srcStep, PrimSize srcSize, u8* dst, int dstStep,
                                PrimSize dstSize, int top, int left);
int primCopyReplicateBorder8u(const u8* src, int srcStep, PrimSize srcSize, u8* dst, int dstStep, PrimSize dstSize,
                              int top, int left);
int primCopyReplicateBorder32(const void* src, int srcStep, PrimSize srcSize, void* dst, int dstStep,
                              PrimSize dstSize, int top, int left);

// ---- type conversion: integer to float is exact; float to integer rounds to
// nearest, ties to even, and saturates --------------------------------------

int primConvert8u32f(const u8* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert16u32f(const u16* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert16s32f(const s16* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert8u32fC3(const u8* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert16u32fC3(const u16* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert32f8u(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primConvert32f16u(const float* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primConvert32f16s(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primConvert32f8uC3(const float* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primConvert32f16uC3(const float* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primConvert8u16u(const u8* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primConvert16u8u(const u16* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primConvert8u16s(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize size);
// Clamped to 0..255.
int primConvert16s8u(const s16* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primConvert16s32fC3(const s16* src, int srcStep, float* dst, int dstStep, PrimSize size);
int primConvert32f16sC3(const float* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primConvert8u16sC3(const u8* src, int srcStep, s16* dst, int dstStep, PrimSize size);
// Clamped to 0..255.
int primConvert16s8uC3(const s16* src, int srcStep, u8* dst, int dstStep, PrimSize size);

// ---- comparison and masked copy ---------------------------------------------

enum PrimCmpOp : int {
    primCmpLess = 0,
    primCmpLessEq = 1,
    primCmpGreaterEq = 3,
    primCmpGreater = 4,
};
// mask = 255 where src1 op src2 holds (strictly), else 0; primStsBadArgErr for
// another op.
int primCompare8u(const u8* src1, int src1Step, const u8* src2, int src2Step, u8* mask, int maskStep,
                  PrimSize size, PrimCmpOp op);
int primCompare16s(const s16* src1, int src1Step, const s16* src2, int src2Step, u8* mask,
                   int maskStep, PrimSize size, PrimCmpOp op);
int primCompare32f(const float* src1, int src1Step, const float* src2, int src2Step, u8* mask,
                   int maskStep, PrimSize size, PrimCmpOp op);
// dst = 255 where src op value holds, else 0, for the four ops above;
// primStsBadArgErr for another.
int primCompareConst8u(const u8* src, int srcStep, u8 value, u8* dst, int dstStep, PrimSize size, PrimCmpOp op);
// dst = src where mask is not 0; elements of 1, 2 and 4 bytes.
int primCopyMasked8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, const u8* mask,
                     int maskStep);
int primCopyMasked16(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, const u8* mask,
                     int maskStep);
int primCopyMasked32(const void* src, int srcStep, void* dst, int dstStep, PrimSize size,
                     const u8* mask, int maskStep);

// ---- constant arithmetic ----------------------------------------------------

int primMulConstInPlace32f(float value, float* srcDst, int step, PrimSize size);
int primMulConstInPlace32fC3(const float value[3], float* srcDst, int step, PrimSize size);
int primAddConstInPlace32f(float value, float* srcDst, int step, PrimSize size);
// x = x - value, in single precision.
int primSubConstInPlace32f(float value, float* srcDst, int step, PrimSize size);
int primAddConstInPlace32fC3(const float value[3], float* srcDst, int step, PrimSize size);
// x = saturate((x + value) * 2^-scaleFactor), rounded to nearest even.
int primAddConstInPlace16u(u16 value, u16* srcDst, int step, PrimSize size, int scaleFactor);
// dst = round_even(max(0, src - value) * 2^-scaleFactor), saturated.
int primSubConst16u(const u16* src, int srcStep, u16 value, u16* dst, int dstStep, PrimSize size,
                    int scaleFactor);

// dst = saturate(round_even(src * value * 2^-scaleFactor)) and the same of
// src + value; the InPlace forms write back into the source.
int primMulConst16s(const s16* src, int srcStep, s16 value, s16* dst, int dstStep, PrimSize size,
                    int scaleFactor);
int primMulConstInPlace16s(s16 value, s16* srcDst, int step, PrimSize size, int scaleFactor);
int primAddConst16s(const s16* src, int srcStep, s16 value, s16* dst, int dstStep, PrimSize size,
                    int scaleFactor);
int primAddConstInPlace16s(s16 value, s16* srcDst, int step, PrimSize size, int scaleFactor = 0);
// x = saturate(round_even((x - value) * 2^-scaleFactor)): signed, so a
// difference below 0 stays negative.
int primSubConstInPlace16s(s16 value, s16* srcDst, int step, PrimSize size, int scaleFactor);
// Pixels of three samples, sample c with value[c]: x = saturate(round_even(
// (x * value[c]) * 2^-scaleFactor)) and x = saturate(round_even((x + value[c])
// * 2^-scaleFactor)), the product and sum formed exactly before the scaling.
int primMulConstInPlace16sC3(const s16 value[3], s16* srcDst, int step, PrimSize size, int scaleFactor);
int primAddConstInPlace16sC3(const s16 value[3], s16* srcDst, int step, PrimSize size, int scaleFactor);

// ---- clamps -----------------------------------------------------------------

int primClampLowInPlace16s(s16 limit, s16* srcDst, int step, PrimSize size);
// Pixels of four samples; the first three of each are clamped.
int primClampLowInPlace16sAC4(const s16 limit[3], s16* srcDst, int step, PrimSize size);
int primClampHighInPlace16s(s16 limit, s16* srcDst, int step, PrimSize size);

int primClampHighInPlace16u(u16 limit, u16* srcDst, int step, PrimSize size);
int primClampHighInPlace16uC3(const u16 limit[3], u16* srcDst, int step, PrimSize size);
// Pixels of four samples; the first three of each are clamped.
int primClampHighInPlace16uAC4(const u16 limit[3], u16* srcDst, int step, PrimSize size);
int primClampLowInPlace32f(float limit, float* srcDst, int step, PrimSize size);

// ---- channel extraction and insertion (pointers already offset to the channel)

int primExtractChannel8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primExtractChannel8uC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primInsertChannel8uC3(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primInsertChannel8uC4(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size);
int primExtractChannel16C3(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primExtractChannel16C4(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primInsertChannel16C3(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primInsertChannel16C4(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size);
int primExtractChannel16uC3(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primExtractChannel16uC4(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primInsertChannel16uC3(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size);
int primInsertChannel16uC4(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size);

// ---- filters ----------------------------------------------------------------

// Median of a cross: mask 33 is the 3x3 cross (pixel and its four direct
// neighbours, reading one pixel beyond the size on every side), 55 the 5x5
// cross (nine pixels, reading two beyond).
int primMedianCross16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size,
                       int mask);
int primMedianCross16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size,
                       int mask);
int primMedianCross8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask);

// Fixed Gaussians: mask 33 is 1 2 1 by 1 2 1 over 16, reading one pixel beyond
// the size on every side; mask 55 is primGaussKernel5x5 over its sum 571,
// reading two. Sums are rounded to nearest, ties to even, and saturated.
int primGaussFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask);
int primGaussFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mask);
int primGaussFilter16u(const u16* src, int srcStep, u16* dst, int dstStep, PrimSize size, int mask);
// Row-major 5x5 weights of mask 55.
extern const int primGaussKernel5x5[25];
constexpr int primGaussKernel5x5Sum = 571;
// Box means: mask 33 is the 3x3 mean, reading one pixel beyond the size on
// every side; mask 55 the 5x5 mean, reading two. Sums over 9 or 25 rounded to
// nearest, ties to even (no tie can arise), and saturated.
int primBoxFilter8u(const u8* src, int srcStep, u8* dst, int dstStep, PrimSize size, int mask);
int primBoxFilter16s(const s16* src, int srcStep, s16* dst, int dstStep, PrimSize size, int mask);

// ---- helpers for the implementation -----------------------------------------

template <class T>
inline T* primRow(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<u8*>(base) + static_cast<ptrdiff_t>(step) * y);
}
template <class T>
inline const T* primRow(const T* base, int step, int y)
{
    return reinterpret_cast<const T*>(reinterpret_cast<const u8*>(base) +
                                      static_cast<ptrdiff_t>(step) * y);
}
