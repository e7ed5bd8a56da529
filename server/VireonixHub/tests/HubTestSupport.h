#pragma once

// What the distributor's tests and benchmark share: a program folder of its own for each run
// (the distributor, worker copies with their scripts, configuration, key material), the real
// program started as a child process, a virtual display with a notification area, and a raw
// TLS client that writes hand-made frames.
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSslSocket>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <string>

namespace hubtest {

QString sourceDir();
int freePort();

class HubFolder
{
public:
    HubFolder();
    bool isValid() const { return ok; }
    QString path() const { return dir.path(); }
    QString filePath(const QString& name) const { return dir.path() + "/" + name; }

    // A copy of the test worker under `fileName`, playing `script` (one command a line).
    bool addWorker(const QString& fileName, const QString& script = QString());
    // "VireonixHub.xml" in Resources/; multi-user mode when portEnd is not empty.
    bool writeConfig(const QString& address, const QString& port, const QString& portEnd = QString(),
                     const QString& enabled = QStringLiteral("true"));
    bool writeRawConfig(const QByteArray& xml);

private:
    QTemporaryDir dir;
    bool ok = false;
};

// Xvfb on a free display number, optionally with trayer as the notification area.
class VirtualDisplay
{
public:
    explicit VirtualDisplay(bool withTray);
    ~VirtualDisplay();
    bool isValid() const { return ok; }
    QString display() const { return name; }

private:
    QProcess xvfb;
    QProcess tray;
    QString name;
    bool ok = false;
};

struct HubRun
{
    int exitCode = -2;
    bool crashed = false;
    QString output;
};

class HubProcess
{
public:
    explicit HubProcess(const HubFolder& folder, const QString& display = QString());
    ~HubProcess();
    // Starts the distributor and waits until it listens on `port` (0: not waited for).
    bool start(int port, const QStringList& arguments = {});
    // Waits for its end (for starts that are meant to end by themselves).
    HubRun finish(int timeoutMs = 30000);
    QProcess& process() { return proc; }
    void stop();

private:
    const HubFolder& folder;
    QString display;
    QProcess proc;
};

// Every log text VireonixHub wrote in the current data folder.
QString hubLogs();
// Waits (running the event loop) until the logs contain `text`.
bool waitForLog(const QString& text, int timeoutMs = 10000);

// One OSC argument of a request or reply.
struct Arg
{
    char tag;
    QVariant value;
};
Arg i32(qint32 v);
Arg i64(qint64 v);
Arg str(const QByteArray& v);
Arg chr(char v);
Arg boolean(bool v);

QByteArray oscMessage(const char* address, const QList<Arg>& args);
QByteArray oscBundle(const QList<QByteArray>& messages);
// `message` inside `depth` bundles, each holding the next as its one element.
QByteArray nestedBundle(int depth, const QByteArray& message);
QByteArray sendDataMessage(qint32 source, qint32 target, qint64 messageID, const QByteArray& type,
                           const QList<qint32>& dims, const QByteArray& data);

struct Reply
{
    QByteArray address;
    QList<Arg> args;
    QByteArray raw; // the frame's payload
    bool isOsc = false;
    std::string describe() const;
};

// A raw TLS client: pins the distributor's certificate, presents the folder's client pair.
class TlsClient
{
public:
    explicit TlsClient(const HubFolder& folder, bool withClientCertificate = true);
    bool connectTo(int port, int timeoutMs = 10000);
    QSslSocket& socket() { return sock; }
    bool sendFrame(const QByteArray& packet);
    // The client library's form: an 8-byte big-endian length.
    bool sendFrame64(const QByteArray& packet);
    bool sendRaw(const QByteArray& bytes);
    // The next frame's payload, undecoded.
    bool readFrame(QByteArray& payload, int timeoutMs = 10000);
    // The next reply frame, or none within the time.
    bool readReply(Reply& reply, int timeoutMs = 10000);
    // Replies until one with `address` arrives (the others are kept in `skipped`).
    bool waitFor(const QByteArray& address, Reply& reply, int timeoutMs = 10000, QList<Reply>* skipped = nullptr);
    // Whether the distributor closed the connection within the time.
    bool waitForClose(int timeoutMs = 10000);

private:
    QSslSocket sock;
    QByteArray buffer;
};

} // namespace hubtest
