/*
 * Draws the image at a zoom and a position, and turns mouse input into panning, selections or
 * drawing signals. m_orig is where the image's top left corner lies in the widget and m_zoom the
 * number of widget pixels per image pixel; the conversions and the painting all rest on this pair.
 * After either changes, confineOrig() has to run to keep the image in place and to announce the
 * visible part. Strokes and fills are only signalled in image coordinates, not carried out here.
 */
#include "dialog/QxImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// Halves round upwards (2.5 -> 3, -2.5 -> -2) on both axes, so a point and
// its mirror across the origin map consistently when panning.
int roundUp(double v)
{
    return int(std::floor(v + 0.5));
}

QPoint roundUp(const QPointF& p)
{
    return QPoint(roundUp(p.x()), roundUp(p.y()));
}

} // namespace

// The image is not copied or deleted here, so it has to outlive its use by this widget. Null is
// allowed and counts as an empty image.
QxImage::QxImage(QImage* image, QWidget* parent) : QFrame(parent), m_image(image)
{
    setBackgroundRole(QPalette::Light);
    setAutoFillBackground(true);
}

QxImage::~QxImage() = default;

// ---------------------------------------------------------------- geometry

QPointF QxImage::transformFromImageToDeviceCoordinates(const QPointF& p) const
{
    // At zoom 2 with the origin at (10, 0), image point (5, 5) lands on (20, 10).
    return p * m_zoom + QPointF(m_orig);
}

QPoint QxImage::transformFromImageToDeviceCoordinates(const QPoint& p) const
{
    return roundUp(transformFromImageToDeviceCoordinates(QPointF(p)));
}

QRect QxImage::transformFromImageToDeviceCoordinates(const QRect& r) const
{
    // QRect's bottom right is the last pixel inside, so both corners map as pixels: columns 0 to 9
    // at zoom 2 become 0 to 18, which is 19 wide and not 20.
    return QRect(transformFromImageToDeviceCoordinates(r.topLeft()),
                 transformFromImageToDeviceCoordinates(r.bottomRight()));
}

QPointF QxImage::transformFromDeviceToImageCoordinates(const QPointF& p) const
{
    return (p - QPointF(m_orig)) / m_zoom;
}

QPoint QxImage::transformFromDeviceToImageCoordinates(const QPoint& p) const
{
    return roundUp(transformFromDeviceToImageCoordinates(QPointF(p)));
}

QRect QxImage::transformFromDeviceToImageCoordinates(const QRect& r) const
{
    return QRect(transformFromDeviceToImageCoordinates(r.topLeft()),
                 transformFromDeviceToImageCoordinates(r.bottomRight()));
}

QRect QxImage::imageRect() const
{
    return m_image ? m_image->rect() : QRect();
}

QSize QxImage::getViewImageSize() const
{
    const QSize s = imageRect().size();
    return QSize(roundUp(s.width() * m_zoom), roundUp(s.height() * m_zoom));
}

int QxImage::getViewImageDec() const
{
    // Whole image pixels per widget pixel, at least 1: a zoom of 0.3 gives 3, and 100 % or more
    // gives 1.
    return std::max(1, int(1.0 / m_zoom));
}

double QxImage::getFitZoom() const
{
    const QSize s = imageRect().size();
    if (s.isEmpty())
        return 1.0;
    // The tighter side decides, and small images are not enlarged: 4000 x 3000 in an 800 x 600
    // widget gives 0.2, while 400 x 300 gives 1.
    const double fit = std::min(double(height()) / s.height(), double(width()) / s.width());
    return std::min(fit, 1.0);
}

QRect QxImage::getViewImageRect() const
{
    const QSize view = getViewImageSize();
    // A positive origin is the margin beside a small image; a negative one means that the image
    // starts outside the widget, so the visible part begins at 0. With a width of 800, zoom 2,
    // origin -100 and a 1000 pixel image, columns 50 to 450 are visible.
    const int x0 = std::max(0, m_orig.x());
    const int w = std::min(width() - x0, view.width());
    const int y0 = std::max(0, m_orig.y());
    const int h = std::min(height() - y0, view.height());
    return QRect(transformFromDeviceToImageCoordinates(QPoint(x0, y0)),
                 transformFromDeviceToImageCoordinates(QPoint(x0 + w - 1, y0 + h - 1)));
}

void QxImage::emitViewRect()
{
    QRect rect = getViewImageRect();
    int dec = getViewImageDec();
    emit viewRectChanged(rect, dec);
}

// ---------------------------------------------------------------- zoom and position

