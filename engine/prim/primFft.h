// Single-precision 2-D and 3-D real and 2-D complex FFTs over FFTW 3. Plans are made (and destroyed)
// under the engine lock, since the FFTW planner is not thread-safe, and
// executed with the new-array calls, which any thread may run at once on
// buffers of the planned layout and alignment (from primFftMalloc).
#pragma once

#include <cstddef>

struct PrimFftPlanRec;
using PrimFftPlan = PrimFftPlanRec*;

// Planner flags, as FFTW takes them.
enum PrimFftFlags : unsigned {
    primFftMeasure = 0u,
    primFftPatient = 1u << 5,
    primFftEstimate = 1u << 6,
};

// In-place plans for rows x cols real samples: each row holds cols samples
// padded to 2 (cols / 2 + 1) floats, which the half spectrum fills after the
// forward transform. buf is overwritten while planning. Null on failure.
constexpr int primFftRealRowFloats(int cols) { return (cols & ~1) + 2; }
PrimFftPlan primFftPlanR2C2D(int rows, int cols, float* buf, unsigned flags);
PrimFftPlan primFftPlanC2R2D(int rows, int cols, float* buf, unsigned flags);
// The same for n0 x n1 x n2 samples, n2 varying fastest and padded to
// 2 (n2 / 2 + 1) floats.
PrimFftPlan primFftPlanR2C3D(int n0, int n1, int n2, float* buf, unsigned flags);
PrimFftPlan primFftPlanC2R3D(int n0, int n1, int n2, float* buf, unsigned flags);
// Unnormalised transforms in place on another buffer of the same layout.
void primFftExecR2C(PrimFftPlan plan, float* buf);
void primFftExecC2R(PrimFftPlan plan, float* buf);
void primFftDestroyPlan(PrimFftPlan plan);

// Complex-to-complex plans for rows x cols interleaved complex values (real
// part first, 2 cols floats a row), in place on buf; direction -1 forward, +1
// backward. Executed unnormalised on another buffer of the same layout.
PrimFftPlan primFftPlanC2C2D(int rows, int cols, float* buf, int direction, unsigned flags);
void primFftExecC2C(PrimFftPlan plan, float* buf);

// The 2-D complex transform of 2^orderY rows and 2^orderX columns as one
// object: both plans made on creation (null on failure), the work
// buffer of primFftBufSizeC32fc bytes from the caller (primFftMalloc). The
// transforms stage the plane through that buffer, so source and destination
// may have padded rows and may be the same plane; the forward transform is
// unnormalised, the inverse divided by rows x cols (in single precision).
struct PrimFftSpecC32fc;
PrimFftSpecC32fc* primFftInitC32fc(int orderX, int orderY, unsigned flags);
void primFftFreeC32fc(PrimFftSpecC32fc* plans);
int primFftBufSizeC32fc(const PrimFftSpecC32fc* plans, int* bytes);
int primFftForwardC32fc(const float* src, int srcStep, float* dst, int dstStep, const PrimFftSpecC32fc* plans,
                        float* buffer);
int primFftInverseC32fc(const float* src, int srcStep, float* dst, int dstStep, const PrimFftSpecC32fc* plans,
                        float* buffer);

// SIMD-aligned storage for the transforms; null on failure, and when the
// allocation failure injection of prim.h says so.
float* primFftMalloc(size_t floats);
void primFftFree(void* p);
