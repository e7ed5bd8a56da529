/*
 * Runs HaldenHostClient against a local fake HTTPS host and checks both ends of an exchange: the
 * request the host recorded and the signals the client emitted. One set of certificates serves the
 * whole suite, while SetUp() gives each test its own settings values, host, client and SignalLog.
 * A test scripts replies on the host, calls the client, lets the event loop run through
 * waitForEvents() and compares the text lines in the log. Besides the normal routes the tests
 * cover malformed bodies, host and TLS failures, requests that cannot be built, replies out of
 * order, repeated polls and what may appear in the log output.
 */
#include <vireonixviewerhaldenhostclient/HaldenHostClient.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <testsupport/FakeHostService.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/TestCertificates.h>

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

using vx::test::FakeHostService;
using vx::test::LogCapture;
using vx::test::RecordedRequest;
using vx::test::TestCertificates;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Written out here and not taken from kApiRoot, so a change of the client's root path makes the
// tests fail.
const QByteArray kApi = "/haldenhost/api/v1";
// Expected in the username header of each recorded request, and looked for in the log output,
// where it must not appear.
const char* const kUserName = "ward-7-viewer";

// Every signal of one client as text lines, in arrival order.
class SignalLog
{
public:
    // Request notifications go to sent, answers and errors to events. Because the two are kept
    // apart, the size of events is the number of outcomes, which is what the tests wait for.
    explicit SignalLog(HaldenHostClient& client)
    {
        QObject::connect(&client, &HaldenHostClient::sig_sendRequest, [this](RequestTypes t) { sent << int(t); });
        // An error line starts with the number of its request type: a failed GUID request reads
        // "error 1: ...", a failed poll "error 9: ...".
        QObject::connect(&client, &HaldenHostClient::sig_sendError, [this](RequestTypes t, const QString& text) {
            events << QStringLiteral("error %1: %2").arg(int(t)).arg(text);
        });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessGUID,
                         [this](const QString& g) { events << QStringLiteral("guid ") + g; });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessPassCode,
                         [this](const QString& p) { events << QStringLiteral("passcode ") + p; });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessConsentStates, [this](s_Consents c) {
            events << QStringLiteral("consents %1 %2 %3")
                          .arg(c.routeDataToClinic)
                          .arg(c.sendDataToHalden)
                          .arg(c.sendAnnotationsToHalden);
        });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessDisconnect,
                         [this] { events << QStringLiteral("disconnected"); });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessRevokeConsent,
                         [this] { events << QStringLiteral("revoked"); });
        // All four values go into one arg() call, so a % in an ID cannot be taken for the next
        // placeholder. The brackets keep an empty list visible as [] and an empty entry as [,M].
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessDeviceInfo, [this](s_DeviceInformation d) {
            events << QStringLiteral("device %1 [%2] [%3] [%4]")
                          .arg(d.implantId, d.edPIds.join(QLatin1Char(',')), d.edMIds.join(QLatin1Char(',')),
                               d.tabletIds.join(QLatin1Char(',')));
        });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessDeletePatient,
                         [this] { events << QStringLiteral("deleted"); });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessLogResult,
                         [this](const QString& r) { events << QStringLiteral("logs ") + r; });
        // The bool is written as a number, so a provisioned St. Ann gives "provision St. Ann 1"
        // and one that is not ends in 0.
        QObject::connect(&client, &HaldenHostClient::sig_sendSuccessProvisionStatus, [this](s_ProvisionStatus s) {
            events << QStringLiteral("provision %1 %2").arg(s.hospitalName).arg(s.isProvisioned);
        });
        QObject::connect(&client, &HaldenHostClient::sig_sendRequestSuccessSystemReport,
                         [this](const QString& id) { events << QStringLiteral("report ") + id; });
    }

    // Runs the event loop, which the client's network work depends on, until count lines have
    // arrived since the last clear, and returns false on a timeout. More lines than asked for also
    // pass, so tests that expect an exact number check the size afterwards.
    bool waitForEvents(int count, int timeoutMs = 15000)
    {
        return QTest::qWaitFor([&] { return events.size() >= count; }, timeoutMs);
    }
    std::string text() const { return events.join(QLatin1Char('\n')).toStdString(); }

    QStringList events;
    // Filled during the request call itself, since the client emits sig_sendRequest before it
    // returns.
    QList<int> sent;
};

