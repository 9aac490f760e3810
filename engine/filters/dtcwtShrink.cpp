/*
 * Moves image planes in and out of wavelet transforms and builds the transforms for a given plane
 * size. initTransforms comes first; load then fills a transform and runs its forward pass, and
 * store runs the inverse and copies the result out. Status codes are passed up, and the parallel
 * loader reduces them to one bool.
 */
#include "filters/dtcwtShrink.h"

#include <new>

namespace qxdt {

int load(CDTDWT2d& t, const GIMG<float>& plane)
{
    const int size[2] = {plane.roiWidth, plane.roiHeight};
    const int st = t.image->setImage(plane.roi, plane.step, size);
    return st ? st : t.forward();
}

int store(CDTDWT2d& t, GIMG<float>& plane)
{
    const int st = t.inverse(false);
    if (st)
        return st;
    const int size[2] = {plane.roiWidth, plane.roiHeight};
    return t.image->getImage(plane.roi, plane.step, size);
}

bool loadAll(int n, CDTDWT2d* const transforms[], GIMG<float>* const planes[])
{
    // One entry per work item, so the parallel loads share no variable; n may be at most 4.
    int failed[4] = {0, 0, 0, 0};
    forEach(n, [&](int i) { failed[i] = load(*transforms[i], *planes[i]); });
    return !(failed[0] || failed[1] || failed[2] || failed[3]);
}

bool loadable(int w, int h, int levels)
{
    if (w < 1 || h < 1 || levels < 0 || levels > CDTDWT2d::kMaxLevels)
        return false;
    return w >= CDTDWT2d::padded(w, levels) / 2 && h >= CDTDWT2d::padded(h, levels) / 2;
}

namespace {

// Empties the slots, then fills them in order; the set-up is one that
// setupRefused accepts.
int buildTransforms(std::initializer_list<qx::Owned<CDTDWT2d>*> slots, int w, int h, int levels)
{
    auto clear = [&] {
        qx::ReleaseAll all;
        for (auto* t : slots)
            all.step([&] { t->reset(); });
        all.finish();
    };
    clear();
    const int size[2] = {w, h};
    try {
        for (auto* t : slots)
            t->emplace(size, levels);
    } catch (const std::bad_alloc&) {
        // emplace may fail after earlier slots were filled; clearing them leaves either a full set
        // or none.
        clear();
        return qxfilt::NoMemory;
    } catch (int code) {
        clear();
        if (code == qxerr::Alloc)
            return qxfilt::NoMemory;
        throw;
    }
    return qxfilt::Done;
}

} // namespace

int initTransforms(bool built, std::initializer_list<qx::Owned<CDTDWT2d>*> slots, int& width, int& height,
                   int& levels, int w, int h, int lv, int maxLevels)
{
    if (built && w == width && h == height && lv == levels)
        return qxfilt::Done;
    if (setupRefused(w, h, lv, maxLevels))
        return qxfilt::SetupRefused;
    // Cleared before building, so that if an exception leaves this function, the old size does not
    // describe slots that are now empty.
    width = height = levels = 0;
    const int st = buildTransforms(slots, w, h, lv);
    if (st == qxfilt::Done) {
        width = w;
        height = h;
        levels = lv;
    }
    return st;
}

} // namespace qxdt
