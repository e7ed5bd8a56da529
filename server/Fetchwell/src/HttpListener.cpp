#include "HttpListener.h"

#include "HttpConnectionHandler.h"
#include "HttpConnectionHandlerPool.h"

#include <QDebug>
#include <QHostAddress>
#include <QSettings>
#include <QTcpSocket>

HttpListener::HttpListener(QSettings* settings, HttpRequestHandler* requestHandler, QObject* parent)
    : QTcpServer(parent)
    , settings(settings)
    , requestHandler(requestHandler)
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
    listen(QString(), QString());
}

HttpListener::~HttpListener() { close(); }

void HttpListener::listen(const QString& hostArgument, const QString& portArgument)
{
    if (!pool)
        pool = new HttpConnectionHandlerPool(settings, requestHandler);
    const QString host = hostArgument.isEmpty() && settings ? settings->value(QStringLiteral("SpyHost")).toString()
                                                            : hostArgument;
    int port = 0;
    if (!portArgument.isEmpty())
        port = portArgument.toInt();
    else if (settings)
        port = settings->value(QStringLiteral("SpyPort")).toInt();
    if (port < 0 || port > 65535)
        port = 0;
    // No plain HTTP: without a TLS configuration nothing is accepted at all.
    if (!pool->hasSslConfiguration()) {
        qCritical().noquote() << QStringLiteral("HttpListener: not listening on port ") + QString::number(port)
                                     + QStringLiteral(": no usable server certificate.");
        return;
    }
    QHostAddress address = host.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(host);
    if (address.isNull())
        address = QHostAddress(QHostAddress::AnyIPv4);
    QTcpServer::listen(address, quint16(port));
    if (!isListening())
        qCritical().noquote() << QStringLiteral("HttpListener: Cannot bind on port ") + QString::number(port)
                                     + QLatin1Char(' ') + errorString();
}

void HttpListener::close()
{
    QTcpServer::close();
    delete pool;
    pool = nullptr;
}

void HttpListener::incomingConnection(qintptr socketDescriptor)
{
    HttpConnectionHandler* handler = pool ? pool->acquireHandler() : nullptr;
    if (handler) {
        QMetaObject::invokeMethod(handler, "handleConnection", Qt::QueuedConnection,
                                  Q_ARG(tSocketDescriptor, socketDescriptor));
        return;
    }
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(socketDescriptor);
    connect(socket, SIGNAL(disconnected()), socket, SLOT(deleteLater()));
    socket->write("HTTP/1.1 503 too many connections\r\nConnection: close\r\n\r\nToo many connections\r\n");
    socket->disconnectFromHost();
}
