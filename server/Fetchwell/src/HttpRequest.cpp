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
    qDeleteAll(m_uploadedFiles);
    delete m_tempFile;
}

bool HttpRequest::collectLine(QTcpSocket* socket, QByteArray& line)
{
    const qint64 room = qint64(m_maxSize) - m_currentSize + 1;
    if (room > 0)
        m_lineBuffer.append(socket->readLine(room));
    m_currentSize += m_lineBuffer.size();
    if (!m_lineBuffer.contains('\r') && !m_lineBuffer.contains('\n'))
        return false;
    line = m_lineBuffer.trimmed();
    m_lineBuffer.clear();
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
        m_status = Aborted;
        return;
    }
    m_method = parts.at(0).trimmed();
    m_path = parts.at(1);
    m_version = parts.at(2);
    m_peerAddress = socket->peerAddress();
    m_status = AwaitingHeader;
}

void HttpRequest::readHeader(QTcpSocket* socket)
{
    QByteArray line;
    if (!collectLine(socket, line))
        return;
    const int colon = line.indexOf(':');
    if (colon > 0) {
        m_currentHeader = line.left(colon).toLower();
        m_headers.insert(m_currentHeader, line.mid(colon + 1).trimmed());
        return;
    }
    if (!line.isEmpty()) {
        if (m_headers.contains(m_currentHeader))
            m_headers.insert(m_currentHeader, m_headers.value(m_currentHeader) + ' ' + line);
        return;
    }
    const QByteArray contentType = m_headers.value("content-type");
    if (contentType.startsWith("multipart/form-data")) {
        const int pos = contentType.indexOf("boundary=");
        if (pos >= 0) {
            m_boundary = contentType.mid(pos + 9);
            if (m_boundary.startsWith('"') && m_boundary.endsWith('"') && m_boundary.size() >= 2)
                m_boundary = m_boundary.mid(1, m_boundary.size() - 2);
        }
    }
    const QByteArray contentLength = m_headers.value("content-length");
    if (!contentLength.isEmpty())
        m_expectedBodySize = contentLength.toInt();
    if (m_expectedBodySize <= 0) {
        // A negative or unreadable length counts as no body.
        m_expectedBodySize = 0;
        m_status = Complete;
    } else if (m_boundary.isEmpty() && qint64(m_currentSize) + m_expectedBodySize > m_maxSize) {
        qWarning("HttpRequest: expected body is too large");
        m_status = Aborted;
    } else if (!m_boundary.isEmpty() && m_expectedBodySize > m_maxMultiPartSize) {
        qWarning("HttpRequest: expected multipart body is too large");
        m_status = Aborted;
    } else {
        m_status = AwaitingBody;
    }
}

void HttpRequest::readBody(QTcpSocket* socket)
{
    if (m_boundary.isEmpty()) {
        const QByteArray piece = socket->read(m_expectedBodySize - m_bodyData.size());
        m_currentSize += piece.size();
        m_bodyData.append(piece);
        if (m_bodyData.size() >= m_expectedBodySize)
            m_status = Complete;
        return;
    }
    if (!m_tempFile) {
        m_tempFile = new QTemporaryFile;
        if (!m_tempFile->open()) {
            qCritical().noquote() << QStringLiteral("HttpRequest: cannot read temp file - ") + m_tempFile->errorString();
            m_status = Aborted;
            return;
        }
    }
    const qint64 want = qMin<qint64>(m_expectedBodySize - m_tempFile->size(), kMultipartChunk);
    if (want > 0)
        m_tempFile->write(socket->read(want));
    if (m_tempFile->size() >= m_maxMultiPartSize) {
        qWarning("HttpRequest: received too many multipart bytes");
        m_status = Aborted;
    } else if (m_tempFile->size() >= m_expectedBodySize) {
        if (!m_tempFile->flush() || m_tempFile->error() != QFileDevice::NoError)
            qCritical("HttpRequest: Error writing temp file for multipart body");
        parseMultiPartFile();
        m_tempFile->close();
        m_status = Complete;
    }
}

void HttpRequest::readFromSocket(QTcpSocket* socket)
{
    switch (m_status) {
    case AwaitingRequestLine: readRequest(socket); break;
    case AwaitingHeader: readHeader(socket); break;
    case AwaitingBody: readBody(socket); break;
    default: break;
    }
    if ((m_boundary.isEmpty() && m_currentSize > m_maxSize) || (!m_boundary.isEmpty() && m_currentSize > m_maxMultiPartSize)) {
        qWarning("HttpRequest: received too many bytes");
        m_status = Aborted;
    }
    if (m_status == Complete)
        decodeParameters();
}

void HttpRequest::decodeParameters()
{
    QByteArray raw;
    const int q = m_path.indexOf('?');
    if (q >= 0) {
        raw = m_path.mid(q + 1);
        m_path = m_path.left(q);
    }
    const QByteArray contentType = m_headers.value("content-type");
    if (!m_bodyData.isEmpty()
        && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (!raw.isEmpty())
            raw += '&';
        raw += m_bodyData;
    }
    const QList<QByteArray> pieces = raw.split('&');
    for (const QByteArray& piece : pieces) {
        const int eq = piece.indexOf('=');
        if (eq >= 0)
            m_parameters.insert(percentDecode(piece.left(eq).trimmed()), percentDecode(piece.mid(eq + 1).trimmed()));
        else if (!piece.isEmpty())
            m_parameters.insert(percentDecode(piece), QByteArray());
    }
}

QByteArray HttpRequest::path() const { return percentDecode(m_path); }

QByteArray HttpRequest::header(const QByteArray& name) const { return m_headers.value(name.toLower()); }

QList<QByteArray> HttpRequest::parameters(const QByteArray& name) const { return m_parameters.values(name); }

QByteArray HttpRequest::percentDecode(const QByteArray& source)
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
    m_tempFile->seek(0);
    bool finished = false;
    while (!m_tempFile->atEnd() && !finished && m_tempFile->error() == QFileDevice::NoError) {
        QByteArray fieldName;
        QByteArray fileName;
        while (!m_tempFile->atEnd() && !finished && m_tempFile->error() == QFileDevice::NoError) {
            const QByteArray line = m_tempFile->readLine(kMultipartChunk).trimmed();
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
        while (!m_tempFile->atEnd() && !finished && m_tempFile->error() == QFileDevice::NoError) {
            const QByteArray line = m_tempFile->readLine(kMultipartChunk);
            if (line.startsWith("--" + m_boundary)) {
                if (fileName.isEmpty() && !fieldName.isEmpty()) {
                    fieldValue.chop(2);
                    m_parameters.insert(fieldName, fieldValue);
                } else if (!fileName.isEmpty() && !fieldName.isEmpty() && uploadedFile) {
                    uploadedFile->resize(uploadedFile->size() - 2);
                    uploadedFile->flush();
                    uploadedFile->seek(0);
                    m_parameters.insert(fieldName, fileName);
                    delete m_uploadedFiles.value(fieldName);
                    m_uploadedFiles.insert(fieldName, uploadedFile);
                    uploadedFile = nullptr;
                }
                if (line.contains(m_boundary + "--"))
                    finished = true;
                break;
            }
            if (fileName.isEmpty() && !fieldName.isEmpty()) {
                m_currentSize += line.size();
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
    if (m_tempFile->error() != QFileDevice::NoError)
        qCritical().noquote() << QStringLiteral("HttpRequest: cannot read temp file - ") + m_tempFile->errorString();
}
