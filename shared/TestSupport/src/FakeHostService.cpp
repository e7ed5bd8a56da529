/*
 * Plays an HTTPS host inside the test process, together with the client that talks to it. Accepted
 * sockets gather bytes in m_buffers, from which complete requests are cut, recorded and answered:
 * package routes from m_packages, other paths from queued or standing replies. Replies may be held
 * back and released later by the test. HostConnection is the client side, which collects bytes and
 * cuts replies from them in the same way. Both sides depend on a running event loop, which the
 * wait functions provide through QTest::qWaitFor.
 */
#include <testsupport/FakeHostService.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <zlib.h>

#include <functional>

namespace vx::test {

namespace {

// QTcpServer that hands every accepted descriptor to a callback (to wrap it in a QSslSocket).
class DescriptorServer : public QTcpServer
{
public:
    explicit DescriptorServer(std::function<void(qintptr)> accept, QObject* parent)
        : QTcpServer(parent)
        , m_accept(std::move(accept))
    {
    }

protected:
    // The base class is not called, so no QTcpSocket is made and nextPendingConnection() has
    // nothing to give; the callback takes over the descriptor.
    void incomingConnection(qintptr socketDescriptor) override { m_accept(socketDescriptor); }

private:
    std::function<void(qintptr)> m_accept;
};

// A file that cannot be opened reads as empty, so callers notice it only by the certificate or key
// that fails to parse.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

constexpr int kMaxHeaderBytes = 64 * 1024;
// Dynamic property set on a socket once its refusal has been counted; refuse() and onReadyRead()
// check it.
const char* const kRefusedProperty = "vxRefused";

} // namespace

const char* const FakeHostService::kRecordingPackageRoute = "/haldenhost/api/v1/eeg/edf/data";
const char* const FakeHostService::kSystemReportPackageRoute = "/haldenhost/api/v1/systemreport/data";

namespace {
// The first header of that name, any case; null when missing.
const QPair<QByteArray, QByteArray>* findHeader(const QList<QPair<QByteArray, QByteArray>>& headers,
                                                const QByteArray& name)
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return &h;
    return nullptr;
}

// The line breaks keep the parts apart: without them "ab" with "c" and "a" with "bc" would give
// the same key.
QByteArray packageKey(const QByteArray& route, const QString& guid, const QString& identifier)
{
    return route + '\n' + guid.toUtf8() + '\n' + identifier.toUtf8();
}
} // namespace

// Stores the Base64 text of the file cut into exactly `packages` pieces, at least one, replacing
// what was stored under the same key. The cuts ignore Base64's groups of four, so a client has to
// join the pieces before decoding them.
void FakeHostService::servePackages(const QByteArray& route, const QString& patientGuid, const QString& dataIdentifier,
                                    const QByteArray& file, int packages)
{
    const QByteArray text = file.toBase64();
    packages = qMax(1, packages);
    // Rounded up, so that the pieces cover the whole text. 7 bytes give 12 characters; in 5
    // packages each piece is (12 + 4) / 5 = 3 long, so four pieces are full and the fifth is
    // empty, yet still served.
    const int piece = (text.size() + packages - 1) / packages;
    QList<QByteArray> pieces;
    for (int i = 0; i < packages; ++i)
        pieces << text.mid(i * piece, piece);
    m_packages.insert(packageKey(route, patientGuid, dataIdentifier), pieces);
}

void FakeHostService::releaseHeldPackages()
{
    // Works on a copy with the member already cleared, so that whatever happens to m_held during
    // the writes cannot disturb the loop.
    const auto held = m_held;
    m_held.clear();
    for (const auto& h : held) {
        Reply reply;
        reply.body = h.second;
        reply.contentType = "text/plain";
        writeReply(h.first, reply, false);
    }
}

// Only writes; with `close` set it announces the closing in the header, and the caller has to
// disconnect the socket.
void FakeHostService::writeReply(QSslSocket* socket, const Reply& reply, bool close)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.body.isEmpty())
        response += "Content-Type: " + reply.contentType + "\r\n";
    // Sent for an empty body too: without a length, a client could find the end of the reply only
    // when the connection closes.
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    response += reply.body;
    socket->write(response);
}

