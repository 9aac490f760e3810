// The modal form in which the user names a new preset and describes it. It
// checks nothing beyond what its input widgets allow: the name checks and
// their messages belong to the preset panel.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QComboBox;
class QDialogButtonBox;
class QEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTextEdit;

// The constructor leaves the form complete but hidden; the caller shows it and reads the results
// afterwards.
class QxSavePresetDialog : public QDialog {
    Q_OBJECT
public:
    QxSavePresetDialog();

    // The getters from here on return stored results, not the present contents of the widgets. A
    // test that types into nameEdit() sees the new name here only after okClicked() has run.
    QString nameText() const { return name_; }
    QString author() const { return author_; }
    QString quillexId() const { return authorId_; }
    QString descText() const { return description_; }
    QString camera() const { return camera_; }
    // Text rather than a number: the box is editable and what was typed comes back unchanged, so a
    // caller that wants to calculate with it must convert and check it.
    QString iso() const { return iso_; }
    // Either a listed entry or typed text. The listed entries pass through tr(), so the string can
    // differ with the program's language.
    QString goodForText() const { return imageType_; }
    int presetMode() const { return presetMode_; }
    bool isCancelled() const { return cancelled_; }

    void retranslateUi(QDialog* dialog);

    // The form's widgets, for the panel's tests and for focus handling.
    QLineEdit* nameEdit() const { return nameEdit_; }
    QLineEdit* authorEdit() const { return authorEdit_; }
    QLineEdit* cameraEdit() const { return cameraEdit_; }
    QComboBox* isoBox() const { return isoBox_; }
    QComboBox* imageTypeBox() const { return imageTypeBox_; }
    QTextEdit* descriptionEdit() const { return descEdit_; }
    QRadioButton* relativeButton() const { return relativeButton_; }
    QRadioButton* absoluteButton() const { return absoluteButton_; }
    QDialogButtonBox* buttonBox() const { return buttonBox_; }

public slots:
    void cancelClicked();
    void okClicked();
    // Both slots take the position of the entry picked; a position other than the last changes
    // nothing.
    void enterISO(int index);
    void enterImageType(int index);

protected:
    void changeEvent(QEvent* event) override;

private:
    void setupUi();

    // The widget pointers are null until setupUi() has run inside the constructor. After that the
    // widgets belong to the dialog's object tree, so pointers handed out by the accessors are
    // borrowed and end with the dialog.
    QLabel* nameLabel_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QLabel* authorLabel_ = nullptr;
    QLabel* cameraLabel_ = nullptr;
    QLabel* isoLabel_ = nullptr;
    QLabel* imageTypeLabel_ = nullptr;
    QLabel* descLabel_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QGroupBox* typeGroup_ = nullptr;
    QRadioButton* relativeButton_ = nullptr;
    QRadioButton* absoluteButton_ = nullptr;
    QLineEdit* authorEdit_ = nullptr;
    QLineEdit* cameraEdit_ = nullptr;
    QComboBox* isoBox_ = nullptr;
    QComboBox* imageTypeBox_ = nullptr;
    QTextEdit* descEdit_ = nullptr;
    QDialogButtonBox* buttonBox_ = nullptr;

    QString name_;
    QString description_;
    QString author_;
    QString authorId_;
    QString camera_;
    QString iso_;
    QString imageType_;
    // 1 is relative and 0 absolute; change this together with the button checked in setupUi().
    int presetMode_ = 1;
    bool cancelled_ = false;
};
