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

    RequestState getStatus() const { return status; }
    QByteArray getMethod() const { return method; }
    QByteArray getPath() const; // percent-decoded
    QByteArray getRawPath() const { return path; }
    QByteArray getVersion() const { return version; }
    QByteArray getHeader(const QByteArray& name) const;
    QList<QByteArray> getParameters(const QByteArray& name) const;
    QByteArray getBody() const { return bodyData; }
    QHostAddress getPeerAddress() const { return peerAddress; }
    QTemporaryFile* getUploadedFile(const QByteArray& fieldName) const { return uploadedFiles.value(fieldName); }

    static QByteArray urlDecode(const QByteArray& source);

private:
    void readRequest(QTcpSocket* socket);
    void readHeader(QTcpSocket* socket);
    void readBody(QTcpSocket* socket);
    bool collectLine(QTcpSocket* socket, QByteArray& line);
    void decodeRequestParams();
    void parseMultiPartFile();

    QMultiMap<QByteArray, QByteArray> headers;
    QMultiMap<QByteArray, QByteArray> parameters;
    QMap<QByteArray, QTemporaryFile*> uploadedFiles;
    QByteArray bodyData;
    QByteArray method;
    QByteArray path;
    QByteArray version;
    RequestState status = AwaitingRequestLine;
    QHostAddress peerAddress;
    int maxSize = kMaxSize;
    int maxMultiPartSize = kMaxMultipartSize;
    int currentSize = 0;
    int expectedBodySize = 0;
    QByteArray currentHeader;
    QByteArray boundary;
    QTemporaryFile* tempFile = nullptr;
    QByteArray lineBuffer;
};
