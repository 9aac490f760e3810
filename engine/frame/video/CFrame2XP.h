// The 2x super-resolution frame of the evaluation graph: the centre of
// seven consecutive input frames enlarged 2x each way, its luma from
// the seven-frame tile kernel, optionally sharpened, its chroma enlarged by
// averaging, optionally from a per-pixel median over neighbouring frames.
#pragma once

#include "frame/core/Frame.h"

namespace qxframe {

// The record a CFrame2XP's params points to.
struct Frame2XParams {
    float halfPhaseStrength = 0.0f; // entries 1 to 3 of the kernel's phase strengths
    float inPhaseStrength = 0.0f;   // entry 0
    float blendWeight = 0.0f;       // all four blend weights (0 when an input is missing)
    float sharpenStrength = 0.0f;
    float edgeStrength = 0.0f; // above 1.05: the enlarged luma is sharpened
    int candidateRange = 0;    // both entries of the kernel's candidate range
    int reserved = 0;
    int chromaMode = 0; // 0 the centre's chroma, 1 the median of inputs 2-4, 2 of inputs 1-5
};

// computeFrame reads the schedule's count (7) and the first seven inputs in
// time order (the centre is position 3); the frame's planes must already be
// twice the inputs' size. The 16-bit frame hands on the phase strengths
// times 128. Plane 0 of the centre is cut into tiles (at least 4 x 4, 130 to
// 162 pixels a side from 512 pixels on) that the seven-frame tile kernel
// enlarges in parallel; the progress callback is asked before each tile (see
// frameTileLoop.h). Then the last row and column of the result repeat their
// neighbours, EnhEdge sharpens it when edgeStrength is above 1.05 (as a
// double), and with chromaEnabled set and three planes on the frame and the
// centre the chroma planes are enlarged by averaging neighbours.
//
// Status: 0; the callback's first non-zero answer, after which nothing more
// is done; kFrameNeedsSevenInputs, nothing written, for a count other than 7,
// fewer than seven inputs or a centre whose time is negative (another
// negative time only turns the blend weights to 0); kFrameBadArgument,
// nothing written, when the frame lacks plane 0 of twice the inputs' size,
// the centre lacks plane 0 or another input has a plane 0 of another size (an
// input without plane 0 is read as the centre); kFrameBadChromaMode for a
// chroma mode outside 0..2, and kFrameBadArgument when the chroma step would
// read a chroma plane an input lacks or write one of another size: the luma
// written, the chroma left. A failed allocation in a tile (MemoryException)
// comes out after the loop.
template <class T>
class CFrame2XP : public CFrameP<T> {
public:
    int computeFrame() override;
};

extern template class CFrame2XP<u8>;
extern template class CFrame2XP<s16>;

} // namespace qxframe
