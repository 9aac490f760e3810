/*
 * Wraps FFTW plans behind an opaque handle and builds a power-of-two complex transform object on
 * top of them. Creating and destroying plans takes the engine lock, while execution takes none.
 * Every transform is in place: real samples and spectrum are two views of one float buffer. The
 * complex object owns a forward and an inverse plan, and its calls copy the plane into a packed
 * work buffer, transform it there and copy it back.
 */
#include "primFft.h"

#include "prim.h"
#include "primLock.h"

#include <fftw3.h>

#include <new>

namespace {
// These casts only change the pointer type, keeping FFTW types out of the header; ownership stays
// with whoever holds the handle.
inline fftwf_plan raw(PrimFftPlan p) { return reinterpret_cast<fftwf_plan>(p); }
inline PrimFftPlan wrap(fftwf_plan p) { return reinterpret_cast<PrimFftPlan>(p); }
inline fftwf_complex* spectrum(float* buf) { return reinterpret_cast<fftwf_complex*>(buf); }
} // namespace

// The same buffer is given as input and output, which is what makes the plan in place and requires
// the padded rows: 5 columns occupy 6 floats, 6 columns occupy 8.
PrimFftPlan primFftPlanR2C2D(int rows, int cols, float* buf, unsigned flags)
{
    if (rows < 1 || cols < 1 || !buf)
        return nullptr;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    return wrap(fftwf_plan_dft_r2c_2d(rows, cols, buf, spectrum(buf), flags));
}

// Takes the half spectrum to real samples. Nothing here normalises, so a forward and inverse pair
// multiplies the samples by rows * cols.
PrimFftPlan primFftPlanC2R2D(int rows, int cols, float* buf, unsigned flags)
{
    if (rows < 1 || cols < 1 || !buf)
        return nullptr;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    return wrap(fftwf_plan_dft_c2r_2d(rows, cols, spectrum(buf), buf, flags));
}

PrimFftPlan primFftPlanR2C3D(int n0, int n1, int n2, float* buf, unsigned flags)
{
    if (n0 < 1 || n1 < 1 || n2 < 1 || !buf)
        return nullptr;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    return wrap(fftwf_plan_dft_r2c_3d(n0, n1, n2, buf, spectrum(buf), flags));
}

// A round trip through the two 3-D plans scales the samples by n0 * n1 * n2, which the caller has
// to divide out.
PrimFftPlan primFftPlanC2R3D(int n0, int n1, int n2, float* buf, unsigned flags)
{
    if (n0 < 1 || n1 < 1 || n2 < 1 || !buf)
        return nullptr;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    return wrap(fftwf_plan_dft_c2r_3d(n0, n1, n2, spectrum(buf), buf, flags));
}

// The plan must be non-null and come from the matching real-to-complex planner; neither is
// checked.
void primFftExecR2C(PrimFftPlan plan, float* buf) { fftwf_execute_dft_r2c(raw(plan), buf, spectrum(buf)); }

void primFftExecC2R(PrimFftPlan plan, float* buf) { fftwf_execute_dft_c2r(raw(plan), spectrum(buf), buf); }

// Null is accepted so that a partly built transform object can be released by the same path as a
// complete one.
void primFftDestroyPlan(PrimFftPlan plan)
{
    if (!plan)
        return;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    fftwf_destroy_plan(raw(plan));
}

// The direction is fixed in the plan, so execution takes no direction argument.
PrimFftPlan primFftPlanC2C2D(int rows, int cols, float* buf, int direction, unsigned flags)
{
    if (rows < 1 || cols < 1 || !buf || (direction != FFTW_FORWARD && direction != FFTW_BACKWARD))
        return nullptr;
    const std::lock_guard<std::mutex> planner(primEngineLock());
    return wrap(fftwf_plan_dft_2d(rows, cols, spectrum(buf), spectrum(buf), direction, flags));
}

void primFftExecC2C(PrimFftPlan plan, float* buf) { fftwf_execute_dft(raw(plan), spectrum(buf), spectrum(buf)); }

