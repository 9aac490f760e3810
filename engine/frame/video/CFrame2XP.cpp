/*
 * Enlarges the centre of seven frames to twice its size. computeFrame checks the inputs, gathers
 * the kernel settings, and runs the luma tiles through runFrameTiles; only when that succeeds does
 * it fill the last row and column and sharpen if asked. Chroma comes last: its planes are checked
 * first, then sourceChroma builds a source-sized plane and enlargeChroma doubles it. The small
 * overloads at the top pick the 8-bit or 16-bit routine, so the templates are written once.
 */
#include "CFrame2XP.h"

#include "frame/core/frameInternal.h"
#include "frame/core/frameTileLoop.h"
#include "frame/core/phases.h"
#include "frame/core/planeOps.h"
#include "frame/spatial/EnhEdge.h"
#include "frame/video/srTiles.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"

#include <algorithm>

namespace qxframe {

using namespace detail;

namespace {

// The centre has three frames on either side, which the symmetric range in chromaSources relies
// on.
constexpr int kInputs = 7, kCentre = 3;

// At least four tiles each way; from 512 pixels on about 128 a side.
TileGrid superResGrid(int w, int h) { return TileGrid(w, h, 128, 128, 4, 2, 2, 2); }

// Filled completely before the tile loop starts and only read by the tiles, which share one
// instance. Entry 0 of the phase strengths is the in-phase one.
struct KernelVectors {
    float phaseStrength[4];
    float phaseWeight[4];
    int candidateRange[2];
    float blendWeight[4];
};

int tileBody(const PlaneBuffer<u8>* const* frames, int x, int y, int w, int h, float strength, PlaneBuffer<u8>& dst,
             const KernelVectors& v)
{
    return sr2xTile_8u(frames, kInputs, x, y, w, h, strength, dst, v.phaseStrength, v.phaseWeight,
                       v.candidateRange, v.blendWeight);
}
int tileBody(const PlaneBuffer<s16>* const* frames, int x, int y, int w, int h, float strength,
             PlaneBuffer<s16>& dst, const KernelVectors& v)
{
    return sr2xTile_16s(frames, kInputs, x, y, w, h, strength, dst, v.phaseStrength, v.phaseWeight,
                        v.candidateRange, v.blendWeight);
}

// The zeros leave the first row and column alone; the ones repeat the last.
void replicateLast(PlaneBuffer<u8>& p) { replicateBorder_8u(p, 0, 1, 0, 1); }
void replicateLast(PlaneBuffer<s16>& p) { replicateBorder_16s(p, 0, 1, 0, 1); }

// The luma sharpened at the enlarged size on the unit scale.
template <class T>
void sharpenLuma(PlaneBuffer<T>& plane, float edgeStrength)
{
    constexpr bool wide = sizeof(T) == 2;
    // Both element types are brought to 0..1, 255 or 32767 becoming 1, so the same edge settings
    // serve both.
    const float toUnit = wide ? static_cast<float>(1.0 / 32767.0) : static_cast<float>(1.0 / 255.0);
    const float back = wide ? 32767.0f : 255.0f;
    PlaneBuffer<float> in, out;
    // The branch has to be resolved at compile time, since each conversion accepts one element
    // type only.
    if constexpr (wide)
        convertPlane_16s32f(plane, in);
    else
        convertPlane_8u32f(plane, in);
    primMulConstInPlace32f(toUnit, in.data, in.step, primSize(in.size));
    EnhEdge edge(1.25f, 1.25f, 0.0001f, 1.0, 1.0);
    // Gain and offset follow the strength and must be set before process: 1.5 gives a gain of 4.5
    // and an offset of 1.5.
    edge.gain = 3.0f * edgeStrength;
    edge.offset = edgeStrength;
    edge.process(in, out);
    primMulConstInPlace32f(back, out.data, out.step, primSize(out.size));
    if constexpr (wide)
        convertPlane_32f16s(out, plane);
    else
        convertPlane_32f8u(out, plane);
}

int copyPlane(const PlaneBuffer<u8>& s, PlaneBuffer<u8>& d) { return copyPlane_8u(s, d); }
int copyPlane(const PlaneBuffer<s16>& s, PlaneBuffer<s16>& d) { return copyPlane_16s(s, d); }
// The fill is the largest sample value, so an unused slot in the sorted stack ranks behind real
// samples.
int setPlane(PlaneBuffer<u8>& p) { return setPlane_8u(255, p); }
int setPlane(PlaneBuffer<s16>& p) { return setPlane_16s(32767, p); }
int insertSorted(const PlaneBuffer<u8>& s, PlaneBuffer<u8>* planes, int n, PlaneBuffer<u8>& mask)
{
    return insertSortedPlanes_8u(s, planes, n, mask);
}
int insertSorted(const PlaneBuffer<s16>& s, PlaneBuffer<s16>* planes, int n, PlaneBuffer<u8>& mask)
{
    return insertSortedPlanes_16s(s, planes, n, mask);
}
// The final argument of 1 halves the sum, so 100 and 104 give 102.
int average(const u8* a, int as, const u8* b, int bs, u8* d, int ds, PrimSize z)
{
    return primAddImages8u(a, as, b, bs, d, ds, z, 1);
}
int average(const s16* a, int as, const s16* b, int bs, s16* d, int ds, PrimSize z)
{
    return primAddImages16s(a, as, b, bs, d, ds, z, 1);
}
int merge(const PlaneBuffer<u8>& a, const PlaneBuffer<u8>& b, const PlaneBuffer<u8>& c, const PlaneBuffer<u8>& d,
          PlaneBuffer<u8>& dst)
{
    return mergePhases2x_8u(a, b, c, d, dst);
}
int merge(const PlaneBuffer<s16>& a, const PlaneBuffer<s16>& b, const PlaneBuffer<s16>& c,
          const PlaneBuffer<s16>& d, PlaneBuffer<s16>& dst)
{
    return mergePhases2x_16s(a, b, c, d, dst);
}

// Accepts a null frame, as left by a failed cast, and tests the plane count before it indexes the
// planes.
template <class T>
bool hasPlane(const CFrameP<T>* f, int p, Size s)
{
    return f && f->planeCount > p && f->planes[p].data && f->planes[p].size == s;
}

// The inputs whose chroma the mode reads, as [first, last].
bool chromaSources(int mode, int& first, int& last)
{
    // The range is symmetric about the centre: 3 to 3 for mode 0, 2 to 4 for mode 1, 1 to 5 for
    // mode 2. Another mode still yields the centre but returns false.
    first = mode == 2 ? 1 : (mode == 1 ? 2 : kCentre);
    last = kInputs - 1 - first;
    return mode >= 0 && mode <= 2;
}

// Source chroma by the mode: the centre's plane, or the per-pixel median of
// the neighbours' planes sorted into planes filled with the largest value.
template <class T>
void sourceChroma(CFrameP<T>* const* input, int c, int mode, PlaneBuffer<T>& s)
{
    int first, last;
    // The result is not tested here because computeFrame has already rejected unknown modes.
    chromaSources(mode, first, last);
    if (mode == 0) {
        copyPlane(input[kCentre]->planes[c], s);
        return;
    }
    // n is 3 or 5, which fits the five planes below. Being odd, it has a true middle: samples 90,
    // 120 and 100 sort to 90, 100, 120, and plane 1 holds the median 100.
    const int n = last - first + 1;
    const Size size = s.size;
    PlaneBuffer<T> sorted[5];
    for (int k = 0; k < n; ++k) {
        allocPlane(sorted[k], size.width, size.height);
        setPlane(sorted[k]);
    }
    PlaneBuffer<u8> mask;
    allocPlane(mask, size.width, size.height);
    for (int i = first; i <= last; ++i)
        insertSorted(input[i]->planes[c], sorted, n, mask);
    copyPlane(sorted[n / 2], s);
}

// Plane c enlarged from its source: the in-phase samples as they are, the
// half-pixel ones the means of their two (or, diagonally, four) neighbours,
// the last column and row repeating.
template <class T>
void enlargeChroma(const PlaneBuffer<T>& s, PlaneBuffer<T>& p10, PlaneBuffer<T>& p01, PlaneBuffer<T>& p11,
                   PlaneBuffer<T>& dst)
{
    const int w = s.size.width, h = s.size.height;
    // The copies give the last column of p10 and the last row of p01 a value, since the averages
    // below stop one short. With w = 4, columns 0 to 2 of p10 are means and column 3 is the
    // source's own.
    copyPlane(s, p10);
    copyPlane(s, p01);
    // A single column has no right neighbour, and the averaged width would be 0.
    if (w > 1)
        average(s.data, s.step, pixelAt(s.data, s.step, 1, 0), s.step, p10.data, p10.step, PrimSize{w - 1, h});
    if (h > 1)
        average(s.data, s.step, s.row(1), s.step, p01.data, p01.step, PrimSize{w, h - 1});
    average(p01.data, p01.step, p10.data, p10.step, p11.data, p11.step, PrimSize{w, h});
    merge(s, p10, p01, p11, dst);
    replicateLast(dst);
}

} // namespace

template <class T>
int CFrame2XP<T>::computeFrame()
{
    const FrameSchedule* sched = this->schedule;
    const FrameInputList* in = this->inputs;
    if (!sched || sched->count != kInputs || !in || in->count < kInputs || !in->frames)
        return kFrameNeedsSevenInputs;
    // The cast is unchecked, so params must point to a Frame2XParams.
    const auto* p = static_cast<const Frame2XParams*>(this->params);
    CFrameP<T>* input[kInputs];
    // A frame of the other element type becomes null here. That is an error for the centre, while
    // elsewhere it counts as an absent input.
    for (int i = 0; i < kInputs; ++i)
        input[i] = dynamic_cast<CFrameP<T>*>(in->frames[i]);

    // Sizes: the centre's luma is enlarged; any other input shows the same
    // scene or stands aside.
    if (!input[kCentre] || input[kCentre]->planeCount < 1 || !input[kCentre]->planes[0].data)
        return kFrameBadArgument;
    const Size size = input[kCentre]->planes[0].size;
    const Size big(2 * size.width, 2 * size.height);
    if (!hasPlane<T>(this, 0, big))
        return kFrameBadArgument;
    const PlaneBuffer<T>* frames[kInputs];
    for (int i = 0; i < kInputs; ++i) {
        const bool present = input[i] && input[i]->planeCount >= 1 && input[i]->planes[0].data;
        if (present && !(input[i]->planes[0].size == size))
            return kFrameBadArgument;
        frames[i] = present ? &input[i]->planes[0] : nullptr;
    }

    KernelVectors v;
    // 16-bit samples reach 32767, about 128 times 255, so a strength of 10 is passed on as 1280.
    const float phaseScale = sizeof(T) == 2 ? 128.0f : 1.0f;
    v.phaseStrength[0] = p->inPhaseStrength * phaseScale;
    for (int k = 1; k < 4; ++k)
        v.phaseStrength[k] = p->halfPhaseStrength * phaseScale;
    for (int k = 0; k < 4; ++k) {
        v.phaseWeight[k] = static_cast<float>(1.0 / 255.0);
        v.blendWeight[k] = p->blendWeight;
    }
    v.candidateRange[0] = v.candidateRange[1] = p->candidateRange;

    // The centre is tested as soon as a negative time turns up, before pixels are written, so the
    // outcome does not depend on which input comes first. One negative time is enough to clear the
    // blend weights, hence the break. Null inputs are skipped and leave the weights as set.
    for (int i = 0; i < kInputs; ++i)
        if (input[i] && input[i]->time < 0) {
            if (input[kCentre]->time < 0) {
                this->time = kTimeNone;
                return kFrameNeedsSevenInputs;
            }
            std::fill(v.blendWeight, v.blendWeight + 4, 0.0f);
            break;
        }

    PlaneBuffer<T>& out = this->planes[0];
    const TileGrid g = superResGrid(size.width, size.height);
    const int w = size.width, h = size.height;
    const float strength = p->sharpenStrength;
    const int status = runFrameTiles(g.tiles(), this->progress, this->progressUser, sizeof(T) == 1, [&](int t) {
        const int x = g.x(t), y = g.y(t);
        // Tile positions are in source pixels. A grid with a minimum number of tiles can place
        // some outside a small frame, and those are skipped.
        if (x < w && y < h)
            tileBody(frames, x, y, g.tw, g.th, strength, out, v);
    });
    if (status != 0)
        return status;

    // Done before sharpening, so that the filter works on a completed last row and column.
    replicateLast(out);
    if (static_cast<double>(p->edgeStrength) > 1.05)
        sharpenLuma(out, p->edgeStrength);

    // The chroma step reads the planes its mode names; an input without one,
    // or a frame plane of another size, stops it before it writes.
    const bool chroma = this->chromaEnabled && input[kCentre]->planeCount >= 3 && this->planeCount >= 3;
    if (!chroma)
        return 0;
    int first = kCentre, last = kCentre;
    if (!chromaSources(p->chromaMode, first, last))
        return kFrameBadChromaMode;
    // Both chroma planes are checked before either is written. An input that could stand aside for
    // luma is an error here if the mode reads its chroma.
    for (int c = 1; c <= 2; ++c) {
        if (!hasPlane<T>(this, c, big))
            return kFrameBadArgument;
        for (int i = first; i <= last; ++i)
            if (!hasPlane(input[i], c, size))
                return kFrameBadArgument;
    }
    // Allocated once at source size and reused, since both chroma planes rewrite them from the
    // start.
    PlaneBuffer<T> s, p10, p01, p11;
    for (PlaneBuffer<T>* q : {&s, &p10, &p01, &p11})
        allocPlane(*q, w, h);
    for (int c = 1; c <= 2; ++c) {
        sourceChroma(input, c, p->chromaMode, s);
        enlargeChroma(s, p10, p01, p11, this->planes[c]);
    }
    return 0;
}

// These match the extern template declarations in the header, which keep other units from
// instantiating the class themselves.
template class CFrame2XP<u8>;
template class CFrame2XP<s16>;

} // namespace qxframe
