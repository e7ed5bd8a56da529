// The database side of the host's notifications, on embedded Firebird and on MariaDB.
#include "FetchwellTestSupport.h"

#include <fetchwell/HaldenSpyDatabaseHandler.h>
#include <fetchwell/RecordingStates.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/CalendarAges.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace vx::test;

namespace {

// Runs its tests once for each backend given at the end of the file. A test gets a database, an
// empty cache folder and a handler on both; it fills tables through the helpers, calls the handler
// and reads the tables back through db, independently of the handler.
class HaldenSpyDatabaseHandlerTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        VX_PREPARE_STORE_DATABASE(db, GetParam());
        // The cache is a subfolder, so a test can also place files beside it that lie inside the
        // temporary folder but outside the cache.
        cache = cacheDir.path() + QStringLiteral("/FileCache");
        ASSERT_TRUE(QDir().mkpath(cache));
        handler = std::make_unique<HaldenSpyDatabaseHandler>(db->args(), cache);
    }
    void TearDown() override
    {
        // A test stopped by a fatal assertion can leave the database away. It is brought back
        // here, because the MariaDB server is shared and its locked accounts would make later
        // tests fail.
        if (away)
            setAway(false);
        handler.reset();
    }

    // The GUID doubles as the patient's label. The second argument matters: the tests below show
    // recordings accepted in states 10 and 30 and refused in state 5.
    int addPatient(const QString& guid, int connectionState)
    {
        return db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState", "patientLabel"},
                          {guid, connectionState, guid}, QStringLiteral("patientID"));
    }
    // The plugin name decides whether a session can take events; see the event test, which adds
    // one of each kind.
    int addSession(int patient, const QString& plugin)
    {
        return db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName"}, {patient, plugin},
                          QStringLiteral("sessionWorkUpID"));
    }
    // The database becomes unreachable for new connections (and reachable again).
    void setAway(bool gone)
    {
        // Noted before the work is done, so that TearDown() undoes a change that failed halfway,
        // such as one account locked and the other not.
        away = gone;
        if (GetParam() == Backend::Firebird) {
            // The file's folder goes (a missing file alone would be created anew on opening).
            QString folder = db->args().host;
            // With a trailing slash the new name would lie inside the folder: "/tmp/x/" plus
            // ".away" is "/tmp/x/.away", and a folder cannot be moved into itself.
            while (folder.endsWith(QLatin1Char('/')))
                folder.chop(1);
            ASSERT_TRUE(gone ? QFile::rename(folder, folder + ".away") : QFile::rename(folder + ".away", folder));
        } else {
            MariaDbServer& server = MariaDbServer::shared();
            // MariaDB treats the same user at two hosts as two accounts, so both are locked. A
            // lock refuses new logins and leaves open connections alone.
            for (const char* host : {"127.0.0.1", "localhost"})
                ASSERT_TRUE(server.execAsRoot(QStringLiteral("ALTER USER '%1'@'%2' ACCOUNT %3")
                                                  .arg(server.user(), QLatin1String(host),
                                                       gone ? QStringLiteral("LOCK") : QStringLiteral("UNLOCK"))));
        }
    }
    // Sorted by path, so that rows can be compared by index whatever order they were inserted in.
    QList<QVariantList> recordingRows()
    {
        return db->rows(QStringLiteral("SELECT patientID, filepath, cacheState, numberHTTPPackages FROM "
                                       "vireonix_fileassociations ORDER BY filepath"));
    }
    // The path the handler is expected to store: the cache, a folder per GUID, then the identifier
    // with its ending.
    QString recordingPath(const QString& guid, const QString& id) const
    {
        return cache + QLatin1Char('/') + guid + QLatin1Char('/') + id + QStringLiteral(".edfe");
    }

    std::unique_ptr<StoreDatabase> db;
    QTemporaryDir cacheDir;
    QString cache;
    std::unique_ptr<HaldenSpyDatabaseHandler> handler;
    bool away = false;
};

