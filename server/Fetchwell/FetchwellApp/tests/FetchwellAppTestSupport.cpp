#include "FetchwellAppTestSupport.h"

#include <fetchwellapp/FetchwellPipeManager.h>

#include <commonconfig/StoredPassword.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/Folders.h>
#include <platform/LocalPipe.h>
#include <testdatabase/CommonConfigWriter.h>
#include <vireonixservercommon/PipeReader.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

namespace fwtest {

FetchwellEnvironment::FetchwellEnvironment(vx::test::Backend backend)
    : db(std::make_unique<vx::test::StoreDatabase>(backend))
    , fakeHost(std::make_unique<vx::test::FakeHostService>())
{
}

FetchwellEnvironment::~FetchwellEnvironment()
{
    fakeHost->stop();
    // The error sender is one instance for the whole test process, so it is dropped here rather
    // than carried into the next environment.
    HTTPErrorSender::destroyInstance();
}

QString FetchwellEnvironment::configPath() const { return dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini"; }

QString FetchwellEnvironment::cachePath() const { return dataFolder() + "/FileCache"; }

void FetchwellEnvironment::setConfig(const QString& key, const QString& value)
{
    QSettings s(configPath(), QSettings::IniFormat);
    s.setValue(key, value);
    // Writes the change to disk now, so that a separate process opening the file finds it.
    s.sync();
}

void FetchwellEnvironment::removeConfig(const QString& key)
{
    QSettings s(configPath(), QSettings::IniFormat);
    s.remove(key);
    s.sync();
}

// Values are bound by position, the first to the first question mark, so their order must follow
// the SQL text.
bool FetchwellEnvironment::exec(const QString& sql, const QList<QVariant>& values)
{
    QSqlQuery query(db->verifier().database);
    if (!query.prepare(sql))
        return false;
    for (const QVariant& v : values)
        query.addBindValue(v);
    const bool ok = query.exec();
    // The commit makes the change visible to other connections, such as the one the program under
    // test opens.
    if (ok && db->verifier().database.driver()->hasFeature(QSqlDriver::Transactions))
        db->verifier().database.commit();
    return ok;
}

QString sendingTimeIn(int seconds)
{
    // Only the time of day is returned, so it wraps at midnight: 20 seconds after 23:59:50 gives
    // 00:00:10.
    return QDateTime::currentDateTime().addSecs(seconds).time().toString("hh:mm:ss");
}

// Takes the first matching line: "first marker upload in 250 ms." gives 250. Logs without such a
// line give -1, which no real delay can be.
qint64 firstUploadDelayMs(const QString& logs)
{
    static const QRegularExpression line("first marker upload in (\\d+) ms\\.");
    const QRegularExpressionMatch match = line.match(logs);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QString FetchwellEnvironment::logs() const
{
    return vx::test::readJoinedFiles(logFolder(), "Fetchwell*.log");
}

namespace {
quint16 freePort()
{
    QTcpServer server;
    // Port 0 lets the system pick an unused port. The socket closes on return, which frees the
    // number for another process to bind.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}
} // namespace

// Builds the surroundings in order of dependence: the database, the certificates, the host that
// uses them, then the configuration that names them all. It stops at the first failure, and error
// must not be null, since it is written without a check.
bool FetchwellEnvironment::prepare(QString* error)
{
    QString reason;
    if (!data.isValid()) {
        *error = "no data folder";
        return false;
    }
    if (!db->prepare(&reason)) {
        *error = "database: " + reason;
        return false;
    }
    // The host is started only if the certificates were generated, and either step leaves its
    // message in reason.
    if (!certs.generate(data.filePath("pki"), reason) || !fakeHost->start(certs, reason)) {
        *error = "host: " + reason;
        return false;
    }
    // The server's certificate as the installation's PKCS#12 file.
    const QString serverPfx = data.filePath("pki/ServerCertificate.pfx");
    // QProcess::execute() returns a negative value if openssl cannot be started or crashes, so
    // testing for anything but 0 covers those cases too.
    const int pkcs = QProcess::execute("openssl", {"pkcs12", "-export", "-in", certs.serverCertificateFile, "-inkey",
                                                   certs.serverKeyFile, "-out", serverPfx, "-passout", "pass:spytest"});
    if (pkcs != 0) {
        *error = "openssl pkcs12 failed";
        return false;
    }
    spy = freePort();
    const DBConnectionArgs args = db->args();
    const bool firebird = db->backend() == vx::test::Backend::Firebird;
    QDir().mkpath(cachePath());
    // The common configuration of the server programs, then Fetchwell's own keys.
    const bool written = vx::test::writeConfigFile(
        configPath(),
        [&](QSettings& s) {
            vx::test::writeDatabaseConfig(s, args, firebird);
            vx::test::writeServerConfig(s, {"7070", cachePath(), "127.0.0.1", QString::number(spy)});
            vx::test::writeEmptyStoredConfigs(s);
            s.setValue("VireonixServer/ServerCertificateFile", serverPfx);
            // This must be the same passphrase as in the openssl call above, or the PKCS#12 file
            // cannot be opened.
            s.setValue("VireonixServer/ServerCertificatePassPhrase", encryptStoredPassword("spytest"));
            s.setValue("VireonixServer/HostCACertificateFile", certs.caCertificateFile);
            s.setValue("VireonixServer/MarkerSendingTime", "01:00:00");
            s.setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting), certs.clientPkcs12File);
            s.setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting),
                       encryptStoredPassword(QString::fromLatin1(certs.clientPassPhrase)));
            s.setValue(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting), certs.caCertificateFile);
        },
        error);
    if (!written)
        return false;
    fakeHost->setReply("/haldenhost/api/v1/eeg/result", 200, "{\"result\":\"ok\"}");
    // The path matches HaldenServerLogManager::kLoggingRoute. slot_replyReceived() logs success
    // only for status 200 with a non-empty body, so the reply needs both.
    fakeHost->setReply("/haldenhost/api/v1/logging/upload", 200, "{\"result\":\"ok\"}");
    fakeHost->setReply("/haldenhost/api/v1/error", 200, "{}");
    const QString baseUrl = fakeHost->baseUrl();
    // The last colon is the one before the port, while the first belongs to the scheme. A URL
    // ending in host:8443 is split into everything up to "host" and "8443".
    const int colon = baseUrl.lastIndexOf(':');
    if (!exec("INSERT INTO vireonix_globalSettings (settingKey, settingValue) VALUES (?, ?)",
              {"HaldenHostName", baseUrl.left(colon)})
        || !exec("INSERT INTO vireonix_globalSettings (settingKey, settingValue) VALUES (?, ?)",
                 {"HaldenHostPort", baseUrl.mid(colon + 1)})) {
        *error = "global settings not written";
        return false;
    }
    return true;
}

