#include "frame/spatial/DejpegRGBFilter.h"
#include "core/errors.h"

#include "engineErrors.h"
#include "rgbFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <string>

using namespace qxtest;

namespace {

// Three planes holding the channels of img as (k + 0.25) / 255.5, which the
// filter's scaling by 255.5 truncates back to k.
struct Planes {
    std::array<std::unique_ptr<GIMG<float>>, 3> p;
    explicit Planes(const Rgb8& img)
    {
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(img.width, img.height);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    p[c]->at(x, y) = (float(img.at(x, y, c)) + 0.25f) / 255.5f;
        }
    }
    GIMG<float>* const* ptrs()
    {
        ptr = {p[0].get(), p[1].get(), p[2].get()};
        return ptr.data();
    }
    std::vector<float> values() const
    {
        std::vector<float> v;
        for (const auto& q : p)
            for (int y = 0; y < q->height; ++y)
                v.insert(v.end(), q->row(y), q->row(y) + q->width);
        return v;
    }
    std::array<GIMG<float>*, 3> ptr{};
};

DejpegRGBFilter filter(int shiftStep, int ycbcr, int subsampling, int quality)
{
    DejpegRGBFilter f;
    f.shiftStep = shiftStep;
    f.ycbcr = ycbcr;
    f.subsampling = subsampling;
    f.quality = static_cast<unsigned char>(quality);
    return f;
}

TEST(DejpegRGBFilter, OffsetCountFollowsTheShiftStep)
{
    const Rgb8 img = photoRgb("coffee.png", 300, 150, 21, 13);
    for (const auto& [step, count] : {std::pair{1, 64}, std::pair{2, 16}, std::pair{3, 9}, std::pair{4, 4},
                                      std::pair{7, 4}, std::pair{8, 1}, std::pair{100, 1}, std::pair{0, 0},
                                      std::pair{-1, 0}}) {
        Planes planes(img);
        const std::vector<float> before = planes.values();
        DejpegRGBFilter f = filter(step, 1, 2, 40);
        EXPECT_EQ(f.Proc(planes.ptrs()), count) << "step " << step;
        if (count == 0) {
            EXPECT_EQ(planes.values(), before) << "step " << step;
        }
    }
}

TEST(DejpegRGBFilter, OneOffsetIsOneReencodingScaledBack)
{
    const Rgb8 img = photoRgb("chelsea.png", 180, 90, 27, 19);
    Planes planes(img);
    DejpegRGBFilter f = filter(8, 0, 0, 30);
    ASSERT_EQ(f.Proc(planes.ptrs()), 1);
    const Rgb8 want = shiftedRoundTrip(img, -4, -4, 0, 0, 30);
    const float scale = 1.0f / (1.0f * 255.5f);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                ASSERT_EQ(planes.p[c]->at(x, y), float(want.at(x, y, c)) * scale) << x << "," << y << "," << c;
}

TEST(DejpegRGBFilter, SameResultAtOneAndSixteenThreads)
{
    const Rgb8 img = photoRgb("coffee.png", 40, 200, 37, 29);
    Planes one(img), many(img);
    DejpegRGBFilter f = filter(1, 1, 1, 25);
    EXPECT_EQ(withThreads(1, [&] { return f.Proc(one.ptrs()); }), 64);
    EXPECT_EQ(withThreads(16, [&] { return f.Proc(many.ptrs()); }), 64);
    EXPECT_EQ(one.values(), many.values());
}

// The threads add their decoded rows into one sum in any order: the
// result is still the serial sum scaled by 1 / (count * 255.5), bit for bit.
TEST(DejpegRGBFilter, EqualsASerialWalkBitForBit)
{
    // A white band reaches the largest sum a sample can take, 64 x 255.
    Rgb8 img = photoRgb("chelsea.png", 120, 60, 45, 23);
    whiteTopRows(img, 3);
    for (const auto& [step, threads] : {std::pair{1, 1}, std::pair{1, 3}, std::pair{1, 16}, std::pair{3, 16}}) {
        int count = 0;
        const std::vector<int> sum = serialWalkSum(img, step, 1, 2, 35, &count);
        Planes planes(img);
        DejpegRGBFilter f = filter(step, 1, 2, 35);
        ASSERT_EQ(withThreads(threads, [&] { return f.Proc(planes.ptrs()); }), count);
        const float scale = 1.0f / (float(count) * 255.5f);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    ASSERT_EQ(planes.p[c]->at(x, y), float(sum[(size_t(y) * img.width + x) * 3 + c]) * scale)
                        << "step " << step << " threads " << threads << " at " << x << "," << y << "," << c;
    }
}

