#pragma once

#include <QString>
#include <QTcpServer>

class HttpConnectionHandlerPool;
class HttpRequestHandler;
class QSettings;

// Accepts the HTTPS connections on SpyHost/SpyPort of the settings and hands each to a
// connection handler of the pool.
class HttpListener : public QTcpServer
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpListener)

public:
    HttpListener(QSettings* settings, HttpRequestHandler* requestHandler, QObject* parent = nullptr);
    ~HttpListener() override;

    // Starts listening (empty texts: the settings' SpyHost and SpyPort). Without a TLS
    // configuration it does not listen.
    void listen(const QString& host = QString(), const QString& port = QString());
    void close();
    HttpConnectionHandlerPool* connectionPool() const { return pool; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSettings* settings;
    HttpRequestHandler* requestHandler;
    HttpConnectionHandlerPool* pool = nullptr;
};
