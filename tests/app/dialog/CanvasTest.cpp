/*
 * Shows test images in a real canvas widget and in the navigator, sends them mouse events, and
 * checks zoom, origin, signals and painted pixels. The canvas keeps an origin, the device position
 * of the image's top left corner, and its coordinate transforms, panning, selection and drawing
 * all work from that origin and the zoom. The navigator is tested alone first and then connected
 * to a canvas, where a view change moves its frame and a drag of the frame moves the canvas. Most
 * expected positions follow from the image and canvas sizes given to make.
 */
#include "dialog/ImageView.h"
#include "dialog/NavView.h"
#include "dialog/QxImage.h"

#include "GuiTestSupport.h"

#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

namespace {

// Holds the image and the canvas that points to it. The image is declared first, so it is
// destroyed last and the canvas never outlives its pixels.
class CanvasTest : public GuiTest
{
protected:
    // Replaces the canvas of an earlier call, so a pointer returned before is dead after the next
    // make. The exposure check is an EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value.
    QxImage* make(int iw, int ih, int cw, int ch)
    {
        m_image = quadrants(iw, ih);
        m_canvas = std::make_unique<QxImage>(&m_image);
        m_canvas->resize(cw, ch);
        m_canvas->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_canvas.get()));
        return m_canvas.get();
    }

    // One move of the mouse to p with the button held.
    static void moveTo(QWidget* w, QPoint p, Qt::MouseButton held = Qt::LeftButton)
    {
        // A move names no button as its cause and carries the held one in the button state, as Qt
        // delivers it. sendEvent returns after the widget has handled the event, so a test can
        // check the result at once.
        QMouseEvent move(QEvent::MouseMove, p, w->mapToGlobal(p), Qt::NoButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &move);
    }

    // A pan drag in steps of at most 20 pixels, as a mouse delivers it.
    void drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(w, button, {}, from);
        const QPoint d = to - from;
        // Rounds the longer side up to whole steps: 21 pixels take 2 moves, 5 pixels take 1. With
        // equal end points there are no moves, just press and release. The last step lands exactly
        // on the end point.
        const int steps = (std::max(std::abs(d.x()), std::abs(d.y())) + 19) / 20;
        for (int i = 1; i <= steps; ++i)
            moveTo(w, from + d * i / steps, button);
        QTest::mouseRelease(w, button, {}, to);
    }

    QImage m_image;
    std::unique_ptr<QxImage> m_canvas;
};

} // namespace

TEST_F(CanvasTest, ZoomIsHeldBetweenFitAndFourWithItsDecimation)
{
    struct Case {
        // The fit zoom is 800 / 4000 = 0.2, and requests below it, 0.0 included, end there. The
        // decimation is a whole number, so 0.3 gives 3 although 1 / 0.3 is 3.33.
        double requested, zoom;
        int dec;
    } const cases[] = {{0.1, 0.2, 5}, {0.0, 0.2, 5}, {8.0, 4.0, 1}, {0.5, 0.5, 2},
                       {0.3, 0.3, 3}, {1.0, 1.0, 1}, {2.5, 2.5, 1}};
    QxImage* c = make(4000, 3000, 800, 600);
    EXPECT_DOUBLE_EQ(c->getFitZoom(), 0.2);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.requested);
        c->setZoom(k.requested);
        EXPECT_DOUBLE_EQ(c->getZoom(), k.zoom);
        EXPECT_EQ(c->getViewImageDec(), k.dec);
    }
    // The fit zoom never exceeds 1: a small image stays at 100 %.
    EXPECT_DOUBLE_EQ(make(300, 200, 500, 400)->getFitZoom(), 1.0);
}

TEST_F(CanvasTest, SameZoomEmitsNothingAndAChangeReportsTheView)
{
    QxImage* c = make(1000, 800, 400, 300);
    c->setZoom(1.0);
    SignalLog views(c, &QxImage::viewRectChanged);
    // Differences under a thousandth count as the same zoom: no signal is sent and the stored zoom
    // stays exactly 1.0.
    c->setZoom(1.0009);
    c->setZoom(0.9991);
    EXPECT_EQ(views.count(), 0);
    EXPECT_DOUBLE_EQ(c->getZoom(), 1.0);
    c->setZoom(0.5);
    ASSERT_GE(views.count(), 1);
    EXPECT_EQ(std::get<0>(views.last()), c->getViewImageRect());
    EXPECT_EQ(std::get<1>(views.last()), 2);
}

