#include "EngineFixture.h"

#include "imagedata/MyImageData.h"
#include "imagedata/ParamHistory.h"
#include "support/displayConversions.h"
#include "support/failure.h"

#include "ErrorBoxWatcher.h"
#include "HostImage.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A host image of type 1 or 3 whose pixel (x, y) is easy to recognise, the
// display image made from it, and the image data set up over both.
class ImageDataTest : public StandinEngineTest {
protected:
    // The image data gets raw pointers to the rows of both host and display, so the two are filled
    // first and must keep their buffers for as long as data is used. host has to be replaced
    // before fill(), because sample() asks it for the depth.
    void build(int w, int h, int type)
    {
        host = qxtest::HostImage(type, w, h, 5);
        host.fill([this](int x, int y, int c) { return sample(x, y, c); });
        display = QImage(w, h, QImage::Format_ARGB32);
        if (type == 1)
            rgb8ToQImage(w, h, host.bytes.data(), host.rowBytes, display.bits(), int(display.bytesPerLine()));
        else
            rgb16ToQImage(w, h, host.bytes.data(), host.rowBytes, display.bits(), int(display.bytesPerLine()));
        data = std::make_unique<MyImageData>(&dialog);
        data->setup(w, h, display.bits(), int(display.bytesPerLine()), host.bytes.data(), host.rowBytes, type);
    }
    int sample(int x, int y, int c) const
    {
        // The sum is kept within 20 to 219, and 16-bit samples are that value times 128, so at
        // most 28032. Pixel (10, 10) in channel 1 gives 30 + 50 + 50 = 130, hence 150, or 19200 at
        // 16 bits.
        const int v8 = (x * 3 + y * 5 + c * 50) % 200 + 20;
        return host.is16() ? v8 * 128 : v8;
    }
    int bytesPerPixel() const { return host.is16() ? 6 : 3; }
    // What the view shows for a host sample after the stand-in inverted it.
    int invertedDisplay(int x, int y, int c) const
    {
        // At 16 bits the inverse is taken from 32768, not 65535, so 19200 becomes 13568 before it
        // is reduced to eight bits. At eight bits 150 becomes 105.
        return host.is16() ? UINT16TOU8(uint16_t(32768 - sample(x, y, c))) : 255 - sample(x, y, c);
    }
    void preview(QRect rect, int dec)
    {
        // doProc() takes just the parameters, so the region and step must be set before it. A
        // failed run leaves here as qx::TextError.
        data->setInRectDec(rect, dec);
        data->doProc(dialog.getParamsPtr());
    }

    TestDialog dialog;
    std::unique_ptr<MyImageData> data;
    qxtest::HostImage host{QX_PS_RGB8, 0, 0};
    QImage display;
};

} // namespace

// Neither side of the rectangle divides by 2 or 4, so the engine gets a region rounded down, 20 x
// 16 at decimation 2 and 10 x 8 at 4, which must still fill all 41 x 33 pixels of the view.
TEST_F(ImageDataTest, PreviewAtDecimationsOneTwoAndFour)
{
    for (int type : {1, 3}) {
        for (int dec : {1, 2, 4}) {
            build(61, 45, type);
            log->clear();
            const QRect rect(7, 5, 41, 33);
            std::vector<QRect> updates;
            QObject::connect(data.get(), &QxImageData::updateView, [&](QRect& r) { updates.push_back(r); });
            preview(rect, dec);
            SCOPED_TRACE(testing::Message() << "type " << type << " dec " << dec);

            const auto denoise = callsOf("qxDenoiseHm4");
            ASSERT_EQ(denoise.size(), 1u);
            const int dw = 41 / dec, dh = 33 / dec;
            EXPECT_EQ(denoise[0].width, dw);
            EXPECT_EQ(denoise[0].height, dh);
            // Rows are padded to a multiple of 16 that is strictly above the pixel bytes: 41
            // pixels of 3 bytes are 123, and 123 / 16 + 1 = 8 gives 128. A row of exactly 48 bytes
            // would take 64.
            EXPECT_EQ(denoise[0].rowBytes, (dw * bytesPerPixel() / 16 + 1) * 16);
            EXPECT_EQ(denoise[0].decimation, dec);
            EXPECT_EQ(denoise[0].type, type);
            const auto convert = callsOf("PSImageICC2QImage");
            ASSERT_EQ(convert.size(), 1u);
            // One factor serves both axes, the smaller of the two ratios. At decimation 2 they are
            // 41 / 20 = 2.05 and 33 / 16 = 2.0625, so 2.05 is expected.
            EXPECT_FLOAT_EQ(convert[0].scale, std::min(41.0f / dw, 33.0f / dh));

            // The view shows, inside the rectangle, the processed sample of the
            // top-left pixel of each block; outside it, the untouched image.
            const QImage* view = data->getViewImagePtr();
            for (int y = 0; y < host.height; ++y)
                for (int x = 0; x < host.width; ++x) {
                    const QRgb got = view->pixel(x, y);
                    if (!rect.contains(x, y)) {
                        ASSERT_EQ(got, display.pixel(x, y)) << x << "," << y;
                        continue;
                    }
                    // Maps a view pixel back to the engine pixel that covers it, then to that
                    // block's first host pixel. At decimation 2 the last column, x = 47, gives 40
                    // * 20 / 41 = 19 and so host column 7 + 19 * 2 = 45.
                    const int lx = (x - rect.left()) * dw / 41, ly = (y - rect.top()) * dh / 33;
                    const int sx = rect.left() + std::min(lx, dw - 1) * dec;
                    const int sy = rect.top() + std::min(ly, dh - 1) * dec;
                    ASSERT_EQ(qRed(got), invertedDisplay(sx, sy, 0)) << x << "," << y;
                    ASSERT_EQ(qBlue(got), invertedDisplay(sx, sy, 2)) << x << "," << y;
                }
            // A preview never touches the host rows.
            EXPECT_EQ(host.get(10, 10, 1), sample(10, 10, 1));
            EXPECT_FALSE(data->isStale());
            EXPECT_FALSE(data->isBusy());
            EXPECT_EQ(updates, std::vector<QRect>{rect});
            EXPECT_EQ(dialog.progress.back(), (std::pair<long, long>(100, 100)));
        }
    }
}

