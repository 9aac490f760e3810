/*
 * Runs the denoise engine over host pixels for the preview, for thumbnails and for rows a caller
 * supplies. doProc cuts out the visible rectangle at the current decimation, sends it through
 * procImData and turns the result into the view image. For thumbnails, getImageForThumbnail must
 * run before procThumbData, because it records where the crop lies. Both routes meet in runEngine,
 * which brings the whole-image banding tables up to date and picks the lines that match the
 * region. doPostProcess works separately, on display pixels.
 */
#include "imagedata/MyImageData.h"

#include "binding/QxImProc.h"
#include "support/QxDialogLink.h"
#include "support/QxTrace.h"
#include "support/displayConversions.h"
#include "support/failure.h"

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

// Row bytes of the buffers handed to the engine: the pixel bytes cut down to
// a multiple of 16, plus 16, so every row has 1 to 16 spare bytes.
int paddedRowBytes(int width, int bytesPerPixel)
{
    // 5 pixels of 3 bytes are 15 bytes and give a row of 16, one spare; 16 pixels are 48 bytes and
    // give 64, sixteen spare.
    return (width * bytesPerPixel / 16 + 1) * 16;
}

// The table entries for `count` lines starting at host line `first`, one every
// `step` lines: what the engine expects for a region it sees line by line.
// Lines past the table repeat its last line.
std::vector<int> bandingSlice(const std::vector<int>& table, int tableLines, int first, int step, int count)
{
    // Three values per line plus 32 zeros at the end, the same margin the whole-image tables have.
    // A negative count is taken as none.
    std::vector<int> slice(size_t(std::max(count, 0)) * 3 + 32, 0);
    if (tableLines <= 0)
        return slice;
    for (int k = 0; k < count; ++k) {
        const int line = std::clamp(first + k * step, 0, tableLines - 1);
        std::copy_n(table.begin() + ptrdiff_t(line) * 3, 3, slice.begin() + ptrdiff_t(k) * 3);
    }
    return slice;
}

// Clears the busy flag however the preview ends.
struct BusyScope {
    // The flag is also cleared when doProc throws; if it stayed set, every later preview would be
    // turned away as reentry.
    bool& flag;
    explicit BusyScope(bool& f) : flag(f) { flag = true; }
    ~BusyScope() { flag = false; }
};

} // namespace

MyImageData::MyImageData(QxDialogLink* dialog) : QxImageData(dialog) {}

MyImageData::~MyImageData() = default;

bool MyImageData::needsPostProcess()
{
    return m_dialog && m_dialog->needsPostProcess();
}

