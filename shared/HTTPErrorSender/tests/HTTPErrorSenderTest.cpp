#include <httperrorsender/HTTPErrorSender.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using vx::test::FakeHostService;
using vx::test::LogCapture;
using vx::test::RecordedRequest;
using vx::test::TestCertificates;

namespace {

const char* const kErrorPath = "/haldenhost/api/v1/error";

class HTTPErrorSenderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        pkiDir = new QTemporaryDir;
        certs = new TestCertificates;
        QString error;
        ASSERT_TRUE(certs->generate(pkiDir->path(), error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        delete certs;
        delete pkiDir;
    }

    void SetUp() override { prepare(); }

    // A fresh configuration folder, database and host service, configured to work.
    void prepare()
    {
        HTTPErrorSender::destroyInstance();
        admin.closeDatabase();
        host.stop();
        settingRows = 0;
        folder.reset();
        db.reset();
        folder = std::make_unique<vx::test::TempDataFolder>();
        db = std::make_unique<vx::test::FirebirdTestDatabase>();
        vx::test::ensureFirebirdEnvironment();
        QString error;
        ASSERT_TRUE(host.start(*certs, error)) << error.toStdString();
        host.setReply(kErrorPath, 200, "{}");
        host.setReply("/logger", 200);
        ASSERT_TRUE(db->create());
        ASSERT_TRUE(admin.openDatabase(db->args(), QStringLiteral("HTTPErrorSenderTestAdmin"), false));
        exec(QStringLiteral("CREATE TABLE vireonix_globalSettings (settingID INTEGER PRIMARY KEY, "
                            "settingKey VARCHAR(20), settingValue BLOB SUB_TYPE TEXT)"));
        addSetting(QStringLiteral("HaldenHostName"), QStringLiteral(" https://127.0.0.1 "));
        addSetting(QStringLiteral("HaldenHostPort"), QString::number(host.port()));
        addSetting(QStringLiteral("ViewerUserName"), encryptStoredPassword(QStringLiteral("VireonixViewer")));
        addSetting(QStringLiteral("ServerUserName"), encryptStoredPassword(QStringLiteral("VireonixServer")));

        QString location = db->folder();
        location.chop(1);
        setConfig(QStringLiteral("DatabaseConfig/DatabaseLocation"), location);
        setConfig(QStringLiteral("DatabaseConfig/DatabaseName"), QFileInfo(db->filePath()).fileName());
        setConfig(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting), certs->clientPkcs12File);
        setConfig(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting),
                  encryptStoredPassword(QString::fromLatin1(certs->clientPassPhrase)));
        setConfig(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting), certs->caCertificateFile);
    }

    void TearDown() override { HTTPErrorSender::destroyInstance(); }

    void exec(const QString& sql)
    {
        QSqlQuery query(admin.database);
        QString error;
        ASSERT_TRUE(admin.executeSelectQuery(sql, query, error)) << error.toStdString();
    }
    void addSetting(const QString& key, const QString& value)
    {
        int id = 0;
        QString error;
        ASSERT_TRUE(admin.executeInsertQuery(QStringLiteral("vireonix_globalSettings"), false, QString(),
                                             {QStringLiteral("settingID"), QStringLiteral("settingKey"),
                                              QStringLiteral("settingValue")},
                                             {++settingRows, key, value}, id, error))
            << error.toStdString();
    }
    void setConfig(const QString& key, const QVariant& value)
    {
        auto settings = openCommonSettings();
        settings->setValue(key, value);
    }

    HTTPErrorSender* configuredSender(bool server = false)
    {
        HTTPErrorSender* sender = HTTPErrorSender::getInstance(server);
        EXPECT_NE(sender, nullptr);
        EXPECT_TRUE(sender && sender->isConfigured());
        return sender;
    }

    // Runs the event loop until `count` requests reached the host and their replies came back.
    void settle(int count) { EXPECT_TRUE(host.waitForRequests(count)); QTest::qWait(50); }

    static QTemporaryDir* pkiDir;
    static TestCertificates* certs;
    std::unique_ptr<vx::test::TempDataFolder> folder;
    std::unique_ptr<vx::test::FirebirdTestDatabase> db;
    FakeHostService host;
    DatabaseConn admin;
    int settingRows = 0;
};

QTemporaryDir* HTTPErrorSenderTest::pkiDir = nullptr;
TestCertificates* HTTPErrorSenderTest::certs = nullptr;

