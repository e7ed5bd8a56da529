// Start Server and Stop Server: the host check, the settings and server rows, the watchdog
// service under the supervisor and the service account's check.
#include "AdminToolDBConfig.h"
#include "AdminToolHaldenHostConfig.h"
#include "Setupdesk.h"

#include <setupdeskcore/ConfigData.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databasecreator/DatabaseCreator.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <platform/SystemLogin.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>

#include <QDir>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::FakeHostService;
using vx::test::LogCapture;
using vx::test::MariaDbServer;
using vx::test::TestCertificates;

namespace {

// One recorded failure box. The question flag tells a box that asks for Yes or No from one that
// only reports.
struct Box
{
    vx::FailureLevel level;
    QString text;
    bool question;
};

// A started wizard on the tests' supervisor; every box recorded, questions answered `answer`.
struct Tool
{
    // The service factory, the wait and the box hook are in place before initialize() runs, so
    // that boxes shown during start-up are recorded as well. The check is an EXPECT because
    // googletest's ASSERT macros return from the function and cannot be used in a constructor.
    Tool()
    {
        Setupdesk::setServiceControlForTests(
            [] { return std::make_unique<vx::ServiceControl>(vx::ServiceControl::Backend::Supervisor); });
        Setupdesk::setServiceWaitMsForTests(200);
        // The hook keeps a pointer to this object and reads answer at the time of each question,
        // so a test can change the answer between two steps.
        vx::setFailureBoxHook([this](vx::FailureLevel level, const QString&, const QString& text, bool question) {
            boxes.push_back({level, text, question});
            return answer;
        });
        EXPECT_TRUE(window.initialize());
    }
    // Runs before the members are destroyed, so no box can reach the hook once boxes is gone. The
    // other settings are static too and would otherwise carry over into the next test; the wait
    // goes from 200 back to 5000 ms.
    ~Tool()
    {
        vx::setFailureBoxHook({});
        vx::setLoginPromptHook({});
        Setupdesk::setServiceControlForTests({});
        Setupdesk::setServiceWaitMsForTests(5000);
    }
    QStringList texts() const
    {
        QStringList all;
        for (const Box& b : boxes)
            all << b.text;
        return all;
    }

    // Members are built in the order of declaration and destroyed in reverse, so the temporary
    // data folder is there before the window and outlasts it. Keep it first.
    vx::test::TempDataFolder data;
    Setupdesk window;
    std::vector<Box> boxes;
    bool answer = false;
};

// The certificates are generated once for the suite and shared by its tests through the static
// pointers. Each test starts its own host with them and calls useCertificates() to give the tool
// the matching client side.
class HostCheck : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pki = new QTemporaryDir;
        certificates = new TestCertificates;
        QString error;
        ASSERT_TRUE(certificates->generate(pki->path(), error)) << error.toStdString();
    }
    // The certificate files lie in the folder of pki, so the folder goes last.
    static void TearDownTestSuite()
    {
        delete certificates;
        delete pki;
    }
    // Writes the client certificate, its pass phrase and the root certificate into the common
    // settings. Tests call it after building their Tool, which brings the temporary data folder.
    // The pass phrase is stored encrypted, like the database password.
    void useCertificates()
    {
        auto s = openCommonSettings();
        s->setValue(HTTPErrorSender::kClientCertificateFileSetting, certificates->clientPkcs12File);
        s->setValue(HTTPErrorSender::kClientCertificatePassPhraseSetting,
                    encryptStoredPassword(QString::fromLatin1(certificates->clientPassPhrase)));
        s->setValue(HTTPErrorSender::kRootCertificateFileSetting, certificates->caCertificateFile);
    }
    static QTemporaryDir* pki;
    static TestCertificates* certificates;
};
QTemporaryDir* HostCheck::pki = nullptr;
TestCertificates* HostCheck::certificates = nullptr;

} // namespace

