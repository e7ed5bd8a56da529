#pragma once

#include <StoreTestSupport.h>

#include <testsupport/FakeHostService.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>
#include <testsupport/WaitFor.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>

namespace fwtest {

using vx::test::waitFor;

// Margin for a marker sending time set just before a start of Fetchwell. Fetchwell takes the
// time of day only once its start has read the database and opened its server; a sending time
// that has passed by then is (rightly) scheduled for the next day, so the margin covers a slow
// start on a loaded machine.
constexpr int kSendingMarginSecs = 20;

// The local time of day `seconds` from now as "hh:mm:ss", for VireonixServer/MarkerSendingTime.
QString sendingTimeIn(int seconds);

// The delay of the first marker upload that Fetchwell logged at start; -1 before it is logged.
qint64 firstUploadDelayMs(const QString& logs);

// A data folder, a database of layout 2.2 with the host's address, the test PKI, the fake
// host and a complete common configuration: what one start of Fetchwell needs.
class FetchwellEnvironment
{
public:
    explicit FetchwellEnvironment(vx::test::Backend backend = vx::test::Backend::Firebird);
    ~FetchwellEnvironment();

    // False with the reason when a part could not be made.
    bool prepare(QString* error);

    QString dataFolder() const { return data.dataFolder(); }
    QString configPath() const;
    QString cachePath() const;
    QString logFolder() const { return dataFolder() + "/Velk/Log"; }
    vx::test::StoreDatabase& database() { return *db; }
    vx::test::FakeHostService& host() { return *fakeHost; }
    const vx::test::TestCertificates& certificates() const { return certs; }
    quint16 spyPort() const { return spy; }
    // The host's side of a request to Fetchwell's server: the test client certificate,
    // trusting the test CA. False when the client certificate cannot be read.
    bool hostTls(QSslConfiguration& tls) const;

    void setConfig(const QString& key, const QString& value);
    void removeConfig(const QString& key);
    bool exec(const QString& sql, const QList<QVariant>& values = {});
    // Every line Fetchwell logged in this data folder.
    QString logs() const;

private:
    vx::test::TempDataFolder data;
    std::unique_ptr<vx::test::StoreDatabase> db;
    vx::test::TestCertificates certs;
    std::unique_ptr<vx::test::FakeHostService> fakeHost;
    quint16 spy = 0;
};

// The watchdog's end of the pipe.
class WatchdogPipe
{
public:
    bool listen();
    // The next client, with its handshake read; null on timeout.
    QLocalSocket* accept(int ms = 20000);
    bool sendStop(QLocalSocket* socket);
    QLocalServer server;
};

// A started Fetchwell program of the build.
class FetchwellRun
{
public:
    FetchwellRun();
    ~FetchwellRun();
    bool start();
    // Exit code once it ended, or -1000 on timeout.
    int finish(int ms = 30000);
    QProcess& process() { return proc; }

private:
    QProcess proc;
};

} // namespace fwtest
