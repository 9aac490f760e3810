/*
 * Builds the preset form in code and keeps its contents twice: live in the widgets and as plain
 * copies in string and integer members. The constructor runs setupUi(), which creates the widgets,
 * lays them out, connects the signals and has retranslateUi() fill in the title and the captions
 * left empty. okClicked() takes the copies and then accepts, so the getters give their starting
 * values until OK is pressed. Picking the last entry of a combo box runs through enterISO() or
 * enterImageType() to clearWhenOther(), which empties the edit line for typing.
 */
#include "presets/QxSavePresetDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kFieldWidth = 300;
constexpr int kMaxTextLength = 30;

// The leading stretch takes up the spare width, so caption and field are pushed to the right and
// fields of equal width line up as a column. The row has no parent yet: it and its widgets get an
// owner when the caller adds it to the dialog's layout.
QHBoxLayout* fieldRow(QLabel* caption, QWidget* field, Qt::Alignment alignment = {})
{
    auto* row = new QHBoxLayout();
    row->addStretch();
    row->addWidget(caption, 0, alignment);
    row->addWidget(field, 0, alignment);
    caption->setBuddy(field);
    return row;
}

QLineEdit* textField()
{
    auto* edit = new QLineEdit();
    edit->setFixedWidth(kFieldWidth);
    edit->setMaxLength(kMaxTextLength);
    return edit;
}

QComboBox* choiceBox(const QStringList& entries)
{
    auto* box = new QComboBox();
    box->setEditable(true);
    box->setFixedWidth(kFieldWidth);
    box->addItems(entries);
    // Added after the given entries because clearWhenOther() goes by position, not by this
    // translated text. With the eight ISO values it gets index 8 in a box of 9 entries.
    box->addItem(QxSavePresetDialog::tr("Other, please specify"));
    return box;
}

// The last entry of both boxes lets the user type a value of their own.
void clearWhenOther(QComboBox* box, int index)
{
    if (index == box->count() - 1)
        box->clearEditText();
}

} // namespace

// The dialog takes no parent, so nothing else deletes it: its creator owns it.
QxSavePresetDialog::QxSavePresetDialog() : QDialog(nullptr)
{
    setupUi();
}

