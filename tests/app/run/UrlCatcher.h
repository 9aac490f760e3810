/*
 * Catches the file, https and http URLs that code under test hands to QDesktopServices and lists
 * them in order, so that no real viewer starts.
 */
#pragma once

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

// Receives what the desktop services would open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    UrlCatcher()
    {
        for (const char* scheme : {"file", "https", "http"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "open");
    }
    ~UrlCatcher() override
    {
        // Handlers are registered globally and would otherwise outlive this object.
        for (const char* scheme : {"file", "https", "http"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
