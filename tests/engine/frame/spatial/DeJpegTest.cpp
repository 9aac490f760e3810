/*
 * Exercises JPEG artefact reduction, which re-encodes shifted copies of an image and averages the
 * decoded results. Small templates pass 8-bit and 16-bit images to the plain and the smoothing
 * entry points, and a filter object takes float planes. Results are compared with references from
 * the fixtures: a single shifted round trip, a serial sum over all offsets, or the directional
 * filter run pass by pass. Later tests drive the shared sum with damaged streams and make one
 * allocation after another fail, checking that neither the sum nor the caller's pixels keep a
 * partial result.
 */
#include "frame/spatial/DejpegRGBFilter.h"
#include "core/errors.h"
#include "frame/spatial/deJpeg.h"

#include "frame/core/frameCore.h"
#include "frame/spatial/directionalFilters.h"

#include "engineErrors.h"
#include "rgbFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>

using namespace qxtest;

namespace {

using Rgb16 = Pixels<uint16_t>;

// Each strength is below the 0.05 at which a pass starts, so deJpegSmooth has to give the plain
// average with these.
const float kNoSmoothing[3] = {0.04f, 0.0f, 0.04f};
const float kUnitWeights[3] = {1.0f, 1.0f, 0.5f};

template <class T>
int deJpeg(Pixels<T>& img, int quality, int flags, int step)
{
    // The row stride is passed in elements, not bytes, for both depths. The return value is the
    // number of offsets averaged, 0 when the call is refused.
    return qz_deJpeg(sizeof(T) == 2, img.data.data(), img.channels, img.rowElems, img.width, img.height,
                     static_cast<unsigned char>(quality), flags, step);
}

template <class T>
int deJpegSmooth(Pixels<T>& img, int quality, int flags, int step, const float strength[3], const float maxWeight[3])
{
    return qz_deJpegSmooth(sizeof(T) == 2, img.data.data(), img.channels, img.rowElems, img.width, img.height,
                           static_cast<unsigned char>(quality), flags, step, strength, maxWeight);
}

// The host's 16-bit form of bytes b: 255 becomes 32768, anything else b * 128
// plus a low part of 0 .. 127 that the reduction drops.
Rgb16 widen(const Rgb8& img, int pixelStride = 3, int pad = 0)
{
    // The filler lands in the elements no channel uses, a fourth element per pixel or the row
    // padding, so a test can tell whether they were written.
    Rgb16 out(img.width, img.height, pixelStride, pad, 0xBEEF);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int b = img.at(x, y, c);
                // Byte 200 at x 1, y 2, channel 1 becomes 25600 + (37 + 22 + 5) % 128 = 25664. The
                // low part varies by position, so a reduction that let it through would show up in
                // the comparisons.
                out.at(x, y, c) = uint16_t(b == 255 ? 32768 : b * 128 + (x * 37 + y * 11 + c * 5) % 128);
            }
    return out;
}

// Same picture in another memory layout, with 0xE7 in the elements outside the three channels.
Rgb8 withStride(const Rgb8& img, int pixelStride, int pad)
{
    Rgb8 out(img.width, img.height, pixelStride, pad, 0xE7);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.at(x, y, c) = img.at(x, y, c);
    return out;
}

TEST(DeJpeg, OffsetCountFollowsTheShiftStep)
{
    const Rgb8 img = photoRgb("chelsea.png", 60, 60, 19, 14);
    using Entry = std::function<int(Rgb8&, int)>;
    // Both entry points are wrapped to one signature, so a single table of steps covers the two of
    // them.
    const Entry entries[2] = {[](Rgb8& p, int step) { return deJpeg(p, 40, 0x01, step); },
                              [](Rgb8& p, int step) {
                                  return deJpegSmooth(p, 40, 0x01, step, kNoSmoothing, kUnitWeights);
                              }};
    // Each axis of the 8 x 8 block takes 8 / step offsets, rounded up: step 3 gives 3 and so 9 in
    // all, step 7 gives 2 and so 4. From step 8 on a single offset is left; zero and negative
    // steps do nothing.
    for (const Entry& entry : entries)
        for (const auto& [step, count] : {std::pair{1, 64}, std::pair{2, 16}, std::pair{3, 9}, std::pair{4, 4},
                                          std::pair{7, 4}, std::pair{8, 1}, std::pair{9, 1}, std::pair{0, 0},
                                          std::pair{-1, 0}}) {
            Rgb8 p = img;
            EXPECT_EQ(entry(p, step), count) << "step " << step;
            if (count == 0) {
                // A count of 0 has to mean that the pixels are untouched.
                EXPECT_EQ(p.data, img.data) << "step " << step;
            }
        }
}

