#include "frame/core/YuvFrameList.h"
#include "frame/core/planeOps.h"
#include "prim/primColour.h"

#include "framePlanes.h"

#include <gtest/gtest.h>

#include <string>

using namespace qxframe;
using namespace qxtest;

namespace {

// Row r of the plane holds r + 1 in every pixel, so a copied row names itself.
void numberedRows(PlaneBuffer<u8>& p, int w, int h)
{
    allocPlane(p, w, h);
    for (int y = 0; y < h; ++y)
        std::fill_n(p.row(y), w, u8(y + 1));
}

TEST(YuvFrameList, FieldsFollowTheFieldOrder)
{
    const struct {
        int order, field, height;
        int firstRow; // -1: refused; 0 or 1: every second row from there; 2: the whole frame
    } cases[] = {
        {2, 0, 10, 1}, {2, 1, 10, 0}, {2, 2, 10, -1}, {1, 0, 10, 0}, {1, 1, 10, 1}, {1, -1, 10, -1},
        {0, 5, 10, 2}, {3, 0, 10, -1}, {1, 0, 5, 0},   {1, 1, 5, 1},   {2, 0, 5, 1},
    };
    for (const auto& c : cases) {
        YuvFrameList list(12, c.height, 2, c.order);
        EXPECT_EQ(list.halfHeight, c.height / 2);
        PlaneBuffer<u8> src, dst;
        numberedRows(src, 12, c.height);
        allocPlane(dst, 3, 1);
        dst.row(0)[0] = 200;
        const std::string what = "order " + std::to_string(c.order) + " field " + std::to_string(c.field) +
                                 " height " + std::to_string(c.height);
        if (c.firstRow < 0) {
            EXPECT_EQ(list.getField(src, c.field, dst), 0) << what;
            EXPECT_EQ(dst.size, Size(3, 1));
            EXPECT_EQ(dst.row(0)[0], 200);
            continue;
        }
        ASSERT_EQ(list.getField(src, c.field, dst), 1) << what;
        const bool whole = c.firstRow == 2;
        ASSERT_EQ(dst.size, Size(12, whole ? c.height : c.height / 2)) << what;
        for (int r = 0; r < dst.size.height; ++r)
            EXPECT_EQ(dst.row(r)[11], whole ? r + 1 : 2 * r + c.firstRow + 1) << what << " row " << r;
    }
    // A source smaller than the frame is refused.
    YuvFrameList list(12, 10, 1, 1);
    PlaneBuffer<u8> small, dst;
    numberedRows(small, 12, 9);
    EXPECT_EQ(list.getField(small, 0, dst), 0);
    EXPECT_EQ(dst.size, Size());
}

TEST(YuvFrameList, SlotsAreCreatedOnceAndSurviveFailures)
{
    YuvFrameList list(7, 5, 3, 0);
    PlaneBuffer<u8> rgb, other;
    allocPlanePixels(rgb, 7, 5, 3);
    fillRandom(rgb, 2, 0, 255, 3);
    allocPlanePixels(other, 8, 5, 3);
    EXPECT_EQ(list.setRgbFrame(1, other), 0);
    EXPECT_EQ(list.setRgbFrame(3, rgb), 0);
    EXPECT_EQ(list.setRgbFrame(-1, rgb), 0);
    EXPECT_FALSE(list.y[1]);

    ASSERT_EQ(list.setRgbFrame(1, rgb), 1);
    const u8* planes = list.y[1]->data;
    ASSERT_EQ(list.setRgbFrame(1, rgb), 1);
    EXPECT_EQ(list.y[1]->data, planes);
    // Y, U and V as the packed conversion gives them.
    PlaneBuffer<u8> yuv;
    allocPlanePixels(yuv, 7, 5, 3);
    primRgbToYuv8u(rgb.data, rgb.step, yuv.data, yuv.step, {7, 5});
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            ASSERT_EQ(list.y[1]->row(y)[x], yuv.row(y)[3 * x]);
            ASSERT_EQ(list.u[1]->row(y)[x], yuv.row(y)[3 * x + 1]);
            ASSERT_EQ(list.v[1]->row(y)[x], yuv.row(y)[3 * x + 2]);
        }

