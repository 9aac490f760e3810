/*
 * Builds two chains of halved planes and carries coarse results back up them. build fills the
 * guide levels downwards but only allocates the result levels, which the caller fills before
 * upsampleLevel reads them. After the guided upsampling, the pixels it left out are completed
 * first along each row from written neighbours, then by whole rows from the nearest rows that had
 * some.
 */
#include "tonal/DetailPyr.h"

#include "core/engine.h"
#include "filters/CUpSampleQX2X.h"
#include "tonal/pyramidLevels.h"

#include <algorithm>
#include <vector>

namespace {

using Plane = GIMG<unsigned short>;

// The sum is formed in int, so two values of 65535 do not wrap; a half rounds up, so 3 and 4 give
// 4.
u16 meanOf(u16 a, u16 b) { return u16((int(a) + int(b) + 1) >> 1); }

// Fills the pixels of row p that `written` leaves out from the nearest
// written ones; false when the row has none.
bool fillRow(u16* p, const char* written, int w)
{
    // last is the latest written position, and each gap is closed when its right end is found.
    // With 10 written at 1 and 20 at 5, a row of seven becomes 10 10 10 15 20 20 20.
    int last = -1;
    for (int x = 0; x < w; ++x) {
        if (!written[x])
            continue;
        if (last < 0) {
            for (int i = 0; i < x; ++i)
                p[i] = p[x];
        } else {
            for (int i = last + 1; i < x; ++i) {
                const int dl = i - last, dr = x - i;
                p[i] = dl < dr ? p[last] : dr < dl ? p[x] : meanOf(p[last], p[x]);
            }
        }
        last = x;
    }
    if (last < 0)
        return false;
    for (int i = last + 1; i < w; ++i)
        p[i] = p[last];
    return true;
}

// The pixels of fine that the upsampler did not write, from the nearest
// written ones; with none written at all, the nearest coarse sample.
void fillUnwritten(Plane& fine, const Plane& coarse, const UpsampleCoverage& cover)
{
    const int w = fine.roiWidth, h = fine.roiHeight;
    // One char per row, not vector<bool>, whose packed bits would make threads working on
    // different rows write the same byte.
    std::vector<char> rowHas(size_t(h), 0);
    // An exception must not leave an OpenMP loop body, so the carrier holds it until the parallel
    // region has ended.
    qx::ErrorCarrier carrier;
#pragma omp parallel default(none) shared(fine, cover, rowHas, carrier) firstprivate(w, h)
    {
        std::vector<char> written(static_cast<size_t>(w));
#pragma omp for schedule(static)
        for (int y = 0; y < h; ++y)
            carrier.run([&] {
                for (int x = 0; x < w; ++x)
                    written[size_t(x)] = cover.written(x, y) ? 1 : 0;
                rowHas[size_t(y)] = fillRow(fine.roiRow(y), written.data(), w) ? 1 : 0;
            });
    }
    carrier.rethrow();

    std::vector<int> full;
    for (int y = 0; y < h; ++y)
        if (rowHas[size_t(y)])
            full.push_back(y);
    if (full.empty()) {
        const int cw = coarse.roiWidth, ch = coarse.roiHeight;
        for (int y = 0; y < h; ++y) {
            const u16* s = coarse.roiRow(std::min(y / 2, ch - 1));
            u16* d = fine.roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = s[std::min(x / 2, cw - 1)];
        }
        return;
    }
    // next only moves forward, as y does, so the search over all rows stays linear. Rows filled
    // below are not added to full, so a copy is never the source of another copy.
    size_t next = 0; // first full row at or below y
    for (int y = 0; y < h; ++y) {
        while (next < full.size() && full[next] < y)
            ++next;
        if (rowHas[size_t(y)])
            continue;
        const int below = next < full.size() ? full[next] : -1;
        const int above = next > 0 ? full[next - 1] : -1;
        u16* d = fine.roiRow(y);
        // full is not empty here, so at least one of the two rows exists. With full rows 1 and 5,
        // rows 0 and 2 copy row 1, row 3 is the mean and row 4 copies row 5.
        if (above < 0 || (below >= 0 && below - y < y - above)) {
            std::copy(fine.roiRow(below), fine.roiRow(below) + w, d);
        } else if (below < 0 || y - above < below - y) {
            std::copy(fine.roiRow(above), fine.roiRow(above) + w, d);
        } else {
            const u16* a = fine.roiRow(above);
            const u16* b = fine.roiRow(below);
            for (int x = 0; x < w; ++x)
                d[x] = meanOf(a[x], b[x]);
        }
    }
}

} // namespace

DetailPyr::~DetailPyr() noexcept(false) { release(); }

void DetailPyr::release()
{
    // Cleared before anything is released, so that upsampleLevel does nothing if a release step
    // fails.
    levels = -1;
    qx::ReleaseAll all;
    all.step([&] { guide.clear(); });
    all.step([&] { result.clear(); });
    all.finish();
}

int DetailPyr::build(GIMG<unsigned short>* guide0, GIMG<unsigned short>* result0, int n)
{
    if (n < 0 || n > 3)
        return 1;
    // Both checks stand before release(), so a refused call keeps the previous pyramid. With n = 0
    // the planes may be null.
    if (n > 0 && (!guide0 || !result0 || !qxpyr::levelsFit(result0->roiSize(), n)))
        return 1;
    release();
    levels = n;
    guide.setBase(guide0);
    result.setBase(result0);
    // Sizes follow the result chain, and each guide level is made from the one above it, so the
    // order must be downwards. A 7 x 5 base gives 4 x 3 and then 2 x 2; the flags tell the
    // decimation which sides were odd.
    for (int i = 1; i <= n; ++i) {
        const PrimSize fine = result[i - 1]->roiSize();
        const PrimSize z = qxpyr::coarser(fine);
        qxpyr::smoothDecimate(*guide[i - 1], guide.emplace(i, z.width, z.height), fine.width % 2 == 1,
                              fine.height % 2 == 1);
        result.emplace(i, z.width, z.height);
    }
    return 0;
}

void DetailPyr::upsampleLevel(int level)
{
    if (level <= 0 || levels <= 0)
        return;
    // A level deeper than the pyramid starts from its coarsest plane: level 3 of a two-level
    // pyramid upsamples level 2 into level 1.
    const int k = std::min(level, levels);
    Plane* coarse[1] = {result[k]};
    Plane* fine[1] = {result[k - 1]};
    Plane* guides[1] = {guide[k - 1]};
    if (!CUpSampleQX2X(coarse, fine, 1, guides, 1, 1024.0f))
        return;
    const PrimSize f = fine[0]->roiSize(), c = coarse[0]->roiSize();
    fillUnwritten(*fine[0], *coarse[0], upsampleCoverage(f, c, f, c));
}