TEST_F(CanvasTest, SmallViewIsCentredLargeViewLeavesNoBand)
{
    QxImage* small = make(300, 200, 500, 400);
    // The free space is split evenly: (500 - 300) / 2 and (400 - 200) / 2 are both 100.
    EXPECT_EQ(small->origin(), QPoint(100, 100));
    EXPECT_EQ(small->getViewImageRect(), QRect(0, 0, 300, 200));

    QxImage* c = make(2000, 1500, 400, 300);
    c->setMouseMode(QxImage::MMODE_PAN);
    // No zoom is set here. The canvas starts at 100 %, so the view is 2000 x 1500, and the corner
    // origins expected further down depend on that.
    const QSize view = c->getViewImageSize();
    for (const QPoint& d : {QPoint(5000, 5000), QPoint(-5000, -5000), QPoint(-5000, 5000)}) {
        SCOPED_TRACE(d.x());
        drag(c, QPoint(200, 150), QPoint(200, 150) + d);
        const QPoint o = c->origin();
        // An origin at or below zero leaves no band on the left and top. Origin plus view size
        // reaching the canvas size leaves none on the right and bottom.
        EXPECT_LE(o.x(), 0);
        EXPECT_LE(o.y(), 0);
        EXPECT_GE(o.x() + view.width(), c->width());
        EXPECT_GE(o.y() + view.height(), c->height());
    }
    // Six drags of 380 x 280 add up to 2280 x 1680, more than the 1600 x 1200 the view can travel,
    // so the corner is reached from any starting point.
    for (int i = 0; i < 6; ++i)
        drag(c, QPoint(10, 10), QPoint(390, 290));
    EXPECT_EQ(c->origin(), QPoint(0, 0));
    for (int i = 0; i < 6; ++i)
        drag(c, QPoint(390, 290), QPoint(10, 10));
    EXPECT_EQ(c->origin(), QPoint(400 - 2000, 300 - 1500));
    EXPECT_EQ(c->getViewImageRect(), QRect(1600, 1200, 400, 300));
}

TEST_F(CanvasTest, ZoomKeepsTheVisibleCentre)
{
    QxImage* c = make(2000, 1500, 400, 300);
    c->setZoom(1.0);
    QPoint offset(-700, -500); // shows the part around image point (900, 650)
    c->updateOrigPositionWithOffset(offset);
    const QPoint before = c->getViewImageRect().center();
    // Every zoom is compared with the centre from before the first one, so rounding errors may not
    // add up over the four changes.
    for (double z : {2.0, 3.0, 1.5, 1.0}) {
        c->setZoom(z);
        const QPoint after = c->getViewImageRect().center();
        EXPECT_LE(std::abs(after.x() - before.x()), 1) << z;
        EXPECT_LE(std::abs(after.y() - before.y()), 1) << z;
    }
}

TEST_F(CanvasTest, TransformsRoundHalvesUpAndInvertEachOther)
{
    QxImage* c = make(20, 10, 500, 400); // zoom 1, centred at (240, 195)
    c->setZoom(2.0);                    // view 40 x 20, origin (230, 190)
    ASSERT_EQ(c->origin(), QPoint(230, 190));
    // Halves go towards the larger number on both sides of zero: 2.5 becomes 3, but -2.5 becomes
    // -2, not -3.
    EXPECT_EQ(c->transformFromDeviceToImageCoordinates(QPoint(235, 190)), QPoint(3, 0));  // 2.5
    EXPECT_EQ(c->transformFromDeviceToImageCoordinates(QPoint(225, 185)), QPoint(-2, -2)); // -2.5
    EXPECT_EQ(c->transformFromImageToDeviceCoordinates(QPoint(7, 3)), QPoint(244, 196));
    EXPECT_EQ(c->transformFromImageToDeviceCoordinates(QPointF(0.25, 0.75)), QPointF(230.5, 191.5));
    for (const QPoint& p : {QPoint(0, 0), QPoint(19, 9), QPoint(-4, 12)})
        EXPECT_EQ(c->transformFromDeviceToImageCoordinates(
                      c->transformFromImageToDeviceCoordinates(p)),
                  p);
    // The corner pixels are mapped, not the size. The last pixel (19, 9) goes to 230 + 38 and 190
    // + 18, so the result is 39 wide, not 40.
    EXPECT_EQ(c->transformFromImageToDeviceCoordinates(QRect(0, 0, 20, 10)),
              QRect(QPoint(230, 190), QPoint(268, 208)));
}