// Returns false only for a path that is no package route, which tells handleOneRequest() to go on
// with the ordinary replies. True means the request is dealt with, even if its answer is a failure
// or is being held back.
bool FakeHostService::answerPackage(QSslSocket* socket, const RecordedRequest& request, bool close)
{
    const QByteArray path = request.path();
    if (path != kRecordingPackageRoute && path != kSystemReportPackageRoute)
        return false;
    Reply reply;
    reply.contentType = "text/plain";
    const QUrlQuery query(QString::fromUtf8(request.query()));
    // Fully decoded, so that a percent-encoded value such as %7B matches the plain "{" given to
    // servePackages().
    const QString guid = query.queryItemValue(QStringLiteral("patientGuid"), QUrl::FullyDecoded);
    const QString identifier = query.queryItemValue(QStringLiteral("dataIdentifier"), QUrl::FullyDecoded);
    bool numberOk = false;
    const int number = query.queryItemValue(QStringLiteral("packageNumber")).toInt(&numberOk);
    // An unknown combination gives an empty list, for which each number is out of range and ends
    // in 404.
    const QList<QByteArray> pieces = m_packages.value(packageKey(path, guid, identifier));
    // Tested before the package number, so a planned failure is also used up by a request for a
    // package that does not exist.
    if (m_failNext > 0) {
        --m_failNext;
        reply.status = m_failStatus;
        // Package numbers count from zero: with 5 pieces, 0 to 4 are served and 5 gets 404.
        reply.body = "failure";
    } else if (!numberOk || number < 0 || number >= pieces.size()) {
        reply.status = 404;
    } else if (number == m_holdBack) {
        // The text is chosen now, so changing m_nonBase64 before the release has no effect on it.
        // The socket pointer stays usable because the disconnected handler removes the entries of
        // a socket that goes away.
        m_held.append({socket, m_nonBase64 ? QByteArray("!! not Base64 !!") : pieces.at(number)});
        return true;
    } else {
        reply.body = m_nonBase64 ? QByteArray("!! not Base64 !!") : pieces.at(number);
    }
    writeReply(socket, reply, close);
    return true;
}

