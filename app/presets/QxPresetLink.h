// What the preset panel and the update service call back in the filter
// dialog (MyMainWindow implements it). Methods of the same name and signature
// as in QxDialogLink are meant to be served by one override.
#pragma once

#include "qxihushmark50.h"

#include <QString>

class QListWidgetItem;
class QWidget;
struct piParam;

class QxPresetLink {
public:
    virtual ~QxPresetLink() = default;

    // Applies a preset entry (its parameters, converted to absolute values).
    virtual void applyPreset(QListWidgetItem* item) = 0;
    // The dialog's current parameters (absolute values).
    virtual piParam* getParamsPtr() = 0;
    // The noise profile estimated at start.
    virtual QXHM4NoiseProfile* getNoiseProfile() = 0;
    virtual void setHandleSpaceKey(bool on) = 0;
    virtual void setProgressMsgText(QString msg) = 0;
    virtual void doProgressProc(long current, long total) = 0;
    // Ends the run as cancelled (after an installer was handed over).
    virtual void cancelClicked() = 0;
    // Parent of the file dialogs.
    virtual QWidget* dialogWidget() = 0;
};
