// Checks whether a newer version of the program is offered, downloads the
// installer on request and saves it or hands it to the system. Everything
// runs on the GUI thread; network replies arrive through the event loop.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QNetworkReply>
#include <QProgressDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QFile;
class QIODevice;
class QNetworkAccessManager;
class QTemporaryDir;
class QxPresetLink;

class QxUpdateManager : public QObject {
    Q_OBJECT
public:
    // Settings keys besides "ENABLE_AUTOUPD" and "LAST_AUTOUPD": the update
    // server (scheme, host and optional port) and the signer's public key.
    static const char* const kServerKey;
    static const char* const kPublicKeyKey;
    static const char* const kDefaultServer;
    static const char* const kDescriptorPath;
    // The switch of the automatic check; absent reads off, here and in the
    // preferences alike.
    static const char* const kEnableKey;
    static bool automaticChecksEnabled();

    explicit QxUpdateManager(QxPresetLink* dialog);
    ~QxUpdateManager() override;

    // Starts a check; automatic checks run at most once a day and only when
    // switched on in the settings.
    void doUpdate(bool automatic);
    bool isDownloading() const { return downloading_; }

    // Writes what remains of the device into the file at path.
    bool saveToDisk(const QString& path, QIODevice* data);

    // The hand-off of a verified installer to the system's default handler
    // (QDesktopServices::openUrl unless replaced, e.g. by tests).
    using OpenUrlHandler = std::function<bool(const QUrl&)>;
    void setOpenUrlHandler(OpenUrlHandler handler) { openUrl_ = std::move(handler); }

    void setCurrentVersion(const QString& version) { currentVersion_ = version; }
    void setMaxDownloadBytes(qint64 bytes) { maxDownloadBytes_ = bytes; }
    QString newVersion() const { return newVersion_; }
    QString downloadLink() const { return downloadLink_; }
    QString productName() const { return productName_; }
    // Where the running or finished download is kept (empty when none).
    QString downloadPath() const;
    QProgressDialog* progressWindow() const { return progress_; }

public slots:
    void autoUpd_Parse(QNetworkReply* updXml);
    void autoUpd_downloadFinished(QNetworkReply* reply);
    void autoUpd_Progress(qint64 done, qint64 total);
    void autoUpd_cancelled();

private:
    QUrl serverUrl() const;
    bool refuseSecondDownload();
    void sendCheck();
    void checkFailed(const QString& why);
    void startDownload();
    void downloadFailed(const QString& why);
    void signatureFinished(QNetworkReply* reply);
    void askWhatToDo();
    void install();
    void saveDownloadAs(bool move);
    void writeChunk();
    void discardDownload();
    void closeProgressWindow();

    QxPresetLink* dialog_;
    QString currentVersion_;
    QString newVersion_;
    QString downloadLink_;
    QString fileName_;
    QString installerPath_;
    QString productName_;
    QNetworkAccessManager* checker_;
    QNetworkAccessManager* downloader_;
    QPointer<QNetworkReply> reply_;
    QPointer<QNetworkReply> signatureReply_;
    QPointer<QProgressDialog> progress_;
    bool manual_ = true;
    bool downloading_ = false;

    std::unique_ptr<QTemporaryDir> downloadDir_;
    std::unique_ptr<QFile> downloadFile_;
    QByteArray signature_;
    QString signatureError_;
    QString writeError_;
    qint64 received_ = 0;
    qint64 maxDownloadBytes_;
    OpenUrlHandler openUrl_;
};