    // A failure building any of the three planes leaves the slot empty, and
    // it fills on the next call.
    for (int ok : {0, 1, 2}) {
        {
            AllocFailureScope failing(ok);
            EXPECT_THROW(list.setRgbFrame(2, rgb), MemoryException) << ok;
        }
        EXPECT_FALSE(list.y[2] || list.u[2] || list.v[2]) << ok;
    }
    ASSERT_EQ(list.setRgbFrame(2, rgb), 1);
    EXPECT_EQ(firstDifference(*list.v[2], *list.v[1]), "");
}

struct Planes {
    PlaneBuffer<float> y, u, v;
    Planes(int w, int h, float yv, float uv, float vv)
    {
        for (auto [p, value] : {std::pair{&y, yv}, std::pair{&u, uv}, std::pair{&v, vv}}) {
            allocPlane(*p, w, h);
            setPlane_32f(value, *p);
        }
    }
};

TEST(ViewParams, RendersNeutralChromaAsGreyAtThePixelAspect)
{
    Planes p(120, 70, 90.0f, 128.0f, 128.0f);
    for (int x = 0; x < 120; ++x)
        p.y.row(20)[x] = float(x); // a ramp row inside the region
    ViewParams view;
    view.roi = Rect(10, 15, 100, 50);
    PlaneBuffer<u8> out;
    view.renderRgb(p.y, p.u, p.v, out);
    ASSERT_EQ(out.size, Size(100, 50));
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            const int grey = y == 5 ? x + 10 : 90;
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(out.row(y)[3 * x + c], grey) << x << "," << y << " sample " << c;
        }

    const struct {
        float aspect;
        Size size;
    } aspects[] = {{1.00005f, {100, 50}}, {1.5f, {150, 50}}, {0.5f, {100, 100}}, {0.0f, {100, 50}},
                   {-2.0f, {100, 50}}};
    Planes flat(120, 70, 90.0f, 128.0f, 128.0f);
    for (const auto& a : aspects) {
        view.pixelAspect = a.aspect;
        view.renderRgb(flat.y, flat.u, flat.v, out);
        EXPECT_EQ(out.size, a.size) << a.aspect;
        EXPECT_EQ(out.row(a.size.height - 1)[3 * a.size.width - 1], 90) << a.aspect;
    }

    // Gains and offsets, before the rounding to 8 bits: Y 90 x 1.5 - 10, U
    // and V at their neutral values however the chroma gain is set.
    view = ViewParams();
    view.lumaGain = 1.5f;
    view.lumaOffset = -10.0f;
    view.chromaGain = 3.0f;
    view.renderRgb(flat.y, flat.u, flat.v, out);
    ASSERT_EQ(out.size, Size(120, 70));
    EXPECT_EQ(out.row(3)[4], 125);
    EXPECT_EQ(out.row(3)[5], 125);
    // uCentre moves U's neutral point to 128 x uCentre: at 1.5 the plane's
    // 128 lies 3 x 64 below it and blue drops to 0; at 0.5 as far above.
    view.uCentre = 1.5f;
    view.renderRgb(flat.y, flat.u, flat.v, out);
    EXPECT_EQ(out.row(3)[2], 0);
    EXPECT_EQ(out.row(3)[0], 125);
    view.uCentre = 0.5f;
    view.renderRgb(flat.y, flat.u, flat.v, out);
    EXPECT_EQ(out.row(3)[2], 255);

    // A region outside the planes renders nothing.
    view = ViewParams();
    view.roi = Rect(100, 0, 30, 10);
    PlaneBuffer<u8> none;
    view.renderRgb(flat.y, flat.u, flat.v, none);
    EXPECT_EQ(none.size, Size());
}

} // namespace
