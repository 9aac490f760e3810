#pragma once

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>

class QImage;
class QLabel;

// The navigator: a thumbnail of the whole image with a red frame around the
// part the canvas shows and a white one around the selection. Dragging on it
// pans the canvas so that the frame follows the mouse.
class NavView : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 180;

    NavView(QImage* image, QWidget* parent = nullptr);
    ~NavView() override;

    QPoint transformImageToDevice(const QPoint& p) const;
    QRect transformImageToDevice(const QRect& r) const;
    QPoint transformDeviceToImage(const QPoint& p) const;

    double scale() const { return m_scale; }
    QSize thumbnailSize() const { return m_thumbnail.size(); }
    QRect viewRect() const { return m_viewRect; }
    QRect selectionRect() const { return m_selRect; }
    QLabel* label() const { return m_label; }

    void draw();

signals:
    void moveOrig(QPoint& p);
    void panningCompleted();

public slots:
    void displayImageRect(QRect& rect_ic, int dec);
    void setRoi(QRect& rect_ic);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setupUi(QFrame* frame);

    double m_scale = 1.0;
    QSize m_imageSize;
    QRect m_viewRect;
    QRect m_selRect;
    QPoint m_lastPos;
    bool m_dragging = false;
    QLabel* m_label = nullptr;
    QPixmap m_thumbnail;
};
