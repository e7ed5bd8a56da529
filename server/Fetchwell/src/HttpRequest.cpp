#include "HttpRequest.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTemporaryFile>

namespace {
constexpr int kMultipartChunk = 65536;
}

HttpRequest::HttpRequest(QSettings* /*settings*/) {}

HttpRequest::~HttpRequest()
{
    qDeleteAll(uploadedFiles);
    delete tempFile;
}

bool HttpRequest::collectLine(QTcpSocket* socket, QByteArray& line)
{
    const qint64 room = qint64(maxSize) - currentSize + 1;
    if (room > 0)
        lineBuffer.append(socket->readLine(room));
    currentSize += lineBuffer.size();
    if (!lineBuffer.contains('\r') && !lineBuffer.contains('\n'))
        return false;
    line = lineBuffer.trimmed();
    lineBuffer.clear();
    return true;
}

void HttpRequest::readRequest(QTcpSocket* socket)
{
    QByteArray line;
    if (!collectLine(socket, line) || line.isEmpty())
        return;
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || !parts.at(2).contains("HTTP")) {
        qWarning("HttpRequest: received broken HTTP request, invalid first line");
        status = Aborted;
        return;
    }
    method = parts.at(0).trimmed();
    path = parts.at(1);
    version = parts.at(2);
    peerAddress = socket->peerAddress();
    status = AwaitingHeader;
}

