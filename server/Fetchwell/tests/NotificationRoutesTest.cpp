// The host's notifications over real TLS into HaldenSpy on an embedded Firebird database.
#include "FetchwellTestSupport.h"

#include "HTTPServerRequestHandler.h"

#include <fetchwell/HaldenSpy.h>
#include <fetchwell/RecordingStates.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QProcess>
#include <QFileInfo>
#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <commonconfig/StoredPassword.h>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

using namespace vx::test;

namespace {

// The recording tests send to this route both as a form POST and as a GET with the same fields in
// the query.
const QByteArray kRecordingRoute = "/vireonix/api/v1/eeg/edf/dataready";
const QByteArray kSystemReportRoute = "/vireonix/api/v1/systemreport/dataready";
// Body of the plain 400 answers. The event route appends the GUID and the event time to it, so
// tests compare either the whole text or this text plus that tail.
const QByteArray kBadRequest = "The URL cannot be understood by Vireonix server. Probably it is badly formatted.";
// post() sends this header with whatever body it gets, the encrypted events included.
const QList<QPair<QByteArray, QByteArray>> kForm{{"Content-Type", "application/x-www-form-urlencoded"}};

// Gives each test its own installation, Firebird database and listening HaldenSpy. A test sends
// requests through post() or get(), which make a real TLS connection with the host's certificates,
// then checks the answer and what it left behind: database rows, emitted signals, files and log
// messages.
class NotificationRoutesTest : public ::testing::Test
{
protected:
    // The order matters: init() is given the database arguments, the cache folder and the config
    // file, so these are prepared first, and the port is read once the server listens. A failed
    // ASSERT here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(install.prepare(&error)) << error.toStdString();
        ASSERT_TRUE(QDir().mkpath(install.fileCache()));
        db = std::make_unique<StoreDatabase>(Backend::Firebird);
        ASSERT_TRUE(db->prepare(&error)) << error.toStdString();
        spy = std::make_unique<HaldenSpy>(nullptr);
        ASSERT_TRUE(spy->init(db->args(), install.fileCache(), install.configFile()));
        ASSERT_TRUE(spy->isListening());
        port = spy->serverPort();
    }
    // Ends the server while the database and the installation's files still exist. A null spy,
    // left by a test or a failed SetUp, is fine for reset().
    void TearDown() override { spy.reset(); }

