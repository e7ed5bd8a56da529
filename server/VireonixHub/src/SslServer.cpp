/*
 * Accepts TCP connections and starts the server side of TLS on them before handing them out as
 * pending connections. Certificate, key, client CA and protocol are stored by the load and set
 * methods and copied into a socket when it is accepted, so a later change affects new connections
 * only.
 */
#include "SslServer.h"

#include <QDebug>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>

SslServer::SslServer(QObject* parent) : QTcpServer(parent) {}

// False only when the file cannot be opened; the certificate held before then stays.
bool SslServer::loadLocalCertificate(const QString& path, QSsl::EncodingFormat format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    certificate = QSslCertificate(file.readAll(), format);
    return true;
}

bool SslServer::loadPrivateKey(const QString& path, QSsl::KeyAlgorithm algorithm, QSsl::EncodingFormat format,
                               const QByteArray& passPhrase)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    privateKey = QSslKey(file.readAll(), algorithm, format, QSsl::PrivateKey, passPhrase);
    return true;
}

bool SslServer::loadClientCaCertificates(const QString& path)
{
    // FixedString takes the path literally, so characters such as "*" or "[" in a folder name do
    // not act as a pattern.
    clientCas = QSslCertificate::fromPath(path, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    return !clientCas.isEmpty();
}

void SslServer::setTlsProtocol(QSsl::SslProtocol value) { protocol = value; }

void SslServer::incomingConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        qWarning().noquote() << "SslServer::incomingConnection : unable to take over the connection: "
                                    + socket->errorString();
        delete socket;
        return;
    }
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(privateKey);
    configuration.setProtocol(protocol);
    // Mutual TLS: only clients with a certificate of our client CA get through the handshake.
    // Without a CA nothing is trusted (the system's authorities never are).
    configuration.setCaCertificates(clientCas);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Must precede startServerEncryption(), which begins the handshake with the configuration set
    // at that moment.
    socket->setSslConfiguration(configuration);
    socket->startServerEncryption();
    // Makes the socket available to nextPendingConnection(); the handshake may still be under way
    // then.
    addPendingConnection(socket);
}
