/*
 * Splits an image into overlapping blocks and joins the processed blocks without visible seams.
 * The grid holds the current origin and the ends of what has been written, and the difference
 * between them is the overlap to blend. Each block is scaled, blended with its left neighbour and
 * converted into a row buffer; the last block of a row triggers the vertical blend into the
 * destination. Fetch and write-back must therefore alternate, since both work from the same grid
 * state.
 */
#include "core/blockProc.h"

#include "core/margins.h"
#include "prim/primKernels.h"
#include "prim/primPlane.h"

#include <memory>
#include <new>
#include <utility>

namespace {
constexpr u8 kRowGuard = 0x6D;
}

// For non-negative values: 17 becomes 32, while 16 stays 16.
int roundUp16(int v) { return (v + 15) / 16 * 16; }

// Chooses block size and step along one axis and returns the planned number of blocks. Short
// extents get one block, middling ones two enlarged blocks, longer ones blocks of the preferred
// size. For n = 1000, preferred = 256 and overlap = 0.25 the limits are 384 and 576, so the last
// case applies: rest = 744, q = 3.875, count = 5 and step = 187.
int blockLayout(int n, int preferred, int* block, int* step, float overlap)
{
    const int t1 = static_cast<int>(1.5f * static_cast<float>(preferred));
    if (n < t1) {
        *block = *step = roundUp16(n);
        return 1;
    }
    const float g = 1.0f - overlap;
    const float pair = static_cast<float>(2 * preferred) * g;
    const int t2 = static_cast<int>(1.5 * static_cast<double>(pair));
    if (n < t2) {
        *block = roundUp16(static_cast<int>(static_cast<double>(n) * 0.5 / static_cast<double>(g)));
        *step = roundUp16(n / 2);
        return 2;
    }
    const int B = roundUp16(preferred);
    const int rest = n - B;
    const float q = static_cast<float>(rest) / (g * static_cast<float>(B));
    // Adding 0.85 rounds up unless the fraction of q is below 0.15, so a small remainder widens
    // the steps instead of costing another block.
    int count = static_cast<int>(static_cast<double>(q) + 0.85) + 1;
    if (count < 2)
        count = 2;
    // The extra 1 makes the steps reach the end despite the integer division: 4 x 187 = 748 covers
    // a rest of 744.
    int s = rest / (count - 1) + 1;
    // A step of a full block or more would leave no overlap, so the step follows from the
    // requested overlap instead.
    if (s >= B)
        s = static_cast<int>(static_cast<float>(B) * g);
    *block = B;
    *step = s;
    return count;
}

// Returns n rising blend weights, or none for n <= 0. A negative alpha gives an S-shaped ramp, the
// running sum of a Blackman window; otherwise the sum of equal values gives a straight one, for n
// = 5 the weights 0, 0.25, 0.5, 0.75, 1.
std::vector<float> blendRamp(int n, float alpha)
{
    if (n <= 0)
        return {};
    // Up to three samples use the weights i / (n + 1), because the general ramp would spend its
    // two ends on 0 and 1.
    if (n == 1)
        return {0.5f};
    if (n == 2)
        return {0.33333f, 0.66667f};
    if (n == 3)
        return {0.25f, 0.5f, 0.75f};
    std::vector<float> v(static_cast<size_t>(n), 1.0f);
    if (alpha < 0.0f) {
        primBlackmanWindowVec32f(v.data(), n, alpha);
        primSubConstVec32f(v[0], v.data(), n);
    }
    // Negative entries would make the running sum fall, and the weights must not decrease.
    for (float& x : v)
        x = x < 0.0f ? 0.0f : x;
    for (int i = 1; i < n; ++i)
        v[i] += v[i - 1];
    const float first = v[0], span = v[n - 1] - v[0];
    for (float& x : v)
        x = (x - first) / span;
    return v;
}