    // The GUID serves as the label too, so a row is easy to recognise. Returns the patientID that
    // other tables refer to. The connection state decides whether recordings are accepted: 5 is
    // refused, 10 and above are taken in these tests.
    int addPatient(const QString& guid, int connectionState)
    {
        return db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState", "patientLabel"},
                          {guid, connectionState, guid}, QStringLiteral("patientID"));
    }
    // Counts through the join with the patient, so rows of other patients do not disturb the
    // result; a GUID without rows gives 0.
    int recordings(const QString& guid)
    {
        return db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations f JOIN vireonix_patients p "
                                         "ON p.patientID = f.patientID WHERE p.GUID = ?"),
                          {guid})
            .toInt();
    }
    // A transport error is a non-fatal failure: the reply is still returned, and the caller's own
    // checks on status and body run as well.
    NotificationReply post(const QByteArray& route, const QByteArray& body)
    {
        QString error;
        NotificationReply reply = sendNotification(install.certificates(), port, "POST", route, body, kForm, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return reply;
    }
    // The target carries its query and is passed on as written, so a caller percent-encodes
    // special characters itself.
    NotificationReply get(const QByteArray& target)
    {
        QString error;
        NotificationReply reply = sendNotification(install.certificates(), port, "GET", target, {}, {}, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return reply;
    }

    SpyInstallation install;
    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<HaldenSpy> spy;
    // Belongs to the current spy. A test that replaces the spy must read it again, or post() and
    // get() go to the old port.
    quint16 port = 0;
};

TEST_F(NotificationRoutesTest, AnnouncedRecordingIsRegisteredUnderItsCachePathWithEitherParameterName)
{
    // 10 is the lowest state that passes, since the refusal text speaks of a status below 10.
    const int patient = addPatient(QStringLiteral("guid-1"), 10);
    // Connected before the request, because a QSignalSpy counts nothing that was emitted earlier.
    QSignalSpy downloads(spy.get(), SIGNAL(sig_thereAreNewFilesToDownload()));

    NotificationReply reply = post(kRecordingRoute, announcement("guid-1", "rec_2024.a", "7"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.statusText, "Ok");
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_EQ(reply.header("Content-Length"), "0");
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    // The value changes with every run, so just the shape is checked, such as "Tue, 05 Mar 2024
    // 07:08:09 GMT".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT$"))
                    .match(QString::fromLatin1(reply.header("Last-Modified")))
                    .hasMatch())
        << reply.header("Last-Modified").toStdString();
    EXPECT_EQ(downloads.count(), 1);

    // The lower-case names in the query of a GET.
    reply = get(kRecordingRoute + "?" + announcement("guid-1", "rec_2024.b", "0", true));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();

    // Sorting by path puts rec_2024.a, the POST, in row 0 and rec_2024.b, the GET, in row 1.
    const QList<QVariantList> rows =
        db->rows(QStringLiteral("SELECT patientID, filepath, cacheState, isManuallyImported, numberHTTPPackages, "
                                "importHostName FROM vireonix_fileassociations ORDER BY filepath"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][0].toInt(), patient);
    // The path is built as cache folder, GUID, identifier plus ".edfe". The dot inside the
    // identifier stays, so the suffix is appended and does not replace ".a".
    EXPECT_EQ(rows[0][1].toString(), install.fileCache() + "/guid-1/rec_2024.a.edfe");
    EXPECT_EQ(rows[0][2].toInt(), fetchwell::kCacheAnnounced);
    EXPECT_EQ(rows[0][3].toInt(), 0);
    EXPECT_EQ(rows[0][4].toInt(), 7);
    // The name depends on the machine running the test, so it need only be filled.
    EXPECT_FALSE(rows[0][5].toString().isEmpty());
    EXPECT_EQ(rows[1][1].toString(), install.fileCache() + "/guid-1/rec_2024.b.edfe");
    // 0 packages is a valid count; the lower bound lies between this and the refused -1 of the
    // next test.
    EXPECT_EQ(rows[1][4].toInt(), 0);
}

TEST_F(NotificationRoutesTest, RefusedAndMalformedAnnouncementsGetTheirAnswers)
{
    // State 5 is below the limit of 10 and gets the 500 answer; state 30 passes, so the malformed
    // requests for guid-ok below cannot fail because of the patient's state.
    addPatient(QStringLiteral("guid-low"), 5);
    addPatient(QStringLiteral("guid-ok"), 30);
    // Counts the refusals that the server hands on by signal.
    QSignalSpy forwarded(spy.get(), SIGNAL(sig_sendHTTPLog(QString)));

    NotificationReply reply = post(kRecordingRoute, announcement("guid-low", "r1", "3"));
    EXPECT_EQ(reply.status, 500);
    EXPECT_EQ(reply.statusText, "Invalid patient status");
    EXPECT_EQ(reply.body, "The status of patient is < 10.");

    reply = post(kRecordingRoute, announcement("guid-unknown", "r1", "3"));
    EXPECT_EQ(reply.status, 500);
    // One signal for the low state and one for the unknown GUID. The bad requests below must leave
    // this number unchanged.
    EXPECT_EQ(forwarded.count(), 2);

    struct Case
    {
        // Printed with a failed check, since the cases share one loop.
        const char* name;
        QByteArray body;
    };
    // Each body has one defect, so a 400 points to a single rule. The package count must be a
    // number as a whole ("1x" fails) and at most 100000. The raw forms cover what needs exact
    // spelling: a repeated name, a missing name and a zero byte as %00.
    const QList<Case> cases{
        {"GUID twice", "patientGuid=guid-ok&patientGuid=guid-ok&dataIdentifier=r2&numberPackages=1"},
        {"identifier missing", "patientGuid=guid-ok&numberPackages=1"},
        {"identifier climbs out", announcement("guid-ok", "../../../outside", "1")},
        {"identifier with a slash", announcement("guid-ok", "a/b", "1")},
        {"identifier ..", announcement("guid-ok", "..", "1")},
        {"GUID with a blank", announcement("guid ok", "r2", "1")},
        {"package count not a number", announcement("guid-ok", "r2", "1x")},
        {"package count too large", announcement("guid-ok", "r2", "100001")},
        {"package count negative", announcement("guid-ok", "r2", "-1")},
        {"identifier with a zero byte", "patientGuid=guid-ok&dataIdentifier=r2%00x&numberPackages=1"},
        {"GUID with a zero byte", "patientGuid=guid-ok%00&dataIdentifier=r2&numberPackages=1"},
        {"identifier of 3,100 characters", announcement("guid-ok", QString(3100, QLatin1Char('r')), "1")},
        {"identifier one above the longest", announcement("guid-ok", QString(fetchwell::kMaxIdentifierLength + 1, QLatin1Char('r')), "1")},
    };
    for (const Case& c : cases) {
        reply = post(kRecordingRoute, c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(reply.statusText, "Bad request") << c.name;
        EXPECT_EQ(reply.body, kBadRequest) << c.name;
    }
    EXPECT_EQ(forwarded.count(), 2) << "a bad request is not forwarded";
    EXPECT_EQ(recordings(QStringLiteral("guid-ok")), 0);
    // A refused announcement must not leave even an empty folder for the patient in the cache.
    EXPECT_EQ(QDir(install.fileCache()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(install.fileCache()).absolutePath() + "/outside.edfe"));

    // The accepted side of both limits: 100000 packages where 100001 was refused, and an
    // identifier of exactly kMaxIdentifierLength where one more character was refused. Together
    // they give the two recordings counted at the end.
    reply = post(kRecordingRoute, announcement("guid-ok", "r2", "100000"));
    EXPECT_EQ(reply.status, 200);
    reply = post(kRecordingRoute, announcement("guid-ok", QString(fetchwell::kMaxIdentifierLength, QLatin1Char('r')), "1"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(recordings(QStringLiteral("guid-ok")), 2);
}

TEST_F(NotificationRoutesTest, OutsideTextReachesTheLogWithoutItsLineBreaks)
{
    // Installed before the requests, so that the messages they cause are captured.
    LogCapture log;
    // %0D%0A decodes to a carriage return and a line feed. Written to the log as they are, they
    // would let the sender begin a line that looks like a genuine CRITICAL entry.
    EXPECT_EQ(post(kRecordingRoute, "patientGuid=g%0D%0A2026 CRITICAL forged&dataIdentifier=r&numberPackages=1").status, 400);
    EXPECT_EQ(get("/vireonix/api/v1/x%0Aforged").status, 404);
    for (const CapturedMessage& m : log.messages())
        EXPECT_FALSE(m.text.contains(QLatin1Char('\n'))) << m.text.toStdString();
    // The value is logged percent-encoded: even the blanks, which were sent raw, appear as %20.
    EXPECT_TRUE(log.contains("Received dataready for GUID: g%0D%0A2026%20CRITICAL%20forged")) << log.joined().toStdString();
}

// Three separate loops open, send and read, so six requests are under way before the first reply
// is read. If the verdicts were mixed up between connections, a 200 and a 500 would change places.
TEST_F(NotificationRoutesTest, OverlappingNotificationsEachGetTheirOwnVerdict)
{
    addPatient(QStringLiteral("guid-a"), 15);
    addPatient(QStringLiteral("guid-b"), 5);
    std::vector<std::unique_ptr<HostConnection>> connections;
    for (int i = 0; i < 6; ++i) {
        auto connection = std::make_unique<HostConnection>(install.certificates());
        QString error;
        ASSERT_TRUE(connection->open(port, &error)) << error.toStdString();
        connections.push_back(std::move(connection));
    }
    // Even numbers go to guid-a in state 15, odd ones to guid-b in state 5. So r0, r2 and r4 are
    // registered, which makes the 3 recordings below, and r1, r3 and r5 are refused.
    for (int i = 0; i < 6; ++i)
        connections[i]->send("POST", kRecordingRoute,
                             announcement(i % 2 ? "guid-b" : "guid-a", QStringLiteral("r%1").arg(i), "2"), kForm);
    for (int i = 0; i < 6; ++i) {
        NotificationReply reply;
        ASSERT_TRUE(connections[i]->waitForReply(reply)) << i;
        EXPECT_EQ(reply.status, i % 2 ? 500 : 200) << i;
    }
    EXPECT_EQ(recordings(QStringLiteral("guid-a")), 3);
    EXPECT_EQ(recordings(QStringLiteral("guid-b")), 0);
}

TEST_F(NotificationRoutesTest, LogDeviceInformationAndUnknownRoutes)
{
    QSignalSpy logs(spy.get(), SIGNAL(sig_sendServerLogFiles()));
    NotificationReply reply = get("/vireonix/api/v1/logging/retrieve");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.statusText, "Ok");
    EXPECT_TRUE(reply.body.isEmpty());
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
    // The signal may arrive after the reply. Waiting also gives an unwanted second one time to
    // show up in the count.
    QTest::qWait(50);
    EXPECT_EQ(logs.count(), 1);

    // The route is recognised inside a longer path: the prefix, the trailing "/more" and the query
    // do not prevent the match.
    reply = get("/prefix/vireonix/api/v1/udi/retrieve/more?x=1");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.header("Content-Type"), "application/json");
    EXPECT_EQ(reply.body, QByteArray("UDI-DI\n(01)02000000000220\nUDI-PI\nSoftware Version (8012)2.2.0-")
                              + VX_BUILD_ID_TEXT);

    reply = get("/vireonix/api/v1/nothing%20here?a=b");
    EXPECT_EQ(reply.status, 404);
    EXPECT_EQ(reply.statusText, "Not found");
    // The path is shown decoded, with %20 turned into a blank, and without its query.
    EXPECT_EQ(reply.body, "The URL is wrong, no such document on Vireonix server: /vireonix/api/v1/nothing here");
    EXPECT_FALSE(reply.hasHeader("Content-Type"));
}

TEST_F(NotificationRoutesTest, PatientEventsBecomeMarkersOfTheSession)
{
    const int patient = addPatient(QStringLiteral("guid-e"), 30);
    // The session with this plugin name is the one the markers are expected to be attached to; its
    // id is compared below.
    const int session = db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName"},
                                   {patient, QString::fromLatin1(fetchwell::kSessionPluginName)},
                                   QStringLiteral("sessionWorkUpID"));
    {
        // The block ends the life of the QSettings object, whose destructor writes pending values
        // to the file, before the first event is posted.
        QSettings viewer(commonConfigFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
        // Colour and selection type of the marker type come from the viewer's settings; the same
        // two values are expected in its database row below.
        viewer.setValue(QStringLiteral("MarkerTypes/EDF/Patient-reported event (App)/Color"), QStringLiteral("90,90,90"));
        viewer.setValue(QStringLiteral("MarkerTypes/EDF/Patient-reported event (App)/SelectionType"),
                        QStringLiteral("allChannels__;__P"));
    }
    // Data is a string that itself holds JSON, so the inner object is serialised first and then
    // embedded as text: {"PatientGuid":"guid-e","Data":"{\"UTCEventTimeStamp\":\"...\"}"}.
    auto event = [&](const QString& guid, const QString& stamp) {
        const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("UTCEventTimeStamp"), stamp}}).toJson(QJsonDocument::Compact);
        return QJsonDocument(QJsonObject{{QStringLiteral("PatientGuid"), guid}, {QStringLiteral("Data"), QString::fromUtf8(data)}})
            .toJson(QJsonDocument::Compact);
    };
    NotificationReply reply = post("/vireonix/api/v1/event/register",
                                   install.encryptEvent(event("guid-e", "2024-03-05T07:08:09Z")));
    EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
    reply = post("/vireonix/api/v1/event/register", install.encryptEvent(event("guid-e", "2024-03-06T07:08:09Z")));
    EXPECT_EQ(reply.status, 200);
    // The 200 may come before the marker is stored, so the table is polled for up to 5 seconds.
    // The result is not needed: the ASSERT on the row count below fails if the markers do not
    // arrive.
    QTest::qWaitFor([&] { return db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt() == 2; }, 5000);

    // Computed through the machine's own zone, so the test holds wherever it runs.
    const QString local = QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::UTC).toLocalTime().toString("yyyy-MM-dd HH:mm:ss");
    const QList<QVariantList> markers = db->rows(
        "SELECT m.beginTime, m.endTime, m.sessionWorkUpId, m.rating, m.visible, m.deleted, m.montageid, t.markerTypeName, "
        "t.color, t.selectionType, t.isDefaultUndefined FROM vireonix_markers m JOIN vireonix_markerTypes t ON "
        "t.markertypeid = m.markertypeid ORDER BY m.beginTime");
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(markers[0][0].toString(), local);
    // Begin and end are equal, because the event reports one moment and no duration.
    EXPECT_EQ(markers[0][1].toString(), local);
    EXPECT_EQ(markers[0][2].toInt(), session);
    EXPECT_EQ(markers[0][3].toInt(), 4);
    EXPECT_EQ(markers[0][4].toInt(), 1);
    EXPECT_EQ(markers[0][5].toInt(), 0);
    EXPECT_EQ(markers[0][6].toInt(), -1);
    EXPECT_EQ(markers[0][7].toString(), "Patient-reported event (App)");
    EXPECT_EQ(markers[0][8].toString(), "90,90,90");
    EXPECT_EQ(markers[0][9].toString(), "allChannels__;__P");
    EXPECT_EQ(markers[0][10].toInt(), 0);
    // The second event reuses the marker type that the first one needed, so two markers share one
    // type row.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markerTypes WHERE markerTypeName = ?",
                         {QStringLiteral("Patient-reported event (App)")})
                  .toInt(),
              1);
    EXPECT_FALSE(db->scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?", {session})
                     .toString()
                     .isEmpty());

    // Fractional seconds do not match: answered 400 with the GUID, nothing stored.
    reply = post("/vireonix/api/v1/event/register", install.encryptEvent(event("guid-e", "2024-03-07T07:08:09.5Z")));
    EXPECT_EQ(reply.status, 400);
    // The time is empty because the stamp was refused, while the GUID had already been read from
    // the decrypted event.
    EXPECT_EQ(reply.body, kBadRequest + " GUID = guid-e eventTime = ");
    struct Case
    {
        const char* name;
        QByteArray body;
    };
    // Each case breaks a different stage: decryption with a foreign key, a cipher text cut to 40
    // bytes, which is no multiple of 16, then the content. The 600 leading blanks are valid JSON
    // white space, so that event is refused for its length and not for its syntax.
    const QList<Case> refused{
        {"another key", SpyInstallation::encrypt(event("guid-e", "2024-03-07T07:08:09Z"), QByteArray(32, 'k'),
                                                 install.eventIv())},
        {"not whole blocks", install.encryptEvent(event("guid-e", "2024-03-07T07:08:09Z")).left(40)},
        {"Data not JSON", install.encryptEvent(R"({"PatientGuid":"guid-e","Data":"no json"})")},
        {"no time stamp", install.encryptEvent(R"({"PatientGuid":"guid-e","Data":"{\"Other\":1}"})")},
        {"over 512 bytes", install.encryptEvent(QByteArray(600, ' ') + event("guid-e", "2024-03-07T07:08:09Z"))},
        {"empty GUID", install.encryptEvent(event("", "2024-03-07T07:08:09Z"))},
    };
    for (const Case& c : refused) {
        reply = post("/vireonix/api/v1/event/register", c.body);
        EXPECT_EQ(reply.status, 400) << c.name;
    }
    // Markers can be stored after the answer, so a wrongly accepted event gets time to appear
    // before the count is compared.
    QTest::qWait(100);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 2);
}

