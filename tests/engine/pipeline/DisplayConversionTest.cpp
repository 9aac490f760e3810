// The host image into the 32-bit display buffer: byte order, sample reduction,
// the copy and resample modes, and the result codes.
#include "DisplayTestHost.h"
#include "prim/prim.h"
#include "qxihushmark50.h"

#include <gtest/gtest.h>

namespace {

using qxtest::Display;
using qxtest::HostImage;
using qxtest::noisyHost;

// Pixels of the display inside w x h must be the host pixels (reduced to 8
// bits) in blue, green, red, 255 order; every other byte keeps the sentinel.
void expectCopied(const HostImage& host, const Display& d, int w, int h)
{
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.rowBytes; ++x) {
            const uint8_t got = d.bytes[size_t(y) * d.rowBytes + x];
            const int px = x / 4, c = x % 4;
            // Covers the rows below the image, the pixels to its right and the padding at the end
            // of each display row, since px runs past the width there.
            if (y >= h || px >= w) {
                ASSERT_EQ(got, Display::kSentinel) << x << "," << y;
                continue;
            }
            int want = 255;
            if (c < 3) {
                // Byte 0 of a display pixel is blue, which is host channel 2, so the channel order
                // is mirrored by 2 - c.
                const int v = host.get(px, y, 2 - c);
                // Full scale in the host format is 32768, and 32768 >> 7 is 256, one more than a
                // byte holds, hence the limit.
                want = host.type == QX_PS_RGB16 ? std::min(255, v >> 7) : v;
            }
            ASSERT_EQ(got, want) << "pixel " << px << "," << y << " byte " << c;
        }
}

TEST(DisplayCopy, BytesInDisplayOrderForBothSampleWidths)
{
    for (int type : {QX_PS_RGB8, QX_PS_RGB16}) {
        HostImage host = noisyHost(type, 37, 11, 3);
        Display d(37, 11);
        QXPSImage rec = host.record();
        ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, d.width, d.height, 1.0f), 1);
        expectCopied(host, d, 37, 11);
    }
}

TEST(DisplayCopy, SixteenBitSamplesReduceBySevenBitsAndSaturate)
{
    // The pairs sit on the borders of the reduction: 127 still gives 0 and 128 gives 1, so the
    // shift cuts and does not round. 65535 >> 7 is 511 and is held at 255.
    const int samples[][2] = {{0, 0}, {127, 0}, {128, 1}, {32767, 255}, {32768, 255}, {65535, 255}, {16384, 128}};
    const int n = int(std::size(samples));
    HostImage host = noisyHost(QX_PS_RGB16, n, 1);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            host.setRaw(i, 0, c, samples[i][0]);
    Display d(n, 1);
    QXPSImage rec = host.record();
    ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, n, 1, 1.0f), 1);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(d.rgb(i, 0, c), samples[i][1]) << samples[i][0];
}

TEST(DisplayCopy, WritesOnlyTheOverlapOfImageAndBuffer)
{
    // The image is wider but lower than the buffer, so both limits count: columns 80 to 99 are
    // dropped, and buffer rows 50 to 59 keep the sentinel.
    HostImage host = noisyHost(QX_PS_RGB8, 100, 50, 5);
    Display d(80, 60);
    QXPSImage rec = host.record();
    ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, 80, 60, 1.0f), 1);
    expectCopied(host, d, 80, 50);
}

TEST(DisplayScale, CopiesWithinOnePercentAndResamplesBeyond)
{
    HostImage host = noisyHost(QX_PS_RGB8, 41, 23, 9);
    QXPSImage rec = host.record();
    // Both ends of the range still copy, so the comparison has to include 0.99f and 1.01f as
    // floats.
    for (float scale : {0.99f, 1.0f, 1.01f}) {
        Display d(41, 23);
        ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, 41, 23, scale), 1);
        expectCopied(host, d, 41, 23);
    }
    // Resampled noise at almost the same size is smoothed, so it differs from
    // the copy somewhere.
    for (float scale : {0.989f, 1.011f}) {
        // The buffer has the size of the image in both calls, so a difference can only come from
        // the mode that the scale selects.
        Display d(41, 23), copy(41, 23);
        ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, 41, 23, scale), 1);
        ASSERT_EQ(PSImage2QImage(&rec, copy.data(), copy.rowBytes, 41, 23, 1.0f), 1);
        EXPECT_NE(d.bytes, copy.bytes) << scale;
    }
}

