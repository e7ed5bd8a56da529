#pragma once

#include <QByteArray>
#include <QMap>

class QTcpSocket;

// One HTTP response on a connection's socket; created for each complete request.
class HttpResponse
{
public:
    explicit HttpResponse(QTcpSocket* socket);

    void setHeader(const QByteArray& name, const QByteArray& value);
    void setHeader(const QByteArray& name, int value);
    QMap<QByteArray, QByteArray>& getHeaders() { return headers; }
    void setStatus(int statusCode, const QByteArray& description = QByteArray());
    int getStatusCode() const { return statusCode; }
    // Sends data; with lastPart the response is finished (Content-Length when nothing was sent
    // before, else the closing chunk).
    void write(const QByteArray& data, bool lastPart = false);
    bool isComplete() const { return sentLastPart; }
    bool hasSentHeaders() const { return sentHeaders; }

private:
    void writeHeaders();
    bool writeToSocket(const QByteArray& data);

    QMap<QByteArray, QByteArray> headers;
    QTcpSocket* socket;
    int statusCode = 200;
    QByteArray statusText = "OK";
    bool sentHeaders = false;
    bool sentLastPart = false;
    bool chunkedMode = false;
};