TEST_F(HTTPErrorSenderTest, PostsErrorReportWithClientCertificateAndHeaders)
{
    struct Case
    {
        bool server;
        QByteArray userName;
    };
    for (const Case& c : {Case{false, "VireonixViewer"}, Case{true, "VireonixServer"}}) {
        SCOPED_TRACE(c.server);
        host.clearRequests();
        LogCapture log;
        HTTPErrorSender* sender = configuredSender(c.server);
        ASSERT_NE(sender, nullptr);
        sender->slot_sendError(QStringLiteral("databaseError"), QStringLiteral("Query failed"),
                               QStringLiteral("detail \"quoted\" & more"), QStringLiteral("HTTPFileManager"));
        settle(1);
        ASSERT_EQ(host.requests().size(), 1);
        const RecordedRequest request = host.requests().first();
        EXPECT_EQ(request.method, QByteArray("POST"));
        EXPECT_EQ(request.target, QByteArray("/haldenhost/api/v1/error?"));
        EXPECT_EQ(request.clientCertificateSubject, QString::fromLatin1(TestCertificates::kClientCommonName));
        EXPECT_EQ(request.header("username"), c.userName);
        EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d \\d\\d SS \\S+$"))
                        .match(QString::fromUtf8(request.header("Last-Modified")))
                        .hasMatch())
            << request.header("Last-Modified").toStdString();
        EXPECT_EQ(request.body, QByteArray("{\n"
                                           "    \"detail\": \"detail \\\"quoted\\\" & more\",\n"
                                           "    \"instance\": \"HTTPFileManager\",\n"
                                           "    \"title\": \"Query failed\",\n"
                                           "    \"type\": \"databaseError\"\n"
                                           "}\n"));
        EXPECT_FALSE(log.contains(QStringLiteral("HTTPErrorSender"), QtWarningMsg)) << log.joined().toStdString();
        HTTPErrorSender::destroyInstance();
    }
}

TEST_F(HTTPErrorSenderTest, LongDetailIsCutToFitTheMaximumRequestSize)
{
    setConfig(QStringLiteral("HaldenCommonConfig/MaxServerRequestSize"), QStringLiteral("1000"));
    const QString detail(2900, QLatin1Char('d'));
    // Pad the instance so that the serialised body has exactly 3000 bytes.
    QJsonObject probe{{QStringLiteral("type"), QStringLiteral("t")},
                      {QStringLiteral("title"), QStringLiteral("x")},
                      {QStringLiteral("detail"), detail},
                      {QStringLiteral("instance"), QString()}};
    const int overhead = QJsonDocument(probe).toJson().size();
    ASSERT_LT(overhead, 3000);
    const QString instance(3000 - overhead, QLatin1Char('i'));
    probe.insert(QStringLiteral("instance"), instance);
    ASSERT_EQ(QJsonDocument(probe).toJson().size(), 3000);

    HTTPErrorSender* sender = configuredSender();
    ASSERT_NE(sender, nullptr);
    sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), detail, instance);
    settle(1);
    ASSERT_EQ(host.requests().size(), 1);
    const QJsonObject sent = QJsonDocument::fromJson(host.requests().first().body).object();
    EXPECT_EQ(sent.value(QStringLiteral("detail")).toString(), QString(483, QLatin1Char('d')) + QStringLiteral("..."));
    EXPECT_EQ(sent.value(QStringLiteral("instance")).toString(), instance);
}

TEST_F(HTTPErrorSenderTest, LogLinesArePutWithTheMessageEncodedAsOneQueryValue)
{
    setConfig(QStringLiteral("VireonixServer/ServerHTTPLoggerHost"), QStringLiteral("https://127.0.0.1"));
    setConfig(QStringLiteral("VireonixServer/ServerHTTPLoggerPort"), QString::number(host.port()));
    HTTPErrorSender* sender = configuredSender(true);
    ASSERT_NE(sender, nullptr);
    const QString message = QStringLiteral("a&b=c#d+e f/ä?");
    sender->slot_sendHTTPLog(message);
    settle(1);
    ASSERT_EQ(host.requests().size(), 1);
    const RecordedRequest request = host.requests().first();
    EXPECT_EQ(request.method, QByteArray("PUT"));
    EXPECT_EQ(request.path(), QByteArray("/logger"));
    EXPECT_TRUE(request.body.isEmpty());
    ASSERT_TRUE(request.query().startsWith("message="));
    EXPECT_FALSE(request.query().mid(8).contains('&'));
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(request.query().mid(8))), message);
}

