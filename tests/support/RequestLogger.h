/*
 * Accepted connections become child sockets of the server, each with its own byte buffer in
 * m_buffers. Data is appended to that buffer and answered once a full header block has arrived. A
 * disconnect drops the buffer and schedules the socket's deletion.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A loopback HTTP logger: every request's path is kept; a ".png" gets a 1×1 image, anything
// else a short page.
class RequestLogger : public QTcpServer
{
    Q_OBJECT

public:
    // Request paths in arrival order; each is appended before logged() is emitted.
    QStringList paths;

    ~RequestLogger() override
    {
        // A socket still open would close in QObject's destructor and reach the buffers after
        // they are gone.
        for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            disconnect(socket, nullptr, nullptr, nullptr);
            delete socket;
        }
    }

signals:
    void logged();

protected:
    void incomingConnection(qintptr handle) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(handle);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_buffers[socket] += socket->readAll();
            QByteArray &buffer = m_buffers[socket];
            // One read may hold several requests, so loop; an incomplete header stays buffered for
            // the next read.
            while (buffer.contains("\r\n\r\n")) {
                const qsizetype end = buffer.indexOf("\r\n\r\n");
                // "GET /a.png HTTP/1.1" splits into three words, giving path "/a.png"; a request
                // line without a space logs an empty path.
                const QList<QByteArray> line = buffer.left(buffer.indexOf("\r\n")).split(' ');
                // The extra 4 bytes remove the blank line that ends the header.
                buffer.remove(0, end + 4);
                const QString path = line.size() > 1 ? QString::fromLatin1(line.at(1)) : QString();
                paths << path;
                emit logged();
                const QByteArray body = path.endsWith(QLatin1String(".png"))
                    ? QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==")
                    : QByteArrayLiteral("<html><body>x</body></html>");
                const QByteArray type = path.endsWith(QLatin1String(".png")) ? "image/png" : "text/html";
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                              + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            m_buffers.remove(socket);
            // Deferred, since this runs inside the socket's own signal.
            socket->deleteLater();
        });
    }

private:
    QHash<QTcpSocket *, QByteArray> m_buffers;
};