class HaldenHostClientTest : public ::testing::Test
{
protected:
    // Runs once before the first test. The certificate files have to exist before SetUp() writes
    // their paths into the settings, and their folder has to stay until the last test is done.
    static void SetUpTestSuite()
    {
        pkiDir = new QTemporaryDir;
        certs = new TestCertificates;
        QString error;
        ASSERT_TRUE(certs->generate(pkiDir->path(), error)) << error.toStdString();
    }
    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir also removes the folder with the certificate files, so this
        // waits until all tests have run.
        delete certs;
        delete pkiDir;
    }

    void SetUp() override
    {
        // The client gets no certificate path in SetUp(), so the certificate it shows to the host
        // is the one named in these settings. They have to be written before the first request.
        auto settings = openCommonSettings();
        settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificateFileSetting), certs->clientPkcs12File);
        settings->setValue(QString::fromLatin1(HTTPErrorSender::kClientCertificatePassPhraseSetting),
                           encryptStoredPassword(QString::fromLatin1(certs->clientPassPhrase)));
        settings->setValue(QString::fromLatin1(HTTPErrorSender::kRootCertificateFileSetting), certs->caCertificateFile);
        settings.reset();
        QString error;
        ASSERT_TRUE(host.start(*certs, error)) << error.toStdString();
        client = std::make_unique<HaldenHostClient>();
        client->setHostURL(host.baseUrl());
        client->setUserName(QString::fromLatin1(kUserName));
        ASSERT_TRUE(client->init());
        seen = std::make_unique<SignalLog>(*client);
    }

    void TearDown() override
    {
        seen.reset();
        client.reset();
    }

    static QTemporaryDir* pkiDir;
    static TestCertificates* certs;
    // Declared ahead of host and client, so it is constructed before them and destroyed after
    // them.
    vx::test::TempDataFolder folder;
    FakeHostService host;
    std::unique_ptr<HaldenHostClient> client;
    std::unique_ptr<SignalLog> seen;
};

QTemporaryDir* HaldenHostClientTest::pkiDir = nullptr;
TestCertificates* HaldenHostClientTest::certs = nullptr;

