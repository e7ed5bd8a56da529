// Marker and log uploads: the document's pieces in-process, and the real Fetchwell program
// posting to the fake host.
#include "FetchwellAppTestSupport.h"

#include <fetchwellapp/FetchwellApp.h>
#include <fetchwellapp/FetchwellMarkerSender.h>

#include <commonconfig/StoredPassword.h>
#include <httperrorsender/HostTls.h>
#include <testsupport/DaysSince.h>

#include <quazip5/quazip.h>
#include <quazip5/quazipfile.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTest>

using namespace fwtest;

namespace {

// Members of a zip held in memory: name → content.
QMap<QString, QByteArray> unzip(const QByteArray& zipBytes)
{
    // QMap keeps its keys sorted, so callers can compare keys() with a fixed list whatever the
    // order inside the zip.
    QMap<QString, QByteArray> members;
    QBuffer buffer;
    buffer.setData(zipBytes);
    QuaZip zip(&buffer);
    // Bytes that are no zip give an empty map, which the callers' checks then report as missing
    // members.
    if (!zip.open(QuaZip::mdUnzip))
        return members;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        members.insert(file.getActualFileName(), file.readAll());
    }
    return members;
}

// Undoes the layers of an upload: base64 text, then the zip, then the JSON. The zip must hold
// markerData.json and nothing else. Any other content, and JSON that can't be parsed, gives an
// empty object, so a caller should check isEmpty() before it reads values.
QJsonObject markerDocument(const vx::test::RecordedRequest& request)
{
    const QMap<QString, QByteArray> members = unzip(QByteArray::fromBase64(request.body));
    if (members.keys() != QStringList{"markerData.json"})
        return {};
    return QJsonDocument::fromJson(members.value("markerData.json")).object();
}

TEST(FetchwellMarkerPieces, ScheduleArithmetic)
{
    const QTime one(1, 0, 0);
    // From 00:59:59.999 to 01:00 is 1 ms. At exactly 01:00 the time counts as passed and the delay
    // is a full day of 86,400,000 ms, not zero.
    EXPECT_EQ(FetchwellApp::markerStartDelay(QDateTime(QDate(2024, 3, 1), QTime(0, 59, 59, 999)), one), 1);
    EXPECT_EQ(FetchwellApp::markerStartDelay(QDateTime(QDate(2024, 3, 1), QTime(1, 0, 0)), one), 86400000);
    EXPECT_EQ(FetchwellApp::markerRepeatMs(24), 86400000);
    EXPECT_EQ(FetchwellApp::markerRepeatMs(0.5), 1800000);
    // The repeat time must fit an int of milliseconds: 596 hours are 2,145,600,000 ms and fit, 597
    // hours are 2,149,200,000 ms and exceed 2,147,483,647. Values that can't be used give -1, as
    // do zero and negative ones.
    for (double bad : {0.0, -1.0, 597.0})
        EXPECT_EQ(FetchwellApp::markerRepeatMs(bad), -1) << bad;
    EXPECT_GT(FetchwellApp::markerRepeatMs(596.0), 0);
}