TEST(DisplayResample, LinearWithCentresAlignedAndEdgesHeld)
{
    // Two pixels 0 and 200 doubled: centres at -0.25 (held at 0), 0.25, 0.75, 1.25 (held at 1).
    HostImage host = noisyHost(QX_PS_RGB8, 2, 1);
    for (int c = 0; c < 3; ++c) {
        host.set(0, 0, c, c == 1 ? 200 : 0);
        host.set(1, 0, c, c == 1 ? 0 : 200);
    }
    Display d(4, 2);
    QXPSImage rec = host.record();
    ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, 4, 2, 2.0f), 1);
    // Target x reads source position (x + 0.5) / 2 - 0.5, so x = 1 gives 0.25 * 200 = 50 and x = 2
    // gives 0.75 * 200 = 150. Green runs the other way and is always 200 less red. The single
    // source row has no neighbour, so both target rows are equal.
    const int red[4] = {0, 50, 150, 200};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(d.rgb(x, y, 0), red[x]) << x;
            EXPECT_EQ(d.rgb(x, y, 1), 200 - red[x]) << x;
            EXPECT_EQ(d.rgb(x, y, 2), red[x]) << x;
            EXPECT_EQ(d.pixel(x, y)[3], 255);
        }
}

TEST(DisplayResample, FillsTheWholeBufferAtEverySizeAndMatchesAcrossSampleWidths)
{
    struct Case {
        int w, h;
        float scale;
        int dstW, dstH;
    };
    // The buffer size need not be the exact product: 101 * 0.5 is 50.5 for a width of 50, and 33 *
    // 0.3 is 9.9 for a width of 10. Whatever the rounding, the last column and row must be
    // written.
    const Case cases[] = {{101, 51, 0.5f, 50, 25}, {101, 51, 2.0f, 202, 102}, {33, 17, 0.3f, 10, 5},
                          {100, 60, 0.7f, 70, 42}, {7, 5, 3.3f, 23, 16}};
    for (const Case& k : cases) {
        // The 16-bit image carries changing low bits that the shift drops: 200 becomes something
        // from 25600 to 25727, and each of these reduces to 200. The outputs can be held to
        // equality because the samples are reduced before they are blended; blending at 16 bits
        // first could let the low bits alter a result.
        HostImage h8 = noisyHost(QX_PS_RGB8, k.w, k.h, 11), h16 = noisyHost(QX_PS_RGB16, k.w, k.h);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x)
                for (int c = 0; c < 3; ++c) // 16-bit samples that reduce to the 8-bit ones
                    h16.set(x, y, c, (h8.get(x, y, c) << 7) | ((x + c) & 127));
        Display d8(k.dstW, k.dstH), d16(k.dstW, k.dstH);
        QXPSImage r8 = h8.record(), r16 = h16.record();
        ASSERT_EQ(PSImage2QImage(&r8, d8.data(), d8.rowBytes, k.dstW, k.dstH, k.scale), 1);
        ASSERT_EQ(PSImage2QImage(&r16, d16.data(), d16.rowBytes, k.dstW, k.dstH, k.scale), 1);
        EXPECT_EQ(d8.bytes, d16.bytes) << k.w << "x" << k.h << " @" << k.scale;
        for (int y = 0; y < k.dstH; ++y) {
            for (int x = 0; x < k.dstW; ++x)
                ASSERT_EQ(d8.pixel(x, y)[3], 255) << x << "," << y;
            // The bytes after the last pixel of a row belong to the caller and must keep the
            // sentinel.
            for (int b = 4 * k.dstW; b < d8.rowBytes; ++b)
                ASSERT_EQ(d8.bytes[size_t(y) * d8.rowBytes + b], Display::kSentinel);
        }
    }
}

TEST(DisplayResample, FlatColourStaysFlat)
{
    HostImage host = noisyHost(QX_PS_RGB16, 64, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            // Reduces to 256 and has to be held at 255 before or during blending, or the byte
            // would wrap to 0.
            host.set(x, y, 0, 32768);
            host.set(x, y, 1, 12800); // 100 after reduction
            host.set(x, y, 2, 0);
        }
    Display d(29, 18);
    QXPSImage rec = host.record();
    // On a flat image the result equals the input only if the blending weights add up to exactly
    // one at each position; a small loss would show as 254 or 99.
    ASSERT_EQ(PSImage2QImage(&rec, d.data(), d.rowBytes, 29, 18, 0.45f), 1);
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 29; ++x) {
            ASSERT_EQ(d.rgb(x, y, 0), 255);
            ASSERT_EQ(d.rgb(x, y, 1), 100);
            ASSERT_EQ(d.rgb(x, y, 2), 0);
        }
}

