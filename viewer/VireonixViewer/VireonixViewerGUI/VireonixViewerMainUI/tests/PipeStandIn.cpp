// Stands in for the calculation manager at the viewer's control pipe. Its behaviour is the
// first line of the file "mode" beside it: "greet", "late" (greets after 6 s), "wrong" (a
// text without the handshake), "silent" (connects, writes nothing) or "noise" (a line before
// the handshake). It then records what it reads, within 20 s, in "received" beside it.
#include <platform/LocalPipe.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QSaveFile>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    QFile modeFile(folder + QStringLiteral("/mode"));
    const QByteArray mode = modeFile.open(QIODevice::ReadOnly) ? modeFile.readLine().trimmed() : QByteArray("greet");
    if (mode == "late")
        QThread::msleep(6000);

    const QString path = vx::localPipePath(QString::fromLatin1(vx::pipe::TaskwardenPipeName));
    QLocalSocket socket;
    for (int attempt = 0; attempt < 100; ++attempt) {
        socket.connectToServer(path);
        if (socket.waitForConnected(200))
            break;
        QThread::msleep(50);
    }
    if (socket.state() != QLocalSocket::ConnectedState)
        return 2;
    QByteArray greeting(vx::pipe::HandshakeToken, vx::pipe::TokenLength);
    greeting.append('\0');
    if (mode == "wrong")
        greeting = QByteArray("VXHELLO-0X\n", 12);
    else if (mode == "noise")
        greeting.prepend("a leftover line\n");
    if (mode != "silent") {
        socket.write(greeting);
        socket.waitForBytesWritten(2000);
    }
    QByteArray received;
    for (int waited = 0; waited < 20000 && received.size() < vx::pipe::TokenLength + 1; waited += 100) {
        if (socket.waitForReadyRead(100))
            received += socket.readAll();
        if (socket.state() != QLocalSocket::ConnectedState)
            break;
    }
    // Written whole under another name and renamed: a test that waits for the file reads all of it.
    QSaveFile out(folder + QStringLiteral("/received"));
    if (out.open(QIODevice::WriteOnly)) {
        out.write(received);
        out.commit();
    }
    return 0;
}
