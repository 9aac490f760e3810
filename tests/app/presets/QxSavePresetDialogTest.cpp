/*
 * Drives the preset save dialog without running it modally: the tests fill its widgets, call
 * okClicked() or cancelClicked() directly and then read the value getters. Widgets and values are
 * separate, because a getter gives what OK copied out and not what stands in the field. The name
 * field's validator is asked directly first and then exercised through simulated typing.
 */
#include "presets/QxSavePresetDialog.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>
#include <QValidator>

#include <gtest/gtest.h>

TEST(SavePresetDialog, NameFieldAdmitsOnlySafeNames)
{
    QxSavePresetDialog dialog;
    const QValidator* validator = dialog.nameEdit()->validator();
    ASSERT_NE(validator, nullptr);
    struct Case {
        const char* text;
        bool acceptable;
    };
    // A letter has to come first: a digit, blank, underscore or hyphen is refused there but
    // accepted later, as in "a_b-c 9". The last text is split into two literals because b and e
    // are hex digits and would otherwise be read into the \x9c escape.
    const Case cases[] = {
        {"Night Shot", true}, {"a_b-c 9", true}, {"N", true},
        {"9lives", false},    {" lead", false},  {"_x", false}, {"-x", false},
        {"a/b", false},       {"a.b", false},    {"a<b", false}, {"\xc3\x9c" "ber", false},
    };
    for (const Case& c : cases) {
        // validate() takes the text and the position by reference and may change both, so each
        // case gets fresh ones.
        QString text = QString::fromUtf8(c.text);
        int pos = 0;
        EXPECT_EQ(validator->validate(text, pos) == QValidator::Acceptable, c.acceptable) << c.text;
    }
    // Typing goes through the validator and stops at 30 characters.
    QTest::keyClicks(dialog.nameEdit(), QStringLiteral("1Ab/c") + QString(40, QLatin1Char('x')));
    // The 1 is refused at the start and the slash in the middle; A, b and c leave room for 27 of
    // the 40 x.
    EXPECT_EQ(dialog.nameEdit()->text(), QStringLiteral("Abc") + QString(27, QLatin1Char('x')));
}

TEST(SavePresetDialog, ValuesAreCopiedOutOnOk)
{
    QxSavePresetDialog dialog;
    dialog.okClicked();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.nameText(), QString());
    EXPECT_EQ(dialog.presetMode(), 1);
    EXPECT_EQ(dialog.iso(), QStringLiteral("100"));
    EXPECT_EQ(dialog.goodForText(), QStringLiteral("RAW"));
    EXPECT_EQ(dialog.quillexId(), QString());

    QxSavePresetDialog filled;
    filled.nameEdit()->setText(QStringLiteral("Night Shot"));
    filled.authorEdit()->setText(QStringLiteral("  Ann   B  "));
    filled.cameraEdit()->setText(QStringLiteral("X100"));
    filled.descriptionEdit()->setPlainText(QStringLiteral("<b>dark</b>"));
    filled.absoluteButton()->setChecked(true);
    filled.isoBox()->setCurrentIndex(4);
    // "Other, please specify" empties the edit text for a value of one's own.
    const int other = filled.imageTypeBox()->count() - 1;
    filled.imageTypeBox()->setCurrentIndex(other);
    // Called directly because a combo box does not send activated() for an index set by code.
    filled.enterImageType(other);
    EXPECT_EQ(filled.imageTypeBox()->currentText(), QString());
    filled.imageTypeBox()->setEditText(QStringLiteral("TIFF"));
    filled.okClicked();
    EXPECT_EQ(filled.nameText(), QStringLiteral("Night Shot"));
    EXPECT_EQ(filled.author(), QStringLiteral("  Ann   B  "));
    EXPECT_EQ(filled.camera(), QStringLiteral("X100"));
    EXPECT_EQ(filled.descText(), QStringLiteral("<b>dark</b>"));
    EXPECT_EQ(filled.presetMode(), 0);
    EXPECT_EQ(filled.iso(), QStringLiteral("1600"));
    EXPECT_EQ(filled.goodForText(), QStringLiteral("TIFF"));
}

TEST(SavePresetDialog, CancelKeepsValuesEmpty)
{
    QxSavePresetDialog dialog;
    dialog.nameEdit()->setText(QStringLiteral("Kept"));
    dialog.cancelClicked();
    EXPECT_TRUE(dialog.isCancelled());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The field still holds "Kept", but only OK copies it out.
    EXPECT_EQ(dialog.nameText(), QString());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Save Preset"));
}
