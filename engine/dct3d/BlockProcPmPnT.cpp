/*
 * Cuts planes into overlapping tiles and merges the processed tiles back without visible seams.
 * init fixes the tile layout and fills the outputs with a marker, so it has to come before
 * everything else. Callers then take tile origins in row order, read input tiles at them and save
 * the results. Saving overwrites the middle of a tile and cross-fades the bands around it with
 * what neighbouring tiles have left, using the marker to tell which pixels are still empty.
 */
#include "dct3d/BlockProcPmPnT.h"

#include "core/engine.h"
#include "prim/primDenoise.h"

#include <algorithm>
#include <cmath>

namespace {

inline int roundUpEven(int v) { return v + (v & 1); }

// Symmetric on purpose: -32768 stays out of reach.
constexpr float kSampleLimit = 32767.0f;

// A float tile on the 16-bit scale, within +-32767. NaN becomes 0: the float
// path must never write the unwritten marker, and the ramps convert every
// value to 16 bits.
void toSampleScale(GIMG<float>& tile, float scale, PrimSize size)
{
    for (int y = 0; y < size.height; ++y) {
        float* t = tile.roiRow(y);
        for (int x = 0; x < size.width; ++x) {
            const float v = t[x] * scale;
            t[x] = std::isnan(v) ? 0.0f : std::clamp(v, -kSampleLimit, kSampleLimit);
        }
    }
    tile.status = primStsNoErr;
}

// Cross-fades rows or columns of the ramp bands. A pixel that no tile has
// written yet takes the tile value; otherwise tile and old value are mixed
// with the tile weight w, in single precision, truncated.
template <class T>
inline short blend(T t, short old, float w)
{
    if (old == BlockProcPmPnT::kUnwritten)
        return static_cast<short>(t);
    // A tile value of 100 over an old 200 with weight 0.25 gives 25 + 150 = 175.
    return static_cast<short>(static_cast<float>(t) * w + static_cast<float>(old) * (1.0f - w));
}

template <class T>
void blendRamps(GIMG<short>& view, const GIMG<T>& tile, int bw, int bh, int trim, int ramp)
{
    // Every ramp row spans the full tile width and every ramp column its full height, so the
    // corners are blended twice, first by row and then by column.
    auto blendRow = [&](int y, float w) {
        if (y < 0 || y >= bh)
            return;
        short* o = view.roiRow(y);
        const T* t = tile.roiRow(y);
        for (int x = 0; x < bw; ++x)
            o[x] = blend(t[x], o[x], w);
    };
    auto blendColumn = [&](int x, float w) {
        if (x < 0 || x >= bw)
            return;
        for (int y = 0; y < bh; ++y) {
            short& o = view.roiRow(y)[x];
            o = blend(tile.roiRow(y)[x], o, w);
        }
    };
    // The weight grows inwards from 0, which keeps a written pixel but still fills an empty one.
    // With a ramp of 0 the loops do not run, so nothing is divided by zero.
    auto weight = [ramp](int i) {
        const float w = static_cast<float>(i) / static_cast<float>(ramp);
        return std::clamp(w, 0.0f, 1.0f);
    };
    for (int i = 0; i < ramp; ++i)
        blendRow(trim + i, weight(i));
    for (int i = 0; i < ramp; ++i)
        blendRow(bh - 1 - trim - i, weight(i));
    for (int i = 0; i < ramp; ++i)
        blendColumn(trim + i, weight(i));
    for (int i = 0; i < ramp; ++i)
        blendColumn(bw - 1 - trim - i, weight(i));
}

} // namespace

int blockLayoutEven(int n, int tile, int margin, int* block, int* step)
{
    // Up to a quarter above the tile size, one block takes the whole length: with tile 64, any n
    // below 80.
    if (n < static_cast<int>(static_cast<float>(tile) * 1.25f)) {
        *block = *step = n;
        return 1;
    }
    if (n < static_cast<int>(static_cast<float>(2 * tile) * 1.25f)) {
        // For n = 100 and margin 8, each half is 50, so the step is 50 and the block 58. advance
        // pulls the second block back to 42 so that it ends at 100.
        const int h = n / 2;
        *block = roundUpEven(margin + h);
        *step = roundUpEven(h);
        return 2;
    }
    const int count = static_cast<int>(static_cast<double>(n) / static_cast<double>(tile - margin) + 0.5);
    // The remainder is spread over the steps. n = 1000, tile 64 and margin 8 give 18 blocks, q =
    // 55 and r = 1, hence step 56 and block 64.
    const int q = n / count;
    const int r = std::max(0, (n + margin - q * count) / count);
    *step = q + r;
    *block = roundUpEven(*step + margin);
    return count;
}

