#include <platform/Folders.h>
#include <platform/LocalPipe.h>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

QString localPipePath(const QString& pipeName)
{
    QString name = pipeName;
    const int cut = qMax(name.lastIndexOf(QLatin1Char('\\')), name.lastIndexOf(QLatin1Char('/')));
    name = name.mid(cut + 1);
    if (name.isEmpty())
        return QString();
    for (QChar& c : name) {
        const bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_')
            || c == QLatin1Char('.');
        if (!plain)
            c = QLatin1Char('_');
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();

    const QString folder = machineDataFolder() + QStringLiteral("/Pipes");
    if (!QDir().mkpath(folder))
        return QString();
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return QString();
    if ((info.st_mode & 0777) != 0700 && chmod(native.constData(), 0700) != 0)
        return QString();
    return folder + QLatin1Char('/') + name;
}

QString processExecutable(qint64 pid)
{
    const QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
    char target[4096];
    const ssize_t length = ::readlink(link.constData(), target, sizeof(target) - 1);
    if (length <= 0)
        return QString();
    return QFile::decodeName(QByteArray(target, int(length)));
}

namespace {

// The peer's process when it runs as this user; -1 otherwise.
qint64 peerProcessOfThisUser(qintptr descriptor)
{
    struct ucred credentials {};
    socklen_t length = sizeof(credentials);
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
        return -1;
    if (credentials.uid != geteuid())
        return -1;
    return credentials.pid;
}

QString canonical(const QString& path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(path) : resolved;
}

} // namespace

ControlPipeServer::ControlPipeServer(QString name, QString program)
    : pipeName(std::move(name))
    , peerProgram(std::move(program))
{
}

ControlPipeServer::~ControlPipeServer()
{
    for (auto& peer : peers)
        peer->abort();
    peers.clear();
    if (server)
        server->close();
}

bool ControlPipeServer::isListening() const
{
    return server && server->isListening();
}

bool ControlPipeServer::listen()
{
    if (isListening())
        return true;
    path = localPipePath(pipeName);
    if (path.isEmpty()) {
        qWarning().noquote() << "ControlPipeServer::listen - no private pipe folder for " + pipeName;
        return false;
    }
    if (QFileInfo::exists(path)) {
        QLocalSocket probe;
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            probe.abort();
            qWarning().noquote() << "ControlPipeServer::listen - the pipe " + path
                    + " is served by a running program; it is not taken over.";
            return false;
        }
        QLocalServer::removeServer(path);
    }
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning().noquote() << "ControlPipeServer::listen - could not listen at " + path + ": " + server->errorString();
        server.reset();
        return false;
    }
    return true;
}

void ControlPipeServer::takePending()
{
    if (!server)
        return;
    const QString expected = canonical(peerProgram);
    while (server->hasPendingConnections()) {
        std::unique_ptr<QLocalSocket> socket(server->nextPendingConnection());
        if (!socket)
            break;
        socket->setParent(nullptr);
        const qint64 pid = peerProcessOfThisUser(socket->socketDescriptor());
        const QString executable = pid > 0 ? canonical(processExecutable(pid)) : QString();
        if (pid <= 0 || executable != expected) {
            qWarning().noquote() << "ControlPipeServer - refused a peer on " + path + " (process "
                    + QString::number(pid) + ", " + (executable.isEmpty() ? QStringLiteral("unknown") : executable)
                    + "): only " + expected + " of this user is served.";
            socket->abort();
            continue;
        }
        peers.push_back(std::move(socket));
    }
}

void ControlPipeServer::acceptFor(int ms)
{
    if (!server)
        return;
    QElapsedTimer timer;
    timer.start();
    do {
        takePending();
        const qint64 left = ms - timer.elapsed();
        if (left <= 0)
            break;
        server->waitForNewConnection(int(qMin<qint64>(left, 50)));
    } while (true);
    takePending();
}

QByteArray ControlPipeServer::readOnce(int maxBytes)
{
    takePending();
    QByteArray bytes;
    for (auto& peer : peers) {
        peer->waitForReadyRead(0);
        if (peer->bytesAvailable() > 0) {
            bytes = peer->read(maxBytes);
            break;
        }
    }
    return bytes;
}

int ControlPipeServer::writeToPeers(const QByteArray& bytes)
{
    takePending();
    int written = 0;
    for (auto& peer : peers) {
        if (peer->state() != QLocalSocket::ConnectedState)
            continue;
        if (peer->write(bytes) == bytes.size()) {
            peer->waitForBytesWritten(1000);
            ++written;
        }
    }
    return written;
}

} // namespace vx
