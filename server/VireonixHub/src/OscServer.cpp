/*
 * Runs the TLS listening socket and turns the byte streams of its clients into packets for one
 * receiver. A readyRead of a socket queues a single drain; the drain appends the bytes to the
 * connection's buffer, cuts off the complete frames and emits them one at a time. Replies written
 * meanwhile are collected by a Batch and flushed when it ends. The connection list is the shared
 * state: handlers run inside the emit and may close sockets, so positions in the list are looked
 * up again after each emit. Closings, whoever starts them, end in handleClosed.
 */
#include "OscServer.h"

#include "HubConfig.h"
#include "SslServer.h"

#include <hubcommands/Commands.h>

#include <QCoreApplication>
#include <QDebug>
#include <QSslSocket>
#include <QtEndian>

#include <new>

OscServer::OscServer(const QString& addressText, int portNumber, QObject* parent)
    : QObject(parent), server(new SslServer()), address(addressText), port(portNumber)
{
    // SslServer applies these settings to each socket as it is accepted, so they are loaded here,
    // before initializeOscServer starts to listen.
    const QString folder = vx::hub::keyFolder();
    server->loadLocalCertificate(folder + QStringLiteral("/Corvane.crt"), QSsl::Pem);
    server->loadPrivateKey(folder + QStringLiteral("/Corvane.key"), QSsl::Rsa, QSsl::Pem, QByteArray());
    if (!server->loadClientCaCertificates(folder + QStringLiteral("/CorvaneClientCA.crt")))
        qWarning().noquote() << "OscServer::OscServer : no client CA certificate in " + folder
                                    + "/CorvaneClientCA.crt; no client can connect.";
    server->setTlsProtocol(QSsl::TlsV1_2);
}

OscServer::~OscServer()
{
    // Sockets end with the server; their ends are no longer announced.
    for (const Connection& c : qAsConst(connections))
        c.socket->disconnect(this);
    // Emptied before the server goes, because deleting it also deletes the sockets, which are its
    // children.
    connections.clear();
    delete server;
}

void OscServer::initializeOscServer()
{
    // The signal is connected before listening starts, so the first client cannot arrive
    // unnoticed.
    if (!connect(server, SIGNAL(newConnection()), this, SLOT(slot_connectionEstablished()))) {
        qCritical().noquote() << "OscServer::OscServer : unable to connect signals. Exiting.";
        emit sig_exit(-1);
        return;
    }
    listening = server->listen(address, static_cast<quint16>(port));
}

// The port really bound, which differs from the requested one when that was 0; it is 0 while not
// listening.
quint16 OscServer::serverPort() const { return server->serverPort(); }

// Compares the pointer without following it, so a socket that has already been removed simply
// gives -1. The index holds only until the list changes.
int OscServer::indexOf(QSslSocket* socket) const
{
    for (int i = 0; i < connections.size(); ++i)
        if (connections.at(i).socket == socket)
            return i;
    return -1;
}

bool OscServer::hasConnection(QSslSocket* socket) const { return socket && indexOf(socket) >= 0; }

void OscServer::slot_connectionEstablished()
{
    // One newConnection signal may stand for several waiting clients, so the queue is emptied
    // here.
    while (server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server->nextPendingConnection());
        if (!socket || !listening)
            continue;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        bool ok = static_cast<bool>(connect(socket, &QSslSocket::readyRead, this, &OscServer::scheduleDrain));
        // The connect call stands before "&& ok" so that it runs even after an earlier one failed.
        ok = connect(socket, SIGNAL(readChannelFinished()), this, SLOT(slot_closingSocket())) && ok;
        ok = connect(socket, SIGNAL(disconnected()), this, SLOT(slot_disconnected())) && ok;
        ok = connect(socket, SIGNAL(errorOccurred(QAbstractSocket::SocketError)), this,
                     SLOT(slot_error(QAbstractSocket::SocketError)))
             && ok;
        ok = connect(socket, SIGNAL(sslErrors(QList<QSslError>)), this, SLOT(slot_sslErrors(QList<QSslError>))) && ok;
        if (!ok) {
            qCritical().noquote() << "OscServer::slot_connectionEstablished : unable to connect the signals of a "
                                     "connection; it is closed.";
            // The socket is not in the list yet, so a disconnected signal raised by abort() finds
            // nothing in handleClosed, and the deletion has to be requested here.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        Connection c;
        c.socket = socket;
        connections.append(c);
    }
}

