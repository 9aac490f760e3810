/*
 * Runs the preset panel against real files in two temporary folders, one for factory presets and
 * one for the user's. The fixture loads one preset from each and replaces the modal parts: a
 * runner fills in the save dialog from a queue of answers, and a recorder answers message boxes
 * and file choosers. Answers must be queued before the panel method that needs them is called.
 * Results are checked in the list, in the link that logs applied presets, and by reading the
 * written files back with a separate reader.
 */
#include "presets/QxPresets.h"

#include "binding/QxImProc.h"
#include "presets/PresetItem.h"
#include "presets/PresetReader.h"
#include "presets/QxSavePresetDialog.h"

#include "FakePresetLink.h"
#include "PromptRecorder.h"
#include "presetFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Compared literally with what the panel asks; the overwrite question also serves as the key for
// its scripted answer.
const char* const kEmptyName = "<p>The preset name is empty. Please enter a preset name.";
const char* const kPredefined = "<p>The preset name you entered is a predefined preset. Please use another name.";
const char* const kOverwrite = "<p>The preset name already exists. Do you want to overwrite it?";
const char* const kCannotDeletePredefined = "<h3>Delete Preset Failed</h3><p>You cannot delete a predefined preset.";
const char* const kDeleteFailed = "<h3>Delete Preset Failed</h3><p>Failed to delete the file.";
const char* const kSaveFailed = "<h3>Save Preset Failed</h3><p>Failed to save the preset.";
const char* const kFileExists = "<p>The preset file already exists.";

// Spaces become underscores in the tag because XML names cannot contain them, while NAME keeps
// them: Factory One gets the element Factory_One. The author holds escaped markup for the plain
// text test. A strength of 500 in the file reads back as 0.5.
QByteArray presetElement(const QByteArray& name, bool modifiable, const QByteArray& strength = "500")
{
    QByteArray tag = name;
    tag.replace(' ', '_');
    return "<" + tag + " NAME=\"" + name + "\" AUTHOR=\"&lt;b&gt;Quillex&lt;/b&gt;\" CAMERA=\"X100\" ISO=\"800\" IMAGETYPE=\"RAW\" "
        + "DESCRIPTION=\"About " + name + "\" Mod=\"" + (modifiable ? "1" : "0") + "\"><Parameters Overall_Strength=\""
        + strength + "\"/></" + tag + ">";
}

// A save form filled in by the test instead of the user.
struct SaveAnswer {
    QString name; // empty: the user cancels
    bool absolute = true;
};

// Row 0 is the factory preset and row 1 the user's; the tests address them by these numbers.
class PresetPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(writeBytes(factory.filePath("Factory_One.qpp"), presetFile(presetElement("Factory One", false))));
        ASSERT_TRUE(writeBytes(user.filePath("Mine.qpp"), presetFile(presetElement("Mine", true))));
        params = distinctParams();
        link.params = &params;
        panel = std::make_unique<QxPresets>(nullptr, nullptr);
        panel->setMainWindow(&link);
        // Stands in for running the dialog modally. The panel may call it several times during one
        // save, since a refused name opens the dialog again.
        panel->setSaveDialogRunner([this](QxSavePresetDialog& dialog) {
            ++saveDialogRuns;
            // An empty queue cancels, which ends a save that would otherwise keep asking for a
            // name.
            if (answers.isEmpty())
                return int(QDialog::Rejected);
            const SaveAnswer answer = answers.takeFirst();
            // A null name cancels, whereas blanks are typed in like any other text and reach the
            // panel's own check.
            if (answer.name.isNull()) {
                dialog.cancelClicked();
                return int(QDialog::Rejected);
            }
            dialog.nameEdit()->setText(answer.name);
            dialog.absoluteButton()->setChecked(answer.absolute);
            dialog.okClicked();
            return int(QDialog::Accepted);
        });
        // The load order fixes the row numbers. The second call also sets the folder that saved
        // and imported files go to.
        ASSERT_EQ(panel->loadFactoryPresets(factory.path(), "QuillexHushmark"), 1);
        ASSERT_EQ(panel->loadPresets(user.path(), "QuillexHushmark"), 1);
    }

    QListWidget* list() const { return panel->presetList_p(); }
    PresetItem* at(int row) const { return dynamic_cast<PresetItem*>(list()->item(row)); }
    // Selecting a row does not apply the preset, so the click handler is called as well.
    void click(int row)
    {
        list()->setCurrentRow(row);
        panel->doPresetClicked(list()->item(row));
    }
    // Deleted and replaced entries stay in the list as hidden rows, so the plain count can exceed
    // what the user sees.
    QStringList visibleNames() const
    {
        QStringList names;
        for (int i = 0; i < list()->count(); ++i)
            if (!list()->isRowHidden(i))
                names.append(at(i)->name());
        return names;
    }
    // Uses EXPECT because ASSERT needs a function returning void. If nothing was read, the
    // defaults are returned, so the caller's comparison fails instead of crashing on a null item.
    static piParam readBack(const QString& path)
    {
        QListWidget listWidget;
        PresetReader reader("QuillexHushmark", &listWidget);
        EXPECT_EQ(reader.readFile(path), 1);
        auto* preset = dynamic_cast<PresetItem*>(listWidget.item(0));
        return preset ? preset->params() : qxparam::defaults();
    }

    QTemporaryDir factory;
    QTemporaryDir user;
    piParam params;
    FakePresetLink link;
    PromptRecorder prompts;
    // Declared after the parameters, the link and the recorder, so it is destroyed before them
    // while its pointers and the prompt handlers are still valid.
    std::unique_ptr<QxPresets> panel;
    QList<SaveAnswer> answers;
    int saveDialogRuns = 0;
};