// An announcement that cannot reach the database is kept in memory, and the next one that can
// reach it stores the waiting ones too.
TEST_P(HaldenSpyDatabaseHandlerTest, AnnouncementsWaitPerGuidAndIdentifierWhileTheDatabaseIsAway)
{
    const int a = addPatient(QStringLiteral("g-a"), 10);
    const int b = addPatient(QStringLiteral("g-b"), 30);
    setAway(true);
    // A text left over from earlier must be cleared: false with an empty error means the
    // announcement waits, false with a text means it was refused.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(handler->newFileFromHost("g-b", "r1", "3", error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(handler->newFileFromHost("g-b", "r2", "5", error));
    EXPECT_FALSE(handler->newFileFromHost("g-a", "r3", "1", error));
    EXPECT_TRUE(error.isEmpty());
    const auto pending = handler->pendingAnnouncements();
    // The outer map is keyed by GUID and the inner one by identifier, so three announcements for
    // two patients give two entries, one of them holding r1 and r2.
    ASSERT_EQ(pending.size(), 2);
    EXPECT_EQ(pending.value("g-b").size(), 2);
    setAway(false);

    // One call works through everything: its own r4 and the three waiting, for both patients,
    // which makes four rows.
    EXPECT_TRUE(handler->newFileFromHost("g-a", "r4", "9", error)) << error.toStdString();
    EXPECT_TRUE(handler->pendingAnnouncements().isEmpty());
    const QList<QVariantList> rows = recordingRows();
    ASSERT_EQ(rows.size(), 4);
    // In path order; the columns are patient, path, state 1 for announced, and the number of
    // packages from the announcement.
    const QList<QVariantList> expected{{a, recordingPath("g-a", "r3"), 1, 1},
                                       {a, recordingPath("g-a", "r4"), 1, 9},
                                       {b, recordingPath("g-b", "r1"), 1, 3},
                                       {b, recordingPath("g-b", "r2"), 1, 5}};
    // Compared as text, so that the numeric type a database driver delivers makes no difference.
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rows[i][c].toString(), expected[i][c].toString()) << i << "," << c;

    // Announced again: found, nothing written, true.
    EXPECT_TRUE(handler->newFileFromHost("g-a", "r4", "9", error));
    EXPECT_EQ(recordingRows().size(), 4);
}

// A recording announced again is downloaded again only when its download failed here (writing,
// unpacking or reading: a full disk, say); in the cache, given up by the host or still
// announced, it stays as it is.
TEST_P(HaldenSpyDatabaseHandlerTest, AnnouncedAgainAfterALocalFaultItIsDownloadedAgain)
{
    const int patient = addPatient(QStringLiteral("g-r"), 10);
    QString error;
    const struct
    {
        // State before the second announcement, state after it, and the package count expected
        // then. Only the first case, state 4, goes back to 1.
        int before;
        int after;
        int packages;
    } cases[] = {{4, 1, 7}, {1, 1, 2}, {2, 2, 2}, {3, 3, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // An identifier of its own for each case keeps the rows apart, since they share one
        // patient and one table.
        const QString id = QStringLiteral("again%1").arg(c.before);
        ASSERT_TRUE(handler->newFileFromHost("g-r", id, "2", error)) << error.toStdString();
        // An announcement by itself leaves the row in state 1, so the state under test is set
        // directly.
        ASSERT_TRUE(db->exec(QStringLiteral("UPDATE vireonix_fileassociations SET cacheState = %1 WHERE filepath = '%2'")
                                 .arg(c.before)
                                 .arg(recordingPath("g-r", id)))
                        .isEmpty());
        // The second announcement names 7 packages instead of 2, so the count reveals whether the
        // row was rewritten: 7 after state 4, still 2 after the others.
        ASSERT_TRUE(handler->newFileFromHost("g-r", id, "7", error)) << error.toStdString();
        const QList<QVariantList> rows = db->rows(
            QStringLiteral("SELECT patientID, cacheState, numberHTTPPackages FROM vireonix_fileassociations WHERE "
                           "filepath = ?"),
            {recordingPath("g-r", id)});
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toInt(), patient);
        EXPECT_EQ(rows[0][1].toInt(), c.after);
        EXPECT_EQ(rows[0][2].toInt(), c.packages);
    }
}

