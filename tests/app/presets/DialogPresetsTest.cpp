// The preset panel inside the filter dialog: it lists the user's presets and
// a click puts the preset's parameters into the dialog.
#include "presets/PresetItem.h"
#include "presets/QxPresets.h"
#include "presets/presetFolders.h"

#include "DialogFixture.h"
#include "ErrorBoxWatcher.h"
#include "presetFixtures.h"

#include "support/failure.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Puts one preset file into the user's folder before a test makes its dialog, so the panel finds
// it when it is filled, and takes it away afterwards.
class DialogPresetsTest : public DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        folder = qxpresetfolders::userFolder();
        ASSERT_TRUE(QDir().mkpath(folder));
        preset = QDir(folder).filePath(QStringLiteral("Wired_Test.qpp"));
        // Parameters are stored in thousandths, so 800 and 250 become 0.8 and 0.25 in the dialog.
        ASSERT_TRUE(writeBytes(preset, presetFile("<Wired_Test NAME=\"Wired Test\" Mod=\"1\"><Parameters "
                                                  "Overall_Strength=\"800\" Mode=\"0\" Add_Grain=\"250\"/></Wired_Test>")));
    }
    void TearDown() override
    {
        // The dialog goes first, while its folder is still complete. A pending failure is cleared
        // too, as it would otherwise carry over into the next test.
        m_dialog.reset();
        QFile::remove(preset);
        qx::clearPendingFailure();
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
    // Selecting an item in code does not emit itemClicked, the signal sent for a real click, so
    // the test emits it itself.
    emit list->itemClicked(wired);
    EXPECT_NEAR(dialog->getParams().MST, 0.8, 0.001);
    EXPECT_NEAR(dialog->getParams().AAG, 0.25, 0.001);
    EXPECT_TRUE(panel->deleteButton()->isEnabled());
}

// Presets that differ from a factory one in a single value, one the engine
// would refuse or one that is no number, are applied with a click: each
// preview renders, each preset can then be deleted, its file is left as it
// was until then, and OK renders the image.
TEST_F(DialogPresetsTest, PresetWithAValueTheEngineRefusesRendersAndRuns)
{
    // 13 attributes, five texts and two modes make 130 presets, tried in 26 dialogs of five
    // presets each.
    const char* const attributes[] = {"Overall_Strength", "Reduce_Blur",      "Recover_Detail", "Mode",
                                      "Adjust_Shadow",    "Adjust_Highlight", "Adjust_Red",     "Adjust_Blue",
                                      "Add_Grain",        "Clean_Color",      "Correct_Black_Level",
                                      "Debanding_Mode",   "Banding_Width"};
    // Also used as preset names, which is how a row is found again in the list, so the texts must
    // differ.
    const QByteArray texts[] = {"1e9", "-1e9", "nan", "inf", "1e300"};
    ErrorBoxWatcher boxes;
    for (const QByteArray mode : {"1000", "0"}) {
        for (const char* attribute : attributes) {
            SCOPED_TRACE(std::string(attribute) + ", Mode " + mode.toStdString());
            // Moderate Noise, with Mode as given, once with each value.
            struct Written {
                QStringList paths;
                // The destructor removes the files even when a failed ASSERT leaves the test
                // early.
                ~Written()
                {
                    for (const QString& path : std::as_const(paths))
                        QFile::remove(path);
                }
            } written;
            QStringList& paths = written.paths;
            std::vector<QByteArray> files;
            for (const QByteArray& text : texts) {
                QByteArray parameters = "Overall_Strength=\"1000\" Reduce_Blur=\"100\" Recover_Detail=\"200\" "
                                        "Mode=\"" + mode + "\" Adjust_Shadow=\"1000\" Adjust_Highlight=\"1000\" "
                                        "Adjust_Red=\"1000\" Adjust_Blue=\"1000\" Add_Grain=\"0\" "
                                        "Clean_Color=\"300\" Correct_Black_Level=\"1000\" "
                                        "Debanding_Mode=\"3000\" Banding_Width=\"20000\"";
                // Finds the first character of the value: the name, then two more for the equals
                // sign and the quote, so 0 + 16 + 2 = 18 for Overall_Strength. Mode must come
                // before Debanding_Mode in the text, because the search takes the first match and
                // the longer name ends in the shorter one.
                const int at = parameters.indexOf(QByteArray(attribute) + "=\"") + int(qstrlen(attribute)) + 2;
                parameters.replace(at, parameters.indexOf('"', at) - at, text);
                // The number of paths so far gives Edge_0 to Edge_4, so it is read before the new
                // path is added.
                const QByteArray tag = "Edge_" + QByteArray::number(paths.size());
                files.push_back(presetFile("<" + tag + " NAME=\"" + text + "\" Mod=\"1\"><Parameters " + parameters
                                           + "/></" + tag + ">"));
                paths << QDir(folder).filePath(QString::fromLatin1(tag + ".qpp"));
                ASSERT_TRUE(writeBytes(paths.back(), files.back()));
            }

            MyMainWindow* dialog = makeShown(64, 48);
            ASSERT_TRUE(dialog->doPreProcessing(true));
            auto* panel = dialog->findChild<QxPresets*>();
            QListWidget* list = panel->presetList_p();
            for (int k = 0; k < paths.size(); ++k) {
                SCOPED_TRACE(texts[k].toStdString());
                // Searched again for each preset, because deleting the one before has moved the
                // rows.
                QListWidgetItem* edge = nullptr;
                for (int i = 0; i < list->count(); ++i)
                    if (list->item(i)->text() == QString::fromLatin1(texts[k]))
                        edge = list->item(i);
                ASSERT_NE(edge, nullptr);
                SignalLog<QxImageData, QRect&> rendered(dialog->getImageData(), &QxImageData::updateView);
                // The click goes to a position, not to an item, so the row must be scrolled into
                // view first.
                list->scrollToItem(edge);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(edge).center());
                EXPECT_EQ(rendered.count(), 1) << "the preview of the preset";
                EXPECT_FALSE(qx::hasPendingFailure());
                EXPECT_TRUE(boxes.boxes.empty());
                // Applying a preset must not write it back, even when a value was not usable as
                // read.
                EXPECT_EQ(readBytes(paths[k]), files[k]);

                ASSERT_TRUE(panel->deleteButton()->isEnabled());
                QTest::mouseClick(panel->deleteButton(), Qt::LeftButton);
                EXPECT_FALSE(QFile::exists(paths[k]));
            }
            QTest::mouseClick(child<QPushButton>("okButton"), Qt::LeftButton);
            EXPECT_EQ(dialog->erroCode(), 0);
            // The next pass makes a new dialog and must not inherit a failure or a box from this
            // one.
            qx::clearPendingFailure();
            boxes.boxes.clear();
        }
    }
}

} // namespace
