/*
 * Builds the forward and inverse tones tables from a noise model and runs host pixels through them
 * into three planes and back. buildNoiseTables has to fill tables that allocNoiseTables has
 * allocated before a converter reads them, and the way back undoes the way in only with the same
 * tables. The converters share one path: layoutOf places the image in the planes, forEachRow hands
 * out matching host and plane rows, and the conversions into planes end by filling the margins.
 * The plane values are signed shorts, so colour differences can be negative while table indices
 * have to be clamped.
 */
#include "pipeline/noiseTables.h"

#include "core/margins.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace {

constexpr int kTop = kNoiseTableSize - 1; // 32767
constexpr double kSqrtHalf = 0.7071067811865476;

// Noise level at the linear value x in (0, 1]: piecewise linear in sqrt(x)
// with knots at 0, sqrt(0.5) and 1, reduced near black and white where the
// camera clips the noise, and kept within 0.01 .. 0.1.
struct NoiseModel {
    // The product of s and the noise level is the distance from 0 or 1 within which at() applies
    // its reduction.
    float d, m, h, s;
    float slopeLo, slopeHi;

    NoiseModel(float d_, float m_, float h_, float s_)
        : d(d_), m(m_), h(h_), s(s_),
          slopeLo(static_cast<float>((double(m_) - double(d_)) / kSqrtHalf)),
          slopeHi(static_cast<float>((double(h_) - double(m_)) / (1.0 - kSqrtHalf)))
    {
    }

    // With d = 0.02 and m = 0.04, x = 0.25 gives q = 0.5 and a slope of 0.0283, so sigma starts at
    // about 0.034. Both pieces give m where they meet, at x = 0.5.
    float at(float x) const
    {
        const double q = std::sqrt(static_cast<double>(x));
        float sigma = x < 0.5f ? static_cast<float>(d + q * slopeLo)
                               : static_cast<float>(m + (q - kSqrtHalf) * slopeHi);
        sigma = std::max(sigma, 1e-11f);
        float ss = s * sigma;
        // Inside the distance ss the result becomes sqrt(x * ss). With s = 1, sigma = 0.05 and x =
        // 0.0125 the ratio is 0.25, so sigma drops to 0.025.
        if (x / ss < 1.0f)
            sigma = ss * std::sqrt(x / ss);
        ss = s * sigma;
        if ((1.0f - x) / ss < 1.0f)
            sigma = ss * std::sqrt((1.0f - x) / ss);
        // These bounds keep 1 / sigma between about 10 and 100, which limits how steep or flat the
        // forward table can get; they also replace the 0 that the white term can produce at x = 1.
        return std::min(std::max(sigma, 0.01f), 0.1f);
    }
};

inline int fwdIndex8(unsigned char v) { return v * 128; }
inline int fwdIndex(unsigned char v) { return fwdIndex8(v); }
inline int fwdIndex(HostU16 v) { return std::min<int>(v, kTop); }

// The clamp comes before the cast because converting an out-of-range float to int is undefined;
// the result can index a table directly.
inline int limitTop(float v) { return static_cast<int>(v < 0.0f ? 0.0f : (v > float(kTop) ? float(kTop) : v)); }

// Host sample written from a linear value 0..32767. An 8-bit sample v came in
// as 128 v, the middle of the values it stands for, so it goes back to the
// nearest level: cutting off the last 7 bits would darken every result by
// half a level.
inline void putSample(unsigned char& d, int linear) { d = static_cast<unsigned char>(std::min(255, (linear + 64) >> 7)); }
inline void putSample(HostU16& d, int linear) { d = static_cast<u16>(linear); }
// A host sample as a level (16-bit host samples are unsigned, up to 32768).
inline float level(unsigned char v) { return v; }
inline float level(HostU16 v) { return static_cast<u16>(v); }

// The part of the image that fits the planes, and where its top left pixel lies in them.
struct PlaneLayout {
    int w, h, offX, offY;
};

// Only the first plane is measured, so the other two need a region at least as large. An odd
// remainder goes right or below: a 96-pixel row in a plane of 101 gets 2 margin pixels on the left
// and 3 on the right.
PlaneLayout layoutOf(const GIMG<short>& first, int width, int height)
{
    PlaneLayout l;
    l.w = std::max(0, std::min(width, first.roiWidth));
    l.h = std::max(0, std::min(height, first.roiHeight));
    l.offX = (first.roiWidth - l.w) / 2;
    l.offY = (first.roiHeight - l.h) / 2;
    return l;
}