// Waiting announcements are taken in GUID order, and a refusal ends the pass. The refused one is
// dropped, while those after it go on waiting.
TEST_P(HaldenSpyDatabaseHandlerTest, RefusalsDiscardTheirEntryAndStopThePass)
{
    addPatient(QStringLiteral("bbb"), 10);
    addPatient(QStringLiteral("ccc"), 5);
    setAway(true);
    QString error;
    // Leaves one acceptable announcement waiting, whose place in the order is then tested from
    // both sides.
    EXPECT_FALSE(handler->newFileFromHost("bbb", "r1", "1", error));
    setAway(false);
    QSignalSpy reports(handler.get(), SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));

    // "aaa" sorts before "bbb", so the unknown patient is met first and the pass ends before "bbb"
    // is reached.
    EXPECT_FALSE(handler->newFileFromHost("aaa", "r9", "1", error));
    EXPECT_EQ(error, "HaldenSpy has received a file for a GUID, which patient is not registered in database. This file "
                     "shall be thrown.");
    ASSERT_EQ(reports.count(), 1);
    EXPECT_EQ(reports[0][0].toString(), "critical");
    EXPECT_EQ(reports[0][1].toString(), "Halden spy database handler");
    EXPECT_EQ(reports[0][2].toString(), error);
    EXPECT_TRUE(recordingRows().isEmpty());
    // The refused "aaa" is gone from the waiting ones, and "bbb" is still there, untouched.
    EXPECT_EQ(handler->pendingAnnouncements().keys(), QStringList{"bbb"});

    // "ccc" sorts after "bbb", so this pass stores the waiting recording first and then refuses
    // its own, because state 5 is not accepted.
    EXPECT_FALSE(handler->newFileFromHost("ccc", "r2", "1", error));
    EXPECT_EQ(error, "HaldenSpy has received a file for a GUID, which patient is not in status CONNECTED or "
                     "OPERATIONAL. This file shall be thrown.");
    EXPECT_EQ(recordingRows().size(), 1) << "bbb came first in GUID order";
    EXPECT_TRUE(handler->pendingAnnouncements().isEmpty());

    // Bad values in turn: an identifier that names a parent folder, one with a slash, a GUID with
    // a slash, a count that is not a number and an empty GUID. They are refused without waiting,
    // so they cannot hold up later announcements.
    for (const auto& bad : QList<QStringList>{{"bbb", "..", "1"}, {"bbb", "../x", "1"}, {"b/b", "r", "1"},
                                              {"bbb", "r", "x"}, {"", "r", "1"}}) {
        EXPECT_FALSE(handler->newFileFromHost(bad[0], bad[1], bad[2], error));
        EXPECT_TRUE(error.contains("invalid GUID, data identifier or number of packages")) << error.toStdString();
    }
    EXPECT_TRUE(handler->pendingAnnouncements().isEmpty());
    EXPECT_EQ(recordingRows().size(), 1);
}