TEST_F(CanvasTest, PaintShowsTheImageWhereTheTransformSays)
{
    QxImage* c = make(400, 300, 300, 300); // fit 0.75: view 300 x 225, centred vertically
    // Zero asks for the fit zoom. The view is then 225 high in a canvas of 300, which leaves about
    // 37 rows of background above it, so row 5 shows no image.
    c->setZoom(0);
    ASSERT_DOUBLE_EQ(c->getZoom(), 0.75);
    const QImage shot = c->grab().toImage();
    auto at = [&](int x, int y) {
        return QColor(shot.pixel(c->transformFromImageToDeviceCoordinates(QPoint(x, y))));
    };
    EXPECT_EQ(at(20, 20), kQuadrant[0]);
    EXPECT_EQ(at(380, 20), kQuadrant[1]);
    EXPECT_EQ(at(20, 280), kQuadrant[2]);
    EXPECT_EQ(at(380, 280), kQuadrant[3]);
    // Above the centred image the background shows.
    EXPECT_EQ(QColor(shot.pixel(150, 5)), c->palette().color(QPalette::Light));

    c->setZoom(2.0); // the centre of the image: the four quadrants meet there
    const QImage zoomed = c->grab().toImage();
    // The image centre sits at (150, 150), and 10 screen pixels are 5 image pixels at this zoom,
    // so the two probes fall in opposite quadrants.
    EXPECT_EQ(QColor(zoomed.pixel(140, 140)), kQuadrant[0]);
    EXPECT_EQ(QColor(zoomed.pixel(160, 160)), kQuadrant[3]);
}

// Below 100 % every screen pixel is one image pixel, never an average of
// several: a one-pixel checker stays black and white, where a smoothed
// reduction shows it grey.
TEST_F(CanvasTest, BelowFullSizePixelsAreShownUnsmoothed)
{
    m_image = QImage(400, 300, QImage::Format_RGB32);
    for (int y = 0; y < m_image.height(); ++y)
        for (int x = 0; x < m_image.width(); ++x)
            m_image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    m_canvas = std::make_unique<QxImage>(&m_image);
    m_canvas->resize(200, 150); // fit 0.5
    m_canvas->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_canvas.get()));
    // 0.5 takes every second pixel, while 0.75 is no whole reduction, where smoothing would be
    // most tempting to a painter.
    for (double zoom : {0.5, 0.75}) {
        m_canvas->setZoom(zoom);
        ASSERT_DOUBLE_EQ(m_canvas->getZoom(), zoom);
        const QImage shot = m_canvas->grab().toImage();
        int mixed = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const int grey = qGray(shot.pixel(x, y));
                // The source holds pure black and pure white, so any other grey can only come from
                // mixing pixels.
                mixed += grey != 0 && grey != 255;
            }
        EXPECT_EQ(mixed, 0) << zoom;
    }
}

