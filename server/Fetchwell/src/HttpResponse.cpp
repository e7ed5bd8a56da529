#include "HttpResponse.h"

#include <QSslSocket>
#include <QTcpSocket>

namespace {
constexpr qint64 kMaxPendingBytes = 16384;

qint64 pendingBytes(QTcpSocket* socket)
{
    qint64 pending = socket->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket))
        pending += ssl->encryptedBytesToWrite();
    return pending;
}
} // namespace

HttpResponse::HttpResponse(QTcpSocket* socket)
    : socket(socket)
{
}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    if (!sentLastPart)
        headers.insert(name, value);
}

void HttpResponse::setHeader(const QByteArray& name, int value) { setHeader(name, QByteArray::number(value)); }

void HttpResponse::setStatus(int code, const QByteArray& description)
{
    if (sentLastPart || sentHeaders)
        return;
    statusCode = code;
    statusText = description;
}

void HttpResponse::writeHeaders()
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + statusText + "\r\n";
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        head += it.key() + ": " + it.value() + "\r\n";
    head += "\r\n";
    writeToSocket(head);
    sentHeaders = true;
}

bool HttpResponse::writeToSocket(const QByteArray& data)
{
    int remaining = data.size();
    const char* ptr = data.constData();
    while (socket->isOpen() && remaining > 0) {
        while (pendingBytes(socket) > kMaxPendingBytes) {
            if (!socket->waitForBytesWritten(-1) && socket->state() != QAbstractSocket::ConnectedState)
                return false;
        }
        const qint64 written = socket->write(ptr, remaining);
        if (written <= 0)
            return false;
        ptr += written;
        remaining -= int(written);
    }
    return remaining == 0;
}

void HttpResponse::write(const QByteArray& data, bool lastPart)
{
    if (sentLastPart)
        return;
    if (!sentHeaders) {
        if (lastPart) {
            headers.insert("Content-Length", QByteArray::number(data.size()));
        } else {
            QByteArray connection = headers.value("Connection");
            if (!headers.contains("Connection"))
                connection = headers.value("connection");
            if (connection.compare("close", Qt::CaseInsensitive) != 0) {
                headers.insert("Transfer-Encoding", "chunked");
                chunkedMode = true;
            }
        }
        writeHeaders();
    }
    if (!data.isEmpty()) {
        if (chunkedMode)
            writeToSocket(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
        else
            writeToSocket(data);
    }
    if (lastPart) {
        if (chunkedMode)
            writeToSocket("0\r\n\r\n");
        socket->flush();
        sentLastPart = true;
    }
}