// A failing insert is treated like an unreachable database, not like a refusal: the announcement
// stays and is tried again.
TEST_P(HaldenSpyDatabaseHandlerTest, AFailedInsertKeepsTheAnnouncementPending)
{
    addPatient(QStringLiteral("g-f"), 10);
    // Only a row with 66 packages is made to fail, so the count in the announcement selects the
    // failure.
    ASSERT_EQ(db->injectFailure(QStringLiteral("vireonix_fileassociations"),
                                GetParam() == Backend::Firebird ? "NEW.numberHTTPPackages = 66"
                                                                : "NEW.numberHTTPPackages = 66"),
              QString());
    QString error;
    QSignalSpy reports(handler.get(), SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
    EXPECT_FALSE(handler->newFileFromHost("g-f", "r1", "66", error));
    // The error stays empty because the announcement is not refused; the fault is reported through
    // the signal instead.
    EXPECT_TRUE(error.isEmpty());
    ASSERT_EQ(reports.count(), 1);
    EXPECT_TRUE(reports[0][2].toString().startsWith("databaseError: HaldenSpy - Query failed. - DB Error: "));
    EXPECT_EQ(handler->pendingAnnouncements().value("g-f").value("r1"), "66");
    EXPECT_EQ(db->removeFailure(), QString());
    // With the failure removed, announcing r2 also stores the waiting r1, hence two rows.
    EXPECT_TRUE(handler->newFileFromHost("g-f", "r2", "1", error));
    EXPECT_EQ(recordingRows().size(), 2);
}

// A path that would not fit the filepath column is refused for good instead of being stored cut
// or failing its insert at every announcement (which would hold back every later one).
TEST_P(HaldenSpyDatabaseHandlerTest, PathsLongerThanTheColumnAreRefused)
{
    QString deep = cacheDir.path();
    // Each round adds 151 characters, and names of 150 stay below the usual limit of 255 for one
    // path component. From 30 characters six rounds lead to 936, the first length of at least 800.
    while (deep.size() < 800)
        deep += QLatin1Char('/') + QString(150, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(deep));
    HaldenSpyDatabaseHandler deepHandler(db->args(), deep);
    const int patient = addPatient(QStringLiteral("g-l"), 10);
    // The longest identifier that is valid in itself, so the refusal can come only from the length
    // of the whole path.
    const QString longest(fetchwell::kMaxIdentifierLength, QLatin1Char('a'));
    QString error;
    EXPECT_FALSE(deepHandler.newFileFromHost("g-l", longest, "1", error));
    EXPECT_TRUE(error.contains("longer than the database holds")) << error.toStdString();
    EXPECT_TRUE(deepHandler.pendingAnnouncements().isEmpty());
    // The same deep folder works with a short identifier, which shows that the refused
    // announcement blocks nothing after it.
    EXPECT_TRUE(deepHandler.newFileFromHost("g-l", "short", "1", error)) << error.toStdString();
    const QList<QVariantList> rows = recordingRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][1].toString(), deep + QStringLiteral("/g-l/short.edfe"));

    // A requested report has its bare identifier in the filepath column until it is announced, so
    // a row must exist for the length check to matter.
    db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath"}, {patient, longest},
               QStringLiteral("fileassocid"));
    EXPECT_FALSE(deepHandler.newSystemReportFileFromHost("g-l", longest, "1"));
    // The row is still found under its identifier and in state 0, so the refusal changed nothing
    // in it.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT cacheState FROM vireonix_systemreportfiles WHERE filepath = ?"), {longest})
                  .toInt(),
              0);
}

