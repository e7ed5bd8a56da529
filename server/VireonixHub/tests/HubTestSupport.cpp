#include "HubTestSupport.h"

#include <platform/Folders.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace hubtest {

namespace {

const char* const kKeyFiles[] = {"Corvane.crt", "Corvane.key", "CorvaneClientCA.crt", "CorvaneClient.crt",
                                 "CorvaneClient.key"};

// Key material made once per test process by the installation script.
QString keyFolder()
{
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        QProcess script;
        script.start(QStringLiteral("bash"), {sourceDir() + "/scripts/install-hub-keys.sh", dir.path()});
        script.waitForFinished(60000);
        made = script.exitCode() == 0;
    }
    return made ? dir.path() : QString();
}

bool copyFile(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to);
}

void pump(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
}

} // namespace

QString sourceDir() { return QStringLiteral(VX_SOURCE_DIR); }

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

HubFolder::HubFolder()
{
    const QString keys = keyFolder();
    ok = dir.isValid() && !keys.isEmpty() && QDir().mkpath(dir.path() + "/Resources")
         && copyFile(vx::programFilePath("VireonixHub"), filePath("VireonixHub"))
         && copyFile(vx::programFolder() + "/Resources/VireonixHub.xsd", filePath("Resources/VireonixHub.xsd"));
    for (const char* name : kKeyFiles)
        ok = ok && copyFile(keys + "/" + name, filePath(name));
    QFile::setPermissions(filePath("VireonixHub"), QFile::permissions(vx::programFilePath("VireonixHub")));
}

bool HubFolder::addWorker(const QString& fileName, const QString& script)
{
    if (!copyFile(vx::programFilePath("HubScriptWorker"), filePath(fileName)))
        return false;
    QFile::setPermissions(filePath(fileName), QFile::permissions(vx::programFilePath("HubScriptWorker")));
    if (script.isEmpty())
        return true;
    QFile file(filePath(fileName) + ".script");
    return file.open(QIODevice::WriteOnly) && file.write(script.toUtf8()) >= 0;
}

bool HubFolder::writeConfig(const QString& address, const QString& port, const QString& portEnd,
                            const QString& enabled)
{
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VireonixHub>\n  <General ipaddress=\""
                     + address.toUtf8() + "\" ipport=\"" + port.toUtf8() + "\"/>\n";
    if (!portEnd.isEmpty())
        xml += "  <Multiuser enabled=\"" + enabled.toUtf8() + "\" ipport_end=\"" + portEnd.toUtf8() + "\"/>\n";
    xml += "</VireonixHub>\n";
    return writeRawConfig(xml);
}

bool HubFolder::writeRawConfig(const QByteArray& xml)
{
    QFile file(filePath("Resources/VireonixHub.xml"));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(xml) == xml.size();
}

namespace {

// Held while one Xvfb of this machine looks for a free display number: servers that scan at
// the same time can stall on each other's half-written lock files and never report a display.
class XvfbStartLock
{
public:
    XvfbStartLock()
    {
        // Beside Xvfb's own lock files, whatever TMPDIR says.
        m_fd = ::open("/tmp/vx-xvfb-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~XvfbStartLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    XvfbStartLock(const XvfbStartLock&) = delete;
    XvfbStartLock& operator=(const XvfbStartLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace

VirtualDisplay::VirtualDisplay(bool withTray)
{
    // Xvfb picks a free display number itself and writes it to its standard output, so that
    // tests started at the same time never share a display; one server of the machine at a time
    // does the choosing.
    xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QByteArray out;
    {
        XvfbStartLock choosing;
        xvfb.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        if (!xvfb.waitForStarted(10000))
            return;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 30000 && xvfb.state() == QProcess::Running) {
            xvfb.waitForReadyRead(200);
            out += xvfb.readAllStandardOutput();
        }
    }
    QElapsedTimer clock;
    bool isNumber = false;
    const int number = out.trimmed().toInt(&isNumber);
    if (!isNumber) {
        qWarning().noquote() << "VirtualDisplay: Xvfb reported no display:" << out << xvfb.state();
        return;
    }
    name = QStringLiteral(":%1").arg(number);
    ok = QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
    if (!ok)
        qWarning().noquote() << "VirtualDisplay: no socket for display" << name;
    if (!ok || !withTray)
        return;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", name);
    tray.setProcessEnvironment(environment);
    // Wait until the notification area's window is mapped. Now and then, on a loaded machine,
    // trayer keeps running without ever mapping its panel: such a trayer is replaced.
    bool mapped = false;
    QByteArray tree;
    for (int attempt = 0; attempt < 3 && !mapped; ++attempt) {
        if (tray.state() != QProcess::NotRunning) {
            tray.kill();
            tray.waitForFinished(3000);
        }
        tray.start(QStringLiteral("trayer"), {"--edge", "top", "--widthtype", "pixel", "--width", "200"});
        ok = tray.waitForStarted(5000);
        clock.restart();
        while (ok && !mapped && clock.elapsed() < 10000) {
            QProcess info;
            info.setProcessEnvironment(environment);
            info.start(QStringLiteral("xwininfo"), {"-root", "-tree"});
            info.waitForFinished(5000);
            tree = info.readAllStandardOutput();
            mapped = tree.contains("panel");
            if (!mapped)
                QThread::msleep(100);
        }
        if (!mapped)
            qWarning().noquote() << "VirtualDisplay: the notification area on" << name << "was not mapped within 10 s;"
                                 << "trayer" << tray.state() << tray.readAllStandardError().right(2000)
                                 << "windows:" << tree.right(2000);
    }
    QThread::msleep(300);
    ok = ok && mapped;
}

VirtualDisplay::~VirtualDisplay()
{
    for (QProcess* p : {&tray, &xvfb}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000)) {
                p->kill();
                p->waitForFinished(3000);
            }
        }
    }
}

HubProcess::HubProcess(const HubFolder& f, const QString& d) : folder(f), display(d) {}

HubProcess::~HubProcess() { stop(); }

bool HubProcess::start(int port, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    proc.setProcessEnvironment(environment);
    proc.setWorkingDirectory(folder.path());
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start(folder.filePath("VireonixHub"), arguments);
    if (!proc.waitForStarted(10000))
        return false;
    if (port == 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 20000 && proc.state() == QProcess::Running) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
        if (probe.waitForConnected(200)) {
            probe.abort();
            return true;
        }
        proc.waitForFinished(50);
    }
    return false;
}

