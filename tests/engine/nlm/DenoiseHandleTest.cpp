/*
 * Tests the calls that denoise float planes and host images through a slot, a caller's pointer to
 * a handle with its engine. The slot starts out null, gets a handle when a call needs the engine,
 * and is cleared again by dnHandleFree. The tests follow that life: a record with a foreign tag is
 * refused, a fitting engine is kept, an unfitting one is rebuilt, and work without the engine
 * leaves the slot null. Result codes are 1 for done, 0 for a cancelled run or a refused estimate,
 * -1 for refused input and -3 for no usable engine.
 */
#include "nlm/denoiseHandle.h"

#include "nlm/CNLPyrEngine.h"

#include "newFailure.h"
#include "planes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace qxtest;

namespace {

const float kProfile[6] = {0.5f, 0.03f, 0.0f, 0.5f, 0.0105f, 0.0f};

// p owns the planes, and planes[] holds the raw pointers the calls take. Moving an Rgb keeps both
// valid, because the planes stay where they are on the heap; this lets a lambda return one by
// value.
struct Rgb {
    std::array<std::unique_ptr<GIMG<float>>, 3> p;
    GIMG<float>* planes[3];
    Rgb(int w, int h, unsigned seed = 1)
    {
        for (int c = 0; c < 3; ++c) {
            p[size_t(c)] = std::make_unique<GIMG<float>>(w, h);
            fillUniform(*p[size_t(c)], seed + unsigned(c), 0.1f, 0.9f);
            planes[c] = p[size_t(c)].get();
        }
    }
    // Reads through p, not planes[], so a test that swaps a pointer in planes[] still gets the
    // object's own samples here.
    Image channel(int c) const { return fromPlane(*p[size_t(c)]); }
    std::vector<float> all() const
    {
        std::vector<float> v;
        for (int c = 0; c < 3; ++c) {
            const Image i = channel(c);
            v.insert(v.end(), i.data.begin(), i.data.end());
        }
        return v;
    }
};

int processPlanes(Rgb& img, DenoiseHandle** slot, float strength, int key = 1, float grain = 0.0f, int median = 0,
                  const float* profile = kProfile)
{
    // Pass the profile along when the handle was prepared with another one, or the engine is
    // rebuilt for kProfile.
    return dnProcessPlanes(img.planes, profile, median, slot, key, strength, 0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 0.5f,
                           0.5f, grain, 0.125f);
}

// An 8-bit host image of random colours.
struct Host8 {
    int w, h, rowBytes;
    std::vector<u8> src, dst;
    // Members are initialised in the order of their declaration: rowBytes must come before src,
    // and src before dst, as each size is taken from the one before. The 5 extra bytes make the
    // stride differ from 3 * w: 130 pixels take 395 bytes a row.
    Host8(int w_, int h_, u8 fill = 0) : w(w_), h(h_), rowBytes(3 * w_ + 5), src(size_t(rowBytes) * h_), dst(src.size(), fill)
    {
        std::mt19937 rng(9);
        // Samples run from 20 to 219, so none is 7, the fill value by which the tests recognise
        // bytes that were not written.
        for (auto& v : src)
            v = u8(rng() % 200 + 20);
    }
    HostImageJob job(ProgressProc progress = nullptr, void* user = nullptr)
    {
        return HostImageJob{QX_PS_RGB8, src.data(), rowBytes, dst.data(), rowBytes, w, h, nullptr, nullptr,
                            progress, user};
    }
};

TEST(DenoiseHandle, RecordsWithoutTheTagAreLeftAlone)
{
    DenoiseHandle stranger;
    stranger.tag = 0x1234;
    stranger.key = 77;
    DenoiseHandle copy = stranger;
    DenoiseHandle* slot = &stranger;
    auto untouched = [&] { return std::memcmp(&stranger, &copy, sizeof copy) == 0 && slot == &stranger; };

    EXPECT_EQ(dnHandlePrepare(1, kProfile, 1, &slot), -3);
    EXPECT_TRUE(untouched());
    Rgb img(127, 127);
    const auto before = img.all();
    EXPECT_EQ(processPlanes(img, &slot, 0.5f), -3);
    EXPECT_EQ(img.all(), before) << "the planes stay as they came";
    EXPECT_TRUE(untouched());
    Host8 host(130, 128, 7);
    const HostImageJob job = host.job();
    EXPECT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), -3);
    EXPECT_EQ(host.dst, std::vector<u8>(host.dst.size(), 7)) << "nothing written";
    EXPECT_TRUE(untouched());
    EXPECT_EQ(dnHandleFree(slot), -3);
    EXPECT_TRUE(untouched());
}

