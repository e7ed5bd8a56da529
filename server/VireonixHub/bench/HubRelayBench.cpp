// Relay throughput of the distributor: a TLS client sends pause requests (each answered by the
// distributor and by the worker) and data blocks (acknowledged and echoed back by the worker as a
// binary result) through the real program and an echo worker. Beside it, the same frames go
// through a plain TLS echo server of ours (one reply per frame) in the same run. Prints
// messages/s, MB/s of payload and the peak memory of each server process.
//
//   VireonixHubBench [requests] [blocks] [blockBytes]
#include "HubTestSupport.h"

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QtEndian>

#include <cstdio>

using namespace hubtest;

namespace {

// The baseline: a TLS server that writes every frame back as it came.
class EchoServer : public QTcpServer
{
public:
    explicit EchoServer(const QString& folder) : folder(folder) {}

protected:
    // Each accepted connection gets its own socket, owned by the server object. Certificate, key,
    // CA list and protocol all have to be set before startServerEncryption(), because the
    // handshake uses the configuration present at that moment.
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QSslSocket(this);
        socket->setSocketDescriptor(descriptor);
        QSslConfiguration c = socket->sslConfiguration();
        c.setLocalCertificate(QSslCertificate::fromPath(folder + "/Corvane.crt").value(0));
        QFile key(folder + "/Corvane.key");
        key.open(QIODevice::ReadOnly);
        c.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        c.setCaCertificates(QSslCertificate::fromPath(folder + "/CorvaneClientCA.crt"));
        // With VerifyPeer the client must present a certificate that chains to the CA loaded
        // above, otherwise the handshake fails and no frame is echoed.
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        c.setProtocol(QSsl::TlsV1_2);
        socket->setSslConfiguration(c);
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Holds the bytes of a frame that has not fully arrived between two readyRead signals.
        // Both lambdas share it, and the disconnected handler frees it.
        auto* buffer = new QByteArray;
        connect(socket, &QSslSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            int at = 0;
            // A frame is a 4-byte big-endian length followed by that many bytes. With 10 bytes
            // buffered and a first length of 4, one frame of 8 bytes is echoed, `at` becomes 8,
            // and the remaining 2 bytes are too few for a length, so they wait for the next read.
            while (buffer->size() - at >= 4) {
                const qint32 length = qFromBigEndian<qint32>(buffer->constData() + at);
                if (buffer->size() - at - 4 < length)
                    break;
                socket->write(buffer->constData() + at, 4 + length);
                at += 4 + length;
            }
            // Consumed frames are cut off once after the loop, so the buffer is not shifted for
            // each frame.
            buffer->remove(0, at);
            socket->flush();
        });
        connect(socket, &QSslSocket::disconnected, socket, [socket, buffer] {
            delete buffer;
            socket->deleteLater();
        });
        socket->startServerEncryption();
    }

private:
    QString folder;
};

// Reads the peak resident memory from the VmHWM line, where "VmHWM:   5120 kB" gives 5120. The
// process must still be running when this is called; without its status file the result is -1.
qint64 peakKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// When `ok` is false a send or read failed, or no connection was made, and the two rates mean
// nothing.
struct Figures
{
    double messagesPerSecond = 0;
    double megabytesPerSecond = 0;
    bool ok = true;
};

// Sends `count` frames with at most `window` unanswered, each answered by `repliesEach` frames.
bool pump(TlsClient& client, const QByteArray& packet, int count, int repliesEach, int window)
{
    QByteArray frame;
    int sent = 0, answered = 0;
    const int expected = count * repliesEach;
    while (answered < expected) {
        // The window is counted in replies. With window 4 and two replies each, sending stops
        // after 4 frames (8 - 0 is not below 8), and the first reply (8 - 1 = 7) lets the next
        // frame out.
        while (sent < count && sent * repliesEach - answered < window * repliesEach) {
            if (!client.sendFrame(packet))
                return false;
            ++sent;
        }
        // Replies are counted, not inspected. A `repliesEach` that is too high waits for a frame
        // that does not come; one that is too low leaves replies unread, which the next pump() on
        // this connection would count as its own.
        if (!client.readFrame(frame, 30000))
            return false;
        ++answered;
    }
    return true;
}

