/*
 * Checks how the preset panel makes thumbnails, using fake image data that logs its calls. The
 * panel asks once for a reduced centre image, then has it processed with the parameters of each
 * preset that still lacks a thumbnail, and stores the result in the list entry. Image data and
 * entries must be in place before updatePresets runs. A separate test covers the frame widget that
 * scales an image into a 240 by 180 label.
 */
#include "presets/PresetItem.h"
#include "presets/PresetThumb.h"
#include "presets/QxPresets.h"

#include "imagedata/QxImageData.h"

#include "FakePresetLink.h"
#include "presetFixtures.h"

#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Image data of a large photograph: records what the panel asks for and
// "processes" by inverting the rows, or fails for a chosen strength.
class FakeImageData : public QxImageData {
public:
    FakeImageData(int width, int height, int type) : QxImageData(nullptr)
    {
        m_width = width;
        m_height = height;
        m_type = type;
    }

    // Logs the decimation as proposed by the panel and leaves it unchanged, so the processing runs
    // should receive the same value. The fake keeps no pointer to the new image.
    QImage* getImageForThumbnail(int width, int height, int maxDecimation, int& decimation) override
    {
        requests.append({width, height, maxDecimation, decimation});
        auto* image = new QImage(width, height, QImage::Format_ARGB32);
        image->fill(QColor(40, 80, 120));
        return image;
    }

    // Returns 1 for success and 0 for failure. The output is filled even on failure, so a panel
    // that ignored the result would show inverted colours instead of the original ones.
    int procThumbData(piParam* p, unsigned char* src, unsigned char* dst, int width, int height, int rowBytes,
                      int decimation) override
    {
        runs.append({width, height, rowBytes, decimation});
        seen.append(*p);
        for (int i = 0; i < rowBytes * height; ++i)
            dst[i] = m_type == 3 ? src[i] : static_cast<unsigned char>(255 - src[i]);
        return p->MST == failingStrength ? 0 : 1;
    }

    // The third value depends on the list: the decimation limit in requests, the bytes per row in
    // runs.
    struct Call {
        int a, b, c, d;
        bool operator==(const Call&) const = default;
    };
    QList<Call> requests;
    QList<Call> runs;
    QList<piParam> seen;
    // No test uses a negative strength, so nothing fails by default. The comparison is exact and
    // relies on the panel passing the strength on unchanged.
    double failingStrength = -1.0;
};

void addPreset(QListWidget* list, const QString& name, double strength, int mode = 0)
{
    auto* preset = new PresetItem(list);
    preset->setName(name);
    preset->setDesc(QStringLiteral("About ") + name);
    piParam p = qxparam::defaults();
    p.MST = strength;
    p.RMD = mode;
    preset->setParams(&p);
}

TEST(PresetThumbnails, MadeOnceFromTheCentreAtTheDecimationOfTheImage)
{
    FakeImageData data(2400, 1800, 1);
    data.failingStrength = 0.2;
    FakePresetLink link;
    QxPresets panel(nullptr, nullptr);
    panel.setMainWindow(&link);
    panel.setImageData(&data);
    addPreset(panel.presetList_p(), "A", 0.1);
    addPreset(panel.presetList_p(), "B", 0.2); // processing fails: unprocessed centre
    addPreset(panel.presetList_p(), "C", 0.3);
    QSignalSpy done(&panel, &QxPresets::preProcDone);

    panel.updatePresets(true);
    // One request serves all three presets. The decimation of 10 is 2400 / 240, and likewise 1800
    // / 180.
    EXPECT_EQ(data.requests, (QList<FakeImageData::Call>{{240, 180, 1, 10}}));
    ASSERT_EQ(data.runs.size(), 3);
    // 720 bytes per row are 240 pixels of three 8-bit channels, without padding.
    for (const FakeImageData::Call& run : data.runs)
        EXPECT_EQ(run, (FakeImageData::Call{240, 180, 720, 10}));
    EXPECT_EQ(link.progress, (QList<QPair<long, long>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(link.progressTexts.first(), QStringLiteral("Generating preset thumbnails ..."));
    EXPECT_EQ(done.count(), 1);

    const QColor processed(255 - 40, 255 - 80, 255 - 120);
    const QColor original(40, 80, 120);
    const QColor expected[] = {processed, original, processed};
    for (int i = 0; i < 3; ++i) {
        auto* preset = dynamic_cast<PresetItem*>(panel.presetList_p()->item(i));
        ASSERT_NE(preset->getThumbPixmap(), nullptr);
        EXPECT_EQ(preset->getThumbPixmap()->size(), QSize(240, 180));
        EXPECT_EQ(preset->getThumbPixmap()->toImage().pixelColor(120, 90), expected[i]) << i;
        EXPECT_EQ(preset->toolTip(), preset->description());
    }

    // Only entries added since get one.
    addPreset(panel.presetList_p(), "D", 0.4, /*relative=*/1);
    // The run count goes from 3 to 4, so A, B and C are not rendered again, and B's failure does
    // not cause a retry.
    panel.updatePresets(false);
    ASSERT_EQ(data.runs.size(), 4);
    EXPECT_EQ(data.seen.last().RMD, 0); // rendered from absolute values
    EXPECT_EQ(done.count(), 1);
}

TEST(PresetThumbnails, SixteenBitRowsAndSmallImages)
{
    FakeImageData data(300, 100, 3);
    QxPresets panel(nullptr, nullptr);
    panel.setImageData(&data);
    addPreset(panel.presetList_p(), "A", 0.1);
    panel.updatePresets(false);
    // The image is lower than the thumbnail, yet the full 240 by 180 is requested and the
    // decimation stays at 1 instead of dropping to 0.
    EXPECT_EQ(data.requests, (QList<FakeImageData::Call>{{240, 180, 1, 1}}));
    // Type 3 has two bytes per channel: 240 * 3 * 2 = 1440.
    EXPECT_EQ(data.runs, (QList<FakeImageData::Call>{{240, 180, 1440, 1}}));
}

TEST(PresetThumbFrame, FitsTheImageAndShowsAThumbnail)
{
    struct Case {
        QSize image;
        QSize pixmap;
    };
    // The side that does not limit the scale comes out one pixel larger than the exact ratio: 400
    // by 100 scales to 240 by 60 and gives 61, 100 by 400 gives 46 instead of 45. An exact fit
    // counts as limited by width, hence 181.
    const Case cases[] = {{{400, 100}, {240, 61}}, {{100, 400}, {46, 180}}, {{240, 180}, {240, 181}}};
    for (const Case& c : cases) {
        QImage image(c.image, QImage::Format_ARGB32);
        image.fill(Qt::red);
        PresetThumb frame(&image);
        EXPECT_EQ(frame.pixmap()->size(), c.pixmap);
        EXPECT_EQ(frame.objectName(), QStringLiteral("thumbView"));
        EXPECT_EQ(frame.label()->objectName(), QStringLiteral("m_thumbViewLabel_p"));
        EXPECT_EQ(frame.label()->geometry(), QRect(0, 0, 240, 180));
        EXPECT_EQ(frame.label()->pixmap().size(), c.pixmap);
    }
}

} // namespace