TEST(DenoiseHandle, KeysReuseAndRelease)
{
    DenoiseHandle* slot = nullptr;
    EXPECT_EQ(dnHandleFree(slot), 1);
    // The failing call still leaves a handle in the slot, so a caller has to free the slot after
    // an error too.
    ASSERT_EQ(dnHandlePrepare(1, kProfile, 0, &slot), -3);
    ASSERT_NE(slot, nullptr) << "kind 0 leaves a handle without an engine";
    EXPECT_EQ(slot->engine, nullptr);
    EXPECT_EQ(dnHandleFree(slot), 1);
    EXPECT_EQ(slot, nullptr);

    // Keys 3 and 5 give the same flags but are different keys. One slot goes through the whole
    // table, so each prepare after the first meets an engine built for another key. The loop ends
    // with key 5 in the handle, which the next part relies on.
    struct {
        int key;
        bool fast, pilot;
    } keys[] = {{0, true, false}, {1, false, false}, {2, true, true}, {3, false, true}, {5, false, true}};
    for (const auto& k : keys) {
        ASSERT_EQ(dnHandlePrepare(k.key, kProfile, 1, &slot), 1) << k.key;
        auto* e = static_cast<CNLPyrWltEngine*>(slot->engine);
        EXPECT_EQ(slot->key, k.key);
        EXPECT_EQ(e->fastMode, k.fast) << k.key;
        EXPECT_EQ(e->pilotPass, k.pilot) << k.key;
    }

    // The same key and profile keep the engine; one profile value 1e-5 off,
    // another key or another kind rebuilds it. A kept engine keeps the mark.
    auto marked = [&] {
        // Plants -7 in groupMax and tells whether it was there already. A rebuilt engine has a
        // groupMax of its own, so false means a rebuild. The mark is set again each time, ready
        // for the next check.
        auto* e = static_cast<CNLPyrWltEngine*>(slot->engine);
        const bool kept = e->groupMax == -7;
        e->groupMax = -7;
        return kept;
    };
    marked();
    float same[6];
    dnProfileCopy(kProfile, same);
    same[1] += 5e-7f;
    ASSERT_EQ(dnHandlePrepare(5, same, 1, &slot), 1);
    EXPECT_TRUE(marked()) << "within 1e-6";
    float off[6];
    dnProfileCopy(kProfile, off);
    off[4] += 0.00001f;
    ASSERT_EQ(dnHandlePrepare(5, off, 1, &slot), 1);
    EXPECT_FALSE(marked()) << "1e-5 apart";
    EXPECT_EQ(slot->profile[4], off[4]);
    Rgb img(127, 127);
    // off has to be passed here, as it is the profile now in the handle. 127 x 127 is the least
    // the engine path takes: 126 either way is refused in the next test.
    ASSERT_EQ(processPlanes(img, &slot, 0.5f, 5, 0.0f, 0, off), 1);
    EXPECT_TRUE(marked()) << "processing with the handle's key and profile";
    ASSERT_EQ(processPlanes(img, &slot, 0.5f, 3, 0.0f, 0, off), 1);
    EXPECT_FALSE(marked()) << "another key";
    // Key 7 and kProfile both differ from what the handle holds, yet at strength 0.00005 the
    // engine is off, so neither leads to a rebuild.
    ASSERT_EQ(processPlanes(img, &slot, 0.00005f, 7), 1);
    EXPECT_TRUE(marked()) << "without the engine the handle is not looked at";
    EXPECT_EQ(slot->key, 3);
    EXPECT_EQ(dnHandleFree(slot), 1);
    EXPECT_EQ(slot, nullptr);
}