Figures measure(TlsClient& client, const QByteArray& request, int requests, int requestReplies,
                const QByteArray& block, int blocks, int blockReplies, int blockBytes)
{
    Figures f;
    QElapsedTimer clock;
    clock.start();
    f.ok = pump(client, request, requests, requestReplies, 32);
    // Requests are counted, not replies, so the distributor with two replies and the baseline with
    // one are compared in the same unit.
    f.messagesPerSecond = requests / (clock.nsecsElapsed() / 1e9);
    clock.restart();
    f.ok = f.ok && pump(client, block, blocks, blockReplies, 4);
    // Payload is counted in one direction and in units of 1e6 bytes: 200 blocks of 65536 bytes are
    // 13.1 MB, which in 0.5 s gives 26.2 MB/s.
    f.megabytesPerSecond = (double(blocks) * blockBytes / 1e6) / (clock.nsecsElapsed() / 1e9);
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    // The program starts itself again in this form, with folder and port as arguments, so the
    // baseline server is a separate process whose peak memory can be read on its own.
    if (argc == 4 && QByteArray(argv[1]) == "--echo-server") {
        QCoreApplication app(argc, argv);
        EchoServer server(QString::fromLocal8Bit(argv[2]));
        if (!server.listen(QHostAddress::LocalHost, static_cast<quint16>(QByteArray(argv[3]).toInt())))
            return 1;
        return app.exec();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    const int requests = argc > 1 ? atoi(argv[1]) : 20000;
    const int blocks = argc > 2 ? atoi(argv[2]) : 200;
    const int blockBytes = argc > 3 ? atoi(argv[3]) : 65536;

    // Locals are destroyed in reverse order, so both folders outlive the HubProcess declared after
    // them.
    vx::test::TempDataFolder data;
    HubFolder folder;
    if (!folder.isValid() || !folder.addWorker("EchoPlugin")) {
        std::fprintf(stderr, "cannot prepare the program folder\n");
        return 1;
    }
    const int hubPort = freePort();
    folder.writeConfig("127.0.0.1", QString::number(hubPort));
    HubProcess hub(folder);
    if (!hub.start(hubPort)) {
        std::fprintf(stderr, "the distributor did not start: %s\n", hubLogs().toLocal8Bit().constData());
        return 1;
    }
    QByteArray payload(blockBytes, '\0');
    for (int i = 0; i < blockBytes; ++i)
        payload[i] = static_cast<char>(i * 31);
    const QByteArray pause = oscMessage("/pausePlugin", {i32(1), i32(7), i64(2)});
    // The shape is given in 4-byte floats: 65536 bytes make 16384 by 1. Choose a block size
    // divisible by 4, or shape and payload no longer agree.
    const QByteArray block = sendDataMessage(1, 7, 3, "float", {blockBytes / 4, 1}, payload);

    TlsClient client(folder);
    Reply reply;
    // The startup reply is read here so that the first pump() does not count it as an answer to a
    // pause.
    if (!client.connectTo(hubPort) || !client.sendFrame(oscMessage("/startupPlugin", {i32(1), i32(7), i64(1), str("Echo"), boolean(true)}))
        || !client.readReply(reply)) {
        std::fprintf(stderr, "no worker instance\n");
        return 1;
    }
    // Distributor: two replies per pause (distributor, worker), two per block (ack, binary result).
    const Figures relayed = measure(client, pause, requests, 2, block, blocks, 2, blockBytes);
    const qint64 hubPeak = peakKiB(hub.process().processId());

    const int echoPort = freePort();
    QProcess echo;
    echo.start(QCoreApplication::applicationFilePath(), {"--echo-server", folder.path(), QString::number(echoPort)});
    echo.waitForStarted();
    TlsClient plain(folder);
    bool connected = false;
    // The child needs a moment before it listens, so connecting is retried up to 100 times.
    // waitForFinished(50) serves as the pause between attempts.
    for (int i = 0; i < 100 && !connected; ++i) {
        connected = plain.connectTo(echoPort, 2000);
        if (!connected)
            echo.waitForFinished(50);
    }
    const Figures baseline = connected ? measure(plain, pause, requests, 1, block, blocks, 1, blockBytes) : Figures{0, 0, false};
    // Has to come before kill(), since the /proc entry disappears with the process.
    const qint64 echoPeak = peakKiB(echo.processId());
    echo.kill();
    echo.waitForFinished();

    std::printf("VireonixHub relay through TLS, %d requests, %d blocks of %d bytes\n", requests, blocks, blockBytes);
    std::printf("%-28s %14s %12s %14s\n", "", "messages/s", "MB/s", "peak memory");
    std::printf("%-28s %14.0f %12.2f %11lld KiB%s\n", "distributor + echo worker", relayed.messagesPerSecond,
                relayed.megabytesPerSecond, static_cast<long long>(hubPeak), relayed.ok ? "" : " (FAILED)");
    std::printf("%-28s %14.0f %12.2f %11lld KiB%s\n", "plain TLS echo (baseline)", baseline.messagesPerSecond,
                baseline.megabytesPerSecond, static_cast<long long>(echoPeak), baseline.ok ? "" : " (FAILED)");
    return relayed.ok && baseline.ok ? 0 : 1;
}
