#include <httperrorsender/HostTls.h>

#include <httperrorsender/HTTPErrorSender.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QUrl>

namespace {

// Built-in default of the PKCS#12 pass phrase, Base64 (decoded only when used).
const char* const kDefaultPassPhraseBase64 = "Wk5xcTdrUGFtOEJq";

QString programRelativePath(const QString& path)
{
    if (path.startsWith(QLatin1String(":/")) || QDir::isAbsolutePath(path))
        return path;
    return vx::programFolder() + QLatin1Char('/') + path;
}

bool fail(const char* text, QString* failureText)
{
    qWarning().noquote() << QStringLiteral("httpsGetSSlConfig - ") + QLatin1String(text);
    if (failureText)
        *failureText = QLatin1String(text);
    return false;
}

} // namespace

bool httpsGetSSlConfig(QSslConfiguration& configuration, QString certificatePath, QString* failureText)
{
    const auto settings = openCommonSettings();
    if (certificatePath.isEmpty())
        certificatePath = settings
                              ->value(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting),
                                      QString::fromLatin1(HTTPErrorSender::kDefaultClientCertificateFile))
                              .toString()
                              .trimmed();
    const QString rootFile =
        settings->value(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting)).toString().trimmed();
    if (!rootFile.isEmpty()) {
        QFile roots(programRelativePath(rootFile));
        const QList<QSslCertificate> extra =
            roots.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(roots.readAll(), QSsl::Pem) : QList<QSslCertificate>();
        if (extra.isEmpty())
            qWarning().noquote() << "httpsGetSSlConfig - no root certificate could be read from " + roots.fileName();
        else
            configuration.setCaCertificates(configuration.caCertificates() + extra);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);

    QFile file(programRelativePath(certificatePath));
    if (!file.open(QIODevice::ReadOnly))
        return fail("Unable to open client certificate.", failureText);
    QByteArray passPhrase;
    const QString stored =
        settings->value(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting)).toString();
    if (stored.trimmed().isEmpty()) {
        passPhrase = QByteArray::fromBase64(kDefaultPassPhraseBase64);
    } else {
        QString clear = decryptStoredPassword(stored);
        passPhrase = clear.toUtf8();
        clear.fill(QChar(0));
    }
    QSslKey privateKey;
    QSslCertificate certificate;
    QList<QSslCertificate> chain;
    const bool imported = QSslCertificate::importPkcs12(&file, &privateKey, &certificate, &chain, passPhrase);
    passPhrase.fill('\0');
    file.close();
    if (!imported)
        return fail("Unable to read client certificate.", failureText);
    configuration.setProtocol(QSsl::TlsV1_2);
    configuration.setPrivateKey(privateKey);
    configuration.setLocalCertificateChain(QList<QSslCertificate>{certificate} + chain);
    return true;
}

bool isHttpsHostUrl(const QString& url, const QString& caller)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty())
        return true;
    qCritical().noquote() << caller + QStringLiteral(" - the host URL is not an https URL; nothing is sent: ") + url;
    return false;
}