void QxImage::setZoom(double z)
{
    if (std::fabs(z - m_zoom) <= 0.001)
        return;
    // Requests below the fit zoom, including 0, end at the fit zoom, and the maximum is applied
    // after that.
    if (getFitZoom() >= z)
        z = getFitZoom();
    if (z > kMaxZoom)
        z = kMaxZoom;

    // The point at the centre of the visible part stays where it is.
    const QRect r = getViewImageRect();
    const QPoint centre = roundUp(QPointF(r.topLeft() + r.bottomRight()) / 2.0);
    // Has to be computed while m_zoom still holds the old value. Going from 1 to 2 with the centre
    // at 400 and the origin at 0, the new origin is -400, and image column 400 is again at 400.
    const QPoint c = transformFromImageToDeviceCoordinates(centre);
    m_orig = c + roundUp(QPointF(m_orig - c) * z / m_zoom);

    m_zoom = z;
    // Confining needs the view size at the new zoom, so it follows the assignment.
    confineOrig();
    update();

    emitViewRect();
    if (m_mouseMode == MMODE_DRAW)
        setMyCursor(MMODE_DRAW, m_lineWidth);
}

void QxImage::confineOrig()
{
    const QSize view = getViewImageSize();
    auto confine = [](int orig, int viewSize, int widgetSize) {
        // An axis on which the image is smaller is centred: 600 in 800 gives 100. Otherwise no gap
        // may open on either side, so a view of 1000 in 800 keeps its origin between -200 and 0.
        if (viewSize < widgetSize)
            return (widgetSize - viewSize) / 2;
        if (orig + viewSize < widgetSize)
            orig = widgetSize - viewSize;
        if (orig > 0)
            orig = 0;
        return orig;
    };
    m_orig.setX(confine(m_orig.x(), view.width(), width()));
    m_orig.setY(confine(m_orig.y(), view.height(), height()));
    emitViewRect();
}

void QxImage::updateOrigPositionWithOffset(QPoint& offset)
{
    // The offset is in image pixels: 2 at zoom 3 moves the picture by 6 widget pixels.
    m_orig += roundUp(QPointF(offset) * m_zoom);
    confineOrig();
    update();
}

void QxImage::updateView(QRect& rect)
{
    update(transformFromImageToDeviceCoordinates(rect));
}

void QxImage::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // A widget that grew may have a larger fit zoom than the current one. The origin is confined
    // below in any case, since setZoom() is skipped when the zoom still suits.
    if (getFitZoom() > m_zoom)
        setZoom(getFitZoom());
    confineOrig();
    update();
}

// ---------------------------------------------------------------- tools

void QxImage::setMyCursor(int mode, int)
{
    unsetCursor();
    if (mode == MMODE_SELECT)
        setCursor(Qt::CrossCursor);
    else if (mode == MMODE_PAN)
        setCursor(Qt::OpenHandCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void QxImage::setLineWidth(int width)
{
    m_lineWidth = width;
    if (m_mouseMode == MMODE_DRAW)
        setMyCursor(MMODE_DRAW, width);
}

bool QxImage::isSelectionOn() const
{
    // Selections under 4 image pixels on either side count as none, so a click with a slight slip
    // selects nothing.
    return m_selection.width() >= 4 && m_selection.height() >= 4;
}

// Takes widget coordinates but stores and announces the selection in image coordinates, cut to the
// image. A zero rectangle clears it.
void QxImage::setSelection(const QRect& rect)
{
    QRect dirty = rect;
    // The old outline has to be repainted as well, or it would remain on screen.
    if (!m_selection.isEmpty())
        dirty |= transformFromImageToDeviceCoordinates(m_selection);
    dirty.adjust(-8, -8, 8, 8);
    m_selection = transformFromDeviceToImageCoordinates(rect).intersected(imageRect());
    // Reset before the signal, so receivers get either a usable selection or an empty one.
    if (!isSelectionOn())
        m_selection = QRect(0, 0, 0, 0);
    emit setRoi(m_selection);
    update(dirty);
}

// ---------------------------------------------------------------- painting

void QxImage::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (!m_image || m_image->isNull())
        return;

    QPainter painter(this);
    const QRectF onScreen(QPointF(m_orig), QSizeF(m_image->width() * m_zoom,
                                                  m_image->height() * m_zoom));
    const QRectF target = QRectF(event->rect()).intersected(onScreen);
    if (!target.isEmpty()) {
        // The source keeps its fractions: rounded to whole pixels, partial repaints would not line
        // up with what is already on screen.
        const QRectF source(transformFromDeviceToImageCoordinates(target.topLeft()),
                            target.size() / m_zoom);
        // Never smoothed, not even below 100 %: a smoothed reduction averages
        // the noise away and shows it weaker than the filter will leave it.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(target, *m_image, source);
    }

    if (isSelectionOn()) {
        const QRect sel = transformFromImageToDeviceCoordinates(m_selection);
        painter.setBrush(Qt::NoBrush);
        // White dashes over a solid black line keep the outline visible on dark and on bright
        // parts.
        painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
        painter.drawRect(sel);
        QPen dashed(Qt::white, 1);
        dashed.setDashPattern({6, 5});
        painter.setPen(dashed);
        painter.drawRect(sel);
    }
}

// ---------------------------------------------------------------- mouse

void QxImage::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    QPoint imagePoint = transformFromDeviceToImageCoordinates(pos);
    switch (m_mouseMode) {
    case MMODE_DRAW:
        // With Shift a straight line joins the last drawn point to this one; otherwise both ends
        // are the same and a single dot is drawn.
        if (event->modifiers() & Qt::ShiftModifier)
            emit drawAlphaLine(m_lastDrawn, imagePoint, m_lineWidth, m_tmValue);
        else
            emit drawAlphaLine(imagePoint, imagePoint, m_lineWidth, m_tmValue);
        m_lastDrawn = imagePoint;
        break;
    case MMODE_FLOOD:
        if (imageRect().contains(imagePoint))
            emit drawAlphaFlood(imagePoint, m_tmValue);
        break;
    case MMODE_SELECT:
        setSelection(QRect(0, 0, 0, 0));
        break;
    case MMODE_PAN:
        m_pressPos = pos;
        emit mousePressedOnImage(true);
        break;
    }
    m_lastPos = pos;
}

