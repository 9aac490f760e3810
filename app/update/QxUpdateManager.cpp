/*
 * Fetches a version descriptor from the update server, compares it with the running version and,
 * once the user agrees, downloads the installer and then its detached signature. doUpdate() sends
 * the check, whose reply lands in autoUpd_Parse(). From startDownload() on, two transfers follow
 * each other on downloader_, and autoUpd_downloadFinished() tells them apart by the stored reply
 * pointers. downloading_ stays true across both, until the signature reply ends or the run is
 * cancelled. install() checks the signature just before the hand-off, and discardDownload()
 * removes the file and its folder.
 */
#include "update/QxUpdateManager.h"

#include "presets/QxPresetLink.h"
#include "presets/prompts.h"
#include "update/updateChecks.h"

#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressDialog>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

const char* const QxUpdateManager::kServerKey = "UPDATE_SERVER";
const char* const QxUpdateManager::kPublicKeyKey = "UPDATE_PUBKEY";
const char* const QxUpdateManager::kDefaultServer = "https://www.quillexlabs.com";
const char* const QxUpdateManager::kDescriptorPath = "/updates/quillexhushmark5_mac.txt";
const char* const QxUpdateManager::kEnableKey = "ENABLE_AUTOUPD";

namespace {

const char* const kLastCheckKey = "LAST_AUTOUPD";
const char* const kDateFormat = "yyyyMMdd";
const char* const kProductTag = "QuillexHushmark";
// The descriptor names one installer link per system generation; every
// system this program runs on takes the current one.
const char* const kLinkAttribute = "leopard_setup";

constexpr qint64 kMaxDescriptorBytes = 256 * 1024;
constexpr qint64 kMaxSignatureBytes = 4096;
constexpr qint64 kDefaultMaxDownloadBytes = qint64(1) << 30;
constexpr qint64 kChunkBytes = 1 << 20;

int askPlain(const QString& text, const QString& informative, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
             QMessageBox::StandardButton defaultButton = QMessageBox::NoButton)
{
    qxprompt::Message message;
    message.text = text;
    message.informative = informative;
    // Network and server texts reach this box, so plain text keeps markup in them from being
    // rendered.
    message.format = Qt::PlainText;
    message.buttons = buttons;
    message.defaultButton = defaultButton;
    return qxprompt::ask(message);
}

// Follows a redirect only when it stays on the update server over http(s);
// anything else aborts the transfer.
void guardRedirects(QNetworkReply* reply, const QUrl& server)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, server](const QUrl& target) {
        if (qxupdate::isAllowedLink(target, server))
            emit reply->redirectAllowed();
        else
            reply->abort();
    });
}

// Aborts a transfer that grows past its cap.
void capTransfer(QNetworkReply* reply, qint64 maxBytes)
{
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 done, qint64 total) {
        // total is -1 while the size is unknown, so the bytes already received are tested too; a
        // declared size over the cap ends the transfer early.
        if (done > maxBytes || total > maxBytes)
            reply->abort();
    });
}

QNetworkRequest guardedRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    // Under this policy a redirect waits until redirectAllowed() is emitted, so a reply made from
    // this request also needs guardRedirects() to get past one.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}

} // namespace

QxUpdateManager::QxUpdateManager(QxPresetLink* dialog)
    : QObject(nullptr), dialog_(dialog), currentVersion_(QStringLiteral("5.0.1")),
      checker_(new QNetworkAccessManager(this)), downloader_(new QNetworkAccessManager(this)),
      maxDownloadBytes_(kDefaultMaxDownloadBytes), openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); })
{
    // Two managers keep the replies apart: finished() of checker_ means a descriptor, finished()
    // of downloader_ an installer or a signature.
    connect(checker_, &QNetworkAccessManager::finished, this, &QxUpdateManager::autoUpd_Parse);
    connect(downloader_, &QNetworkAccessManager::finished, this, &QxUpdateManager::autoUpd_downloadFinished);
}

QxUpdateManager::~QxUpdateManager()
{
    downloading_ = false;
    closeProgressWindow();
    // Both managers are children of this object. Deleting them here takes their replies down while
    // the members used by the slots still exist; ~QObject would do it only after those are gone.
    delete checker_;
    delete downloader_;
}

QString QxUpdateManager::downloadPath() const
{
    return downloadFile_ ? downloadFile_->fileName() : QString();
}

QUrl QxUpdateManager::serverUrl() const
{
    QSettings settings;
    return QUrl(settings.value(kServerKey, QString::fromLatin1(kDefaultServer)).toString());
}