void QxSavePresetDialog::setupUi()
{
    // CustomizeWindowHint turns off the default window decorations and WindowTitleHint brings back
    // just the title bar, so no close button is asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    resize(400, 320);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setModal(true);

    // Left empty here, like the author and description labels, because retranslateUi() sets their
    // text at the end of this method.
    nameLabel_ = new QLabel();
    nameEdit_ = textField();
    // A letter first, then letters, digits, underscores, spaces and hyphens:
    // every admitted name makes a valid XML element name and a safe file name.
    nameEdit_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-z]{1}[A-Za-z0-9_ -]{0,30}")), nameEdit_));

    typeLabel_ = new QLabel(tr("Preset Type:"));
    typeGroup_ = new QGroupBox();
    typeGroup_->setFixedWidth(kFieldWidth);
    auto* typeRow = new QHBoxLayout(typeGroup_);
    typeRow->setContentsMargins(3, 1, 3, 1);
    relativeButton_ = new QRadioButton(tr("Relative to Noise Estimate"));
    relativeButton_->setToolTip(tr("tbd"));
    // This starting choice has to agree with the initial value 1 of presetMode_.
    relativeButton_->setChecked(true);
    absoluteButton_ = new QRadioButton(tr("Absolute"));
    // Adding the buttons makes them children of the group box. Radio buttons with the same parent
    // exclude each other, so checking one unchecks the other without a button group.
    typeRow->addWidget(relativeButton_);
    typeRow->addWidget(absoluteButton_);

    authorLabel_ = new QLabel();
    authorEdit_ = textField();
    cameraLabel_ = new QLabel(tr("Camera:"));
    cameraEdit_ = textField();

    isoLabel_ = new QLabel(tr("ISO:"));
    isoBox_ = choiceBox({QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("400"),
                         QStringLiteral("800"), QStringLiteral("1600"), QStringLiteral("3200"),
                         QStringLiteral("6400"), QStringLiteral("12800")});
    imageTypeLabel_ = new QLabel(tr("Image Type:"));
    imageTypeBox_ = choiceBox({tr("RAW"), tr("sRAW"), tr("JPEG-Normal"), tr("JPEG-Low Quality"),
                               tr("JPEG-High Quality"), tr("RAW+JPEG")});

    descLabel_ = new QLabel();
    descEdit_ = new QTextEdit();
    descEdit_->setFixedSize(kFieldWidth, 50);
    // Pasted formatting is dropped on entry, so the user sees the same plain text that okClicked()
    // stores.
    descEdit_->setAcceptRichText(false);

    buttonBox_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal);

    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignRight);
    layout->addLayout(fieldRow(nameLabel_, nameEdit_));
    layout->addLayout(fieldRow(typeLabel_, typeGroup_));
    layout->addLayout(fieldRow(authorLabel_, authorEdit_));
    layout->addLayout(fieldRow(cameraLabel_, cameraEdit_));
    layout->addLayout(fieldRow(isoLabel_, isoBox_));
    layout->addLayout(fieldRow(imageTypeLabel_, imageTypeBox_));
    // The field is 50 pixels high; aligning to the top keeps the caption level with its first line
    // instead of its middle.
    layout->addLayout(fieldRow(descLabel_, descEdit_, Qt::AlignTop));
    layout->addStretch();
    layout->addWidget(buttonBox_);

    // The buttons lead to the dialog's own slots rather than straight to accept() and reject(),
    // since the results must be stored before the dialog closes.
    connect(buttonBox_, &QDialogButtonBox::accepted, this, &QxSavePresetDialog::okClicked);
    connect(buttonBox_, &QDialogButtonBox::rejected, this, &QxSavePresetDialog::cancelClicked);
    // activated comes from a choice by the user, not from a change of index made in code, so
    // filling or presetting a box does not clear its text.
    connect(isoBox_, &QComboBox::activated, this, &QxSavePresetDialog::enterISO);
    connect(imageTypeBox_, &QComboBox::activated, this, &QxSavePresetDialog::enterImageType);

    retranslateUi(this);
}

// Only the title goes to the dialog passed in; the labels are this object's own and must already
// exist.
void QxSavePresetDialog::retranslateUi(QDialog* dialog)
{
    dialog->setWindowTitle(QCoreApplication::translate("QxSavePresetDialog", "Save Preset"));
    nameLabel_->setText(QCoreApplication::translate("QxSavePresetDialog", "Preset Name:"));
    authorLabel_->setText(QCoreApplication::translate("QxSavePresetDialog", "Created By:"));
    descLabel_->setText(QCoreApplication::translate("QxSavePresetDialog", "Description:"));
}

void QxSavePresetDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Qt sends this event when a translator is installed or removed, which lets an open form
    // change its language.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi(this);
}

// Copies the fields as they stand, an empty name included: the validator limits what can be typed
// but does not hold back the OK button. The copies come before accept(), because a caller may read
// the getters as soon as the dialog closes.
void QxSavePresetDialog::okClicked()
{
    name_ = nameEdit_->text();
    author_ = authorEdit_->text();
    description_ = descEdit_->toPlainText();
    imageType_ = imageTypeBox_->currentText();
    camera_ = cameraEdit_->text();
    iso_ = isoBox_->currentText();
    // Absolute gives 0 and relative gives 1, so a form left as it opened yields 1.
    presetMode_ = absoluteButton_->isChecked() ? 0 : 1;
    accept();
}

// The stored copies are left alone, so text typed before cancelling does not show up in the
// getters. The flag is set before reject(), so code that runs on closing already sees it.
void QxSavePresetDialog::cancelClicked()
{
    cancelled_ = true;
    reject();
}

void QxSavePresetDialog::enterISO(int index)
{
    clearWhenOther(isoBox_, index);
}

void QxSavePresetDialog::enterImageType(int index)
{
    clearWhenOther(imageTypeBox_, index);
}