TEST_F(ImageDataTest, EngineArgumentsFromTheParameters)
{
    build(40, 30, 1);
    piParam& p = dialog.params;
    p.MST = 0.4;
    p.MDB = 0.25;
    p.AAG = 0.5;
    p.NCB = 2.0;
    struct Case {
        double acc;
        int level;
    };
    // Just ACC changes from case to case. The level steps up right after 0.2 and 0.4, which is why
    // each limit is tried together with a value 0.01 above it.
    for (const Case c : {Case{0.0, 0}, Case{0.2, 0}, Case{0.21, 1}, Case{0.4, 1}, Case{0.41, 2}}) {
        p.ACC = c.acc;
        log->clear();
        preview(QRect(0, 0, 40, 30), 1);
        const auto calls = callsOf("qxDenoiseHm4");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].chromaLevel, c.level) << c.acc;
        EXPECT_FLOAT_EQ(calls[0].chromaSmooth, float(double(0.05f) * c.acc));
        EXPECT_FLOAT_EQ(calls[0].profile[0], 0.06f);
        EXPECT_EQ(calls[0].lumaSmooth, 0.0f);
        EXPECT_FLOAT_EQ(calls[0].deblur, 0.25f);
        EXPECT_FLOAT_EQ(calls[0].grain, 0.0075f);
        EXPECT_FLOAT_EQ(calls[0].blackLevel, 2.0f);
        EXPECT_EQ(calls[0].reserved, 0);
        EXPECT_TRUE(calls[0].hadCallback);
        EXPECT_TRUE(calls[0].rowBanding.empty());
        EXPECT_TRUE(calls[0].colBanding.empty());
    }
}