TEST(FetchwellMarkerPieces, MarkerMembersAndTimes)
{
    const QDateTime local(QDate(2024, 3, 1), QTime(10, 0, 0, 123));
    // Computed through the machine's own zone, so the test holds wherever it runs.
    const QString expected = local.toUTC().toString("yyyy-MM-dd HH:mm:ss.zzz");
    EXPECT_EQ(FetchwellMarkerSender::localToUtcText("2024-03-01 10:00:00.123"), expected);
    // Digits beyond the milliseconds are cut off, and a time without a fraction stays without one:
    // the first 19 characters end with the seconds.
    EXPECT_EQ(FetchwellMarkerSender::localToUtcText("2024-03-01 10:00:00.123456"), expected);
    EXPECT_EQ(FetchwellMarkerSender::localToUtcText("2024-03-01 10:00:00"), expected.left(19));
    EXPECT_EQ(FetchwellMarkerSender::localToUtcText("not a time"), QString());

    // The type and rating go in as the database holds them; the source and the two sent texts are
    // what must come out.
    struct Case
    {
        QString type, rating, source, sentType, sentRating;
    };
    // Button events are renamed and come from the user. Ratings 1, 2 and 3 become rejected,
    // accepted and uncertain; 0, 4 and an empty rating become created. The source doesn't follow
    // from the prefix alone: Sleep-daytime is from the system, Sleep-backup from the user.
    const QList<Case> cases{{"Status check", "2", "user", "BUTTON PRESSED", "accepted"},
                            {"Patient-reported event", "1", "user", "BUTTON DOUBLE PRESSED", "rejected"},
                            {"Patient-reported event (App)", "3", "user", "APP BUTTON PRESSED", "uncertain"},
                            {"Seizure-Vireonix", "0", "system", "Seizure-Vireonix", "created"},
                            {"Sleep-daytime", "4", "system", "Sleep-daytime", "created"},
                            {"Sleep-backup", "", "user", "Sleep-backup", "created"},
                            {"User seizure marker", "2", "user", "User seizure marker", "accepted"}};
    for (const Case& c : cases) {
        const QJsonObject m = FetchwellMarkerSender::markerObject(c.type, "2024-03-01 10:00:00", "2024-03-01 10:00:05",
                                                                  c.rating, "12.5", "W", "N1");
        EXPECT_EQ(m.value("source").toString(), c.source) << c.type.toStdString();
        EXPECT_EQ(m.value("type").toString(), c.sentType);
        EXPECT_EQ(m.value("rating").toString(), c.sentRating);
        EXPECT_EQ(m.value("timeSpent").toString(), "12.5");
        EXPECT_EQ(m.value("sleepStageAlgorithm").toString(), "W");
        EXPECT_EQ(m.value("sleepStageUser").toString(), "N1");
        // Six members are checked by value above; the count catches one that is added or lost.
        EXPECT_EQ(m.keys().size(), 8);
    }
}

TEST(FetchwellMarkerPieces, DocumentSplitIntoNumberedPackages)
{
    // The package number and total given here are only starting values: the split has to write its
    // own into each package.
    QJsonObject info{{"guid", "G"}, {"packageNumber", 0}, {"totalNumberOfPackages", 1}};
    QJsonArray markers;
    for (int i = 0; i < 100000; ++i)
        markers.append(QJsonObject{{"n", i}});
    // The two sizes are passed in, not measured from these small markers. 12,000,000 against
    // 5,000,000 is 2.4, so three packages. A full one takes 5/12 of the 100,000 markers, 41,667
    // when rounded, and the last takes the remaining 16,666.
    const QList<QByteArray> packages = FetchwellMarkerSender::splitDocument(info, markers, 12000000, 5000000);
    ASSERT_EQ(packages.size(), 3);
    const QList<int> sizes{41667, 41667, 16666};
    int next = 0;
    for (int i = 0; i < 3; ++i) {
        const QJsonObject doc = QJsonDocument::fromJson(packages[i]).object();
        EXPECT_EQ(doc.value("FileInfo").toObject().value("packageNumber").toInt(), i);
        EXPECT_EQ(doc.value("FileInfo").toObject().value("totalNumberOfPackages").toInt(), 3);
        const QJsonArray part = doc.value("MarkerInfo").toArray();
        ASSERT_EQ(part.size(), sizes[i]);
        // The packages must continue each other without gap or overlap: they start at marker 0,
        // 41,667 and 83,334.
        EXPECT_EQ(part.first().toObject().value("n").toInt(), next);
        next += part.size();
    }
}