// Walks the buffer with an offset. With frames of 5 and 3 bytes waiting, the offset goes 0, 9, 16,
// and the 16 bytes are then removed in one step instead of moving the rest after each frame.
bool OscServer::readOSCData(QSslSocket* socket)
{
    try {
        int i = indexOf(socket);
        if (i < 0 || !socket)
            return false;
        connections[i].received += socket->readAll();
        for (;;) {
            // Looked up on each turn: the receiver of the previous frame may have closed this or
            // another connection, which shifts the entries. For the same reason the reference
            // taken below must not be used after the emit.
            i = indexOf(socket);
            if (i < 0)
                return false;
            Connection& c = connections[i];
            const int available = c.received.size() - c.offset;
            if (available < 4) {
                if (available > 0)
                    qWarning().noquote()
                        << "OscServer::readOSCData : bytes available in socket is less than 4 bytes (invalid header?)";
                break;
            }
            const qint32 length = qFromBigEndian<qint32>(c.received.constData() + c.offset);
            if (length < 0 || length > hubcommands::kMaxFrameBytes) {
                qCritical().noquote() << QStringLiteral("OscServer::readOSCData : invalid frame length %1 (limit %2 "
                                                        "bytes). The connection is closed.")
                                             .arg(length)
                                             .arg(hubcommands::kMaxFrameBytes);
                closeNow(socket);
                return false;
            }
            if (length == 0) {
                c.offset += 4;
                continue;
            }
            // The frame is still incomplete. The offset stays on its header, so the length is read
            // again once more bytes have come.
            if (available - 4 < length)
                break;
            // The packet is a copy: the receiver may close the connection while handling it.
            QByteArray packet = c.received.mid(c.offset + 4, length);
            // Moved on before the emit, so the frame counts as consumed even when its receiver
            // throws.
            c.offset += 4 + length;
            emit sig_OscPacketReceived(packet.data(), length, socket);
            i = indexOf(socket);
            if (i < 0)
                return false;
            // Set by closeConnection while the receiver ran; the frames still in the buffer are
            // dropped with the connection.
            if (connections.at(i).closing) {
                closeNow(socket);
                return false;
            }
        }
        Connection& c = connections[indexOf(socket)];
        c.received.remove(0, c.offset);
        c.offset = 0;
        return true;
    } catch (const std::exception& e) {
        qCritical().noquote() << "OscServer::readOSCData : exception caught: " + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "OscServer::readOSCData : exception caught.";
    }
    return false;
}

void OscServer::scheduleDrain()
{
    if (drainScheduled)
        return;
    // Stays set until the queued slot starts, so further readyRead signals add no second call.
    drainScheduled = true;
    QMetaObject::invokeMethod(this, &OscServer::slot_dataAvailable, Qt::QueuedConnection);
}

void OscServer::slot_dataAvailable()
{
    drainScheduled = false; // data announced from here on gets a drain of its own
    if (draining)
        return; // the running drain below picks the new bytes up
    // A receiver that runs an event loop of its own can bring a second drain in here; the flag
    // turns it away, so frames of one connection are not delivered out of order.
    draining = true;
    const Batch batch(this);
    try {
        bool more = true;
        // Repeats until a pass leaves no unread bytes in the sockets it served. An incomplete
        // frame does not keep the loop going, since its bytes have already moved from the socket
        // to the connection's buffer.
        while (more) {
            more = false;
            // A copy of the pointers, because receivers may change the connection list during the
            // pass; indexOf then skips sockets that have been closed.
            QList<QSslSocket*> sockets;
            for (const Connection& c : connections)
                sockets << c.socket;
            for (QSslSocket* socket : sockets) {
                if (indexOf(socket) < 0 || socket->bytesAvailable() <= 0)
                    continue;
                if (readOSCData(socket))
                    more = more || socket->bytesAvailable() > 0;
            }
        }
    } catch (const std::exception& e) {
        qCritical().noquote() << "OscServer::slot_dataAvailable: error while parsing message. Error: "
                                     + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "OscServer::slot_dataAvailable: error while parsing message.";
    }
    draining = false;
}