// For the target "/a?x=1" the path is "/a" and the query "x=1". Replies are looked up by this
// path, so they apply whatever the query is.
QByteArray RecordedRequest::path() const
{
    const int q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

QByteArray RecordedRequest::query() const
{
    const int q = target.indexOf('?');
    return q < 0 ? QByteArray() : target.mid(q + 1);
}

// A missing header and one with an empty value both give an empty array; hasHeader() tells them
// apart.
QByteArray RecordedRequest::header(const QByteArray& name) const
{
    const auto* h = findHeader(headers, name);
    return h ? h->second : QByteArray();
}

bool RecordedRequest::hasHeader(const QByteArray& name) const { return findHeader(headers, name) != nullptr; }

FakeHostService::FakeHostService(QObject* parent)
    : QObject(parent)
{
}

FakeHostService::~FakeHostService() { stop(); }

// May be called again while running: the old server and its connections are ended first, but
// recorded requests and prepared replies stay.
bool FakeHostService::start(const TestCertificates& certificates, QString& error, bool useUntrustedCertificate)
{
    error.clear();
    stop();
    const QList<QSslCertificate> ca = QSslCertificate::fromData(readAll(certificates.caCertificateFile), QSsl::Pem);
    const QString certFile = useUntrustedCertificate ? certificates.untrustedServerCertificateFile
                                                     : certificates.serverCertificateFile;
    const QString keyFile = useUntrustedCertificate ? certificates.untrustedServerKeyFile : certificates.serverKeyFile;
    const QList<QSslCertificate> server = QSslCertificate::fromData(readAll(certFile), QSsl::Pem);
    // Read as an RSA key; a key of another algorithm comes out null and makes start() fail below.
    m_serverKey = QSslKey(readAll(keyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (ca.isEmpty() || server.isEmpty() || m_serverKey.isNull()) {
        error = QStringLiteral("FakeHostService::start - cannot read the test certificates from ") + certificates.folder;
        return false;
    }
    m_caCertificate = ca.first();
    m_serverCertificate = server.first();
    m_server = new DescriptorServer([this](qintptr d) { acceptConnection(d); }, this);
    // Port 0 lets the system choose a free port, so test programs can run side by side. It may
    // differ after each start, so ask port() or baseUrl() again.
    if (!m_server->listen(QHostAddress::LocalHost, 0)) {
        error = QStringLiteral("FakeHostService::start - listen failed: ") + m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

// Drops held replies, connections and the listener; calling it when nothing runs does no harm.
void FakeHostService::stop()
{
    m_held.clear();
    m_heldReplies.clear();
    // A copy of the keys, because abort() can run the disconnected handler, which removes the
    // socket from m_buffers during the loop.
    const auto sockets = m_buffers.keys();
    for (QSslSocket* socket : sockets)
        socket->abort();
    m_buffers.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

quint16 FakeHostService::port() const { return m_server ? m_server->serverPort() : 0; }

QString FakeHostService::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:") + QString::number(port());
}

// The standing reply, given to each request for the path as long as no queued one is waiting.
void FakeHostService::setReply(const QByteArray& path, const Reply& reply) { m_replies.insert(path, reply); }

void FakeHostService::setReply(const QByteArray& path, int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    setReply(path, reply);
}

// Queued replies go out once each, in order, before the standing one. With 503 queued and 200 set,
// the first request gets 503 and later ones 200.
void FakeHostService::queueReply(const QByteArray& path, const Reply& reply) { m_queuedReplies[path].append(reply); }

void FakeHostService::queueReply(const QByteArray& path, int status, const QByteArray& body)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    queueReply(path, reply);
}

// Removing first keeps a path in the list at most once. Switching the hold off affects later
// requests only; replies already held still wait for their release.
void FakeHostService::holdReplies(const QByteArray& path, bool hold)
{
    m_heldPaths.removeAll(path);
    if (hold)
        m_heldPaths.append(path);
}

bool FakeHostService::releaseHeldReply(int index)
{
    if (index < 0 || index >= m_heldReplies.size())
        return false;
    // Taken out of the list before the write, because disconnecting may run the handler that edits
    // m_heldReplies.
    const HeldReply held = m_heldReplies.takeAt(index);
    writeReply(held.socket, held.reply, held.close);
    if (held.close)
        held.socket->disconnectFromHost();
    return true;
}

bool FakeHostService::releaseHeldReply(const QByteArray& path)
{
    // The list is in order of arrival, so this releases the oldest held reply for the path.
    for (int i = 0; i < m_heldReplies.size(); ++i)
        if (m_heldReplies.at(i).path == path)
            return releaseHeldReply(i);
    return false;
}

void FakeHostService::releaseHeldReplies(bool lastFirst)
{
    // Each call takes one entry out, so the loop ends. Index 0 is the oldest remaining request;
    // the last index gives replies in reverse order, for tests of clients that must cope with
    // that.
    while (!m_heldReplies.isEmpty())
        releaseHeldReply(lastFirst ? m_heldReplies.size() - 1 : 0);
}

// `count` is compared with the total recorded in m_requests, not with the number arriving during
// the wait; more than `count` also satisfies it.
bool FakeHostService::waitForRequests(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_requests.size() >= count; }, timeoutMs);
}

bool FakeHostService::waitForRefusedHandshakes(int count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_refusedHandshakes >= count; }, timeoutMs);
}

void FakeHostService::acceptConnection(qintptr socketDescriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        delete socket;
        return;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_serverCertificate);
    config.setPrivateKey(m_serverKey);
    config.setCaCertificates({m_caCertificate});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer); // a client certificate is required
    config.setProtocol(QSsl::TlsV1_2OrLater);
    socket->setSslConfiguration(config);
    // From here on the socket counts as live: onReadyRead() ignores sockets without an entry, and
    // stop() aborts those that have one.
    m_buffers.insert(socket, QByteArray());

    // ignoreSslErrors() is not called, so an error in the client's certificate ends the handshake;
    // this handler records the reasons first.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), this,
            [this, socket](const QList<QSslError>& errors) {
                QStringList reasons;
                for (const QSslError& e : errors)
                    reasons << e.errorString();
                refuse(socket, reasons.join(QStringLiteral("; ")));
            });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::SslHandshakeFailedError)
            refuse(socket, socket->errorString());
    });
    connect(socket, &QIODevice::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        // Backwards, so that removing an entry does not shift those still to be checked.
        for (int i = m_held.size() - 1; i >= 0; --i)
            if (m_held.at(i).first == socket)
                m_held.removeAt(i);
        for (int i = m_heldReplies.size() - 1; i >= 0; --i)
            if (m_heldReplies.at(i).socket == socket)
                m_heldReplies.removeAt(i);
        // Not a plain delete, since the socket is still emitting the signal that led here.
        socket->deleteLater();
    });
    // Started last, with the configuration set and the signals connected, so that no result of the
    // handshake is missed.
    socket->startServerEncryption();
}