// A loopback port with nothing listening.
quint16 closedPort()
{
    // Port 0 lets the system pick a free port. Closing the server gives the port back, so a
    // connection made right afterwards is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// One row of the route table. call makes the request; method, target, contentType and body are
// what the host has to record; replyBody is its answer and signal the one line that has to follow.
// target includes the query.
struct RouteCase
{
    const char* name;
    std::function<void(HaldenHostClient&)> call;
    RequestTypes type;
    QByteArray method;
    QByteArray target;
    QByteArray contentType;
    QByteArray body;
    QByteArray replyBody;
    QString signal;
};

TEST_F(HaldenHostClientTest, EachRouteSendsItsRequestAndAnswersWithItsSignal)
{
    // The log upload is the one row with a request body, and its bytes 1 and 2 have to arrive
    // unchanged. The offline row answers with "ignored" because any successful body counts there.
    // The report row uses a guid with a space, &, = and # to check the encoding of query values.
    const std::vector<RouteCase> cases{
        {"guid", [](HaldenHostClient& c) { c.requestGUID(); }, REQUEST_GUID, "POST", kApi + "/patient/add",
         "application/json", "", "\"5b1f-44\"", "guid 5b1f-44"},
        {"passcode", [](HaldenHostClient& c) { c.requestPassCode("5b1f-44", "KX-12"); }, REQUEST_PASSCODE, "GET",
         kApi + "/patient/passcode?patientGuid=5b1f-44&implantId=KX-12", "application/json", "", "\"AB\\\\/12\\\\\"",
         "passcode AB/12"},
        {"consents", [](HaldenHostClient& c) { c.requestConsentStates("5b1f-44"); }, REQUEST_CONSENTSTATE, "GET",
         kApi + "/consent/consentstatus?patientGuid=5b1f-44", "application/json", "",
         R"([{"ConsentType": "RouteDataToClinic", "ConsentStatus": "Given"},
             {"ConsentType": "SendDataToHalden", "ConsentStatus": "Rejected"},
             {"ConsentType": "SendAnnotationsToHalden", "ConsentStatus": "Given"}])",
         "consents 1 2 1"},
        {"offline", [](HaldenHostClient& c) { c.requestDisconnectGUID("5b1f-44"); }, REQUEST_DISCONNECTGUID, "POST",
         kApi + "/patient/offline?patientGuid=5b1f-44", "application/json", "", "ignored", "disconnected"},
        {"revoke", [](HaldenHostClient& c) { c.requestRevokeConsent("5b1f-44", "SendDataToHalden"); },
         REQUEST_REVOKECONSENT, "POST",
         kApi + "/consent/revokeconsent?patientGuid=5b1f-44&consentType=SendDataToHalden", "application/json", "", "",
         "revoked"},
        {"device", [](HaldenHostClient& c) { c.requestDeviceInfo("5b1f-44"); }, REQUEST_DEVICEINFO, "GET",
         kApi + "/patient/deviceinfo?patientGuid=5b1f-44", "application/json", "",
         R"({"ImplantId": "KX-12", "ED_P_Id": ["P1", "P2"], "ED_M_id": [], "TabletId": ["T9"]})",
         "device KX-12 [P1,P2] [] [T9]"},
        {"delete", [](HaldenHostClient& c) { c.requestDeletePatient("5b1f-44"); }, REQUEST_DELETEPATIENT, "DELETE",
         kApi + "/patient/delete?patientGuid=5b1f-44", "application/json", "", "", "deleted"},
        {"logs", [](HaldenHostClient& c) { c.requestSendLogFiles("zip bytes\x01\x02"); }, REQUEST_SENDLOGS, "POST",
         kApi + "/logging/upload", "text/plain", "zip bytes\x01\x02", "stored 2 files", "logs stored 2 files"},
        {"provision", [](HaldenHostClient& c) { c.requestProvisionStatus(); }, REQUEST_PROVISIONSTATUS, "GET",
         kApi + "/provision/status", "application/json", "", R"({"HospitalName": "St. Ann", "IsProvisioned": true})",
         "provision St. Ann 1"},
        {"report", [](HaldenHostClient& c) { c.requestSendSystemReport("a b&c=d#", "2024-03-01", "2024-03-05"); },
         REQUEST_SYSTEMREPORT, "POST",
         kApi + "/systemreport/prepare?patientGuid=a%20b%26c%3Dd%23&fromUTC=2024-03-01&toUTC=2024-03-05",
         "application/json", "", "report-77", "report report-77"},
    };
    const QRegularExpression lastModified(
        QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                       "\\d{4} \\d\\d \\d\\d SS \\S+"));
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one host and one client, so the records of the previous row have to go;
        // the exact counts below would fail otherwise.
        host.clearRequests();
        seen->events.clear();
        seen->sent.clear();
        // Replies are set by path alone, so the query is cut off:
        // "/patient/offline?patientGuid=5b1f-44" is registered as "/patient/offline". An index of
        // -1 means there is no query.
        const int queryStart = c.target.indexOf('?');
        host.setReply(queryStart < 0 ? c.target : c.target.left(queryStart), 200, c.replyBody);
        c.call(*client);
        // Checked without waiting, because sig_sendRequest is emitted inside the call.
        EXPECT_EQ(seen->sent, QList<int>{int(c.type)});
        ASSERT_TRUE(seen->waitForEvents(1)) << c.name;
        EXPECT_EQ(seen->events, QStringList{c.signal}) << seen->text();
        // An ASSERT, since first() on the next line needs an element. It also shows that the
        // client sent the request once.
        ASSERT_EQ(host.requests().size(), 1);
        const RecordedRequest r = host.requests().first();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        EXPECT_EQ(r.header("Content-Type"), c.contentType);
        EXPECT_EQ(r.header("username"), QByteArray(kUserName));
        EXPECT_TRUE(lastModified.match(QString::fromUtf8(r.header("Last-Modified"))).hasMatch())
            << r.header("Last-Modified").toStdString();
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.clientCertificateSubject, QString::fromLatin1(TestCertificates::kClientCommonName));
        EXPECT_TRUE(client->pendingRequests().isEmpty());
    }
}