TEST_F(PresetPanelTest, ClickAppliesAndEnablesDeleteOnlyForUserPresets)
{
    EXPECT_EQ(visibleNames(), (QStringList{"Factory One", "Mine"}));
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    click(0);
    EXPECT_EQ(link.applied, QList<QListWidgetItem*>{list()->item(0)});
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    click(1);
    EXPECT_TRUE(panel->deleteButton()->isEnabled());
    click(0);
    EXPECT_FALSE(panel->deleteButton()->isEnabled());

    // Called directly although the button is disabled: the method must refuse a factory preset by
    // itself.
    panel->doDeletePreset();
    EXPECT_EQ(prompts.texts(), QStringList{kCannotDeletePredefined});
    EXPECT_TRUE(QFile::exists(factory.filePath("Factory_One.qpp")));

    click(1);
    // Fills the detail fields first, so that finding them empty after the deletion proves they
    // were cleared.
    panel->doPresetEntered(list()->item(1));
    panel->doDeletePreset();
    EXPECT_FALSE(QFile::exists(user.filePath("Mine.qpp")));
    EXPECT_EQ(visibleNames(), QStringList{"Factory One"});
    EXPECT_FALSE(panel->deleteButton()->isEnabled());
    EXPECT_EQ(panel->infoValue(0)->text(), QString());

    panel->doDeletePreset(); // the file is gone already
    EXPECT_EQ(prompts.texts().last(), QString::fromLatin1(kDeleteFailed));
}

TEST_F(PresetPanelTest, HoverShowsTheDetailsAsPlainText)
{
    panel->doPresetEntered(list()->item(1));
    EXPECT_EQ(list()->item(0)->background().color(), QColor(88, 88, 88));
    EXPECT_EQ(list()->item(1)->background().color(), QColor(150, 150, 150));
    // The author's tags must show up literally, as the fields are plain text and do not render
    // markup.
    const QStringList shown = {"Mine", "<b>Quillex</b>", "X100", "800", "RAW"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(panel->infoValue(row)->text(), shown[row]);
        EXPECT_EQ(panel->infoValue(row)->textFormat(), Qt::PlainText);
    }
    EXPECT_EQ(panel->descriptionBox()->toPlainText(), QStringLiteral("About Mine"));
}

TEST_F(PresetPanelTest, KeysApplyTheCurrentPreset)
{
    list()->setCurrentRow(1);
    // The release applies the preset, not the press. The row is set by hand above because a
    // release alone does not move the selection.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &release);
    EXPECT_EQ(link.applied, QList<QListWidgetItem*>{list()->item(1)});
    EXPECT_EQ(panel->infoValue(0)->text(), QStringLiteral("Mine"));

    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(panel.get(), &press); // the panel has no focus: dropped
    EXPECT_EQ(link.applied.size(), 1);
}

