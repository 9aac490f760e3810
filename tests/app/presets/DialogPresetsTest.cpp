// The preset panel inside the filter dialog: it lists the user's presets and
// a click puts the preset's parameters into the dialog.
#include "dialog/MyMainWindow.h"
#include "presets/PresetItem.h"
#include "presets/QxPresets.h"
#include "presets/presetFolders.h"

#include "EngineFixture.h"
#include "presetFixtures.h"

#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class DialogPresetsTest : public StandinEngineTest {
protected:
    void SetUp() override
    {
        StandinEngineTest::SetUp();
        folder = qxpresetfolders::userFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        preset = QDir(folder).filePath(QStringLiteral("Wired_Test.qpp"));
        ASSERT_TRUE(writeBytes(preset, presetFile("<Wired_Test NAME=\"Wired Test\" Mod=\"1\"><Parameters "
                                                  "Overall_Strength=\"800\" Mode=\"0\" Add_Grain=\"250\"/></Wired_Test>")));
    }
    void TearDown() override
    {
        dialog.reset();
        QFile::remove(preset);
        StandinEngineTest::TearDown();
    }

    QString folder;
    QString preset;
    std::unique_ptr<MyMainWindow> dialog;
};

TEST_F(DialogPresetsTest, PanelListsTheUsersPresetsAndAppliesThem)
{
    const int w = 64, h = 48;
    QImage display(w, h, QImage::Format_ARGB32);
    display.fill(QColor(90, 100, 110));
    std::vector<unsigned char> host(size_t(w) * 3 * h, 100);
    piParam start = qxparam::defaults();
    dialog = std::make_unique<MyMainWindow>(w, h, display.bits(), int(display.bytesPerLine()), host.data(), w * 3, 1,
                                            &start);
    auto* panel = dialog->findChild<QxPresets*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->presetFolder(), folder);
    QListWidget* list = panel->presetList_p();
    PresetItem* wired = nullptr;
    for (int i = 0; i < list->count(); ++i)
        if (auto* item = dynamic_cast<PresetItem*>(list->item(i)); item && item->name() == QStringLiteral("Wired Test"))
            wired = item;
    ASSERT_NE(wired, nullptr);

    list->setCurrentItem(wired);
    emit list->itemClicked(wired);
    EXPECT_NEAR(dialog->getParams().MST, 0.8, 0.001);
    EXPECT_NEAR(dialog->getParams().AAG, 0.25, 0.001);
    EXPECT_TRUE(panel->deleteButton()->isEnabled());
}

} // namespace