// One failed handshake can report both sslErrors and errorOccurred. The property is set before
// abort(), so the connection is counted once and keeps its first reason.
void FakeHostService::refuse(QSslSocket* socket, const QString& reason)
{
    if (socket->property(kRefusedProperty).toBool())
        return;
    socket->setProperty(kRefusedProperty, true);
    ++m_refusedHandshakes;
    m_handshakeErrors << reason;
    socket->abort();
}

void FakeHostService::onReadyRead(QSslSocket* socket)
{
    if (!m_buffers.contains(socket) || socket->property(kRefusedProperty).toBool())
        return;
    m_buffers[socket].append(socket->readAll());
    // One read may bring several requests, or only part of one. The entry is checked before each
    // pass because handling a request can remove the socket's buffer.
    while (m_buffers.contains(socket) && handleOneRequest(socket)) {
    }
}

// Cuts one request from the front of the buffer and answers it. Returns true when the next one may
// be tried, false when more bytes are needed or the connection is to take no more requests now.
// Incomplete requests stay in the buffer untouched and are parsed from the start again when more
// arrives.
bool FakeHostService::handleOneRequest(QSslSocket* socket)
{
    // A reference into m_buffers: it must not be used once the entry is removed, which is why the
    // branches that abort or remove return straight after.
    QByteArray& buffer = m_buffers[socket];
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        if (buffer.size() > kMaxHeaderBytes)
            socket->abort();
        return false;
    }
    // Splitting at line feeds leaves a carriage return at the end of lines, which trimmed() takes
    // off.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    RecordedRequest request;
    bool bad = requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.");
    // Stays 0 without a Content-Length header, so such a request is complete at the end of its
    // headers.
    qint64 contentLength = 0;
    bool close = false;
    if (!bad) {
        request.method = requestLine.at(0);
        request.target = requestLine.at(1);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            // Catches a line with no colon (-1) and one with an empty name (0).
            if (colon <= 0) {
                bad = true;
                break;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append({name, value});
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                bool ok = false;
                contentLength = value.toLongLong(&ok);
                bad = bad || !ok || contentLength < 0;
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                bad = true; // clients of the host service send whole bodies
            } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                close = value.compare("close", Qt::CaseInsensitive) == 0;
            }
        }
    }
    if (bad) {
        // A malformed request is answered here and never reaches m_requests, so waitForRequests()
        // does not count it.
        socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        m_buffers.remove(socket);
        return false;
    }
    // Skips the four bytes of the blank line. With headerEnd at 40 and a length of 10, the body is
    // bytes 44 to 53 and the request needs 54 bytes.
    const qint64 bodyStart = headerEnd + 4;
    if (buffer.size() - bodyStart < contentLength)
        return false;
    request.body = buffer.mid(bodyStart, contentLength);
    buffer.remove(0, bodyStart + contentLength);
    request.clientCertificateSubject =
        socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).join(QLatin1Char(','));
    // Recorded before any answer is chosen, so a test can wait for a request whose reply is held
    // back.
    m_requests.append(request);
    if (answerPackage(socket, request, close)) {
        if (close) {
            socket->disconnectFromHost();
            m_buffers.remove(socket);
            return false;
        }
        return true;
    }

    Reply reply;
    reply.status = 404;
    reply.body.clear();
    // 404 is the fallback for a path without a standing reply; a queued reply replaces either.
    reply = m_replies.value(request.path(), reply);
    auto queued = m_queuedReplies.find(request.path());
    if (queued != m_queuedReplies.end() && !queued->isEmpty())
        reply = queued->takeFirst();
    if (m_heldPaths.contains(request.path())) {
        // The reply is fixed at this point, and a queued one is used up; a later setReply() does
        // not change it. If the client asked to close, parsing stops, but the connection remains
        // open until the release has written the reply.
        m_heldReplies.append({request.path(), socket, reply, close});
        return !close;
    }
    QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    if (!reply.body.isEmpty())
        response += "Content-Type: " + reply.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    response += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    response += reply.body;
    socket->write(response);
    if (close) {
        socket->disconnectFromHost();
        m_buffers.remove(socket);
        return false;
    }
    return true;
}

