/*
 * Holds the images behind a preview and recomposes the view image when the region or the mode
 * changes. setup wraps the caller's display rows, makes a view image of the same size and starts a
 * history; setupOrigImageWithICC can then fill the display rows from the host rows. requestUpdate
 * and modeChange first copy unprocessed pixels into the view, then run the virtual doProc or lay
 * the kept processed image on top, as mode and stale flag decide. The destructor and a repeated
 * setup free the owned images through deallocImage, while display and host rows stay the caller's.
 */
#include "imagedata/QxImageData.h"

#include "binding/QxImProc.h"
#include "imagedata/ParamHistory.h"
#include "support/QxDialogLink.h"
#include "support/QxTrace.h"
#include "support/displayConversions.h"
#include "support/failure.h"

#include <QImage>

#include <cstring>

QxImageData::QxImageData(QxDialogLink* dialog) : m_dialog(dialog) {}

QxImageData::~QxImageData()
{
    deallocImage();
}

int QxImageData::setup(int width, int height, unsigned char* displayRows, int displayRowBytes,
                       unsigned char* hostRows, int hostRowBytes, int type)
{
    // A repeated setup has to free the earlier images and history before their pointers are
    // overwritten.
    deallocImage();
    // A QImage built over a buffer neither copies nor frees it, so displayRows must outlive
    // m_image_p.
    m_image_p = new QImage(displayRows, width, height, displayRowBytes, QImage::Format_ARGB32);
    m_viewImage_p = new QImage(width, height, QImage::Format_ARGB32);
    m_viewImage_p->fill(0);
    m_hostData = hostRows;
    m_hostRowBytes = hostRowBytes;
    m_type = type;
    m_width = width;
    m_height = height;
    m_roi = QRect(0, 0, width, height);
    // Needs both images and the size set above. It gives the view the unprocessed pixels, so there
    // is something to paint before doProc has run.
    makeViewImage(m_roi, nullptr, false);
    m_history_p = new ParamHistory(this);
    return 0;
}

// Does nothing before setup or while gQxLib_p is null. The target is reached through constBits
// because bits() would detach a shared image, and the conversion would then land in a copy.
void QxImageData::setupOrigImageWithICC()
{
    if (!m_image_p || !gQxLib_p)
        return;
    qxTrace(QStringLiteral("WQ-QxImageData::setup(), PS2QImage()"), "begin");
    QXPSImage host{m_type, m_hostData, m_hostRowBytes, m_width, m_height, 1};
    // The display image wraps the caller's rows; write them in place.
    gQxLib_p->PS2QImage(m_dialog ? m_dialog->dialogWidget() : nullptr, &host,
                        const_cast<unsigned char*>(m_image_p->constBits()), int(m_image_p->bytesPerLine()),
                        m_image_p->width(), m_image_p->height(), 1.0f);
    qxTrace(QStringLiteral("WQ-QxImageData::setup(), PS2QImage()"), "end");
}

QSize QxImageData::getImageSize() const
{
    // Falls back to the stored size when there is no display image: 0 by 0 before setup, the full
    // image size after cleanup.
    return m_image_p ? m_image_p->size() : QSize(m_width, m_height);
}

QRect QxImageData::getImageRect() const
{
    return QRect(QPoint(0, 0), getImageSize());
}

piParam* QxImageData::currentParams()
{
    return m_dialog ? m_dialog->getParamsPtr() : nullptr;
}

void QxImageData::updateParams(piParam* p)
{
    if (m_dialog)
        m_dialog->setParams(p);
}

// Unlike deallocImage, this leaves m_outData_p alone. The pointers are nulled because
// makeViewImage and historyRequest test them, and because the destructor deletes them again.
void QxImageData::cleanup()
{
    qxTrace(QStringLiteral("WQ-QxImageData::cleanup(), m_image_p"), static_cast<const void*>(m_image_p));
    qxTrace(QStringLiteral("WQ-QxImageData::cleanup(), m_viewImage_p"), static_cast<const void*>(m_viewImage_p));
    qxTrace(QStringLiteral("WQ-QxImageData::cleanup(), m_history_p"), static_cast<const void*>(m_history_p));
    qxTrace(QStringLiteral("WQ-QxImageData::cleanup(), m_procImage_p"), static_cast<const void*>(m_procImage_p));
    delete m_image_p;
    delete m_viewImage_p;
    delete m_history_p;
    delete m_procImage_p;
    m_image_p = nullptr;
    m_viewImage_p = nullptr;
    m_history_p = nullptr;
    m_procImage_p = nullptr;
    // The final run reads the banding tables from row 0 and column 0.
    m_inRect.setLeft(0);
    // Moves only the top edge, as setLeft moves only the left one, so the rectangle grows instead
    // of shifting: left 100 and right 299 become 0 and 299, a width of 300.
    m_inRect.setTop(0);
}

