// Everything the preview shows: the unprocessed display image, the view image
// the canvas paints, the processed part of the preview, the rectangles being
// shown and previewed, and the parameter history. The filter's own part
// (MyImageData) cuts out the region, runs the engine and post-processes.
#pragma once

#include "support/piParam.h"

#include <QObject>
#include <QRect>
#include <QSize>

#include <memory>

class QImage;
class QxDialogLink;
class ParamHistory;

class QxImageData : public QObject {
    Q_OBJECT
public:
    // The dialog is not owned; it must outlive the image data.
    explicit QxImageData(QxDialogLink* dialog);
    ~QxImageData() override;

    // Wraps the display rows (not copied) and keeps the host rows (not
    // owned). Type 1: 8 bits per channel, 3: 16 bits. Returns 0.
    int setup(int width, int height, unsigned char* displayRows, int displayRowBytes, unsigned char* hostRows,
              int hostRowBytes, int type);
    // Converts the whole host image into the display image through the
    // colour profiles.
    void setupOrigImageWithICC();

    QImage* getImagePtr() { return m_image_p; }
    QImage* getViewImagePtr() { return m_viewImage_p; }
    QSize getImageSize() const;
    QRect getImageRect() const;
    int getImageType() const { return m_type; }

    // Puts a record into the dialog's sliders.
    void updateParams(piParam* p);
    // Frees the preview images and the history before the final full-size
    // run, and moves the preview origin to (0, 0).
    void cleanup();
    void deallocImage();

    // Copies the rectangle, subsampled by the decimation (top-left pixel of
    // every block), into the buffer. False when the decimation is below 1 or
    // the rectangle leaves the image.
    bool getInRectData(const QRect& rect, int decimation, unsigned char* buffer, int bufferRowBytes, int width = 0,
                       int height = 0) const;

    // Composes the view image over the rectangle: the unprocessed pixels, the
    // processed image on top in view mode 1, then the post-processing.
    bool makeViewImage(const QRect& rect, QImage* processed, bool postProcess);

    virtual int doPreProc() { return 1; }
    virtual void doProc(piParam* p) {}
    virtual int procImData(piParam* p, int type, int width, int height, unsigned char* src, int srcRowBytes,
                           unsigned char* dst, int dstRowBytes, int decimation, int, int)
    {
        return -1;
    }
    virtual QImage* getImageForThumbnail(int width, int height, int maxDecimation, int& decimation);
    virtual int procThumbData(piParam* p, unsigned char* src, unsigned char* dst, int width, int height, int rowBytes,
                              int decimation);
    virtual bool needsPostProcess() { return false; }
    virtual void doPostProcess(unsigned char* rows, int rowBytes, int width, int height) {}

    // State for the dialog and the tests.
    QRect roi() const { return m_roi; }
    QRect inRect() const { return m_inRect; }
    int decimation() const { return m_decimation; }
    int viewMode() const { return m_viewMode; }
    bool isStale() const { return m_needsUpdate; }
    bool isBusy() const { return m_busy; }
    ParamHistory* history() { return m_history_p; }
    QImage* procImage() { return m_procImage_p; }

signals:
    void updateView(QRect& rect);
    void historyStatusChange(int histStatus);

public slots:
    void setRoi(QRect& rect);
    void modeChange(QRect& rect, int mode);
    void compute(int cmd);
    void historyRequest(int cmd);
    void requestUpdate(QRect& rect);
    void doParamChanged(piParam* m_p);
    void setInRectDec(QRect& rect, int dec);
    void doPreviewModeChanged(QRect& rect, int mode, int brightness);
    void setNeedsUpd();

protected:
    int bytesPerPixel() const { return m_type == 1 ? 3 : 6; }
    piParam* currentParams();

    QImage* m_image_p = nullptr;
    unsigned char* m_hostData = nullptr;
    int m_hostRowBytes = 0;
    int m_type = 1;
    int m_width = 0;
    int m_height = 0;
    unsigned char* m_outData_p = nullptr;
    QRect m_roi{0, 0, 0, 0};
    int m_viewMode = 1;
    QImage* m_viewImage_p = nullptr;
    QImage* m_procImage_p = nullptr;
    bool m_needsUpdate = true;
    bool m_busy = false;
    QRect m_inRect{0, 0, 0, 0};
    int m_decimation = 1;
    QxDialogLink* m_dialog;
    ParamHistory* m_history_p = nullptr;
};