TEST_F(CanvasTest, PanClickWithinFourPixelsIsASmallMovement)
{
    QxImage* c = make(2000, 1500, 400, 300);
    c->setZoom(1.0);
    c->setMouseMode(QxImage::MMODE_PAN);
    QSignalSpy small(c, &QxImage::smallMouseMovement);
    QSignalSpy pressed(c, &QxImage::mousePressedOnImage);
    // The limit applies to each axis alone: (4, 4) still counts although its diagonal is longer
    // than 4, and 5 on one axis does not. A click without movement is no small movement either.
    struct Case {
        QPoint to;
        int smallCount;
    } const cases[] = {{QPoint(103, 96), 1}, {QPoint(104, 104), 1}, {QPoint(105, 100), 0},
                       {QPoint(100, 100), 0}};
    for (const auto& k : cases) {
        small.clear();
        pressed.clear();
        drag(c, QPoint(100, 100), k.to);
        EXPECT_EQ(small.count(), k.smallCount) << k.to.x() << "," << k.to.y();
        // One signal comes from the press, with true, and one from the release, with false,
        // however far the mouse went.
        ASSERT_EQ(pressed.count(), 2);
        EXPECT_TRUE(pressed.at(0).at(0).toBool());
        EXPECT_FALSE(pressed.at(1).at(0).toBool());
    }
    // Other buttons do not pan.
    const QPoint o = c->origin();
    pressed.clear();
    drag(c, QPoint(100, 100), QPoint(200, 200), Qt::RightButton);
    EXPECT_EQ(c->origin(), o);
    EXPECT_EQ(pressed.count(), 0);
}

TEST_F(CanvasTest, SlowDragPansAtHighZoom)
{
    QxImage* c = make(2000, 1500, 400, 300);
    c->setZoom(4.0);
    c->setMouseMode(QxImage::MMODE_PAN);
    const QPoint o = c->origin();
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(100, 100));
    // At zoom 4 a move of one screen pixel is a quarter of an image pixel. If each move were
    // rounded to image pixels by itself, the whole drag could be lost; together the 40 moves make
    // 10 image pixels.
    for (int x = 101; x <= 140; ++x)
        moveTo(c, QPoint(x, 100));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(140, 100));
    // The image follows the mouse to within half an image pixel.
    EXPECT_LE(std::abs(c->origin().x() - o.x() - 40), 2);
}

TEST_F(CanvasTest, SelectionBelowFourPixelsIsEmpty)
{
    QxImage* c = make(300, 200, 500, 400); // zoom 1, origin (100, 100)
    c->setMouseMode(QxImage::MMODE_SELECT);
    SignalLog rois(c, &QxImage::setRoi);

    drag(c, QPoint(150, 150), QPoint(152, 159)); // 3 x 10 pixels
    // One short side is enough to make the selection empty, although the other side is 10 pixels
    // long.
    EXPECT_FALSE(c->isSelectionOn());
    ASSERT_GE(rois.count(), 1);
    EXPECT_EQ(std::get<0>(rois.last()), QRect(0, 0, 0, 0));

    drag(c, QPoint(150, 150), QPoint(170, 180));
    EXPECT_TRUE(c->isSelectionOn());
    EXPECT_EQ(std::get<0>(rois.last()), QRect(QPoint(50, 50), QPoint(70, 80)));
    // Outlined in white dashes over a solid black line, not filled.
    const QImage shot = c->grab().toImage();
    int white = 0, black = 0;
    for (int x = 150; x <= 170; ++x) {
        const QColor px(shot.pixel(x, 150));
        white += px == QColor(Qt::white);
        black += px == QColor(Qt::black);
    }
    EXPECT_GE(white, 6);
    EXPECT_GE(black, 4);
    // The top edge covers x from 150 to 170, which is 21 pixels. The sum shows that each of them
    // is pure black or pure white, with no gap and no blended colour.
    EXPECT_EQ(white + black, 21);
    EXPECT_EQ(QColor(shot.pixel(160, 165)), kQuadrant[0]);

    // Dragged past the image's edge the selection is cut at the edge.
    drag(c, QPoint(350, 250), QPoint(490, 390));
    // The drag ends at image point (390, 290), outside the 300 x 200 image, so the corner becomes
    // the last pixel (299, 199).
    EXPECT_EQ(std::get<0>(rois.last()), QRect(QPoint(250, 150), QPoint(299, 199)));
}

