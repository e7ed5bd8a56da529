#include "HttpConnectionHandler.h"

#include "HttpRequest.h"
#include "HttpRequestHandler.h"
#include "HttpResponse.h"

#include <QDebug>
#include <QSslSocket>

#include <exception>
#include <unistd.h>

HttpConnectionHandler::HttpConnectionHandler(QSettings* settings, HttpRequestHandler* requestHandler,
                                             const QSslConfiguration* sslConfiguration)
    : settings(settings)
    , requestHandler(requestHandler)
    , sslConfiguration(sslConfiguration)
{
    auto* sslSocket = new QSslSocket;
    if (sslConfiguration)
        sslSocket->setSslConfiguration(*sslConfiguration);
    socket = sslSocket;
    moveToThread(this);
    socket->moveToThread(this);
    readTimer.moveToThread(this);
    bool ok = connect(socket, SIGNAL(readyRead()), this, SLOT(read()));
    ok = connect(socket, SIGNAL(disconnected()), this, SLOT(disconnected())) && ok;
    ok = connect(sslSocket, SIGNAL(sslErrors(QList<QSslError>)), this, SLOT(tlsFailed())) && ok;
    ok = connect(socket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this, SLOT(tlsFailed())) && ok;
    ok = connect(&readTimer, SIGNAL(timeout()), this, SLOT(readTimeout())) && ok;
    if (!ok)
        qCritical("HttpConnectionHandler: unable to connect the socket's signals.");
    readTimer.setSingleShot(true);
    start(QThread::InheritPriority);
}

HttpConnectionHandler::~HttpConnectionHandler()
{
    requestInterruption();
    quit();
    wait();
    delete currentRequest;
}

void HttpConnectionHandler::run()
{
    try {
        exec();
    } catch (...) {
        qCritical("HttpConnectionHandler: an uncatched exception occured in the thread");
    }
    socket->close();
    delete socket;
    socket = nullptr;
    readTimer.stop();
}

void HttpConnectionHandler::handleConnection(tSocketDescriptor socketDescriptor)
{
    busy = true;
    closing = false;
    // Discards what an earlier connection left in the write buffer.
    socket->connectToHost(QString(), 0);
    socket->abort();
    if (!sslConfiguration) {
        ::close(int(socketDescriptor));
        busy = false;
        return;
    }
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCritical().noquote() << QStringLiteral("HttpConnectionHandler: cannot initialize socket: ")
                                     + socket->errorString();
        ::close(int(socketDescriptor));
        busy = false;
        return;
    }
    static_cast<QSslSocket*>(socket)->startServerEncryption();
    readTimer.start(kReadTimeoutMs);
    delete currentRequest;
    currentRequest = nullptr;
}

void HttpConnectionHandler::tlsFailed()
{
    auto* ssl = static_cast<QSslSocket*>(socket);
    if (ssl->isEncrypted() || socket->state() == QAbstractSocket::UnconnectedState)
        return;
    qWarning().noquote() << QStringLiteral("HttpConnectionHandler: TLS handshake failed: ") + socket->errorString();
    socket->abort();
    readTimer.stop();
    busy = false;
}

void HttpConnectionHandler::readTimeout()
{
    socket->flush();
    closing = true;
    socket->disconnectFromHost();
    delete currentRequest;
    currentRequest = nullptr;
}

void HttpConnectionHandler::disconnected()
{
    socket->close();
    readTimer.stop();
    busy = false;
}

void HttpConnectionHandler::read()
{
    // Writing, flushing and a route's wait deliver readyRead again; the running pass goes on
    // with those bytes itself.
    if (reading)
        return;
    reading = true;
    readAvailable();
    reading = false;
}

void HttpConnectionHandler::readAvailable()
{
    while (socket->bytesAvailable()) {
        // A connection being closed gets no further replies.
        if (closing || socket->state() != QAbstractSocket::ConnectedState) {
            socket->readAll();
            return;
        }
        if (!currentRequest)
            currentRequest = new HttpRequest(settings);
        while (socket->bytesAvailable() && currentRequest->state() != HttpRequest::Complete
               && currentRequest->state() != HttpRequest::Aborted) {
            currentRequest->readFromSocket(socket);
            if (currentRequest->state() == HttpRequest::AwaitingBody)
                readTimer.start(kReadTimeoutMs);
        }
        if (currentRequest->state() == HttpRequest::Aborted) {
            // Set first: writing and flushing a TLS socket can deliver readyRead again.
            closing = true;
            socket->write("HTTP/1.1 413 entity too large\r\nConnection: close\r\n\r\n413 Entity too large\r\n");
            socket->flush();
            socket->disconnectFromHost();
            delete currentRequest;
            currentRequest = nullptr;
            return;
        }
        if (currentRequest->state() != HttpRequest::Complete)
            return;

        readTimer.stop();
        HttpResponse response(socket);
        bool closeConnection = false;
        if (currentRequest->header("Connection").compare("close", Qt::CaseInsensitive) == 0) {
            response.setHeader("Connection", "close");
            closeConnection = true;
        } else if (currentRequest->version().compare("HTTP/1.0", Qt::CaseInsensitive) == 0) {
            response.setHeader("Connection", "close");
            closeConnection = true;
        }
        try {
            requestHandler->service(*currentRequest, response);
        } catch (...) {
            qCritical("HttpConnectionHandler: An uncatched exception occured in the request handler");
        }
        if (!response.isComplete())
            response.write(QByteArray(), true);
        if (!closeConnection) {
            const QMap<QByteArray, QByteArray>& headers = response.getHeaders();
            if (headers.value("Connection").compare("close", Qt::CaseInsensitive) == 0)
                closeConnection = true;
            else if (!headers.contains("Content-Length")
                     && headers.value("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) != 0)
                closeConnection = true;
        }
        delete currentRequest;
        currentRequest = nullptr;
        if (closeConnection) {
            socket->flush();
            closing = true;
            socket->disconnectFromHost();
            return;
        }
        readTimer.start(kReadTimeoutMs);
    }
}
