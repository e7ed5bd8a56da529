#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QString>
#include <QTimer>

class HttpConnectionHandler;
class HttpRequestHandler;
class QSettings;

// The connection handlers (at most kMaxHandlers) and the server's TLS configuration.
//
// Settings (the server's settings object, group VireonixServer):
//   ServerCertificateFile        PKCS#12 file of the server's key and certificate; a relative
//                                path is taken from the machine data folder. Default
//                                "Velk/Certificates/ServerCertificate.pfx".
//   ServerCertificatePassPhrase  its pass phrase in stored (encrypted) form.
//   HostCACertificateFile        PEM file of the CA that every caller's certificate must chain
//                                to; relative paths as above. Default
//                                "Velk/Certificates/HostCACertificate.pem".
// Without a usable certificate and CA there is no TLS configuration, and the listener does not
// listen.
class HttpConnectionHandlerPool : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(HttpConnectionHandlerPool)

public:
    static constexpr int kMaxHandlers = 100;
    static constexpr int kCleanupIntervalMs = 60000;
    static const char* const kCertificateFileKey;
    static const char* const kPassPhraseKey;
    static const char* const kHostCaFileKey;
    static const char* const kDefaultCertificateFile;
    static const char* const kDefaultHostCaFile;

    HttpConnectionHandlerPool(QSettings* settings, HttpRequestHandler* requestHandler);
    ~HttpConnectionHandlerPool() override;

    HttpConnectionHandler* acquireHandler();
    bool hasSslConfiguration() const { return sslConfiguration != nullptr; }
    // The log text of the failed certificate set-up; empty with a TLS configuration.
    QString sslFailure() const { return sslFailureText; }
    int handlerCount();
    int busyHandlerCount();

public slots:
    void cleanup();

private:
    void loadSslConfig();

    QSettings* settings;
    HttpRequestHandler* requestHandler;
    QList<HttpConnectionHandler*> pool;
    QTimer cleanupTimer;
    QMutex mutex;
    QSslConfiguration* sslConfiguration = nullptr;
    QString sslFailureText;
};