TEST_F(CanvasTest, DrawModeReportsStrokesInImageCoordinates)
{
    QxImage* c = make(300, 200, 500, 400); // zoom 1, origin (100, 100)
    c->setLineWidth(7);
    SignalLog lines(c, &QxImage::drawAlphaLine);
    drag(c, QPoint(110, 120), QPoint(130, 120));
    // A new canvas draws without a mode being set. The press reports a line of no length, the 20
    // pixel drag makes one move, and the release repeats the last point with a width of -1 to mark
    // the end of the stroke.
    ASSERT_EQ(lines.count(), 3);
    EXPECT_EQ(lines.calls[0], std::make_tuple(QPoint(10, 20), QPoint(10, 20), 7, 0));
    EXPECT_EQ(lines.calls[1], std::make_tuple(QPoint(10, 20), QPoint(30, 20), 7, 0));
    EXPECT_EQ(lines.calls[2], std::make_tuple(QPoint(30, 20), QPoint(30, 20), -1, 0));
    lines.clear();
    c->setAutoComp(true);
    QTest::mouseClick(c, Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 100));
    // A shift click draws from the end of the previous stroke, (30, 20), to the clicked point.
    // With automatic computing on, the end mark is -2 instead of -1.
    EXPECT_EQ(lines.calls[0], std::make_tuple(QPoint(30, 20), QPoint(50, 0), 7, 0));
    EXPECT_EQ(std::get<2>(lines.calls[1]), -2);

    c->setMouseMode(QxImage::MMODE_FLOOD);
    SignalLog floods(c, &QxImage::drawAlphaFlood);
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(150, 150));
    QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(50, 50)); // outside the image
    ASSERT_EQ(floods.count(), 1);
    EXPECT_EQ(std::get<0>(floods.last()), QPoint(50, 50));
}

// ---------------------------------------------------------------- navigator

TEST_F(CanvasTest, NavigatorThumbnailFitsTheBox)
{
    // The scale is the smaller of 240 / width and 180 / height. The side that sets it gets the
    // full box length, and the other comes out as its whole part plus one: 101 * 180 / 999 = 18.2
    // gives 19, and 3000 * 0.045 = 135 gives 136.
    struct Case {
        QSize image;
        double scale;
        QSize thumb;
    } const cases[] = {{{4000, 3000}, 0.06, {240, 181}},
                       {{3000, 4000}, 0.045, {136, 180}},
                       {{240, 90}, 1.0, {240, 91}},
                       {{101, 999}, 180.0 / 999, {19, 180}}};
    for (const auto& k : cases) {
        QImage img(k.image, QImage::Format_ARGB32);
        img.fill(Qt::gray);
        NavView nav(&img);
        EXPECT_DOUBLE_EQ(nav.scale(), k.scale);
        EXPECT_EQ(nav.thumbnailSize(), k.thumb);
        EXPECT_EQ(nav.viewRect(), QRect(QPoint(0, 0), k.thumb));
    }
}

