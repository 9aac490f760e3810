// OK and Cancel of the filter dialog while an update downloads: the user is
// asked first, and only Yes aborts the download and ends the run.
#include "update/QxUpdateManager.h"

#include "../presets/PromptRecorder.h"
#include "DialogFixture.h"
#include "TestHttpServer.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

class DialogDuringDownload : public DialogFixture {};

} // namespace

TEST_F(DialogDuringDownload, NoKeepsTheDialogAndTheDownloadYesAbortsAndEndsTheRun)
{
    TestHttpServer server;
    TestSigner signer;
    PromptRecorder prompts;
    QSettings settings;
    // Server and key are stored before the dialog and its updater are made, so the check goes to
    // the local server and accepts this signer.
    settings.setValue(QxUpdateManager::kServerKey, server.url().toString());
    settings.setValue(QxUpdateManager::kPublicKeyKey, signer.publicKeyBase64());

    // An installer that stalls after 4000 bytes, so the download stays running.
    const QByteArray installer(100000, 'x');
    const QString path = QStringLiteral("/dl/qx_5.0.2.dmg");
    TestHttpServer::Route stalled;
    stalled.body = installer;
    stalled.stallAfter = 4000;
    server.route(path, stalled);
    TestHttpServer::Route signature;
    signature.body = signer.sign(installer);
    server.route(path + ".sig", signature);
    TestHttpServer::Route descriptor;
    descriptor.body = QStringLiteral("<QuillexHushmark><version>5.0.2</version><link leopard_setup=\"%1\"/>"
                                     "<notes>Fixes.</notes></QuillexHushmark>")
                          .arg(server.link(path).toHtmlEscaped())
                          .toUtf8();
    server.route(QString::fromLatin1(QxUpdateManager::kDescriptorPath), descriptor);
    // Accepting the offer is what starts the download; without this answer the wait below would
    // run into its deadline.
    prompts.answer(QStringLiteral("Updates available."), {QMessageBox::Yes});

    MyMainWindow* dialog = make(64, 48);
    dialog->show();
    QxUpdateManager* updater = dialog->updater();
    // With false this is a check asked for by the user, which does not depend on the
    // automatic-update setting or the date of the last check.
    updater->doUpdate(false);
    QDeadlineTimer deadline(5000);
    // Both conditions are needed: the download must be running and its first 4000 bytes must have
    // reached the file. The server sends no more after that, so the state holds for the rest of
    // the test. The deadline turns a download that never starts into a failure of the assertion
    // below instead of a hang.
    while (!(updater->isDownloading() && QFileInfo(updater->downloadPath()).size() >= 4000) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(updater->isDownloading());

    // The answer has to be in place before the click, because the question comes up while click()
    // is still running.
    prompts.answer(QStringLiteral("Downloading updates"), {QMessageBox::No});
    dialog->findChild<QPushButton*>(QStringLiteral("okButton"))->click();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(updater->isDownloading());
    // -1 means here that the dialog has no result yet; the confirmed Cancel at the end gives 1.
    EXPECT_EQ(dialog->erroCode(), -1);
    ASSERT_EQ(prompts.messages.last().text, QStringLiteral("Downloading updates"));
    // Pressing Enter without reading must keep the download.
    EXPECT_EQ(prompts.messages.last().defaultButton, QMessageBox::No);

    // The same question now gets the other answer, and it is asked through Cancel where the first
    // part used OK, so both buttons are covered.
    prompts.answer(QStringLiteral("Downloading updates"), {QMessageBox::Yes});
    dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    EXPECT_FALSE(updater->isDownloading());
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->erroCode(), 1);
}