TEST_F(HTTPErrorSenderTest, LoggerWithAPlainHttpAddressIsNeverContacted)
{
    // A plain listener: any connection at all would be a fallback to plain text.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    setConfig(QStringLiteral("VireonixServer/ServerHTTPLoggerHost"), QStringLiteral("http://127.0.0.1"));
    setConfig(QStringLiteral("VireonixServer/ServerHTTPLoggerPort"), QString::number(plain.serverPort()));
    HTTPErrorSender* sender = configuredSender(true);
    ASSERT_NE(sender, nullptr);
    LogCapture log;
    sender->slot_sendHTTPLog(QStringLiteral("patient 17 opened"));
    QTest::qWait(300);
    EXPECT_FALSE(plain.hasPendingConnections());
    EXPECT_TRUE(log.contains(QStringLiteral("HTTPErrorSender::slot_sendHTTPLog - the logger address is not an https"),
                             QtWarningMsg));
    EXPECT_FALSE(log.contains(QStringLiteral("patient 17")));
}

TEST_F(HTTPErrorSenderTest, LoggerNeedsHostAndPort)
{
    setConfig(QStringLiteral("VireonixServer/ServerHTTPLoggerHost"), QStringLiteral("https://127.0.0.1"));
    HTTPErrorSender* sender = configuredSender(true);
    ASSERT_NE(sender, nullptr);
    sender->slot_sendHTTPLog(QStringLiteral("dropped"));
    sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("i"));
    settle(1);
    ASSERT_EQ(host.requests().size(), 1);
    EXPECT_EQ(host.requests().first().method, QByteArray("POST"));
}

TEST_F(HTTPErrorSenderTest, IncompleteConfigurationDropsReportsAndRetries)
{
    addSetting(QStringLiteral("HaldenHostName"), QStringLiteral("https://elsewhere"));
    {
        LogCapture log;
        HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
        ASSERT_NE(sender, nullptr);
        EXPECT_FALSE(sender->isConfigured());
        for (const char* text : {"HTTPErrorSender::fetchHaldenHostName - unable to read HaldenHostName from database.",
                                 "HTTPErrorSender::readHostURLFromDatabase - unable to read values from database.",
                                 "HTTPErrorSender::configure - unable to read host URL from database.",
                                 "HTTPErrorSender::configure - configuration is not complete."})
            EXPECT_TRUE(log.contains(QString::fromLatin1(text), QtWarningMsg)) << text;
        log.clear();
        sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("i"));
        sender->slot_sendHTTPLog(QStringLiteral("line"));
        QTest::qWait(200);
        EXPECT_TRUE(host.requests().isEmpty());
        EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
    }
    exec(QStringLiteral("DELETE FROM vireonix_globalSettings WHERE settingValue = 'https://elsewhere'"));
    HTTPErrorSender* sender = configuredSender();
    ASSERT_NE(sender, nullptr);
    sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("i"));
    settle(1);
    EXPECT_EQ(host.requests().size(), 1);
}

TEST_F(HTTPErrorSenderTest, ConfigurationFailuresAreLogged)
{
    struct Case
    {
        const char* name;
        std::function<void()> breakIt;
        const char* message;
        const char* outcome;
    };
    const Case cases[] = {
        {"no database settings",
         [this] {
             setConfig(QStringLiteral("DatabaseConfig/DatabaseLocation"), QString());
             setConfig(QStringLiteral("DatabaseConfig/DatabaseName"), QString());
         },
         "HTTPErrorSender::readSettingsFile() - Database configuration is incorrect.",
         "HTTPErrorSender::configure - configuration has failed."},
        {"no user-name row", [this] { exec(QStringLiteral("DELETE FROM vireonix_globalSettings WHERE settingKey = 'ViewerUserName'")); },
         "HTTPErrorSender::fetchHaldenUserName - unable to read ServerUserName from database.",
         "HTTPErrorSender::configure - configuration is not complete."},
        {"plain http host", [this] { exec(QStringLiteral("UPDATE vireonix_globalSettings SET settingValue = 'http://127.0.0.1' WHERE settingKey = 'HaldenHostName'")); },
         "HTTPErrorSender::configure - validation of URL:http://127.0.0.1:",
         "HTTPErrorSender::configure - configuration is not complete."},
        {"empty host", [this] { exec(QStringLiteral("UPDATE vireonix_globalSettings SET settingValue = '' WHERE settingKey = 'HaldenHostName'")); },
         "HTTPErrorSender::validateURL - ",
         "HTTPErrorSender::configure - configuration is not complete."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        LogCapture log;
        HTTPErrorSender* sender = HTTPErrorSender::getInstance(false);
        ASSERT_NE(sender, nullptr);
        EXPECT_FALSE(sender->isConfigured());
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtWarningMsg)) << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.outcome), QtWarningMsg)) << log.joined().toStdString();
        sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("i"));
        QTest::qWait(100);
        EXPECT_TRUE(host.requests().isEmpty());
        prepare();
    }
}