// The plans start as null, which lets cleanup run at any stage of construction.
struct PrimFftSpecC32fc {
    int rows = 0, cols = 0;
    PrimFftPlan forward = nullptr, inverse = nullptr;
};

PrimFftSpecC32fc* primFftInitC32fc(int orderX, int orderY, unsigned flags)
{
    // Order 0 is valid and gives a length of 1; the upper limit of 16 gives 65536 per side.
    if (orderX < 0 || orderY < 0 || orderX > 16 || orderY > 16)
        return nullptr;
    auto* plans = new (std::nothrow) PrimFftSpecC32fc;
    if (!plans)
        return nullptr;
    plans->rows = 1 << orderY;
    plans->cols = 1 << orderX;
    // The plans need a buffer of the layout they will run on; this one is
    // only for planning.
    float* plan = primFftMalloc(static_cast<size_t>(2) * plans->rows * plans->cols);
    // If this allocation failed, both plans stay null and the check below handles it together with
    // planning failures.
    if (plan) {
        plans->forward = primFftPlanC2C2D(plans->rows, plans->cols, plan, FFTW_FORWARD, flags);
        plans->inverse = primFftPlanC2C2D(plans->rows, plans->cols, plan, FFTW_BACKWARD, flags);
        // The planning buffer can go now because execution always passes its own buffer, which
        // must share this one's alignment.
        primFftFree(plan);
    }
    if (!plans->forward || !plans->inverse) {
        primFftFreeC32fc(plans);
        return nullptr;
    }
    return plans;
}

void primFftFreeC32fc(PrimFftSpecC32fc* plans)
{
    if (!plans)
        return;
    primFftDestroyPlan(plans->forward);
    primFftDestroyPlan(plans->inverse);
    delete plans;
}

int primFftBufSizeC32fc(const PrimFftSpecC32fc* plans, int* bytes)
{
    if (!plans || !bytes)
        return primStsNullPtrErr;
    *bytes = static_cast<int>(sizeof(float) * 2 * static_cast<size_t>(plans->rows) * plans->cols);
    return primStsNoErr;
}

namespace {

// Staging through the packed buffer gives FFTW the contiguous layout it was planned for, whatever
// the strides of src and dst. The plans are only read, so threads may share them if each brings
// its own buffer.
int runC2C(const float* src, int srcStep, float* dst, int dstStep, const PrimFftSpecC32fc* plans, float* buffer,
           bool inverse)
{
    if (!src || !dst || !plans || !buffer)
        return primStsNullPtrErr;
    const int rows = plans->rows, cols = plans->cols;
    // Row stride in bytes: 256 complex columns take 4 * 2 * 256 = 2048.
    const int packed = static_cast<int>(sizeof(float)) * 2 * cols;
    // The width is counted in floats, so each complex column counts twice.
    primCopy32(src, srcStep, buffer, packed, PrimSize{2 * cols, rows});
    primFftExecC2C(inverse ? plans->inverse : plans->forward, buffer);
    // Scaling happens in the work buffer before the copy out, so dst receives finished values
    // only.
    if (inverse)
        primMulConstInPlace32f(1.0f / static_cast<float>(rows * cols), buffer, packed, PrimSize{2 * cols, rows});
    return primCopy32(buffer, packed, dst, dstStep, PrimSize{2 * cols, rows});
}

} // namespace

int primFftForwardC32fc(const float* src, int srcStep, float* dst, int dstStep, const PrimFftSpecC32fc* plans,
                        float* buffer)
{
    return runC2C(src, srcStep, dst, dstStep, plans, buffer, false);
}

int primFftInverseC32fc(const float* src, int srcStep, float* dst, int dstStep, const PrimFftSpecC32fc* plans,
                        float* buffer)
{
    return runC2C(src, srcStep, dst, dstStep, plans, buffer, true);
}

float* primFftMalloc(size_t floats)
{
    if (primAllocShouldFail())
        return nullptr;
    return static_cast<float*>(fftwf_malloc(sizeof(float) * floats));
}

// Memory from fftwf_malloc must return through fftwf_free, not free or delete.
void primFftFree(void* p)
{
    if (p)
        fftwf_free(p);
}