// Two results are kept apart here. canConnectToHaldenHost() returns true when the attempt was
// made, even if the answer is a 404, while hostIsReachable() gives the verdict on that answer.
TEST_F(HostCheck, OnlyA200WithABodyCountsAndALateAnswerNever)
{
    Tool tool;
    useCertificates();
    FakeHostService host;
    QString error;
    ASSERT_TRUE(host.start(*certificates, error)) << error.toStdString();
    const QString url = host.baseUrl();
    tool.window.model()->setHostServiceName(url.left(url.lastIndexOf(':')));
    tool.window.model()->setHostServicePort(QString::number(host.port()));
    tool.window.model()->setServerUserName(QStringLiteral("svc-user"));

    struct Case
    {
        const char* name;
        int status;
        QByteArray body;
        bool reachable;
    };
    // The first case meets both conditions; each of the others breaks exactly one of them, the
    // body or the status.
    const Case cases[] = {{"200 with a body", 200, "{\"version\":\"1\"}", true},
                          {"200 empty", 200, "", false},
                          {"404 with a body", 404, "not here", false}};
    for (const Case& c : cases) {
        host.clearRequests();
        host.setReply("/haldenhost/api/version", c.status, c.body);
        ASSERT_TRUE(tool.window.canConnectToHaldenHost()) << c.name;
        EXPECT_EQ(tool.window.hostIsReachable(), c.reachable) << c.name;
        // Exactly one request per attempt, so a bad answer is not followed by a silent retry.
        ASSERT_EQ(host.requests().size(), 1) << c.name;
    }
    // The requests are cleared before each case, so this is the one sent for the last case, the
    // 404. The checks below pin down what the host gets to see, including the client certificate.
    const auto request = host.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/haldenhost/api/version");
    EXPECT_EQ(request.header("Content-Length"), "0");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("username"), "svc-user");
    EXPECT_TRUE(request.hasHeader("Last-Modified"));
    EXPECT_EQ(request.clientCertificateSubject, QString::fromLatin1(TestCertificates::kClientCommonName));

    // Without a server user name the header is still sent, with an empty value.
    for (const QString& name : {QString(), QStringLiteral("")}) {
        host.clearRequests();
        tool.window.model()->setServerUserName(name);
        ASSERT_TRUE(tool.window.canConnectToHaldenHost());
        ASSERT_EQ(host.requests().size(), 1);
        EXPECT_TRUE(host.requests().first().hasHeader("username")) << "null name: " << name.isNull();
        EXPECT_EQ(host.requests().first().header("username"), "");
    }

    // A reachable verdict does not survive into the next attempt, and an answer after 3 s
    // does not count.
    host.setReply("/haldenhost/api/version", 200, "{\"version\":\"1\"}");
    ASSERT_TRUE(tool.window.canConnectToHaldenHost());
    ASSERT_TRUE(tool.window.hostIsReachable());
    // The attempt before ended as reachable. With the reply held back the new attempt still
    // returns true, but the old verdict has to be gone.
    host.holdReplies("/haldenhost/api/version");
    ASSERT_TRUE(tool.window.canConnectToHaldenHost());
    EXPECT_FALSE(tool.window.hostIsReachable());
    host.releaseHeldReplies();
    // Runs the event loop for 500 ms so that the released answer can arrive and be handled;
    // without it the last check would pass merely because nothing had been processed yet.
    QTest::qWait(500);
    EXPECT_FALSE(tool.window.hostIsReachable());

    // No request in plain text.
    host.clearRequests();
    tool.window.model()->setHostServiceName(QStringLiteral("http://127.0.0.1"));
    LogCapture log;
    // Here the attempt itself is refused: the call returns false, and the host, which is still
    // running, has seen no request.
    EXPECT_FALSE(tool.window.canConnectToHaldenHost());
    EXPECT_FALSE(tool.window.hostIsReachable());
    EXPECT_TRUE(host.requests().isEmpty());
}

// The third argument of start() gives the host a certificate the tool does not accept. The reply
// set below is a 200 with a body, so a reachable verdict could only be prevented by the failed TLS
// handshake.
TEST_F(HostCheck, AnUntrustedHostCertificateIsLoggedAndNotReachable)
{
    Tool tool;
    useCertificates();
    FakeHostService host;
    QString error;
    ASSERT_TRUE(host.start(*certificates, error, true)) << error.toStdString();
    host.setReply("/haldenhost/api/version", 200, "{}");
    const QString url = host.baseUrl();
    tool.window.model()->setHostServiceName(url.left(url.lastIndexOf(':')));
    tool.window.model()->setHostServicePort(QString::number(host.port()));
    // Must exist before the attempt, since the error is logged while that runs.
    LogCapture log;
    ASSERT_TRUE(tool.window.canConnectToHaldenHost());
    EXPECT_FALSE(tool.window.hostIsReachable());
    EXPECT_TRUE(log.contains(QStringLiteral("Setupdesk::slot_sslErrors() - received error: "), QtCriticalMsg))
        << log.joined().toStdString();
}