bool QxUpdateManager::automaticChecksEnabled()
{
    return QSettings().value(QLatin1String(kEnableKey), false).toBool();
}

void QxUpdateManager::doUpdate(bool automatic)
{
    // Kept in a member because the reply arrives later, when autoUpd_Parse() and checkFailed()
    // must know whether to speak up.
    manual_ = !automatic;
    if (automatic) {
        if (!automaticChecksEnabled())
            return;
        QSettings settings;
        // With nothing stored, the fallback date lies in the past, so the first automatic check
        // goes out.
        const QDate last = QDate::fromString(settings.value(kLastCheckKey, QStringLiteral("20100101")).toString(),
                                             QString::fromLatin1(kDateFormat));
        const QDate today = QDate::currentDate();
        // An unreadable date counts as long ago. The date is stored before the
        // request, so a failed automatic check is not repeated the same day.
        if (last.isValid() && last >= today)
            return;
        settings.setValue(kLastCheckKey, today.toString(QString::fromLatin1(kDateFormat)));
        sendCheck();
        return;
    }
    if (refuseSecondDownload())
        return;
    sendCheck();
    dialog_->setProgressMsgText(tr("Checking for updates ..."));
    // Matched by the 100 of 100 that autoUpd_Parse(), or the refusal in sendCheck(), reports at
    // the end.
    dialog_->doProgressProc(10, 100);
}

// One download at a time: while one runs, another request only says so.
bool QxUpdateManager::refuseSecondDownload()
{
    if (!downloading_)
        return false;
    askPlain(QStringLiteral("Download already started"),
             tr("Download of the update is already started and is not finished yet.\n"));
    return true;
}

void QxUpdateManager::sendCheck()
{
    const QUrl server = serverUrl();
    QUrl url = server;
    // Path, query and fragment are replaced, so only the scheme, host, port and any user part of
    // the setting take effect.
    url.setPath(QString::fromLatin1(kDescriptorPath));
    url.setQuery(QString());
    url.setFragment(QString());
    // The refusal is queued instead of reported on the spot: doUpdate() sets the progress to 10
    // after this call returns, which would otherwise overwrite the 100 and leave the progress
    // unfinished.
    if (!qxupdate::isWebAddress(server)) {
        // Only a web server may be asked; QNetworkAccessManager would read
        // local files as well. Reported like a network failure.
        QTimer::singleShot(0, this, [this] {
            dialog_->doProgressProc(100, 100);
            checkFailed(tr("The update server setting is not a web address"));
        });
        return;
    }
    QNetworkReply* reply = checker_->get(guardedRequest(url));
    guardRedirects(reply, server);
    capTransfer(reply, kMaxDescriptorBytes);
}

// Only a check the user asked for says why it failed; an automatic one fails
// silently.
void QxUpdateManager::checkFailed(const QString& why)
{
    if (manual_)
        askPlain(QStringLiteral("Check For Update failed"), tr("%1. \n").arg(why));
}

// Reads the descriptor by position: the root element carries the product tag, its first child is
// the version, and a link and then notes may follow. The nodes are walked as siblings, so their
// order matters.
void QxUpdateManager::autoUpd_Parse(QNetworkReply* updXml)
{
    // Deferred, because this slot runs inside the finished() signal for that very reply.
    updXml->deleteLater();
    dialog_->doProgressProc(100, 100);

    if (updXml->error() != QNetworkReply::NoError) {
        checkFailed(updXml->errorString());
        return;
    }

    QDomDocument document;
    if (!document.setContent(updXml->read(kMaxDescriptorBytes))) {
        checkFailed(tr("The software has encountered an internal error with checking for updates"));
        return;
    }

    const QDomElement root = document.documentElement();
    // Set before the tag is tested, so productName() also reports the name from a descriptor that
    // is then rejected, and the message below can print it.
    productName_ = root.tagName().replace(QStringLiteral("Quillex"), QStringLiteral("Quillex "));
    if (root.tagName() != QLatin1String(kProductTag)) {
        std::fprintf(stderr, "%s is Not a %supdate file, \n", qPrintable(productName_), kProductTag);
        return;
    }

    QDomNode node = root.firstChild();
    if (node.isNull() || node.nodeName() != QLatin1String("version"))
        return;
    newVersion_ = node.toElement().text().trimmed();
    // Equal versions are not newer: against 5.0.1, an offered 5.0.1 stops here, while 5.0.2 or 5.1
    // goes on to the question.
    if (!qxupdate::isNewerVersion(newVersion_, currentVersion_)) {
        if (manual_)
            askPlain(QStringLiteral("Updates Not Available"), tr("You are running the latest version of the software. \n"));
        return;
    }

    QString notes;
    // Cleared so that a descriptor without a link cannot reuse the one from an earlier check;
    // startDownload() refuses an empty link.
    downloadLink_.clear();
    node = node.nextSibling();
    if (node.nodeName() == QLatin1String("link")) {
        downloadLink_ = node.toElement().attribute(QString::fromLatin1(kLinkAttribute));
        node = node.nextSibling();
        // Notes are looked for only behind a link element; without one the question shows no
        // details.
        if (node.nodeName() == QLatin1String("notes"))
            notes = node.toElement().text();
    }

    qxprompt::Message question;
    question.text = QStringLiteral("Updates available.");
    question.informative = tr("Do you want to download version V%1 now?").arg(newVersion_);
    question.detailed = notes;
    question.format = Qt::PlainText;
    question.defaultButton = QMessageBox::Yes;
    if (!qxprompt::confirm(question))
        return;

    // doUpdate() makes this test for manual checks only, so an automatic check that finds an
    // update during a download is stopped here.
    if (refuseSecondDownload())
        return;
    startDownload();
}