void QxImageData::deallocImage()
{
    qxTrace(QStringLiteral("WQ-QxImageData::deallcateImage(), m_image_p"), static_cast<const void*>(m_image_p));
    qxTrace(QStringLiteral("WQ-QxImageData::deallcateImage(), m_viewImage_p"),
            static_cast<const void*>(m_viewImage_p));
    qxTrace(QStringLiteral("WQ-QxImageData::deallcateImage(), m_outData_p"), static_cast<const void*>(m_outData_p));
    qxTrace(QStringLiteral("WQ-QxImageData::deallcateImage(), m_history_p"), static_cast<const void*>(m_history_p));
    qxTrace(QStringLiteral("WQ-QxImageData::deallcateImage(), m_procImage_p"),
            static_cast<const void*>(m_procImage_p));
    delete m_image_p;
    delete m_viewImage_p;
    // Freed with delete[], so code that sets m_outData_p must allocate it with new[].
    delete[] m_outData_p;
    delete m_history_p;
    delete m_procImage_p;
    m_image_p = nullptr;
    m_viewImage_p = nullptr;
    m_outData_p = nullptr;
    m_history_p = nullptr;
    m_procImage_p = nullptr;
}

bool QxImageData::getInRectData(const QRect& rect, int decimation, unsigned char* buffer, int bufferRowBytes, int,
                                int) const
{
    if (decimation < 1 || !m_hostData)
        return false;
    // The last column is left + width - 1: in an image 100 wide, left 60 with width 40 ends at 99
    // and passes, while width 41 is refused.
    if (rect.left() < 0 || rect.top() < 0 || rect.left() + rect.width() - 1 >= m_width ||
        rect.top() + rect.height() - 1 >= m_height)
        return false;
    // Integer division drops an incomplete last block: 101 pixels at decimation 4 give 25, read
    // from columns 0, 4 and so on up to 96. The buffer must hold outH rows of bufferRowBytes.
    const int outW = rect.width() / decimation;
    const int outH = rect.height() / decimation;
    const int bpp = bytesPerPixel();
    for (int k = 0; k < outH; ++k) {
        // The row is widened to ptrdiff_t before multiplying, since the offset can pass the int
        // range: row 40000 at 60000 bytes a row is 2400000000.
        const unsigned char* src =
            m_hostData + ptrdiff_t(rect.top() + k * decimation) * m_hostRowBytes + ptrdiff_t(rect.left()) * bpp;
        unsigned char* dst = buffer + ptrdiff_t(k) * bufferRowBytes;
        if (decimation == 1) {
            std::memcpy(dst, src, size_t(outW) * bpp);
            continue;
        }
        for (int j = 0; j < outW; ++j)
            std::memcpy(dst + j * bpp, src + ptrdiff_t(j) * decimation * bpp, bpp);
    }
    return true;
}