void QxImage::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    switch (m_mouseMode) {
    case MMODE_DRAW: {
        // Each move draws the piece from the previous position, so the stroke has no gaps when the
        // mouse is fast.
        QPoint from = transformFromDeviceToImageCoordinates(m_lastPos);
        QPoint to = transformFromDeviceToImageCoordinates(pos);
        emit drawAlphaLine(from, to, m_lineWidth, m_tmValue);
        m_lastDrawn = to;
        m_lastPos = pos;
        break;
    }
    case MMODE_FLOOD:
        break;
    case MMODE_SELECT:
        // The last position stays at the press: the rectangle grows from there.
        setSelection(QRect(m_lastPos, pos).normalized());
        break;
    case MMODE_PAN: {
        m_moving = true;
        // At zoom 4 a drag of 1 pixel rounds to 0 and moves nothing. At 2 pixels it rounds to one
        // image pixel, which is 4 on screen, and the surplus of -2 is carried into the next move.
        QPoint offset = roundUp(QPointF(pos - m_lastPos) / m_zoom);
        updateOrigPositionWithOffset(offset);
        // Only the part of the motion that moved the image is used up; the
        // rest carries over, so slow drags pan at high zoom too.
        m_lastPos += roundUp(QPointF(offset) * m_zoom);
        break;
    }
    }
}

void QxImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    switch (m_mouseMode) {
    case MMODE_DRAW: {
        QPoint imagePoint = transformFromDeviceToImageCoordinates(pos);
        // The release sends a negative number in place of the line width: -2 with m_autoComp,
        // otherwise -1.
        emit drawAlphaLine(imagePoint, imagePoint, m_autoComp ? -2 : -1, m_tmValue);
        break;
    }
    case MMODE_FLOOD:
    case MMODE_SELECT:
        break;
    case MMODE_PAN:
        if (m_moving) {
            const QPoint d = pos - m_pressPos;
            // Measured from the press, not along the path, so a drag that returns to its start
            // counts as small. A click without any movement does not get here because m_moving is
            // still false.
            if (std::abs(d.x()) <= 4 && std::abs(d.y()) <= 4)
                emit smallMouseMovement();
            m_moving = false;
        }
        emit mousePressedOnImage(false);
        break;
    }
    m_lastPos = pos;
}

// ---------------------------------------------------------------- cursor pixmap

int createCursorPixmap(QPixmap& pixmap, int size, int crossLength, int diameter)
{
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int c = size / 2;
    const int a = c - crossLength / 2;
    // The wide white pass comes first and leaves a light rim around the thin black lines, so the
    // cursor shows on any background.
    const struct {
        QColor color;
        qreal width;
    } passes[] = {{Qt::white, 3.0}, {Qt::black, 1.0}};
    for (const auto& pass : passes) {
        painter.setPen(QPen(pass.color, pass.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // For size 32 and cross length 20, the centre is 16, a is 6 and the line runs from 6 to
        // 25.
        painter.drawLine(a, c, size - a - 1, c);
        painter.drawLine(c, a, c, size - a - 1);
        painter.drawEllipse(c - diameter / 2, c - diameter / 2, diameter, diameter);
    }
    return 0;
}
