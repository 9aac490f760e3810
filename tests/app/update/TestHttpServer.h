// A tiny HTTP/1.1 server on 127.0.0.1 for the update tests: fixed routes,
// one request per connection, optional Content-Length, and a stall mode
// that sends part of a body and then holds the connection open.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// Bytes of a connection gather in pending_ until the request head is complete; then serve() logs
// the path in requests_, looks it up in routes_ and answers. This runs from socket signals, so the
// server's thread must keep its event loop turning while a client waits. A path without a route
// gets a 404 but is logged all the same.
class TestHttpServer : public QObject {
public:
    struct Route {
        int status = 200;
        QByteArray body;
        bool sendLength = true;
        qint64 stallAfter = -1; // send this many body bytes, then hold
        QByteArray location;    // for redirects
    };

    TestHttpServer()
    {
        // Port 0 lets the system pick a free port, which port() and url() read back from the
        // server.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                sockets_.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }

    ~TestHttpServer() override
    {
        // A stalled connection is still open here, so it is cut at once; the QPointer is null for
        // a socket already deleted.
        for (const QPointer<QTcpSocket>& socket : sockets_)
            if (socket)
                socket->abort();
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    QString link(const QString& path) const { return url().toString() + path; }
    quint16 port() const { return server_.serverPort(); }
    void route(const QString& path, const Route& route) { routes_[path] = route; }
    const QStringList& requests() const { return requests_; }

private:
    void serve(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        // A request may arrive in pieces, so nothing is answered before the blank line that ends
        // the headers.
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        requests_.append(path);
        buffer.clear();

        Route route;
        if (routes_.contains(path))
            route = routes_[path];
        else
            route.status = 404, route.body = "not found";
        QByteArray response = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
        if (!route.location.isEmpty())
            response += "Location: " + route.location + "\r\n";
        if (route.sendLength)
            response += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
        response += "Connection: close\r\n\r\n";
        // The declared length still counts the full body: with 1000 bytes and stallAfter 100 the
        // client is promised 1000 and gets 100. A value of 0 sends the headers alone.
        if (route.stallAfter >= 0) {
            socket->write(response + route.body.left(route.stallAfter));
            return;
        }
        socket->write(response + route.body);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QString, Route> routes_;
    QMap<QTcpSocket*, QByteArray> pending_;
    QList<QPointer<QTcpSocket>> sockets_;
    QStringList requests_;
};
