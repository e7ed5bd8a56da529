#pragma once

#include <testsupport/TestCertificates.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

class QSslSocket;
class QTcpServer;

namespace vx::test {

// One HTTP request as the fake host service received it.
struct RecordedRequest
{
    QByteArray method;  // "POST", "PUT", ...
    QByteArray target;  // the request target as sent: path and query ("/logger?message=a%26b")
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;
    QString clientCertificateSubject; // common name of the client's certificate

    QByteArray path() const;  // target without the query
    QByteArray query() const; // after "?", still percent-encoded; empty without one
    QByteArray header(const QByteArray& name) const; // first header of that name, any case
    bool hasHeader(const QByteArray& name) const;
};

// A faithful stand-in for the device maker's host service: an HTTPS server on 127.0.0.1 that
// requires a client certificate issued by the test CA, records every request and answers
// what the test set per path (path without the query). Paths without a reply get
// 404 Not Found. Runs in the thread that created it; the test's event loop drives it.
class FakeHostService : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    explicit FakeHostService(QObject* parent = nullptr);
    ~FakeHostService() override;

    // Listens on 127.0.0.1 on a free port. With useUntrustedCertificate the server presents
    // the self-signed certificate of `certificates` instead of the CA-issued one.
    bool start(const TestCertificates& certificates, QString& error, bool useUntrustedCertificate = false);
    void stop();

    quint16 port() const;
    QString baseUrl() const; // "https://127.0.0.1:<port>"

    void setReply(const QByteArray& path, const Reply& reply);
    void setReply(const QByteArray& path, int status, const QByteArray& body = QByteArray());
    // Replies answered once each, in order, before the path's reply of setReply (or 404).
    void queueReply(const QByteArray& path, const Reply& reply);
    void queueReply(const QByteArray& path, int status, const QByteArray& body = QByteArray());

    // Requests to a held path are recorded at once, their replies kept until released: one by
    // its place among the held replies (0 = the first held), the first held one of a path, or
    // all, first or last held first.
    void holdReplies(const QByteArray& path, bool hold = true);
    int heldReplies() const { return m_heldReplies.size(); }
    bool releaseHeldReply(int index);
    bool releaseHeldReply(const QByteArray& path);
    void releaseHeldReplies(bool lastFirst = false);

    // Package routes ("/haldenhost/api/v1/eeg/edf/data", "/haldenhost/api/v1/systemreport/data"):
    // for the query's patientGuid and dataIdentifier the Base64 text of `file` cut into
    // `packages` pieces (at least one), piece packageNumber answering each GET. Unknown items or
    // numbers get 404.
    static const char* const kRecordingPackageRoute;
    static const char* const kSystemReportPackageRoute;
    void servePackages(const QByteArray& route, const QString& patientGuid, const QString& dataIdentifier,
                       const QByteArray& file, int packages);
    // The next `count` package requests answer `status` (500: the client sees a network error).
    void failNextPackageRequests(int count, int status = 500) { m_failNext = count; m_failStatus = status; }
    // Requests for this package number are recorded but not answered until releaseHeldPackages.
    void holdBackPackage(int packageNumber) { m_holdBack = packageNumber; }
    void releaseHeldPackages();
    // Package replies carry text that is not Base64.
    void answerNonBase64(bool on) { m_nonBase64 = on; }
    int heldPackages() const { return m_held.size(); }

    QList<RecordedRequest> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    // Runs the event loop until at least `count` requests arrived or the time is up.
    bool waitForRequests(int count, int timeoutMs = 10000);

    // TLS handshakes the server refused (no or untrusted client certificate), with the reasons.
    int refusedHandshakes() const { return m_refusedHandshakes; }
    QStringList handshakeErrors() const { return m_handshakeErrors; }
    bool waitForRefusedHandshakes(int count, int timeoutMs = 10000);

private:
    void acceptConnection(qintptr socketDescriptor);
    void refuse(QSslSocket* socket, const QString& reason);
    void onReadyRead(QSslSocket* socket);
    // Handles one complete request at the front of the socket's buffer; false when more
    // bytes are needed or the connection was closed.
    bool handleOneRequest(QSslSocket* socket);