// Unlike recordings, reports are accepted for a patient in state 5. The test first registers one,
// then checks two refusals, then the removal by age.
TEST_P(HaldenSpyDatabaseHandlerTest, SystemReportsAreRegisteredAndRemovedAMonthLater)
{
    const int p = addPatient(QStringLiteral("g-s"), 5);
    // The request comes first: its row holds just the identifier, which the announcement replaces
    // with the path of the zip file in the cache.
    db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath"}, {p, QStringLiteral("rep1")},
               QStringLiteral("fileassocid"));
    EXPECT_TRUE(handler->newSystemReportFileFromHost("g-s", "rep1", "12"));
    const QList<QVariantList> rows =
        db->rows("SELECT filepath, cacheState, numberHTTPPackages, downloadTime FROM vireonix_systemreportfiles");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0][0].toString(), cache + "/SystemReports/g-s/rep1.zip");
    EXPECT_EQ(rows[0][1].toInt(), 1);
    EXPECT_EQ(rows[0][2].toInt(), 12);
    // The handler and the test read the clock at different moments, so a few seconds of difference
    // are allowed.
    EXPECT_LE(qAbs(QDateTime::fromString(rows[0][3].toString(), "yyyy-MM-dd HH:mm:ss").secsTo(QDateTime::currentDateTime())), 5);

    QSignalSpy reports(handler.get(), SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
    // Two different refusals: a known patient without a request for "rep2", and a GUID without a
    // patient. Each has a text of its own, naming the value that was not found.
    EXPECT_FALSE(handler->newSystemReportFileFromHost("g-s", "rep2", "1"));
    EXPECT_FALSE(handler->newSystemReportFileFromHost("g-none", "rep1", "1"));
    ASSERT_EQ(reports.count(), 2);
    EXPECT_EQ(reports[0][2].toString(), "HaldenSpy has received a system log, which patient is not registered in "
                                        "database. This file shall be thrown. dataIdentifier: rep2");
    EXPECT_EQ(reports[1][2].toString(), "HaldenSpy has received a system log for a GUID, which patient is not "
                                        "registered in database. This file shall be thrown. GUID: g-none");

    // Removal: one calendar month after the download time.
    const QDateTime now = QDateTime::currentDateTime();
    // One time stamp is due for removal and the other still to be kept, both taken from the same
    // moment so that they lie on either side of the one-month limit.
    const QString old = vx::test::dueAtAMonthsAge(now, 60).toString("yyyy-MM-dd HH:mm:ss");
    const QString recent = vx::test::keptAtAMonthsAge(now, 3600).toString("yyyy-MM-dd HH:mm:ss");
    const QString outside = cacheDir.path() + "/outside.zip";
    const QStringList files{cache + "/SystemReports/g-s/old1.zip", cache + "/SystemReports/g-s/old2.zip",
                            cache + "/SystemReports/g-s/recent.zip"};
    for (const QString& f : files + QStringList{outside})
        ASSERT_TRUE(writeFile(f, "zip"));
    // Five rows: two old reports, a recent one, an old one whose file lies outside the cache, and
    // a request that has not been downloaded and so has no download time.
    const QList<QVariantList> reportsToAdd{{p, files[0], old}, {p, files[1], old}, {p, files[2], recent},
                                           {p, outside, QStringLiteral("2000-01-01 00:00:00")},
                                           {p, QStringLiteral("requested"), QString()}};
    for (const QVariantList& r : reportsToAdd)
        db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath", "downloadTime"}, r,
                   QStringLiteral("fileassocid"));
    handler->deleteOldSystemReports();
    const QList<QVariantList> left = db->rows("SELECT filepath FROM vireonix_systemreportfiles ORDER BY filepath");
    QStringList paths;
    for (const QVariantList& r : left)
        paths << r[0].toString();
    // The old row pointing outside is deleted like the other old ones, but its file stays. The row
    // without a download time is kept, as is rep1, registered a moment ago.
    EXPECT_EQ(paths, (QStringList{cache + "/SystemReports/g-s/recent.zip", cache + "/SystemReports/g-s/rep1.zip",
                                  "requested"}));
    EXPECT_FALSE(QFile::exists(files[0]));
    EXPECT_FALSE(QFile::exists(files[1]));
    EXPECT_TRUE(QFile::exists(files[2]));
    EXPECT_TRUE(QFile::exists(outside)) << "only files of the cache are removed";
}