TEST_F(CanvasTest, NavigatorDragMovesTheCanvasTheOtherWay)
{
    QImage img(4000, 3000, QImage::Format_ARGB32);
    img.fill(Qt::gray);
    NavView nav(&img);
    nav.show();
    SignalLog moves(&nav, &NavView::moveOrig);
    QSignalSpy completed(&nav, &NavView::panningCompleted);

    QTest::mousePress(&nav, Qt::RightButton, {}, QPoint(100, 100));
    QTest::mouseRelease(&nav, Qt::RightButton, {}, QPoint(106, 100));
    EXPECT_EQ(moves.count(), 0);
    EXPECT_EQ(completed.count(), 0);

    QTest::mousePress(&nav, Qt::LeftButton, {}, QPoint(100, 100));
    moveTo(&nav, QPoint(106, 100));
    QTest::mouseRelease(&nav, Qt::LeftButton, {}, QPoint(106, 100));
    ASSERT_EQ(moves.count(), 1);
    // At scale 0.06 the 6 navigator pixels are 100 image pixels. The frame moves right, so the
    // image has to move left under the canvas, hence the minus sign.
    EXPECT_EQ(std::get<0>(moves.last()), QPoint(-100, 0));
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(CanvasTest, NavigatorFrameAgreesWithTheCanvas)
{
    QImage img = quadrants(2000, 1500); // navigator scale 0.12
    ImageView view(&img);
    view.resize(460, 490);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QxImage* c = view.getImageViewPtr();
    NavView nav(&img);
    nav.show();
    // The connections form a loop: a navigator drag moves the canvas, and the canvas reports its
    // new view back, which places the frame. The frame therefore follows what the canvas accepted,
    // not the mouse.
    QObject::connect(c, &QxImage::viewRectChanged, &nav, &NavView::displayImageRect);
    QObject::connect(c, &QxImage::setRoi, &nav, &NavView::setRoi);
    QObject::connect(&nav, &NavView::moveOrig, c, &QxImage::updateOrigPositionWithOffset);

    c->setZoom(0);
    EXPECT_EQ(nav.viewRect(), nav.transformImageToDevice(c->getViewImageRect()));
    c->setZoom(1.0);
    EXPECT_EQ(nav.viewRect(), nav.transformImageToDevice(c->getViewImageRect()));

    // Dragging the frame 30 navigator pixels right and 20 down moves the view
    // 250 and 166 image pixels the same way.
    const QRect before = c->getViewImageRect();
    QTest::mousePress(&nav, Qt::LeftButton, {}, QPoint(60, 60));
    moveTo(&nav, QPoint(90, 80));
    QTest::mouseRelease(&nav, Qt::LeftButton, {}, QPoint(90, 80));
    const QRect after = c->getViewImageRect();
    // 30 / 0.12 is exactly 250, while 20 / 0.12 is 166.7 and loses its fraction.
    EXPECT_EQ(after.topLeft() - before.topLeft(), QPoint(250, 166));
    EXPECT_EQ(nav.viewRect(), nav.transformImageToDevice(after));

    // The red frame is drawn where the view rectangle says, the selection in white.
    c->setMouseMode(QxImage::MMODE_SELECT);
    // The corner is chosen in image coordinates inside the visible part and turned into device
    // coordinates, which setSelection takes.
    c->setSelection(QRect(c->transformFromImageToDeviceCoordinates(after.topLeft() + QPoint(50, 50)),
                          QSize(100, 100)));
    const QPixmap shown = nav.label()->pixmap();
    const QImage probe = shown.toImage();
    const QRect frame = nav.viewRect();
    EXPECT_EQ(QColor(probe.pixel(frame.left() + 1, frame.center().y())), QColor(Qt::red));
    EXPECT_EQ(QColor(probe.pixel(frame.center().x(), frame.top() + 1)), QColor(Qt::red));
    // The centre of the frame must not be red, which shows that the frame is an outline and not a
    // filled area.
    EXPECT_NE(QColor(probe.pixel(frame.center())), QColor(Qt::red));
    const QRect sel = nav.selectionRect();
    EXPECT_EQ(sel, nav.transformImageToDevice(c->selection()));
    EXPECT_EQ(QColor(probe.pixel(sel.left(), sel.center().y())), QColor(Qt::white));
}

TEST_F(CanvasTest, BrushCursorIsACrossInACircle)
{
    QPixmap pixmap(32, 32);
    // In a 32 pixel square the centre is 16. The 10 gives the cross 5 pixels to each side and the
    // 20 gives the circle a radius of 10. The result 0 means the pixmap was drawn.
    EXPECT_EQ(createCursorPixmap(pixmap, 32, 10, 20), 0);
    const QImage img = pixmap.toImage();
    // The cross runs from 11 to 21 on both axes, the circle's square from 6
    // to 26; everything else stays transparent.
    EXPECT_EQ(qAlpha(img.pixel(16, 16)), 255);
    EXPECT_LT(QColor(img.pixel(16, 16)).lightness(), 128) << "black over the white rim";
    EXPECT_EQ(qAlpha(img.pixel(12, 16)), 255);
    EXPECT_EQ(qAlpha(img.pixel(26, 16)), 255);
    EXPECT_EQ(qAlpha(img.pixel(16, 6)), 255);
    // (23, 16) and (16, 8) lie in the gap between the cross and the circle; the other points lie
    // outside the circle.
    for (const QPoint& clear : {QPoint(0, 0), QPoint(23, 16), QPoint(16, 8), QPoint(16, 2),
                                QPoint(29, 16)})
        EXPECT_EQ(qAlpha(img.pixel(clear)), 0) << clear.x() << "," << clear.y();
}