// The host's time stamps are UTC: under a zone with summer time, one that falls into the local
// spring gap or the repeated autumn hour still gives the local time.
TEST(PatientEventTime, UtcStampsBecomeLocalTimeAcrossSummerTimeChanges)
{
    const QByteArray previous = qgetenv("TZ");
    // An empty TZ and an unset TZ are different states, and qgetenv returns an empty array for
    // both.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed TZ; without it, conversions could go on using the old
    // zone.
    tzset();
    // Berlin is one hour ahead of UTC in winter and two in summer. On 31 March the change comes at
    // 01:00 UTC, so 00:59:59Z gives 01:59:59 and one second later gives 03:00:00. A lower-case z,
    // or a blank for the T with no suffix, is accepted and still means UTC. An empty second text
    // means the stamp is refused: 2024-02-30 has the right shape but is no date.
    const std::pair<const char*, const char*> cases[] = {
        {"2024-03-31T02:30:00Z", "2024-03-31 04:30:00"}, // 02:30 does not exist locally
        {"2024-03-31T00:59:59Z", "2024-03-31 01:59:59"},
        {"2024-03-31T01:00:00Z", "2024-03-31 03:00:00"},
        {"2024-10-27T00:30:00Z", "2024-10-27 02:30:00"}, // the repeated hour, summer time
        {"2024-10-27T01:30:00Z", "2024-10-27 02:30:00"}, // and winter time
        {"2024-07-01T12:00:00z", "2024-07-01 14:00:00"},
        {"2024-01-01 12:00:00", "2024-01-01 13:00:00"},
        {"2024-03-07T07:08:09.5Z", ""}, // fractions do not match
        {"2024-3-07T07:08:09Z", ""},
        {"2024-03-07T07:08:09+01:00", ""},
        {" 024-03-07T07:08:09Z", ""},
        {"2024-02-30T07:08:09Z", ""},
        {"", ""},
    };
    for (const auto& [stamp, local] : cases)
        EXPECT_EQ(HTTPServerRequestHandler::toLocalEventTime(QString::fromLatin1(stamp)), QString::fromLatin1(local))
            << stamp;
    // The zone belongs to the whole process, so tests that run later would otherwise compute their
    // local times for Berlin.
    if (hadZone)
        qputenv("TZ", previous);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(NotificationRoutesTest, EventKeyMissingOrOfTheWrongLengthIsABadRequestAndNeverLogged)
{
    addPatient(QStringLiteral("guid-k"), 30);
    // The old server is stopped before its setting changes; the new one below starts with the
    // changed file.
    spy.reset();
    // 16 bytes of key material, correctly encoded and encrypted as a stored password, so that the
    // length is the one thing wrong with it.
    install.setSetting(QStringLiteral("EventKey"), encryptStoredPassword(QString::fromLatin1(QByteArray(16, 'x').toBase64())));
    // Starts before the new server exists, so messages from its construction and init() are
    // searched as well.
    LogCapture log;
    spy = std::make_unique<HaldenSpy>(nullptr);
    ASSERT_TRUE(spy->init(db->args(), install.fileCache(), install.configFile()));
    // The new server has its own port; post() would otherwise address the one that is gone.
    port = spy->serverPort();
    NotificationReply reply = post("/vireonix/api/v1/event/register", install.encryptEvent("{}"));
    EXPECT_EQ(reply.status, 400);
    // The log names the setting that is wrong, while the next two checks make sure that neither
    // the IV nor the key appears in it in Base64.
    EXPECT_TRUE(log.contains("VireonixServer/EventKey", QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(install.eventIv().toBase64())));
    EXPECT_FALSE(log.joined().contains(QString::fromLatin1(QByteArray(16, 'x').toBase64())));
}

TEST_F(NotificationRoutesTest, SystemReportUpdatesTheRequestedRowAndAFailureTimesOut)
{
    // State 5 would be refused for a recording. The system report route accepts it.
    const int patient = addPatient(QStringLiteral("guid-s"), 5);
    // A report must have been requested first: the row holds the bare identifier as its path, and
    // the notification finds it by that.
    db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath"}, {patient, QStringLiteral("rep1")},
               QStringLiteral("fileassocid"));
    QSignalSpy downloads(spy.get(), SIGNAL(sig_thereAreNewSystemReportToDownload()));
    NotificationReply reply = post(kSystemReportRoute, announcement("guid-s", "rep1", "4"));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.statusText, "Ok");
    EXPECT_EQ(downloads.count(), 1);
    const QList<QVariantList> rows =
        db->rows("SELECT filepath, cacheState, numberHTTPPackages, downloadTime FROM vireonix_systemreportfiles");
    // Still one row: the notification rewrites the requested row, replacing "rep1" with the full
    // path of the zip file, and adds none.
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), install.fileCache() + "/SystemReports/guid-s/rep1.zip");
    EXPECT_EQ(rows[0][1].toInt(), 1);
    EXPECT_EQ(rows[0][2].toInt(), 4);
    EXPECT_TRUE(QDateTime::fromString(rows[0][3].toString(), "yyyy-MM-dd HH:mm:ss").isValid());

    // No requested row: no verdict, the bad-request answer after the 100 waits.
    QElapsedTimer clock;
    clock.start();
    reply = post(kSystemReportRoute, announcement("guid-s", "never-requested", "4"));
    EXPECT_EQ(reply.status, 400);
    EXPECT_EQ(reply.body, kBadRequest);
    // 100 waits of about a second make roughly 100 seconds, with a margin on both sides. This test
    // therefore runs for more than a minute and a half.
    EXPECT_GE(clock.elapsed(), 99000);
    EXPECT_LT(clock.elapsed(), 110000);
}