QByteArray NotificationReply::header(const QByteArray& name) const
{
    const auto* h = findHeader(headers, name);
    return h ? h->second : QByteArray();
}

bool NotificationReply::hasHeader(const QByteArray& name) const { return findHeader(headers, name) != nullptr; }

// Sets up the identity shown to the service; nothing is connected before open(). With an identity
// other than TestClient and Foreign, no certificate is set here.
HostConnection::HostConnection(const TestCertificates& certificates, ClientIdentity identity, QObject* parent)
    : QObject(parent)
    , m_socket(new QSslSocket(this))
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setCaCertificates(QSslCertificate::fromData(readAll(certificates.caCertificateFile), QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    if (identity == ClientIdentity::TestClient) {
        config.setLocalCertificate(QSslCertificate::fromData(readAll(certificates.clientCertificateFile)).value(0));
        QFile p12(certificates.clientPkcs12File);
        QSslKey key;
        QSslCertificate cert;
        QList<QSslCertificate> chain;
        // Certificate and key are taken together from the PKCS#12 file, so that they match; the
        // certificate set above is then replaced.
        if (p12.open(QIODevice::ReadOnly)
            && QSslCertificate::importPkcs12(&p12, &key, &cert, &chain, certificates.clientPassPhrase)) {
            config.setPrivateKey(key);
            config.setLocalCertificate(cert);
        }
    } else if (identity == ClientIdentity::Foreign) {
        // The self-signed server pair serves as a client identity that the service's CA did not
        // issue, so its verification fails.
        config.setLocalCertificate(
            QSslCertificate::fromData(readAll(certificates.untrustedServerCertificateFile)).value(0));
        config.setPrivateKey(
            QSslKey(readAll(certificates.untrustedServerKeyFile), QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey));
    }
    m_socket->setSslConfiguration(config);
    connect(m_socket, &QIODevice::readyRead, this, [this] { m_buffer.append(m_socket->readAll()); });
    connect(m_socket, &QAbstractSocket::disconnected, this, [this] {
        // Takes the remaining bytes before the flag is set, so that whoever sees m_disconnected
        // finds the whole reply in m_buffer.
        m_buffer.append(m_socket->readAll());
        m_disconnected = true;
    });
}

HostConnection::~HostConnection() { m_socket->abort(); }

// True means the client's side of the handshake is finished. Under TLS 1.3 that happens before the
// server has checked the client certificate, so a refusal may show only afterwards, as a
// disconnect.
bool HostConnection::open(quint16 port, QString* error, int timeoutMs)
{
    m_socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    // Also ends on a lost connection, so that a refusal does not use up the whole time-out.
    const bool ok = QTest::qWaitFor(
        [&] { return m_socket->isEncrypted() || m_disconnected || m_socket->state() == QAbstractSocket::UnconnectedState; },
        timeoutMs);
    if (ok && m_socket->isEncrypted())
        return true;
    if (error)
        *error = m_socket->errorString();
    return false;
}

void HostConnection::send(const QByteArray& method, const QByteArray& target, const QByteArray& body,
                          const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto& h : headers)
        request += h.first + ": " + h.second + "\r\n";
    // Left out for an empty body, which the service reads as length 0.
    if (!body.isEmpty())
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;
    sendRaw(request);
}

// Sends the bytes as they are, so a test can also send partial, joined or malformed requests.
void HostConnection::sendRaw(const QByteArray& bytes)
{
    m_socket->write(bytes);
    m_socket->flush();
}

