/*
 * Checks the exchange of pixels between a host's interleaved buffers and the engine's planes. A
 * type number selects the layout, that is channel count, sample size and a possible leading filler
 * sample, and the converters derive their addressing from it. Tests read host pixels into float or
 * 16-bit planes, sometimes change them, and write them back to see what is restored, clamped or
 * left alone. Other cases cover blocks that reach past the image, planes allocated on demand and
 * images centred in larger planes.
 */
#include "core/channelTransfer.h"
#include "core/hostImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(HostLayout, TypeTable)
{
    struct Row {
        int type, channels, bytesPerChannel, colourPixel, pixel;
    };
    // Types 5 and 6 have three colours but four samples per pixel, the first being filler. Types 7
    // and 8 have one channel and so no colour pixel size. Types without a layout report 0 channels
    // but still 1 byte per channel, so that size alone does not tell whether a type is handled.
    const Row rows[] = {{1, 3, 1, 3, 3}, {3, 3, 2, 6, 6}, {5, 3, 1, 4, 4}, {6, 3, 2, 8, 8},
                        {7, 1, 1, 0, 1}, {8, 1, 2, 0, 2}, {0, 0, 1, 0, 0}, {2, 0, 1, 0, 0},
                        {4, 0, 1, 0, 0}, {9, 0, 1, 0, 0}};
    u8 base[64];
    for (const Row& r : rows) {
        EXPECT_EQ(psChannels(r.type), r.channels) << r.type;
        EXPECT_EQ(psBytesPerChannel(r.type), r.bytesPerChannel) << r.type;
        EXPECT_EQ(psBytesPerColourPixel(r.type), r.colourPixel) << r.type;
        u8* p = psPixelAddress(r.type, base, 1000, 2, 3);
        if (r.pixel)
            EXPECT_EQ(p, base + 3000 + 2 * r.pixel) << r.type;
        else
            EXPECT_EQ(p, nullptr) << r.type;
    }
    // The row offset is computed in 64 bits.
    EXPECT_EQ(psPixelAddress(3, base, 60000, 0, 60000) - base, 3600000000LL);
}

TEST(HostConvert, EightBitRoundTripIsExactForEveryLayout)
{
    const int w = 37, h = 11;
    for (int type : {1, 5}) {
        // The 5 spare bytes make the row stride differ from width times pixel size, so a converter
        // that ignored the stride would drift from row to row.
        const int bpp = psBytesPerPixel(type), rb = w * bpp + 5;
        std::vector<u8> host(size_t(rb) * h), orig;
        std::mt19937 rng(7);
        for (auto& b : host)
            b = u8(rng());
        orig = host;
        GIMG<float> a(w, h), b(w, h), c(w, h);
        GIMG<float>* planes[3] = {&a, &b, &c};
        ASSERT_EQ(psDataToP3_32f(type, host.data(), rb, planes), 1);
        // Samples are read as (v + 0.49) / 256. A 200 becomes 200.49 / 256, and scaled back by 256
        // it gives 200 whether it is cut or rounded, because the bias stays below half a step.
        EXPECT_NEAR(a.row(0)[0], (orig[type == 5 ? 1 : 0] + 0.49f) / 256.0f, 1e-7);
        // Clearing the buffer makes sure that a matching byte was really written back and not just
        // left over.
        std::memset(host.data(), 0, host.size());
        if (type == 5) // byte 0 of each pixel is carried along untouched
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    host[size_t(y) * rb + 4 * x] = orig[size_t(y) * rb + 4 * x];
        ASSERT_EQ(psFromP3_32f(planes, type, host.data(), rb), 1);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w * bpp; ++x)
                ASSERT_EQ(host[size_t(y) * rb + x], orig[size_t(y) * rb + x]) << type << " " << x << "," << y;

        IMG3<float> img(w, h);
        ASSERT_EQ(psRegionToC3_32f(type, orig.data(), rb, 0, 0, img), 1);
        std::vector<u8> back = orig;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 3; ++k)
                    back[size_t(y) * rb + x * bpp + (type == 5 ? 1 : 0) + k] = 0;
        ASSERT_EQ(psFromC3_32f(img, type, back.data(), rb), 1);
        // This compares whole rows, so the filler bytes and the 5 spare bytes per row must also
        // come through unchanged.
        EXPECT_EQ(back, orig) << type;
    }
}