// An event needs a session row of the right plugin, and its marker and the session's time stamp
// are stored together or not at all.
TEST_P(HaldenSpyDatabaseHandlerTest, EventsNeedTheSessionRowAndCommitWithItsTimeStamp)
{
    const int p = addPatient(QStringLiteral("g-e"), 30);
    // A session of another plugin, which must not be taken in place of the missing one.
    addSession(p, QStringLiteral("VireonixPlugin"));
    {
        // The inner block ends before the handler is called, so the settings object has written
        // its values to the file by then.
        QSettings viewer(commonConfigFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
        viewer.setValue(QStringLiteral("MarkerTypes/EDF/Patient-reported event (App)/Color"), QStringLiteral("1,2,3"));
        viewer.setValue(QStringLiteral("MarkerTypes/EDF/Patient-reported event (App)/SelectionType"), QStringLiteral("sel"));
    }
    LogCapture log;
    handler->newEventFromHost("g-e", "2024-03-05 07:08:09");
    EXPECT_TRUE(log.contains("HaldenSpyDatabaseHandler::slot_newEventFromHost - Unable to fetch sessionsWorkUpID for "
                             "patientID: " + QString::number(p), QtCriticalMsg));
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);

    const int session = addSession(p, QString::fromLatin1(fetchwell::kSessionPluginName));
    // Makes the write of the session's time stamp fail. The marker belongs to the same transaction
    // and must vanish with it.
    ASSERT_EQ(db->injectFailure(QStringLiteral("vireonix_SessionsWorkedUp"), GetParam() == Backend::Firebird
                                                                               ? "NEW.lastResultTimeStamp IS NOT NULL"
                                                                               : "NEW.lastResultTimeStamp IS NOT NULL",
                                true),
              QString());
    handler->newEventFromHost("g-e", "2024-03-05 07:08:09");
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0) << "the marker is rolled back";
    EXPECT_EQ(db->removeFailure(), QString());

    handler->newEventFromHost("g-e", "2024-03-05 07:08:09");
    // An event without a time stores nothing, so two calls leave one marker.
    handler->newEventFromHost("g-e", "");
    const QList<QVariantList> markers =
        db->rows("SELECT beginTime, endTime, sessionWorkUpId, comment, creationtimeStamp, isFromFile FROM vireonix_markers");
    ASSERT_EQ(markers.size(), 1);
    EXPECT_EQ(markers[0][0].toString(), "2024-03-05 07:08:09");
    // An event is a point in time, so its begin and end are equal.
    EXPECT_EQ(markers[0][1].toString(), "2024-03-05 07:08:09");
    EXPECT_EQ(markers[0][2].toInt(), session);
    EXPECT_TRUE(markers[0][3].toString().isEmpty());
    // Marker and session carry the same stamp, which ties the stored result to the write that
    // produced it.
    EXPECT_EQ(markers[0][4].toString(),
              db->scalar("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?", {session})
                  .toString());
    // The marker type's row has the color and selection type written to the viewer settings above.
    EXPECT_EQ(db->rows("SELECT color, selectionType FROM vireonix_markerTypes WHERE markerTypeName = ?",
                       {QStringLiteral("Patient-reported event (App)")}),
              (QList<QVariantList>{{QStringLiteral("1,2,3"), QStringLiteral("sel")}}));
}

// Firebird only: MariaDB has no commit trigger (the marker store's test refuses its commits there).
class RefusedCommitHaldenSpyTest : public HaldenSpyDatabaseHandlerTest
{
};

// A commit the database refuses is logged as a failure, and the event is not stored.
TEST_P(RefusedCommitHaldenSpyTest, ARefusedCommitOfAnEventIsLoggedAndStoresNothing)
{
    const int p = addPatient(QStringLiteral("g-c"), 30);
    addSession(p, QString::fromLatin1(fetchwell::kSessionPluginName));
    {
        QSettings viewer(commonConfigFilePath(QString::fromLatin1(kViewerConfigName)), QSettings::IniFormat);
        viewer.setValue(QStringLiteral("MarkerTypes/EDF/Patient-reported event (App)/Color"), QStringLiteral("1,2,3"));
    }
    // The condition holds as soon as a marker exists, so the inserts succeed and the commit itself
    // is refused. This differs from the earlier test, where a statement fails.
    ASSERT_EQ(db->refuseCommits("EXISTS (SELECT 1 FROM vireonix_markers)"), QString());
    LogCapture log;
    handler->newEventFromHost("g-c", "2024-03-05 07:08:09");
    EXPECT_TRUE(log.contains("databaseError: HaldenSpy - Query failed. - DB Error: the commit was refused: ",
                             QtCriticalMsg));
    // Lifted before the count is read, so that the check does not run under the refusal.
    ASSERT_EQ(db->allowCommits(), QString());
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
}

