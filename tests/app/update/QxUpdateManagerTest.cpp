/*
 * Runs the update manager against a local HTTP server, from the descriptor through the download
 * and signature check to the installer being opened or saved. The server address and public key
 * come from QSettings, prompts are answered by a recorder, and a fake dialog notes progress and
 * cancels. A test normally publishes a descriptor, installer and signature, sets its answers,
 * calls doUpdate() and then waits on the event loop. Recorded prompts and progress pile up, so
 * tests that run several cases clear them before each one.
 */
#include "update/QxUpdateManager.h"

#include "../presets/FakePresetLink.h"
#include "../presets/PromptRecorder.h"
#include "TestEnvironment.h"
#include "TestHttpServer.h"
#include "signing.h"

#include <QCoreApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Keeps the event loop turning until the condition holds or the time is up. Server, manager and
// test share this loop, so blocking here would stop them all.
bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so that a condition met by the last round of events still counts.
    return done();
}

void settle(int ms = 150)
{
    // The condition never holds, so the full time passes with events handled. Use it before
    // checking that something did not happen.
    waitFor([] { return false; }, ms);
}

// Gives repeatable, irregular bytes from a fixed start value; the 32-bit arithmetic wraps on
// purpose. The same size yields the same content, and a swapped or missing block would show in the
// comparison.
QByteArray installerBytes(int size)
{
    QByteArray bytes(size, '\0');
    quint32 state = 12345;
    for (char& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = char(state >> 24);
    }
    return bytes;
}

const int kYes = QMessageBox::Yes;
// Custom buttons are numbered from kCustom in the order they are offered, here "Install" and then
// "Save".
const int kInstall = qxprompt::kCustom;
const int kSave = qxprompt::kCustom + 1;

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings settings;
        // A date or switch left in the settings by an earlier test would decide whether an
        // automatic check runs at all.
        settings.clear();
        settings.setValue(QxUpdateManager::kServerKey, server.url().toString());
        settings.setValue(QxUpdateManager::kPublicKeyKey, signer.publicKeyBase64());
        // Stands in for opening the installer: the URL is recorded and the result is the one the
        // test chose in handOffWorks.
        manager.setOpenUrlHandler([this](const QUrl& url) {
            handedOver.append(url);
            return handOffWorks;
        });
        // Remembers the download path while a prompt is up. Some tests need it after the manager
        // has finished and removed the file, and empty paths are skipped so that the last real one
        // stays.
        prompts.onAsk = [this](const qxprompt::Message&) {
            if (!manager.downloadPath().isEmpty())
                downloadedTo = manager.downloadPath();
        };
    }

    void TearDown() override
    {
        // Removes the whole folder around each installer handed over, so a test must not leave a
        // URL here whose folder holds anything else.
        for (const QUrl& url : handedOver)
            QDir(QFileInfo(url.toLocalFile()).absolutePath()).removeRecursively();
    }

    static QByteArray descriptor(const QString& version, const QString& link, const QString& notes = "Fixes.")
    {
        // The link is escaped but the notes go in as they are, so a test can pass markup in them.
        // The tiger_setup link leads to a foreign host: a manager that took the wrong attribute
        // would fail the download tests.
        return QStringLiteral("<QuillexHushmark><version>%1</version>"
                              "<link tiger_setup=\"http://old.example/x.dmg\" leopard_setup=\"%2\"/>"
                              "<notes>%3</notes></QuillexHushmark>")
            .arg(version, link.toHtmlEscaped(), notes)
            .toUtf8();
    }

    void offer(const QByteArray& body, int status = 200) { offer(server, body, status); }
    static void offer(TestHttpServer& on, const QByteArray& body, int status = 200)
    {
        TestHttpServer::Route route;
        route.status = status;
        route.body = body;
        on.route(QString::fromLatin1(QxUpdateManager::kDescriptorPath), route);
    }

    // Offers 5.0.2 with an installer at /dl/qx_5.0.2.dmg signed as given (a
    // null signature: no signature file), and says Yes to it.
    QString publish(const QByteArray& body, const QByteArray& signature, bool sendLength = true)
    {
        return publish(server, body, signature, sendLength);
    }
    QString publish(TestHttpServer& on, const QByteArray& body, const QByteArray& signature, bool sendLength = true)
    {
        const QString path = QStringLiteral("/dl/qx_5.0.2.dmg");
        TestHttpServer::Route installer;
        installer.body = body;
        installer.sendLength = sendLength;
        on.route(path, installer);
        if (!signature.isNull()) {
            TestHttpServer::Route sig;
            sig.body = signature;
            // The signature is expected next to the installer, under the same path with .sig
            // added.
            on.route(path + ".sig", sig);
        }
        offer(on, descriptor(QStringLiteral("5.0.2"), on.link(path)));
        prompts.answer(QStringLiteral("Updates available."), {kYes});
        return path;
    }

    bool checkDone()
    {
        // A progress report of 100 out of 100 marks the end of a check, whatever its outcome. An
        // old report satisfies this at once, so clear dialog.progress before a second check.
        return waitFor([this] { return dialog.progress.contains(qMakePair(100L, 100L)); });
    }

    bool downloadEnded()
    {
        // A download ends by being handed over, by failing or by being saved. The "Download
        // completed" prompt alone is not enough, because the signature result and the saving come
        // after it; only when the manager is idle as well is the run over.
        return waitFor([this] {
            return !handedOver.isEmpty() || prompts.texts().contains("Download Failed")
                || (prompts.texts().contains("Download completed") && !manager.isDownloading());
        });
    }

    TestHttpServer server;
    TestSigner signer;
    FakePresetLink dialog;
    PromptRecorder prompts;
    // Declared after the dialog and the prompts, so it is built when they exist and destroyed
    // before them.
    QxUpdateManager manager{&dialog};
    QList<QUrl> handedOver;
    bool handOffWorks = true;
    QString downloadedTo;
};

