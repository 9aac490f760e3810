#include "tonal/MaskPyr.h"

#include "core/engine.h"
#include "filters/CUpSampleQX2X.h"
#include "tonal/pyramidLevels.h"

#include <algorithm>

namespace {
using Image = GIMG<unsigned char>;
}

MaskPyr::~MaskPyr() noexcept(false) { release(); }

void MaskPyr::release()
{
    plane0Levels[0] = plane1Levels[0] = plane2Levels[0] = mask0Levels[0] = mask1Levels[0] = nullptr;
    levels = -1;
    releaseLevels();
}

void MaskPyr::releaseLevels()
{
    qx::ReleaseAll all;
    for (int i = 1; i < 6; ++i)
        for (Image** chain : {plane0Levels, plane1Levels, plane2Levels, mask0Levels, mask1Levels})
            all.destroy(chain[i]);
    all.finish();
}

int MaskPyr::build(GIMG<unsigned char>* planes[3], GIMG<unsigned char>* mask0, GIMG<unsigned char>* mask1, int n)
{
    if (n < 0 || n > 5)
        return 1;
    if (n > 0 && (!planes || !planes[0] || !planes[1] || !planes[2] || !mask0 || !mask1 ||
                  !qxpyr::levelsFit(mask1->roiSize(), n)))
        return 1;
    plane0Levels[0] = plane1Levels[0] = plane2Levels[0] = mask0Levels[0] = mask1Levels[0] = nullptr;
    releaseLevels();
    levels = n;
    if (planes) {
        plane0Levels[0] = planes[0];
        plane1Levels[0] = planes[1];
        plane2Levels[0] = planes[2];
    }
    mask0Levels[0] = mask0;
    mask1Levels[0] = mask1;
    for (int i = 1; i <= n; ++i) {
        const PrimSize fine = mask1Levels[i - 1]->roiSize();
        const PrimSize z = qxpyr::coarser(fine);
        const bool oddW = fine.width % 2 == 1, oddH = fine.height % 2 == 1;
        for (Image** chain : {plane0Levels, plane1Levels, plane2Levels}) {
            chain[i] = new Image(z.width, z.height);
            qxpyr::smoothDecimate(*chain[i - 1], *chain[i], oddW, oddH);
        }
        for (Image** chain : {mask0Levels, mask1Levels}) {
            chain[i] = new Image(z.width, z.height);
            qxpyr::decimate(*chain[i - 1], *chain[i], oddW, oddH);
        }
    }
    return 0;
}

void MaskPyr::upsampleLevel(int level)
{
    if (level <= 0 || levels <= 0)
        return;
    const int k = std::min(level, levels);
    Image* coarse[1] = {mask1Levels[k]};
    Image* fine[1] = {mask1Levels[k - 1]};
    Image* guides[3] = {plane0Levels[k - 1], plane1Levels[k - 1], plane2Levels[k - 1]};
    CUpSampleQX2X(coarse, fine, 1, guides, 3, 9.0f);
}