TEST(DenoiseHandle, PlanesWithoutTheEngine)
{
    DenoiseHandle* slot = nullptr;
    Rgb ref(40, 30);
    const auto in = ref.all();
    // Each run starts from fresh planes with the samples of ref, at a strength of 0.0001, which
    // still counts as off. EXPECT is used because an ASSERT macro cannot stand in a lambda that
    // returns a value.
    auto run = [&](float grain, int median) {
        Rgb img(40, 30);
        EXPECT_EQ(processPlanes(img, &slot, 0.0001f, 1, grain, median), 1);
        return img;
    };
    // The way back is the exact inverse of the way there.
    const Rgb plain = run(0.0f, 0);
    const auto out = plain.all();
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i], 1e-6f) << i;
    EXPECT_EQ(slot, nullptr) << "no handle made";
    EXPECT_EQ(run(0.01f, 0).all(), out) << "grain exactly 0.01";
    EXPECT_EQ(run(0.0f, -2).all(), out) << "no median for a negative mode";
    const Rgb median = run(0.0f, 1);
    EXPECT_NE(median.all(), out);

    // Grain goes into the luma only: the same noise of 0.025 grain in R, G and
    // B. Its seed is fixed: a second call on planes elsewhere in memory, the
    // first still held, gives the same grain.
    const Rgb grainy = run(0.4f, 0);
    Image dr = grainy.channel(0), dg = grainy.channel(1);
    const Image r0 = plain.channel(0), g0 = plain.channel(1);
    // The way back weighs the luma into R and G with 1 to within 4e-4.
    for (size_t i = 0; i < dr.data.size(); ++i) {
        dr.data[i] -= r0.data[i];
        dg.data[i] -= g0.data[i];
        ASSERT_NEAR(dr.data[i], dg.data[i], 5e-4f * std::fabs(dg.data[i]) + 1e-6f) << i;
    }
    // 0.025 * 0.4 = 0.01. Over 1200 independent samples the measured value strays by about 0.0002,
    // well inside the 0.001 allowed.
    EXPECT_NEAR(stddev(dr, 0, 0, 40, 30), 0.01, 0.001);
    const Rgb again = run(0.4f, 0);
    EXPECT_EQ(std::memcmp(again.all().data(), grainy.all().data(), in.size() * sizeof(float)), 0);

    struct {
        const char* name;
        int w, h;
        bool mixed;
    } refusals[] = {{"engine planes 126 wide", 126, 127, false}, {"126 high", 127, 126, false},
                    {"planes of unequal size", 127, 127, true}};
    for (const auto& c : refusals) {
        Rgb img(c.w, c.h);
        GIMG<float> other(c.w - 1, c.h);
        if (c.mixed)
            img.planes[2] = &other;
        const auto before = Rgb(c.w, c.h).all();
        EXPECT_EQ(processPlanes(img, &slot, 0.5f), -1) << c.name;
        img.planes[2] = img.p[2].get();
        EXPECT_EQ(img.all(), before) << c.name;
    }
    // The refusals come before a handle is made, although strength 0.5 asks for the engine.
    EXPECT_EQ(slot, nullptr);
}