TEST_F(PresetPanelTest, SaveChecksTheNameAndWritesTheFile)
{
    // One save uses all three answers. The blanks count as empty, the second name belongs to a
    // factory preset, and the third is accepted with its double space reduced to one.
    answers = {{"   "}, {"Factory One"}, {"Night  Shot"}};
    panel->doSavePreset();
    EXPECT_EQ(saveDialogRuns, 3);
    EXPECT_EQ(prompts.texts(), (QStringList{kEmptyName, kPredefined}));
    // The space key is switched off before each dialog and on again after it, which gives three
    // pairs for three runs. A missing last true would leave it off in the main window.
    EXPECT_EQ(link.spaceKey, (QList<bool>{false, true, false, true, false, true}));
    EXPECT_EQ(visibleNames(), (QStringList{"Factory One", "Mine", "Night Shot"}));

    PresetItem* saved = at(2);
    EXPECT_TRUE(saved->isModifiable());
    EXPECT_EQ(saved->fileName(), user.filePath("Night_Shot.qpp"));
    EXPECT_EQ(saved->versionMajor(), 5);
    EXPECT_EQ(panel->infoValue(0)->text(), QStringLiteral("Night Shot"));
    expectSameParams(readBack(saved->fileName()), params);

    // Relative: stored relative to the noise estimate.
    answers = {{"Relative One", false}};
    panel->doSavePreset();
    const piParam relative = readBack(user.filePath("Relative_One.qpp"));
    EXPECT_EQ(relative.RMD, 1);
    piParam expected;
    // Converts the same parameters with the same noise profile as the panel, so the stored values
    // must match the result and not the absolute ones.
    QxImProc::piParamAbs2Relative(&params, &expected, &link.profile);
    expectSameParams(relative, expected);
}

TEST_F(PresetPanelTest, SavingUnderAUserPresetsNameAsksBeforeReplacing)
{
    answers = {{"Mine"}};
    // No answer is scripted, so the recorder says No. Should the dialog open again, the queue is
    // empty and the save ends there.
    panel->doSavePreset(); // answered No
    EXPECT_EQ(prompts.texts(), QStringList{kOverwrite});
    EXPECT_EQ(list()->count(), 2);
    // Still the 500 written by the fixture, so the refusal left the file untouched.
    EXPECT_DOUBLE_EQ(readBack(user.filePath("Mine.qpp")).MST, 0.5);

    prompts.answer(kOverwrite, {QMessageBox::Yes});
    answers = {{"Mine"}};
    panel->doSavePreset();
    // The new entry takes row 1 and the old one moves to row 2, so both are in the list but one is
    // visible.
    EXPECT_EQ(visibleNames(), (QStringList{"Factory One", "Mine"}));
    EXPECT_EQ(at(1)->fileName(), user.filePath("Mine.qpp"));
    EXPECT_TRUE(list()->isRowHidden(2)); // the old entry, pushed down and hidden
    // The file holds the strength in thousandths, so the tolerance is one unit of the file.
    EXPECT_NEAR(readBack(user.filePath("Mine.qpp")).MST, params.MST, 0.001);

    // A deleted preset still counts: saving under its name asks again.
    click(1);
    panel->doDeletePreset();
    prompts.messages.clear();
    answers = {{"Mine"}};
    panel->doSavePreset();
    // The file is gone but its hidden entry still matches the name. The Yes scripted earlier
    // repeats, so the file is written again.
    EXPECT_EQ(prompts.texts(), QStringList{kOverwrite});
    EXPECT_TRUE(QFile::exists(user.filePath("Mine.qpp")));
}

TEST_F(PresetPanelTest, FailedSaveKeepsTheEntryAndSaysSo)
{
    QTemporaryDir blocked;
    const QString notAFolder = blocked.filePath("file");
    // A regular file takes the place of the folder, so no preset file can be created below it.
    ASSERT_TRUE(writeBytes(notAFolder, "x"));
    QxPresets other(nullptr, nullptr);
    other.setMainWindow(&link);
    other.setSaveDialogRunner([](QxSavePresetDialog& dialog) {
        dialog.nameEdit()->setText("Lost");
        dialog.okClicked();
        return int(QDialog::Accepted);
    });
    other.loadPresets(notAFolder, "QuillexHushmark");
    other.doSavePreset();
    // The prompt handlers are global, so the fixture's recorder also receives the questions of
    // this second panel.
    EXPECT_EQ(prompts.texts(), QStringList{kSaveFailed});
    EXPECT_EQ(other.presetList_p()->count(), 1);
}

