// What the preview shows and when it is rendered: zoom, the switch between
// the original and the processed view, preview modes and auto brightness, and
// the progress displays the rendering drives.
#include "dialog/MyMainWindow.h"

#include "dialog/QxImage.h"
#include "imagedata/MyImageData.h"
#include "support/QxTrace.h"
#include "support/failure.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

bool isSameZoom(double a, double b)
{
    return b - 0.001 <= a && a <= b + 0.001;
}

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
    zoomChanged();
}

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

void MyMainWindow::zoom100()
{
    if (!isSameZoom(canvas()->getZoom(), 1.0))
        canvas()->setZoom(1.0);
    zoomChanged();
}

void MyMainWindow::zoomFit()
{
    if (!isSameZoom(canvas()->getFitZoom(), canvas()->getZoom()))
        canvas()->setZoom(0);
    zoomChanged();
}

void MyMainWindow::zoomChanged()
{
    const double z = canvas()->getZoom();
    zoomOutButton->setEnabled(z > 1.00001);
    zoomInButton->setEnabled(z < 3.9999);
    zoom100Button->setEnabled(!isSameZoom(z, 1.0));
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
    zoomChanged();
}

// ---------------------------------------------------------------- refresh and view switch

void MyMainWindow::doViewChanged()
{
    qxTrace(QStringLiteral("WQ-MainWindow::doViewChanged()"), "begin");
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
    if (spaceDown && originalByMouse)
        return;
    QRect r = canvas()->getViewImageRect();
    previewActive = true;
    viewMode = id;
    if (id == 0) {
        emit modeChange(r, 0);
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

bool MyMainWindow::needsPostProcess()
{
    return previewMode() > 0 || autoBrightness() > 0;
}

void MyMainWindow::doModeChange(int id)
{
    if (id == curPreviewMode)
        return;
    curPreviewMode = id;
    QRect r = canvas()->getViewImageRect();
    emit previewModeChanged(r, id, curBrightness);
}

void MyMainWindow::doBrightnessChange(int idx)
{
    if (idx == curBrightness)
        return;
    curBrightness = idx;
    QRect r = canvas()->getViewImageRect();
    emit previewModeChanged(r, curPreviewMode, idx);
}

// ---------------------------------------------------------------- progress

void MyMainWindow::setProgressMsgText(QString msg)
{
    progressMsg = msg;
}

void MyMainWindow::doProgressProc(long current, long total)
{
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
    if (current >= total) {
        progressFlag = false;
        progressBar->hide();
        progressLabel->hide();
    }
}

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
            progressFlag = true;
        }
        return 1;
    }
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
        progressDialog->setValue(toInt(current));
    }
    return 1;
}
