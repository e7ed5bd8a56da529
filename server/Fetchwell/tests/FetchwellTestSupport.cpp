/*
 * Builds, in a temporary folder, the certificates and configuration a server under test reads, and
 * the encrypted events and announcements a test sends to it. An installation draws its random key
 * and vector on construction; prepare() then writes them, encrypted, into the configuration file,
 * so encryptEvent() and a server reading that file share the same key. prepare() has to succeed
 * before the configuration is used, and single settings can be changed or removed afterwards.
 */
#include "FetchwellTestSupport.h"

#include <commonconfig/StoredPassword.h>

#include <QFile>
#include <QRandomGenerator>
#include <QSettings>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace vx::test {

namespace {

// The upper bound is exclusive, so the values run from 0 to 255.
QByteArray randomBytes(int n)
{
    QByteArray bytes(n, '\0');
    for (int i = 0; i < n; ++i)
        bytes[i] = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// The server's key and certificate (PEM) as PKCS#12 protected by passPhrase.
bool writeServerPkcs12(const TestCertificates& c, const QString& target, const QByteArray& passPhrase)
{
    FILE* certFile = fopen(QFile::encodeName(c.serverCertificateFile).constData(), "r");
    FILE* keyFile = fopen(QFile::encodeName(c.serverKeyFile).constData(), "r");
    // Both files are opened before the test, so whichever one did open has to be closed here.
    if (!certFile || !keyFile) {
        if (certFile)
            fclose(certFile);
        if (keyFile)
            fclose(keyFile);
        return false;
    }
    X509* cert = PEM_read_X509(certFile, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    fclose(certFile);
    fclose(keyFile);
    // The zeros leave algorithms and iteration counts to OpenSSL's defaults. The structure is
    // built only when both PEM files could be read.
    PKCS12* p12 = cert && key ? PKCS12_create(passPhrase.constData(), "server", key, cert, nullptr, 0, 0, 0, 0, 0)
                              : nullptr;
    bool ok = false;
    if (p12) {
        FILE* out = fopen(QFile::encodeName(target).constData(), "wb");
        if (out) {
            ok = i2d_PKCS12_fp(out, p12) == 1;
            fclose(out);
        }
        PKCS12_free(p12);
    }
    // PKCS12_create() does not take over the certificate or the key, so both are released here;
    // the free functions accept null after a failed read.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace

// 32 bytes are the key length of AES-256 and 16 the block length its CBC vector needs.
SpyInstallation::SpyInstallation()
    : m_key(randomBytes(32))
    , m_iv(randomBytes(16))
{
}

// Returns false at the first step that fails; error may be null, and is written only in the
// failures before the settings are stored.
bool SpyInstallation::prepare(QString* error)
{
    QString reason;
    if (!m_dir.isValid() || !m_certificates.generate(m_dir.path() + QStringLiteral("/pki"), reason)) {
        if (error)
            *error = reason;
        return false;
    }
    const QByteArray passPhrase = "server-pass-phrase";
    const QString pfx = m_dir.path() + QStringLiteral("/pki/ServerCertificate.pfx");
    if (!writeServerPkcs12(m_certificates, pfx, passPhrase)) {
        if (error)
            *error = QStringLiteral("cannot write the server PKCS#12");
        return false;
    }
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("VireonixServer"));
    settings.setValue(QStringLiteral("SpyHost"), QStringLiteral("127.0.0.1"));
    // Port 0 lets the system choose a free port, so tests do not collide; the real one is asked
    // from the listener.
    settings.setValue(QStringLiteral("SpyPort"), QStringLiteral("0"));
    settings.setValue(QStringLiteral("ServerCertificateFile"), pfx);
    settings.setValue(QStringLiteral("ServerCertificatePassPhrase"), encryptStoredPassword(QString::fromLatin1(passPhrase)));
    settings.setValue(QStringLiteral("HostCACertificateFile"), m_certificates.caCertificateFile);
    // Key and vector are raw bytes, so they become base64 text before they are encrypted as a
    // stored password.
    settings.setValue(QStringLiteral("EventKey"), encryptStoredPassword(QString::fromLatin1(m_key.toBase64())));
    settings.setValue(QStringLiteral("EventIV"), encryptStoredPassword(QString::fromLatin1(m_iv.toBase64())));
    settings.endGroup();
    // The status can tell of a write error only after the values have been written out.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void SpyInstallation::setSetting(const QString& key, const QString& value)
{
    // The local settings object writes the change to the file when it is destroyed at the end of
    // the method.
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("VireonixServer/") + key, value);
}

void SpyInstallation::removeSetting(const QString& key)
{
    QSettings settings(configFile(), QSettings::IniFormat);
    settings.remove(QStringLiteral("VireonixServer/") + key);
}

QByteArray SpyInstallation::encryptEvent(const QByteArray& plain) const { return encrypt(plain, m_key, m_iv); }

// The cipher reads 32 key bytes and 16 vector bytes without knowing the arrays' lengths, so
// callers must pass at least that many.
QByteArray SpyInstallation::encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // PKCS#7 padding adds 1 to 16 bytes, so 32 spare bytes are enough. For 20 plain bytes the
    // update writes 16, the final step another 16, and the result is cut to 32.
    QByteArray out(plain.size() + 32, '\0');
    int n = 0;
    int f = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                       reinterpret_cast<const unsigned char*>(iv.constData()));
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + f);
    return out;
}

QByteArray announcement(const QString& guid, const QString& dataIdentifier, const QString& packages,
                        bool lowerCaseNames)
{
    // The two spellings differ only in the case of the names, which lets a test send either form
    // with the same values.
    if (lowerCaseNames)
        return HostConnection::encodeForm({{QStringLiteral("patientguid"), guid},
                                           {QStringLiteral("dataidentifier"), dataIdentifier},
                                           {QStringLiteral("numberpackages"), packages}});
    return HostConnection::encodeForm({{QStringLiteral("patientGuid"), guid},
                                       {QStringLiteral("dataIdentifier"), dataIdentifier},
                                       {QStringLiteral("numberPackages"), packages}});
}

} // namespace vx::test