// The steps build on one another, as the image data keeps its banding estimate between previews.
// What decides on a new estimate is the mode and the band width cut to an integer, while the
// region and decimation just pick entries from the kept tables.
TEST_F(ImageDataTest, BandingTablesFollowModeAndWidthAndMatchTheDecimatedRegion)
{
    build(64, 48, 1);
    piParam& p = dialog.params;
    p.DMD = 1;
    p.DSS = 20.0;
    preview(QRect(8, 6, 40, 30), 2);
    auto est = callsOf("qxBandingEst");
    ASSERT_EQ(est.size(), 1u);
    EXPECT_EQ(est[0].direction, 1);
    EXPECT_EQ(est[0].bandWidth, 20);
    EXPECT_EQ(est[0].width, 64); // always over the whole image
    auto den = callsOf("qxDenoiseHm4");
    ASSERT_EQ(den.size(), 1u);
    ASSERT_EQ(den[0].rowBanding.size(), 15u * 3);
    EXPECT_TRUE(den[0].colBanding.empty());
    // Engine row k is host row 6 + 2k.
    for (int k = 0; k < 15; ++k)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(den[0].rowBanding[3 * k + c], standinRowBand(6 + 2 * k, c)) << k;

    log->clear();
    p.DSS = 20.4; // same truncated width: no new estimate
    preview(QRect(8, 6, 40, 30), 2);
    EXPECT_TRUE(callsOf("qxBandingEst").empty());

    log->clear();
    p.DMD = 3; // both directions
    preview(QRect(8, 6, 40, 30), 4);
    // The width still truncates to 20, so it is the change of mode that brings new estimates, and
    // direction 1 is run again although a table for it existed.
    est = callsOf("qxBandingEst");
    ASSERT_EQ(est.size(), 2u);
    EXPECT_EQ(est[0].direction, 1);
    EXPECT_EQ(est[1].direction, 2);
    den = callsOf("qxDenoiseHm4");
    ASSERT_EQ(den[0].colBanding.size(), 10u * 3);
    for (int k = 0; k < 10; ++k)
        ASSERT_EQ(den[0].colBanding[3 * k + 1], standinColBand(8 + 4 * k, 1)) << k;

    log->clear();
    p.DMD = 0; // off, whatever the width
    preview(QRect(8, 6, 40, 30), 1);
    EXPECT_EQ(data->lastBandingMode(), 0);
    den = callsOf("qxDenoiseHm4");
    EXPECT_TRUE(den[0].rowBanding.empty() && den[0].colBanding.empty());

    log->clear();
    p.DMD = 1; // back on with the same width: estimated again
    preview(QRect(8, 6, 40, 30), 1);
    ASSERT_EQ(callsOf("qxBandingEst").size(), 1u);
    EXPECT_EQ(callsOf("qxDenoiseHm4")[0].rowBanding[0], standinRowBand(6, 0));
}

TEST_F(ImageDataTest, FinalRunInPlaceAfterCleanupReadsTablesFromTheOrigin)
{
    build(33, 21, 3);
    dialog.params.DMD = 3;
    // Leaves a rectangle away from the origin and tables made for both directions, so that the
    // checks below would notice if the final run still used the offset (10, 4).
    preview(QRect(10, 4, 20, 16), 2);
    data->cleanup();
    EXPECT_EQ(data->getImagePtr(), nullptr);
    EXPECT_EQ(data->inRect().topLeft(), QPoint(0, 0));
    log->clear();
    const int rc = data->procImData(&dialog.params, 3, 33, 21, host.bytes.data(), host.rowBytes, host.bytes.data(),
                                    host.rowBytes, 1, true, 1);
    EXPECT_EQ(rc, 1);
    const auto den = callsOf("qxDenoiseHm4");
    ASSERT_EQ(den.size(), 1u);
    EXPECT_EQ(den[0].rowBanding[0], standinRowBand(0, 0));
    EXPECT_EQ(den[0].colBanding[3 * 32], standinColBand(32, 0));
    EXPECT_EQ(dialog.dialogProgress.size(), 1u); // the modal progress dialog
    for (int y : {0, 20})
        for (int x : {0, 32})
            EXPECT_EQ(host.get(x, y, 2), 32768 - sample(x, y, 2));

    dialog.cancelFinal = true;
    EXPECT_EQ(data->procImData(&dialog.params, 3, 33, 21, host.bytes.data(), host.rowBytes, host.bytes.data(),
                               host.rowBytes, 1, true, 1),
              0);
}

TEST_F(ImageDataTest, PostProcessModesAndBrightnessTargets)
{
    build(30, 20, 1);
    struct Case {
        int mode, brightness, engineMode, target;
    };
    // Modes 3 and 4 of the dialog swap places in the engine, which numbers them 4 and 3. The
    // target follows both settings: brightness 1 means 100 in mode 0 but 25 in modes 2 and 4, and
    // brightness 0 in mode 2 means 0.
    for (const Case c : {Case{0, 1, 0, 100}, Case{1, 2, 1, 160}, Case{2, 1, 2, 25}, Case{3, 2, 4, 40},
                         Case{4, 1, 3, 25}, Case{2, 0, 2, 0}}) {
        dialog.mode = c.mode;
        dialog.brightness = c.brightness;
        log->clear();
        QRect rect(2, 3, 10, 6);
        data->doPreviewModeChanged(rect, c.mode, c.brightness);
        const auto calls = callsOf("qxRGB2YCbCrAutoLevel");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].mode, c.engineMode);
        EXPECT_EQ(calls[0].target, c.target);
        EXPECT_EQ(calls[0].width, 10);
        EXPECT_EQ(calls[0].rowBytes, (10 * 3 / 16 + 1) * 16);
        // The stand-in's marks come back into the view, inside the rectangle only.
        EXPECT_EQ(qRed(data->getViewImagePtr()->pixel(2, 3)), c.engineMode);
        EXPECT_EQ(data->getViewImagePtr()->pixel(12, 3), display.pixel(12, 3));
    }
}

