// The preset panel inside the filter dialog: it lists the user's presets and
// a click puts the preset's parameters into the dialog.
#include "presets/PresetItem.h"
#include "presets/QxPresets.h"
#include "presets/presetFolders.h"

#include "DialogFixture.h"
#include "presetFixtures.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

class DialogPresetsTest : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        folder = qxpresetfolders::userFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        preset = QDir(folder).filePath(QStringLiteral("Wired_Test.qpp"));
        ASSERT_TRUE(writeBytes(preset, presetFile("<Wired_Test NAME=\"Wired Test\" Mod=\"1\"><Parameters "
                                                  "Overall_Strength=\"800\" Mode=\"0\" Add_Grain=\"250\"/></Wired_Test>")));
    }
    void TearDown() override
    {
        m_dialog.reset();
        QFile::remove(preset);
        DialogFixture::TearDown();
    }

    QString folder;
    QString preset;
};

TEST_F(DialogPresetsTest, PanelListsTheUsersPresetsAndAppliesThem)
{
    MyMainWindow* dialog = make(64, 48);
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