void MyImageData::doProc(piParam* p)
{
    qxTrace(QStringLiteral("WQ-MyImageData::doProc()"), "begin");
    if (m_dialog)
        m_dialog->setProgressMsgText(QStringLiteral("processing..."));
    // A call that arrives during a run is dropped, not queued. Going on would delete the
    // m_outData_p the outer run is still using.
    if (m_busy) {
        qxTrace(QStringLiteral("WQ-MyImageData::doProc(), end"), "reentry blocked");
        return;
    }
    if (!p || !gQxLib_p)
        return;
    BusyScope busy(m_busy);

    // The rectangle is limited to the image, then divided with the remainder dropped: 1000 pixels
    // at decimation 3 give 333. A decimation below 1 gives size 0.
    const int rw = std::min(m_inRect.width(), m_width);
    const int rh = std::min(m_inRect.height(), m_height);
    const int dec = m_decimation;
    const int dw = dec >= 1 ? rw / dec : 0;
    const int dh = dec >= 1 ? rh / dec : 0;
    const int rowBytes = paddedRowBytes(dw, bytesPerPixel());

    std::vector<unsigned char> source(size_t(rowBytes) * std::max(dh, 0), 0);
    if (!getInRectData(m_inRect, dec, source.data(), rowBytes)) {
        qxTrace(QStringLiteral("WB:DoProc() - getInRectData"), "failure");
        if (gQxTrace_p)
            gQxTrace_p->reportError(1005, QStringLiteral("GetInRectData failure"),
                                    QStringLiteral("Plug-in fails to get image data."));
        qx::throwText(QStringLiteral("getInRectData failure"));
    }
    // A rectangle smaller than one decimation block has nothing to preview.
    if (dw < 1 || dh < 1) {
        qxTrace(QStringLiteral("WQ-MyImageData::doProc()"), "end");
        return;
    }

    // The image data owns the processed rows (deallocImage frees them); one
    // spare row after them.
    delete[] m_outData_p;
    // Cleared before the allocation, so that if new throws, the member does not keep a pointer to
    // freed rows.
    m_outData_p = nullptr;
    m_outData_p = new unsigned char[size_t(rowBytes) * (dh + 1)]();

    const int rc = procImData(p, m_type, dw, dh, source.data(), rowBytes, m_outData_p, rowBytes, dec, true, 0);
    // Swapping with an empty vector releases the memory now, before the view image is allocated;
    // clear() would keep the capacity.
    std::vector<unsigned char>().swap(source);
    // Just 1 means success; a refusal by runEngine itself, -1, also ends here.
    if (rc != 1) {
        if (gQxTrace_p)
            gQxTrace_p->reportError(1000 + rc, QStringLiteral("Proc Engine Error"), QString());
        qx::throwText(QStringLiteral("ProcEngine Error"));
    }

    delete m_procImage_p;
    // The image has the undecimated size rw x rh, and the smaller dw x dh result is enlarged into
    // it.
    m_procImage_p = new QImage(rw, rh, QImage::Format_ARGB32);
    m_procImage_p->fill(0);
    // The smaller ratio keeps the enlarged result inside the image both ways. For 1000 x 600 at
    // decimation 3 the ratios are 1000/333, about 3.003, and 600/200 = 3, so 3 is used.
    const float scale = std::min(float(rw) / float(dw), float(rh) / float(dh));
    qxTrace(QStringLiteral("WQ-MyImageData::doProc(), PSImage2QImage()"), "begin");
    QXPSImage result{m_type, m_outData_p, rowBytes, dw, dh, 1};
    gQxLib_p->PS2QImage(m_dialog ? m_dialog->dialogWidget() : nullptr, &result, m_procImage_p->bits(),
                        int(m_procImage_p->bytesPerLine()), rw, rh, scale);
    qxTrace(QStringLiteral("WQ-MyImageData::doProc(), PSImage2QImage()"), "end");

    makeViewImage(m_inRect, m_procImage_p, needsPostProcess());
    // Cleared only after the new view image is made; a throw further up leaves the flag as it was.
    m_needsUpdate = false;
    if (m_dialog)
        m_dialog->doProgressProc(100, 100);
    QRect updated = m_inRect;
    emit updateView(updated);
    qxTrace(QStringLiteral("WQ-MyImageData::doProc()"), "end");
}

int MyImageData::procImData(piParam* p, int type, int width, int height, unsigned char* src, int srcRowBytes,
                            unsigned char* dst, int dstRowBytes, int decimation, int progress, int useDialog)
{
    // The banding lines are counted from m_inRect, so m_inRect must start at the host pixel that
    // src starts with, also when the caller is not the preview.
    return runEngine(p, type, width, height, src, srcRowBytes, dst, dstRowBytes, decimation, progress != 0,
                     useDialog, Placement{m_inRect.topLeft(), decimation});
}

int MyImageData::procThumbData(piParam* p, unsigned char* src, unsigned char* dst, int width, int height,
                               int rowBytes, int decimation)
{
    // The crop was taken at the thumbnail decimation, not at the one passed
    // along for the preset list's own bookkeeping.
    return runEngine(p, m_type, width, height, src, rowBytes, dst, rowBytes, decimation, false, 0,
                     Placement{m_thumbOrigin, m_thumbDecimation});
}

