#include "pipeline/iccConvert.h"

#include <lcms2.h>
#include <omp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Profile bytes may come from another process: only the size given is ever
// parsed (the memory reader stops there whatever the header claims).
cmsHPROFILE openProfile(const void* bytes, int size)
{
    if (bytes && size > 0)
        return cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
    return cmsCreate_sRGBProfile();
}

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
struct TransformDeleter {
    void operator()(void* t) const { cmsDeleteTransform(t); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
using Transform = std::unique_ptr<void, TransformDeleter>;

// The transform both functions share, or null when there is nothing to do or
// it cannot be made (*failed tells which).
Transform makeTransform(const void* srcProfile, int srcSize, const void* dstProfile, int dstSize,
                        cmsUInt32Number format, bool* failed)
{
    *failed = false;
    if (!srcProfile && !dstProfile)
        return nullptr;
    if (srcSize <= 0 && dstSize <= 0)
        return nullptr;
    Profile src(openProfile(srcProfile, srcSize));
    if (!src) {
        *failed = true;
        return nullptr;
    }
    Profile dst(openProfile(dstProfile, dstSize));
    if (!dst) {
        *failed = true;
        return nullptr;
    }
    // No result cache: one transform serves every thread of the region.
    Transform t(cmsCreateTransform(src.get(), format, dst.get(), format, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_NOCACHE));
    if (!t)
        *failed = true;
    return t;
}

// Threads of a region that indexes per-thread storage by thread number: the
// storage is sized to this team, and the region is run with exactly it.
int teamSize() { return std::max(1, omp_in_parallel() ? 1 : omp_get_max_threads()); }

} // namespace

int iccConvertQImage(const void* srcProfile, int srcSize, const void* displayProfile, int displaySize,
                     u8* buf, int rowBytes, int w, int h)
{
    bool failed = false;
    Transform t = makeTransform(srcProfile, srcSize, displayProfile, displaySize, TYPE_RGB_8, &failed);
    if (!t)
        return failed ? 0 : 1;
    if (w <= 0 || h <= 0)
        return 1;

    const int team = teamSize();
    const size_t rowLen = 3 * static_cast<size_t>(w);
    std::vector<std::vector<u8>> in(team), out(team);
    for (int i = 0; i < team; ++i) {
        in[i].resize(rowLen);
        out[i].resize(rowLen);
    }
    void* transform = t.get();
#pragma omp parallel for schedule(static) num_threads(team) default(none) \
    shared(in, out, transform, buf, rowBytes, w, h)
    for (int y = 0; y < h; ++y) {
        const int slot = omp_get_thread_num();
        u8* __restrict src = in[slot].data();
        u8* __restrict dst = out[slot].data();
        u8* p = buf + static_cast<ptrdiff_t>(rowBytes) * y;
        for (int x = 0; x < w; ++x) {
            src[3 * x] = p[4 * x + 2];
            src[3 * x + 1] = p[4 * x + 1];
            src[3 * x + 2] = p[4 * x];
        }
        cmsDoTransform(transform, src, dst, static_cast<cmsUInt32Number>(w));
        for (int x = 0; x < w; ++x) {
            p[4 * x] = dst[3 * x + 2];
            p[4 * x + 1] = dst[3 * x + 1];
            p[4 * x + 2] = dst[3 * x];
        }
    }
    return 1;
}

int iccConvert(const void* srcProfile, int srcSize, const void* dstProfile, int dstSize, u8* data,
               bool is8bit, int rowBytes, int width, int height)
{
    bool failed = false;
    Transform t = makeTransform(srcProfile, srcSize, dstProfile, dstSize, is8bit ? TYPE_RGB_8 : TYPE_RGB_16,
                                &failed);
    if (!t)
        return failed ? 0 : 1;
    if (width <= 0 || height <= 0)
        return 1;

    const int team = teamSize();
    const size_t samples = 3 * static_cast<size_t>(width);
    const size_t rowLen = samples * (is8bit ? 1 : 2);
    // The host's rows need not be aligned for 16-bit samples: they are
    // copied into buffers of the transform's own and back.
    std::vector<std::vector<u16>> in(team), out(team);
    for (int i = 0; i < team; ++i) {
        in[i].resize(samples);
        out[i].resize(samples);
    }
    void* transform = t.get();
#pragma omp parallel for schedule(static) num_threads(team) default(none) \
    shared(in, out, transform, data, is8bit, rowBytes, width, height, samples, rowLen)
    for (int y = 0; y < height; ++y) {
        u8* row = data + static_cast<ptrdiff_t>(rowBytes) * y;
        u16* src = in[omp_get_thread_num()].data();
        u16* dst = out[omp_get_thread_num()].data();
        if (is8bit) {
            cmsDoTransform(transform, row, dst, static_cast<cmsUInt32Number>(width));
            std::memcpy(row, dst, rowLen);
            continue;
        }
        // The host's 0..32768 scale onto the full 16-bit range and back.
        std::memcpy(src, row, rowLen);
        for (size_t i = 0; i < samples; ++i)
            src[i] = static_cast<u16>(std::min<int>(src[i], 32767) * 2);
        cmsDoTransform(transform, src, dst, static_cast<cmsUInt32Number>(width));
        for (size_t i = 0; i < samples; ++i)
            dst[i] = static_cast<u16>(dst[i] >> 1);
        std::memcpy(row, dst, rowLen);
    }
    return 1;
}
