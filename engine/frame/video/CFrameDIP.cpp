/*
 * Builds one progressive picture by checking the schedule and the five inputs, choosing the field
 * whose rows are kept, and running the tile deinterlacer over plane 0. The small overloads at the
 * top pick the 8-bit or 16-bit routine from the plane type, so computeFrame is written once for
 * both. One refEvenRows decision steers the tiles and the chroma averaging, so both work towards
 * the same field. The argument checks come before the first pixel is written, and the border copy
 * before the tiles run.
 */
#include "CFrameDIP.h"

#include "frame/core/frameInternal.h"
#include "frame/core/frameTileLoop.h"
#include "frame/core/planeOps.h"
#include "frame/video/deinterlaceTiles.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"

#include <algorithm>

namespace qxframe {

using namespace detail;

namespace {

constexpr int kInputs = 5, kMiddle = 2;

// Tiles of about 128 pixels a side, at least two each way; heights a
// multiple of 4 so that every tile starts on a row of the same field pair.
TileGrid deinterlaceGrid(int w, int h) { return TileGrid(w, h, 128, 128, 2, 2, 2, 4); }

int tileBody(const PlaneBuffer<u8>* const* frames, PlaneBuffer<u8>& dst, int x, int y, int w, int h, float strength,
             float blend, float temporalWeight, int refEvenRows, int evenFirst, int radius)
{
    return deinterlaceTile_8u(frames, kInputs, dst, x, y, w, h, strength, blend, temporalWeight, refEvenRows,
                              evenFirst, radius);
}
int tileBody(const PlaneBuffer<s16>* const* frames, PlaneBuffer<s16>& dst, int x, int y, int w, int h,
             float strength, float blend, float temporalWeight, int refEvenRows, int evenFirst, int radius)
{
    // A strength of 1.5 reaches the 16-bit routine as 192; blend and temporalWeight pass unscaled.
    return deinterlaceTile_16s(frames, kInputs, dst, x, y, w, h, strength * 128.0f, blend, temporalWeight,
                               refEvenRows, evenFirst, radius);
}

int copyBorder(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { return copyBorder_8u(s, d, 2, 2); }
int copyBorder(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { return copyBorder_16s(s, d, 2, 2); }
int copyPlane(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { return copyPlane_8u(s, d); }
int copyPlane(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { return copyPlane_16s(s, d); }

// Rows from `first` on, every second one, become the mean of the rows above
// and below them in src (the same rows of dst's copy), rounded to even.
int averageRows(const PlaneBuffer<u8>& src, PlaneBuffer<u8>& dst, int first, int rows, int width)
{
    // The doubled steps skip the rows in between, so first = 1 fills row 1 from rows 0 and 2, row
    // 3 from rows 2 and 4, and so on. The final 1 halves the sum: 10 and 13 give 11.5, rounded to
    // 12. first must be at least 1, or the upper source row would lie before the plane.
    return primAddImages8u(src.row(first - 1), 2 * src.step, src.row(first + 1), 2 * src.step, dst.row(first),
                           2 * dst.step, PrimSize{width, rows}, 1);
}
int averageRows(const PlaneBuffer<s16>& src, PlaneBuffer<s16>& dst, int first, int rows, int width)
{
    return primAddImages16s(src.row(first - 1), 2 * src.step, src.row(first + 1), 2 * src.step, dst.row(first),
                            2 * dst.step, PrimSize{width, rows}, 1);
}

template <class T>
bool hasPlane(const CFrameP<T>* f, int p, Size s)
{
    // The null test stands first, so a failed cast ends here as false and is not dereferenced.
    return f && f->planeCount > p && f->planes[p].data && f->planes[p].size == s;
}

} // namespace

template <class T>
int CFrameDIP<T>::computeFrame()
{
    const FrameSchedule* sched = this->schedule;
    const FrameInputList* in = this->inputs;
    // Each null test precedes the reads it guards, and the positive period is what permits the
    // modulo further down.
    if (!sched || sched->count != kInputs || sched->period <= 0 || !in || in->count < kInputs || !in->frames)
        return kFrameNeedsFiveInputs;
    const auto* p = static_cast<const DeinterlaceParams*>(this->params);
    CFrameP<T>* input[kInputs];
    // A frame of another element type casts to null, which the plane checks below reject.
    for (int i = 0; i < kInputs; ++i)
        input[i] = dynamic_cast<CFrameP<T>*>(in->frames[i]);

    const Size size = this->planes[0].size;
    const bool chroma = this->planeCount >= 3;
    if (this->planeCount < 1 || !this->planes[0].data)
        return kFrameBadArgument;
    for (int i = 0; i < kInputs; ++i)
        if (!hasPlane(input[i], 0, size))
            return kFrameBadArgument;
    if (chroma && !(hasPlane(input[kMiddle], 1, size) && hasPlane(input[kMiddle], 2, size)))
        return kFrameBadArgument;

    // The missing inputs: a missing middle frame leaves nothing to show.
    float temporalWeight = p->temporalWeight;
    // Whichever missing input is met first, the middle one is tested before the loop is left, so
    // the break cannot hide a missing middle.
    for (int i = 0; i < kInputs; ++i)
        if (input[i]->time < 0) {
            if (input[kMiddle]->time < 0) {
                this->time = kTimeNone;
                return kFrameNeedsFiveInputs;
            }
            temporalWeight = 0.0f;
            break;
        }

    // The first field's instant in the first and last quarter of a period.
    const int64_t period = sched->period;
    // With a period of 40, phases up to 10 and from 30 on select the first field, 11 to 29 the
    // second, unless fieldFlag forces the first.
    const int64_t phase = this->time % period;
    const bool firstField = phase <= period / 4 || phase >= 3 * period / 4 || sched->fieldFlag != 0;
    const bool oddFirst = p->oddFieldFirst != 0;
    // 1 when the wanted field lies on the even rows: with odd rows first, the first field gives 0
    // and the second gives 1.
    const int refEvenRows = firstField ? !oddFirst : oddFirst;
    const int evenFirst = !oddFirst;

    const PlaneBuffer<T>* frames[kInputs];
    for (int i = 0; i < kInputs; ++i)
        frames[i] = &input[i]->planes[0];
    PlaneBuffer<T>& out = this->planes[0];
    copyBorder(*frames[kMiddle], out);

    const TileGrid g = deinterlaceGrid(size.width, size.height);
    const int w = size.width, h = size.height;
    const int status = runFrameTiles(g.tiles(), this->progress, this->progressUser, sizeof(T) == 1, [&](int t) {
        const int x = g.x(t), y = g.y(t);
        // A tile that starts at or past the right or bottom edge has no pixel in the frame and is
        // skipped.
        if (x < w && y < h)
            tileBody(frames, out, x, y, g.tw, g.th, p->strength, p->blend, temporalWeight, refEvenRows, evenFirst,
                     p->radius);
    });

    if (chroma) {
        for (int c = 1; c <= 2; ++c)
            copyPlane(input[kMiddle]->planes[c], this->planes[c]);
        // The other field's rows between two rows of the kept one.
        const int rows = h / 2 - 2, first = refEvenRows ? 1 : 2;
        // A height of 480 gives 238 rows: 1 to 475 when even rows are kept, 2 to 476 otherwise, so
        // the row below stays inside the plane. Heights under 6 leave nothing to average, and the
        // plain copy stands.
        if (rows > 0) {
#pragma omp parallel for schedule(static) num_threads(2)
            // The two iterations write different planes and read only the input, so they need no
            // locking.
            for (int c = 1; c <= 2; ++c)
                averageRows(input[kMiddle]->planes[c], this->planes[c], first, rows, w);
        }
    }
    return status;
}

template class CFrameDIP<u8>;
template class CFrameDIP<s16>;

} // namespace qxframe