void MyImageData::updateBandingTables(const piParam* p, ProgressRec& progress)
{
    const int w = qxparam::bandingWidth(*p);
    const int m = p->DMD;
    // Recording the mode is enough to switch banding off, since runEngine chooses its tables by
    // it. Going from mode 1 to 0 and back to 1 estimates again, because the stored mode then
    // differs.
    if (m <= 0) {
        m_lastBandingMode = m;
        return;
    }
    if (m_lastBandingWidth == w && m_lastBandingMode == m)
        return;
    m_lastBandingWidth = w;
    m_lastBandingMode = m;
    // Each table covers the full image and is allocated once; later estimates write into the same
    // storage.
    if (m_rowBanding.empty())
        m_rowBanding.assign(size_t(m_height) * 3 + 32, 0);
    if (m_colBanding.empty())
        m_colBanding.assign(size_t(m_width) * 3 + 32, 0);
    QXPSImage whole{m_type, m_hostData, m_hostRowBytes, m_width, m_height, 1};
    // Each estimate shares the caller's progress record, so the share and total are set back
    // around it and the denoise pass starts from the same values.
    auto reset = [&progress] {
        progress.stageShare = 0;
        progress.total = 10000000;
    };
    // Mode 1 needs the row table, 2 the column table and 3 both; the third argument of the
    // estimate tells rows (1) from columns (2).
    if (m == 1 || m == 3) {
        reset();
        gQxLib_p->qxBandingEst(&progress, &whole, 1, w, m_rowBanding.data());
        reset();
    }
    if (m == 2 || m == 3) {
        reset();
        gQxLib_p->qxBandingEst(&progress, &whole, 2, w, m_colBanding.data());
        reset();
    }
}

MyImageData::EngineLevels MyImageData::engineLevels(const piParam& p)
{
    EngineLevels l;
    QxImProc::piParam2NsProfile(&p, &l.profile);
    l.deblur = float(p.MDB);
    l.grain = float(0.015 * p.AAG);
    l.blackLevel = float(p.NCB);
    l.chromaSmooth = float(double(0.05f) * p.ACC);
    l.chromaLevel = 0;
    // The level follows the smoothing strength in two steps: 0.01 or less stays 0, 0.015 gives 1
    // and 0.05 gives 2.
    if (l.chromaSmooth > 0.01f)
        l.chromaLevel = 1;
    if (l.chromaSmooth > 0.02f)
        l.chromaLevel = 2;
    return l;
}

int MyImageData::runEngine(piParam* p, int type, int width, int height, unsigned char* src, int srcRowBytes,
                           unsigned char* dst, int dstRowBytes, int decimation, bool progress, int useDialog,
                           Placement placement)
{
    qxTrace(QStringLiteral("WQ-MyImageData::procImData()"), "begin");
    if (!p || !gQxLib_p)
        return -1;

    ProgressRec rec{};
    rec.stageShare = 0;
    rec.total = 10000000;
    rec.callback = !progress ? nullptr : (useDialog != 0 ? &progDlgProc : &progProc);
    // The pointer is stored as a QxDialogLink*, so a callback has to cast it back to exactly that
    // type.
    rec.user = static_cast<void*>(m_dialog);
    rec.current = 0;

    // Has to precede the copy and the denoise pass: the estimate reads the host rows, which an
    // in-place run may be about to overwrite, and the slices below need its result.
    updateBandingTables(p, rec);

    const int bpp = type == 1 ? 3 : 6;
    // The engine works in place on dst, so separate source rows are copied there first. Just the
    // pixel bytes are moved, row by row, because the two row sizes may differ.
    if (dst != src) {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + ptrdiff_t(y) * dstRowBytes, src + ptrdiff_t(y) * srcRowBytes, size_t(width) * bpp);
    }

    const EngineLevels levels = engineLevels(*p);

    QXPSImage image{type, dst, dstRowBytes, width, height, decimation};

    // A step of 0 would give every processed line the offsets of the first one.
    const int step = std::max(placement.step, 1);
    std::vector<int> rows, cols;
    // In mode 0 both slices stay empty and the engine gets null for them, which means a run
    // without banding tables.
    if (m_lastBandingMode == 1 || m_lastBandingMode == 3)
        rows = bandingSlice(m_rowBanding, m_height, placement.origin.y(), step, height);
    if (m_lastBandingMode == 2 || m_lastBandingMode == 3)
        cols = bandingSlice(m_colBanding, m_width, placement.origin.x(), step, width);

    // The profile is passed as a plain float array, so the call depends on the memory layout of
    // QXHM4NoiseProfile.
    const int rc = gQxLib_p->qxDenoiseHm4(&rec, &image, reinterpret_cast<const float*>(&levels.profile), 0.0f,
                                          levels.deblur, levels.chromaLevel, levels.chromaSmooth, levels.blackLevel,
                                          levels.grain, 0, rows.empty() ? nullptr : rows.data(),
                                          cols.empty() ? nullptr : cols.data());
    qxTrace(QStringLiteral("WQ-MyImageData::procImData() - end, rc"), rc);
    return rc;
}

