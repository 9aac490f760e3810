#include "primFft.h"

#include "core/engine.h"
#include "prim.h"

#include <fftw3.h>

namespace {
inline fftwf_plan raw(PrimFftPlan p) { return reinterpret_cast<fftwf_plan>(p); }
inline PrimFftPlan wrap(fftwf_plan p) { return reinterpret_cast<PrimFftPlan>(p); }
inline fftwf_complex* spectrum(float* buf) { return reinterpret_cast<fftwf_complex*>(buf); }
} // namespace

PrimFftPlan primFftPlanR2C2D(int rows, int cols, float* buf, unsigned flags)
{
    if (rows < 1 || cols < 1 || !buf)
        return nullptr;
    QX_ENGINE_LOCKED;
    return wrap(fftwf_plan_dft_r2c_2d(rows, cols, buf, spectrum(buf), flags));
}

PrimFftPlan primFftPlanC2R2D(int rows, int cols, float* buf, unsigned flags)
{
    if (rows < 1 || cols < 1 || !buf)
        return nullptr;
    QX_ENGINE_LOCKED;
    return wrap(fftwf_plan_dft_c2r_2d(rows, cols, spectrum(buf), buf, flags));
}

PrimFftPlan primFftPlanR2C3D(int n0, int n1, int n2, float* buf, unsigned flags)
{
    if (n0 < 1 || n1 < 1 || n2 < 1 || !buf)
        return nullptr;
    QX_ENGINE_LOCKED;
    return wrap(fftwf_plan_dft_r2c_3d(n0, n1, n2, buf, spectrum(buf), flags));
}

PrimFftPlan primFftPlanC2R3D(int n0, int n1, int n2, float* buf, unsigned flags)
{
    if (n0 < 1 || n1 < 1 || n2 < 1 || !buf)
        return nullptr;
    QX_ENGINE_LOCKED;
    return wrap(fftwf_plan_dft_c2r_3d(n0, n1, n2, spectrum(buf), buf, flags));
}

void primFftExecR2C(PrimFftPlan plan, float* buf) { fftwf_execute_dft_r2c(raw(plan), buf, spectrum(buf)); }

void primFftExecC2R(PrimFftPlan plan, float* buf) { fftwf_execute_dft_c2r(raw(plan), spectrum(buf), buf); }

void primFftDestroyPlan(PrimFftPlan plan)
{
    if (!plan)
        return;
    QX_ENGINE_LOCKED;
    fftwf_destroy_plan(raw(plan));
}

float* primFftMalloc(size_t floats)
{
    if (primAllocShouldFail())
        return nullptr;
    return static_cast<float*>(fftwf_malloc(sizeof(float) * floats));
}

void primFftFree(void* p)
{
    if (p)
        fftwf_free(p);
}
