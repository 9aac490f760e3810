/*
 * Builds matching chains of halved colour planes and masks, and carries a mask back up along the
 * colour edges. build must succeed before upsampleLevel has anything to do.
 */
#include "tonal/MaskPyr.h"

#include "core/engine.h"
#include "filters/CUpSampleQX2X.h"
#include "tonal/pyramidLevels.h"

#include <algorithm>

namespace {
using Image = GIMG<unsigned char>;
}

// release may throw, and a destructor that did not allow it would end the program.
MaskPyr::~MaskPyr() noexcept(false) { release(); }

void MaskPyr::release()
{
    levels = -1;
    qx::ReleaseAll all;
    for (Chain* chain : {&plane0Levels, &plane1Levels, &plane2Levels, &mask0Levels, &mask1Levels})
        all.step([&] { chain->clear(); });
    all.finish();
}

int MaskPyr::build(GIMG<unsigned char>* planes[3], GIMG<unsigned char>* mask0, GIMG<unsigned char>* mask1, int n)
{
    // The arguments are checked before release, so a refused call keeps the previous pyramid.
    if (n < 0 || n > 5)
        return 1;
    if (n > 0 && (!planes || !planes[0] || !planes[1] || !planes[2] || !mask0 || !mask1 ||
                  !qxpyr::levelsFit(mask1->roiSize(), n)))
        return 1;
    release();
    levels = n;
    if (planes) {
        plane0Levels.setBase(planes[0]);
        plane1Levels.setBase(planes[1]);
        plane2Levels.setBase(planes[2]);
    }
    mask0Levels.setBase(mask0);
    mask1Levels.setBase(mask1);
    for (int i = 1; i <= n; ++i) {
        // mask1 sets the size for all five chains. A 5 x 4 level is odd in width only and yields 3
        // x 2.
        const PrimSize fine = mask1Levels[i - 1]->roiSize();
        const PrimSize z = qxpyr::coarser(fine);
        const bool oddW = fine.width % 2 == 1, oddH = fine.height % 2 == 1;
        for (Chain* chain : {&plane0Levels, &plane1Levels, &plane2Levels})
            qxpyr::smoothDecimate(*(*chain)[i - 1], chain->emplace(i, z.width, z.height), oddW, oddH);
        for (Chain* chain : {&mask0Levels, &mask1Levels})
            qxpyr::decimate(*(*chain)[i - 1], chain->emplace(i, z.width, z.height), oddW, oddH);
    }
    return 0;
}

void MaskPyr::upsampleLevel(int level)
{
    if (level <= 0 || levels <= 0)
        return;
    // With 2 levels, a request for level 5 acts on level 2. Each call overwrites the level that
    // the next finer call reads, so going down to full size means calling from the coarsest level
    // to 1.
    const int k = std::min(level, levels);
    Image* coarse[1] = {mask1Levels[k]};
    Image* fine[1] = {mask1Levels[k - 1]};
    Image* guides[3] = {plane0Levels[k - 1], plane1Levels[k - 1], plane2Levels[k - 1]};
    CUpSampleQX2X(coarse, fine, 1, guides, 3, 9.0f);
}