TEST(DeJpeg, OneOffsetIsTheReencodingOnTheBlockGrid)
{
    const Rgb8 img = photoRgb("coffee.png", 220, 120, 29, 21);
    struct Case {
        int flags, ycbcr, subsampling;
    };
    std::vector<Rgb8> results;
    // Each case pairs a flags value with the colour and subsampling settings the reference must
    // use for it; 0x02 goes with ycbcr 1 and subsampling 2.
    for (const Case c : {Case{0x10, 0, 0}, Case{0x02, 1, 2}, Case{0x21, 0, 1}}) {
        // Four elements per pixel and five of padding, while the reference is built from the
        // packed image, so the layout must not affect the result.
        Rgb8 got = withStride(img, 4, 5);
        ASSERT_EQ(deJpeg(got, 35, c.flags, 8), 1);
        // Step 8 leaves one offset, (-4, -4), and an average of one copy is that copy, so the
        // match is exact.
        const Rgb8 want = shiftedRoundTrip(img, -4, -4, c.ycbcr, c.subsampling, 35);
        EXPECT_EQ(maxDiff(got, want), 0) << std::hex << c.flags;
        results.push_back(want);
    }
    // If the settings made no difference to the references, the matches above could not show that
    // the flags are obeyed.
    EXPECT_GT(maxDiff(results[0], results[1]), 0) << "RGB 4:4:4 and YCbCr 4:2:0 differ";
}

TEST(DeJpeg, SmoothingIsThreeDirectionalPassesPerChannel)
{
    const Rgb8 img = photoRgb("chelsea.png", 150, 80, 45, 38);
    const float strength[3] = {6.0f, 4.0f, 3.0f}, maxWeight[3] = {1.5f, 1.2f, 1.0f};
    for (const bool wide : {false, true}) {
        Rgb8 narrowGot = img;
        Rgb16 wideGot = widen(img);
        const int count = wide ? deJpegSmooth(wideGot, 30, 0x02, 8, strength, maxWeight)
                               : deJpegSmooth(narrowGot, 30, 0x02, 8, strength, maxWeight);
        ASSERT_EQ(count, 1);

        // The reference starts from the same single re-encoding that step 8 gives, before any
        // smoothing.
        const Rgb8 decoded = shiftedRoundTrip(img, -4, -4, 1, 2, 30);
        // In the 16-bit case samples and strengths are both scaled by 128: a strength of 6 becomes
        // 768, and white becomes 32640, which still fits the signed 16-bit plane.
        const float m = wide ? 128.0f : 1.0f;
        // The passes go from the widest sigma to the narrowest. They work in place, each on the
        // output of the one before, so their order affects the result.
        const float sigmas[3] = {4.0f, 2.0f, 1.0f};
        int changed = 0;
        for (int c = 0; c < 3; ++c) {
            qxframe::PlaneBuffer<s16> plane;
            qxframe::allocPlane(plane, img.width, img.height);
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    plane.row(y)[x] = s16(decoded.at(x, y, c) * int(m));
            for (int pass = 0; pass < 3; ++pass) {
                const float sigma[2] = {sigmas[pass], sigmas[pass]};
                ASSERT_EQ(qxframe::tdwlsmooth_16s_C1IR(plane, sigma, 0, 4, strength[pass] * m, 3.0f, maxWeight[pass], 0.1f),
                          1);
            }
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x) {
                    // The signed plane may leave the pixel range after filtering, so the reference
                    // is limited before the comparison.
                    const int want = std::clamp<int>(plane.row(y)[x], 0, wide ? 32767 : 255);
                    const int got = wide ? wideGot.at(x, y, c) : narrowGot.at(x, y, c);
                    ASSERT_EQ(got, want) << (wide ? "16-bit " : "8-bit ") << x << "," << y << "," << c;
                    // Counts samples that differ from the unsmoothed decode; with none, the match
                    // would also hold for an entry that skipped the passes.
                    changed += want != std::clamp(decoded.at(x, y, c) * int(m), 0, wide ? 32767 : 255);
                }
        }
        EXPECT_GT(changed, 0) << "the passes smooth something";
    }
}

