#include "DejpegRGBFilter.h"

#include "core/engine.h"
#include "deJpeg.h"
#include "prim/primColour.h"
#include "prim/primPipeline.h"
#include "prim/primPlane.h"

#include <omp.h>

#include <algorithm>

namespace {

bool coversWhole(const GIMG<float>* p, int w, int h)
{
    return p && p->buf && p->width == w && p->height == h && p->roi == p->buf && p->roiWidth == w &&
           p->roiHeight == h;
}

// The planes scaled by 255.5 and truncated to bytes, interleaved into work. The
// scaling goes through a plane of its own so that the caller's stay as they are.
void buildWorkImage(GIMG<float>* const planes[3], IMG3<unsigned char>& work)
{
    const PrimSize size = work.size();
    GIMG<float> scaled(work.width, work.height);
    GIMG<unsigned char> bytes(work.width, work.height);
    for (int k = 0; k < 3; ++k) {
        primMulConst32f(planes[k]->roi, planes[k]->step, 255.5f, scaled.roi, scaled.step, size);
        primConvert32f8u(scaled.roi, scaled.step, bytes.roi, bytes.step, size, primRndZero);
        work.status = primInsertChannel8uC3(bytes.roi, bytes.step, work.roi + k, work.step, size);
    }
}

void raiseNoImage() { qxerr::fail(qxerr::Alloc); }

} // namespace

int DejpegRGBFilter::Proc(GIMG<float>* const planes[3])
{
    if (!planes || shiftStep < 1 || !planes[0])
        return 0;
    const int w = planes[0]->width, h = planes[0]->height;
    if (!dejpeg::paddable(w, h))
        return 0;
    for (int k = 0; k < 3; ++k)
        if (!coversWhole(planes[k], w, h))
            return 0;

    IMG3<unsigned char> work(w, h);
    buildWorkImage(planes, work);
    IMG3<float> sum(w, h);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    primSet32fC3(zero, sum.roi, sum.step, sum.size());

    const std::vector<int> positions = dejpeg::shiftPositions(shiftStep);
    const int n = static_cast<int>(positions.size());
    const dejpeg::Source src{work.roi, work.step, w, h};
    const dejpeg::Settings settings{ycbcr, subsampling, quality};
    dejpeg::Accumulator acc{sum.roi, sum.step, 0};

    // Each thread takes a block of rows of offsets and keeps one padded copy
    // and one JPEG buffer for all the offsets of a row. There are at most 8
    // rows, and a thread beyond them would only wait at the join. A thread sums
    // its decoded copies on its own and takes the lock once, after its rows.
    const int team = qx::teamOf(n);
    qx::ErrorCarrier errors;
#pragma omp parallel num_threads(team) default(none) shared(positions, src, settings, acc, errors) firstprivate(n, w, h)
    {
        dejpeg::PartialSum partial(src, settings, raiseNoImage);
#pragma omp for schedule(static) nowait
        for (int iy = 0; iy < n; ++iy)
            errors.run([&] {
                IMG3<unsigned char> padded(w + 8, h + 8);
                const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(w + 8, h + 8, padded.step, 256),
                                                qxerr::JpegBuffer);
                for (int ix = 0; ix < n && !errors.failed(); ++ix)
                    partial.addShiftedRoundTrip(positions[iy], positions[ix], padded.roi, padded.step, jpeg);
            });
        errors.run([&] { partial.addTo(acc); });
    }
    errors.rethrow();
    if (acc.count == 0)
        return 0;

    const float f = 1.0f / (static_cast<float>(acc.count) * 255.5f);
    const float factor[3] = {f, f, f};
    primMulConstInPlace32fC3(factor, sum.roi, sum.step, sum.size());
    for (int k = 0; k < 3; ++k)
        planes[k]->status = primExtractChannel32C3(sum.roi + k, sum.step, planes[k]->roi, planes[k]->step, sum.size());
    return acc.count;
}