HubRun HubProcess::finish(int timeoutMs)
{
    HubRun run;
    if (!proc.waitForFinished(timeoutMs)) {
        run.output = "did not end: " + QString::fromLocal8Bit(proc.readAll());
        return run;
    }
    run.crashed = proc.exitStatus() != QProcess::NormalExit;
    run.exitCode = proc.exitCode();
    run.output = QString::fromLocal8Bit(proc.readAll());
    return run;
}

void HubProcess::stop()
{
    if (proc.state() == QProcess::NotRunning)
        return;
    proc.terminate();
    if (!proc.waitForFinished(5000)) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

QString hubLogs()
{
    QString text;
    const QDir dir(vx::machineDataFolder() + "/Velk/Log");
    for (const QFileInfo& file : dir.entryInfoList({"VireonixHub*"}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile f(file.absoluteFilePath());
        if (f.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(f.readAll());
    }
    return text;
}

bool waitForLog(const QString& text, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (hubLogs().contains(text))
            return true;
        pump(50);
        QThread::msleep(50);
    }
    return hubLogs().contains(text);
}

Arg i32(qint32 v) { return {'i', v}; }
Arg i64(qint64 v) { return {'h', v}; }
Arg str(const QByteArray& v) { return {'s', v}; }
Arg chr(char v) { return {'c', static_cast<int>(v)}; }
Arg boolean(bool v) { return {v ? 'T' : 'F', v}; }

namespace {

void writeArg(osc::OutboundPacketStream& stream, const Arg& arg)
{
    switch (arg.tag) {
    case 'i':
        stream << static_cast<osc::int32>(arg.value.toInt());
        break;
    case 'h':
        stream << static_cast<osc::int64>(arg.value.toLongLong());
        break;
    case 's':
        stream << arg.value.toByteArray().constData();
        break;
    case 'c':
        stream << static_cast<char>(arg.value.toInt());
        break;
    default:
        stream << arg.value.toBool();
        break;
    }
}

} // namespace

QByteArray oscMessage(const char* address, const QList<Arg>& args)
{
    qint64 size = 1000;
    for (const Arg& a : args)
        size += 16 + (a.tag == 's' ? a.value.toByteArray().size() : 0);
    std::vector<char> buffer(static_cast<size_t>(size));
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginMessage(address);
    for (const Arg& a : args)
        writeArg(stream, a);
    stream << osc::EndMessage;
    return QByteArray(stream.Data(), static_cast<int>(stream.Size()));
}

QByteArray oscBundle(const QList<QByteArray>& messages)
{
    QByteArray out("#bundle\0", 8);
    out += QByteArray(8, '\0');
    out[15] = 1; // time tag "immediately"
    for (const QByteArray& m : messages) {
        QByteArray size(4, '\0');
        qToBigEndian<qint32>(m.size(), size.data());
        out += size + m;
    }
    return out;
}

QByteArray nestedBundle(int depth, const QByteArray& message)
{
    // Written outside in: each level is a bundle header, its time tag and the size of the level below.
    constexpr int kLevel = 20;
    QByteArray out;
    out.reserve(depth * kLevel + message.size());
    for (int level = depth; level >= 1; --level) {
        out.append("#bundle\0", 8);
        out.append(QByteArray("\0\0\0\0\0\0\0\1", 8));
        QByteArray size(4, '\0');
        qToBigEndian<qint32>((level - 1) * kLevel + message.size(), size.data());
        out += size;
    }
    return out + message;
}

QByteArray sendDataMessage(qint32 source, qint32 target, qint64 messageID, const QByteArray& type,
                           const QList<qint32>& dims, const QByteArray& data)
{
    const size_t size = 1000 + 16 * static_cast<size_t>(dims.size()) + 8 * static_cast<size_t>(data.size());
    std::vector<char> buffer(size);
    osc::OutboundPacketStream stream(buffer.data(), buffer.size());
    stream << osc::BeginMessage("/sendData") << static_cast<osc::int32>(source) << static_cast<osc::int32>(target)
           << static_cast<osc::int64>(messageID) << type.constData() << static_cast<osc::int32>(dims.size());
    for (qint32 d : dims)
        stream << static_cast<osc::int32>(d);
    stream << static_cast<osc::int32>(data.size());
    for (char c : data)
        stream << c;
    stream << osc::EndMessage;
    return QByteArray(stream.Data(), static_cast<int>(stream.Size()));
}

std::string Reply::describe() const
{
    if (!isOsc)
        return "frame " + raw.toHex(' ').left(200).toStdString();
    QStringList parts{QString::fromUtf8(address)};
    for (const Arg& a : args)
        parts << QString(QLatin1Char(a.tag)) + ":" + (a.tag == 's' ? QString::fromUtf8(a.value.toByteArray())
                                                                   : a.value.toString());
    return parts.join(' ').toStdString();
}

TlsClient::TlsClient(const HubFolder& folder, bool withClientCertificate)
{
    QSslConfiguration configuration = sock.sslConfiguration();
    configuration.setCaCertificates(QSslCertificate::fromPath(folder.filePath("Corvane.crt")));
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    if (withClientCertificate) {
        configuration.setLocalCertificate(QSslCertificate::fromPath(folder.filePath("CorvaneClient.crt")).value(0));
        QFile key(folder.filePath("CorvaneClient.key"));
        key.open(QIODevice::ReadOnly);
        configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    }
    sock.setSslConfiguration(configuration);
}

bool TlsClient::connectTo(int port, int timeoutMs)
{
    sock.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    return sock.waitForEncrypted(timeoutMs);
}

bool TlsClient::sendRaw(const QByteArray& bytes)
{
    if (sock.write(bytes) != bytes.size())
        return false;
    return sock.flush() || sock.bytesToWrite() == 0;
}

bool TlsClient::sendFrame(const QByteArray& packet)
{
    QByteArray frame(4, '\0');
    qToBigEndian<qint32>(packet.size(), frame.data());
    return sendRaw(frame + packet);
}

bool TlsClient::sendFrame64(const QByteArray& packet)
{
    QByteArray frame(8, '\0');
    qToBigEndian<qint64>(packet.size(), frame.data());
    return sendRaw(frame + packet);
}

bool TlsClient::readFrame(QByteArray& payload, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (buffer.size() >= 4) {
            const qint32 length = qFromBigEndian<qint32>(buffer.constData());
            if (buffer.size() >= 4 + length) {
                payload = buffer.mid(4, length);
                buffer.remove(0, 4 + length);
                return true;
            }
        }
        if (deadline.hasExpired() || sock.state() != QAbstractSocket::ConnectedState)
            return false;
        if (sock.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            buffer += sock.readAll();
    }
}

bool TlsClient::readReply(Reply& reply, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (buffer.size() >= 4) {
            const qint32 length = qFromBigEndian<qint32>(buffer.constData());
            if (buffer.size() >= 4 + length) {
                reply = Reply();
                reply.raw = buffer.mid(4, length);
                buffer.remove(0, 4 + length);
                try {
                    const osc::ReceivedPacket packet(reply.raw.constData(), reply.raw.size());
                    const osc::ReceivedMessage message(packet);
                    reply.address = message.AddressPattern();
                    for (auto it = message.ArgumentsBegin(); it != message.ArgumentsEnd(); ++it) {
                        Arg a{it->TypeTag(), {}};
                        switch (it->TypeTag()) {
                        case 'i':
                            a.value = static_cast<qint32>(it->AsInt32());
                            break;
                        case 'h':
                            a.value = static_cast<qint64>(it->AsInt64());
                            break;
                        case 's':
                            a.value = QByteArray(it->AsString());
                            break;
                        case 'c':
                            a.value = static_cast<int>(static_cast<unsigned char>(it->AsChar()));
                            break;
                        default:
                            break;
                        }
                        reply.args << a;
                    }
                    reply.isOsc = reply.address.startsWith('/');
                } catch (...) {
                    reply.isOsc = false;
                }
                return true;
            }
        }
        if (deadline.hasExpired() || sock.state() != QAbstractSocket::ConnectedState)
            return false;
        if (sock.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            buffer += sock.readAll();
    }
}

bool TlsClient::waitFor(const QByteArray& address, Reply& reply, int timeoutMs, QList<Reply>* skipped)
{
    QDeadlineTimer deadline(timeoutMs);
    while (readReply(reply, static_cast<int>(qMax<qint64>(1, deadline.remainingTime())))) {
        if (reply.address == address)
            return true;
        if (skipped)
            *skipped << reply;
    }
    return false;
}

bool TlsClient::waitForClose(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (sock.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        if (sock.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime()))))
            buffer += sock.readAll();
    }
    return sock.state() != QAbstractSocket::ConnectedState;
}

} // namespace hubtest
