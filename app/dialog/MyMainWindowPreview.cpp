// What the preview shows and when it is rendered: zoom, the switch between
// the original and the processed view, preview modes and auto brightness, the
// progress displays the rendering drives, the single-key shortcuts, the side
// panels that fold away and the snapshots of parameter sets.
#include "dialog/MyMainWindow.h"

#include "dialog/ImageView.h"
#include "dialog/QxHeaderButton.h"
#include "dialog/QxImage.h"
#include "imagedata/MyImageData.h"
#include "support/QxTrace.h"
#include "support/failure.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Zooms within 0.001 count as equal, so 0.9995 passes for 100 % and rounding in the canvas does
// not cause another render.
bool isSameZoom(double a, double b)
{
    return b - 0.001 <= a && a <= b + 0.001;
}

// Progress totals are long but Qt's ranges are int. Where long has 64 bits, 3000000000 becomes
// 2147483647 instead of wrapping to a negative number.
int toInt(long v)
{
    return int(std::clamp<long>(v, INT_MIN, INT_MAX));
}

} // namespace

// ---------------------------------------------------------------- zoom

void MyMainWindow::zoomIn()
{
    const double z = canvas()->getZoom();
    if (z >= QxImage::kMaxZoom)
        return;
    // From below 100 % the first step lands on 100 %.
    canvas()->setZoom(z < 1.0 ? 1.0 : z + 1.0);
    // Runs after setZoom() because it reads the zoom back from the canvas, which may have limited
    // the request.
    zoomChanged();
}

// Steps down by 100 % and stops at 100 %: 2.5 goes to 1.5, then to 1.0. Between the fit zoom and
// 100 % one step leads to the fit zoom: from 0.8 the request is -0.2, which the canvas raises.
void MyMainWindow::zoomOut()
{
    const double z = canvas()->getZoom();
    if (isSameZoom(z, 1.0) || z <= canvas()->getFitZoom())
        return;
    double next = z - 1.0;
    if (z > 1.0 && next < 1.0)
        next = 1.0;
    canvas()->setZoom(next); // below the fit zoom the canvas raises it
    zoomChanged();
}

// Both render only when the zoom changes: the preview already shows the view.
void MyMainWindow::zoom100()
{
    if (isSameZoom(canvas()->getZoom(), 1.0))
        return;
    canvas()->setZoom(1.0);
    zoomChanged();
}

void MyMainWindow::zoomFit()
{
    if (isSameZoom(canvas()->getFitZoom(), canvas()->getZoom()))
        return;
    // Zero lies below the fit zoom, so the canvas puts the fit zoom in its place.
    canvas()->setZoom(0);
    zoomChanged();
}

// Brings the zoom buttons and the label in line with the canvas, then refreshes the view. Code
// that sets the zoom calls this afterwards, since setZoom() itself renders nothing new.
void MyMainWindow::zoomChanged()
{
    const double z = canvas()->getZoom();
    zoomOutButton->setEnabled(z > 1.00001);
    zoomInButton->setEnabled(z < 3.9999);
    zoom100Button->setEnabled(!isSameZoom(z, 1.0));
    // The number is padded to five characters: 2.0 gives "200.0%" and 0.5 gives " 50.0%".
    zoomLabel->setText(QStringLiteral("%1%").arg(z * 100.0, 5, 'f', 1));
    doViewChanged();
}

void MyMainWindow::resizeEvent(QResizeEvent* event)
{
    // A burst of resizes renders once, a second after the last.
    if (resizeTimer->isActive())
        resizeTimer->stop();
    resizeTimer->start(1000);
    QDialog::resizeEvent(event);
}

void MyMainWindow::handleResizeTimerEvent()
{
    // The canvas may have raised its zoom to the new fit zoom while resizing, so the label and
    // buttons are refreshed along with the render.
    zoomChanged();
}

// ---------------------------------------------------------------- refresh and view switch

void MyMainWindow::doViewChanged()
{
    qxTrace(QStringLiteral("WQ-MainWindow::doViewChanged()"), "begin");
    // Until doPreProcessing() has set this flag there is no noise estimate to work with, and a
    // refresh does nothing. Afterwards the processed view is rendered with curParams, while the
    // Original view only asks for its visible part.
    if (preProcessed) {
        if (viewMode == 1) {
            qx::guardSlot([this] { imageData->doProc(&curParams); });
        } else {
            QRect r = canvas()->getViewImageRect();
            emit requestUpdate(r);
        }
    }
    qxTrace(QStringLiteral("WQ-MainWindow::doViewChanged() - end"), preProcessed);
}

void MyMainWindow::previewButtonClicked(int id)
{
    // The original can be held by the mouse and by Space at once. Letting go of one must not bring
    // the preview back while the other is still down, so that click is ignored and the later
    // release switches the view.
    if (spaceDown && originalByMouse)
        return;
    QRect r = canvas()->getViewImageRect();
    previewActive = true;
    viewMode = id;
    if (id == 0) {
        emit modeChange(r, 0);
        // The flag drops only after modeChange() has been emitted, and the buttons are updated
        // last so that they follow its final value.
        previewActive = false;
    } else {
        emit modeChange(r, 1);
    }
    updateButtonsEnable();
}