// Prepares everything the slots rely on before the transfer starts: the checked link, the folder
// and file, cleared error and signature state, and the progress window. A failure on the way goes
// through downloadFailed(), which also clears up what was already created.
void QxUpdateManager::startDownload()
{
    // Read afresh, so the link is judged against the server configured now.
    const QUrl server = serverUrl();
    const QUrl link(downloadLink_);
    if (!qxupdate::isWebAddress(server) || !qxupdate::isAllowedLink(link, server)) {
        downloadFailed(tr("The download link is not on the update server."));
        return;
    }

    fileName_ = qxupdate::safeFileName(link);
    // A private folder (mode 0700) under a fresh name: nobody else can place
    // or swap the file between the download and the hand-off.
    downloadDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quillexhushmark5-update-XXXXXX"));
    if (!downloadDir_->isValid()) {
        // The text is taken out before reset() destroys the object that holds it; the file branch
        // below does the same.
        const QString why = downloadDir_->errorString();
        downloadDir_.reset();
        downloadFailed(why);
        return;
    }
    downloadFile_ = std::make_unique<QFile>(downloadDir_->filePath(fileName_));
    // NewOnly refuses a file that already exists. Unbuffered lets a full disk show up at the
    // write() in writeChunk() instead of at a later flush.
    if (!downloadFile_->open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        const QString why = downloadFile_->errorString();
        discardDownload();
        downloadFailed(why);
        return;
    }
    // Leftovers of an earlier run must go: a writeError_ still set would make writeChunk() return
    // at once and the new download count as failed.
    received_ = 0;
    writeError_.clear();
    signature_.clear();
    signatureError_.clear();

    progress_ = new QProgressDialog();
    progress_->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
    progress_->setWindowTitle(tr("Download In Progress"));
    progress_->setLabelText(tr("Downloading %1 ...").arg(fileName_));
    progress_->setWindowIcon(QIcon(QStringLiteral(":resources/myApp_icon.png")));
    progress_->setWindowOpacity(0.66667);
    progress_->setFixedSize(400, 80);
    progress_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Left on, these would let the dialog reset and hide itself at 100, a value autoUpd_Progress()
    // also sets when the size is unknown. closeProgressWindow() decides instead.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        progress_->move(area.left(), area.bottom() - 80);
    }
    connect(progress_, &QProgressDialog::canceled, this, &QxUpdateManager::autoUpd_cancelled);

    downloading_ = true;
    // Stored at once, since writeChunk() reads through reply_ and autoUpd_downloadFinished()
    // recognises the transfer by it. The size limit of this transfer is kept in writeChunk(), not
    // by capTransfer().
    reply_ = downloader_->get(guardedRequest(link));
    guardRedirects(reply_, server);
    connect(reply_, &QNetworkReply::downloadProgress, this, &QxUpdateManager::autoUpd_Progress);
    connect(reply_, &QNetworkReply::readyRead, this, &QxUpdateManager::writeChunk);
    // The window is the timer's context object, so the queued show is dropped if the window is
    // destroyed first.
    QTimer::singleShot(0, progress_, &QWidget::show);
}

