#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// TLS server socket factory: every accepted connection becomes a QSslSocket (child of this
// server) presenting the distributor's certificate and requiring a client certificate issued
// by the configured client CA.
class SslServer : public QTcpServer
{
    Q_OBJECT

public:
    explicit SslServer(QObject* parent = nullptr);

    bool loadLocalCertificate(const QString& path, QSsl::EncodingFormat format);
    bool loadPrivateKey(const QString& path, QSsl::KeyAlgorithm algorithm, QSsl::EncodingFormat format,
                        const QByteArray& passPhrase);
    // The CA whose certificates clients must present; none: every handshake fails.
    bool loadClientCaCertificates(const QString& path);
    void setTlsProtocol(QSsl::SslProtocol protocol);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    QSslCertificate certificate{QByteArray()};
    QSslKey privateKey;
    QSsl::SslProtocol protocol = QSsl::UnknownProtocol;
    QList<QSslCertificate> clientCas;
};