    bool answerPackage(QSslSocket* socket, const RecordedRequest& request, bool close);
    static void writeReply(QSslSocket* socket, const Reply& reply, bool close);

    QHash<QByteArray, QList<QByteArray>> m_packages; // route + guid + identifier -> pieces
    int m_failNext = 0;
    int m_failStatus = 500;
    int m_holdBack = -1;
    bool m_nonBase64 = false;
    QList<QPair<QSslSocket*, QByteArray>> m_held; // socket, package text
    struct HeldReply
    {
        QByteArray path;
        QSslSocket* socket;
        Reply reply;
        bool close;
    };
    QHash<QByteArray, QList<Reply>> m_queuedReplies;
    QList<QByteArray> m_heldPaths;
    QList<HeldReply> m_heldReplies;

    QTcpServer* m_server = nullptr;
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
    QHash<QByteArray, Reply> m_replies;
    QHash<QSslSocket*, QByteArray> m_buffers;
    QList<RecordedRequest> m_requests;
    int m_refusedHandshakes = 0;
    QStringList m_handshakeErrors;
};

// The host service as caller of our own HTTPS server: one TLS connection with the test client
// certificate (or none, or a foreign self-signed one), trusting the test CA. Runs in the thread
// that created it; waiting runs the event loop, so servers of the same thread keep working.
enum class ClientIdentity { TestClient, NoCertificate, Foreign };

struct NotificationReply
{
    int status = 0;
    QByteArray statusText;
    QList<QPair<QByteArray, QByteArray>> headers; // in order, names as sent
    QByteArray body;                               // de-chunked
    bool chunked = false;

    QByteArray header(const QByteArray& name) const; // any case; empty when missing
    bool hasHeader(const QByteArray& name) const;
};

class HostConnection : public QObject
{
    Q_OBJECT

public:
    explicit HostConnection(const TestCertificates& certificates, ClientIdentity identity = ClientIdentity::TestClient,
                            QObject* parent = nullptr);
    ~HostConnection() override;

    // Connects to 127.0.0.1:port and waits for the handshake; false with the reason.
    bool open(quint16 port, QString* error = nullptr, int timeoutMs = 10000);
    // One request: method, target (path and encoded query), body with Content-Length when not
    // empty, extra headers.
    void send(const QByteArray& method, const QByteArray& target, const QByteArray& body = QByteArray(),
              const QList<QPair<QByteArray, QByteArray>>& headers = {});
    void sendRaw(const QByteArray& bytes);
    // Waits for the next complete response on the connection (also one ended by the close).
    bool waitForReply(NotificationReply& reply, int timeoutMs = 130000);
    bool waitForDisconnected(int timeoutMs = 10000);
    bool isConnected() const;
    QByteArray received() const { return m_buffer; } // bytes not yet taken as a reply
    QSslSocket* socket() const { return m_socket; }

    // "name=value&..." with both parts percent-encoded.
    static QByteArray encodeForm(const QList<QPair<QString, QString>>& fields);

private:
    bool takeReply(NotificationReply& reply, bool closed);

    QSslSocket* m_socket = nullptr;
    QByteArray m_buffer;
    bool m_disconnected = false;
};

// `bytes` gzip-compressed, as the host's package routes carry a file.
QByteArray gzip(const QByteArray& bytes);

// One notification over a fresh connection: the reply, or status 0 with `error` set.
NotificationReply sendNotification(const TestCertificates& certificates, quint16 port, const QByteArray& method,
                                   const QByteArray& target, const QByteArray& body = QByteArray(),
                                   const QList<QPair<QByteArray, QByteArray>>& headers = {}, QString* error = nullptr,
                                   int timeoutMs = 130000);

} // namespace vx::test