void MyMainWindow::doDisplayOriginal(bool mousePressed)
{
    if (mousePressed)
        originalButton->click();
    else
        previewButton->click();
    // Set after the click, so that previewButtonClicked() still sees the state from before this
    // press or release.
    originalByMouse = mousePressed;
}

void MyMainWindow::displayOriginal() {}

void MyMainWindow::computeClicked() {}

void MyMainWindow::handToolButtonClicked()
{
    setMouseMode(QxImage::MMODE_PAN);
    canvas()->setMyCursor(QxImage::MMODE_PAN, -1);
}

void MyMainWindow::selectToolButtonClicked()
{
    setMouseMode(QxImage::MMODE_SELECT);
    canvas()->setMyCursor(QxImage::MMODE_SELECT, -1);
}

// ---------------------------------------------------------------- preview mode and brightness

int MyMainWindow::previewMode()
{
    return previewModeGroup->checkedId();
}

int MyMainWindow::autoBrightness()
{
    return brightnessGroup->checkedId();
}

// checkedId() is -1 when no button is checked; comparing with 0 treats that like the first choice,
// which needs no extra work.
bool MyMainWindow::needsPostProcess()
{
    return previewMode() > 0 || autoBrightness() > 0;
}

void MyMainWindow::doModeChange(int id)
{
    changePreviewMode(id, curBrightness);
}

void MyMainWindow::doBrightnessChange(int idx)
{
    changePreviewMode(curPreviewMode, idx);
}

// Keeps the mode and brightness and asks for the preview again, only when
// either changed.
void MyMainWindow::changePreviewMode(int mode, int brightness)
{
    if (mode == curPreviewMode && brightness == curBrightness)
        return;
    // Both are stored before the signal goes out, so a slot that reads them finds the new pair.
    curPreviewMode = mode;
    curBrightness = brightness;
    QRect r = canvas()->getViewImageRect();
    emit previewModeChanged(r, mode, brightness);
}

// ---------------------------------------------------------------- progress

void MyMainWindow::setProgressMsgText(QString msg)
{
    // The text is shown when the next progress run starts; a bar already on screen keeps its
    // label.
    progressMsg = msg;
}

void MyMainWindow::doProgressProc(long current, long total)
{
    // In this method the flag means that the bar is showing, so range and text are set once per
    // run.
    if (!progressFlag) {
        progressFlag = true;
        progressBar->setRange(0, toInt(total));
        progressBar->show();
        progressLabel->setText(progressMsg);
        progressLabel->show();
    }
    progressBar->setValue(toInt(current));
    // The bar repaints while the work goes on; the user cannot act meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Reaching the total ends the run and rearms the flag. With a total of 0 the bar is shown and
    // hidden within one call.
    if (current >= total) {
        progressFlag = false;
        progressBar->hide();
        progressLabel->hide();
    }
}

// Returns 0 once the user has cancelled and 1 to go on. A run may have several stages, each with
// its own total, and one dialog serves them all until the final stage ends or the run is
// cancelled.
int MyMainWindow::doProgressDlgProc(long current, long total, bool finalStage)
{
    if (progressDialog && progressDialog->wasCanceled()) {
        delete progressDialog;
        progressDialog = nullptr;
        return 0;
    }
    if (current >= total) {
        if (progressDialog && finalStage) {
            delete progressDialog;
            progressDialog = nullptr;
        } else {
            // Here the flag means that the next call starts a new stage. After (10, 10, false), a
            // call with (0, 25) sets the range to 0..25 and the call after that moves the bar
            // again.
            progressFlag = true;
        }
        return 1;
    }
    // The dialog appears only for a stage that reports unfinished work. It has no parent, so it
    // has to be deleted by hand.
    if (!progressDialog) {
        progressDialog = new QProgressDialog;
        progressDialog->setWindowFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        progressDialog->setWindowTitle(QStringLiteral("Progress"));
        progressDialog->setLabelText(QStringLiteral("The plug-in is processing the image ..."));
        progressDialog->setFixedWidth(480);
        progressDialog->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        progressDialog->setRange(0, toInt(total));
        progressDialog->setModal(true);
        progressDialog->show();
        progressDialog->raise();
    }
    if (progressFlag) {
        progressDialog->setRange(0, toInt(total));
        progressFlag = false;
    } else {
        // For a modal dialog setValue() also processes events, which is how a cancel gets noticed
        // by the check at the top.
        progressDialog->setValue(toInt(current));
    }
    return 1;
}

// ---------------------------------------------------------------- keys

bool MyMainWindow::spaceKey(bool pressed)
{
    if (handleSpaceKey) {
        if (pressed)
            originalButton->click();
        else
            previewButton->click();
        // As with the mouse, the state changes after the click, because previewButtonClicked()
        // tests the old one.
        spaceDown = pressed;
    }
    // Tells the caller whether the key was used up.
    return handleSpaceKey;
}