// Gives the test the program's client identity towards the fake host. tls is reset to the default
// even when the method then returns false.
bool FetchwellEnvironment::hostTls(QSslConfiguration& tls) const
{
    tls = QSslConfiguration::defaultConfiguration();
    QFile pfx(certs.clientPkcs12File);
    QSslKey key;
    QSslCertificate certificate;
    QList<QSslCertificate> chain;
    if (!pfx.open(QIODevice::ReadOnly)
        || !QSslCertificate::importPkcs12(&pfx, &key, &certificate, &chain, certs.clientPassPhrase))
        return false;
    tls.setPrivateKey(key);
    tls.setLocalCertificate(certificate);
    // Replaces the list of CAs, so certificates are checked against the test CA and not the
    // system's.
    tls.setCaCertificates(QSslCertificate::fromPath(certs.caCertificateFile));
    return true;
}

bool WatchdogPipe::listen()
{
    const QString path = vx::localPipePath(QString::fromLatin1(FetchwellPipeManager::PipeName));
    // On Unix a crashed run leaves its socket file behind, and listen() would then fail because
    // the name is taken.
    QLocalServer::removeServer(path);
    // Socket options take effect only when set before listen().
    server.setSocketOptions(QLocalServer::UserAccessOption);
    return server.listen(path);
}

// Waits up to ms for a connection and then up to about ms again for the handshake, so a call can
// take twice that. The socket belongs to the server object, so the caller must not use it after
// the WatchdogPipe is gone. Null means a timeout or a wrong handshake.
QLocalSocket* WatchdogPipe::accept(int ms)
{
    if (!server.hasPendingConnections() && !server.waitForNewConnection(ms))
        return nullptr;
    QLocalSocket* socket = server.nextPendingConnection();
    QByteArray handshake;
    QElapsedTimer timer;
    timer.start();
    // The token may arrive in pieces, so bytes are collected until there are enough. Waiting in
    // slices of 100 ms lets the loop check the overall time.
    while (handshake.size() < vx::pipe::TokenLength && timer.elapsed() < ms) {
        if (socket->bytesAvailable() == 0)
            socket->waitForReadyRead(100);
        handshake += socket->readAll();
    }
    if (!handshake.startsWith(QByteArray(vx::pipe::HandshakeToken, vx::pipe::TokenLength)))
        return nullptr;
    return socket;
}

bool WatchdogPipe::sendStop(QLocalSocket* socket)
{
    socket->write(QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength));
    // write() only fills a buffer; waiting here pushes the token out without needing a running
    // event loop.
    return socket->waitForBytesWritten(5000);
}

FetchwellRun::FetchwellRun()
{
    proc.setProgram(vx::programFilePath("Fetchwell"));
    // The program's error output shows up in the test's own, while its standard output stays with
    // QProcess.
    proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// Keeps a failed test from leaving the program running, where it could hold the database or pipe
// during the next test.
FetchwellRun::~FetchwellRun()
{
    if (proc.state() != QProcess::NotRunning) {
        proc.kill();
        proc.waitForFinished(5000);
    }
}

bool FetchwellRun::start()
{
    proc.start();
    return proc.waitForStarted(10000);
}

// Returns -1000 if the process is still running after ms, a value apart from the -1 that main()
// uses for failed starts. The process is not killed here; the destructor does that.
int FetchwellRun::finish(int ms)
{
    if (!waitFor([this] { return proc.state() == QProcess::NotRunning; }, ms))
        return -1000;
    return proc.exitCode();
}

} // namespace fwtest