// The scripts are compared line by line because their order matters: the restart rules are set
// before the service starts, and the service is stopped before it is deleted.
TEST(ServiceScripts, LinesAndQuotedPathsAsTheServiceLayerRunsThem)
{
    // Only the segment with a space gets quotes, not the whole path, and a closing slash is added.
    EXPECT_EQ(Setupdesk::quotePathSegments(QStringLiteral("/opt/Program Files/Tool")),
              QStringLiteral("/opt/\"Program Files\"/Tool/"));
    // The sc command needs the space after "reset=" and "actions=". The reset time is in seconds
    // and the delays are in milliseconds, so each of the three restarts comes after 5 s.
    EXPECT_EQ(Setupdesk::buildInstallScript(),
              QStringList({"@echo off",
                           "sc failure \"Vireonix Server Watchdog\" reset= 30 actions= restart/5000/restart/5000/restart/5000",
                           "sc start \"Vireonix Server Watchdog\"", "exit /B 0"}));
    EXPECT_EQ(Setupdesk::buildRemoveScript(),
              QStringList({"@echo off", "sc stop \"Vireonix Server Watchdog\"", "sc delete \"Vireonix Server Watchdog\"",
                           "exit /B 0"}));
    // Only the length of the name is fixed here, not its text.
    EXPECT_EQ(Setupdesk::scriptFileName().size(), 44);
}

// Each case must end in one box and leave no trace: no service record on disk, no password in the
// log and no running watchdog.
TEST(ServiceAccount, CancelledWrongOrForeignCredentialsCreateNothing)
{
    Tool tool;
    const QString current = Setupdesk::getCurrentWindowsUser();
    ASSERT_FALSE(current.isEmpty());
    struct Case
    {
        const char* name;
        bool accept;
        QString user;
    };
    // The cancelled case fills in the right user but returns false, so filled fields alone must
    // not count as consent. The last case needs a name that differs only in case: "anna" becomes
    // "ANNA", and a name already in capitals such as "ANNA" becomes "anna".
    const Case cases[] = {{"cancelled", false, current},
                          {"wrong password", true, current},
                          {"foreign account", true, QStringLiteral("someone-else")},
                          {"case differs", true, current.toUpper() == current ? current.toLower() : current.toUpper()}};
    for (const Case& c : cases) {
        tool.boxes.clear();
        // Set anew in each turn because it refers to that turn's c. The Tool's destructor removes
        // the last one.
        vx::setLoginPromptHook([&](QString& user, QString& password) {
            user = c.user;
            password = QStringLiteral("not-the-password");
            return c.accept;
        });
        LogCapture log;
        EXPECT_FALSE(tool.window.startWatchdog()) << c.name;
        ASSERT_EQ(tool.boxes.size(), 1u) << c.name;
        EXPECT_TRUE(tool.boxes[0].text.startsWith(QStringLiteral("The user under which the Vireonix server should run: ")))
            << c.name;
        // This is the supervisor's record of the service; its absence shows that the credentials
        // are checked before the service is created.
        EXPECT_FALSE(QFile::exists(vx::machineDataFolder() + "/Velk/vireonix-server-watchdog.supervisor")) << c.name;
        EXPECT_FALSE(log.joined().contains(QStringLiteral("not-the-password"))) << c.name;
        QString status;
        EXPECT_FALSE(tool.window.isWatchdogRunning(status));
    }
}