TEST(DenoiseHandle, ProfileRegionAndEstimate)
{
    // Sizes are cut to a multiple of 4 and to 2048 at most, then centred at an even offset. 5000
    // columns leave 2952 over, half of which is 1476; 999 rows become 996, and the 3 over give 1,
    // taken down to 0; 2053 columns leave 5, giving 2.
    struct {
        int w, h;
        PrimRect want;
    } regions[] = {{5000, 3000, {1476, 476, 2048, 2048}}, {1001, 999, {0, 0, 1000, 996}},
                   {2049, 2051, {0, 0, 2048, 2048}}, {2053, 2048, {2, 0, 2048, 2048}}};
    for (const auto& c : regions) {
        const PrimRect r = dnProfileRegion(c.w, c.h);
        EXPECT_EQ(r.x, c.want.x) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.want.y) << c.w << "x" << c.h;
        EXPECT_EQ(r.width, c.want.width) << c.w << "x" << c.h;
        EXPECT_EQ(r.height, c.want.height) << c.w << "x" << c.h;
    }

    // Grey with noise of sigma 8 on the 8-bit scale.
    Image grey = flat(203, 150, 128.0f);
    addNoise(grey, 8.0f, 3);
    std::vector<u8> host(size_t(3) * 203 * 150);
    for (size_t i = 0; i < grey.data.size(); ++i)
        for (int c = 0; c < 3; ++c)
            host[3 * i + size_t(c)] = u8(std::clamp(std::lround(grey.data[i]), 0L, 255L));
    float profile[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(dnEstimateProfile(host.data(), QX_PS_RGB8, 3 * 203, 203, 150, profile), 1);
    // The second entry is 1.4 times the measured noise, so the division brings back n. Expected is
    // 8 / 256 = 0.03125, give or take 30 percent; the fifth entry is then about 0.49 * 0.03125 =
    // 0.0153.
    const float n = profile[1] / 1.4f;
    EXPECT_NEAR(n, 8.0f / 256.0f, 0.3f * 8.0f / 256.0f);
    EXPECT_FLOAT_EQ(profile[4], 0.49f * n);
    EXPECT_NEAR(profile[0], 128.0f / 256.0f, 0.01f);
    EXPECT_EQ(profile[3], profile[0]);
    EXPECT_EQ(profile[2], 0.0f);
    EXPECT_EQ(profile[5], 0.0f);

    // Left half black, right half white: the tone masks cut every pixel and
    // the estimate gives its top level, about 1.54.
    std::vector<u8> edge(size_t(3) * 64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            for (int c = 0; c < 3; ++c)
                edge[size_t(3 * (64 * y + x) + c)] = 255;
    float cut[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(dnEstimateProfile(edge.data(), QX_PS_RGB8, 3 * 64, 64, 64, cut), 1);
    EXPECT_NEAR(cut[1], 1.4f * 1.54f, 0.02f);
    EXPECT_FLOAT_EQ(cut[4], 0.35f * cut[1]);

    const float before[6] = {9, 9, 9, 9, 9, 9};
    struct {
        const char* name;
        const u8* data;
        int type, w, h;
    } refusals[] = {{"type 5", host.data(), 5, 50, 50}, {"region of 4 x 7", host.data(), QX_PS_RGB8, 7, 7}};
    for (const auto& c : refusals) {
        float p[6] = {9, 9, 9, 9, 9, 9};
        EXPECT_EQ(dnEstimateProfile(c.data, c.type, 3 * c.w, c.w, c.h, p), 0) << c.name;
        EXPECT_TRUE(std::equal(p, p + 6, before)) << c.name;
    }
}

// Records the reports of a run. call is static so that it fits a plain function pointer; the
// object reaches it through user. With stopAt at 0 no report matches, since the first is already
// number 1.
struct Progress {
    std::vector<int> reports;
    int stopAt = 0; // report number that returns 0
    static int call(int current, int total, void* user)
    {
        auto* p = static_cast<Progress*>(user);
        EXPECT_EQ(total, 10000);
        p->reports.push_back(current);
        return int(p->reports.size()) == p->stopAt ? 0 : 1;
    }
};

// Without the engine, median and grain nothing changes a sample: every one
// comes back exactly, through the colour round trip and the blending of
// overlapping blocks, at either depth and over the whole range.
TEST(DenoiseHandle, HostImageComesBackExactly)
{
    struct {
        const char* name;
        int type, top, w, h;
    } cases[] = {{"8 bits, three blocks", QX_PS_RGB8, 255, 160, 1500},
                 {"16 bits, one block", QX_PS_RGB16, 32768, 300, 200},
                 {"16 bits, three blocks", QX_PS_RGB16, 32768, 1500, 160}};
    for (const auto& c : cases) {
        const bool wide = c.type == QX_PS_RGB16;
        // The 4 bytes of padding keep 16-bit rows aligned to 2 bytes; the comparison below leaves
        // them out.
        const int rowBytes = 3 * c.w * (wide ? 2 : 1) + 4;
        std::vector<u8> src(size_t(rowBytes) * c.h), dst(src.size(), 7);
        std::mt19937 rng(11);
        for (int y = 0; y < c.h; ++y)
            for (int i = 0; i < 3 * c.w; ++i) {
                const unsigned v = rng() % unsigned(c.top + 1);
                u8* row = src.data() + size_t(y) * rowBytes;
                if (wide)
                    reinterpret_cast<u16*>(row)[i] = u16(v);
                else
                    row[i] = u8(v);
            }
        const HostImageJob job{c.type, src.data(), rowBytes, dst.data(), rowBytes, c.w, c.h,
                               nullptr, nullptr,    nullptr,  nullptr};
        DenoiseHandle* slot = nullptr;
        ASSERT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.0f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), 1)
            << c.name;
        int differ = 0;
        for (int y = 0; y < c.h; ++y)
            differ += std::memcmp(src.data() + size_t(y) * rowBytes, dst.data() + size_t(y) * rowBytes,
                                  size_t(rowBytes - 4)) != 0;
        EXPECT_EQ(differ, 0) << c.name << ": rows that changed";
    }
}

