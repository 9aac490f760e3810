// The frame of the engine's non-local-means block denoisers. It walks the
// reference blocks of 1 to 3 match planes and, for every one, builds the
// squared distance to every candidate block of the search tile around it
// (block energies from summed-area tables, correlations through the tile's
// spectrum) and hands that map to the derived denoiser's TFdoABlock, which
// groups, filters and accumulates.
//
// At most four slots run in parallel and take the block rows in turn.
// createWork and releaseWork run once per slot on its thread, TFdoABlock once
// per reference block and concurrently across slots. Every block row is
// framed by beginBlockRow and commitBlockRow, and the commits run one at a
// time in row order: a denoiser that gathers a row's additions in its slot
// and adds them to its shared planes only when the row is committed gets the
// same sums, bit for bit, at any thread count. A code thrown in a slot stops
// the others and reaches the caller of proc. The object owns its summed-area
// tables and the two tile plans; everything a slot needs lives only during
// proc. Coordinates count from the match planes' regions.
#pragma once

#include "core/IMG.h"
#include "core/blockMatching.h"
#include "prim/primFft.h"

namespace qx {
class ErrorCarrier;
}

class CNLBase {
public:
    int blockWidth = 8;
    int blockHeight = 8; // equal to blockWidth: the denoisers rely on square blocks
    int stepX = 3;       // reference block spacing, set by the drivers
    int stepY = 3;
    int searchWidth = 32;
    int searchHeight = 32;
    int imageWidth = 0; // of the last setup
    int imageHeight = 0;
    int matchChannels = 0;
    qxbm::SquaredSums ssi[3]; // of the squared match planes
    int fftCols = 32;
    int fftRows = 32;
    int fftRowFloats = 34; // padded row of an in-place real transform
    PrimFftPlan planForward = nullptr;
    PrimFftPlan planInverse = nullptr;

    // Blocks of 8 in tiles of 32. Both constructors plan the tile transforms
    // and throw 107 when the planning buffer cannot be had, 106 when a plan
    // cannot be made.
    CNLBase();
    // Square blocks and tiles; the step is a third of the block, rounded.
    CNLBase(int block, int search);
    virtual ~CNLBase() noexcept(false);
    CNLBase(const CNLBase&) = delete;
    CNLBase& operator=(const CNLBase&) = delete;

    // Keeps or remakes the summed-area tables for channels (1 to 3) planes of
    // width x height; another count changes nothing. Throws 102.
    void setup(int width, int height, int channels);
    // Fills the tables of the first matchChannels planes: 0, or 2 (nothing
    // done) when a plane's region is not the set-up size.
    int computeSSI(GIMG<float>** match);
    // The block loop over match[0 .. channels - 1]. 0; 4 for a count outside
    // 1..3, a missing plane or a step or block below 1; 2 when the planes'
    // regions differ, are smaller than the search tile, or the tile is
    // smaller than a block. Nothing is touched on a refusal.
    int proc(GIMG<float>** match, int channels);

    // Scratch of one slot; may throw an engine code.
    virtual void* createWork() = 0;
    // One reference block: the candidate at map entry (i, j) is the block at
    // (tileX + j, tileY + i); entries outside the candidate region hold
    // refEnergy. dist belongs to the slot and may be overwritten.
    virtual int TFdoABlock(void* work, int refX, int refY, int tileX, int tileY, float refEnergy,
                           GIMG<float>* dist) = 0;
    // Called once for every createWork, also when the slot failed.
    virtual void releaseWork(void* work) = 0;
    // Before the first TFdoABlock of a block row: its blocks, the references
    // included, lie within the plane rows [top, top + rows). Nothing by
    // default.
    virtual void beginBlockRow(void* work, int top, int rows);
    // After the last TFdoABlock of a block row, on the slot that ran it, one
    // row at a time and in row order. Nothing by default.
    virtual void commitBlockRow(void* work);

protected:
    // The refusals of proc, for callers that must not touch their planes
    // before it would refuse.
    int checkRun(GIMG<float>* const* match, int channels) const;

private:
    struct Layout;
    struct Slot;
    void planTransforms();
    void walkRow(GIMG<float>* const* match, int channels, int y0, const Layout& layout, Slot& slot,
                 const qx::ErrorCarrier& errors);
};