TEST(DeJpeg, WeakSmoothingSettingsGiveThePlainAverage)
{
    const Rgb8 img = photoRgb("coffee.png", 400, 200, 41, 33);
    // The strengths are compared in double precision, where a single-precision
    // 0.05 lies above 0.05 and smooths.
    const float strengths[2][3] = {{0.0499f, 0.0499f, 0.0499f}, {-1.0f, 0.0f, 0.04f}};
    // The weights vary, zero included, to show that they have no effect while the strengths are
    // too weak to start a pass.
    const float weights[2][3] = {{1.0f, 1.0f, 1.0f}, {0.0f, 0.5f, 1.0f}};
    Rgb8 plain = img;
    ASSERT_EQ(deJpeg(plain, 25, 0x02, 2), 16);
    for (int k = 0; k < 2; ++k) {
        Rgb8 smooth = img;
        ASSERT_EQ(deJpegSmooth(smooth, 25, 0x02, 2, strengths[k], weights[k]), 16);
        EXPECT_EQ(smooth.data, plain.data) << k;
    }
}

TEST(DeJpeg, FloatPlanesMatchTheBytes)
{
    const Rgb8 img = photoRgb("chelsea.png", 250, 150, 33, 27);
    Rgb8 bytes = img;
    ASSERT_EQ(deJpeg(bytes, 30, 0x02, 2), 16);

    std::unique_ptr<GIMG<float>> planes[3];
    for (int c = 0; c < 3; ++c) {
        planes[c] = std::make_unique<GIMG<float>>(img.width, img.height);
        // Scaled back by 255.5 the value is b + 0.25, clear of a whole-number boundary, so a
        // rounding error in the float cannot turn 100 into 99 when it is cut to an integer.
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                planes[c]->at(x, y) = (float(img.at(x, y, c)) + 0.25f) / 255.5f;
    }
    // The filter gets bare pointers and writes its result into the same planes; the unique_ptrs
    // keep ownership and must outlive the call.
    GIMG<float>* const ptrs[3] = {planes[0].get(), planes[1].get(), planes[2].get()};
    DejpegRGBFilter f;
    f.shiftStep = 2;
    f.quality = 30;
    // ycbcr 1 with subsampling 2 is what flags 0x02 selects in the byte call, and step and quality
    // agree too, so both sides average the same 16 copies.
    f.ycbcr = 1;
    f.subsampling = 2;
    ASSERT_EQ(f.Proc(ptrs), 16);
    // The byte result is a truncated average, so a difference of up to one level is allowed for
    // the fraction it drops.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                ASSERT_NEAR(planes[c]->at(x, y) * 255.5f, float(bytes.at(x, y, c)), 1.0f) << x << "," << y;
}

