/*
 * Connects to a local socket as a client, sends a handshake and then cuts the incoming byte stream
 * into messages. connectToServer must succeed before readMessage can deliver anything from a
 * server. m_carried links successive reads: it keeps the tail of the stream so that a token split
 * between two reads is still found. Each new connection starts with an empty tail.
 */
#include <vireonixservercommon/PipeReader.h>

#include <platform/LocalPipe.h>

#include <QDebug>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// SO_PEERCRED gives the credentials the kernel recorded when the server began to listen. A failed
// query counts as a foreign user.
bool peerIsThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return false;
    return credentials.uid == geteuid();
}

} // namespace

PipeReader::PipeReader() = default;

PipeReader::~PipeReader()
{
    if (!m_socket) {
        qWarning().noquote() << "Pipe not closed for handle: " + QString::number(0, 16);
        return;
    }
    // Read before abort, which closes the socket and drops its descriptor.
    const qintptr handle = m_socket->socketDescriptor();
    m_socket->abort();
    if (!m_everConnected)
        qWarning().noquote() << "Pipe not closed for handle: " + QString::number(quint64(handle), 16);
}

bool PipeReader::connectToServer(const char* pipeName)
{
    m_socket = std::make_unique<QLocalSocket>();
    m_everConnected = false;
    m_carried.clear();
    const QString path = vx::localPipePath(QString::fromLocal8Bit(pipeName));
    if (path.isEmpty())
        return false;
    m_socket->connectToServer(path, QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(1000))
        return false;
    // Comes before the handshake, so a server of another user receives no bytes.
    if (!peerIsThisUser(m_socket->socketDescriptor())) {
        m_socket->abort();
        return false;
    }
    m_everConnected = true;
    QByteArray handshake(vx::pipe::HandshakeToken, vx::pipe::TokenLength);
    handshake.append('\0');
    if (m_socket->write(handshake) != handshake.size())
        return false;
    // waitForBytesWritten also returns false when nothing is left to write, hence the second test.
    return m_socket->waitForBytesWritten(1000) || m_socket->bytesToWrite() == 0;
}

QByteArray PipeReader::readMessage(const std::atomic<bool>* stop)
{
    const QByteArray broken(vx::pipe::BrokenPipeToken, vx::pipe::TokenLength);
    if (!m_socket || (m_socket->state() != QLocalSocket::ConnectedState && m_socket->bytesAvailable() == 0))
        return broken;
    // Bytes already waiting are delivered even if stop is set or the server has closed. Without
    // bytes, stop is looked at between waits of ReadSliceMs, so it takes effect within about 100
    // ms.
    while (m_socket->bytesAvailable() == 0) {
        if (stop && stop->load())
            return QByteArray();
        if (m_socket->state() != QLocalSocket::ConnectedState)
            return broken;
        if (!m_socket->waitForReadyRead(ReadSliceMs)) {
            const QLocalSocket::LocalSocketError error = m_socket->error();
            if (error == QLocalSocket::PeerClosedError || m_socket->state() != QLocalSocket::ConnectedState) {
                if (m_socket->bytesAvailable() > 0)
                    break;
                return broken;
            }
        }
    }
    const QByteArray bytes = m_socket->read(1023);
    // A token counts wherever it lies in the stream, whatever the bounds of the writes and any
    // NUL before it: the bytes since the last token that could begin one are carried over.
    const QByteArray stopToken(vx::pipe::StopToken, vx::pipe::TokenLength);
    m_carried += bytes;
    if (m_carried.contains(stopToken)) {
        m_carried.clear();
        return stopToken;
    }
    if (m_carried.contains(broken)) {
        m_carried.clear();
        return broken;
    }
    // Ten bytes are the longest part of an 11-byte token that can still lack its end. "VXST" is
    // returned as text and also kept here; a following "OP--01\n" then completes the stop token.
    m_carried = m_carried.right(vx::pipe::TokenLength - 1);
    QByteArray text = bytes;
    const int nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    return text;
}
