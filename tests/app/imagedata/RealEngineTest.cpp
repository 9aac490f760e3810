// Preview rendering through the real engine library, bound by path as the
// program binds it.
#include "EngineFixture.h"

#include "imagedata/MyImageData.h"
#include "support/displayConversions.h"

#include "fixtures.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The deviation serves as the measure of noise.
struct Stats {
    double mean = 0, sd = 0;
};

// The rectangle must not be empty and must lie inside the image. QRect::right() and bottom() are
// the last column and row themselves, hence the inclusive loops.
Stats greenStats(const QImage& img, const QRect& r)
{
    double sum = 0, sq = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const double v = qGreen(img.pixel(x, y));
            sum += v;
            sq += v * v;
        }
    const double n = double(r.width()) * r.height();
    Stats s;
    s.mean = sum / n;
    // Rounding can push the variance of a flat region slightly below zero, which would make the
    // square root NaN.
    s.sd = std::sqrt(std::max(0.0, sq / n - s.mean * s.mean));
    return s;
}

} // namespace

TEST_F(RealEngineTest, PreviewOfANoisyRegionAtDecimationsOneTwoAndFour)
{
    const int w = 161, h = 123;
    qxtest::Image plane(w, h, 3, 128.0f);
    qxtest::addNoise(plane, 12.0f, 7);
    std::vector<uint8_t> host = qxtest::toRgb8(plane);
    const int hostRowBytes = w * 3;
    QImage display(w, h, QImage::Format_ARGB32);
    rgb8ToQImage(w, h, host.data(), hostRowBytes, display.bits(), int(display.bytesPerLine()));
    const std::vector<uint8_t> original = host;

    for (int dec : {1, 2, 4}) {
        SCOPED_TRACE(dec);
        // A new dialog and image data for each decimation, so no pass starts from the result of
        // the one before.
        TestDialog dialog;
        dialog.params.MST = 0.8;
        MyImageData data(&dialog);
        data.setup(w, h, display.bits(), int(display.bytesPerLine()), host.data(), hostRowBytes, 1);
        QRect rect(9, 7, 128, 104);
        data.setInRectDec(rect, dec);
        data.doProc(dialog.getParamsPtr());

        const QImage* view = data.getViewImagePtr();
        const Stats before = greenStats(display, rect);
        const Stats after = greenStats(*view, rect);
        // The test compares statistics and not single pixels: the mean may shift by 4 levels at
        // most, and the noise must drop by more than 40 percent.
        EXPECT_NEAR(after.mean, before.mean, 4.0);
        EXPECT_LT(after.sd, before.sd * 0.6) << "before " << before.sd << " after " << after.sd;
        // The rectangle covers columns 9 to 136 and rows 7 to 110, so both points lie outside it.
        EXPECT_EQ(view->pixel(3, 3), display.pixel(3, 3));
        EXPECT_EQ(view->pixel(150, 115), display.pixel(150, 115));
        EXPECT_EQ(host, original); // previews never write the host rows
    }
}

TEST_F(RealEngineTest, LumaPreviewModeShowsGrey)
{
    const int w = 64, h = 48;
    std::vector<uint8_t> host(size_t(w) * h * 3);
    // Neighbouring samples differ, so the source is not grey already: pixel (10, 10) starts at
    // index 1950 and holds 170, 207 and 44.
    for (size_t i = 0; i < host.size(); ++i)
        host[i] = uint8_t((i * 37) % 200 + 20);
    QImage display(w, h, QImage::Format_ARGB32);
    rgb8ToQImage(w, h, host.data(), w * 3, display.bits(), int(display.bytesPerLine()));
    TestDialog dialog;
    dialog.mode = 1;
    MyImageData data(&dialog);
    data.setup(w, h, display.bits(), int(display.bytesPerLine()), host.data(), w * 3, 1);
    QRect rect(4, 4, 40, 30);
    data.doPreviewModeChanged(rect, 1, 0);
    const QRgb p = data.getViewImagePtr()->pixel(10, 10);
    EXPECT_EQ(qRed(p), qGreen(p));
    EXPECT_EQ(qGreen(p), qBlue(p));
}