TEST(DenoiseHandle, HostImageBlocksProgressAndCancel)
{
    // 1500 rows make three blocks of 512, 495 rows apart.
    DenoiseHandle* slot = nullptr;
    Host8 all(160, 1500);
    Progress full;
    HostImageJob job = all.job(Progress::call, &full);
    ASSERT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.0f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), 1);
    // One block is worth 10000 / 3 = 3333 after rounding down, and the reports are multiples of
    // it, so the last is 9999 and not the total.
    EXPECT_EQ(full.reports, (std::vector<int>{3333, 6666, 9999}));

    Host8 cut(160, 1500, 7);
    Progress stop;
    stop.stopAt = 2;
    job = cut.job(Progress::call, &stop);
    EXPECT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.0f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), 0);
    EXPECT_EQ(stop.reports, (std::vector<int>{3333, 6666}));
    for (int y = 0; y < 1500; ++y) {
        const u8* row = cut.dst.data() + size_t(y) * cut.rowBytes;
        const bool written = std::any_of(row, row + 3 * 160, [](u8 v) { return v != 7; });
        // The second report comes before the second block is written. With that block dropped, the
        // 512 rows of the first are there, its 17 rows of overlap included, and the rest still
        // holds 7.
        ASSERT_EQ(written, y < 512) << "row " << y;
    }

    Host8 grey(160, 160);
    job = grey.job();
    // At strength 0 the size is no obstacle, so this -1 is for the pixel type.
    job.type = QX_PS_GRAY8;
    EXPECT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.0f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), -1);
    Host8 small(126, 200, 7);
    job = small.job();
    EXPECT_EQ(dnProcessHostImage(&job, kProfile, 0, &slot, 0.5f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), -1);
    EXPECT_EQ(small.dst, std::vector<u8>(small.dst.size(), 7));
    EXPECT_EQ(dnProcessHostImage(nullptr, kProfile, 0, &slot, 0.0f, 0, 0.5f, 0, 0.5f, 0, 0.5f, 0.5f, 0, 0.125f), -1);
    EXPECT_EQ(slot, nullptr);
}

