/*
 * Backs the client library's tests from both ends: it binds the library's exported functions, and
 * it plays a scripted distributor over TLS. A test gets a key folder, starts a ScriptedServer with
 * it and lets the library connect. The server's thread takes connections one at a time and hands
 * each to the script as a ScriptedConnection, which cuts the byte stream into length-prefixed OSC
 * packets and records them. The records reach the test's thread under a mutex once a connection
 * has ended, so a test waits for the closed count before it reads them.
 */
#include "HublinkTestSupport.h"

#include <platform/Folders.h>

#include <oscpack/osc/OscReceivedElements.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QStringList>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>

#include <memory>

namespace hublinktest {

Api::Api() : library(vx::programFolder() + QStringLiteral("/Hublink"))
{
    if (!library.load()) {
        error = library.errorString();
        return;
    }
    // `fn` is deduced as a reference to the member, so the reference is stripped to get the
    // pointer type to cast to. Every missing name is added to `error`, and `ok` is set only when
    // that text stays empty.
    auto resolve = [this](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(library.resolve(name));
        if (!fn)
            error += QString::fromLatin1(name) + " ";
    };
    resolve(create, "velkCreateVelkInterfaceObj");
    resolve(destroy, "velkDestroyVelkInterfaceObj");
    resolve(connect, "velkConnectToDistributor");
    resolve(disconnect, "velkDisconnectFromDistributor");
    resolve(isConnected, "velkIsConnected");
    resolve(startUp, "velkStartUpPlugin");
    resolve(startUpV2, "velkStartUpPluginV2");
    resolve(sendData, "velkSendData");
    resolve(sendMarker, "velkSendMarker");
    resolve(sendMessage, "velkSendPluginSpecificMessage");
    resolve(pause, "velkPausePlugin");
    resolve(resume, "velkContinuePlugin");
    resolve(reset, "velkResetPlugin");
    resolve(exit, "velkExitPlugin");
    resolve(info, "velkRequestPluginInfo");
    resolve(poll, "velkPollResult");
    resolve(readString, "velkReadResultString");
    resolve(readBinary, "velkReadResultBinary");
    resolve(freeMemory, "velkFreeMemory");
    ok = error.isEmpty();
}

QString keyFolder(const QString& name)
{
    // The map lives until the process ends, when the temporary folders are deleted with it. A
    // failed script is not entered, so the next call with that name runs it again.
    static QMap<QString, std::shared_ptr<QTemporaryDir>> folders;
    auto it = folders.find(name);
    if (it == folders.end()) {
        auto dir = std::make_shared<QTemporaryDir>();
        QProcess script;
        script.start(QStringLiteral("bash"),
                     {QStringLiteral(VX_SOURCE_DIR) + "/scripts/install-hub-keys.sh", dir->path()});
        script.waitForFinished(60000);
        if (script.exitCode() != 0)
            return QString();
        it = folders.insert(name, dir);
    }
    return it.value()->path();
}

bool installClientKeys(const QString& keys, bool certificate, bool clientPair)
{
    const QString velk = vx::machineDataFolder() + QStringLiteral("/Velk");
    QDir().mkpath(velk);
    QStringList names;
    if (certificate)
        names << "Corvane.crt";
    if (clientPair)
        names << "CorvaneClient.crt" << "CorvaneClient.key";
    for (const QString& n : names) {
        // QFile::copy refuses to overwrite, so an earlier copy has to go first. Files whose flag
        // is false are left as they are, not removed.
        QFile::remove(velk + "/" + n);
        if (!QFile::copy(keys + "/" + n, velk + "/" + n))
            return false;
    }
    return true;
}

QByteArray frame(const QByteArray& packet)
{
    // The prefix is the packet's size as four big-endian bytes and does not count itself: a
    // 12-byte packet goes out as 00 00 00 0C and 16 bytes in all.
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(packet.size()), out.data());
    return out + packet;
}

bool pairOf(const QByteArray& packet, int& sourceID, int& targetID)
{
    try {
        const osc::ReceivedMessage m{osc::ReceivedPacket(packet.constData(), packet.size())};
        osc::ReceivedMessageArgumentStream args = m.ArgumentStream();
        osc::int32 s = 0, t = 0;
        // oscpack throws on a missing argument or one of another type, so the outputs are assigned
        // only after both were read and keep their values on failure.
        args >> s >> t;
        sourceID = s;
        targetID = t;
        return true;
    } catch (...) {
        return false;
    }
}

std::string describe(const QByteArray& packet)
{
    try {
        const osc::ReceivedPacket p(packet.constData(), packet.size());
        const osc::ReceivedMessage m(p);
        QStringList parts{QString::fromUtf8(m.AddressPattern())};
        for (auto it = m.ArgumentsBegin(); it != m.ArgumentsEnd(); ++it) {
            switch (it->TypeTag()) {
            case 'i':
                parts << "i:" + QString::number(it->AsInt32());
                break;
            case 'h':
                parts << "h:" + QString::number(it->AsInt64());
                break;
            case 's':
                parts << "s:" + QString::fromUtf8(it->AsString());
                break;
            case 'c':
                // The cast keeps bytes above 127 positive where char is signed: 0xFF reads
                // "c:255", not "c:-1".
                parts << "c:" + QString::number(static_cast<unsigned char>(it->AsChar()));
                break;
            default:
                parts << QString(QLatin1Char(it->TypeTag()));
                break;
            }
        }
        return parts.join(' ').toStdString();
    } catch (...) {
        return "unparsable " + packet.toHex().toStdString();
    }
}