TEST(DeJpeg, SixteenBitPixelsFollowTheirTopByte)
{
    // A white band saturates the work image at 255.
    Rgb8 img = photoRgb("coffee.png", 100, 300, 27, 22);
    whiteTopRows(img, 4);
    // With one copy both depths hold the same whole level and match exactly. With 16 copies the
    // byte form drops the fraction and the 16-bit form keeps it: an average of 100.75 gives 100
    // and 12896, which is 96 above 12800 and within 128.
    for (const auto& [step, tolerance] : {std::pair{8, 0}, std::pair{2, 128}}) {
        Rgb8 narrow = img;
        Rgb16 wide = widen(img, 4, 3);
        ASSERT_EQ(deJpeg(narrow, 40, 0x02, step), step == 8 ? 1 : 16);
        ASSERT_EQ(deJpeg(wide, 40, 0x02, step), step == 8 ? 1 : 16);
        int maxWide = 0;
        for (int y = 0; y < img.height; ++y) {
            for (int x = 0; x < img.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    EXPECT_NEAR(wide.at(x, y, c), 128 * narrow.at(x, y, c), tolerance) << x << "," << y;
                    maxWide = std::max(maxWide, int(wide.at(x, y, c)));
                }
                // The fourth element of each pixel belongs to the caller and must keep the filler
                // that widen put there.
                ASSERT_EQ(wide.at(x, y, 3), 0xBEEF) << "fourth element";
            }
            // The same holds for the elements between the last pixel and the end of the row.
            for (int e = 4 * img.width; e < wide.rowElems; ++e)
                ASSERT_EQ(wide.row(y)[e], 0xBEEF) << "row padding";
        }
        // White goes in as 32768 and comes out as 255 * 128 = 32640, so the output never reaches
        // the input's white value.
        EXPECT_EQ(maxWide, 32640) << "white stays at 255 x 128";
    }
}

TEST(DeJpeg, SameResultAtOneAndSixteenThreads)
{
    const Rgb8 img = photoRgb("chelsea.png", 10, 10, 35, 26);
    Rgb8 one = img, many = img;
    EXPECT_EQ(withThreads(1, [&] { return deJpeg(one, 20, 0x01, 1); }), 64);
    EXPECT_EQ(withThreads(16, [&] { return deJpeg(many, 20, 0x01, 1); }), 64);
    EXPECT_EQ(one.data, many.data);
}

// The threads add their decoded rows into one sum in any order: the
// result is still the serial average truncated, bit for bit, and the serial
// driver of the smoothing variant gives it too.
TEST(DeJpeg, EqualsASerialWalkBitForBit)
{
    const Rgb8 img = photoRgb("coffee.png", 90, 140, 43, 27);
    int count = 0;
    // Colour setting 0, subsampling 0 and quality 30 correspond to flags 0x10 and quality 30 in
    // the calls below; the number of offsets comes back through the pointer.
    const std::vector<int> sum = serialWalkSum(img, 1, 0, 0, 30, &count);
    ASSERT_EQ(count, 64);
    // With 64 copies both factors, 1/64 and 2, are exact in float, as are the sums, at most 64 *
    // 255 = 16320. A sum of 6450 gives 100.78, stored as 100, and 12900 in 16 bits.
    const float scale[2] = {1.0f / float(count), 128.0f / float(count)};
    for (const int threads : {1, 16}) {
        Rgb8 narrow = img, smooth = img;
        Rgb16 wide = widen(img);
        ASSERT_EQ(withThreads(threads, [&] { return deJpeg(narrow, 30, 0x10, 1); }), count);
        ASSERT_EQ(withThreads(threads, [&] { return deJpeg(wide, 30, 0x10, 1); }), count);
        ASSERT_EQ(withThreads(threads, [&] { return deJpegSmooth(smooth, 30, 0x10, 1, kNoSmoothing, kUnitWeights); }),
                  count);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    const float s = float(sum[(size_t(y) * img.width + x) * 3 + c]);
                    ASSERT_EQ(narrow.at(x, y, c), uint8_t(s * scale[0])) << threads << " at " << x << "," << y;
                    ASSERT_EQ(smooth.at(x, y, c), uint8_t(s * scale[0])) << threads << " at " << x << "," << y;
                    ASSERT_EQ(wide.at(x, y, c), uint16_t(s * scale[1])) << threads << " at " << x << "," << y;
                }
    }
}