TEST_F(ImageDataTest, FailuresReportTheirCodeAndThrowTheirText)
{
    build(30, 20, 1);
    ErrorBoxWatcher watcher;
    struct Case {
        std::function<void()> run;
        const char* box;
        const char* text;
    };
    // Each case pairs an action with the message box it must raise and the exception text that
    // follows; the box carries the code, the exception does not. The engine result -600 is shown
    // as code 400, and for the automatic levels it is 0 that means failure.
    const Case cases[] = {
        {[&] { preview(QRect(0, 0, 10, 10), 0); }, "GetInRectData failure - Error Code: 1005",
         "getInRectData failure"},
        {[&] {
             log->denoiseResult = -600;
             preview(QRect(0, 0, 10, 10), 1);
         },
         "Proc Engine Error - Error Code: 400", "ProcEngine Error"},
        {[&] {
             log->clear();
             log->autoLevelResult = 0;
             dialog.mode = 1;
             QRect r(0, 0, 5, 5);
             data->makeViewImage(r, nullptr, true);
         },
         "qxRGB2YCbCrAutoLevel error - Error Code: 1000", "qxRGB2YCbCrAutoLevel error"},
    };
    for (const Case& c : cases) {
        watcher.boxes.clear();
        try {
            c.run();
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const qx::TextError& e) {
            EXPECT_EQ(e.text(), c.text);
        }
        ASSERT_EQ(watcher.boxes.size(), 1u) << c.text;
        EXPECT_EQ(watcher.boxes[0].text, c.box);
        // The cases share one object, and a busy flag left set by an exception would make a later
        // doProc() be dropped as re-entry.
        EXPECT_FALSE(data->isBusy());
    }
}

TEST_F(ImageDataTest, FailureInASlotIsKeptNotThrownThroughTheEventLoop)
{
    build(30, 20, 1);
    ErrorBoxWatcher watcher;
    log->denoiseResult = -1000;
    QRect whole(0, 0, 0, 0);
    data->setInRectDec(whole, 1);
    data->requestUpdate(whole); // a slot: must not throw
    EXPECT_TRUE(qx::hasPendingFailure());
    EXPECT_EQ(watcher.boxes.size(), 1u);
    log->clear();
    data->doParamChanged(dialog.getParamsPtr()); // nothing runs once the run has failed
    EXPECT_TRUE(log->calls.empty());
    try {
        qx::rethrowPendingFailure();
        ADD_FAILURE();
    } catch (const qx::TextError& e) {
        EXPECT_EQ(e.text(), "ProcEngine Error");
    }
    EXPECT_FALSE(qx::hasPendingFailure());
}

TEST_F(ImageDataTest, ReentryWhileInTheEngineIsDropped)
{
    build(30, 20, 1);
    bool nested = false;
    dialog.onProgress = [&] {
        // Progress may be reported many times in a run; the flag limits the test to one nested
        // call and stops endless recursion if re-entry were let through.
        if (nested)
            return;
        nested = true;
        data->doProc(dialog.getParamsPtr()); // arrives through the progress callback
    };
    preview(QRect(0, 0, 30, 20), 1);
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u);
    EXPECT_TRUE(gQxTrace_p->contents().contains("WQ-MyImageData::doProc(), end - reentry blocked\n"));
}

TEST_F(ImageDataTest, ViewModesAndStaleness)
{
    build(30, 20, 1);
    QRect rect(0, 0, 30, 20);
    QSignalSpy updates(data.get(), &QxImageData::updateView);
    preview(rect, 1);
    EXPECT_NE(data->getViewImagePtr()->pixel(3, 3), display.pixel(3, 3));

    data->modeChange(rect, 0); // original
    EXPECT_EQ(data->getViewImagePtr()->pixel(3, 3), display.pixel(3, 3));
    QRect moved(5, 5, 20, 10);
    data->setInRectDec(moved, 1); // moved while the original shows
    EXPECT_TRUE(data->isStale());
    log->clear();
    data->modeChange(rect, 1); // back to the preview recomputes it
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 1u);

    data->modeChange(rect, 0);
    data->setNeedsUpd(); // a click that hardly moved
    log->clear();
    data->modeChange(rect, 1);
    EXPECT_TRUE(callsOf("qxDenoiseHm4").empty());
    // One for the preview and one for each of the four mode changes; moving the rectangle and
    // setNeedsUpd() add none of their own.
    EXPECT_EQ(updates.count(), 5);

    // The rectangle's right edge on the last column is accepted; past it, not.
    std::vector<unsigned char> buf(64 * 20);
    // Columns 10 to 29 end on the last of 30, and a row of 20 * 3 = 60 bytes fits the 64 given.
    // Starting at column 11 needs 31 columns, and starting at row 1 needs 21 rows where there are
    // 20.
    EXPECT_TRUE(data->getInRectData(QRect(10, 0, 20, 20), 1, buf.data(), 64));
    EXPECT_FALSE(data->getInRectData(QRect(11, 0, 20, 20), 1, buf.data(), 64));
    EXPECT_FALSE(data->getInRectData(QRect(0, 1, 20, 20), 1, buf.data(), 64));
}

