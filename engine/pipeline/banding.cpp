#include "pipeline/banding.h"

#include "core/hostImage.h"
#include "core/progress.h"
#include "prim/primPipeline.h"

#include <omp.h>

#include <algorithm>
#include <vector>

namespace {

constexpr short kExcluded = 32767;
constexpr int kBandProgress = 33332;

// Two per-thread column vectors, checked after allocation.
class ColumnScratch {
public:
    explicit ColumnScratch(int count) : a_(primAllocVec16s(count)), b_(primAllocVec16s(count))
    {
        if (!a_ || !b_) {
            release();
            qxerr::fail(qxerr::Alloc);
        }
    }
    ~ColumnScratch() { release(); }
    ColumnScratch(const ColumnScratch&) = delete;
    ColumnScratch& operator=(const ColumnScratch&) = delete;
    s16* a() const { return a_; }
    s16* b() const { return b_; }

private:
    void release()
    {
        primFreeVec(a_);
        primFreeVec(b_);
        a_ = b_ = nullptr;
    }
    s16* a_;
    s16* b_;
};

bool is8BitHost(const QXPSImage* image) { return image->type == QX_PS_RGB8; }

// Channel c of the host image into the line plane; for columns (transpose) plane
// row x holds host column x.
void fillLinePlane(const QXPSImage* image, int c, bool transpose, GIMG<short>& plane)
{
    const int w = image->width, h = image->height, rowBytes = image->rowBytes;
    const u8* data = image->data;
    const bool is8 = is8BitHost(image);
#pragma omp parallel for schedule(static) default(none) shared(plane, data) firstprivate(w, h, rowBytes, is8, c, transpose)
    for (int y = 0; y < h; ++y) {
        const u8* row = primRow(data, rowBytes, y);
        const HostU16* row16 = hostRow16(data, rowBytes, y);
        for (int x = 0; x < w; ++x) {
            short v;
            if (is8) {
                v = static_cast<short>(row[3 * x + c] * 127);
            } else {
                const u16 s = row16[3 * x + c];
                v = static_cast<short>(s > 32767 ? 32767 : s);
            }
            if (transpose)
                plane.roiRow(x)[y] = v;
            else
                plane.roiRow(y)[x] = v;
        }
    }
}

int bandingEstimate(ProgressRec* progress, const QXPSImage* image, int direction, int bandWidth, int32_t* table)
{
    const bool transpose = direction == 2;
    const int lineLength = transpose ? image->height : image->width;
    const int lines = transpose ? image->width : image->height;
    GIMG<short> plane(lineLength, lines);
    std::vector<int32_t> offsets(static_cast<size_t>(lines) + 32);
    const BandingParams params = bandingParamsFor(bandWidth);
    const bool is8 = is8BitHost(image);

    for (int c = 0; c < 3; ++c) {
        fillLinePlane(image, c, transpose, plane);
        estBandingHor(&params, plane, offsets.data());
        if (!progressStep(progress, kBandProgress))
            return 0;
        for (int i = 0; i < lines; ++i)
            table[3 * i + c] = is8 ? offsets[i] / 127 : offsets[i];
    }
    return 1;
}

} // namespace

BandingParams bandingParamsFor(int bandWidth)
{
    const int w = std::max(0, bandWidth);
    const int capped = std::min(w, 80);
    BandingParams p;
    p.rowHalfWidth = 2 * capped;
    p.lineHalfWidth = capped;
    // Any width is a setting; past the 16-bit range of the offsets the limit
    // keeps nothing out, so it is only held within its own type.
    const long long limit = 127LL * std::max(w, 5) + 635;
    p.offsetLimit = static_cast<int32_t>(std::min<long long>(limit, INT32_MAX));
    p.highLevel = 31877; // 127 x 251
    p.lowLevel = 508;    // 127 x 4
    return p;
}

void horLPF(const BandingParams* p, const GIMG<short>& src, GIMG<short>& dst)
{
    const int w = src.roiWidth, h = src.roiHeight, window = 2 * p->rowHalfWidth + 1;
#pragma omp parallel for schedule(static) default(none) shared(src, dst) firstprivate(w, h, window)
    for (int y = 0; y < h; ++y)
        primMedianFilter1D16s(src.roiRow(y), dst.roiRow(y), w, window);
}