TEST(DeJpeg, ArtefactsOfALowQualityJpegAreReduced)
{
    for (const char* name : {"coffee.png", "chelsea.png"}) {
        const Rgb8 original = photoRgb(name, 160, 100, 160, 120);
        Rgb8 compressed = original;
        // Room for the compressed stream: six bytes per pixel, twice the raw size, and 4096 for
        // headers, 119296 bytes here.
        std::vector<uint8_t> jpeg(size_t(original.width) * original.height * 6 + 4096);
        ASSERT_EQ(jpegRoundTrip(compressed.data.data(), compressed.rowBytes(), compressed.width, compressed.height,
                                jpeg.data(), jpeg.size(), 1, 2, 20),
                  1);
        // The error of the compressed picture before any reduction is the mark that both depths
        // have to beat by 0.3 dB.
        const double before = psnrRgb(compressed, original, 255.0);

        Rgb8 narrow = compressed;
        ASSERT_EQ(deJpeg(narrow, 20, 0x02, 2), 16);
        EXPECT_GE(psnrRgb(narrow, original, 255.0), before + 0.3) << name << " 8-bit";

        Rgb16 wide(original.width, original.height), wideOriginal(original.width, original.height);
        // Multiplying by 128 scales the errors and the peak, 32640, alike, so the PSNR stays the
        // same and the 8-bit mark serves for the 16-bit run too.
        for (size_t i = 0; i < wide.data.size(); ++i) {
            wide.data[i] = uint16_t(compressed.data[i] * 128);
            wideOriginal.data[i] = uint16_t(original.data[i] * 128);
        }
        ASSERT_EQ(deJpeg(wide, 20, 0x02, 2), 16);
        EXPECT_GE(psnrRgb(wide, wideOriginal, 32640.0), before + 0.3) << name << " 16-bit";
    }
}

TEST(DeJpeg, RefusesPixelsItCannotAddress)
{
    Rgb8 img = smoothRgb(10, 8, 2);
    const Rgb8 before = img;
    u8* p = img.data.data();
    struct Case {
        void* pixels;
        int pixelStride, rowStride, width, height;
    };
    // In turn: no pixels, no width, no height, fewer than three elements per pixel, a row of 29
    // elements where 10 pixels need 30, a negative row stride, and a height of 2147483640, which
    // overflows int once 8 rows of padding are added.
    for (const Case c : {Case{nullptr, 3, 32, 10, 8}, Case{p, 3, 32, 0, 8}, Case{p, 3, 32, 10, 0},
                         Case{p, 2, 32, 10, 8}, Case{p, 3, 29, 10, 8}, Case{p, 3, -32, 10, 8},
                         Case{p, 3, 32, 10, std::numeric_limits<int>::max() - 7}}) {
        EXPECT_EQ(qz_deJpeg(0, c.pixels, c.pixelStride, c.rowStride, c.width, c.height, 50, 0, 2), 0);
        EXPECT_EQ(qz_deJpegSmooth(0, c.pixels, c.pixelStride, c.rowStride, c.width, c.height, 50, 0, 2,
                                  kNoSmoothing, kUnitWeights),
                  0);
    }
    EXPECT_EQ(img.data, before.data);
    EXPECT_EQ(deJpeg(img, 50, 0, 8), 1) << "a rowStride of exactly 3 * width + padding is taken";

    // The padded copy is wider than the 65,500 pixels a JPEG stream can hold.
    Rgb8 wide(65493, 2);
    for (size_t i = 0; i < wide.data.size(); ++i)
        wide.data[i] = uint8_t(i * 13);
    const Rgb8 wideBefore = wide;
    // 65493 + 8 = 65501 is one pixel over that limit. The only offset fails, so the count is 0 and
    // the pixels stay as they were.
    EXPECT_EQ(deJpeg(wide, 50, 0x02, 8), 0);
    EXPECT_EQ(deJpegSmooth(wide, 50, 0x02, 8, kNoSmoothing, kUnitWeights), 0);
    EXPECT_EQ(wide.data, wideBefore.data);
}