TEST_P(HaldenSpyDatabaseHandlerTest, MarkerTypesAreLookedUpByExactNameWithoutStars)
{
    // Opened by hand because the lookups are called directly here, not through an announcement or
    // event.
    ASSERT_TRUE(handler->openDatabase());
    const int existing = db->insert(QStringLiteral("vireonix_markerTypes"), {"markerTypeName", "color"},
                                    {QStringLiteral("Status_check%"), QStringLiteral("0,0,0")},
                                    QStringLiteral("markertypeid"));
    // The stars around the name are dropped before the comparison, while "_" and "%", wildcards in
    // a LIKE pattern, count as plain characters.
    EXPECT_EQ(handler->getPrimKeyForMarkerTypeString("*Status_check%*"), existing);
    EXPECT_EQ(handler->getPrimKeyForMarkerTypeString("StatusXcheck%"), -1) << "no LIKE";
    LogCapture log;
    // A type that is neither in the table nor in the viewer settings gives -1 and a logged error,
    // not a row with missing values.
    EXPECT_EQ(handler->checkMarkerTypeTable("Unknown type"), -1) << "no viewer configuration defines it";
    EXPECT_TRUE(log.contains("Number - Mismatch between fields and associated values.", QtCriticalMsg));
}

TEST_P(HaldenSpyDatabaseHandlerTest, PreparedDeleteRefusesReadOnlyAndEmptyTexts)
{
    DatabaseConn readOnly;
    ASSERT_TRUE(readOnly.openDatabase(db->args(), QStringLiteral("FetchwellReadOnly"), false));
    // Set after opening, so the refusal comes from this flag and not from the database.
    readOnly.readOnly = true;
    QSqlQuery query(readOnly.database);
    QString error;
    // The text is empty as well, so the message also shows that the read-only check comes before
    // the one for an empty text.
    EXPECT_FALSE(readOnly.executePreparedDeleteQuery(QString(), {}, query, error));
    EXPECT_EQ(error, "It was tried to execute a delete query on a database which is opened as read-only.");
    readOnly.closeDatabase();

    // The same empty text on a writable connection now reaches the second check.
    DatabaseConn& conn = db->verifier();
    QSqlQuery q(conn.database);
    EXPECT_FALSE(conn.executePreparedDeleteQuery(QString(), {}, q, error));
    EXPECT_EQ(error, "Delete string empty.");
    const int p = addPatient(QStringLiteral("g-d"), 10);
    // The counterpart to the refusals: a text with a bound value is executed, and the row count
    // below proves it.
    EXPECT_TRUE(conn.executePreparedDeleteQuery("DELETE FROM vireonix_patients WHERE GUID = ?", {QStringLiteral("g-d")}, q,
                                                error))
        << error.toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_patients WHERE patientID = ?", {p}).toInt(), 0);
}

// The returned names become part of the test names, which may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Backends, HaldenSpyDatabaseHandlerTest, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Firebird ? "Firebird" : "MariaDb";
                         });

} // namespace

// The derived fixture is a suite of its own: it needs this instantiation to run, and it does not
// repeat the tests of its base.
INSTANTIATE_TEST_SUITE_P(Backends, RefusedCommitHaldenSpyTest, ::testing::Values(Backend::Firebird),
                         [](const ::testing::TestParamInfo<Backend>&) { return std::string("Firebird"); });