TEST_F(HaldenHostClientTest, MalformedRepliesFailAsTheirRequest)
{
    struct Case
    {
        const char* name;
        QByteArray path;
        QByteArray body;
        std::function<void(HaldenHostClient&)> call;
        QString expected; // the start of the one signal
    };
    // The leading numbers are the request types: 9 provision status, 3 consent states, 6 device
    // information. Rows that expect a result and not an error pin the tolerant side of the
    // parsers: wrong value types and unknown consents read as defaults, as in "provision  0" with
    // its empty name.
    std::vector<Case> cases{
        {"provision not JSON", "/provision/status", "{\"HospitalName\": ", [](HaldenHostClient& c) { c.requestProvisionStatus(); },
         "error 9: HaldenHostClient::parseProvisionStatus() - Error on parsing JSON result"},
        {"provision key missing", "/provision/status", R"({"HospitalName": "A"})",
         [](HaldenHostClient& c) { c.requestProvisionStatus(); },
         "error 9: HaldenHostClient::parseProvisionStatus() - JSON object retrieved does not contain the awaited key "
         "values 'HospitalName', 'IsProvisioned'."},
        {"provision wrong types", "/provision/status", R"({"HospitalName": 3, "IsProvisioned": "yes"})",
         [](HaldenHostClient& c) { c.requestProvisionStatus(); }, "provision  0"},
        {"consents two", "/consent/consentstatus",
         R"([{"ConsentType": "RouteDataToClinic", "ConsentStatus": "Given"}, {}])",
         [](HaldenHostClient& c) { c.requestConsentStates("g"); },
         "error 3: HaldenHostClient::parseConsentType() - JSON object retrieved does not contain the awaited key "
         "values: Try JSON objects of type ConsentInfo."},
        {"consents four", "/consent/consentstatus", "[{}, {}, {}, {}]",
         [](HaldenHostClient& c) { c.requestConsentStates("g"); }, "error 3: HaldenHostClient::parseConsentType()"},
        {"consents object", "/consent/consentstatus", R"({"ConsentType": "RouteDataToClinic"})",
         [](HaldenHostClient& c) { c.requestConsentStates("g"); }, "error 3: HaldenHostClient::parseConsentType()"},
        {"consents unknown types", "/consent/consentstatus",
         R"([{"ConsentType": "Other", "ConsentStatus": "Given"}, 7, {"ConsentType": 1}])",
         [](HaldenHostClient& c) { c.requestConsentStates("g"); }, "consents 0 0 0"},
        {"consents lower case", "/consent/consentstatus",
         R"([{"ConsentType": "routedatatoclinic", "ConsentStatus": "given"},
             {"ConsentType": "SENDDATATOHALDEN", "ConsentStatus": "rejected"},
             {"ConsentType": "sendAnnotationsToHalden", "ConsentStatus": "pending"}])",
         [](HaldenHostClient& c) { c.requestConsentStates("g"); }, "consents 1 2 0"},
        {"device without tablet", "/patient/deviceinfo", R"({"ImplantId": "K", "ED_P_Id": [], "ED_M_id": []})",
         [](HaldenHostClient& c) { c.requestDeviceInfo("g"); },
         "error 6: HaldenHostClient::parseDeviceInfo() - JSON object retrieved does not contain the awaited key values "
         "'ImplantId', 'ED_P_Id', 'ED_M_id', 'TabletId'."},
        {"device wrong types", "/patient/deviceinfo", R"({"ImplantId": 5, "ED_P_Id": "P", "ED_M_id": [1, "M"], "TabletId": null})",
         [](HaldenHostClient& c) { c.requestDeviceInfo("g"); }, "device  [] [,M] []"},
        {"device not JSON", "/patient/deviceinfo", "]", [](HaldenHostClient& c) { c.requestDeviceInfo("g"); },
         "error 6: HaldenHostClient::parseDeviceInfo() - Error on parsing device info result: "},
    };
    // A GUID reply that is not one JSON string is a failed registration, never a GUID.
    const QString notGuid = QStringLiteral("error 1: HaldenHostClient::slot_requestFinished - the reply to the GUID "
                                           "request is not a GUID (a JSON string). Reply retrieved: ");
    // Each body misses the single-string rule in its own way: a key with a value, nothing at all,
    // an empty string, an object, two strings, bare text and an open quote. The expected line ends
    // with the body, so the error also has to quote the reply.
    for (const QByteArray& body : {QByteArray("\"error\":\"no licence\""), QByteArray(), QByteArray("\"\""),
                                   QByteArray("{\"GUID\": \"g\"}"), QByteArray("\"a\", \"b\""), QByteArray("5b1f-44"),
                                   QByteArray("\"unterminated")})
        cases.push_back({"guid not a string", "/patient/add", body, [](HaldenHostClient& c) { c.requestGUID(); },
                         notGuid + QString::fromUtf8(body)});
    // The counterpart to the bodies above: an escaped slash is legal inside one JSON string, so
    // this reply is accepted and decoded.
    cases.push_back({"guid with escapes", "/patient/add", "\"5b1f\\/44\"", [](HaldenHostClient& c) { c.requestGUID(); },
                     QStringLiteral("guid 5b1f/44")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen->events.clear();
        host.setReply(kApi + c.path, 200, c.body);
        c.call(*client);
        ASSERT_TRUE(seen->waitForEvents(1));
        // Leaves time for a second signal to show up, which waitForEvents(1) alone would not
        // notice.
        QTest::qWait(20);
        ASSERT_EQ(seen->events.size(), 1) << seen->text();
        EXPECT_TRUE(seen->events.first().startsWith(c.expected)) << seen->text() << " body " << c.body.toStdString();
        EXPECT_TRUE(client->pendingRequests().isEmpty());
    }

    // An empty system report identifier is only logged.
    LogCapture log;
    seen->events.clear();
    host.clearRequests();
    host.setReply(kApi + "/systemreport/prepare", 200, "");
    client->requestSendSystemReport("g", "2024-01-01", "2024-01-02");
    ASSERT_TRUE(host.waitForRequests(1));
    // No signal is due here, so the log line is what shows that the reply was handled. Before that
    // point an empty events list would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains(QStringLiteral("There is no dataIdentifier")); }, 10000));
    EXPECT_TRUE(seen->events.isEmpty()) << seen->text();
}