// Returns null only when the record itself cannot be allocated; missing storage raises an error
// instead.
RowBuffer* createRowBuffer(int bytes, BlockAllocFn alloc, BlockFreeFn release, void* ctx)
{
    std::unique_ptr<RowBuffer> b(new (std::nothrow) RowBuffer);
    if (!b)
        return nullptr;
    b->alloc = alloc;
    b->release = release;
    b->ctx = ctx;
    b->custom = alloc && release;
    // One byte more than requested, for the guard that deleteRowBuffer tests.
    const size_t total = static_cast<size_t>(bytes) + 1;
    if (b->custom) {
        b->data = static_cast<u8*>(alloc(total));
        // Falls back to the engine's allocator. The flag must be cleared with it, or the storage
        // would go to the caller's release function.
        if (!b->data)
            b->custom = false;
    }
    if (!b->data)
        b->data = static_cast<u8*>(primAllocVec(total));
    if (!b->data)
        qxerr::fail(qxerr::BlockRowStorage);
    b->data[bytes] = kRowGuard;
    b->size = bytes;
    return b.release();
}

void deleteRowBuffer(RowBuffer*& buffer)
{
    // The record itself holds nothing that can fail; it goes last.
    const std::unique_ptr<RowBuffer> b(std::exchange(buffer, nullptr));
    if (!b || !b->data)
        return;
    // Read before the storage is freed, but reported only afterwards, so a damaged guard does not
    // leak the buffer.
    const bool intact = b->data[b->size] == kRowGuard;
    if (b->custom)
        b->release(b->data, b->ctx);
    else
        primFreeVec(b->data);
    b->data = nullptr;
    if (!intact)
        qx::raiseGuardError(qxerr::GridGuard);
}

void BlockGrid::layout(int w, int h, int preferredW, int preferredH, float overlap)
{
    width = w;
    height = h;
    countX = blockLayout(w, preferredW, &blockW, &stepX, overlap);
    countY = blockLayout(h, preferredH, &blockH, &stepY, overlap);
    // Both ends at 0 mean that no block has been written yet, which nextForFetch relies on.
    curX = curY = prevXEnd = prevYEnd = 0;
}

// Hands out the first block without moving. Until that block is written back both ends stay 0, so
// another fetch repeats it; later fetches move on whether or not the block was written.
bool BlockGrid::nextForFetch()
{
    if (prevXEnd == 0 && prevYEnd == 0)
        return true;
    return advance();
}

namespace {
// The next block origin along an axis: one step on, the block kept inside the
// extent where it fits, never before 0.
inline int stepClamped(int cur, int step, int block, int extent)
{
    cur += step;
    // With extent 1000 and block 256, a step of 187 from 561 gives 748, which is pulled back to
    // 744. A block larger than the extent gives a negative origin, which becomes 0.
    if (cur + block > extent)
        cur = extent - block;
    return cur <= 0 ? 0 : cur;
}
} // namespace

// Moves right until a block reaches the right edge, then starts the next row of blocks; false once
// the bottom edge is reached.
bool BlockGrid::advance()
{
    if (curX + blockW < width) {
        curX = stepClamped(curX, stepX, blockW, width);
        return true;
    }
    if (curY + blockH >= height)
        return false;
    // Must be taken before curY moves: it marks where the finished row ends. A row ending at 256
    // followed by one starting at 187 shares 69 rows.
    prevYEnd = curY + blockH < height ? curY + blockH : height;
    curX = 0;
    prevXEnd = 0;
    curY = stepClamped(curY, stepY, blockH, height);
    return true;
}

// ---- shared steps of the block processors ------------------------------------