TEST_F(UpdateManagerTest, AutomaticCheckOnlyWhenEnabledAndOncePerDay)
{
    offer(descriptor(QStringLiteral("5.0.1"), QString()));
    QSettings settings;
    const QString today = QDate::currentDate().toString("yyyyMMdd");

    manager.doUpdate(true); // "ENABLE_AUTOUPD" absent
    settings.setValue("ENABLE_AUTOUPD", true);
    // Today's date blocks the check even with the switch on. The first call above is blocked by
    // the missing switch, so each condition is tried separately.
    settings.setValue("LAST_AUTOUPD", today);
    manager.doUpdate(true);
    settle();
    EXPECT_TRUE(server.requests().isEmpty());

    settings.setValue("LAST_AUTOUPD", QDate::currentDate().addDays(-1).toString("yyyyMMdd"));
    manager.doUpdate(true);
    // The date is stored when the check starts, not when it ends: it is already today's before
    // checkDone() has waited for anything.
    EXPECT_EQ(settings.value("LAST_AUTOUPD").toString(), today);
    ASSERT_TRUE(checkDone());
    EXPECT_EQ(server.requests(), QStringList{QString::fromLatin1(QxUpdateManager::kDescriptorPath)});
    EXPECT_TRUE(prompts.messages.isEmpty()); // automatic: "not newer" is not reported

    manager.doUpdate(true);
    settle();
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(UpdateManagerTest, DescriptorVariants)
{
    const QString link = server.link("/dl/qx.dmg");
    struct Case {
        const char* name;
        QByteArray body;
        int status;
        QStringList shown;
        const char* informative;
    };
    // The cases treat 5.0.1 as the running version. Parts are compared as numbers: as text,
    // "10.0.0" would sort before "5.0.1" and not be offered. In the case "no version" the version
    // follows the notes, and it is not picked up there. An empty list means that no prompt
    // appears, and a null informative text is not compared.
    const QList<Case> cases = {
        {"newer", descriptor("5.0.10", link), 200, {"Updates available."}, "Do you want to download version V5.0.10 now?"},
        {"newer by number", descriptor("10.0.0", link), 200, {"Updates available."}, nullptr},
        {"same", descriptor("5.0.1", link), 200, {"Updates Not Available"}, nullptr},
        {"older", descriptor("5.0.0", link), 200, {"Updates Not Available"}, nullptr},
        {"wrong root", "<QuillexOther><version>9.0</version></QuillexOther>", 200, {}, nullptr},
        {"not xml", "this is <not xml", 200, {"Check For Update failed"},
         "The software has encountered an internal error with checking for updates. \n"},
        {"no version", "<QuillexHushmark><notes>x</notes><version>9.0</version></QuillexHushmark>", 200, {}, nullptr},
        {"empty root", "<QuillexHushmark/>", 200, {}, nullptr},
        {"server error", "gone", 404, {"Check For Update failed"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.body, c.status);
        prompts.messages.clear();
        // Without this the end report of the previous case would make checkDone() return before
        // the new check has run.
        dialog.progress.clear();
        manager.doUpdate(false);
        EXPECT_EQ(dialog.progressTexts.last(), QStringLiteral("Checking for updates ..."));
        EXPECT_EQ(dialog.progress.first(), qMakePair(10L, 100L));
        ASSERT_TRUE(checkDone());
        EXPECT_EQ(prompts.texts(), c.shown);
        if (c.informative) {
            EXPECT_EQ(prompts.messages.first().informative, QString::fromLatin1(c.informative));
        }
        // Texts from the server must be shown literally and not interpreted as rich text.
        for (const qxprompt::Message& m : prompts.messages)
            EXPECT_EQ(m.format, Qt::PlainText);
    }
    EXPECT_FALSE(manager.isDownloading());
    // The notes go along as plain detail text, whatever they contain.
    offer(descriptor("5.0.2", link, "<b>bold</b> &amp; more"));
    prompts.messages.clear();
    dialog.progress.clear();
    manager.doUpdate(false);
    ASSERT_TRUE(checkDone());
    ASSERT_EQ(prompts.messages.size(), 1);
    // The tags are dropped but their text stays, and &amp; is decoded to a plain ampersand.
    EXPECT_EQ(prompts.messages[0].detailed, QStringLiteral("bold & more"));
}

TEST_F(UpdateManagerTest, LinksOffTheUpdateServerAreNotFetched)
{
    prompts.answer(QStringLiteral("Updates available."), {kYes});
    // The links try a missing address, another host name, a local file and another scheme.
    // localhost counts as foreign even with the right port, since the host is compared by name
    // with the configured one.
    const QStringList links = {
        QString(), // no link
        QStringLiteral("http://localhost:%1/dl/qx.dmg").arg(server.port()),
        QStringLiteral("file:///etc/hostname"),
        QStringLiteral("ftp://127.0.0.1/dl/qx.dmg"),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        offer(link.isEmpty() ? QByteArray("<QuillexHushmark><version>5.0.2</version></QuillexHushmark>")
                             : descriptor("5.0.2", link));
        prompts.messages.clear();
        dialog.progress.clear();
        manager.doUpdate(false);
        ASSERT_TRUE(checkDone());
        EXPECT_EQ(prompts.texts(), (QStringList{"Updates available.", "Download Failed"}));
        EXPECT_FALSE(manager.isDownloading());
    }
    // A forbidden request might still be on its way after the failure prompt, so the list of
    // requests is read only after a pause.
    settle();
    for (const QString& request : server.requests())
        EXPECT_EQ(request, QString::fromLatin1(QxUpdateManager::kDescriptorPath));
    EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(UpdateManagerTest, VerifiedInstallerIsHandedOverExactlyOnce)
{
    const QByteArray body = installerBytes(300000);
    publish(body, signer.sign(body));
    prompts.answer(QStringLiteral("Download completed"), {kInstall});

    manager.doUpdate(false);
    ASSERT_TRUE(downloadEnded());
    // The wait ends with the first hand-over; this gives a second one time to appear before the
    // count is checked.
    settle();
    EXPECT_EQ(prompts.texts(), (QStringList{"Updates available.", "Download completed"}));
    EXPECT_EQ(prompts.messages[1].customButtons, (QStringList{"Install", "Save"}));
    ASSERT_EQ(handedOver.size(), 1);
    // Handing over the installer cancels the filter dialog once. Saving it, or a failure, leaves
    // the dialog open, as the other tests check with 0.
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(manager.progressWindow(), nullptr);

    const QString path = handedOver[0].toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("qx_5.0.2.dmg"));
    EXPECT_EQ(readBytes(path), body);
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // The folder holding the checked installer must be closed to the group and to other users, who
    // could otherwise read or replace the file before it is opened.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST_F(UpdateManagerTest, DownloadOfUnknownSizeIsSavedWhereTheUserChooses)
{
    QTemporaryDir target;
    const QString saveAs = target.filePath("saved.dmg");
    const QByteArray body = installerBytes(150001);
    // Without a length header the manager cannot compare the received size with an announced one,
    // and the file must still arrive complete.
    publish(body, signer.sign(body), /*sendLength=*/false);
    prompts.answer(QStringLiteral("Download completed"), {kSave});
    prompts.files = {saveAs};

    manager.doUpdate(false);
    ASSERT_TRUE(downloadEnded());
    EXPECT_EQ(readBytes(saveAs), body);
    EXPECT_TRUE(handedOver.isEmpty());
    EXPECT_EQ(dialog.cancels, 0);
    ASSERT_EQ(prompts.fileRequests.size(), 1);
    EXPECT_EQ(prompts.fileRequests[0].caption, QStringLiteral("Save File"));
    // The suggested place is the desktop, with the file name taken from the link.
    EXPECT_TRUE(prompts.fileRequests[0].dir.endsWith("/Desktop/qx_5.0.2.dmg"));
    EXPECT_FALSE(downloadedTo.isEmpty());
    // After saving, the temporary download must be gone; the path was noted while the prompt was
    // up.
    EXPECT_FALSE(QFile::exists(downloadedTo));
}

TEST_F(UpdateManagerTest, UnverifiedInstallerFailsAndIsRemoved)
{
    const QByteArray body = installerBytes(5000);
    TestSigner stranger;
    struct Case {
        const char* name;
        QByteArray signature;
    };
    // Each signature fails for a different reason: a valid one by another key, one by the right
    // key over one byte more, bytes that are no signature, and a null array, for which publish()
    // sets up no .sig file.
    const QList<Case> cases = {
        {"foreign signer", stranger.sign(body)},
        {"other bytes", signer.sign(body + "!")},
        {"garbage", QByteArray("not a signature")},
        {"no signature file", QByteArray()},
    };
    prompts.answer(QStringLiteral("Download completed"), {kInstall});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer fresh; // each case its own server, so a missing .sig is missing
        // The manager already exists here, so it has to read the server address at the check and
        // not once at construction.
        QSettings().setValue(QxUpdateManager::kServerKey, fresh.url().toString());
        publish(fresh, body, c.signature);
        prompts.messages.clear();
        // Emptied so that the path checked below belongs to this case and not to the one before.
        downloadedTo.clear();

        manager.doUpdate(false);
        ASSERT_TRUE(downloadEnded());
        // The user is asked before the signature decides: Install is chosen, the check fails, and
        // nothing may be opened.
        EXPECT_EQ(prompts.texts(), (QStringList{"Updates available.", "Download completed", "Download Failed"}));
        EXPECT_TRUE(handedOver.isEmpty());
        EXPECT_EQ(dialog.cancels, 0);
        EXPECT_FALSE(manager.isDownloading());
        ASSERT_FALSE(downloadedTo.isEmpty());
        EXPECT_FALSE(QFile::exists(downloadedTo));
    }
}

TEST_F(UpdateManagerTest, FailedHandOffOffersToSaveTheInstaller)
{
    handOffWorks = false;
    QTemporaryDir target;
    const QByteArray body = installerBytes(1000);
    publish(body, signer.sign(body));
    prompts.answer(QStringLiteral("Download completed"), {kInstall});
    // The only custom button of this prompt leads to saving, and the file name set below answers
    // the file dialog that follows.
    prompts.answer(QStringLiteral("Auto Installation failed"), {qxprompt::kCustom});
    prompts.files = {target.filePath("kept.dmg")};

    manager.doUpdate(false);
    ASSERT_TRUE(waitFor([this] { return prompts.texts().contains("Auto Installation failed"); }));
    EXPECT_EQ(handedOver.size(), 1);
    EXPECT_EQ(dialog.cancels, 0);
    EXPECT_EQ(readBytes(target.filePath("kept.dmg")), body);
    // With the list emptied, TearDown has no folder to delete for this URL.
    handedOver.clear();
}

TEST_F(UpdateManagerTest, CancelStopsTheDownloadSilently)
{
    const QByteArray body = installerBytes(100000);
    const QString path = publish(body, signer.sign(body));
    TestHttpServer::Route stalled;
    stalled.body = body;
    stalled.stallAfter = 4000;
    // Replaces the complete installer that publish() set up under the same path, while the
    // descriptor, signature and answer stay.
    server.route(path, stalled);

    manager.doUpdate(false);
    ASSERT_TRUE(waitFor([this] { return QFileInfo(manager.downloadPath()).size() >= 4000; }));
    // Kept because the file has to be checked after the cancel, when the manager may no longer
    // give its path.
    const QString partial = manager.downloadPath();
    EXPECT_TRUE(manager.isDownloading());
    ASSERT_NE(manager.progressWindow(), nullptr);
    EXPECT_EQ(manager.progressWindow()->windowTitle(), QStringLiteral("Download In Progress"));
    EXPECT_EQ(manager.progressWindow()->labelText(), QStringLiteral("Downloading qx_5.0.2.dmg ..."));
    manager.autoUpd_Progress(50, 200);
    // The window shows percent: 50 of 200 bytes is 25. A total of -1 cannot be divided by, and the
    // bar then stands at 100.
    EXPECT_EQ(manager.progressWindow()->value(), 25);
    manager.autoUpd_Progress(5, -1); // size unknown
    EXPECT_EQ(manager.progressWindow()->value(), 100);

    // A manual check meanwhile only says that a download runs.
    const int requests = server.requests().size();
    manager.doUpdate(false);
    EXPECT_EQ(prompts.texts().last(), QStringLiteral("Download already started"));
    EXPECT_EQ(server.requests().size(), requests);

    QPushButton* cancel = manager.progressWindow()->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    settle();
    EXPECT_FALSE(manager.isDownloading());
    EXPECT_EQ(manager.progressWindow(), nullptr);
    EXPECT_FALSE(QFile::exists(partial));
    // Cancelling was the user's wish, so no "Download Failed" may follow the two earlier prompts.
    EXPECT_EQ(prompts.texts(), (QStringList{"Updates available.", "Download already started"}));
    EXPECT_TRUE(handedOver.isEmpty());
}

TEST_F(UpdateManagerTest, OversizedOrRedirectedDownloadsFail)
{
    const QByteArray body = installerBytes(5000);
    struct Case {
        const char* name;
        bool sendLength;
        QByteArray redirect;
    };
    const QList<Case> cases = {
        {"too large, size known", true, {}},
        {"too large, size unknown", false, {}},
        {"redirect to another host", true, QStringLiteral("http://localhost:%1/dl/other.dmg").arg(server.port()).toLatin1()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing again puts the plain installer back under the path, so the redirect has to be
        // set after it.
        const QString path = publish(body, signer.sign(body), c.sendLength);
        if (!c.redirect.isEmpty()) {
            TestHttpServer::Route redirect;
            redirect.status = 302;
            redirect.location = c.redirect;
            server.route(path, redirect);
            // The limit of 1048576 bytes is far above the 5000 of the body, so here only the
            // redirect can cause the failure. The other cases use 1000 bytes, which the body
            // exceeds.
            manager.setMaxDownloadBytes(1 << 20);
        } else {
            manager.setMaxDownloadBytes(1000);
        }
        prompts.messages.clear();
        manager.doUpdate(false);
        ASSERT_TRUE(downloadEnded());
        EXPECT_EQ(prompts.texts(), (QStringList{"Updates available.", "Download Failed"}));
        EXPECT_FALSE(manager.isDownloading());
    }
    // The redirect leads back to this same server under another host name, so a manager that
    // followed it would leave a request here.
    EXPECT_FALSE(server.requests().contains("/dl/other.dmg"));
    EXPECT_TRUE(handedOver.isEmpty());
}

} // namespace