// Runs the real program against the fake host. A test first fills the database and sets the
// configuration, then starts the program, waits for posts to arrive at the host and examines them.
// Stopping the program is left to TearDown, so that it also happens when a test breaks off early.
class FetchwellUploadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
        // Listening from here on, so that startFetchwell() can be called at any point of a test.
        ASSERT_TRUE(watchdog.listen());
    }

    void TearDown() override
    {
        // TearDown also runs after a fatal failure, when the program may never have connected or
        // even been created, hence both null checks. With a run but no connection no stop can be
        // sent, and finish() reports -1000 unless the program ends by itself.
        if (socket)
            watchdog.sendStop(socket);
        if (run)
            EXPECT_EQ(run->finish(), 0);
    }

    // A failed ASSERT in a helper leaves only the helper, not the test. Callers therefore wrap
    // this in ASSERT_NO_FATAL_FAILURE; without it a test would go on with a program that isn't
    // running.
    void startFetchwell()
    {
        run = std::make_unique<FetchwellRun>();
        ASSERT_TRUE(run->start());
        socket = watchdog.accept();
        ASSERT_NE(socket, nullptr);
        ASSERT_TRUE(waitFor([&] { return env.logs().contains("Successfully started Fetchwell in directory: "); }))
            << env.logs().toStdString();
    }

    // Sending time a safe margin ahead (local time of day); set right before startFetchwell.
    void sendSoon() { env.setConfig("VireonixServer/MarkerSendingTime", sendingTimeIn(kSendingMarginSecs)); }

    // Waits for the first upload's posts: Fetchwell must have scheduled it within the margin
    // (a start slower than the margin would move it to the next day).
    bool waitForFirstUpload(const QByteArray& path, int count)
    {
        // The delay stays negative until the program has logged its schedule, so the wait ends
        // with the first real value stored here.
        qint64 delay = -1;
        if (!waitFor([&] { return (delay = firstUploadDelayMs(env.logs())) >= 0; })) {
            ADD_FAILURE() << "no first marker upload scheduled";
            return false;
        }
        // With a margin of 20 s, a delay above 20,000 ms means the upload was moved to the next
        // day. Failing now gives the true reason instead of a timeout on posts that can't come.
        if (delay > kSendingMarginSecs * 1000) {
            ADD_FAILURE() << "the sending time passed while Fetchwell started; first upload in " << delay << " ms";
            return false;
        }
        // The wait covers the delay itself plus 30 s for the upload: a delay of 12,000 ms allows
        // 42,000 ms.
        return waitForPosts(path, count, int(delay) + 30000);
    }

    // Looks the name up first and inserts a row only when none is found, so markers of the same
    // type share one type row and types already in the database are reused.
    int markerType(const QString& name)
    {
        const QVariant id = env.database().scalar(
            "SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {name});
        if (id.isValid() && !id.isNull())
            return id.toInt();
        return env.database().insert("vireonix_markerTypes", {"markerTypeName", "isDefaultUndefined", "color"},
                                     {name, 0, "0,0,0"}, "markertypeid");
    }

    // A patient with an implant and one session whose results are `resultAge` seconds old.
    int addPatient(const QString& guid, int resultAgeSecs, int* sessionOut = nullptr)
    {
        auto& db = env.database();
        // The order of the inserts follows the ids: the patient row needs the implant's id, and
        // the session row needs the patient's.
        const int implant = db.insert("vireonix_implants", {"implantLocation", "implantOrientation"}, {2, 1}, "implantID");
        const int patient = db.insert("vireonix_patients", {"GUID", "implantID", "birthDate", "sex", "patientLabel"},
                                      {guid, implant, "1980-05-04", 2, "P"}, "patientID");
        // Local time, counted back from now: an age of 60 gives a stamp one minute old. The age
        // decides whether the patient's results are recent enough to be sent.
        const QString stamp = QDateTime::currentDateTime().addSecs(-resultAgeSecs).toString("yyyy-MM-dd HH:mm:ss.zzz");
        const int session = db.insert("vireonix_SessionsWorkedUp", {"patientID", "pluginName", "lastResultTimeStamp"},
                                      {patient, "VireonixPlugin", stamp}, "sessionWorkUpID");
        // Only tests that add markers need the session id, so the pointer may be null.
        if (sessionOut)
            *sessionOut = session;
        return patient;
    }

    // The marker begins and ends at the same time, and is stored as visible and not deleted. The
    // begin text goes in unchanged, so a test can choose a time with or without milliseconds.
    void addMarker(int session, const QString& type, const QString& begin, int rating)
    {
        env.database().insert("vireonix_markers",
                              {"markertypeid", "sessionWorkUpId", "beginTime", "endTime", "rating",
                               "selectionTimeDuration", "sleepStageAlgorithm", "sleepStageUser", "visible", "deleted"},
                              {markerType(type), session, begin, begin, rating, 2.5, "N2", "", 1, 0}, "markerid");
    }

    // Filters everything the host has received so far by exact path, so calling it again later may
    // return more. Uploads of markers and of logs are told apart this way.
    QList<vx::test::RecordedRequest> posts(const QByteArray& path)
    {
        QList<vx::test::RecordedRequest> found;
        for (const auto& r : env.host().requests())
            if (r.path() == path)
                found.append(r);
        return found;
    }

    // Ends as soon as at least this many posts are there. It can't show that no more will follow,
    // so tests that care about the exact number wait a little longer and then count again.
    bool waitForPosts(const QByteArray& path, int count, int ms = 30000)
    {
        return waitFor([&] { return posts(path).size() >= count; }, ms);
    }

    // Members are destroyed in reverse order, so the run goes first, then the pipe, and the
    // environment with its database and data folder last.
    FetchwellEnvironment env;
    WatchdogPipe watchdog;
    QLocalSocket* socket = nullptr;
    std::unique_ptr<FetchwellRun> run;
};