bool HostConnection::isConnected() const
{
    return !m_disconnected && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool HostConnection::waitForDisconnected(int timeoutMs)
{
    return QTest::qWaitFor([&] { return m_disconnected || m_socket->state() == QAbstractSocket::UnconnectedState; },
                           timeoutMs);
}

// Removes one complete reply from the front of m_buffer. Until it is complete, neither the buffer
// nor `reply` changes, so it can be called again after more bytes arrive. `closed` says that no
// more will come, which matters only for a reply without a stated length.
bool HostConnection::takeReply(NotificationReply& reply, bool closed)
{
    const int headerEnd = m_buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    NotificationReply r;
    const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
    const QByteArray statusLine = lines.first().trimmed();
    const int firstBlank = statusLine.indexOf(' ');
    const int secondBlank = statusLine.indexOf(' ', firstBlank + 1);
    // In "HTTP/1.1 404 Not Found" the blanks are at 8 and 12, so mid(9, 3) gives 404 and the text
    // begins at 13. Without a second blank, the rest of the line is the status.
    r.status = statusLine.mid(firstBlank + 1, secondBlank < 0 ? -1 : secondBlank - firstBlank - 1).toInt();
    r.statusText = secondBlank < 0 ? QByteArray() : statusLine.mid(secondBlank + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    int pos = headerEnd + 4;
    if (r.header("Transfer-Encoding").compare("chunked", Qt::CaseInsensitive) == 0) {
        r.chunked = true;
        for (;;) {
            const int lineEnd = m_buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // Chunk sizes are hexadecimal: "1a" means 26 bytes.
            const int size = m_buffer.mid(pos, lineEnd - pos).toInt(&ok, 16);
            if (!ok)
                return false;
            // Size line, data and the line break after each must all be there. For
            // "5\r\nhello\r\n0\r\n\r\n" the first chunk ends at 1 + 2 + 5 + 2 = 10, and the final
            // one, of size 0, at 15 with its blank line.
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return false;
            r.body += m_buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
            if (size == 0)
                break;
        }
    } else if (r.hasHeader("Content-Length")) {
        const int length = r.header("Content-Length").toInt();
        if (m_buffer.size() < pos + length)
            return false;
        r.body = m_buffer.mid(pos, length);
        pos += length;
    } else {
        // With neither chunks nor a length, only the end of the connection marks the end of the
        // body.
        if (!closed)
            return false;
        r.body = m_buffer.mid(pos);
        pos = m_buffer.size();
    }
    m_buffer.remove(0, pos);
    reply = r;
    return true;
}

bool HostConnection::waitForReply(NotificationReply& reply, int timeoutMs)
{
    bool got = false;
    QTest::qWaitFor(
        [&] {
            const bool closed = m_disconnected || m_socket->state() == QAbstractSocket::UnconnectedState;
            got = takeReply(reply, closed);
            return got || closed;
        },
        timeoutMs);
    // A last try with `closed` set: after a time-out, a reply without a stated length is returned
    // with the bytes received so far.
    if (!got)
        got = takeReply(reply, true);
    return got;
}

// Names and values are percent-encoded, so separators inside them survive: the field "a b" with
// value "c&d" becomes a%20b=c%26d. A blank becomes %20, not a plus sign.
QByteArray HostConnection::encodeForm(const QList<QPair<QString, QString>>& fields)
{
    QByteArray out;
    for (const auto& f : fields) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(f.first) + '=' + QUrl::toPercentEncoding(f.second);
    }
    return out;
}

// Uses a connection of its own, aborted on return. `timeoutMs` limits the wait for the reply only;
// open() keeps its default. On failure the returned reply is a default one, and `error` is written
// only then.
NotificationReply sendNotification(const TestCertificates& certificates, quint16 port, const QByteArray& method,
                                   const QByteArray& target, const QByteArray& body,
                                   const QList<QPair<QByteArray, QByteArray>>& headers, QString* error, int timeoutMs)
{
    NotificationReply reply;
    HostConnection connection(certificates);
    QString reason;
    if (!connection.open(port, &reason)) {
        if (error)
            *error = reason;
        return reply;
    }
    connection.send(method, target, body, headers);
    if (!connection.waitForReply(reply, timeoutMs) && error)
        *error = QStringLiteral("no reply");
    return reply;
}

QByteArray gzip(const QByteArray& bytes)
{
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer instead
    // of its own.
    deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() needs the initialised stream. Its result is the upper limit for this input,
    // so the single deflate() call with Z_FINISH has room for all of the output.
    QByteArray out(int(deflateBound(&stream, uLong(bytes.size()))) + 64, Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.constData()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

} // namespace vx::test