TEST_F(HaldenHostClientTest, FailuresOfTheHostAreReportedOnceEach)
{
    host.setReply(kApi + "/patient/add", 404);
    client->requestGUID();
    // events is not cleared in this test, so each step waits for one line more than the step
    // before and looks at its own index.
    ASSERT_TRUE(seen->waitForEvents(1));
    EXPECT_TRUE(seen->events.at(0).startsWith(
        QStringLiteral("error 1: Got error as network reply for HTTP Request. Error code: HTTP 404 (Not Found) "
                       "Error message: ")))
        << seen->text();

    // The host's own status, not the network layer's code for it (500 maps to 401 there).
    host.setReply(kApi + "/logging/upload", 500, "boom");
    client->requestSendLogFiles("x");
    ASSERT_TRUE(seen->waitForEvents(2));
    EXPECT_TRUE(seen->events.at(1).startsWith(QStringLiteral("error 8: Got error as network reply for HTTP "
                                                                "Request. Error code: HTTP 500 (Internal Server Error) "
                                                                "Error message: ")))
        << seen->text();

    // A failed disconnect of a patient the host already has offline counts as done.
    host.setReply(kApi + "/patient/offline", 400, "{\"message\": \"Patient is already in offline state\"}");
    client->requestDisconnectGUID("g");
    ASSERT_TRUE(seen->waitForEvents(3));
    EXPECT_EQ(seen->events.at(2), QStringLiteral("disconnected"));

    // Nothing listens.
    client->setHostURL(QStringLiteral("https://127.0.0.1:") + QString::number(closedPort()));
    // No HTTP status arrives from a closed port, so the error code is Qt's own number; 1 stands
    // for a refused connection.
    client->requestPassCode("g", "i");
    ASSERT_TRUE(seen->waitForEvents(4));
    EXPECT_TRUE(seen->events.at(3).startsWith(QStringLiteral("error 2: Got error as network reply for HTTP "
                                                                "Request. Error code: 1 ")))
        << seen->text();
    // A duplicate report would arrive in this time. Four requests have to leave exactly four
    // lines.
    QTest::qWait(100);
    EXPECT_EQ(seen->events.size(), 4) << seen->text();
    EXPECT_TRUE(client->pendingRequests().isEmpty());
}