TEST_F(FetchwellUploadTest, MarkersPostedAtSendingTimeAsZippedDocument)
{
    int session = 0;
    addPatient("GUID-ONE", 60, &session);
    // The lookup takes the patient that has an implant. It is unambiguous only while GUID-ONE is
    // the sole patient, so this has to stay before the other addPatient() calls.
    int oldSession = env.database().insert("vireonix_SessionsWorkedUp", {"patientID", "pluginName", "lastResultTimeStamp"},
                                           {env.database().scalar("SELECT patientID FROM vireonix_patients WHERE implantID IS NOT NULL").toInt(),
                                            "Old", "2001-01-01 00:00:00"},
                                           "sessionWorkUpID");
    // One time with milliseconds and one without, as both forms can be stored.
    addMarker(session, "Seizure-Vireonix", "2024-03-01 10:00:00.123", 2);
    addMarker(session, "Status check", "2024-03-01 11:00:00", 2);
    addMarker(oldSession, "Sleep-nocturnal", "2024-02-01 22:00:00.000", 0);
    addPatient("GUID-OLD", 3 * 86400); // results older than the interval: not sent
    addPatient("", 10);                // no GUID: not sent
    // A time stamp that can't be parsed must cost only its own row: the log is checked for the
    // skipped row further down, and the upload for GUID-ONE must still arrive.
    const int broken = env.database().insert("vireonix_SessionsWorkedUp", {"patientID", "lastResultTimeStamp"},
                                             {addPatient("GUID-BAD", 7 * 86400), "yesterday"}, "sessionWorkUpID");
    Q_UNUSED(broken)
    const QDateTime before = QDateTime::currentDateTime();
    // Comes after all the inserts, so that they don't use up the margin before the start.
    sendSoon();
    ASSERT_NO_FATAL_FAILURE(startFetchwell());
    ASSERT_TRUE(waitForFirstUpload("/haldenhost/api/v1/eeg/result", 1)) << env.logs().toStdString();
    // Gives a wrongly sent second document time to arrive; without the pause the count of one
    // would prove little.
    QTest::qWait(1500);
    const auto sent = posts("/haldenhost/api/v1/eeg/result");
    ASSERT_EQ(sent.size(), 1);
    const auto& request = sent.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("username"), "VireonixServer");
    EXPECT_EQ(request.header("Content-Type"), "text/plain");
    // Checks the form of an HTTP date, such as "Fri, 01 Mar 2024 09:00:00 GMT", not its value.
    EXPECT_TRUE(QRegularExpression("^[A-Z][a-z]{2}, \\d\\d [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d GMT$")
                    .match(QString::fromLatin1(request.header("Last-Modified")))
                    .hasMatch())
        << request.header("Last-Modified").toStdString();
    // The subject the host saw on the connection: the program must present its client certificate
    // when it posts.
    EXPECT_EQ(request.clientCertificateSubject, vx::test::TestCertificates::kClientCommonName);

    const QJsonObject doc = markerDocument(request);
    ASSERT_FALSE(doc.isEmpty()) << request.body.left(200).toStdString();
    // QJsonObject returns its keys sorted, so the expected lists here and below are alphabetical,
    // and an additional member fails the test too.
    EXPECT_EQ(doc.keys(), (QStringList{"FileInfo", "MarkerInfo"}));
    const QJsonObject info = doc.value("FileInfo").toObject();
    EXPECT_EQ(info.keys(), (QStringList{"birthYear", "generationDate", "generationTime", "guid", "implantLocation",
                                        "implantOrientation", "packageNumber", "sex", "timeZone",
                                        "totalNumberOfPackages"}));
    EXPECT_EQ(info.value("guid").toString(), "GUID-ONE");
    // Only the year of the birth date 1980-05-04 is sent, and the stored sex 2 goes out as a word.
    EXPECT_EQ(info.value("birthYear").toString(), "1980");
    EXPECT_EQ(info.value("sex").toString(), "male");
    EXPECT_EQ(info.value("implantLocation").toInt(), 2);
    EXPECT_EQ(info.value("implantOrientation").toInt(), 1);
    EXPECT_EQ(info.value("packageNumber").toInt(), 0);
    EXPECT_EQ(info.value("totalNumberOfPackages").toInt(), 1);
    // The zone and day of the generation, which a change of summer time or midnight may have passed since.
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_TRUE(QList<double>({FetchwellMarkerSender::timeZoneHours(before), FetchwellMarkerSender::timeZoneHours(now)})
                    .contains(info.value("timeZone").toDouble()))
        << info.value("timeZone").toDouble();
    EXPECT_TRUE(vx::test::daysSince(before.toUTC().date(), now.toUTC().date())
                    .contains(QDate::fromString(info.value("generationDate").toString(), "yyyy-MM-dd")))
        << info.value("generationDate").toString().toStdString();
    // All sessions of the patient, the old one too.
    const QJsonArray markers = doc.value("MarkerInfo").toArray();
    ASSERT_EQ(markers.size(), 3);
    QStringList types;
    for (const auto& m : markers)
        types << m.toObject().value("type").toString();
    // Sorted because the order of the markers in the document isn't part of what is tested.
    types.sort();
    EXPECT_EQ(types, (QStringList{"BUTTON PRESSED", "Seizure-Vireonix", "Sleep-nocturnal"}));
    for (const auto& m : markers) {
        const QJsonObject o = m.toObject();
        if (o.value("type") == "Seizure-Vireonix") {
            // The database holds local time and the document UTC, so the expected text is
            // converted on the machine that runs the test. The milliseconds must survive.
            EXPECT_EQ(o.value("beginTime").toString(),
                      QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0, 123)).toUTC().toString("yyyy-MM-dd HH:mm:ss.zzz"));
            EXPECT_EQ(o.value("source").toString(), "system");
            EXPECT_EQ(o.value("rating").toString(), "accepted");
        }
    }
    // Caused by the session whose time stamp is "yesterday".
    EXPECT_TRUE(env.logs().contains("is not a valid date and time; row skipped.")) << env.logs().toStdString();
    // The post reaches the host before the program has handled the reply, so this line needs a
    // wait. The checks for leftover files below depend on it.
    ASSERT_TRUE(waitFor([&] {
        return env.logs().contains("FetchwellMarkerSender::slot_replyReceived: OK: New markers have been sent.");
    }));
    const QString data = FetchwellMarkerSender::settingsFolderPath("Vireonix_Viewer_V2_2");
    EXPECT_FALSE(QFile::exists(data + "/markerData.json"));
    EXPECT_FALSE(QFile::exists(data + "/jsonFile.zip"));
}