TEST_F(ImageDataTest, HistoryRequestsAddUndoRedoAndReportStatus)
{
    build(20, 10, 1);
    QSignalSpy status(data.get(), &QxImageData::historyStatusChange);
    QRect r(0, 0, 20, 10);
    data->setInRectDec(r, 1);
    for (double s : {0.1, 0.2}) {
        dialog.params.MST = s;
        data->historyRequest(1);
    }
    data->historyRequest(2);
    data->historyRequest(9);
    data->historyRequest(3);
    ASSERT_EQ(status.count(), 5);
    // Value 1 stands for undo and 2 for redo. The first add leaves nothing to return to, the
    // second allows undo, undo leaves just redo, the unknown request 9 changes nothing but is
    // still answered, and redo brings back 1.
    const int want[] = {0, 1, 2, 2, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(status[i][0].toInt(), want[i]) << i;
    ASSERT_EQ(dialog.restored.size(), 2u);
    EXPECT_EQ(dialog.restored[0].MST, 0.1);
    EXPECT_EQ(dialog.restored[1].MST, 0.2);
    EXPECT_EQ(callsOf("qxDenoiseHm4").size(), 2u); // undo and redo each previewed
}

TEST_F(ImageDataTest, ThumbnailsAreCentreCropsProcessedWithTheirOwnBanding)
{
    build(300, 200, 1);
    dialog.params.DMD = 1;
    int dec = 2;
    std::unique_ptr<QImage> thumb(data->getImageForThumbnail(240, 180, 1, dec));
    EXPECT_EQ(dec, 2); // not changed
    ASSERT_EQ(thumb->size(), QSize(240, 180));
    // Crop starts at ((300 - 240) / 2, (200 - 180) / 2) = (30, 10).
    EXPECT_EQ(qRed(thumb->pixel(0, 0)), sample(30, 10, 0));

    const int rowBytes = 240 * 3;
    std::vector<unsigned char> in(rowBytes * 180), out(rowBytes * 180, 0);
    argb32QImageToRgb8(240, 180, thumb->constBits(), int(thumb->bytesPerLine()), in.data(), rowBytes);
    log->clear();
    EXPECT_EQ(data->procThumbData(&dialog.params, in.data(), out.data(), 240, 180, rowBytes, dec), 1);
    // The crop's first red value is 90 + 50 + 20 = 160, so its inverse is 95.
    EXPECT_EQ(out[0], 255 - sample(30, 10, 0));
    const auto den = callsOf("qxDenoiseHm4");
    ASSERT_EQ(den.size(), 1u);
    EXPECT_FALSE(den[0].hadCallback);
    EXPECT_EQ(den[0].rowBanding[0], standinRowBand(10, 0)); // from the crop's origin, one row per row

    // A thumbnail larger than the image leaves black, not stale memory, around the crop.
    build(100, 50, 1);
    dec = 1;
    thumb.reset(data->getImageForThumbnail(240, 180, 1, dec));
    EXPECT_EQ(thumb->pixel(150, 100), qRgb(0, 0, 0));
    EXPECT_EQ(qRed(thumb->pixel(0, 0)), sample(0, 0, 0));
}

TEST_F(ImageDataTest, OriginalViewIsConvertedThroughTheProfilesInPlace)
{
    build(23, 11, 3);
    // A deep copy is needed: QImage shares its pixels between plain copies, and fill() would then
    // detach display into a new buffer, leaving the image data with the old rows.
    const QImage expected = display.copy();
    display.fill(0); // the image data wraps these very rows
    data->setupOrigImageWithICC();
    const auto calls = callsOf("PSImageICC2QImage");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].width, 23);
    EXPECT_EQ(calls[0].height, 11);
    EXPECT_EQ(calls[0].scale, 1.0f);
    EXPECT_EQ(display, expected);
    EXPECT_EQ(*data->getImagePtr(), expected);
}