// Moves what the reply has buffered into the file, at most 1 MiB at a time. It runs on readyRead
// and once more at the finish; after the first error it does nothing, so writeError_ keeps the
// original cause.
void QxUpdateManager::writeChunk()
{
    QNetworkReply* reply = reply_;
    if (!reply || !downloadFile_ || !writeError_.isEmpty())
        return;
    while (reply->bytesAvailable() > 0) {
        const QByteArray chunk = reply->read(qMin(reply->bytesAvailable(), kChunkBytes));
        // Tested before writing, so the file never grows past the limit, though it may reach it:
        // with a limit of 100 and 60 received, a chunk of 40 is written and one of 41 refused.
        if (received_ + chunk.size() > maxDownloadBytes_)
            writeError_ = tr("The download is larger than %1 bytes.").arg(maxDownloadBytes_);
        else if (downloadFile_->write(chunk) != chunk.size())
            writeError_ = downloadFile_->errorString();
        if (!writeError_.isEmpty()) {
            // abort() re-enters through autoUpd_downloadFinished(), whose own writeChunk() call
            // returns early because writeError_ is already set. When called from the finish, the
            // reply no longer runs and needs no abort.
            if (reply->isRunning())
                reply->abort();
            return;
        }
        received_ += chunk.size();
    }
}

void QxUpdateManager::autoUpd_Progress(qint64 done, qint64 total)
{
    if (!progress_)
        return;
    // 50 of 200 bytes gives 25. A total of -1 (unknown) or 0 takes the other branch, which also
    // avoids a division by zero.
    progress_->setValue(done < total ? int(done * 100 / total) : 100);
}

void QxUpdateManager::autoUpd_downloadFinished(QNetworkReply* reply)
{
    if (reply == signatureReply_) {
        signatureFinished(reply);
        return;
    }
    reply->deleteLater();
    if (reply != reply_)
        return; // a transfer that was cancelled
    closeProgressWindow();
    // Bytes may still be waiting in the reply, so they are drained before reply_ is cleared;
    // afterwards writeChunk() would find no reply and the file would lack its end.
    writeChunk();
    reply_ = nullptr;
    if (downloadFile_ && !downloadFile_->flush() && writeError_.isEmpty())
        writeError_ = downloadFile_->errorString();

    if (reply->error() != QNetworkReply::NoError || !writeError_.isEmpty()) {
        // writeError_ goes first because a transfer aborted by writeChunk() carries only a general
        // cancel text itself. With downloading_ already false the run was ended elsewhere, so it
        // is cleared up without a message.
        if (downloading_)
            downloadFailed(writeError_.isEmpty() ? reply->errorString() : writeError_);
        else
            discardDownload();
        return;
    }
    // Closed but not reset: install() and saveDownloadAs() still take the file's name from this
    // object and open the file anew.
    downloadFile_->close();

    // The detached signature lies beside the installer on the server.
    QUrl signatureUrl(downloadLink_);
    // Only the path is extended, so /files/setup.pkg becomes /files/setup.pkg.sig and a query
    // stays behind it.
    signatureUrl.setPath(signatureUrl.path() + QStringLiteral(".sig"));
    signatureReply_ = downloader_->get(guardedRequest(signatureUrl));
    guardRedirects(signatureReply_, serverUrl());
    capTransfer(signatureReply_, kMaxSignatureBytes);
}

void QxUpdateManager::signatureFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    signatureReply_ = nullptr;
    // A failed fetch does not end the run; its text is kept for install(), which then refuses the
    // hand-off and shows it.
    if (reply->error() != QNetworkReply::NoError)
        signatureError_ = reply->errorString();
    else
        signature_ = reply->read(kMaxSignatureBytes);
    downloading_ = false;
    askWhatToDo();
}

void QxUpdateManager::askWhatToDo()
{
    qxprompt::Message question;
    question.text = QStringLiteral("Download completed");
    question.informative = tr("The update %1 is completely downloaded. \nClick Install button to exit the plug-in "
                              "and install the update, \nor click Save button to save the file.")
                               .arg(fileName_);
    question.format = Qt::PlainText;
    question.buttons = QMessageBox::Cancel;
    question.customButtons = {tr("Install"), tr("Save")};
    question.defaultCustom = 0;
    const int answer = qxprompt::ask(question);
    // Custom buttons answer with kCustom plus their index, so the order of the list above decides:
    // Install is 0, Save is 1. Other answers discard the download.
    if (answer == qxprompt::kCustom)
        install();
    else if (answer == qxprompt::kCustom + 1)
        saveDownloadAs(false);
    else
        discardDownload();
}