TEST_F(FetchwellUploadTest, LargeDocumentSentAsNumberedPackages)
{
    env.setConfig("HaldenCommonConfig/MaxServerRequestSize", "400"); // packages of at most 2000 bytes
    int session = 0;
    addPatient("GUID-SPLIT", 5, &session);
    // The minute is padded to two digits, so the twenty markers run from 10:00:00 to 10:19:00.
    for (int i = 0; i < 20; ++i)
        addMarker(session, "Seizure-tonic", QString("2024-03-01 10:%1:00").arg(i, 2, 10, QChar('0')), 0);
    sendSoon();
    ASSERT_NO_FATAL_FAILURE(startFetchwell());
    ASSERT_TRUE(waitForFirstUpload("/haldenhost/api/v1/eeg/result", 2)) << env.logs().toStdString();
    QTest::qWait(1500);
    const auto sent = posts("/haldenhost/api/v1/eeg/result");
    // The exact number of packages depends on the length of the document, so only the lower bound
    // is fixed. Each package must then name the number that really arrived as its total.
    ASSERT_GE(sent.size(), 2);
    // Each package is posted without waiting for the previous reply, so they may arrive in any
    // order over parallel connections: every number comes once.
    int total = 0;
    QList<int> numbers;
    for (int i = 0; i < sent.size(); ++i) {
        const QJsonObject doc = markerDocument(sent[i]);
        const QJsonObject info = doc.value("FileInfo").toObject();
        // A missing number becomes -1 rather than 0, so it can't pass for the first package.
        numbers << info.value("packageNumber").toInt(-1);
        EXPECT_EQ(info.value("totalNumberOfPackages").toInt(), sent.size());
        EXPECT_EQ(info.value("guid").toString(), "GUID-SPLIT");
        total += doc.value("MarkerInfo").toArray().size();
    }
    std::sort(numbers.begin(), numbers.end());
    // After sorting, the numbers must be 0, 1, 2 and so on, which rules out a gap as well as a
    // repeat.
    for (int i = 0; i < numbers.size(); ++i)
        EXPECT_EQ(numbers[i], i);
    // Together the packages carry each of the twenty markers: a lost or doubled one would change
    // the sum.
    EXPECT_EQ(total, 20);
}