void MyImageData::doPostProcess(unsigned char* rows, int rowBytes, int width, int height)
{
    if (!m_dialog || !gQxLib_p || width <= 0 || height <= 0)
        return;
    int mode = m_dialog->previewMode();
    const int brightness = m_dialog->autoBrightness();
    int target = brightness == 1 ? 100 : brightness == 2 ? 160 : 0;

    // The level call takes 8-bit RGB, so the 32-bit rows go through a scratch copy and are written
    // back only after success; an error leaves them unchanged.
    const int scratchRowBytes = paddedRowBytes(width, 3);
    std::vector<unsigned char> scratch(size_t(scratchRowBytes) * height);
    argb32QImageToRgb8(width, height, rows, rowBytes, scratch.data(), scratchRowBytes);
    // Every mode above 1 gets a quarter of the target: 100 becomes 25 and 160 becomes 40.
    if (mode > 1)
        target /= 4;
    // The dialog's red view is the engine's mode 4, its blue view mode 3.
    if (mode == 3)
        mode = 4;
    else if (mode == 4)
        mode = 3;
    const int rc = gQxLib_p->qxRGB2YCbCrAutoLevel(scratch.data(), scratchRowBytes, width, height, mode, target);
    if (rc != 1) {
        qxTrace(QStringLiteral("WQ-MyImageData::doPostProcess(), error RC"), rc);
        if (gQxTrace_p)
            gQxTrace_p->reportError(rc + 1000, QStringLiteral("qxRGB2YCbCrAutoLevel error"), QString());
        qx::throwText(QStringLiteral("qxRGB2YCbCrAutoLevel error"));
    }
    rgb8ToQImage(width, height, scratch.data(), scratchRowBytes, rows, rowBytes);
}

QImage* MyImageData::getImageForThumbnail(int width, int height, int maxDecimation, int& decimation)
{
    // The step actually used is kept in m_thumbDecimation; the caller's decimation is read but not
    // changed.
    const int d = std::min(maxDecimation, decimation);
    // The crop is centred: 100 x 100 at step 8 in a 4000 x 3000 image takes 800 x 800 from (1600,
    // 1100). If the image is smaller than that, the crop starts at 0 and ends at the image edge.
    const QRect crop(std::max(0, (m_width - width * d) / 2), std::max(0, (m_height - height * d) / 2),
                     std::min(width * d, m_width), std::min(height * d, m_height));
    const int rowBytes = paddedRowBytes(width, bytesPerPixel());
    // Zeroed: a crop smaller than the thumbnail leaves black, not stale memory.
    std::vector<unsigned char> buffer(size_t(rowBytes) * std::max(height, 0), 0);
    if (d < 1 || !getInRectData(crop, d, buffer.data(), rowBytes)) {
        qxTrace(QStringLiteral("WB:DoProc() - getInRectData"), "failure");
        qx::throwText(QStringLiteral("getInRectData failure"));
    }
    // Stored only after the pixels were read, so a failed crop leaves the placement of the
    // previous one for procThumbData.
    m_thumbOrigin = crop.topLeft();
    m_thumbDecimation = d;
    // The caller receives ownership of this image.
    auto* image = new QImage(width, height, QImage::Format_ARGB32);
    hostRowsToQImage(m_type, buffer.data(), rowBytes, *image);
    return image;
}