TEST(HostConvert, SixteenBitClampsAndKeepsFillerSamples)
{
    // Type 3: 32768 is full scale; 1.5 writes back clamped, negatives as 0.
    std::vector<u16> px = {32768, 0, 1000};
    GIMG<float> a(1, 1), b(1, 1), c(1, 1);
    GIMG<float>* planes[3] = {&a, &b, &c};
    psDataToP3_32f(3, reinterpret_cast<u8*>(px.data()), 6, planes);
    EXPECT_FLOAT_EQ(a.row(0)[0], 32768.49f / 32768.0f);
    a.row(0)[0] = 1.5f;
    b.row(0)[0] = -0.2f;
    psFromP3_32f(planes, 3, reinterpret_cast<u8*>(px.data()), 6);
    // The third sample was not edited: it reads as 1000.49 / 32768 and returns as 1000.
    EXPECT_EQ(px, (std::vector<u16>{32768, 0, 1000}));

    // Type 6: the first sample of each pixel is never written; colours clamp.
    std::vector<u16> px6 = {0xBEEF, 100, 200, 300, 0xCAFE, 5, 6, 7};
    GIMG<float> r(2, 1), g(2, 1), bl(2, 1);
    GIMG<float>* p6[3] = {&r, &g, &bl};
    psDataToP3_32f(6, reinterpret_cast<u8*>(px6.data()), 16, p6);
    // Pixel 1 gets a red above full scale, which must come back as 32768 without touching the
    // 0xCAFE in front of it.
    r.row(0)[1] = 2.0f;
    psFromP3_32f(p6, 6, reinterpret_cast<u8*>(px6.data()), 16);
    EXPECT_EQ(px6, (std::vector<u16>{0xBEEF, 100, 200, 300, 0xCAFE, 32768, 6, 7}));
}

TEST(HostConvert, BlockPastTheEdgeRepeatsLastColumnAndRow)
{
    const int W = 20, H = 20;
    std::vector<u8> host(W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < 3; ++c)
                host[(y * W + x) * 3 + c] = u8(y * 10 + x + c);
    // A 16x16 block at (10, 10) of a 20x20 image finds just 10 columns and 10 rows, so offsets 10
    // to 15 must repeat offset 9, host column or row 19.
    GIMG<float> a(16, 16), b(16, 16), c(16, 16);
    GIMG<float>* planes[3] = {&a, &b, &c};
    ASSERT_EQ(psBlockToP3_32f(1, host.data(), W * 3, W, H, 10, 10, planes), 1);
    GIMG<float> grey(16, 16);
    std::vector<u8> g(W * H);
    for (int i = 0; i < W * H; ++i)
        g[i] = host[i * 3];
    ASSERT_EQ(psBlockToP1_32f(7, g.data(), W, W, H, 10, 10, grey), 1);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int hx = 10 + std::min(x, 9), hy = 10 + std::min(y, 9);
            const float v = float(hy * 10 + hx);
            EXPECT_FLOAT_EQ(a.row(y)[x], (v + 0.49f) / 256.0f) << x << "," << y;
            EXPECT_FLOAT_EQ(c.row(y)[x], (v + 2 + 0.49f) / 256.0f);
            // The single-channel reader adds no bias, unlike the three-channel one above.
            EXPECT_FLOAT_EQ(grey.row(y)[x], v / 256.0f);
        }
}

TEST(HostConvert, BiasedConvertersAddTheBlockBias)
{
    // The bias the handle's way back takes off is the one the converters add.
    EXPECT_EQ(psBlockBias(QX_PS_RGB8), 0.49f / 256.0f);
    EXPECT_EQ(psBlockBias(QX_PS_RGB16), 0.49f / 32768.0f);
    // With zero input the bias is all that remains, so exact equality can be tested. Two rows of
    // 12 bytes hold two 16-bit pixels each, and the 8-bit case uses half of every row.
    const u8 zeros[48] = {};
    for (int type : {QX_PS_RGB8, QX_PS_RGB16}) {
        GIMG<float> a(2, 2), b(2, 2), c(2, 2);
        GIMG<float>* planes[3] = {&a, &b, &c};
        ASSERT_EQ(psBlockToP3_32f(type, const_cast<u8*>(zeros), 12, 2, 2, 0, 0, planes), 1);
        for (GIMG<float>* p : planes)
            EXPECT_EQ(p->row(1)[1], psBlockBias(type)) << type;
        IMG3<float> img(2, 2);
        ASSERT_EQ(psRegionToC3_32f(type, const_cast<u8*>(zeros), 12, 0, 0, img), 1);
        EXPECT_EQ(img.row(1)[5], psBlockBias(type)) << type;
    }
}

