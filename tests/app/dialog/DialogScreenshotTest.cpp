// Renders the dialog as ./scripts/run.sh first shows it on the bundled coffee
// photograph, after one click on the first factory preset, into the PNG named
// by the environment variable QX_DIALOG_SCREENSHOT (the README's picture),
// from the worktree:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb
//       QX_DIALOG_SCREENSHOT=docs/dialog.png
//       build/release/tests/app/test_app_dialog --gtest_filter='*Screenshot*'
#include "dialog/MyMainWindow.h"
#include "presets/QxPresets.h"
#include "startup/QxStyle.h"

#include "EngineFixture.h"
#include "GuiTestSupport.h"

#include <fixtures.h>

#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// The README's picture shows the real engine and the factory presets.
class DialogScreenshot : public RealEngineTest {};

} // namespace

TEST_F(DialogScreenshot, Screenshot)
{
    const QString out = qEnvironmentVariable("QX_DIALOG_SCREENSHOT");
    if (out.isEmpty())
        GTEST_SKIP() << "set QX_DIALOG_SCREENSHOT to the PNG to write";

    // A first run: no settings yet, so the window takes its own size.
    QTemporaryDir settingsDir;
    useSettingsFolder(settingsDir);
    QApplication::setStyle(new QxStyle); // the program's look

    // As file mode hands a PNG to the dialog: display rows, host rows, defaults.
    QImage photo(QString::fromStdString(qxtest::dataPath("photos/coffee.png")));
    ASSERT_FALSE(photo.isNull());
    QImage display = photo.convertToFormat(QImage::Format_RGB32);
    const int w = display.width(), h = display.height();
    std::vector<unsigned char> host = hostRows8(display);
    piParam start = qxparam::defaults();
    MyMainWindow dialog(w, h, display.bits(), int(display.bytesPerLine()), host.data(), w * 3, 1, &start);
    QxPresets* presets = dialog.findChild<QxPresets*>();
    ASSERT_NE(presets, nullptr);
    // The program finds them beside its own folder; the test binary lives elsewhere.
    if (presets->presetList_p()->count() == 0)
        presets->loadPresets(QString::fromStdString(qxtest::dataPath("presets")), QStringLiteral("QuillexHushmark"));
    QListWidget* list = presets->presetList_p();
    ASSERT_GT(list->count(), 0);

    dialog.show();
    dialog.raise();
    ASSERT_TRUE(dialog.doPreProcessing(true));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(300);

    // The newcomer's first click: the first preset.
    const QRect item = list->visualItemRect(list->item(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
    QTest::qWait(1500); // the preview of the preset's parameters

    const QRect frame = dialog.frameGeometry();
    std::printf("dialog %dx%d (frame %dx%d), zoom %.0f%%, MST %.2f\n", dialog.width(), dialog.height(),
                frame.width(), frame.height(), dialog.canvas()->getZoom() * 100.0, dialog.getParams().MST);
    QImage shot = dialog.grab().toImage();
    ASSERT_TRUE(shot.save(out));
}