TEST_F(HTTPErrorSenderTest, FirstCallFromWorkerThreadCreatesNothing)
{
    HTTPErrorSender* fromWorker = reinterpret_cast<HTTPErrorSender*>(1);
    LogCapture log;
    QThread* worker = QThread::create([&] { fromWorker = HTTPErrorSender::getInstance(false); });
    worker->start();
    ASSERT_TRUE(worker->wait(10000));
    delete worker;
    EXPECT_EQ(fromWorker, nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("HTTPErrorSender::configure can be properly configured only from the main thread."),
                             QtWarningMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("HTTPErrorSender::configure - configuration is not complete."), QtWarningMsg));
    EXPECT_NE(configuredSender(), nullptr);
}

TEST_F(HTTPErrorSenderTest, FailedTlsSetupSendsWithoutClientCertificateAndHostRefuses)
{
    struct Case
    {
        const char* name;
        QString key;
        QVariant value;
        const char* message;
    };
    const QString passPhraseKey = QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting);
    const Case cases[] = {
        {"missing file", QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting),
         QStringLiteral("/nonexistent/ClientCertificate.pfx"), "HTTPErrorSender::setSslConfiguration - Unable to open client certificate."},
        {"wrong pass phrase", passPhraseKey, encryptStoredPassword(QStringLiteral("not the pass phrase")),
         "HTTPErrorSender::setSslConfiguration - Unable to read client certificate."},
        {"built-in pass phrase does not fit the test certificate", passPhraseKey, QString(),
         "HTTPErrorSender::setSslConfiguration - Unable to read client certificate."},
        {"no root", QString::fromLatin1(HTTPErrorSender::kRootCertificateIssuerSetting), QStringLiteral("NoSuchRoot"),
         "HTTPErrorSender::setSSLConfiguration() - Unable to find client root certificate in system."},
    };
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restore = openCommonSettings()->value(c.key);
        setConfig(c.key, c.value);
        LogCapture log;
        HTTPErrorSender* sender = configuredSender();
        ASSERT_NE(sender, nullptr);
        sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("d"), QStringLiteral("i"));
        EXPECT_TRUE(host.waitForRefusedHandshakes(++refused));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return log.contains(QStringLiteral("HTTPErrorSender::slot_requestFinished - Got error"), QtWarningMsg); },
            10000))
            << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.message), QtWarningMsg)) << log.joined().toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("HTTPErrorSender::slot_sendError - setSslConfiguration failed."), QtWarningMsg));
        EXPECT_TRUE(host.requests().isEmpty());
        EXPECT_FALSE(log.joined().contains(QString::fromLatin1(certs->clientPassPhrase)));
        EXPECT_FALSE(log.joined().contains(QStringLiteral("ZNqq")));
        HTTPErrorSender::destroyInstance();
        setConfig(c.key, restore);
    }
}

TEST_F(HTTPErrorSenderTest, UntrustedHostIsNotContactedAndTheReasonIsLogged)
{
    QString error;
    ASSERT_TRUE(host.start(*certs, error, true)) << error.toStdString();
    exec(QStringLiteral("UPDATE vireonix_globalSettings SET settingValue = '") + QString::number(host.port())
         + QStringLiteral("' WHERE settingKey = 'HaldenHostPort'"));
    LogCapture log;
    HTTPErrorSender* sender = configuredSender();
    ASSERT_NE(sender, nullptr);
    sender->slot_sendError(QStringLiteral("t"), QStringLiteral("x"), QStringLiteral("secret detail"), QStringLiteral("i"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return log.contains(QStringLiteral("HTTPErrorSender::slot_requestFinished - Got error"), QtWarningMsg); }, 10000))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("HTTPErrorSender::slot_sslErrors - Got SSL error as network reply for HTTP "
                                            "Request. Error code: "),
                             QtWarningMsg));
    EXPECT_TRUE(log.contains(QStringLiteral("Reasons: "), QtWarningMsg)) << log.joined().toStdString();
    EXPECT_TRUE(host.requests().isEmpty());
    EXPECT_FALSE(log.joined().contains(QStringLiteral("secret detail")));
}

} // namespace