TEST(ServerStart, TheSettingsAndServerRowsAreWrittenThenUpdated)
{
    VX_REQUIRE_MARIADB(server);
    // A name of its own keeps this database apart from those of other tests on the same server.
    const QString name = MariaDbServer::uniqueName("setupdesk2");
    ASSERT_TRUE(server.createDatabase(name));
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server.args(name), error), 0) << error.toStdString();
    // Takes out the three rows that writeData() is to write, so the first call has to insert them
    // and the second has to update them.
    ASSERT_TRUE(server.execAsRoot(QString("DELETE FROM `%1`.vireonix_globalSettings WHERE settingKey IN "
                                          "('HaldenHostName', 'HaldenHostPort', 'calculationServer')")
                                      .arg(name)));
    Tool tool;
    ConfigData& model = *tool.window.model();
    {
        // The inner block ends this settings handle before reinitialize() reads the values.
        auto s = openCommonSettings();
        s->setValue("DatabaseConfig/DatabaseDriver", "QMYSQL");
        s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", "127.0.0.1");
        s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort", QString::number(server.port()));
        s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", name);
        s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", encryptStoredPassword(server.user()));
        s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword", encryptStoredPassword(server.password()));
    }
    // The Tool was initialized before these settings were written, so the model has to read them
    // again and the page has to be told before Next can open this database.
    ASSERT_TRUE(model.reinitialize());
    tool.window.databasePage()->databaseChanged(false);
    QTest::mouseClick(tool.window.databasePage()->nextButton, Qt::LeftButton);
    ASSERT_TRUE(tool.window.isDatabaseOpen()) << tool.texts().join("\n").toStdString();

    model.setHostServiceName(QStringLiteral("https://halden.example"));
    model.setHostServicePort(QStringLiteral("8443"));
    model.setCalculationServerName(QStringLiteral("calc-1"));
    model.setFileCachePath(QStringLiteral("/srv/cache"));
    model.setSpyHost(QStringLiteral("10.0.0.5"));
    model.setSpyPort(QStringLiteral("9443"));
    ASSERT_TRUE(tool.window.writeData());
    // Queries the database on each call, so the same lambda serves after the first and after the
    // second write.
    auto rows = [&] {
        return QStringList{tool.window.getKeyInDb("HaldenHostName"), tool.window.getKeyInDb("HaldenHostPort"),
                           tool.window.getKeyInDb("calculationServer")};
    };
    EXPECT_EQ(rows(), QStringList({"https://halden.example", "8443", "calc-1"}));
    // Three kinds of update in one call: the host name stays, the port changes from 8443 to 9000,
    // and the emptied server name must overwrite "calc-1" instead of leaving the old row in place.
    model.setCalculationServerName(QString());
    model.setHostServicePort(QStringLiteral("9000"));
    ASSERT_TRUE(tool.window.writeData());
    EXPECT_EQ(rows(), QStringList({"https://halden.example", "9000", ""}));

    auto s = openCommonSettings();
    // The database values are expected twice, once in the active DatabaseConfig group and once in
    // the stored MySQL group. All are compared as text, so the flags read "true" and "false".
    const std::pair<const char*, QString> keys[] = {
        {"VireonixServer/FileCachePath", "/srv/cache"},
        {"VireonixServer/SpyHost", "10.0.0.5"},
        {"VireonixServer/SpyPort", "9443"},
        {"DatabaseConfig/DatabaseName", name},
        {"DatabaseConfig/DatabaseDriver", "QMYSQL"},
        {"DatabaseConfig/DatabasePort", QString::number(server.port())},
        {"DatabaseConfig/TrustServerCertificate", "false"},
        {"DatabaseConfig/DatabaseHostname", "127.0.0.1"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", "127.0.0.1"},
        {"DatabaseConfig/DatabaseLocation", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseLocation", ""},
        {"DatabaseConfig/storageMode", "multiuser"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseDriver", "QMYSQL"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", name},
        {"DatabaseStoredConfigs/StoredConfigMySQL/TrustServerCertificate", "false"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/UseWindowsAuthentication", "true"},
        {"VireonixServer/IsThisMachineServer", "true"},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(s->value(QString::fromLatin1(key)).toString(), value) << key;
    // User and password are stored encrypted and can only be compared after decryption. One is
    // taken from each of the two groups.
    EXPECT_EQ(decryptStoredPassword(s->value("DatabaseConfig/DatabaseUser").toString()), server.user());
    EXPECT_EQ(decryptStoredPassword(s->value("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword").toString()),
              server.password());
}

// The settings checked here are ones that a successful start writes, as the rows test shows; after
// a failed host check they must not have been touched.
TEST_F(HostCheck, AnUnreachableHostStopsTheStartBeforeAnythingIsWritten)
{
    Tool tool;
    useCertificates();
    QTcpServer probe; // a port on which nothing listens
    // Port 0 lets the system choose a free port. Closing the server frees it again, so a
    // connection to that port is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString deadPort = QString::number(probe.serverPort());
    probe.close();
    ConfigData& model = *tool.window.model();
    model.setHostServiceName(QStringLiteral("https://127.0.0.1"));
    model.setHostServicePort(deadPort);
    model.setFileCachePath(QStringLiteral("/srv/cache"));
    tool.window.slot_runServer();
    const QString unreachable = QStringLiteral("Could not connect to the Halden\u2122 Nimbra. Check configuration and try again.");
    // An assertion and not an expectation, because front() and back() on an empty vector are
    // undefined.
    ASSERT_FALSE(tool.boxes.empty());
    EXPECT_TRUE(tool.boxes.front().question); // the quit question comes before the verdict
    EXPECT_EQ(tool.boxes.back().text, unreachable);
    auto s = openCommonSettings();
    EXPECT_NE(s->value("VireonixServer/IsThisMachineServer").toString(), "true");
    EXPECT_NE(s->value("VireonixServer/FileCachePath").toString(), "/srv/cache");
    QString status;
    EXPECT_FALSE(tool.window.isWatchdogRunning(status));

    // An empty file cache path is refused before any host test.
    tool.boxes.clear();
    // The host is still unreachable at this point, yet the single box is about the empty field.
    // Neither the quit question nor the host message appears, which proves that the fields are
    // checked first.
    model.setFileCachePath(QString());
    tool.window.slot_runServer();
    ASSERT_EQ(tool.boxes.size(), 1u);
    EXPECT_EQ(tool.boxes[0].text, QStringLiteral("FileCache location, Halden hostname or Halden port can not be empty."));
}