namespace {

// Host sample scale of the two host types the processors write, 0 for others.
inline float hostScale(int hostType) { return hostType == 1 ? 256.0f : (hostType == 3 ? 32768.0f : 0.0f); }

// Width and height of the current block inside the image.
inline PrimSize blockInside(const BlockGrid& g)
{
    // A block wider than the image is cut down: block 304 at column 0 of a 300 wide image gives
    // 300.
    return {g.blockW < g.width - g.curX ? g.blockW : g.width - g.curX,
            g.blockH < g.height - g.curY ? g.blockH : g.height - g.curY};
}

// Flushes a completed row of blocks: the rows shared with the previous row of
// blocks are cross-faded, the others copied. False when the block lies above
// the previous row's end.
template <class T>
bool flushIfRowDone(const BlockGrid& g, const RowBuffer& buffer, int rowStride, T* dst, int dstStep, int samples,
                    int bh)
{
    // Earlier blocks of the row stay in the buffer, since the next block still has to blend into
    // their right edge.
    if (g.curX + g.blockW < g.width)
        return true;
    // In the first row of blocks both values are 0, so the ramp is empty and all rows are copied.
    const int oy = g.prevYEnd - g.curY;
    if (oy < 0)
        return false;
    const std::vector<float> wy = blendRamp(oy, g.rampAlpha);
    blockk::flushRows(reinterpret_cast<const T*>(buffer.data), rowStride, primRow(dst, dstStep, g.curY), dstStep,
                      samples, bh, oy, wy.data());
    return true;
}

// The host-writing part of setBlock: `write(rows, ox, inside)` scales,
// cross-fades and converts the work image into the row buffer at the block's
// column; then a completed row is flushed.
template <class T, class Write>
int blockToHost(BlockGrid& g, RowBuffer& buffer, int rowStride, u8* dst, int dstRowBytes, Write write)
{
    const PrimSize in = blockInside(g);
    // The second argument is the number of columns shared with the block to the left, 0 for the
    // first block of a row.
    write(reinterpret_cast<T*>(buffer.data) + 3 * g.curX, g.prevXEnd - g.curX, in);
    if (!flushIfRowDone(g, buffer, rowStride, reinterpret_cast<T*>(dst), dstRowBytes, 3 * g.width, in.height))
        return 0;
    // Updated only after a successful write, because the next block derives its overlap from it.
    g.prevXEnd = g.curX + in.width;
    return 1;
}

template <class T>
int planesToHost(BlockGrid& g, GIMG<float>* const planes[3], float scale, RowBuffer& buffer, int rowStride, u8* dst,
                 int dstRowBytes)
{
    return blockToHost<T>(g, buffer, rowStride, dst, dstRowBytes, [&](T* rows, int ox, PrimSize in) {
        // Scaled before blending, as the row buffer already holds samples in the host's range.
        for (int c = 0; c < 3; ++c)
            primMulConstInPlace32f(scale, planes[c]->roi, planes[c]->step, planes[c]->size());
        // Has to run before the conversion below, which overwrites the shared columns that the
        // previous block left in the row buffer.
        if (ox >= 1) {
            const std::vector<float> w = blendRamp(ox, g.rampAlpha);
            for (int c = 0; c < 3; ++c)
                blockk::blendColumns(planes[c]->roi, planes[c]->step, 1, 1, rows + c, rowStride, 3, ox, in.height,
                                     w.data());
        }
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < in.height; ++r) {
                const float* s = planes[c]->roiRow(r);
                T* d = primRow(rows, rowStride, r) + c;
                for (int x = 0; x < in.width; ++x)
                    d[3 * x] = primk::roundSat<T>(s[x]);
            }
    });
}

template <class T>
int c3ToHost(BlockGrid& g, IMG3<float>& work, float scale, RowBuffer& buffer, int rowStride, u8* dst,
             int dstRowBytes)
{
    return blockToHost<T>(g, buffer, rowStride, dst, dstRowBytes, [&](T* rows, int ox, PrimSize in) {
        const float k[3] = {scale, scale, scale};
        work.status = primMulConstInPlace32fC3(k, work.roi, work.step, work.size());
        if (ox >= 1) {
            const std::vector<float> w = blendRamp(ox, g.rampAlpha);
            blockk::blendColumns(work.roi, work.step, 3, 3, rows, rowStride, 3, ox, in.height, w.data());
        }
        if constexpr (sizeof(T) == 1)
            work.status = primConvert32f8uC3(work.roi, work.step, rows, rowStride, in);
        else
            work.status = primConvert32f16uC3(work.roi, work.step, rows, rowStride, in);
    });
}

} // namespace

// Creates n planes or none: when one fails, the planes made before it are deleted, and the result
// is false or the constructor's error goes on to the caller.
bool createWorkPlanes(GIMG<float>* slots[], int n, int w, int h)
{
    for (int i = 0; i < n; ++i) {
        try {
            // nothrow covers only the object itself; the constructor raises an error when the
            // sample storage is missing, hence the catch as well as the null test.
            slots[i] = new (std::nothrow) GIMG<float>(w, h);
        } catch (...) {
            slots[i] = nullptr;
            ReleaseAll release;
            for (int k = 0; k < i; ++k)
                release.destroy(slots[k]);
            throw;
        }
        if (!slots[i]) {
            ReleaseAll release;
            for (int k = 0; k < i; ++k)
                release.destroy(slots[k]);
            release.finish();
            return false;
        }
    }
    return true;
}