TEST(DejpegRGBFilter, RefusesPlanesItCannotTakeWhole)
{
    const Rgb8 img = smoothRgb(20, 16);
    Planes planes(img);
    DejpegRGBFilter f = filter(2, 1, 2, 50);
    GIMG<float> narrow(19, 16), wide(20, 17);
    GIMG<float>* const mixed[2][3] = {{planes.p[0].get(), &narrow, planes.p[2].get()},
                                      {planes.p[0].get(), planes.p[1].get(), &wide}};
    EXPECT_EQ(f.Proc(mixed[0]), 0);
    EXPECT_EQ(f.Proc(mixed[1]), 0);
    GIMG<float>* const missing[3] = {planes.p[0].get(), nullptr, planes.p[2].get()};
    EXPECT_EQ(f.Proc(missing), 0);
    planes.p[1]->shiftOrigin(1, 0);
    const std::vector<float> before = planes.values();
    EXPECT_EQ(f.Proc(planes.ptrs()), 0) << "a region that leaves out a column";
    EXPECT_EQ(planes.values(), before);
    planes.p[1]->resetRoi();
    EXPECT_EQ(DejpegRGBFilter().Proc(planes.ptrs()), 0) << "a filter left at its defaults has no shift step";
    EXPECT_EQ(planes.values(), before);
}

TEST(DejpegRGBFilter, NothingChangesWhenNoReencodingSucceeds)
{
    // The padded copy is wider than the 65,500 pixels a JPEG stream can hold.
    Rgb8 img(65493, 2);
    for (size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = uint8_t(i * 7);
    Planes planes(img);
    const std::vector<float> before = planes.values();
    DejpegRGBFilter f = filter(8, 1, 2, 50);
    EXPECT_EQ(f.Proc(planes.ptrs()), 0);
    EXPECT_EQ(planes.values(), before);
}

// The process's resident memory in kB: VmHWM (the peak since the last reset)
// or VmRSS (now); -1 when the system does not tell.
long long residentKb(const std::string& key)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0)
            return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// Lowers the peak to what is resident now.
bool resetResidentPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// What one call adds to the process's resident memory at its peak, in kB.
long long peakGrowthKb(const Rgb8& img, int threads)
{
    Planes planes(img);
    DejpegRGBFilter f = filter(2, 1, 2, 40);
    const long long before = residentKb("VmRSS");
    if (!resetResidentPeak() || before < 0)
        return -1;
    EXPECT_EQ(withThreads(threads, [&] { return f.Proc(planes.ptrs()); }), 16);
    return residentKb("VmHWM") - before;
}

// Threads add their decoded rows into one shared sum and hold no image of their
// own, so four threads (one per row of offsets at shift step 2) cost about what
// one does; a padded copy and a 16-bit sum per thread would add 9 bytes a pixel
// for each thread beyond the first.
TEST(DejpegRGBFilter, MemoryDoesNotGrowWithTheThreads)
{
    const Rgb8 img = smoothRgb(1600, 800);
    // The team and each thread's own allocator arenas exist before either count.
    Planes warm(smoothRgb(64, 48));
    EXPECT_EQ(withThreads(4, [&] { return filter(2, 1, 2, 40).Proc(warm.ptrs()); }), 16);
    const long long one = peakGrowthKb(img, 1);
    if (one < 0)
        GTEST_SKIP() << "the system does not report the resident peak";
    const long long four = peakGrowthKb(img, 4);
    EXPECT_LT(four, one * 3 / 2) << "kB at the peak: " << one << " at one thread, " << four << " at four";
}

// The k-th primitive allocation fails (and the containers' fallback with it):
// the work images, the sum, the JPEG buffers and the output band in turn.
TEST(DejpegRGBFilter, AllocationFailuresRaiseAndLeaveThePlanes)
{
    const Rgb8 img = photoRgb("coffee.png", 250, 50, 19, 15);
    std::vector<int> codes;
    for (int k = 0;; ++k) {
        Planes planes(img);
        const std::vector<float> before = planes.values();
        DejpegRGBFilter f = filter(2, 1, 2, 40);
        int count = 0;
        primSetAllocFailure({k, 0});
        const int code = withThreads(1, [&] { return thrownCode([&] { count = f.Proc(planes.ptrs()); }); });
        primSetAllocFailure({});
        if (code == 0) {
            EXPECT_EQ(count, 16);
            break;
        }
        codes.push_back(code);
        EXPECT_EQ(planes.values(), before) << "failure " << k;
        ASSERT_LT(k, 40);
    }
    // Three work images and the shared sum, then the JPEG buffer of each row of
    // offsets, then the band through which the average goes out.
    const int a = qxerr::Alloc, j = qxerr::JpegBuffer;
    const std::vector<int> want = {a, a, a, a, j, j, j, j, a};
    EXPECT_EQ(codes, want);
}

} // namespace
