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

constexpr int outputBandRows = 64;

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
    dejpeg::SharedSum copies({work.roi, work.step, w, h}, {ycbcr, subsampling, quality}, raiseNoImage);
    const std::vector<int> positions = dejpeg::shiftPositions(shiftStep);
    const int n = static_cast<int>(positions.size());

    // Each thread takes a block of rows of offsets and one JPEG buffer for all
    // the offsets of a row. There are at most 8 rows, and a thread beyond them
    // would only wait at the join.
    const int team = qx::teamOf(n);
    qx::ErrorCarrier errors;
#pragma omp parallel for num_threads(team) schedule(static) default(none) shared(positions, copies, errors) firstprivate(n, w, h)
    for (int iy = 0; iy < n; ++iy)
        errors.run([&] {
            const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(w + 8, h + 8, 256), qxerr::JpegBuffer);
            for (int ix = 0; ix < n && !errors.failed(); ++ix)
                copies.addShiftedRoundTrip(positions[iy], positions[ix], jpeg);
        });
    errors.rethrow();
    const int count = copies.count();
    if (count == 0)
        return 0;

    // The average goes out a band of rows at a time, so that the sum is never
    // held in float whole. Each sample is scaled as the whole image would be.
    const float f = 1.0f / (static_cast<float>(count) * 255.5f);
    const float factor[3] = {f, f, f};
    IMG3<float> band(w, std::min(h, outputBandRows));
    for (int y = 0; y < h; y += band.height) {
        const PrimSize size{w, std::min(band.height, h - y)};
        primConvert16u32fC3(primRow(copies.sum(), copies.sumStep(), y), copies.sumStep(), band.roi, band.step, size);
        primMulConstInPlace32fC3(factor, band.roi, band.step, size);
        for (int k = 0; k < 3; ++k)
            planes[k]->status =
                primExtractChannel32C3(band.roi + k, band.step, planes[k]->roiRow(y), planes[k]->step, size);
    }
    return count;
}