void fillMargins(GIMG<short>* planes[3], const PlaneLayout& l)
{
    // Without an image pixel there is no edge to replicate.
    if (l.w <= 0 || l.h <= 0)
        return;
    for (int k = 0; k < 3; ++k)
        replicateMargins_16s(*planes[k], l.offX, l.offY, planes[k]->roiWidth - l.w - l.offX,
                             planes[k]->roiHeight - l.h - l.offY);
}

// Runs body(y, host row, plane rows 0, 1, 2 at the image's place) for every
// image row; rows in parallel, each written by one thread.
template <class T, class F>
void forEachRow(T* data, int rowBytes, GIMG<short>* planes[3], const PlaneLayout& l, F body)
{
#pragma omp parallel for schedule(dynamic, 1) default(none) shared(data, rowBytes, planes, l, body)
    for (int y = 0; y < l.h; ++y)
        body(y, primRow(data, rowBytes, y), planes[0]->roiRow(l.offY + y) + l.offX,
             planes[1]->roiRow(l.offY + y) + l.offX, planes[2]->roiRow(l.offY + y) + l.offX);
}

template <class T>
void rgbToYuv(const T* data, int rowBytes, int width, int height, GIMG<short>* planes[3], NoiseTables* tables[3])
{
    const PlaneLayout l = layoutOf(*planes[0], width, height);
    const short* fr = tables[0]->forward;
    const short* fg = tables[1]->forward;
    const short* fb = tables[2]->forward;
    // For forward values 1000, 1000, 2000 the planes get Y = 1114, U = 435 and V = -99. The
    // largest differences, about 14283 for U and 20144 for V, fit a short.
    forEachRow(data, rowBytes, planes, l, [&](int, const T* s, short* py, short* pu, short* pv) {
        for (int x = 0; x < l.w; ++x) {
            const float r = fr[fwdIndex(s[3 * x])];
            const float g = fg[fwdIndex(s[3 * x + 1])];
            const float b = fb[fwdIndex(s[3 * x + 2])];
            // Summed in double and rounded once, so a grey pixel keeps its value
            // exactly through the truncation.
            const float yy = static_cast<float>(0.299 * r + 0.587 * g + 0.114 * b);
            py[x] = static_cast<short>(yy);
            pu[x] = static_cast<short>((b - yy) * 0.492f);
            pv[x] = static_cast<short>((r - yy) * 0.877f);
        }
    });
    fillMargins(planes, l);
}

template <class T>
void yuvToRgb(GIMG<short>* planes[3], T* data, int rowBytes, int width, int height, NoiseTables* tables[3])
{
    const PlaneLayout l = layoutOf(*planes[0], width, height);
    const short* ir = tables[0]->inverse;
    const short* ig = tables[1]->inverse;
    const short* ib = tables[2]->inverse;
    // Y = 1114, U = 435, V = -99 gives 1001, 1000, 1997: truncating the planes costs a few steps
    // at most here. Planes changed in between can combine to values outside the table, hence
    // limitTop on each index.
    forEachRow(data, rowBytes, planes, l, [&](int, T* d, const short* py, const short* pu, const short* pv) {
        for (int x = 0; x < l.w; ++x) {
            const float yy = py[x], u = pu[x], v = pv[x];
            putSample(d[3 * x], ir[limitTop(yy + 1.14f * v)]);
            putSample(d[3 * x + 1], ig[limitTop(yy - 0.581f * v - 0.394f * u)]);
            putSample(d[3 * x + 2], ib[limitTop(yy + 2.032f * u)]);
        }
    });
}

template <class T>
void rgbToGDbDr(const T* data, int rowBytes, int width, int height, GIMG<short>* planes[3], const short* fwd)
{
    const PlaneLayout l = layoutOf(*planes[0], width, height);
    // All three channels go through one table, and forward values lie in 0..32767, so the
    // differences fit a short and adding green back restores red and blue exactly.
    forEachRow(data, rowBytes, planes, l, [&](int, const T* s, short* pg, short* pb, short* pr) {
        for (int x = 0; x < l.w; ++x) {
            const short r = fwd[fwdIndex(s[3 * x])];
            const short g = fwd[fwdIndex(s[3 * x + 1])];
            const short b = fwd[fwdIndex(s[3 * x + 2])];
            pg[x] = g;
            pb[x] = static_cast<short>(b - g);
            pr[x] = static_cast<short>(r - g);
        }
    });
    fillMargins(planes, l);
}

