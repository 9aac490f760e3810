#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>

class QPixmap;

// The zoomable, pannable preview canvas. Image coordinates are pixels of the
// view image; widget coordinates are pixels of the canvas. The zoom stays
// between the fit-to-window zoom (at most 1) and 4, and the image is kept
// where no needless empty band shows.
class QxImage : public QFrame
{
    Q_OBJECT

public:
    enum MMODE { MMODE_DRAW = 1, MMODE_FLOOD = 2, MMODE_SELECT = 3, MMODE_PAN = 4 };

    static constexpr double kMaxZoom = 4.0;

    QxImage(QImage* image, QWidget* parent = nullptr);
    ~QxImage() override;

    QPoint transformFromImageToDeviceCoordinates(const QPoint& p) const;
    QPointF transformFromImageToDeviceCoordinates(const QPointF& p) const;
    QRect transformFromImageToDeviceCoordinates(const QRect& r) const;
    QPoint transformFromDeviceToImageCoordinates(const QPoint& p) const;
    QPointF transformFromDeviceToImageCoordinates(const QPointF& p) const;
    QRect transformFromDeviceToImageCoordinates(const QRect& r) const;

    double getZoom() const { return m_zoom; }
    QSize getViewImageSize() const;
    int getViewImageDec() const;
    double getFitZoom() const;
    QRect getViewImageRect() const;
    QPoint origin() const { return m_orig; }
    QRect selection() const { return m_selection; }

    void setZoom(double zoom);
    void confineOrig();

    void setMouseMode(MMODE mode) { m_mouseMode = mode; }
    MMODE mouseMode() const { return m_mouseMode; }
    void setMyCursor(int mode, int width);
    void setLineWidth(int width);
    bool isSelectionOn() const;
    void setSelection(const QRect& rect);

signals:
    void drawAlphaFlood(QPoint& pos, int m_tmValue);
    void drawAlphaLine(QPoint& p0, QPoint& p1, int width, int c);
    void viewRectChanged(QRect& rect, int dec);
    void setRoi(QRect& rect);
    void viewChanged();
    void mousePressedOnImage(bool pressed);
    void smallMouseMovement();

public slots:
    void updateView(QRect& rect);
    void updateOrigPositionWithOffset(QPoint& offset);
    void setAutoComp(bool bAuto) { m_autoComp = bAuto; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRect imageRect() const;
    void emitViewRect();

    MMODE m_mouseMode = MMODE_DRAW;
    int m_lineWidth = 0;
    int m_tmValue = 0;
    bool m_autoComp = false;
    bool m_moving = false;
    QPoint m_lastPos;
    QPoint m_lastDrawn;
    QPoint m_pressPos;
    double m_zoom = 1.0;
    QPoint m_orig;
    QImage* m_image;
    QRect m_selection{0, 0, 0, 0};
};

// Brush cursor: a cross and a circle, drawn white then black so it shows on
// any background. Returns 0.
int createCursorPixmap(QPixmap& pixmap, int size, int crossLength, int diameter);