bool ScriptedConnection::readFrame(QByteArray& packet, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The buffer is tried before the deadline and the socket state, so a frame that has
        // already arrived whole is still delivered after the peer has closed. With a prefix of 5
        // and seven bytes behind it, five are returned and two stay for the next call.
        if (buffer.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(buffer.constData());
            if (static_cast<quint32>(buffer.size() - 4) >= length) {
                packet = buffer.mid(4, static_cast<int>(length));
                buffer.remove(0, 4 + static_cast<int>(length));
                frames << packet;
                return true;
            }
        }
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            return false;
        // Waiting reports only new data, so bytes already in the socket are taken without a wait.
        // The lower bound of 1 ms covers a deadline that runs out after the check above.
        if (socket.bytesAvailable() > 0 || socket.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            buffer += socket.readAll();
    }
}

// Sends the bytes without a prefix, which lets a script send partial or malformed frames. No event
// loop runs in the server's thread, so the loop pushes the data out itself and gives up when a
// wait of one second fails.
void ScriptedConnection::send(const QByteArray& raw)
{
    socket.write(raw);
    socket.flush();
    while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(1000)) {
    }
}

void ScriptedConnection::pause(int ms) { QThread::msleep(static_cast<unsigned long>(ms)); }

void ScriptedConnection::close()
{
    socket.disconnectFromHost();
    // The socket may already be unconnected after the call above, and then there is nothing to
    // wait for.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(2000);
}

bool ScriptedConnection::answerList(const QByteArray& text)
{
    QByteArray request;
    if (!readFrame(request))
        return false;
    // The zero byte is part of the framed length: "Vireonix" is announced as 9 bytes.
    sendFrame(text + QByteArray(1, '\0'));
    return true;
}

namespace {

// Keeps the raw descriptors instead of letting QTcpServer build plain sockets, so that run() can
// give them to a QSslSocket.
class DescriptorServer : public QTcpServer
{
public:
    QList<qintptr> descriptors;

protected:
    void incomingConnection(qintptr descriptor) override { descriptors << descriptor; }
};

} // namespace

ScriptedServer::ScriptedServer(const QString& keys, Script s) : script(std::move(s))
{
    // Started in the body, when the flags and the mutex declared after `thread` exist. `keys` is
    // captured by copy because the thread outlives the argument. A port of 0 after the wait means
    // that listening did not succeed in time.
    thread = std::thread([this, keys] { run(keys); });
    QDeadlineTimer deadline(10000);
    while (portNumber == 0 && !deadline.hasExpired())
        QThread::msleep(5);
}

ScriptedServer::~ScriptedServer()
{
    // The flag is seen between the short waits in run(), but a script in progress is not
    // interrupted, so the join lasts until it returns.
    stop = true;
    if (thread.joinable())
        thread.join();
}

QList<QByteArray> ScriptedServer::frames(int index) const
{
    QMutexLocker lock(&mutex);
    // An unknown index gives an empty list, and so does a connection that has not ended yet.
    return received.value(index);
}

bool ScriptedServer::waitForClosed(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (closed < count && !deadline.hasExpired())
        QThread::msleep(10);
    return closed >= count;
}

void ScriptedServer::run(const QString& keys)
{
    DescriptorServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return;
    QFile keyFile(keys + "/Corvane.key");
    keyFile.open(QIODevice::ReadOnly);
    const QSslKey key(keyFile.readAll(), QSsl::Rsa);
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(keys + "/Corvane.crt");
    const QList<QSslCertificate> clientCa = QSslCertificate::fromPath(keys + "/CorvaneClientCA.crt");
    // Published last, since the constructor returns as soon as it is not zero.
    portNumber = server.serverPort();
    while (!stop) {
        if (server.descriptors.isEmpty() && !server.waitForNewConnection(50))
            continue;
        if (server.descriptors.isEmpty())
            continue;
        const qintptr descriptor = server.descriptors.takeFirst();
        const int index = accepted++;
        {
            QMutexLocker lock(&mutex);
            received << QList<QByteArray>();
        }
        QSslSocket socket;
        QSslConfiguration configuration = socket.sslConfiguration();
        configuration.setLocalCertificate(certificate.value(0));
        configuration.setPrivateKey(key);
        configuration.setProtocol(QSsl::TlsV1_2);
        configuration.setCaCertificates(clientCa);
        // A server does not ask for a client certificate by default; this makes the handshake fail
        // without one from the CA set above.
        configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        socket.setSslConfiguration(configuration);
        socket.setSocketDescriptor(descriptor);
        socket.startServerEncryption();
        ScriptedConnection connection(socket, index);
        // After a failed handshake the script is skipped, yet the connection still counts as
        // closed, with no frames.
        if (socket.waitForEncrypted(10000)) {
            clientCertificate = !socket.peerCertificate().isNull();
            script(connection);
            // Whatever the client still sends is kept until it closes.
            QByteArray packet;
            while (!stop && socket.state() == QAbstractSocket::ConnectedState)
                connection.readFrame(packet, 100);
        }
        {
            QMutexLocker lock(&mutex);
            received[index] = connection.frames;
        }
        socket.abort();
        // Counted after the frames are stored, so whoever sees the count in waitForClosed() finds
        // them complete.
        ++closed;
    }
}

} // namespace hublinktest
