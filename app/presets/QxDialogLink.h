// What the preset panel and the update service call back in the filter
// dialog. The dialog hands them an object of this kind; tests hand them a
// double.
#pragma once

#include "qxihushmark50.h"

#include <QString>

class QListWidgetItem;
class QWidget;
struct piParam;

class QxDialogLink {
public:
    virtual ~QxDialogLink() = default;

    // Applies a preset entry (its parameters, converted to absolute values).
    virtual void applyPreset(QListWidgetItem* item) = 0;
    // The dialog's current parameters (absolute values).
    virtual piParam* getParamsPtr() = 0;
    // The noise profile estimated at start.
    virtual QXHM4NoiseProfile* getNoiseProfile() = 0;
    virtual void setHandleSpaceKey(bool on) = 0;
    virtual void setProgressMsgText(const QString& text) = 0;
    virtual void doProgressProc(long current, long total) = 0;
    // Ends the run as cancelled (after an installer was handed over).
    virtual void cancelClicked() = 0;
    // Parent of the file dialogs.
    virtual QWidget* dialogWidget() = 0;
};