void QxUpdateManager::install()
{
    installerPath_ = downloadFile_->fileName();
    QString error;
    // The network error names the real cause, so it goes before the general text of
    // verifySignature(). An empty signature that arrived without an error still goes there and is
    // refused by its length.
    if (signature_.isEmpty() && !signatureError_.isEmpty())
        error = tr("The signature of the update could not be downloaded: %1").arg(signatureError_);
    else
        error = qxupdate::verifySignature(installerPath_, signature_,
                                          QSettings().value(kPublicKeyKey, QString::fromLatin1(qxupdate::kDefaultPublicKey)).toString());
    if (!error.isEmpty()) {
        downloadFailed(error);
        return;
    }

    if (openUrl_(QUrl::fromLocalFile(installerPath_))) {
        // The system's handler reads the installer after this run has ended.
        downloadDir_->setAutoRemove(false);
        // Auto-remove is already off, so this drops the folder object but leaves the installer on
        // disk. In the reverse order the folder would be deleted and downloadDir_ null.
        discardDownload();
        dialog_->cancelClicked();
        return;
    }

    qxprompt::Message failed;
    failed.text = QStringLiteral("Auto Installation failed");
    failed.informative = tr("The update could not be installed automatically. \nClick Save buton to save it to a file "
                            "and run the installer maunually.\n");
    failed.format = Qt::PlainText;
    failed.buttons = QMessageBox::Cancel;
    failed.customButtons = {tr("Save")};
    failed.defaultCustom = 0;
    if (qxprompt::ask(failed) == qxprompt::kCustom)
        saveDownloadAs(true);
    else
        discardDownload();
}

void QxUpdateManager::saveDownloadAs(bool move)
{
    qxprompt::FileRequest request;
    request.kind = qxprompt::FileDialog::Save;
    request.parent = dialog_->dialogWidget();
    request.caption = tr("Save File");
    request.dir = QDir::homePath() + QStringLiteral("/Desktop/") + fileName_;
    const QString target = qxprompt::fileName(request);
    const QString source = downloadFile_->fileName();
    if (move && !target.isEmpty()) {
        // QFile::rename() does not replace an existing file, so the target has to go first. Across
        // file systems Qt falls back to copying.
        QFile::remove(target);
        if (!QFile::rename(source, target))
            std::fprintf(stderr, "Could not move %s to %s\n", qPrintable(source), qPrintable(target));
    } else {
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            saveToDisk(target, &file);
    }
    // Ends both branches: the temporary folder goes, with whatever was not moved out of it.
    discardDownload();
}

bool QxUpdateManager::saveToDisk(const QString& path, QIODevice* data)
{
    // QSaveFile writes to a temporary file and replaces the one at path only in commit(), so an
    // early return leaves existing content as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "Could not open %s for writing: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    while (!data->atEnd()) {
        const QByteArray chunk = data->read(kChunkBytes);
        if (chunk.isEmpty() || file.write(chunk) != chunk.size())
            break;
    }
    // A loop that stopped early shows either as unread data or, if the last chunk could not be
    // written, as an error that makes commit() fail.
    if (!data->atEnd() || !file.commit()) {
        std::fprintf(stderr, "Could not write %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    return true;
}

void QxUpdateManager::downloadFailed(const QString& why)
{
    askPlain(QStringLiteral("Download Failed"),
             tr("Download of the update has encountered a problem. \nPlease refer to the error message below for "
                "possible cause. \n%1")
                 .arg(why));
    // Also serves failures before a transfer exists, since the cleanup skips pointers that are
    // null.
    autoUpd_cancelled();
}

void QxUpdateManager::autoUpd_cancelled()
{
    downloading_ = false;
    // The pointers are cleared first: abort() reports the reply finished at
    // once, and a reply that is no longer ours ends silently.
    if (QNetworkReply* reply = reply_) {
        reply_ = nullptr;
        reply->abort();
    }
    if (QNetworkReply* reply = signatureReply_) {
        signatureReply_ = nullptr;
        reply->abort();
    }
    closeProgressWindow();
    discardDownload();
}

void QxUpdateManager::discardDownload()
{
    // The file object goes first, so the file is closed before the folder's destructor deletes it.
    downloadFile_.reset();
    downloadDir_.reset();
    received_ = 0;
}

void QxUpdateManager::closeProgressWindow()
{
    if (QProgressDialog* window = progress_) {
        progress_ = nullptr;
        // Closing the window would report a cancel of its own.
        disconnect(window, nullptr, this, nullptr);
        window->close();
        // Deferred, because this can run inside the window's own canceled() signal.
        window->deleteLater();
    }
}
