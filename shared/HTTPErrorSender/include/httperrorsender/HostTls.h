#pragma once

#include <QSslConfiguration>
#include <QString>

// The client side of every TLS connection to the host service (error reports, downloads,
// uploads, the administration tool's check). Completes `configuration` (normally the default
// one) with the client certificate: the PKCS#12 file `certificatePath`, or, when it is empty,
// the file of the setting HaldenCommonConfig/ClientCertificateFile (default
// "Resources/Certificates/ClientCertificate.pfx"; relative paths from the program folder),
// unlocked with HaldenCommonConfig/ClientCertificatePassPhrase (stored form; missing: the
// built-in default). Adds the roots of HaldenCommonConfig/RootCertificateFile (optional PEM
// file) to the trusted authorities. Sets TLS 1.2, the private key, the certificate followed by
// the file's chain as local chain, and peer verification. False with a warning log when the
// file cannot be opened or read; `failureText` (when given) then gets "Unable to open client
// certificate." or "Unable to read client certificate.". The pass phrase is never logged.
bool httpsGetSSlConfig(QSslConfiguration& configuration, QString certificatePath, QString* failureText = nullptr);

// True when `url` names an https host; anything else is refused with a critical log line
// starting with `caller` (no request to the host service travels in plain text).
bool isHttpsHostUrl(const QString& url, const QString& caller);