// A decode that fails part way has handed rows over to the shared sum already;
// they are taken back, so the sum is as it was and the copy is not counted.
TEST(DeJpeg, ACopyThatFailsPartWayLeavesTheSumAsItWas)
{
    const Rgb8 img = photoRgb("coffee.png", 140, 60, 45, 38);
    // Holds a bare pointer into img, so img has to outlive the sum. The row stride is in bytes
    // here, unlike in the qz_ calls.
    const dejpeg::Source src{img.data.data(), img.rowBytes(), img.width, img.height};
    dejpeg::SharedSum sum(src, {1, 2, 40}, [] { throw qxframe::MemoryException(); });
    const dejpeg::StreamBuffer jpeg(dejpeg::streamCapacity(img.width + 8, img.height + 8, 0), qxerr::FrameJpegBuffer);
    // Zeroing first is what lets the stream's end be found below: a JPEG stream ends in the
    // nonzero marker FF D9, so the last nonzero byte is its last byte.
    std::fill(jpeg.data(), jpeg.data() + jpeg.size(), u8(0));
    ASSERT_TRUE(sum.encodeShifted(-3, 2, jpeg));
    const std::vector<u8> whole(jpeg.data(), jpeg.data() + jpeg.size());
    size_t length = whole.size();
    while (length > 0 && whole[length - 1] == 0)
        --length;
    // Halfway through the entropy-coded data, which follows the scan header.
    size_t scan = 0;
    // Looks for FF DA, the start-of-scan marker. The bound leaves room to read the two length
    // bytes behind it.
    while (scan + 3 < length && !(whole[scan] == 0xFF && whole[scan + 1] == 0xDA))
        ++scan;
    ASSERT_LT(scan + 3, length);
    // The scan header's length is big-endian and counts its own two bytes but not the marker. With
    // 00 0C, which is 12, the entropy-coded data starts at scan + 14.
    const size_t data = scan + 2 + (size_t(whole[scan + 2]) << 8 | whole[scan + 3]);
    const size_t half = (data + length) / 2;

    // Rows are reached through the sum's own step and only 3 * width elements are read, so row
    // padding does not matter.
    const auto sumIsZero = [&] {
        for (int y = 0; y < img.height; ++y)
            for (int e = 0; e < 3 * img.width; ++e)
                if (primRow(sum.sum(), sum.sumStep(), y)[e] != 0)
                    return false;
        return true;
    };
    struct Case {
        const char* name;
        std::function<void(u8*)> damage;
    };
    const Case cases[] = {
        {"cut in half", [&](u8* s) { std::fill(s + half, s + whole.size(), u8(0)); }},
        {"corrupt entropy data",
         [&](u8* s) {
             // Inside entropy-coded data FF introduces a marker unless a zero byte follows. The
             // last two bytes are spared, so the end marker survives and the damage lies in the
             // data alone.
             for (size_t i = half; i < length - 2; i += 7)
                 s[i] = 0xFF;
         }},
        {"a second frame header",
         [&](u8* s) {
             // FF C0 opens a baseline frame header, which has no place inside a scan.
             s[half] = 0xFF;
             s[half + 1] = 0xC0;
         }},
    };
    for (const Case& c : cases) {
        // Every case starts from the intact stream, since the one before left its damage in the
        // buffer.
        std::copy(whole.begin(), whole.end(), jpeg.data());
        c.damage(jpeg.data());
        EXPECT_FALSE(sum.addDecoded(-3, 2, jpeg)) << c.name;
        EXPECT_EQ(sum.count(), 0) << c.name;
        EXPECT_TRUE(sumIsZero()) << c.name;
    }

    // The same sum object now takes the intact stream. With one copy counted the sum must equal
    // that copy's decode, so anything left over from the three failures would show.
    std::copy(whole.begin(), whole.end(), jpeg.data());
    ASSERT_TRUE(sum.addDecoded(-3, 2, jpeg));
    EXPECT_EQ(sum.count(), 1);
    const Rgb8 want = shiftedRoundTrip(img, -3, 2, 1, 2, 40);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(primRow(sum.sum(), sum.sumStep(), y)[3 * x + c], want.at(x, y, c)) << x << "," << y;
}