TEST(HostConvert, UnhandledTypesAndRegionPlanes)
{
    u8 host[64] = {};
    GIMG<float> a(2, 2), b(2, 2), c(2, 2);
    GIMG<float>* planes[3] = {&a, &b, &c};
    for (int type : {0, 2, 4, 9}) {
        EXPECT_EQ(psDataToP3_32f(type, host, 6, planes), 0);
        EXPECT_EQ(psFromP3_32f(planes, type, host, 6), 0);
        EXPECT_EQ(psDataToP1_32f(type, host, 6, a), 0);
    }
    // Empty slots are filled with new planes, which then belong to the caller and are deleted at
    // the end.
    GIMG<float>* slots[3] = {nullptr, nullptr, nullptr};
    EXPECT_EQ(psRegionToP3_32f(1, host, 12, 4, 4, 1, 1, 2, 2, slots), 3);
    GIMG<float>* first = slots[0];
    EXPECT_EQ(psRegionToP3_32f(1, host, 12, 4, 4, 0, 0, 2, 2, slots), 3);
    // A request of the same size must reuse the plane already in the slot.
    EXPECT_EQ(slots[0], first);
    // Type 2 has no colour layout, yet the call returns 3 and fits the planes to the new 3x1 size.
    // The result therefore does not show that pixels were converted.
    EXPECT_EQ(psRegionToP3_32f(2, host, 12, 4, 4, 0, 0, 3, 1, slots), 3);
    EXPECT_EQ(slots[0]->width, 3);
    for (auto* p : slots)
        delete p;
}

TEST(HostConvert, ExpandAndReducePlanes)
{
    const u8 in[3] = {0, 1, 255};
    u16 wide[3];
    expandPlane_8u16u(in, 3, 3, 1, wide, 6);
    // Widening follows (v + 1) * 128: 0 gives 128, 1 gives 256 and 255 gives 32768.
    EXPECT_EQ(std::vector<int>(wide, wide + 3), (std::vector<int>{128, 256, 32768}));
    const u16 src[6] = {0, 191, 192, 320, 40000, 32768};
    u8 out[6];
    reducePlane_16u8u(src, 12, 6, 1, out, 6);
    // The results fit v / 128 - 1, rounded half to even and limited to 0..255: 192 gives 0.5 and
    // so 0, 320 gives 1.5 and so 2, and 40000 is limited to 255.
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 0, 2, 255, 255}));
    EXPECT_EQ(canAllocImages3_32f(8, 8, 20), 1);
    EXPECT_EQ(canAllocImages3_32f(8, 8, 0), 1);
}

TEST(ChannelTransfer, SingleChannelRoundTripAndScales)
{
    const int w = 5, h = 3;
    std::vector<u8> host(w * h * 3);
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = u8(i * 17);
    const std::vector<u8> orig = host;
    GIMG<short> plane(w, h);
    qxPSGet1Ch(0, host.data(), w * 3, w, h, plane, 7); // channel 7 -> 2
    // Byte 5 is channel 2 of pixel 1. It holds 5 * 17 = 85, and with the factor 127 used here the
    // plane gets 10795.
    EXPECT_EQ(plane.row(0)[1], orig[5] * 127);
    qxPSSet1Ch(0, host.data(), w * 3, w, h, plane, 2);
    EXPECT_EQ(host, orig);

    std::vector<u16> h16 = {40000, 1, 2};
    GIMG<short> p16(1, 1);
    qxPSGet1Ch(1, h16.data(), 6, 1, 1, p16, -1);
    // A channel below 0 is taken as 0, and 40000 is limited to the largest short.
    EXPECT_EQ(p16.row(0)[0], 32767);
    p16.row(0)[0] = -5;
    qxPSSet1Ch(1, h16.data(), 6, 1, 1, p16, 0);
    EXPECT_EQ(h16[0], 0);
}

TEST(ChannelTransfer, ThreePlanesAreCentred)
{
    std::vector<u8> host(100 * 50 * 3, 255);
    GIMG<short> a(256, 256), b(256, 256), c(256, 256);
    GIMG<short>* planes[3] = {&a, &b, &c};
    for (auto* p : planes)
        primSet16(-1, p->roi, p->step, p->size());
    qxRGBPSToP3(0, host.data(), 300, 100, 50, planes);
    // The 100x50 image starts at ((256 - 100) / 2, (256 - 50) / 2) = (78, 103) and ends at (177,
    // 152). The rows just outside must keep the -1 fill.
    EXPECT_EQ(a.row(103)[78], 255 << 7);
    EXPECT_EQ(a.row(102)[78], -1);
    EXPECT_EQ(c.row(152)[177], 255 << 7);
    EXPECT_EQ(c.row(153)[177], -1);
    // Values beyond the 8-bit range on the way back: 32767 must give 255, and a negative sample 0.
    a.row(103)[78] = 32767;
    b.row(103)[78] = -4;
    qxRGBP3ToPS(planes, 0, host.data(), 300, 100, 50);
    EXPECT_EQ(host[0], 255);
    EXPECT_EQ(host[1], 0);
}

} // namespace