TEST_F(FetchwellUploadTest, LogRequestAnsweredAndLogsUploadedInNumberedZips)
{
    env.setConfig("HaldenCommonConfig/MaxServerRequestSize", "300"); // limit 3000 bytes per zip
    // The program hasn't run yet, so the test makes the log folder itself.
    QDir().mkpath(env.logFolder());
    const QByteArray block(4000, 'a');
    // The last name shows that an old log ending in .log.old belongs to the upload too. Each file
    // is closed at the end of its turn, so its content is on disk before the program starts.
    for (const char* name : {"a_first.log", "b_second.log", "c_third.log.old"}) {
        QFile f(env.logFolder() + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(block);
    }
    QFile secret(env.dataFolder() + "/secret.txt");
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("do not send");
    secret.close();
    // The link has a log's name and lies in the log folder but leads to a file outside it. The
    // upload must leave it out, whatever its ending.
    ASSERT_TRUE(QFile::link(secret.fileName(), env.logFolder() + "/d_link.log"));
    // A real file in the right folder, but without a log's ending.
    QFile notLog(env.logFolder() + "/notes.txt");
    ASSERT_TRUE(notLog.open(QIODevice::WriteOnly));
    notLog.write("x");
    notLog.close();
    // No sending time is set here: the request below triggers the upload.
    ASSERT_NO_FATAL_FAILURE(startFetchwell());

    // The host asks for the logs through Fetchwell's own server.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString("https://127.0.0.1:%1/vireonix/api/v1/logging/retrieve").arg(env.spyPort())));
    QSslConfiguration tls;
    ASSERT_TRUE(env.hostTls(tls));
    request.setSslConfiguration(tls);
    QNetworkReply* reply = manager.post(request, QByteArray());
    // The answer to the request and the upload are separate steps, so the posts are awaited on
    // their own afterwards.
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200) << reply->errorString().toStdString();
    reply->deleteLater();

    ASSERT_TRUE(waitForPosts("/haldenhost/api/v1/logging/upload", 3)) << env.logs().toStdString();
    QTest::qWait(1500);
    const auto sent = posts("/haldenhost/api/v1/logging/upload");
    QStringList names;
    for (const auto& r : sent) {
        EXPECT_EQ(r.header("username"), "VireonixServer");
        EXPECT_EQ(r.header("Content-Type"), "text/plain");
        const QMap<QString, QByteArray> members = unzip(QByteArray::fromBase64(r.body));
        for (auto it = members.begin(); it != members.end(); ++it) {
            names << it.key();
            // The program's own log travels along and its content isn't known in advance, so only
            // the three prepared files are compared byte for byte. The other names are still
            // collected for the checks below.
            if (it.key() != "a_first.log" && it.key() != "b_second.log" && it.key() != "c_third.log.old")
                continue;
            EXPECT_EQ(it.value(), block) << it.key().toStdString();
        }
    }
    // Each 4000-byte file passes the 3000-byte limit, so the next one starts a new zip.
    EXPECT_GE(sent.size(), 3);
    EXPECT_TRUE(names.contains("a_first.log"));
    EXPECT_TRUE(names.contains("b_second.log"));
    EXPECT_TRUE(names.contains("c_third.log.old"));
    EXPECT_FALSE(names.contains("d_link.log"));
    EXPECT_FALSE(names.contains("notes.txt"));
    // The log the program is writing at that moment must be included as well.
    EXPECT_TRUE(names.filter(QRegularExpression("^Fetchwell.*\\.log$")).size() >= 1) << names.join(",").toStdString();
    const QString data = FetchwellMarkerSender::settingsFolderPath("Vireonix_Viewer_V2_2");
    // The zips are only work files and must be gone after the upload, while the logs themselves
    // keep their full 4000 bytes.
    EXPECT_TRUE(QDir(data).entryList({"ServerLog*.zip"}).isEmpty());
    EXPECT_EQ(QFileInfo(env.logFolder() + "/a_first.log").size(), 4000);
}

} // namespace
