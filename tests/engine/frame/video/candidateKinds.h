// The four candidate-list kinds behind one face, so that a typed test runs
// one table of cases over all of them, with element access to their planes.
#pragma once

#include "frame/video/candidateList.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <type_traits>

namespace qxtest {

using namespace qxframe;

// Overloading on the plane type lets a typed test allocate a value without knowing how many planes
// it has.
template <class T>
void allocValue(PlaneBuffer<T>& v, int w, int h) { allocPlane(v, w, h); }
template <class T>
void allocValue(Yuv3Plane<T>& v, int w, int h) { allocYuv3(v, w, h); }

// The plane index is ignored here, so a loop over p below kPlanes works for both layouts. The
// result is a reference, so tests write samples through it too; x and y are not checked.
template <class T>
T& at(PlaneBuffer<T>& v, int, int x, int y) { return v.row(y)[x]; }
template <class T>
T& at(Yuv3Plane<T>& v, int p, int x, int y) { return v.row(p, y)[x]; }

// A null pointer alone is not enough: a leftover step or size also makes the record count as not
// empty.
template <class T>
bool isEmptyRecord(const PlaneBuffer<T>& p) { return !p.data && p.step == 0 && p.size == Size(); }
template <class T>
bool isEmptyRecord(const Yuv3Plane<T>& p)
{
    // The three planes share one step and one size, but each has its own pointer to test.
    return !p.plane[0] && !p.plane[1] && !p.plane[2] && p.step == 0 && p.size == Size();
}

// One list kind: its element and value types and its six functions.
template <class L, class E, class V, auto Init, auto Release, auto Insert, auto Clamp, auto Fuse>
struct KindOf {
    using T = E;
    using Value = V;
    // Derived from the value type, so it cannot disagree with V: Yuv3Plane<s16> with E = s16 gives
    // true and three planes.
    static constexpr bool kYuv3 = std::is_same_v<V, Yuv3Plane<E>>;
    static constexpr int kPlanes = kYuv3 ? 3 : 1;
    static void init(L& l, int w, int h, int ox, int oy, int k, u8 sc, u8 mw) { Init(l, w, h, ox, oy, k, sc, mw); }
    static void release(L* l) { Release(l); }
    // c and s are single planes of E even when the value v has three.
    static void insert(L& l, const PlaneBuffer<E>& c, const V& v, const PlaneBuffer<E>* s, int first, int last)
    {
        Insert(l, c, v, s, first, last);
    }
    static void clamp(L& l, const V& lo, const V& hi, int first, int last) { Clamp(l, lo, hi, first, last); }
    static void fuse(L& l, float w, float s, V& out, const PlaneBuffer<E>* a, int first, int last)
    {
        Fuse(l, w, s, out, a, first, last);
    }
};

// Left undefined, so a list type without a specialization below fails to compile.
template <class L>
struct Kind;
template <>
struct Kind<CandidateList<u8>>
    : KindOf<CandidateList<u8>, u8, PlaneBuffer<u8>, initCandidateList_8u, freeCandidateList_8u,
             insertCandidate_8u, clampCandidates_8u, fuseCandidates_8u> {};
template <>
struct Kind<CandidateList<s16>>
    : KindOf<CandidateList<s16>, s16, PlaneBuffer<s16>, initCandidateList_16s, freeCandidateList_16s,
             insertCandidate_16s, clampCandidates_16s, fuseCandidates_16s> {};
template <>
struct Kind<CandidateListYuv3<u8>>
    : KindOf<CandidateListYuv3<u8>, u8, Yuv3Plane<u8>, initCandidateListYuv3_8u, freeCandidateListYuv3_8u,
             insertCandidateYuv3_8u, clampCandidatesYuv3_8u, fuseCandidatesYuv3_8u> {};
template <>
struct Kind<CandidateListYuv3<s16>>
    : KindOf<CandidateListYuv3<s16>, s16, Yuv3Plane<s16>, initCandidateListYuv3_16s, freeCandidateListYuv3_16s,
             insertCandidateYuv3_16s, clampCandidatesYuv3_16s, fuseCandidatesYuv3_16s> {};

// Returned as int, so a test can go past the limit without wrapping: 255 for u8, 32767 for s16.
template <class L>
constexpr int maxCost() { return std::numeric_limits<typename Kind<L>::T>::max(); }

using AllListKinds =
    ::testing::Types<CandidateList<u8>, CandidateList<s16>, CandidateListYuv3<u8>, CandidateListYuv3<s16>>;

struct ListKindNames {
    // GoogleTest passes the type's index, which is not needed: layout and element type already
    // make the four names distinct, such as Yuv3_16s.
    template <class L>
    static std::string GetName(int)
    {
        std::string n = Kind<L>::kYuv3 ? "Yuv3" : "Single";
        return n + (std::is_same_v<typename Kind<L>::T, u8> ? "_8u" : "_16s");
    }
};

} // namespace qxtest
