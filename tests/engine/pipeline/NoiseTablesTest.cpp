/*
 * Exercises the pair of lookup tables that reshape sample levels according to a noise model, and
 * the colour conversions that run host pixels through them. The conversions place an image in the
 * middle of 256 x 256 planes, so several tests work out that offset to find their pixels. Identity
 * tables, built from zero levels, isolate the colour arithmetic. Real noise levels are used where
 * limiting, masking or row alignment is under test.
 */
#include "pipeline/noiseTables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Holds a table pair and a reference into it. The pair must be declared before the reference,
// because members are initialised in declaration order and t is bound by calling pair.get().
struct Tables {
    NoiseTablePair pair;
    NoiseTables& t = pair.get();
    float build(float d, float m, float h) { return buildNoiseTables(t, d, m, h, 0.95f); }
};

TEST(NoiseTables, NegligibleLevelsGiveIdentity)
{
    // Zero, tiny and negative levels are treated alike: build returns 0 and the tables leave
    // values as they are.
    const float cases[][3] = {{0, 0, 0}, {1e-7f, 0, 0}, {-1, -1, -1}};
    for (const auto& c : cases) {
        Tables tb;
        EXPECT_EQ(tb.build(c[0], c[1], c[2]), 0.0f);
        for (int i = 0; i < kNoiseTableSize; i += 97) {
            ASSERT_EQ(tb.t.forward[i], i);
            ASSERT_EQ(tb.t.inverse[i], i);
        }

        // Steps of 97 go from 32689 to 32786, so the last level needs its own check.
        EXPECT_EQ(tb.t.forward[32767], 32767);
    }
}

TEST(NoiseTables, InverseUndoesForward)
{
    const float cases[][3] = {{0.02f, 0.02f, 0.02f}, {0.05f, 0.01f, 0.03f}, {0.005f, 0.03f, 0.08f}};
    for (const auto& c : cases) {
        Tables tb;
        tb.build(c[0], c[1], c[2]);
        const short* f = tb.t.forward;
        EXPECT_EQ(f[32767], 32767);
        // Several inputs may share one forward value. f[i + 1] > f[i] marks the last of such a
        // run, and the inverse has to return that largest index. The loop ends at 32766 because it
        // reads one entry ahead.
        for (int i = 0; i < 32767; ++i) {
            ASSERT_LE(f[i], f[i + 1]) << i;
            if (f[i + 1] > f[i]) {
                ASSERT_EQ(tb.t.inverse[f[i]], i) << "i " << i;
            }
        }
        // Round trip through both tables stays within one forward step.
        for (int v = 0; v < 32768; v += 37)
            ASSERT_NEAR(f[tb.t.inverse[v]], v, 2) << v;
    }
}

TEST(NoiseTables, FlatModelIsSteeperNearTheClippedEnds)
{
    Tables tb;
    const float mid = tb.build(0.02f, 0.02f, 0.02f);
    const short* f = tb.t.forward;
    // Rise of the table over 100 input levels, used as a measure of slope. The same span at either
    // end must rise by more.
    const int middle = f[16500] - f[16400];
    EXPECT_GT(f[100] - f[0], middle);
    EXPECT_GT(f[32767] - f[32667], middle);
    // Slope 1 in the middle: noise of 0.02 stays 0.02 there.
    EXPECT_NEAR(middle, 100, 3);
    EXPECT_NEAR(mid, 0.02f, 0.001f);
}

// A 100 x 50 image centred in 256 x 256 planes, edges replicated outwards.
TEST(NoiseTables, PlanesCentreTheImageAndReplicateItsEdges)
{
    Tables tb;
    tb.build(0, 0, 0);
    const int w = 100, h = 50;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(size_t(y) * w + x) * 3 + c] = uint8_t((x + 2 * y + 40 * c) % 256);
    GIMG<short> py(256, 256), pu(256, 256), pv(256, 256);
    GIMG<short>* planes[3] = {&py, &pu, &pv};
    NoiseTables* t3[3] = {&tb.t, &tb.t, &tb.t};
    qxRGBToYUV(rgb.data(), w * 3, w, h, planes, t3);

    // The image is centred: (256 - 100) / 2 = 78 and (256 - 50) / 2 = 103.
    const int offX = 78, offY = 103;
    for (int k = 0; k < 3; ++k) {
        const GIMG<short>& p = *planes[k];
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                // Clamping gives the nearest image pixel: column 0 must equal column 78, and
                // column 255 must equal column 177.
                const int sx = std::min(std::max(x, offX), offX + w - 1);
                const int sy = std::min(std::max(y, offY), offY + h - 1);
                ASSERT_EQ(p.at(x, y), p.at(sx, sy)) << k << " " << x << "," << y;
            }
    }
    std::vector<uint8_t> back(rgb.size(), 0);
    qxYUVToRGB(planes, back.data(), w * 3, w, h, t3);
    // Truncation on the way in and the rounding of the plane values may move
    // a colour by one step.
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(int(back[i]) - int(rgb[i])), 1) << i;
}

