#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSslError>

class QSslSocket;
class SslServer;

// Listens for TLS connections and cuts each connection's stream into frames: a 4-byte
// big-endian signed length, then that many bytes. A frame of length 0 is skipped; a negative
// length or one above the frame limit closes that connection. Every complete frame goes to
// sig_OscPacketReceived together with its socket.
class OscServer : public QObject
{
    Q_OBJECT

public:
    OscServer(const QString& address, int port, QObject* parent = nullptr);
    ~OscServer() override;

    // Connects the listening socket and listens; the result is in isListening().
    void initializeOscServer();
    bool isListening() const { return listening; }
    quint16 serverPort() const;

    // One frame to a client: -1 when the socket is not a current connection or the write fails,
    // 1 when written. Null data or socket raise std::bad_alloc. The frame is flushed at once, or,
    // while a Batch is open, together with the other frames of the batch when it closes.
    int sendPacket(const char* data, int size, QSslSocket* socket);

    // While one lives, the frames written go out together when the outermost one ends: the
    // replies to all the requests of one read leave in one write, not one write (and one TLS
    // record) each.
    class Batch
    {
    public:
        explicit Batch(OscServer* server);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        OscServer* server;
    };

    bool hasConnection(QSslSocket* socket) const;
    // Closes a connection once the packet being handled (if any) is done.
    void closeConnection(QSslSocket* socket, const QString& reason);

signals:
    void sig_OscPacketReceived(char* buf, int size, QSslSocket* socket);
    void sig_connectionTerminated(QSslSocket* socket);
    void sig_exit(int returnValue);
    void sig_exit();
    void sig_error(QAbstractSocket::SocketError socketError);

public slots:
    void slot_connectionEstablished();
    void slot_dataAvailable();
    void slot_closingSocket();
    void slot_disconnected();
    void slot_error(QAbstractSocket::SocketError socketError);
    void slot_sslErrors(const QList<QSslError>& errors);

private:
    struct Connection
    {
        QSslSocket* socket = nullptr;
        QByteArray received; // bytes read and not yet consumed, from `offset` on
        int offset = 0;
        QByteArray packet;   // the frame being delivered
        QList<QSslError> sslErrors;
        bool closing = false;
    };

    int indexOf(QSslSocket* socket) const;
    // A readyRead() of any connection: one drain of all connections in a later pass of the event
    // loop, however many records and connections announced data meanwhile.
    void scheduleDrain();
    // Delivers the complete frames of one connection; false when it was closed meanwhile.
    bool readOSCData(QSslSocket* socket);
    void closeNow(QSslSocket* socket);
    void handleClosed(QSslSocket* socket);
    void flushPending();

    SslServer* server = nullptr;
    QHostAddress address;
    int port = 0;
    QList<Connection> connections;
    QList<QSslSocket*> unflushed; // connections written to in the open batch
    int batchDepth = 0;
    bool listening = false;
    bool draining = false;
    bool drainScheduled = false;
};
