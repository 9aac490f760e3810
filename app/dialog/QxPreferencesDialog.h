// The three preferences: the form of the parameters handed back to the host,
// tooltips, and the automatic update check. Loaded from the settings when
// built, stored on OK; Cancel changes nothing.
#pragma once

#include <QDialog>

class QCheckBox;
class QDialogButtonBox;
class QGroupBox;
class QRadioButton;

class QxPreferencesDialog : public QDialog
{
    Q_OBJECT

public:
    QxPreferencesDialog();
    ~QxPreferencesDialog() override;

    // The settings keys of the two preferences the dialog keeps itself.
    static const char* const kStartupKey;
    static const char* const kTooltipKey;
    // Whether OK hands the parameters back relative to the noise estimate.
    static bool relativeAtStartup();
    // Whether tooltips are shown ("ENABLE_TOOLTIP", on when absent).
    static bool tooltipsEnabled();

    QRadioButton* absoluteButton() const { return absolute; }
    QRadioButton* relativeButton() const { return relative; }
    QCheckBox* tooltipBox() const { return tooltips; }
    QCheckBox* autoUpdateBox() const { return autoUpdate; }
    QDialogButtonBox* buttons() const { return buttonBox; }

public slots:
    void okClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void setupUi();
    void retranslateUi();

    QGroupBox* startupBox = nullptr;
    QGroupBox* miscBox = nullptr;
    QRadioButton* absolute = nullptr;
    QRadioButton* relative = nullptr;
    QCheckBox* tooltips = nullptr;
    QCheckBox* autoUpdate = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};