// With a mask the host pixels are an input as well: data must still hold the unprocessed image
// when this runs, since each pixel is blended with its old value and overwritten.
template <class T>
void gDbDrToRgb(GIMG<short>* planes[3], T* data, int rowBytes, int width, int height, const short* inv,
                GIMG<unsigned char>* mask, float strength)
{
    constexpr bool is8 = std::is_same_v<T, unsigned char>;
    using Sample = std::conditional_t<is8, unsigned char, u16>;
    const PlaneLayout l = layoutOf(*planes[0], width, height);
    const float lim = is8 ? 255.0f : float(kTop);
    // Brings inverse table values to the host's scale, so that they can be mixed with the samples
    // already there.
    const float sc = is8 ? 1.0f / 128.0f : 1.0f;
    auto invAt = [inv](int t) { return inv[t < 0 ? 0 : (t > kTop ? kTop : t)]; };
    auto limit = [lim](float v) { return static_cast<Sample>(v < 0.0f ? 0.0f : (v > lim ? lim : v)); };
    forEachRow(data, rowBytes, planes, l, [&](int y, T* d, const short* pg, const short* pb, const short* pr) {
        const unsigned char* pm = mask ? mask->roiRow(l.offY + y) + l.offX : nullptr;
        for (int x = 0; x < l.w; ++x) {
            const int g = pg[x];
            if (!pm) {
                putSample(d[3 * x], invAt(g + pr[x]));
                putSample(d[3 * x + 1], invAt(g));
                putSample(d[3 * x + 2], invAt(g + pb[x]));
                continue;
            }
            // The mask weight a blends green, while t blends the red and blue differences from
            // green. At mask 255 and strength 0.5, a host pixel with red 120 and green 100 and a
            // processed difference of 10 gives green 100 and red 100 + 10 + 5 = 115. At mask 0
            // only the processed values count.
            const float a = pm[x] / 255.0f, t = strength * a;
            const float r0 = level(d[3 * x]), g0 = level(d[3 * x + 1]), b0 = level(d[3 * x + 2]);
            const float gd = invAt(g) * sc;
            const float gb = a * g0 + (1.0f - a) * gd;
            const float r = gb + t * (r0 - g0) + (1.0f - t) * (invAt(g + pr[x]) * sc - gd);
            const float b = gb + t * (b0 - g0) + (1.0f - t) * (invAt(g + pb[x]) * sc - gd);
            d[3 * x] = limit(r);
            d[3 * x + 1] = limit(gb);
            d[3 * x + 2] = limit(b);
        }
    });
}

} // namespace

void allocNoiseTables(NoiseTables& tables)
{
    tables.forward = static_cast<short*>(primAllocVec(kNoiseTableSize * sizeof(short)));
    tables.inverse = static_cast<short*>(primAllocVec(kNoiseTableSize * sizeof(short)));
    // Either allocation may have succeeded alone, so both are released before the failure is
    // reported; a constructor left by an exception would not have its destructor run to do it.
    if (!tables.forward || !tables.inverse) {
        releaseNoiseTables(tables);
        qxerr::fail(qxerr::Alloc);
    }
}

void releaseNoiseTables(NoiseTables& tables)
{
    // Clearing the pointers afterwards keeps a second release from freeing the same block twice.
    primFreeVec(tables.forward);
    primFreeVec(tables.inverse);
    tables.forward = tables.inverse = nullptr;
}

