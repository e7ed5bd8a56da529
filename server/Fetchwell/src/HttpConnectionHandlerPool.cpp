#include "HttpConnectionHandlerPool.h"

#include "HttpConnectionHandler.h"

#include <commonconfig/StoredPassword.h>
#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

const char* const HttpConnectionHandlerPool::kCertificateFileKey = "ServerCertificateFile";
const char* const HttpConnectionHandlerPool::kPassPhraseKey = "ServerCertificatePassPhrase";
const char* const HttpConnectionHandlerPool::kHostCaFileKey = "HostCACertificateFile";
const char* const HttpConnectionHandlerPool::kDefaultCertificateFile = "Velk/Certificates/ServerCertificate.pfx";
const char* const HttpConnectionHandlerPool::kDefaultHostCaFile = "Velk/Certificates/HostCACertificate.pem";

namespace {

QString dataRelativePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    return vx::machineDataFolder() + QLatin1Char('/') + path;
}

QString setting(QSettings* settings, const char* key, const char* fallback)
{
    const QString value = settings ? settings->value(QLatin1String(key)).toString().trimmed() : QString();
    return value.isEmpty() && fallback ? QString::fromLatin1(fallback) : value;
}

} // namespace

HttpConnectionHandlerPool::HttpConnectionHandlerPool(QSettings* settings, HttpRequestHandler* requestHandler)
    : settings(settings)
    , requestHandler(requestHandler)
{
    loadSslConfig();
    cleanupTimer.start(kCleanupIntervalMs);
    if (!connect(&cleanupTimer, SIGNAL(timeout()), this, SLOT(cleanup())))
        qWarning("HttpConnectionHandlerPool: unable to connect the cleanup timer.");
}

HttpConnectionHandlerPool::~HttpConnectionHandlerPool()
{
    for (HttpConnectionHandler* handler : qAsConst(pool))
        delete handler;
    pool.clear();
    delete sslConfiguration;
}

HttpConnectionHandler* HttpConnectionHandlerPool::acquireHandler()
{
    QMutexLocker locker(&mutex);
    for (HttpConnectionHandler* handler : qAsConst(pool)) {
        if (!handler->isBusy()) {
            handler->setBusy();
            return handler;
        }
    }
    if (pool.size() < kMaxHandlers) {
        auto* handler = new HttpConnectionHandler(settings, requestHandler, sslConfiguration);
        handler->setBusy();
        pool.append(handler);
        return handler;
    }
    return nullptr;
}

int HttpConnectionHandlerPool::handlerCount()
{
    QMutexLocker locker(&mutex);
    return pool.size();
}

int HttpConnectionHandlerPool::busyHandlerCount()
{
    QMutexLocker locker(&mutex);
    int busy = 0;
    for (HttpConnectionHandler* handler : qAsConst(pool))
        busy += handler->isBusy() ? 1 : 0;
    return busy;
}

void HttpConnectionHandlerPool::cleanup()
{
    QMutexLocker locker(&mutex);
    int idleCounter = 0;
    for (int i = 0; i < pool.size(); ++i) {
        HttpConnectionHandler* handler = pool.at(i);
        if (!handler->isBusy() && ++idleCounter > 1) {
            delete handler;
            pool.removeAt(i);
            break;
        }
    }
}

void HttpConnectionHandlerPool::loadSslConfig()
{
    const QString certificatePath = dataRelativePath(setting(settings, kCertificateFileKey, kDefaultCertificateFile));
    QFile certificateFile(certificatePath);
    if (!certificateFile.open(QIODevice::ReadOnly)) {
        sslFailureText = QStringLiteral("Unable to open server certificate.");
        qCritical().noquote() << sslFailureText;
        return;
    }
    QString storedPassPhrase = setting(settings, kPassPhraseKey, nullptr);
    QString clear = decryptStoredPassword(storedPassPhrase);
    QByteArray passPhrase = clear.toUtf8();
    clear.fill(QChar(0));
    QSslKey privateKey;
    QSslCertificate certificate;
    QList<QSslCertificate> bundleCas;
    const bool imported = QSslCertificate::importPkcs12(&certificateFile, &privateKey, &certificate, &bundleCas,
                                                        passPhrase);
    passPhrase.fill('\0');
    if (!imported || privateKey.isNull() || certificate.isNull()) {
        sslFailureText = QStringLiteral("Unable to read server certificate.");
        qCritical().noquote() << sslFailureText;
        return;
    }
    const QString caPath = dataRelativePath(setting(settings, kHostCaFileKey, kDefaultHostCaFile));
    const QList<QSslCertificate> hostCas = QSslCertificate::fromPath(caPath, QSsl::Pem);
    if (hostCas.isEmpty()) {
        sslFailureText = QStringLiteral("Unable to read the host's CA certificate.");
        qCritical().noquote() << sslFailureText;
        return;
    }
    sslConfiguration = new QSslConfiguration(QSslConfiguration::defaultConfiguration());
    sslConfiguration->setLocalCertificate(certificate);
    sslConfiguration->setPrivateKey(privateKey);
    // Callers must present a certificate that chains to the host's CA.
    sslConfiguration->setCaCertificates(hostCas);
    sslConfiguration->setPeerVerifyMode(QSslSocket::VerifyPeer);
    sslConfiguration->setProtocol(QSsl::TlsV1_2);
}