TEST_F(HaldenHostClientTest, ForeignServerCertificateGivesOneTlsError)
{
    FakeHostService foreign;
    QString error;
    ASSERT_TRUE(foreign.start(*certs, error, true)) << error.toStdString();
    foreign.setReply(kApi + "/patient/add", 200, "\"g\"");
    client->setHostURL(foreign.baseUrl());
    client->requestGUID();
    ASSERT_TRUE(seen->waitForEvents(1));
    // A failed handshake reaches the client twice, as sslErrors and then as a finished reply with
    // an error. The wait gives the second one time to arrive, and it must not add a line.
    QTest::qWait(300);
    ASSERT_EQ(seen->events.size(), 1) << seen->text();
    EXPECT_TRUE(seen->events.first().startsWith(QStringLiteral("error 1: Got SSL error as network reply for HTTP "
                                                                  "Request. Error code: ")))
        << seen->text();
    // The connection ends during the handshake, so the foreign host sees no HTTP request and with
    // it no user name.
    EXPECT_TRUE(foreign.requests().isEmpty());
    EXPECT_TRUE(client->pendingRequests().isEmpty());
}

TEST_F(HaldenHostClientTest, UnbuildableRequestsSendNothing)
{
    struct Case
    {
        const char* name;
        QString url;
        QString certificate;
    };
    // The first two rows fail on the host URL, the third on a certificate file that does not
    // exist. The http row uses the port of the running host, so a request sent in spite of the
    // check could reach it.
    const std::vector<Case> cases{
        {"plain http", QStringLiteral("http://127.0.0.1:") + QString::number(host.port()), QString()},
        {"no host", QString(), QString()},
        {"missing certificate", host.baseUrl(), folder.filePath(QStringLiteral("none.pfx"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen->events.clear();
        seen->sent.clear();
        client->setHostURL(c.url);
        client->setCertificatePath(c.certificate);
        client->requestProvisionStatus();
        // Compared without waiting, because a failed set-up emits its error inside the call. sent
        // stays empty, as sig_sendRequest is not emitted on that path.
        EXPECT_EQ(seen->events, QStringList{QStringLiteral("error 9: Unable to set up request for Halden host.")});
        EXPECT_TRUE(seen->sent.isEmpty());
        EXPECT_TRUE(client->pendingRequests().isEmpty());
    }
    // Gives a request that was sent after all time to arrive before the host is asked for its
    // records.
    QTest::qWait(200);
    EXPECT_TRUE(host.requests().isEmpty());
}

TEST_F(HaldenHostClientTest, RepliesAnsweredInReverseOrderReachTheirOwnRequests)
{
    host.setReply(kApi + "/provision/status", 200, R"({"HospitalName": "North", "IsProvisioned": false})");
    host.setReply(kApi + "/patient/add", 200, "\"g-1\"");
    // Holding both replies keeps the two requests open together, so the test decides which is
    // answered first.
    host.holdReplies(kApi + "/provision/status");
    host.holdReplies(kApi + "/patient/add");
    // Nothing is pending yet, so the answer is NONE even for a valid type. After the two calls
    // below the same question gives the name.
    EXPECT_EQ(client->requestTypeToString(REQUEST_GUID), QStringLiteral("NONE"));
    client->requestProvisionStatus();
    client->requestGUID();
    // The newest request comes first in the list.
    EXPECT_EQ(client->pendingRequests(), (QList<RequestTypes>{REQUEST_GUID, REQUEST_PROVISIONSTATUS}));
    EXPECT_EQ(client->requestTypeToString(REQUEST_GUID), QStringLiteral("REQUEST_GUID"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.heldReplies() == 2; }, 10000));
    // The GUID request was sent second and is answered first. A client that matched replies to
    // requests by their order would take this body for a provision status.
    ASSERT_TRUE(host.releaseHeldReply(kApi + "/patient/add"));
    ASSERT_TRUE(seen->waitForEvents(1));
    ASSERT_TRUE(host.releaseHeldReply(kApi + "/provision/status"));
    ASSERT_TRUE(seen->waitForEvents(2));
    QTest::qWait(50);
    EXPECT_EQ(seen->events, (QStringList{QStringLiteral("guid g-1"), QStringLiteral("provision North 0")}))
        << seen->text();
    EXPECT_TRUE(client->pendingRequests().isEmpty());

    // A log upload after a failed poll is a log upload.
    seen->events.clear();
    // Ends the holding for this path, so the 503 queued next is delivered at once.
    host.holdReplies(kApi + "/provision/status", false);
    host.queueReply(kApi + "/provision/status", 503);
    host.setReply(kApi + "/logging/upload", 200, "ok");
    // The failed poll has to leave the pending list and must not lend its type to the upload that
    // follows.
    client->requestProvisionStatus();
    ASSERT_TRUE(seen->waitForEvents(1));
    client->requestSendLogFiles("x");
    ASSERT_TRUE(seen->waitForEvents(2));
    EXPECT_TRUE(seen->events.at(0).startsWith(QStringLiteral("error 9: "))) << seen->text();
    EXPECT_EQ(seen->events.at(1), QStringLiteral("logs ok"));
}

TEST_F(HaldenHostClientTest, RepeatedPollFailuresAreReportedOnceUntilAPollSucceeds)
{
    const QByteArray path = kApi + "/provision/status";
    // The polls meet 503, 503, 200 and 503. The second failure repeats the first and stays silent,
    // the 200 clears the remembered text, and the last failure is reported again, which makes
    // three lines from four polls.
    host.queueReply(path, 503);
    host.queueReply(path, 503);
    host.queueReply(path, 200, R"({"HospitalName": "H", "IsProvisioned": true})");
    host.queueReply(path, 503);
    for (int poll = 0; poll < 4; ++poll) {
        client->requestProvisionStatus();
        // Waits on the host's request count and not on events, since the second poll produces no
        // line. The pause after it lets the reply reach the client before the next poll starts.
        ASSERT_TRUE(host.waitForRequests(poll + 1));
        QTest::qWait(150);
    }
    EXPECT_EQ(seen->events.size(), 3) << seen->text();
    // value() gives an empty string for a missing index, so a list that is too short fails the
    // check and does not crash the test.
    EXPECT_TRUE(seen->events.value(0).startsWith(QStringLiteral("error 9: Got error"))) << seen->text();
    EXPECT_EQ(seen->events.value(1), QStringLiteral("provision H 1"));
    EXPECT_TRUE(seen->events.value(2).startsWith(QStringLiteral("error 9: Got error"))) << seen->text();
    // The silent poll has to leave the list as well, although it emitted nothing.
    EXPECT_TRUE(client->pendingRequests().isEmpty());

    // Other requests get their answer, however often the same failure comes back.
    seen->events.clear();
    host.setReply(kApi + "/patient/add", 503);
    client->requestGUID();
    client->requestGUID();
    ASSERT_TRUE(seen->waitForEvents(2)) << seen->text();
    EXPECT_TRUE(seen->events.at(0).startsWith(QStringLiteral("error 1: ")));
    EXPECT_TRUE(seen->events.at(1).startsWith(QStringLiteral("error 1: ")));
}

TEST_F(HaldenHostClientTest, LogsNeitherPasscodeNorUserNameNorPassPhrase)
{
    // Started before the first request, so the lines written while sending are captured along with
    // those for the replies.
    LogCapture log;
    host.setReply(kApi + "/patient/passcode", 200, "\"Q7\\\\Z-91\"");
    host.setReply(kApi + "/patient/add", 200, "\"g-2\"");
    client->requestGUID();
    client->requestPassCode("g-2", "KX-1");
    // No reply is set for this path, so the poll fails and its error lines are part of the log
    // that is searched.
    client->requestProvisionStatus(); // 404
    ASSERT_TRUE(seen->waitForEvents(3)) << seen->text();
    EXPECT_TRUE(seen->events.contains(QStringLiteral("passcode Q7Z-91"))) << seen->text();
    const QString logged = log.joined();
    // Shows that the capture works; on an empty log the checks for absence below would pass
    // without meaning anything.
    EXPECT_TRUE(logged.contains(QStringLiteral("Trying to get passcode"))) << logged.toStdString();
    // The passcode is looked for both as the signal delivers it and with a backslash left in, so a
    // line logged before the backslashes are removed would be noticed too.
    for (const QString& secret : {QStringLiteral("Q7Z-91"), QStringLiteral("Q7\\Z-91"), QString::fromLatin1(kUserName),
                                  QString::fromLatin1(certs->clientPassPhrase)})
        EXPECT_FALSE(logged.contains(secret)) << secret.toStdString() << "\n" << logged.toStdString();
}

} // namespace