float buildNoiseTables(NoiseTables& tables, float dark, float mid, float bright, float scale)
{
    // Negative levels count as 0, and the tables record the levels actually used.
    const float d = std::max(0.0f, dark), m = std::max(0.0f, mid), h = std::max(0.0f, bright);
    tables.dark = d;
    tables.mid = m;
    tables.bright = h;
    tables.scale = scale;
    short* fwd = tables.forward;
    short* inv = tables.inverse;

    // Without measurable noise at all three knots both tables are the identity, and the mid-grey
    // level stays as it was.
    if (d < 1e-6f && m < 1e-6f && h < 1e-6f) {
        for (int i = 0; i < kNoiseTableSize; ++i)
            fwd[i] = inv[i] = static_cast<short>(i);
        tables.midLevel = m;
        return m;
    }

    const NoiseModel model(d, m, h, scale);
    // Entry 0 stays 0 and is never divided by: the loops over sigma start at 1.
    std::vector<float> sigma(kNoiseTableSize);
#pragma omp parallel for schedule(static) default(none) shared(sigma, model)
    for (int i = 1; i < kNoiseTableSize; ++i)
        sigma[i] = model.at(static_cast<float>(i) / float(kTop));

    // Summed serially, so the order of the additions, and with it the rounding, does not depend on
    // the number of threads.
    double sum = 0.0;
    for (int i = 1; i < kNoiseTableSize; ++i)
        sum += 1.0 / sigma[i];
    // Scales the steps f / sigma to add up to 32767. Their mean is 1, and the bounds on sigma keep
    // each between about 0.1 and 10, so neighbouring entries can be equal.
    const double f = double(kTop) / sum;

    // The forward table is the normalised integral of 1 / sigma: its slope is
    // inversely proportional to the noise level.
    double acc = 0.0;
    for (int i = 1; i < kNoiseTableSize; ++i) {
        acc = std::min(double(kTop), acc + f / sigma[i]);
        fwd[i] = static_cast<short>(acc);
    }
    // Entry 0 continues the line through entries 1 and 2: 3 and 7 would give -1, which becomes 0.
    // As the table does not decrease, the result cannot exceed entry 1.
    const short f0 = static_cast<short>(2 * fwd[1] - fwd[2]);
    fwd[0] = f0 < 0 ? 0 : f0;
    // The running sum may end a rounding error below 32767 and be truncated to 32766; the search
    // below relies on the last entry exceeding every v it handles.
    fwd[kTop] = static_cast<short>(kTop);

    // The mean slope of the forward table between 0.4 and 0.6 of full scale, times the noise
    // there: a rise of about 3277 over this stretch is a slope of 0.5 and halves m.
    tables.midLevel = static_cast<float>((fwd[19660] - fwd[13106]) * m / 6553.4f);

    // Inverse: linear interpolation between the neighbouring forward entries,
    // to the nearest index with halves going up.
    int j = 1;
    inv[0] = 0;
    for (int v = 1; v < kTop; ++v) {
        // Stops at the first entry above v. Neither v nor the table decreases, so j never has to
        // go back and the whole inverse takes one pass.
        while (j < kTop && fwd[j] <= v)
            ++j;
        // With forward entries 9 and 10 at 20 and 24, v = 21 gives 9.75 and index 9, v = 23 gives
        // 10.25 and index 10. If entries 5 to 8 all hold v, j is 9 and the result is 8, the last
        // of them.
        const double t = j - 0.5 + (v - fwd[j - 1]) / (fwd[j] + 1e-10 - fwd[j - 1]);
        // A v below the first forward entry makes t fall below its usual range, which the lower
        // bound catches.
        inv[v] = static_cast<short>(std::min(double(kTop), std::max(0.0, std::trunc(t))));
    }
    // Set apart from the loop, as no forward entry lies above 32767 to interpolate towards.
    inv[kTop] = fwd[kTop];
    return tables.midLevel;
}

// The tables are in the order red, green, blue, matching the samples of a host pixel.
int qxRGBToYUV(const unsigned char* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
               NoiseTables* tables[3])
{
    rgbToYuv(data, rowBytes, width, height, planes, tables);
    return 1;
}

int qxRGBToYUV(const HostU16* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
               NoiseTables* tables[3])
{
    rgbToYuv(data, rowBytes, width, height, planes, tables);
    return 1;
}

int qxYUVToRGB(GIMG<short>* planes[3], unsigned char* data, int rowBytes, int width, int height,
               NoiseTables* tables[3])
{
    yuvToRgb(planes, data, rowBytes, width, height, tables);
    return 1;
}

int qxYUVToRGB(GIMG<short>* planes[3], HostU16* data, int rowBytes, int width, int height, NoiseTables* tables[3])
{
    yuvToRgb(planes, data, rowBytes, width, height, tables);
    return 1;
}

int qxPSRGBToGDbDr(bool is16, void* data, int rowBytes, int width, int height, GIMG<short>* planes[3],
                   NoiseTables* tables)
{
    if (is16)
        rgbToGDbDr(static_cast<const HostU16*>(data), rowBytes, width, height, planes, tables->forward);
    else
        rgbToGDbDr(static_cast<const unsigned char*>(data), rowBytes, width, height, planes, tables->forward);
    return 1;
}

// When mask is given, data must hold the unprocessed pixels on entry; without one its old contents
// are not read.
int qxGDbDrToPSRGB(GIMG<short>* planes[3], bool is16, void* data, int rowBytes, int width, int height,
                   NoiseTables* tables, GIMG<unsigned char>* mask, float strength)
{
    if (is16)
        gDbDrToRgb(planes, static_cast<HostU16*>(data), rowBytes, width, height, tables->inverse, mask, strength);
    else
        gDbDrToRgb(planes, static_cast<unsigned char*>(data), rowBytes, width, height, tables->inverse, mask,
                   strength);
    return 1;
}