// Out of memory at any point a handle call reaches, with every stage on,
// through the primitive allocators (the containers' fallback failing too) or
// through operator new: the call ends with a result or an engine code, never
// with anything else, and gives back what it made. A failure stays armed for
// the rest of the run, so the sweep ends at the first run that gets through.
// The first points are tried one by one, then points further and further
// apart through the engine's thousand, which repeat the same few allocations
// block after block; trying each would take minutes.
TEST(DenoiseHandle, OutOfMemoryEndsEveryCallWithACode)
{
    Host8 host(130, 128);
    const HostImageJob job = host.job();
    // The planes are worked on in place and carry over from run to run, in whatever state a failed
    // call leaves them; the checks look at codes and memory, not samples.
    Rgb img(127, 127);
    const struct {
        const char* name;
        std::function<int(DenoiseHandle**)> call;
    } calls[] = {
        {"dnEstimateProfile",
         [&](DenoiseHandle**) {
             float profile[6];
             return dnEstimateProfile(host.src.data(), QX_PS_RGB8, host.rowBytes, host.w, host.h, profile);
         }},
        {"dnHandlePrepare", [&](DenoiseHandle** slot) { return dnHandlePrepare(1, kProfile, 1, slot); }},
        {"dnProcessPlanes",
         [&](DenoiseHandle** slot) {
             return dnProcessPlanes(img.planes, kProfile, 1, slot, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                                    0.4f, 0.125f);
         }},
        {"dnProcessHostImage",
         [&](DenoiseHandle** slot) {
             return dnProcessHostImage(&job, kProfile, 1, slot, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.4f,
                                       0.125f);
         }},
    };
    const struct {
        const char* name;
        std::function<void(int)> arm;
    } injections[] = {
        {"primitive allocator", [](int after) { primSetAllocFailure({after, after < 0 ? -1 : 0}); }},
        {"operator new", [](int after) { failNewAfter(after); }},
    };
    for (const auto& c : calls) {
        // A run with no failure armed shows that the call succeeds, and has anything allocated
        // once per process in place before live blocks are counted.
        DenoiseHandle* warm = nullptr;
        ASSERT_EQ(c.call(&warm), 1) << c.name;
        ASSERT_EQ(dnHandleFree(warm), 1);
        for (const auto& in : injections) {
            int escaped = 0, tried = 0, after = 0;
            // The points are 0, 1, 2, 3, 4, 6, 8, 11, 14, 18 and so on, the step growing with a
            // quarter of the point. The run that gets through is counted in tried too, which is
            // why the message takes 1 off.
            for (bool through = false; !through; after += 1 + after / 4, ++tried) {
                ASSERT_LT(after, 5000) << c.name << ", " << in.name << ": no run got through";
                DenoiseHandle* slot = nullptr;
                const long long live = liveNewBlocks();
                int result = 0, code = 0;
                in.arm(after);
                try {
                    result = c.call(&slot);
                } catch (int thrown) {
                    // Engine errors are thrown as int and are allowed; what lands in the next
                    // handler, such as std::bad_alloc, is not.
                    code = thrown;
                } catch (...) {
                    ++escaped;
                }
                // Disarmed before the checks, since gtest may allocate and must not meet the armed
                // failure.
                in.arm(-1);
                through = result == 1 && code == 0;
                // The slot may hold a handle even after a failure. It belongs to the caller, so
                // the block count can be compared only once it is freed.
                EXPECT_EQ(dnHandleFree(slot), 1);
                EXPECT_EQ(liveNewBlocks(), live) << c.name << ", " << in.name << ": blocks left at point " << after;
            }
            EXPECT_EQ(escaped, 0) << c.name << ", " << in.name << ": failures that left without a code, of "
                                  << tried - 1 << " points";
        }
    }
}

} // namespace