TEST_F(PresetPanelTest, ImportCopiesAndEntriesPointAtTheCopy)
{
    QTemporaryDir outside;
    const QString original = outside.filePath("Shared.qpp");
    ASSERT_TRUE(writeBytes(original, presetFile(presetElement("Shared", true, "700"))));

    // This file was never written: its name clashes with Mine.qpp in the user folder, and that
    // clash is what gets reported.
    prompts.files = {outside.filePath("Mine.qpp")};
    panel->doImportPreset();
    EXPECT_EQ(prompts.texts(), QStringList{kFileExists});

    prompts.files = {original};
    panel->doImportPreset();
    ASSERT_EQ(list()->count(), 3);
    EXPECT_EQ(at(2)->name(), QStringLiteral("Shared"));
    EXPECT_EQ(at(2)->fileName(), user.filePath("Shared.qpp"));
    EXPECT_EQ(readBytes(user.filePath("Shared.qpp")), readBytes(original));
    EXPECT_EQ(prompts.fileRequests.last().caption, QStringLiteral("Open Preset File"));
    EXPECT_EQ(prompts.fileRequests.last().filter, QStringLiteral("*.qpp"));

    // Again: asks before replacing the copy; No keeps everything as it was.
    prompts.messages.clear();
    prompts.files = {original};
    panel->doImportPreset();
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(list()->count(), 3);
    // Takes the text from the recorded question, so the Yes goes to exactly what the panel asked
    // before.
    prompts.answer(prompts.messages[0].text, {QMessageBox::Yes});
    prompts.files = {original};
    panel->doImportPreset();
    EXPECT_EQ(list()->count(), 3); // replaced, not added twice

    click(2);
    panel->doDeletePreset();
    EXPECT_FALSE(QFile::exists(user.filePath("Shared.qpp")));
    // The entry points at the copy in the user folder, so deleting it must leave the imported
    // source alone.
    EXPECT_TRUE(QFile::exists(original));
}

TEST_F(PresetPanelTest, DamagedImportIsRefusedAndNotCopied)
{
    QTemporaryDir outside;
    const QString damaged = outside.filePath("Damaged.qpp");
    const QByteArray whole = presetFile(presetElement("Damaged", true, "500"));
    // Cutting off the last 20 bytes leaves the XML unfinished. The preset's own values come before
    // the cut, so a reader that kept partial results would still add it.
    ASSERT_TRUE(writeBytes(damaged, whole.left(whole.size() - 20)));
    prompts.files = {damaged};
    panel->doImportPreset();
    EXPECT_EQ(prompts.messages.size(), 1);
    EXPECT_EQ(list()->count(), 2);
    EXPECT_FALSE(QFile::exists(user.filePath("Damaged.qpp")));
}

TEST_F(PresetPanelTest, ExportWritesAUserPresetFile)
{
    QTemporaryDir outside;
    panel->doExportPreset(); // no current entry: nothing asked
    EXPECT_TRUE(prompts.fileRequests.isEmpty());

    list()->setCurrentRow(0);
    // The first name lacks the suffix and gets it appended; the second has it already and must not
    // get it twice.
    prompts.files = {outside.filePath("exported"), outside.filePath("again.qpp")};
    panel->doExportPreset();
    panel->doExportPreset();
    EXPECT_EQ(prompts.fileRequests[0].caption, QStringLiteral("Save File"));
    EXPECT_EQ(prompts.fileRequests[0].filter, QStringLiteral("Quillex Preset files (*.qpp)"));
    EXPECT_FALSE(QFile::exists(outside.filePath("again.qpp.qpp")));
    // Read back with a fresh list, independent of the panel. The source has Mod 0, so the
    // modifiable flag must have been changed on export.
    for (const char* name : {"exported.qpp", "again.qpp"}) {
        QListWidget listWidget;
        PresetReader reader("QuillexHushmark", &listWidget);
        ASSERT_EQ(reader.readFile(outside.filePath(name)), 1) << name;
        auto* preset = dynamic_cast<PresetItem*>(listWidget.item(0));
        EXPECT_EQ(preset->name(), QStringLiteral("Factory One"));
        EXPECT_TRUE(preset->isModifiable()); // exported presets are the user's
    }
}

} // namespace