TEST(NoiseTables, GreyComesBackUnchanged)
{
    Tables tb;
    tb.build(0, 0, 0);
    std::vector<uint8_t> rgb(256 * 3);
    for (int v = 0; v < 256; ++v)
        rgb[3 * v] = rgb[3 * v + 1] = rgb[3 * v + 2] = uint8_t(v);
    GIMG<short> py(256, 256), pu(256, 256), pv(256, 256);
    GIMG<short>* planes[3] = {&py, &pu, &pv};
    NoiseTables* t3[3] = {&tb.t, &tb.t, &tb.t};
    // The image is as wide as the plane, so column v holds grey v. Its single row lands at (256 -
    // 1) / 2 = 127.
    qxRGBToYUV(rgb.data(), 256 * 3, 256, 1, planes, t3);
    for (int v = 0; v < 256; ++v) {
        // Grey has no colour difference, so luma is the 8-bit value times 128, up to 32640, and
        // the way back can be exact.
        EXPECT_EQ(py.at(v, 127), 128 * v);
        EXPECT_EQ(pu.at(v, 127), 0);
        EXPECT_EQ(pv.at(v, 127), 0);
    }
    std::vector<uint8_t> back(rgb.size());
    qxYUVToRGB(planes, back.data(), 256 * 3, 256, 1, t3);
    EXPECT_EQ(back, rgb);
}

TEST(NoiseTables, EightBitOutputTakesTheNearestLevel)
{
    Tables tb;
    tb.build(0, 0, 0);
    // The wanted level is (y + 64) / 128 rounded down: 63 gives 0, 64 gives 1, 12863 gives 100 and
    // 12864 gives 101. From 32704 on this would be 256, so the result has to be limited to 255.
    const struct {
        short y;
        uint8_t want;
    } cases[] = {{0, 0}, {63, 0}, {64, 1}, {12799, 100}, {12863, 100}, {12864, 101}, {32704, 255}, {32767, 255}};
    const int n = int(std::size(cases));
    GIMG<short> py(256, 256), pu(256, 256), pv(256, 256);
    GIMG<short>* planes[3] = {&py, &pu, &pv};
    NoiseTables* t3[3] = {&tb.t, &tb.t, &tb.t};
    // With both colour planes at 0 the output channels equal Y, which lets one expected value
    // serve all three.
    primSet16(0, pu.roi, pu.step, pu.roiSize());
    primSet16(0, pv.roi, pv.step, pv.roiSize());
    // A one-row image of n pixels sits at ((256 - n) / 2, 127).
    for (int i = 0; i < n; ++i)
        py.at((256 - n) / 2 + i, 127) = cases[i].y;
    std::vector<uint8_t> back(size_t(n) * 3);
    qxYUVToRGB(planes, back.data(), n * 3, n, 1, t3);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(back[size_t(3 * i + c)], cases[i].want) << "Y " << cases[i].y << " channel " << c;
}

TEST(NoiseTables, ReconstructionIsLimitedBeforeTheLookup)
{
    Tables tb;
    tb.build(0.01f, 0.02f, 0.03f);
    GIMG<short> py(256, 256), pu(256, 256), pv(256, 256);
    GIMG<short>* planes[3] = {&py, &pu, &pv};
    NoiseTables* t3[3] = {&tb.t, &tb.t, &tb.t};
    // Filling whole planes makes the position of the single output pixel irrelevant. Red is Y plus
    // a share of V, which passes 32767 and must be limited before it is used as an index. Green
    // loses 0.581 * 10000 = 5810 and stays in range.
    primSet16(32767, py.roi, py.step, py.roiSize());
    primSet16(0, pu.roi, pu.step, pu.roiSize());
    primSet16(10000, pv.roi, pv.step, pv.roiSize());
    HostU16 out[3];
    qxYUVToRGB(planes, out, 6, 1, 1, t3);
    EXPECT_EQ(out[0], tb.t.inverse[32767]);
    EXPECT_EQ(out[1], tb.t.inverse[32767 - 5810]);
}

