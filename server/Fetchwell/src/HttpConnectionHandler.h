#pragma once

#include <QSslConfiguration>
#include <QThread>
#include <QTimer>

#include <atomic>

class HttpRequest;
class HttpRequestHandler;
class QSettings;
class QTcpSocket;

typedef qintptr tSocketDescriptor;
Q_DECLARE_METATYPE(tSocketDescriptor)

// Serves one client connection at a time in a thread of its own, reused for successive
// connections. Without a TLS configuration it refuses every connection (no plain HTTP).
class HttpConnectionHandler : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpConnectionHandler)

public:
    static constexpr int kReadTimeoutMs = 60000;

    HttpConnectionHandler(QSettings* settings, HttpRequestHandler* requestHandler,
                          const QSslConfiguration* sslConfiguration);
    ~HttpConnectionHandler() override;

    bool isBusy() const { return busy.load(); }
    void setBusy() { busy.store(true); }

public slots:
    void handleConnection(tSocketDescriptor socketDescriptor);

private slots:
    void read();
    void readTimeout();
    void disconnected();
    void tlsFailed();

private:
    void run() override;
    void readAvailable();

    QSettings* settings;
    HttpRequestHandler* requestHandler;
    const QSslConfiguration* sslConfiguration;
    QTcpSocket* socket = nullptr;
    QTimer readTimer;
    std::atomic<bool> busy{false};
    HttpRequest* currentRequest = nullptr;
    bool reading = false;
    bool closing = false; // the connection is being closed: nothing more is read
};