void MyMainWindow::keyPressEvent(QKeyEvent* event)
{
    // Single keys only: with Ctrl, Alt or Meta a key belongs to the shortcuts.
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // The id must exist in the group, since button() returns null for an unknown one. Going
    // through click() means that a disabled button ignores its key as well.
    auto clickIn = [](QButtonGroup* group, int id) { group->button(id)->click(); };
    if (plain) {
        switch (event->key()) {
        case Qt::Key_Space:
        case Qt::Key_1: originalButton->click(); return;
        case Qt::Key_2: previewButton->click(); return;
        // Shift is not among the excluded modifiers, so a plus typed with Shift works; the equals
        // key zooms in without it.
        case Qt::Key_Plus:
        case Qt::Key_Equal: zoomIn(); return;
        case Qt::Key_Minus: zoomOut(); return;
        case Qt::Key_A: clickIn(previewModeGroup, 0); return;
        case Qt::Key_L: clickIn(previewModeGroup, 1); return;
        case Qt::Key_C: clickIn(previewModeGroup, 2); return;
        case Qt::Key_R: clickIn(previewModeGroup, 3); return;
        case Qt::Key_B: clickIn(previewModeGroup, 4); return;
        case Qt::Key_X: clickIn(brightnessGroup, 0); return;
        case Qt::Key_Y: clickIn(brightnessGroup, 1); return;
        case Qt::Key_Z: clickIn(brightnessGroup, 2); return;
        case Qt::Key_N: headers[0]->click(); return;
        case Qt::Key_D: headers[1]->click(); return;
        case Qt::Key_G: headers[2]->click(); return;
        case Qt::Key_S: snapButton->click(); return;
        default: break;
        }
    }
    // Not the dialog's handler: Return and Escape mean nothing beyond the OK
    // and Cancel shortcuts.
    QWidget::keyPressEvent(event);
}

void MyMainWindow::keyReleaseEvent(QKeyEvent* event)
{
    QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- side panels

void MyMainWindow::togglePanel(int index, bool& hidden, QToolButton* toggle, Qt::ArrowType shownArrow)
{
    // The splitter holds the left panel at 0 and the right one at 2. shownArrow is the direction
    // used while the panel is visible; a hidden panel gets the opposite one.
    QWidget* panel = splitter->widget(index);
    if (hidden) {
        panel->show();
        toggle->setArrowType(shownArrow);
        hidden = false;
        return;
    }
    panel->hide();
    toggle->setArrowType(shownArrow == Qt::LeftArrow ? Qt::RightArrow : Qt::LeftArrow);
    hidden = true;
    // The canvas takes the room at once, so the refresh renders what will show.
    imageView->resize(imageView->width() + panel->width() + 5, imageView->height());
    // This has to follow the resize: the visible rectangle is worked out from the canvas size.
    doViewChanged();
}

void MyMainWindow::moveLeftSplitter()
{
    togglePanel(0, leftPanelHidden, leftToggle, Qt::LeftArrow);
}

void MyMainWindow::moveRightSplitter()
{
    togglePanel(2, rightPanelHidden, rightToggle, Qt::RightArrow);
}

// ---------------------------------------------------------------- snapshots

void MyMainWindow::setSnapText()
{
    // The index counts from 0 and the label from 1, so index 0 reads "Snap-1".
    snapButton->setText(tr("Snap-") + QString::number(snapIndex + 1));
}

void MyMainWindow::applySnapshot(int index)
{
    // Unlike an edit, a recalled snapshot leaves the Original view alone.
    piParam p = snapshots.at(index);
    // A copy is handed over, so the stored snapshot stays as captured even if the limits change a
    // value.
    setParams(&p);
    emit paramsChanged(&curParams);
    emit requestUndoRedo(1);
}

void MyMainWindow::captureSnapshot()
{
    snapshots.append(curParams);
    if (snapshots.size() == kMaxSnapshots)
        snapButton->setEnabled(false);
    // A new snapshot becomes the current one and is the last in the list, so there is nothing for
    // Next to go to.
    snapIndex = int(snapshots.size()) - 1;
    setSnapText();
    // With a single snapshot there is no earlier one, but Previous stays enabled because it then
    // recalls that snapshot.
    prevButton->setEnabled(snapIndex > 0 || snapshots.size() == 1);
    nextButton->setEnabled(false);
}

void MyMainWindow::gotoPrevSnap()
{
    if (snapshots.isEmpty())
        return;
    // The only snapshot can be recalled again and again; the index and the buttons do not move.
    if (snapshots.size() == 1) {
        applySnapshot(0);
        return;
    }
    if (snapIndex <= 0)
        return;
    --snapIndex;
    if (snapIndex == 0)
        prevButton->setEnabled(false);
    nextButton->setEnabled(true);
    setSnapText();
    applySnapshot(snapIndex);
}

void MyMainWindow::gotoNextSnap()
{
    if (snapIndex + 1 >= snapshots.size())
        return;
    // Tested before the step: with three snapshots and index 1, this move reaches the last one, so
    // Next is switched off.
    if (snapIndex == snapshots.size() - 2)
        nextButton->setEnabled(false);
    ++snapIndex;
    prevButton->setEnabled(true);
    setSnapText();
    applySnapshot(snapIndex);
}
