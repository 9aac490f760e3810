// Parameter editing: the code-to-value map the sliders read and write, the
// record the image data renders with, and the edits that change both.
#include "dialog/MyMainWindow.h"

#include "binding/QxImProc.h"
#include "dialog/QxImage.h"
#include "dialog/QxSlider.h"
#include "presets/PresetItem.h"
#include "support/QxTrace.h"

#include <QCheckBox>
#include <QListWidgetItem>
#include <QToolButton>

#include <cstring>

// The map is the source here: its values go into curParams, and only slider values that the engine
// limits altered travel back to the map and the sliders.
void MyMainWindow::loadParams()
{
    for (const QString& code : qxparam::codes())
        qxparam::setValue(curParams, code, paramMap[code]);

    // Every edit, preset, snapshot and restored record passes here: the
    // record is never one the engine refuses, and what was changed for that
    // is what the map and the sliders show.
    const piParam usable = withinEngineLimits(curParams);
    for (const QString& code : sliderCodes()) {
        const double was = qxparam::value(curParams, code), now = qxparam::value(usable, code);
        // Bits are compared, not values: a NaN that stays as it was counts as unchanged, while 0.0
        // turned into -0.0 counts as changed.
        if (std::memcmp(&was, &now, sizeof now) == 0)
            continue;
        paramMap[code] = now;
        if (QxSlider* slider = sliders.value(code))
            slider->updateSlider(now);
    }
    // The record is replaced as a whole, so fields without a slider take their limited values too.
    curParams = usable;
}

// Loads a whole record without emitting anything: callers send paramsChanged() and ask for the
// history entry themselves.
void MyMainWindow::setParams(piParam* p)
{
    const piParam source = *p; // p may be curParams itself
    for (const QString& code : qxparam::codes())
        paramMap[code] = qxparam::value(source, code);
    loadParams();
    // This comes after loadParams(), so the sliders and boxes show the limited values rather than
    // the ones passed in.
    updateSliders();
}

void MyMainWindow::initWithParameters(piParam* p)
{
    setParams(p);
    emit requestUndoRedo(1);
}

// Sliders that the limits leave alone are not refreshed here, which is why doResetAll() calls
// updateSliders() afterwards.
void MyMainWindow::initWithDefaultParams()
{
    const piParam defaults = qxparam::defaults();
    for (const QString& code : qxparam::codes())
        paramMap[code] = qxparam::value(defaults, code);
    loadParams();
    emit requestUndoRedo(1);
}

void MyMainWindow::updateSliders()
{
    for (const QString& code : sliderCodes())
        sliders.value(code)->updateSlider(paramMap[code]);

    // Checking the boxes here is not a click: nothing is emitted.
    const int dmd = int(paramMap[QStringLiteral("DMD")]);
    // DMD holds two bits, 1 for horizontal and 2 for vertical, so 3 checks both boxes. A value
    // outside 1 to 3, such as 5, checks neither and disables the DSS slider.
    const bool known = dmd >= 1 && dmd <= 3;
    horizontalBox->setChecked(known && (dmd & 1));
    verticalBox->setChecked(known && (dmd & 2));
    sliders.value(QStringLiteral("DSS"))->setEnabled(known);
}

// Sends curParams as it stands, so loadParams() or setParams() has to run first.
void MyMainWindow::applySteps()
{
    emit paramsChanged(&curParams);
    emit requestUndoRedo(1);
    // An edit always shows its result.
    if (viewMode == 0)
        previewButton->click();
}

void MyMainWindow::doSliderChange(QxSlider* slider)
{
    const QString trace = QStringLiteral("WQ-MainWindow::doSliderChange()");
    qxTrace(trace, "begin");
    paramMap[slider->paramId()] = slider->value();
    loadParams();
    applySteps();
    qxTrace(trace, "end");
}

void MyMainWindow::doDMDChange(int)
{
    const int dmd = (horizontalBox->isChecked() ? 1 : 0) + (verticalBox->isChecked() ? 2 : 0);
    paramMap[QStringLiteral("DMD")] = dmd;
    // loadParams() does not set whether a slider is enabled, so DSS follows the two boxes here.
    sliders.value(QStringLiteral("DSS"))->setEnabled(dmd != 0);
    loadParams();
    applySteps();
}

// applySteps() is not used because it would add a second history entry for one reset.
void MyMainWindow::doResetAll()
{
    const QString trace = QStringLiteral("WQ-MainWindow::doResetAll()");
    qxTrace(trace, "begin");
    initWithDefaultParams(); // adds the one history entry
    updateSliders();
    emit paramsChanged(&curParams);
    if (viewMode == 0)
        previewButton->click();
    qxTrace(trace, "end");
}

void MyMainWindow::randParams(piParam*) {}

void MyMainWindow::doRandParams()
{
    const QString trace = QStringLiteral("WQ-MainWindow::doRandParams()");
    qxTrace(trace, "begin");
    piParam p = getParams();
    randParams(&p);
    setParams(&p);
    applySteps();
    qxTrace(trace, "end");
}

void MyMainWindow::applyPreset(QListWidgetItem* item)
{
    if (const auto* preset = dynamic_cast<const PresetItem*>(item))
        applyPresetParams(preset->params(), preset->versionMajor(), preset->versionMinor());
}

void MyMainWindow::applyPresetParams(const piParam& preset, int versionMajor, int versionMinor)
{
    const QString trace = QStringLiteral("WQ-MainWindow::applyPreset()");
    qxTrace(trace, "begin");
    piParam p = preset;
    // Presets of version 4.0 and 4.1 get these fixed values in place of their own; 4.2 and other
    // major versions keep what they hold.
    if (versionMajor == 4 && versionMinor <= 1) {
        p.NCB = 1.0;
        p.DMD = 0;
        p.DSS = 20.0;
    }
    piParam absolute;
    // The map and the sliders work with absolute values, so the preset is converted with the
    // current noise profile before setParams() sees it.
    QxImProc::piParamRelative2Abs(&p, &absolute, &noiseProfile);
    setParams(&absolute);
    applySteps();
    qxTrace(trace, "end");
}

void MyMainWindow::undoToolButtonClicked()
{
    emit requestUndoRedo(2);
}

void MyMainWindow::redoToolButtonClicked()
{
    emit requestUndoRedo(3);
}

void MyMainWindow::setEnableUndoReDo(int status)
{
    // Bit 1 allows undo and bit 2 redo, so 3 enables both.
    histStatus = status;
    updateButtonsEnable();
}

void MyMainWindow::updateButtonsEnable()
{
    // In the Original view undo and redo are off and the mouse can only pan. histStatus and
    // mouseMode keep their values, so returning to the preview restores both.
    if (previewActive) {
        undoButton->setEnabled(histStatus & 1);
        redoButton->setEnabled(histStatus & 2);
        canvas()->setMouseMode(QxImage::MMODE(mouseMode));
    } else {
        undoButton->setEnabled(false);
        redoButton->setEnabled(false);
        canvas()->setMouseMode(QxImage::MMODE_PAN);
    }
}
