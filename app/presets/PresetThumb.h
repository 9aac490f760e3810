// A small frame that shows one preset thumbnail (240 x 180).
#pragma once

#include <QFrame>

class QImage;
class QLabel;
class QPixmap;

class PresetThumb : public QFrame {
public:
    // The widget argument is not used: the frame has no parent.
    PresetThumb(QImage* image, QWidget* unused = nullptr);
    ~PresetThumb() override;

    void setupUi(QFrame* frame);
    // Shows a copy of the pixmap.
    void setThumb(QPixmap* pixmap);

    QLabel* label() const { return label_; }
    const QPixmap* pixmap() const { return pixmap_; }

private:
    QLabel* label_ = nullptr;
    QPixmap* pixmap_ = nullptr;
};