TEST_F(NotificationRoutesTest, CallersWithoutOrWithAForeignCertificateFailTheHandshake)
{
    for (ClientIdentity identity : {ClientIdentity::NoCertificate, ClientIdentity::Foreign}) {
        HostConnection connection(install.certificates(), identity);
        QString error;
        // A refusal can show in two ways: open() fails, or it succeeds and the request then gets
        // no reply.
        bool refused = !connection.open(port, &error);
        if (!refused) {
            // TLS 1.2 reports the refusal after the client's part of the handshake.
            connection.send("GET", "/vireonix/api/v1/udi/retrieve");
            NotificationReply reply;
            // No reply within 5 seconds counts as refused.
            refused = !connection.waitForReply(reply, 5000);
        }
        EXPECT_TRUE(refused) << int(identity);
    }
    // The server keeps serving the host.
    EXPECT_EQ(get("/vireonix/api/v1/udi/retrieve").status, 200);
}

TEST_F(NotificationRoutesTest, WithoutAUsableCertificateTheServerDoesNotListen)
{
    spy.reset();
    // Each round starts from a fresh, complete installation and spoils one setting, so the
    // reported text belongs to that setting alone.
    for (const char* failure : {"missing file", "wrong pass phrase", "no host CA"}) {
        SpyInstallation broken;
        QString error;
        ASSERT_TRUE(broken.prepare(&error));
        // This text stays for the wrong pass phrase: the file opens, but its content cannot be
        // read. The other two cases replace it.
        QString expected = QStringLiteral("Unable to read server certificate.");
        if (QByteArray(failure) == "missing file") {
            broken.setSetting("ServerCertificateFile", broken.fileCache() + "/none.pfx");
            expected = QStringLiteral("Unable to open server certificate.");
        } else if (QByteArray(failure) == "wrong pass phrase") {
            // Encrypted like a genuine stored value, so the failure comes from the pass phrase and
            // not from decrypting the setting.
            broken.setSetting("ServerCertificatePassPhrase", encryptStoredPassword("wrong"));
        } else {
            broken.setSetting("HostCACertificateFile", broken.fileCache() + "/none.pem");
            expected = QStringLiteral("Unable to read the host's CA certificate.");
        }
        LogCapture log;
        HaldenSpy server(nullptr);
        QSignalSpy reports(&server, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
        // init() succeeds without a usable certificate; a caller learns from isListening() whether
        // the server can be reached.
        EXPECT_TRUE(server.init(db->args(), broken.fileCache(), broken.configFile())) << failure;
        EXPECT_FALSE(server.isListening()) << failure;
        EXPECT_TRUE(log.contains(expected, QtCriticalMsg)) << failure << log.joined().toStdString();
        ASSERT_EQ(reports.count(), 1) << failure;
        // Compared by its beginning, which leaves room for details after the fixed text. Argument
        // 2 is the message and argument 1 the name of the reporting part.
        EXPECT_TRUE(reports[0][2].toString().startsWith(expected)) << failure;
        EXPECT_EQ(reports[0][1].toString(), "Halden spy");
    }
}

TEST_F(NotificationRoutesTest, AnEmptyFileCachePathFailsInit)
{
    // The capture outlives the server's thread, whose start message may come at any time.
    LogCapture log;
    HaldenSpy server(nullptr);
    QSignalSpy reports(&server, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
    // Unlike an unusable certificate, an empty cache path makes init() itself return false.
    EXPECT_FALSE(server.init(db->args(), QString(), install.configFile()));
    EXPECT_TRUE(log.contains("HaldenSpyApp::init - the configured file cache path is empty.", QtCriticalMsg));
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports[0][2].toString(), "The configured file cache path is empty.");
}

} // namespace

