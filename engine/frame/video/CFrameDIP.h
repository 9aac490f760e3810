// The deinterlacing frame of the evaluation graph: a progressive picture of
// the middle of five consecutive interlaced input frames, at the instant of
// its first or its second field as the requested time asks.
#pragma once

#include "frame/core/Frame.h"

namespace qxframe {

// The record a CFrameDIP's params points to.
struct DeinterlaceParams {
    int oddFieldFirst = 0; // non-zero: in every input the odd rows were captured first
    int radius = 2;        // kernel radius, 1 to 6
    float strength = 0.0f; // the 16-bit frame hands on 128 x strength
    float blend = 0.0f;
    float temporalWeight = 0.0f; // 0 is used when an input is missing
};

// computeFrame reads the schedule's count (5), period and fieldFlag and the
// first five inputs (the middle one, position 2, is deinterlaced). A time
// whose phase within the period lies in the first or last quarter, or a
// non-zero fieldFlag, asks for the first field's instant, any other time for
// the second's. Plane 0 is cut into tiles (at least 2 x 2, about 130 to 196
// pixels a side) that the tile deinterlacer rebuilds in parallel, after the
// frame's outer two rows and columns were copied from the middle input; the
// progress callback is asked before each tile (see frameTileLoop.h). With
// three planes the chroma planes are then copied from the middle input and
// their other field's rows, up to the last but two, averaged from the rows
// above and below; this runs after a cancel too.
//
// Status: 0; the callback's first non-zero answer; kFrameNeedsFiveInputs,
// nothing written and the time set to none, for a count other than 5, fewer
// than five inputs, a period that is not positive or a middle input whose
// time is negative (another input with a negative time only turns the
// temporal weight to 0); kFrameBadArgument, nothing written, when the frame
// or an input lacks plane 0 of the frame's size or, for a frame of three
// planes, the middle input lacks chroma planes of that size. A failed
// allocation in a tile (MemoryException) comes out after the loop.
template <class T>
class CFrameDIP : public CFrameP<T> {
public:
    int computeFrame() override;
};

extern template class CFrameDIP<u8>;
extern template class CFrameDIP<s16>;

} // namespace qxframe
