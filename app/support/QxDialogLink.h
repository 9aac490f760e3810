// What the image data and the engine's progress callbacks need of the filter
// dialog. The dialog (MyMainWindow) implements it; it is also the user
// pointer of every progress record the program hands to the engine.
#pragma once

#include <QString>

class QWidget;
struct piParam;

class QxDialogLink {
public:
    virtual ~QxDialogLink() = default;

    // The dialog's current parameters (absolute values).
    virtual piParam* getParamsPtr() = 0;
    // Puts a record into the sliders without a history entry (undo, redo).
    virtual void setParams(piParam* p) = 0;

    // Preview mode: 0 full colour, 1 luma, 2 colour, 3 red, 4 blue.
    virtual int previewMode() = 0;
    // Auto brightness: 0 off, 1 normal, 2 strong.
    virtual int autoBrightness() = 0;
    // Preview mode or auto brightness active.
    virtual bool needsPostProcess() = 0;

    virtual void setProgressMsgText(QString msg) = 0;
    // Inline progress bar.
    virtual void doProgressProc(long current, long total) = 0;
    // Modal progress of the final run: 1 go on, 0 the user cancelled.
    virtual int doProgressDlgProc(long current, long total, bool finalStage) = 0;

    // The widget whose screen decides the display colour profile.
    virtual QWidget* dialogWidget() = 0;
};