// Both exports answer every refused input the same way and leave the buffer alone.
TEST(DisplayResult, RefusedImagesWriteNothing)
{
    HostImage host = noisyHost(QX_PS_RGB8, 20, 10);
    // The codes fall into two groups: -3 for a sample type that is not RGB, and -1001 for a record
    // whose pointer, size or row length cannot be right. The lambdas capture nothing, so they
    // convert to plain function pointers.
    struct Case {
        const char* what;
        void (*spoil)(QXPSImage&);
        int want;
    };
    const Case cases[] = {
        {"gray 8", [](QXPSImage& r) { r.type = QX_PS_GRAY8; }, -3},
        {"gray 16", [](QXPSImage& r) { r.type = QX_PS_GRAY16; }, -3},
        {"xrgb 8", [](QXPSImage& r) { r.type = QX_PS_XRGB8; }, -3},
        {"xrgb 16", [](QXPSImage& r) { r.type = QX_PS_XRGB16; }, -3},
        {"unknown type", [](QXPSImage& r) { r.type = 2; }, -3},
        {"null data", [](QXPSImage& r) { r.data = nullptr; }, -1001},
        {"zero width", [](QXPSImage& r) { r.width = 0; }, -1001},
        {"negative height", [](QXPSImage& r) { r.height = -4; }, -1001},
        {"short rows", [](QXPSImage& r) { r.rowBytes = 3 * r.width - 1; }, -1001},
        {"16-bit rows read as 8-bit", [](QXPSImage& r) { r.type = QX_PS_RGB16; }, -1001},
    };
    // A pair without profiles sends the colour-managed export through the same checks with no
    // conversion in play.
    IccProfilePair none{nullptr, 0, nullptr, 0};
    for (const Case& k : cases)
        for (float scale : {1.0f, 0.5f}) {
            // Built anew for each pass, because the previous one has damaged its record.
            QXPSImage rec = host.record();
            k.spoil(rec);
            Display a(20, 10), b(20, 10);
            EXPECT_EQ(PSImage2QImage(&rec, a.data(), a.rowBytes, 20, 10, scale), k.want) << k.what;
            EXPECT_EQ(PSImageICC2QImage(&none, &rec, b.data(), b.rowBytes, 20, 10, scale), k.want) << k.what;
            // A new Display holds nothing but the sentinel, so equality means that not one byte
            // was written, padding included.
            EXPECT_EQ(a.bytes, Display(20, 10).bytes) << k.what;
            EXPECT_EQ(b.bytes, Display(20, 10).bytes) << k.what;
        }
    Display d(20, 10);
    EXPECT_EQ(PSImage2QImage(nullptr, d.data(), d.rowBytes, 20, 10, 1.0f), -1001);
}

TEST(DisplayResult, AllocationFailureIsCaught)
{
    HostImage host = noisyHost(QX_PS_RGB8, 30, 20);
    QXPSImage rec = host.record();
    Display d(15, 10);
    IccProfilePair none{nullptr, 0, nullptr, 0};
    // The switch is global, so both results are stored and the switch is cleared before they are
    // checked. A failed allocation gives the same code as a bad record and must not leave the
    // export as an exception.
    primSetAllocFailure({0, 0});
    const int plain = PSImage2QImage(&rec, d.data(), d.rowBytes, 15, 10, 0.5f);
    const int managed = PSImageICC2QImage(&none, &rec, d.data(), d.rowBytes, 15, 10, 0.5f);
    primSetAllocFailure({});
    EXPECT_EQ(plain, -1001);
    EXPECT_EQ(managed, -1001);
}

TEST(DisplayResult, NoProfilesMeansNoColourManagement)
{
    HostImage host = noisyHost(QX_PS_RGB16, 31, 9, 4);
    QXPSImage rec = host.record();
    // The scale only selects the mode here, copy at 1.0 and resample at 0.6, while the buffers
    // keep the size of the image.
    for (float scale : {1.0f, 0.6f}) {
        Display plain(31, 9), managed(31, 9), nullPair(31, 9);
        IccProfilePair none{nullptr, 0, nullptr, 0};
        ASSERT_EQ(PSImage2QImage(&rec, plain.data(), plain.rowBytes, 31, 9, scale), 1);
        ASSERT_EQ(PSImageICC2QImage(&none, &rec, managed.data(), managed.rowBytes, 31, 9, scale), 1);
        // A null pair and a pair of null profiles count as the same case, and both must match the
        // plain export byte for byte.
        ASSERT_EQ(PSImageICC2QImage(nullptr, &rec, nullPair.data(), nullPair.rowBytes, 31, 9, scale), 1);
        EXPECT_EQ(managed.bytes, plain.bytes);
        EXPECT_EQ(nullPair.bytes, plain.bytes);
    }
}

} // namespace
