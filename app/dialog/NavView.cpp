/*
 * Scales the image once into a thumbnail and from then on redraws copies of it with the two frames
 * on top. Rectangles arrive in image coordinates and are multiplied by m_scale, while mouse drags
 * are divided by it and sent out as image offsets through moveOrig(). A drag does not move the red
 * frame by itself: the frame changes when displayImageRect() is called with the new visible part.
 */
#include "dialog/NavView.h"

#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

NavView::NavView(QImage* image, QWidget* parent) : QFrame(parent)
{
    const int w = image ? image->width() : 0;
    const int h = image ? image->height() : 0;
    m_imageSize = QSize(w, h);

    QSize thumb(kWidth, kHeight);
    if (w > 0 && h > 0) {
        // The smaller ratio wins, so the whole image fits. For 4800 x 3200 the ratios are 0.05 and
        // 0.05625: the scale is 0.05 and the thumbnail 240 x 161. The added 1 keeps very narrow
        // images at least one pixel wide.
        m_scale = double(kWidth) / w;
        if (m_scale > double(kHeight) / h) {
            m_scale = double(kHeight) / h;
            thumb = QSize(int(1 + m_scale * w), kHeight);
        } else {
            thumb = QSize(kWidth, int(1 + m_scale * h));
        }
    }
    m_thumbnail = QPixmap(thumb);
    m_thumbnail.fill(Qt::black);
    // The image is read only here and the pointer is not kept. With a null or empty image the
    // thumbnail stays black at full size and the scale stays 1.
    if (w > 0 && h > 0) {
        QPainter painter(&m_thumbnail);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(QRect(QPoint(0, 0), thumb), *image);
    }
    m_viewRect = QRect(QPoint(0, 0), thumb);

    // Creates the label, which draw() needs.
    setupUi(this);
    draw();
}

NavView::~NavView() = default;

void NavView::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("NavView"));
    frame->resize(kWidth, kHeight);
    frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frame->setMinimumSize(kWidth, kHeight);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);

    m_label = new QLabel(frame);
    m_label->setObjectName(QStringLiteral("navViewLabel"));
    m_label->setGeometry(QRect(0, 0, kWidth, kHeight));
    m_label->setMinimumSize(138, 130);
    m_label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
}

QPoint NavView::transformImageToDevice(const QPoint& p) const
{
    return QPoint(int(m_scale * p.x()), int(m_scale * p.y()));
}

QRect NavView::transformImageToDevice(const QRect& r) const
{
    return QRect(transformImageToDevice(r.topLeft()), transformImageToDevice(r.bottomRight()));
}

QPoint NavView::transformDeviceToImage(const QPoint& p) const
{
    return QPoint(int(p.x() / m_scale), int(p.y() / m_scale));
}

void NavView::displayImageRect(QRect& rect_ic, int)
{
    m_viewRect = transformImageToDevice(rect_ic);
    draw();
}

void NavView::setRoi(QRect& rect_ic)
{
    m_selRect = transformImageToDevice(rect_ic);
    draw();
}

void NavView::draw()
{
    // Painting detaches the copy, so the frames of earlier calls do not pile up on the thumbnail.
    QPixmap copy = m_thumbnail;
    {
        // The painter has its own scope because it must be finished before the pixmap goes to the
        // label.
        QPainter painter(&copy);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::white, 1, Qt::SolidLine));
        painter.drawRect(m_selRect);
        painter.setPen(QPen(Qt::red, 2));
        // The pen is two pixels wide, so the frame is drawn one pixel inwards to stay within the
        // thumbnail.
        painter.drawRect(m_viewRect.left() + 1, m_viewRect.top() + 1, m_viewRect.width() - 2,
                         m_viewRect.height() - 2);
    }
    m_label->clear();
    m_label->setPixmap(copy);
}

void NavView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    m_lastPos = event->position().toPoint();
    m_dragging = true;
}

void NavView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_dragging) {
        QFrame::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    // The canvas moves the other way: the frame follows the mouse.
    QPoint offset = transformDeviceToImage(m_lastPos - pos);
    // At scale 0.05 a move of 10 pixels to the right sends -200 image pixels.
    emit moveOrig(offset);
    // Each move reports only the distance since the one before.
    m_lastPos = pos;
}

void NavView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    // A release without a drag that began here reports nothing.
    if (m_dragging) {
        m_dragging = false;
        emit panningCompleted();
    }
}
