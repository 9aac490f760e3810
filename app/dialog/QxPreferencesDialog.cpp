/*
 * Shows three stored choices as two radio buttons and two check boxes, and writes them back on OK.
 * The constructor builds the widgets first, then fills them through static readers that other code
 * can call without a dialog. Captions are set apart from construction, so a language change can
 * rerun that step alone. Default-constructed QSettings objects share one store, chosen by the
 * application's organization and name, which must be set before use.
 */
#include "dialog/QxPreferencesDialog.h"

#include "update/QxUpdateManager.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

const char* const QxPreferencesDialog::kStartupKey = "STARTUP_MODE";
const char* const QxPreferencesDialog::kTooltipKey = "ENABLE_TOOLTIP";

bool QxPreferencesDialog::relativeAtStartup()
{
    // Only a stored 1 selects relative: an absent key, another number or unreadable text (toInt()
    // gives 0) means absolute.
    return QSettings().value(kStartupKey, 0).toInt() == 1;
}

bool QxPreferencesDialog::tooltipsEnabled()
{
    // Reads back the 1 or 0 that okClicked() stores; a backend that returns text works too, since
    // toBool() takes "0" as false.
    return QSettings().value(kTooltipKey, true).toBool();
}

QxPreferencesDialog::QxPreferencesDialog() : QDialog(nullptr)
{
    // Must come first, because the lines below dereference the widgets it creates.
    setupUi();
    if (relativeAtStartup())
        relative->setChecked(true);
    else
        absolute->setChecked(true);
    tooltips->setChecked(tooltipsEnabled());
    // The update manager's own reading, so the box shows what it will do.
    autoUpdate->setChecked(QxUpdateManager::automaticChecksEnabled());
}

QxPreferencesDialog::~QxPreferencesDialog() = default;

void QxPreferencesDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("QxPreferencesDialog"));
    setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setModal(true);

    startupBox = new QGroupBox(this);
    startupBox->setObjectName(QStringLiteral("startupBox"));
    // Sharing startupBox as parent makes the two radio buttons exclusive, so checking one clears
    // the other.
    absolute = new QRadioButton(startupBox);
    absolute->setObjectName(QStringLiteral("absoluteButton"));
    relative = new QRadioButton(startupBox);
    relative->setObjectName(QStringLiteral("relativeButton"));
    auto* startupLayout = new QVBoxLayout(startupBox);
    startupLayout->addWidget(absolute);
    startupLayout->addWidget(relative);

    miscBox = new QGroupBox(this);
    miscBox->setObjectName(QStringLiteral("miscBox"));
    tooltips = new QCheckBox(miscBox);
    tooltips->setObjectName(QStringLiteral("tooltipBox"));
    autoUpdate = new QCheckBox(miscBox);
    autoUpdate->setObjectName(QStringLiteral("autoUpdateBox"));
    auto* miscLayout = new QVBoxLayout(miscBox);
    miscLayout->addWidget(tooltips);
    miscLayout->addWidget(autoUpdate);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(startupBox);
    boxes->addWidget(miscBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(boxes);
    layout->addWidget(buttonBox);
    // Ties the dialog to its size hint, so it follows captions that grow or shrink in another
    // language and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(buttonBox, &QDialogButtonBox::accepted, this, &QxPreferencesDialog::okClicked);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Needs the group boxes and buttons above to exist.
    retranslateUi();
}

void QxPreferencesDialog::retranslateUi()
{
    setWindowTitle(tr("Preferences"));
    startupBox->setTitle(tr("Parameter Settings at Startup"));
    absolute->setText(tr("Absolute"));
    relative->setText(tr("Relative to Noise Estimate"));
    miscBox->setTitle(tr("Misc."));
    tooltips->setText(tr("Enable Tooltips"));
    autoUpdate->setText(tr("Enable Auto-Update"));
}

void QxPreferencesDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
}

void QxPreferencesDialog::okClicked()
{
    // Stored before accept(), so code reacting to the dialog's acceptance already reads the new
    // values.
    QSettings settings;
    settings.setValue(kStartupKey, relative->isChecked() ? 1 : 0);
    settings.setValue(kTooltipKey, tooltips->isChecked() ? 1 : 0);
    settings.setValue(QLatin1String(QxUpdateManager::kEnableKey), autoUpdate->isChecked() ? 1 : 0);
    accept();
}
