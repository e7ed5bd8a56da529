// Stands in for a watched server program: connects to its control pipe (the file manager's when
// its file name is "Fetchwell", else the calculation manager's), greets, and on the stop token
// writes "<name>.stopped" beside itself and exits with 0.
#include <platform/LocalPipe.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const char* pipe = name == QLatin1String("Fetchwell") ? vx::pipe::FetchwellPipeName : vx::pipe::TaskwardenPipeName;
    const QString path = vx::localPipePath(QString::fromLatin1(pipe));
    const QByteArray stop(vx::pipe::StopToken, vx::pipe::TokenLength);
    QByteArray received;
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(path);
        if (!socket.waitForConnected(500)) {
            QThread::msleep(200);
            continue;
        }
        socket.write(vx::pipe::HandshakeToken, vx::pipe::TokenLength + 1);
        socket.waitForBytesWritten(1000);
        while (socket.state() == QLocalSocket::ConnectedState) {
            if (socket.waitForReadyRead(200))
                received += socket.readAll();
            if (received.contains(stop)) {
                QFile out(QCoreApplication::applicationDirPath() + "/" + name + ".stopped");
                out.open(QIODevice::WriteOnly);
                return 0;
            }
        }
        QThread::msleep(200);
    }
}