int BlockProcPmPnT::init(int nInputs, GIMG<short>* const* inputs, int nOutputs, GIMG<short>* const* outputs,
                         int tileW, int tileH, int tileMargin, int tileTrim)
{
    // Checked before any member changes, so a refused call leaves the earlier setup in place.
    // Having no inputs is allowed; having no outputs is not, because output 0 sets the layout for
    // all planes.
    if (nInputs < 0 || nInputs > kMaxPlanes || nOutputs < 1 || nOutputs > kMaxPlanes)
        return 0;
    margin = tileMargin;
    trim = tileTrim;
    nIn = nInputs;
    for (int k = 0; k < kMaxPlanes; ++k)
        in[k] = k < nIn ? inputs[k] : nullptr;
    nOut = nOutputs;
    for (int k = 0; k < kMaxPlanes; ++k)
        out[k] = k < nOut ? outputs[k] : nullptr;
    // Each pass over the planes needs this fill, or its first tiles would be mixed with old
    // pixels.
    for (int k = 0; k < nOut; ++k)
        out[k]->status = primSet16(kUnwritten, out[k]->roi, out[k]->step, out[k]->roiSize());
    countX = blockLayoutEven(out[0]->roiWidth, tileW, margin, &blockW, &stepX);
    countY = blockLayoutEven(out[0]->roiHeight, tileH, margin, &blockH, &stepY);
    curX = curY = 0;
    return 1;
}

void BlockProcPmPnT::advance()
{
    const int w = out[0]->roiWidth;
    const int h = out[0]->roiHeight;
    if (curX + blockW < w) {
        // The last tile of a row is pulled back to end at the plane's edge, so it may overlap its
        // neighbour by more than the margin.
        curX = std::max(0, std::min(curX + stepX, w - blockW));
    } else if (curY + blockH >= h) {
        // A row position equal to the height marks the end; getABlockLoc and nextBlock test for
        // it.
        curX = w;
        curY = h;
    } else {
        curX = 0;
        curY = std::max(0, std::min(curY + stepY, h - blockH));
    }
}

bool BlockProcPmPnT::getABlockLoc(int* x, int* y)
{
    // The test, the read and the move belong together, so that two threads cannot be given the
    // same tile.
    QX_ENGINE_LOCKED;
    if (curY >= out[0]->roiHeight)
        return false;
    *x = curX;
    *y = curY;
    advance();
    return true;
}

int BlockProcPmPnT::takeOrigins(TileOrigin* origins, int max)
{
    int n = 0;
    // The room left is tested first; the other way round, a tile would be taken and then lost when
    // the array is full.
    while (n < max && getABlockLoc(&origins[n].x, &origins[n].y))
        ++n;
    return n;
}

int BlockProcPmPnT::nextBlock()
{
    if (curY >= out[0]->roiHeight)
        return 0;
    advance();
    // Reports whether a tile remains after the move, so a plane of one tile gives 0 on the first
    // call.
    return curY >= out[0]->roiHeight ? 0 : 1;
}

int BlockProcPmPnT::getInBlock(int x, int y, int k, GIMG<float>* tile)
{
    const GIMG<short>& p = *in[k];
    // The first row is found with plane k's own step, but the rows are then walked with input 0's,
    // so all inputs must share one step. The tile's own size decides how much is read.
    const short* src = primRow(p.roi, p.step, y) + x;
    primConvert16s32f(src, in[0]->step, tile->roi, tile->step, tile->roiSize());
    tile->status = primMulConstInPlace32f(scaleIn, tile->roi, tile->step, tile->roiSize());
    return 1;
}

int BlockProcPmPnT::getInBlock(int x, int y, int k, GIMG<short>* tile)
{
    const GIMG<short>& p = *in[k];
    const short* src = primRow(p.roi, p.step, y) + x;
    tile->status = primCopy16(src, in[0]->step, tile->roi, tile->step, tile->roiSize());
    return 1;
}

GIMG<short> BlockProcPmPnT::outView(int x, int y, int k) const
{
    const GIMG<short>& p = *out[k];
    // The view lies directly over the output's pixels, so writing to it changes the plane. Its
    // rows use output 0's step, which all outputs must share.
    return GIMG<short>(blockW, blockH, primRow(p.roi, p.step, y) + x, out[0]->step);
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int k, GIMG<float>* tile)
{
    // The caller's tile is scaled and clamped in place, so it does not keep its values. This
    // touches no shared pixels and can come before the lock.
    toSampleScale(*tile, scaleOut, {blockW, blockH});

    const int d = margin - trim;
    QX_ENGINE_LOCKED;
    GIMG<short> view = outView(x, y, k);
    const PrimSize inner = {blockW - 2 * d, blockH - 2 * d};
    if (inner.width > 0 && inner.height > 0)
        primConvert32f16s(primRow(tile->roi, tile->step, d) + d, tile->step, primRow(view.roi, view.step, d) + d,
                          view.step, inner);
    blendRamps(view, *tile, blockW, blockH, trim, margin - 2 * trim);
    return 1;
}

int BlockProcPmPnT::saveOutBlock(int x, int y, int k, GIMG<short>* tile)
{
    // -32768 is the unwritten marker: a 16-bit tile never writes it.
    for (int r = 0; r < blockH; ++r) {
        short* t = tile->roiRow(r);
        for (int c = 0; c < blockW; ++c)
            t[c] = std::max<short>(t[c], -32767);
    }
    const int d = margin - trim;
    // Neighbouring tiles overlap, and blending reads a pixel before writing it, so the whole merge
    // has to be one step.
    QX_ENGINE_LOCKED;
    GIMG<short> view = outView(x, y, k);
    const PrimSize inner = {blockW - 2 * d, blockH - 2 * d};
    if (inner.width > 0 && inner.height > 0)
        primCopy16(primRow(tile->roi, tile->step, d) + d, tile->step, primRow(view.roi, view.step, d) + d, view.step,
                   inner);
    blendRamps(view, *tile, blockW, blockH, trim, margin - 2 * trim);
    return 1;
}
