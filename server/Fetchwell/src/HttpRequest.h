#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QMultiMap>

class QSettings;
class QTcpSocket;
class QTemporaryFile;

// One HTTP/1.1 request, read piece by piece from its socket.
class HttpRequest
{
public:
    enum RequestState { AwaitingRequestLine = 0, AwaitingHeader = 1, AwaitingBody = 2, Complete = 3, Aborted = 4 };

    static constexpr int kMaxSize = 1000000;
    static constexpr int kMaxMultipartSize = 10000000;

    explicit HttpRequest(QSettings* settings);
    virtual ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    void readFromSocket(QTcpSocket* socket);

    RequestState state() const { return m_status; }
    QByteArray method() const { return m_method; }
    QByteArray path() const; // percent-decoded
    QByteArray rawPath() const { return m_path; }
    QByteArray version() const { return m_version; }
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> parameters(const QByteArray& name) const;
    QByteArray body() const { return m_bodyData; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    QTemporaryFile* uploadedFile(const QByteArray& fieldName) const { return m_uploadedFiles.value(fieldName); }

    static QByteArray percentDecode(const QByteArray& source);

private:
    void readRequest(QTcpSocket* socket);
    void readHeader(QTcpSocket* socket);
    void readBody(QTcpSocket* socket);
    bool collectLine(QTcpSocket* socket, QByteArray& line);
    void decodeParameters();
    void parseMultiPartFile();

    QMultiMap<QByteArray, QByteArray> m_headers;
    QMultiMap<QByteArray, QByteArray> m_parameters;
    QMap<QByteArray, QTemporaryFile*> m_uploadedFiles;
    QByteArray m_bodyData;
    QByteArray m_method;
    QByteArray m_path;
    QByteArray m_version;
    RequestState m_status = AwaitingRequestLine;
    QHostAddress m_peerAddress;
    int m_maxSize = kMaxSize;
    int m_maxMultiPartSize = kMaxMultipartSize;
    int m_currentSize = 0;
    int m_expectedBodySize = 0;
    QByteArray m_currentHeader;
    QByteArray m_boundary;
    QTemporaryFile* m_tempFile = nullptr;
    QByteArray m_lineBuffer;
};