bool QxImageData::makeViewImage(const QRect& rect, QImage* processed, bool postProcess)
{
    if (!m_image_p || !m_viewImage_p)
        return false;
    qxTrace(QStringLiteral("WQ-QxImageData::makeViewImage()"), "begin");
    // normalized turns a rectangle with negative sides the right way round before clipping. One
    // that lies wholly outside the image leaves the view untouched and still returns true; false
    // means that an image is missing.
    const QRect r = rect.normalized() & getImageRect();
    qxTrace(QStringLiteral("WQ-QxImageData::makeViewImage(), rect"),
            QStringLiteral("%1, %2, %3, %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height()));
    if (!r.isEmpty()) {
        // Goes first, because the processed pixels and the post-processing work on top of it.
        copyQImage32Rect(m_image_p, m_viewImage_p, r);
        if (m_viewMode == 1 && processed)
            copyQImage32ToQImage32Rect(processed, m_viewImage_p, r);
        if (postProcess)
            doPostProcess(m_viewImage_p->scanLine(r.top()) + ptrdiff_t(r.left()) * 4,
                          int(m_viewImage_p->bytesPerLine()), r.width(), r.height());
    }
    qxTrace(QStringLiteral("WQ-QxImageData::makeViewImage()"), "end");
    return true;
}

QImage* QxImageData::getImageForThumbnail(int width, int height, int maxDecimation, int& decimation)
{
    const int d = decimation > 0 ? decimation : 1;
    const QSize size(getImageSize().width() / d, getImageSize().height() / d);
    // Without a display image, or when the division leaves a side at 0, a new image of at least 1
    // by 1 is returned. Either way the caller owns the result.
    if (!m_image_p || size.isEmpty())
        return new QImage(std::max(size.width(), 1), std::max(size.height(), 1), QImage::Format_ARGB32);
    return new QImage(m_image_p->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

int QxImageData::procThumbData(piParam* p, unsigned char* src, unsigned char* dst, int width, int height,
                               int rowBytes, int decimation)
{
    // Source and destination share one row stride. In this class procImData just returns -1, so a
    // result needs an override.
    return procImData(p, m_type, width, height, src, rowBytes, dst, rowBytes, decimation, 0, 0);
}

// ---- slots ------------------------------------------------------------------

void QxImageData::setRoi(QRect& rect)
{
    m_roi = rect & getImageRect();
}

void QxImageData::setInRectDec(QRect& rect, int dec)
{
    m_inRect = rect & getImageRect();
    m_decimation = dec;
    // In mode 0 the processed image is not redone for the new rectangle, so it is marked stale;
    // modeChange then runs doProc when the mode leaves 0.
    if (m_viewMode == 0)
        m_needsUpdate = true;
}

void QxImageData::setNeedsUpd()
{
    m_needsUpdate = false;
}

void QxImageData::compute(int) {}

void QxImageData::requestUpdate(QRect& rect)
{
    qx::guardSlot([&] {
        // An all-zero rectangle asks for the whole image; passed on as it is, it would be clipped
        // to nothing.
        QRect r = rect == QRect(0, 0, 0, 0) ? getImageRect() : rect;
        if (!makeViewImage(r, nullptr, needsPostProcess()))
            return;
        if (m_viewMode == 1) {
            // doProc is handed only the record, so the region and decimation must be in the
            // members before it runs.
            setInRectDec(r, m_decimation);
            doProc(currentParams());
        }
        emit updateView(r);
    });
}

void QxImageData::modeChange(QRect& rect, int mode)
{
    qx::guardSlot([&] {
        if (mode == m_viewMode)
            return;
        m_viewMode = mode;
        if (!makeViewImage(rect, nullptr, needsPostProcess()))
            return;
        // Mode 0 shows unprocessed pixels and needs no run. In another mode a stale result is
        // computed again, while a current one is laid over the view without a run.
        if (mode == 0) {
            emit updateView(rect);
        } else if (m_needsUpdate) {
            doProc(currentParams());
        } else {
            makeViewImage(rect, m_procImage_p, needsPostProcess());
            emit updateView(rect);
        }
    });
}

void QxImageData::doPreviewModeChanged(QRect& rect, int, int)
{
    qx::guardSlot([&] {
        if (makeViewImage(rect, m_procImage_p, true))
            emit updateView(rect);
    });
}

void QxImageData::doParamChanged(piParam* m_p)
{
    qx::guardSlot([&] { doProc(m_p); });
}

void QxImageData::historyRequest(int cmd)
{
    qx::guardSlot([&] {
        if (!m_history_p)
            return;
        // 1 records the dialog's parameters, 2 undoes, 3 redoes. The status is emitted after any
        // command, even if no record moved.
        switch (cmd) {
        case 1:
            if (piParam* p = currentParams())
                m_history_p->add(*p);
            break;
        case 2:
            m_history_p->undo();
            break;
        case 3:
            m_history_p->redo();
            break;
        default:
            break;
        }
        emit historyStatusChange(m_history_p->status());
    });
}