void OscServer::closeConnection(QSslSocket* socket, const QString& reason)
{
    const int i = indexOf(socket);
    if (i < 0)
        return;
    qCritical().noquote() << reason;
    // Only a mark. The socket must outlive the handler that asked for the close, so readOSCData
    // does the closing after the emit returns; sendPacket refuses the connection from now on.
    connections[i].closing = true;
}

void OscServer::closeNow(QSslSocket* socket)
{
    // What was written before the close leaves first, as it would have unbatched.
    if (unflushed.removeAll(socket) > 0)
        socket->flush();
    // Discards whatever is still unsent, and may announce the end at once, in which case
    // handleClosed has already run when it returns.
    socket->abort();
    if (indexOf(socket) >= 0)
        handleClosed(socket); // abort() did not announce the end
}

void OscServer::slot_closingSocket() {}

void OscServer::slot_disconnected() { handleClosed(qobject_cast<QSslSocket*>(sender())); }

// Reached from the disconnected signal and from closeNow. The entry leaves the list here, so a
// second call for the same socket returns at the lookup.
void OscServer::handleClosed(QSslSocket* socket)
{
    const int i = indexOf(socket);
    if (i < 0)
        return;
    QString sslText;
    for (const QSslError& e : connections.at(i).sslErrors)
        sslText += e.errorString() + QStringLiteral("\n");
    const QString socketText = socket->errorString();
    unflushed.removeAll(socket);
    // Receivers still find the socket alive and listed. They may change the list, hence the new
    // lookup afterwards.
    emit sig_connectionTerminated(socket);
    const int still = indexOf(socket);
    if (still >= 0)
        connections.removeAt(still);
    // Deferred, because a signal of this very socket or readOSCData may still be running further
    // up the stack.
    socket->deleteLater();
    qCritical().noquote() << "OscServer::slot_disconnected() - connection disconnected. Following Socket Error was "
                             "received: "
                                 + socketText + " Following SSL Errors were received: " + sslText;
}

void OscServer::slot_error(QAbstractSocket::SocketError socketError) { emit sig_error(socketError); }

// Keeps the errors for the log line of handleClosed. They are not ignored here, so Qt lets the
// handshake fail.
void OscServer::slot_sslErrors(const QList<QSslError>& errors)
{
    const int i = indexOf(qobject_cast<QSslSocket*>(sender()));
    if (i >= 0)
        connections[i].sslErrors = errors;
}

int OscServer::sendPacket(const char* data, int size, QSslSocket* socket)
{
    if (!data || !socket)
        throw std::bad_alloc();
    if (indexOf(socket) < 0 || connections.at(indexOf(socket)).closing)
        return -1;
    char length[4];
    // The length goes first in network byte order: a size of 300 is sent as 00 00 01 2C.
    qToBigEndian<qint32>(size, length);
    if (socket->write(length, 4) != 4 || socket->write(data, size) != size)
        return -1;
    if (batchDepth == 0)
        socket->flush();
    else if (!unflushed.contains(socket))
        unflushed.append(socket);
    return 1;
}

OscServer::Batch::Batch(OscServer* owner) : server(owner)
{
    if (server)
        ++server->batchDepth;
}

// Nested batches only count down: leaving depth 2 sends nothing, leaving depth 1 flushes all
// sockets written to.
OscServer::Batch::~Batch()
{
    if (server && --server->batchDepth == 0)
        server->flushPending();
}

void OscServer::flushPending()
{
    // A flush may announce a close, which takes the socket off the list.
    while (!unflushed.isEmpty()) {
        // Taken off before the flush, so a close announced by it does not meet this entry again.
        QSslSocket* socket = unflushed.takeFirst();
        if (indexOf(socket) >= 0)
            socket->flush();
    }
}
