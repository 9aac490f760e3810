/*
 * Builds a widget filled by one canvas and turns a changed rectangle of the image into a repaint
 * of the matching part of that canvas.
 */
#include "dialog/ImageView.h"

#include "dialog/QxImage.h"

#include <QVBoxLayout>

ImageView::ImageView(QImage* image, QWidget* parent) : QWidget(parent)
{
    setupUi(image);
    setupConnections();
}

ImageView::~ImageView() = default;

void ImageView::setupUi(QImage* image)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ImageView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(460, 490);

    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(1);
    m_layout->setContentsMargins(0, 0, 0, 0);

    m_image = new QxImage(image, this);
    m_image->setObjectName(QStringLiteral("previewImage_p"));
    m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_image->setMinimumSize(460, 469);
    m_layout->addWidget(m_image);
}

void ImageView::updateImageView(QRect& rect)
{
    // The rectangle comes in image coordinates but update expects widget coordinates. The repaint
    // is queued, so several calls in a row may end in one paint.
    m_image->update(m_image->transformFromImageToDeviceCoordinates(rect));
}