void vertMedHPF(const BandingParams* p, GIMG<short>& plane)
{
    const int w = plane.roiWidth, h = plane.roiHeight, window = 2 * p->lineHalfWidth + 1;
    if (w <= 0 || h <= 0)
        return;
    const int threads = omp_get_max_threads();
    ColumnScratch scratch(h * threads);
    s16* column = scratch.a();
    s16* median = scratch.b();
#pragma omp parallel for schedule(static) default(none) shared(plane, column, median) firstprivate(w, h, window)
    for (int x = 0; x < w; ++x) {
        s16* col = column + static_cast<size_t>(omp_get_thread_num()) * h;
        s16* med = median + static_cast<size_t>(omp_get_thread_num()) * h;
        for (int y = 0; y < h; ++y)
            col[y] = plane.roiRow(y)[x];
        primMedianFilter1D16s(col, med, h, window);
        primSubInPlace16s(med, col, h);
        for (int y = 0; y < h; ++y)
            plane.roiRow(y)[x] = col[y];
    }
}

short lineMedian(const BandingParams* p, short* values, const short* levels, int n)
{
    // Marked and genuinely saturated entries alike count as excluded.
    for (int i = 0; i < n; ++i)
        if (levels[i] > p->highLevel || levels[i] < p->lowLevel)
            values[i] = kExcluded;
    if (n <= 2)
        return 0;
    short* keptEnd = std::partition(values, values + n, [](short v) { return v < kExcluded; });
    const int k = static_cast<int>(keptEnd - values) - 1; // index of the largest kept value once sorted
    if (k < 2)
        return 0;
    const int needed = std::max(std::min(n, 400), n / 3);
    if (k < needed || k < 30)
        return 0;
    // The lower median of the kept values.
    std::nth_element(values, values + k / 2, keptEnd);
    return values[k / 2];
}

int estBandingHor(const BandingParams* p, const GIMG<short>& plane, int32_t* offsets)
{
    const int w = plane.roiWidth, h = plane.roiHeight;
    GIMG<short> work(w, h);
    horLPF(p, plane, work);
    vertMedHPF(p, work);
#pragma omp parallel for schedule(static) default(none) shared(plane, work, offsets) firstprivate(p, w, h)
    for (int y = 0; y < h; ++y)
        offsets[y] = lineMedian(p, work.roiRow(y), plane.roiRow(y), w);
    for (int y = 0; y < h; ++y)
        if (offsets[y] > p->offsetLimit || offsets[y] < -p->offsetLimit)
            offsets[y] = 0;
    return 0;
}

int qxBandingSub(QXPSImage* image, int rows, const int32_t* table)
{
    const int w = image->width, h = image->height, rowBytes = image->rowBytes;
    u8* data = image->data;
    const bool is8 = is8BitHost(image);
    const bool byRow = rows != 0;
#pragma omp parallel for schedule(static) default(none) shared(data, table) firstprivate(w, h, rowBytes, is8, byRow)
    for (int y = 0; y < h; ++y) {
        u8* row = primRow(data, rowBytes, y);
        HostU16* row16 = hostRow16(data, rowBytes, y);
        for (int x = 0; x < w; ++x) {
            const int32_t* t = table + 3 * (byRow ? y : x);
            // The table is the caller's: any entry it holds is subtracted
            // without overflow.
            for (int c = 0; c < 3; ++c) {
                if (is8) {
                    const long long v = static_cast<long long>(row[3 * x + c]) - t[c];
                    row[3 * x + c] = static_cast<u8>(std::clamp(v, 0LL, 255LL));
                } else {
                    HostU16& s = row16[3 * x + c];
                    // 32768 is the top of the 16-bit host scale.
                    const long long v = static_cast<long long>(static_cast<u16>(s)) - t[c];
                    s = static_cast<u16>(std::clamp(v, 0LL, 32768LL));
                }
            }
        }
    }
    return 1;
}

extern "C" QX_EXPORT int qxBandingEst(ProgressRec* progress, QXPSImage* image, int direction, int bandWidth,
                                      BandingTable* table)
{
    // A direction that names neither rows nor columns fills no table, so the
    // call has failed; reporting it done would leave the caller a stale table.
    if (direction != 1 && direction != 2)
        return -1000;
    qxbusy::Hold busy;
    if (!busy.acquired())
        return 1;
    // The rows come from another process: refuse a record that does not
    // describe them rather than read outside the image.
    if (!progress || !table || !psPackedRgbUsable(image))
        return -1000;
    progress->total = 100000;
    progress->current = 2;
    progressReport(progress);
    return runExportWork(progress, [&] { return bandingEstimate(progress, image, direction, bandWidth, table); });
}