TEST(NoiseTables, GreenDifferenceMaskKeepsOrReplacesTheOriginal)
{
    Tables tb;
    tb.build(0.01f, 0.02f, 0.03f);
    const int w = 37, h = 9;
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t((i * 53) % 256);
    GIMG<short> pg(256, 256), pb(256, 256), pr(256, 256);
    GIMG<short>* planes[3] = {&pg, &pb, &pr};
    // The planes hold green and two differences from it, so halving the green plane below shifts
    // the other two channels as well.
    qxPSRGBToGDbDr(false, rgb.data(), w * 3, w, h, planes, &tb.t);
    // Change the planes so the plain inverse differs from the host samples.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            pg.at(x, y) = short(pg.at(x, y) / 2);

    GIMG<unsigned char> mask(256, 256);
    // The conversion reads the buffer it writes: with a mask, the host samples already there are
    // the original it can keep. Hence each call gets a fresh copy of rgb.
    std::vector<uint8_t> plain = rgb;
    qxGDbDrToPSRGB(planes, false, plain.data(), w * 3, w, h, &tb.t, nullptr, 1.0f);

    // Mask 255 keeps the host samples, mask 0 takes the values from the planes. One step of
    // difference is allowed for rounding.
    primSet8u(255, mask.roi, mask.step, mask.roiSize());
    std::vector<uint8_t> kept = rgb;
    qxGDbDrToPSRGB(planes, false, kept.data(), w * 3, w, h, &tb.t, &mask, 1.0f);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(int(kept[i]) - int(rgb[i])), 1) << i;

    primSet8u(0, mask.roi, mask.step, mask.roiSize());
    std::vector<uint8_t> replaced = rgb;
    qxGDbDrToPSRGB(planes, false, replaced.data(), w * 3, w, h, &tb.t, &mask, 1.0f);
    for (size_t i = 0; i < rgb.size(); ++i)
        ASSERT_LE(std::abs(int(replaced[i]) - int(plain[i])), 1) << i;
    // Gives the two checks above their meaning: if the planes led back to rgb, keeping and
    // replacing would look the same.
    EXPECT_NE(plain, rgb);
}

// 16-bit host rows may start at any byte: copied to an odd address with an odd
// row step, they give the planes and, written back with and without a mask,
// the samples of the aligned copy.
TEST(NoiseTables, GreenDifferenceSixteenBitRowsAtAnOddAddress)
{
    Tables tb;
    tb.build(0.01f, 0.02f, 0.03f);
    // A row takes 222 bytes and the odd step is 223, so the rows begin at offsets 1, 224, 447 and
    // so on, odd and even in turn.
    const int w = 37, h = 9, rowBytes = 6 * w, oddStep = rowBytes + 1;
    std::vector<uint16_t> host(size_t(w) * h * 3);
    // The modulus keeps the samples in 0..32768, both ends included.
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = uint16_t((i * 7919) % 32769);
    // Copies bytes, since 16-bit samples may not be accessed through a misaligned pointer.
    // Assigning afresh also drops what an earlier write-back left in the buffer.
    auto toOdd = [&](std::vector<uint8_t>& odd) {
        odd.assign(1 + size_t(oddStep) * h, 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(odd.data() + 1 + size_t(oddStep) * y, host.data() + size_t(3 * w) * y, size_t(rowBytes));
    };
    // Compares the pixel bytes and leaves out the spare byte after each row.
    auto samePixels = [&](const std::vector<uint16_t>& aligned, const std::vector<uint8_t>& odd) {
        for (int y = 0; y < h; ++y)
            if (std::memcmp(odd.data() + 1 + size_t(oddStep) * y, aligned.data() + size_t(3 * w) * y,
                            size_t(rowBytes)) != 0)
                return false;
        return true;
    };

    GIMG<short> ag(256, 256), ab(256, 256), ar(256, 256), og(256, 256), ob(256, 256), orr(256, 256);
    GIMG<short>* a[3] = {&ag, &ab, &ar};
    GIMG<short>* o[3] = {&og, &ob, &orr};
    std::vector<uint8_t> odd;
    toOdd(odd);
    qxPSRGBToGDbDr(true, host.data(), rowBytes, w, h, a, &tb.t);
    qxPSRGBToGDbDr(true, odd.data() + 1, oddStep, w, h, o, &tb.t);
    // Covers the full planes, so the replicated surroundings are compared along with the image.
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(std::memcmp(a[k]->roiRow(y), o[k]->roiRow(y), 256 * sizeof(short)), 0) << k << " " << y;
    // The write-back changes the samples only when the planes differ from them.
    for (GIMG<short>* g : {&ag, &og})
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                g->at(x, y) = short(g->at(x, y) / 2);

    GIMG<unsigned char> mask(256, 256);
    // Values between 0 and 255 mix host sample and plane value, so the masked result also depends
    // on reading the odd rows correctly.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            mask.at(x, y) = static_cast<unsigned char>((x * 29 + y * 11) % 256);
    for (GIMG<unsigned char>* m : {static_cast<GIMG<unsigned char>*>(nullptr), &mask}) {
        // The write-back works in place, so both copies are restored from host before each run.
        std::vector<uint16_t> aligned = host;
        toOdd(odd);
        qxGDbDrToPSRGB(a, true, aligned.data(), rowBytes, w, h, &tb.t, m, 0.5f);
        qxGDbDrToPSRGB(o, true, odd.data() + 1, oddStep, w, h, &tb.t, m, 0.5f);
        // If nothing had changed, equal buffers would say nothing about the write path.
        EXPECT_NE(aligned, host);
        EXPECT_TRUE(samePixels(aligned, odd)) << (m ? "with" : "without") << " a mask";
    }
}

} // namespace
