// One run of the filter: the work done before the window shows, the final
// render of the whole image on OK, Cancel, and whether the dialog may close.
#include "dialog/MyMainWindow.h"

#include "binding/QxImProc.h"
#include "dialog/QxImage.h"
#include "dialog/QxPreferencesDialog.h"
#include "imagedata/MyImageData.h"
#include "imagedata/ParamHistory.h"
#include "presets/QxPresets.h"
#include "presets/prompts.h"
#include "support/QxTrace.h"
#include "support/failure.h"
#include "update/QxUpdateManager.h"

#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>

bool MyMainWindow::doPreProcessing(bool interactive)
{
    const QString trace = QStringLiteral("WQ-MainWindow::doPreProcessing()");
    qxTrace(trace, "begin");
    interactiveRun = interactive;
    if (interactive)
        updateManager->doUpdate(true);

    // An image too small for an estimate keeps the engine's defaults.
    const QSize size = imageData->getImageSize();
    QXPSImage whole{pixelType, outData, outRowBytes, size.width(), size.height(), 1};
    if (gQxLib_p)
        gQxLib_p->qxHm4NoiseEst(&whole, reinterpret_cast<float*>(&noiseProfile));
    preProcessed = true;

    // A ratio that is no number gives none when made absolute: it takes its
    // slider's default. The start of the history becomes the record as now
    // shown: undo applies whatever an entry holds, and the host's ratios
    // would come back as strengths.
    if (curParams.RMD == 1) {
        piParam absolute;
        QxImProc::piParamRelative2Abs(&curParams, &absolute, &noiseProfile);
        absolute = withinSliderRanges(absolute);
        curParams = absolute;
        setParams(&absolute);
        if (ParamHistory* history = imageData->history()) {
            history->clearAll();
            history->add(curParams);
        }
    }
    if (!interactive) {
        qxTrace(trace, "end");
        return true;
    }

    if (presetList->count() > 0)
        presetPanel->doPresetEntered(presetList->item(0));
    imageData->setupOrigImageWithICC();
    canvas()->setZoom(2.0);
    zoomChanged(); // the first preview
    qxTrace(trace, "end");
    return true;
}

void MyMainWindow::okClicked()
{
    qxTrace(QStringLiteral("WQ-MainWindow::okClicked()"), "begin");
    if (!isOKToExit())
        return;
    qx::guardSlot([this] {
        const QSize size = imageData->getImageSize();
        hide();
        imageData->cleanup();
        const int rc = imageData->procImData(&curParams, pixelType, size.width(), size.height(), outData,
                                             outRowBytes, outData, outRowBytes, 1, true, 1);
        // A last stage that never reported its total leaves the window up.
        delete progressDialog;
        progressDialog = nullptr;
        progressFlag = false;
        qxTrace(QStringLiteral("WQ-MainWindow::okClicked(), rc"), rc);
        if (rc == 1) {
            resultCode = 0;
            if (QxPreferencesDialog::relativeAtStartup()) {
                piParam relative;
                QxImProc::piParamAbs2Relative(&curParams, &relative, &noiseProfile);
                curParams = relative;
            }
        } else if (rc == 0) {
            resultCode = 1;
        } else {
            resultCode = -1;
        }
        writeSettings();
        closeAllowed = true;
        close();
    });
}

void MyMainWindow::cancelClicked()
{
    if (!isOKToExit())
        return;
    writeSettings();
    resultCode = 1;
    closeAllowed = true;
    close();
}

bool MyMainWindow::isOKToExit()
{
    if (!updateManager || !updateManager->isDownloading())
        return true;
    qxprompt::Message question;
    question.text = QStringLiteral("Downloading updates");
    question.informative = tr("The plug-in is downloading updates, exiting the plug-in now will abort the "
                              "download.\nDo you want to stop the download and exit the plug-in now?");
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::No;
    const int answer = qxprompt::ask(question);
    if (answer == QMessageBox::No)
        return false;
    if (answer == QMessageBox::Yes)
        updateManager->autoUpd_cancelled();
    return true; // also when the box was closed some other way
}
