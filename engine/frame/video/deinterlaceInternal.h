// What the deinterlacing tiles and field drivers share: which field of which
// frame each of the nine kernel inputs takes.
#pragma once

namespace qxframe::detail {

// A kernel input: field R (reference parity) or O (opposite parity) of a
// frame of the five.
struct FieldSource {
    int frame;
    bool opposite;
};

// Input 0 is the reference field of frame 2, inputs 1-4 the four fields
// captured before it nearest first, 5-8 the four after it. When the reference
// field is the earlier of its frame (both flags alike) the field before it is
// O(1); when it is the later one, O(2).
inline const FieldSource* kernelFieldSources(int refEvenRows, int evenFirst)
{
    static constexpr FieldSource sameOrder[9] = {{2, false}, {1, true},  {1, false}, {0, true}, {0, false},
                                                 {2, true},  {3, false}, {3, true},  {4, false}};
    static constexpr FieldSource oppositeOrder[9] = {{2, false}, {2, true},  {1, false}, {1, true}, {0, false},
                                                     {3, true},  {3, false}, {4, true},  {4, false}};
    return (refEvenRows != 0) == (evenFirst != 0) ? sameOrder : oppositeOrder;
}

} // namespace qxframe::detail
