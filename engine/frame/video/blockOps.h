// Per-pixel arithmetic of the candidate evaluators over one block, the same
// in 8-bit and 16-bit form, so that an evaluator is written once over its
// element type. Every operation covers the block size given and goes through
// one whole-block primitive; results saturate to the element type.
//
// A block is a pixel pointer and the row step of its plane: blockAt() takes
// the one at (x, y) of a plane record. Sources may be the destination itself
// (the operations are element-wise). Nothing is allocated and nothing
// reported; the caller keeps every block inside its plane, which debug builds
// assert.
#pragma once

#include "frame/core/frameInternal.h"
#include "prim/prim.h"
#include "prim/primArith8u.h"
#include "prim/primDenoise.h"

#include <cassert>
#include <type_traits>

namespace qxframe {

template <class T>
struct Block {
    T* data;
    int step; // bytes

    operator Block<const T>() const { return {data, step}; }
};

// A source block: deduction takes the element type from the destination, so
// a writable block converts.
template <class T>
using SrcBlock = std::type_identity_t<Block<const T>>;

template <class T>
Block<T> blockAt(PlaneBuffer<T>& p, int x, int y, Size block)
{
    assert(detail::inside(p.size, x, y, block.width, block.height));
    return {detail::pixelAt(p.data, p.step, x, y), p.step};
}
template <class T>
Block<const T> blockAt(const PlaneBuffer<T>& p, int x, int y, Size block)
{
    assert(detail::inside(p.size, x, y, block.width, block.height));
    return {detail::pixelAt(p.data, p.step, x, y), p.step};
}
template <class T>
Block<T> blockAt(Yuv3Plane<T>& p, int k, int x, int y, Size block)
{
    assert(k >= 0 && k < 3 && detail::inside(p.size, x, y, block.width, block.height));
    return {detail::pixelAt(p.plane[k], p.step, x, y), p.step};
}
template <class T>
Block<const T> blockAt(const Yuv3Plane<T>& p, int k, int x, int y, Size block)
{
    assert(k >= 0 && k < 3 && detail::inside(p.size, x, y, block.width, block.height));
    return {detail::pixelAt(p.plane[k], p.step, x, y), p.step};
}

// Row r of a block, as the start of another block.
template <class T>
Block<T> blockRow(Block<T> b, int r)
{
    return {rowAt(b.data, b.step, r), b.step};
}

namespace blockdetail {

inline void absDiff(const u8* a, int as, const u8* b, int bs, u8* d, int ds, PrimSize z)
{
    primAbsDiff8u(a, as, b, bs, d, ds, z);
}
// Saturated first, so |−32768 − 32767| is 32767 like every other large gap.
inline void absDiff(const s16* a, int as, const s16* b, int bs, s16* d, int ds, PrimSize z)
{
    primSubImages16s(a, as, b, bs, d, ds, z, 0);
    primAbsInPlace16s(d, ds, z);
}
inline void add(const u8* a, int as, const u8* b, int bs, u8* d, int ds, PrimSize z, int sf)
{
    primAddImages8u(a, as, b, bs, d, ds, z, sf);
}
inline void add(const s16* a, int as, const s16* b, int bs, s16* d, int ds, PrimSize z, int sf)
{
    primAddImages16s(a, as, b, bs, d, ds, z, sf);
}
inline void mulConst(u8 v, u8* d, int ds, PrimSize z, int sf) { primMulConstInPlace8u(v, d, ds, z, sf); }
inline void mulConst(s16 v, s16* d, int ds, PrimSize z, int sf) { primMulConstInPlace16s(v, d, ds, z, sf); }
inline void addConst(u8 v, u8* d, int ds, PrimSize z) { primAddConstInPlace8u(v, d, ds, z, 0); }
inline void addConst(s16 v, s16* d, int ds, PrimSize z) { primAddConstInPlace16s(v, d, ds, z, 0); }
inline void subClamp0(const u8* a, int as, const u8* b, int bs, u8* d, int ds, PrimSize z)
{
    primSubImages8u(a, as, b, bs, d, ds, z, 0);
}
inline void subClamp0(const s16* a, int as, const s16* b, int bs, s16* d, int ds, PrimSize z)
{
    primSubImages16s(a, as, b, bs, d, ds, z, 0);
    primClampLowInPlace16s(0, d, ds, z);
}
inline void copy(const u8* s, int ss, u8* d, int ds, PrimSize z) { primCopy8u(s, ss, d, ds, z); }
inline void copy(const s16* s, int ss, s16* d, int ds, PrimSize z) { primCopy16(s, ss, d, ds, z); }
inline void box(const u8* s, int ss, u8* d, int ds, PrimSize z, int mask) { primBoxFilter8u(s, ss, d, ds, z, mask); }
inline void box(const s16* s, int ss, s16* d, int ds, PrimSize z, int mask)
{
    primBoxFilter16s(s, ss, d, ds, z, mask);
}

} // namespace blockdetail

// d = |a − b|
template <class T>
void blockDiff(SrcBlock<T> a, SrcBlock<T> b, Block<T> d, Size s)
{
    blockdetail::absDiff(a.data, a.step, b.data, b.step, d.data, d.step, detail::primSize(s));
}

// d = (a + b) / 2, ties to even
template <class T>
void blockMean(SrcBlock<T> a, SrcBlock<T> b, Block<T> d, Size s)
{
    blockdetail::add(a.data, a.step, b.data, b.step, d.data, d.step, detail::primSize(s), 1);
}

// d = a + b
template <class T>
void blockAddSat(SrcBlock<T> a, SrcBlock<T> b, Block<T> d, Size s)
{
    blockdetail::add(a.data, a.step, b.data, b.step, d.data, d.step, detail::primSize(s), 0);
}

// d = d · g / 64, ties to even: gains are held in units of 1/64.
template <class T>
void blockScale64(Block<T> d, std::type_identity_t<T> g, Size s)
{
    blockdetail::mulConst(g, d.data, d.step, detail::primSize(s), 6);
}

// d = d + v
template <class T>
void blockAddConst(Block<T> d, std::type_identity_t<T> v, Size s)
{
    blockdetail::addConst(v, d.data, d.step, detail::primSize(s));
}

// d = max(0, a - b), saturated
template <class T>
void blockSubClamp0(SrcBlock<T> a, SrcBlock<T> b, Block<T> d, Size s)
{
    blockdetail::subClamp0(a.data, a.step, b.data, b.step, d.data, d.step, detail::primSize(s));
}

template <class T>
void blockCopy(SrcBlock<T> a, Block<T> d, Size s)
{
    blockdetail::copy(a.data, a.step, d.data, d.step, detail::primSize(s));
}

// The rounded 3x3 (mask 33) or 5x5 (mask 55) mean of src into d over s; src
// is read one or two pixels beyond s on every side.
template <class T>
void blockBox(SrcBlock<T> src, Block<T> d, Size s, int mask)
{
    blockdetail::box(src.data, src.step, d.data, d.step, detail::primSize(s), mask);
}

} // namespace qxframe