// Converts the current block of each input plane to floats and pads what lies outside the image,
// so the caller gets full blocks.
void fetchBlock16s(const BlockGrid& g, short* const in[], int n, int inStep, GIMG<float>* const work[])
{
    const PrimSize inside = blockInside(g);
    for (int i = 0; i < n; ++i) {
        GIMG<float>& p = *work[i];
        // inStep counts bytes while curX counts samples, so the column is added after the row
        // address is formed.
        const short* s = primRow(in[i], inStep, g.curY) + g.curX;
        p.status = primConvert16s32f(s, inStep, p.roi, p.step, inside);
        // Divides by 32768, so 16384 becomes 0.5. The whole plane is scaled, and the part beyond
        // the image is then overwritten by the margins.
        p.status = primMulConstInPlace32f(3.0517578125e-05f, p.roi, p.step, p.size());
        replicateMargins_32f(p, 0, 0, g.blockW - inside.width, g.blockH - inside.height);
    }
}

int setBlockPlanesToHost(BlockGrid& g, GIMG<float>* const planes[3], int hostType, RowBuffer& buffer,
                         int rowStride, u8* dst, int dstRowBytes)
{
    const float scale = hostScale(hostType);
    // A negative difference means that a block was skipped: with the output ending at 256 and the
    // block starting at 374 there is a gap of 118 columns. Tested before scaling, so a refused
    // block keeps its values.
    if (g.prevXEnd - g.curX < 0 || scale == 0.0f)
        return 0;
    if (hostType == 1)
        return planesToHost<u8>(g, planes, scale, buffer, rowStride, dst, dstRowBytes);
    return planesToHost<u16>(g, planes, scale, buffer, rowStride, dst, dstRowBytes);
}

int setBlockC3ToHost(BlockGrid& g, IMG3<float>& work, int hostType, RowBuffer& buffer, int rowStride, u8* dst,
                     int dstRowBytes)
{
    const float scale = hostScale(hostType);
    if (g.prevXEnd - g.curX < 0 || scale == 0.0f)
        return 0;
    if (hostType == 1)
        return c3ToHost<u8>(g, work, scale, buffer, rowStride, dst, dstRowBytes);
    return c3ToHost<u16>(g, work, scale, buffer, rowStride, dst, dstRowBytes);
}

// Each plane has its own row buffer, but all share the overlap, the ramp and the grid position.
int setBlockPlanesTo16s(BlockGrid& g, GIMG<float>* const planes[], int n, RowBuffer* const buffers[],
                        int rowStride, short* const out[], int outStep)
{
    const int ox = g.prevXEnd - g.curX;
    if (ox < 0)
        return 0;
    const PrimSize in = blockInside(g);
    for (int j = 0; j < n; ++j)
        planes[j]->status = primMulConstInPlace32f(32768.0f, planes[j]->roi, planes[j]->step, planes[j]->size());
    if (ox >= 1) {
        const std::vector<float> w = blendRamp(ox, g.rampAlpha);
        for (int j = 0; j < n; ++j)
            blockk::blendColumns(planes[j]->roi, planes[j]->step, 1, 1,
                                 reinterpret_cast<const short*>(buffers[j]->data) + g.curX, rowStride, 1, ox,
                                 in.height, w.data());
    }
    for (int j = 0; j < n; ++j)
        planes[j]->status = primConvert32f16s(planes[j]->roi, planes[j]->step,
                                              reinterpret_cast<short*>(buffers[j]->data) + g.curX, rowStride, in);
    // The refusal depends on the grid alone, so it comes with the first plane, before any output
    // has been written.
    for (int j = 0; j < n; ++j)
        if (!flushIfRowDone(g, *buffers[j], rowStride, out[j], outStep, g.width, in.height))
            return 0;
    g.prevXEnd = g.curX + in.width;
    return 1;
}
