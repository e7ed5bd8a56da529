#pragma once

#include <StoreTestSupport.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/TestCertificates.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace vx::test {

// Installation data of the notification server for one test: the test PKI, the server's
// PKCS#12 issued by the test CA with its pass phrase in stored form, the host CA, the event key
// and vector, a file cache folder and the configuration file naming them all.
class SpyInstallation
{
public:
    SpyInstallation();
    bool prepare(QString* error);

    QString configFile() const { return m_dir.path() + QStringLiteral("/VireonixCommonConfig_V2_2.ini"); }
    QString fileCache() const { return m_dir.path() + QStringLiteral("/FileCache"); }
    const TestCertificates& certificates() const { return m_certificates; }
    QByteArray eventKey() const { return m_key; }
    QByteArray eventIv() const { return m_iv; }
    // Writes one setting of group VireonixServer.
    void setSetting(const QString& key, const QString& value);
    void removeSetting(const QString& key);

    // AES-256-CBC with PKCS#7 of `plain` with the installation's (or the given) key.
    QByteArray encryptEvent(const QByteArray& plain) const;
    static QByteArray encrypt(const QByteArray& plain, const QByteArray& key, const QByteArray& iv);

private:
    QTemporaryDir m_dir;
    TestCertificates m_certificates;
    QByteArray m_key;
    QByteArray m_iv;
};

// A form body or query of the three announcement values under the given names.
QByteArray announcement(const QString& guid, const QString& dataIdentifier, const QString& packages,
                        bool lowerCaseNames = false);

} // namespace vx::test
