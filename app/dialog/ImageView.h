/*
 * Declares the widget that wraps the preview canvas and passes repaint requests on to it.
 */
#pragma once

#include <QRect>
#include <QWidget>

class QImage;
class QVBoxLayout;
class QxImage;

// Holds the preview canvas in the dialog's layout.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    ImageView(QImage* image, QWidget* parent = nullptr);
    ~ImageView() override;

    // The canvas stays a child of this widget, which deletes it; callers only borrow the pointer.
    QxImage* getImageViewPtr() const { return m_image; }

signals:
    void requestUpdate(QRect& rect);
    void modeChange(QRect& rect, int mode);

public slots:
    void updateImageView(QRect& rect);

private:
    void setupUi(QImage* image);
    void setupConnections() {}

    QVBoxLayout* m_layout = nullptr;
    QxImage* m_image = nullptr;
};
