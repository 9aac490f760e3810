/*
 * Scales an image to fit the thumbnail area, keeps the result as its own pixmap and shows it in a
 * label that setThumb can later fill with another picture.
 */
#include "presets/PresetThumb.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

PresetThumb::PresetThumb(QImage* image, QWidget*) : QFrame(nullptr)
{
    // Fit the image into 240 x 180, one pixel to spare on the scaled side.
    double s = 240.0 / image->width();
    int width = 240;
    int height;
    // A 480 x 240 image has s = 0.5, below 0.75, and becomes 240 x 121; a 480 x 720 image takes
    // this branch with s = 0.25 and becomes 121 x 180.
    if (s > 180.0 / image->height()) {
        s = 180.0 / image->height();
        width = int(1 + s * image->width());
        height = 180;
    } else {
        height = int(1 + s * image->height());
    }
    pixmap_ = new QPixmap(width, height);
    {
        QPainter painter(pixmap_);
        painter.drawImage(pixmap_->rect(), *image);
    }
    setupUi(this);
    // Needs the label that setupUi creates.
    setThumb(pixmap_);
}

PresetThumb::~PresetThumb()
{
    // Pixmaps passed to setThumb later stay with their callers; this one is owned here.
    delete pixmap_;
}

void PresetThumb::setupUi(QFrame* frame)
{
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("thumbView"));
    frame->resize(242, 182);
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    policy.setHorizontalStretch(0);
    policy.setVerticalStretch(0);
    frame->setSizePolicy(policy);
    frame->setMinimumSize(240, 180);
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Sunken);
    label_ = new QLabel(frame);
    label_->setObjectName(QStringLiteral("m_thumbViewLabel_p"));
    label_->setGeometry(0, 0, 240, 180);
    label_->setMinimumSize(138, 130);
    label_->setAlignment(Qt::AlignCenter);
}

void PresetThumb::setThumb(QPixmap* pixmap)
{
    label_->clear();
    label_->setPixmap(*pixmap);
}