namespace {

// The key installation script writes a server certificate the server can use.
TEST(ServerCertificateInstallation, TheScriptsCertificateAndStoredPassPhraseLetTheServerListen)
{
    // Created first, because the script's certificate and the common settings are looked for in
    // this temporary data folder from here on.
    TempDataFolder data;
    const QString script = QStringLiteral(VX_SOURCE_DIR) + QStringLiteral("/scripts/install-hub-keys.sh");
    QProcess process;
    process.start(QStringLiteral("bash"), {script, QStringLiteral("--server-certificate-only"), vx::programFolder()});
    ASSERT_TRUE(process.waitForFinished(60000));
    // The script's error output becomes the failure message, since its exit code alone would not
    // tell what went wrong.
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString pfx = data.dataFolder() + QStringLiteral("/Velk/Certificates/ServerCertificate.pfx");
    ASSERT_TRUE(QFileInfo::exists(pfx));
    // The file holds the server's private key, so neither the group nor others may read it. The
    // mask leaves the owner's rights and any write rights out of the comparison.
    EXPECT_EQ(QFileInfo(pfx).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    const QString stored =
        openCommonSettings()->value(QStringLiteral("VireonixServer/ServerCertificatePassPhrase")).toString();
    EXPECT_FALSE(stored.isEmpty());
    // The configuration file must hold the pass phrase in encrypted form only, so the decrypted
    // text is searched for in the whole file.
    EXPECT_FALSE(QString::fromUtf8(readFile(commonConfigFilePath())).contains(decryptStoredPassword(stored)));

    SpyInstallation install; // for the host CA and a database
    QString error;
    ASSERT_TRUE(install.prepare(&error)) << error.toStdString();
    {
        // Leaving the block destroys the settings object before the server is started with the
        // same file.
        const auto settings = openCommonSettings();
        settings->setValue(QStringLiteral("VireonixServer/SpyHost"), QStringLiteral("127.0.0.1"));
        // Port 0 lets the system choose a free one, so the test does not collide with a server
        // already running.
        settings->setValue(QStringLiteral("VireonixServer/SpyPort"), QStringLiteral("0"));
        settings->setValue(QStringLiteral("VireonixServer/HostCACertificateFile"), install.certificates().caCertificateFile);
    }
    StoreDatabase db(Backend::Firebird);
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    LogCapture log;
    HaldenSpy server(nullptr);
    // Takes the common configuration file, not the one of install, so the server uses the
    // certificate and pass phrase written by the script.
    ASSERT_TRUE(server.init(db.args(), install.fileCache(), commonConfigFilePath()));
    EXPECT_TRUE(server.isListening()) << log.joined().toStdString();
}

} // namespace