void HttpRequest::readHeader(QTcpSocket* socket)
{
    QByteArray line;
    if (!collectLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    if (colon > 0) {
        currentHeader = line.left(colon).toLower();
        headers.insert(currentHeader, line.mid(colon + 1).trimmed());
        return;
    }
    if (!line.isEmpty()) {
        if (headers.contains(currentHeader))
            headers.insert(currentHeader, headers.value(currentHeader) + ' ' + line);
        return;
    }
    const QByteArray contentType = headers.value("content-type");
    if (contentType.startsWith("multipart/form-data")) {
        const int pos = contentType.indexOf("boundary=");
        if (pos >= 0) {
            boundary = contentType.mid(pos + 9);
            if (boundary.startsWith('"') && boundary.endsWith('"') && boundary.size() >= 2)
                boundary = boundary.mid(1, boundary.size() - 2);
        }
    }
    const QByteArray contentLength = headers.value("content-length");
    if (!contentLength.isEmpty())
        expectedBodySize = contentLength.toInt();
    if (expectedBodySize <= 0) {
        // A negative or unreadable length counts as no body.
        expectedBodySize = 0;
        status = Complete;
    } else if (boundary.isEmpty() && qint64(currentSize) + expectedBodySize > maxSize) {
        qWarning("HttpRequest: expected body is too large");
        status = Aborted;
    } else if (!boundary.isEmpty() && expectedBodySize > maxMultiPartSize) {
        qWarning("HttpRequest: expected multipart body is too large");
        status = Aborted;
    } else {
        status = AwaitingBody;
    }
}

void HttpRequest::readBody(QTcpSocket* socket)
{
    if (boundary.isEmpty()) {
        const QByteArray piece = socket->read(expectedBodySize - bodyData.size());
        currentSize += piece.size();
        bodyData.append(piece);
        if (bodyData.size() >= expectedBodySize)
            status = Complete;
        return;
    }
    if (!tempFile) {
        tempFile = new QTemporaryFile;
        if (!tempFile->open()) {
            qCritical().noquote() << QStringLiteral("HttpRequest: cannot read temp file - ") + tempFile->errorString();
            status = Aborted;
            return;
        }
    }
    const qint64 want = qMin<qint64>(expectedBodySize - tempFile->size(), kMultipartChunk);
    if (want > 0)
        tempFile->write(socket->read(want));
    if (tempFile->size() >= maxMultiPartSize) {
        qWarning("HttpRequest: received too many multipart bytes");
        status = Aborted;
    } else if (tempFile->size() >= expectedBodySize) {
        if (!tempFile->flush() || tempFile->error() != QFileDevice::NoError)
            qCritical("HttpRequest: Error writing temp file for multipart body");
        parseMultiPartFile();
        tempFile->close();
        status = Complete;
    }
}

void HttpRequest::readFromSocket(QTcpSocket* socket)
{
    switch (status) {
    case AwaitingRequestLine: readRequest(socket); break;
    case AwaitingHeader: readHeader(socket); break;
    case AwaitingBody: readBody(socket); break;
    default: break;
    }
    if ((boundary.isEmpty() && currentSize > maxSize) || (!boundary.isEmpty() && currentSize > maxMultiPartSize)) {
        qWarning("HttpRequest: received too many bytes");
        status = Aborted;
    }
    if (status == Complete)
        decodeRequestParams();
}

void HttpRequest::decodeRequestParams()
{
    QByteArray raw;
    const int q = path.indexOf('?');
    if (q >= 0) {
        raw = path.mid(q + 1);
        path = path.left(q);
    }
    const QByteArray contentType = headers.value("content-type");
    if (!bodyData.isEmpty()
        && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (!raw.isEmpty())
            raw += '&';
        raw += bodyData;
    }
    const QList<QByteArray> pieces = raw.split('&');
    for (const QByteArray& piece : pieces) {
        const int eq = piece.indexOf('=');
        if (eq >= 0)
            parameters.insert(urlDecode(piece.left(eq).trimmed()), urlDecode(piece.mid(eq + 1).trimmed()));
        else if (!piece.isEmpty())
            parameters.insert(urlDecode(piece), QByteArray());
    }
}

QByteArray HttpRequest::getPath() const { return urlDecode(path); }

QByteArray HttpRequest::getHeader(const QByteArray& name) const { return headers.value(name.toLower()); }

QList<QByteArray> HttpRequest::getParameters(const QByteArray& name) const { return parameters.values(name); }

QByteArray HttpRequest::urlDecode(const QByteArray& source)
{
    QByteArray buffer(source);
    buffer.replace('+', ' ');
    int percent = buffer.indexOf('%');
    while (percent >= 0) {
        bool ok = false;
        const int value = buffer.mid(percent + 1, 2).toInt(&ok, 16);
        if (ok && percent + 2 < buffer.size()) {
            buffer.replace(percent, 3, QByteArray(1, char(value)));
            percent = buffer.indexOf('%', percent + 1);
        } else {
            percent = buffer.indexOf('%', percent + 1);
        }
    }
    return buffer;
}

void HttpRequest::parseMultiPartFile()
{
    tempFile->seek(0);
    bool finished = false;
    while (!tempFile->atEnd() && !finished && tempFile->error() == QFileDevice::NoError) {
        QByteArray fieldName;
        QByteArray fileName;
        while (!tempFile->atEnd() && !finished && tempFile->error() == QFileDevice::NoError) {
            const QByteArray line = tempFile->readLine(kMultipartChunk).trimmed();
            if (line.startsWith("Content-Disposition:") && line.contains("form-data")) {
                int start = line.indexOf(" name=\"");
                int end = line.indexOf('"', start + 7);
                if (start >= 0 && end >= start)
                    fieldName = line.mid(start + 7, end - start - 7);
                start = line.indexOf(" filename=\"");
                end = line.indexOf('"', start + 11);
                if (start >= 0 && end >= start)
                    fileName = line.mid(start + 11, end - start - 11);
            } else if (line.isEmpty()) {
                break;
            }
        }
        QTemporaryFile* uploadedFile = nullptr;
        QByteArray fieldValue;
        while (!tempFile->atEnd() && !finished && tempFile->error() == QFileDevice::NoError) {
            const QByteArray line = tempFile->readLine(kMultipartChunk);
            if (line.startsWith("--" + boundary)) {
                if (fileName.isEmpty() && !fieldName.isEmpty()) {
                    fieldValue.chop(2);
                    parameters.insert(fieldName, fieldValue);
                } else if (!fileName.isEmpty() && !fieldName.isEmpty() && uploadedFile) {
                    uploadedFile->resize(uploadedFile->size() - 2);
                    uploadedFile->flush();
                    uploadedFile->seek(0);
                    parameters.insert(fieldName, fileName);
                    delete uploadedFiles.value(fieldName);
                    uploadedFiles.insert(fieldName, uploadedFile);
                    uploadedFile = nullptr;
                }
                if (line.contains(boundary + "--"))
                    finished = true;
                break;
            }
            if (fileName.isEmpty() && !fieldName.isEmpty()) {
                currentSize += line.size();
                fieldValue += line;
            } else if (!fileName.isEmpty() && !fieldName.isEmpty()) {
                if (!uploadedFile) {
                    uploadedFile = new QTemporaryFile;
                    uploadedFile->open();
                }
                uploadedFile->write(line);
                if (uploadedFile->error() != QFileDevice::NoError)
                    qCritical().noquote() << QStringLiteral("HttpRequest: error writing temp file - ") + uploadedFile->errorString();
            }
        }
        delete uploadedFile;
    }
    if (tempFile->error() != QFileDevice::NoError)
        qCritical().noquote() << QStringLiteral("HttpRequest: cannot read temp file - ") + tempFile->errorString();
}
