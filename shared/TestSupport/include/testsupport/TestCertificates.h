#pragma once

#include <QByteArray>
#include <QString>

namespace vx::test {

// A throw-away public-key infrastructure for TLS tests, generated with OpenSSL into a folder
// (normally a test's temporary folder; nothing of it is ever committed):
//   a root CA whose name contains "HaldenRoot",
//   a server certificate for 127.0.0.1 / localhost issued by that CA,
//   a client certificate issued by that CA, as PKCS#12 with the CA in its chain,
//   and a self-signed server certificate that no client trusts.
struct TestCertificates
{
    static const char* const kCaCommonName;     // "Vireonix Test HaldenRoot CA"
    static const char* const kClientCommonName; // "Vireonix Test Client"

    QString folder;
    QString caCertificateFile;        // PEM
    QString serverCertificateFile;    // PEM, issued by the CA
    QString serverKeyFile;            // PEM, unencrypted
    QString clientPkcs12File;         // PKCS#12 (key, certificate, CA), protected by clientPassPhrase
    QString clientCertificateFile;    // PEM of the client certificate alone
    QString untrustedServerCertificateFile; // PEM, self-signed
    QString untrustedServerKeyFile;
    QByteArray clientPassPhrase;

    // Generates every file into `folder` (created when missing). False with a reason on failure.
    bool generate(const QString& folder, QString& error);
};

} // namespace vx::test
