// Renders the dialog on a bundled photograph into the PNG named by the
// environment variable QX_DIALOG_SCREENSHOT (the README's picture), from the
// worktree:
//   xvfb-run -a -s "-screen 0 1400x900x24" env QT_QPA_PLATFORM=xcb
//       QX_DIALOG_SCREENSHOT=docs/dialog.png
//       build/release/tests/app/test_app_dialog --gtest_filter='*Screenshot*'
#include "dialog/MyMainWindow.h"
#include "dialog/QxHeaderButton.h"
#include "dialog/QxImage.h"
#include "presets/QxPresets.h"
#include "startup/QxStyle.h"

#include "EngineFixture.h"
#include "GuiTestSupport.h"

#include <fixtures.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The README's picture shows the real engine and the factory presets.
class DialogScreenshot : public RealEngineTest {};

} // namespace

TEST_F(DialogScreenshot, Screenshot)
{
    const QString out = qEnvironmentVariable("QX_DIALOG_SCREENSHOT");
    if (out.isEmpty())
        GTEST_SKIP() << "set QX_DIALOG_SCREENSHOT to the PNG to write";

    QTemporaryDir settingsDir;
    useSettingsFolder(settingsDir);
    {
        QSettings s;
        s.setValue("tab2Sliders", true);
    }
    QApplication::setStyle(new QxStyle); // the program's look

    QImage photo(QString::fromStdString(qxtest::dataPath("photos/coffee.png")));
    ASSERT_FALSE(photo.isNull());
    QImage display = photo.convertToFormat(QImage::Format_ARGB32);
    const int w = display.width(), h = display.height();
    std::vector<unsigned char> host = hostRows8(display);

    piParam start = qxparam::defaults();
    start.MST = 0.45;
    start.ASN = 0.2;
    start.ACC = 0.3;
    start.MAG = 0.25;
    MyMainWindow dialog(w, h, display.bits(), int(display.bytesPerLine()), host.data(), w * 3, 1,
                        &start);
    QxPresets* presets = dialog.findChild<QxPresets*>();
    ASSERT_NE(presets, nullptr);
    presets->loadPresets(QString::fromStdString(qxtest::dataPath("presets")), QStringLiteral("QuillexHushmark"));
    if (presets->presetList_p()->count() > 0)
        presets->doPresetEntered(presets->presetList_p()->item(0));
    dialog.resize(1240, 800);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(1200); // the resize timer refreshes the zoom display

    QImage shot = dialog.grab().toImage();
    ASSERT_TRUE(shot.save(out));
}