// What a call raised: an int code, -1 for MemoryException, 0 when it returned.
template <class F>
int raised(F&& f)
{
    try {
        // MemoryException passes through thrownCode and is turned into -1 here. The result of f is
        // not handed on, so callers store it from inside the lambda.
        return thrownCode(f);
    } catch (const qxframe::MemoryException&) {
        return -1;
    }
}

TEST(DeJpeg, AllocationFailuresRaiseAfterTheLoopAndLeaveThePixels)
{
    const Rgb8 img = photoRgb("coffee.png", 330, 30, 18, 17);
    const Rgb16 img16 = widen(img);
    using Call = std::function<int(Rgb8&, Rgb16&)>;
    struct Entry {
        const char* name;
        Call call;
        // Entry k belongs to the run in which k allocations succeed before one fails. Step 4 has
        // four offsets, hence four JPEG buffer codes where each offset allocates its own.
        std::vector<int> want; // codes raised by the k-th failing allocation, in turn
    };
    const float strength[3] = {4.0f, 3.0f, 2.0f}, maxWeight[3] = {1.5f, 1.5f, 1.5f};
    const int m = -1, j = qxerr::FrameJpegBuffer; // MemoryException, the JPEG buffer's code
    const Entry entries[4] = {
        // Work image, float sum and the threads' shared sum, then a JPEG
        // buffer per offset.
        {"8-bit", [](Rgb8& p, Rgb16&) { return deJpeg(p, 30, 0x02, 4); }, {m, m, m, j, j, j, j}},
        {"16-bit", [](Rgb8&, Rgb16& p) { return deJpeg(p, 30, 0x02, 4); }, {m, m, m, j, j, j, j}},
        // One JPEG buffer for all offsets.
        {"smoothing", [](Rgb8& p, Rgb16&) { return deJpegSmooth(p, 30, 0x02, 4, kNoSmoothing, kUnitWeights); },
         {m, m, m, j}},
        // Then the 16-bit images of the smoothing and the filter's own planes.
        {"smoothing on", [&](Rgb8& p, Rgb16&) { return deJpegSmooth(p, 30, 0x02, 4, strength, maxWeight); },
         {m, m, m, j, m, m, m, m}},
    };
    for (const Entry& e : entries) {
        std::vector<int> codes;
        for (int k = 0; k < 60; ++k) {
            Rgb8 p8 = img;
            Rgb16 p16 = img16;
            int count = 0;
            primSetAllocFailure({k, 0});
            // One thread makes the order of allocations fixed, so that the k-th failure hits the
            // same buffer every time.
            const int code = withThreads(1, [&] { return raised([&] { count = e.call(p8, p16); }); });
            // Switched off straight after the call, before the checks, so the failure cannot carry
            // over into other code.
            primSetAllocFailure({});
            // No error means the call needed at most k allocations; it must then have averaged all
            // four offsets, and the walk is over.
            if (code == 0) {
                EXPECT_EQ(count, 4) << e.name;
                break;
            }
            codes.push_back(code);
            // The other image is not passed on by the entry, so comparing both is harmless and
            // saves a case split.
            EXPECT_EQ(p8.data, img.data) << e.name << " failure " << k;
            EXPECT_EQ(p16.data, img16.data) << e.name << " failure " << k;
        }
        // Has to stop the test when too few failures were seen, because the next line copies
        // e.want.size() codes.
        ASSERT_GE(codes.size(), e.want.size()) << e.name;
        EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + e.want.size()), e.want) << e.name;
        // Allocations beyond the listed ones may vary in number, but each of them must raise
        // MemoryException.
        for (size_t k = e.want.size(); k < codes.size(); ++k)
            EXPECT_EQ(codes[k], -1) << e.name << " failure " << k;
    }
}

} // namespace
