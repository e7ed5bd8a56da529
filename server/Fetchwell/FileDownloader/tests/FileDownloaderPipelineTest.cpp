/*
 * Follows recordings and system reports from their announced database row through download and
 * unpacking to registration, on a real database and a fake host. A poll started by one of the
 * downloader's slots lists the announced rows, the HTTP client fetches them, and the database
 * handler then writes metadata, implant, markers, session and patient state. The tests watch this
 * from outside by polling the rows, so the order in which the steps are written decides what a
 * test may check after each wait. Some tests skip the download and call the handler directly, to
 * check its rules, its batches and its transactions.
 */
#include "DownloadTestSupport.h"

#include <filedownloader/FileDownloader.h>
#include <filedownloader/FileDownloaderDatabaseHandler.h>
#include <filedownloader/FileDownloaderHTTPClient.h>

#include <StoreTestSupport.h>
#include <testsupport/LogCapture.h>
#include <timeseriesdatabase/StoredTimeText.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using vx::test::Backend;
using vx::test::FakeHostService;
using vx::test::StoreDatabase;

namespace {

const QString kGuid = QStringLiteral("9a8b7c6d-1111-4222-8333-444455556666");

// Each test runs once per database backend, with one patient, one implant and one session row
// prepared.
class FileDownloaderPipelineTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // The test parameter selects the backend.
        VX_PREPARE_STORE_DATABASE(db, GetParam());
        fetchtest::configureHostTls();
        QString error;
        ASSERT_TRUE(host.start(fetchtest::certificates(), error)) << error.toStdString();
        cache = dir.path() + QStringLiteral("/cache");
        // The folder has to exist, because polls do not fetch recordings while it is missing.
        ASSERT_TRUE(QDir().mkpath(cache));
        // The patient starts in state 10; a completed registration raises it to 30.
        patient = db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState"}, {kGuid, 10},
                             QStringLiteral("patientID"));
        // The serial is empty at first, and the first registered recording fills it in. The
        // orientation matters too: for orientation 0 a recording gets another sleep calculation
        // state.
        db->insert(QStringLiteral("vireonix_implants"), {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                   {patient, QString(""), 2, 1}, QStringLiteral("implantID"));
        // Without this row a registration ends after the markers, and neither the session period
        // nor the patient's state is written.
        db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName"},
                   {patient, QString::fromLatin1(fetchwell::kSessionPluginName)},
                   QStringLiteral("sessionWorkUpID"));
        downloader = std::make_unique<FileDownloader>(nullptr);
        ASSERT_TRUE(downloader->init(db->args(), cache, host.baseUrl(), QStringLiteral("VireonixServer")));
        // No pause between the two time stamps of a registration, so that tests do not wait for
        // it. The test of the pause sets its own value.
        downloader->databaseHandler()->setTimeStampPauseMs(0);
    }
    // Ends the downloader while the database and the host are still there.
    void TearDown() override { downloader.reset(); }

    // Announces a recording as a row in state 1 and serves its compressed bytes. The name is at
    // once the file name without ending and the identifier on the host, so the path and the served
    // packages always match. Returns the path, by which the other helpers find the row.
    QString announce(const QString& name, const QByteArray& recording, int packages = 2)
    {
        const QString path = cache + QLatin1Char('/') + kGuid + QLatin1Char('/') + name + QStringLiteral(".edfe");
        db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                   {patient, path, 1, packages}, QStringLiteral("fileassocid"));
        host.servePackages(FakeHostService::kRecordingPackageRoute, kGuid, name, fetchtest::gzip(recording), packages);
        return path;
    }
    // Reads one column of the row with this path. The column name becomes part of the statement
    // text, the path is bound as a value.
    QVariant column(const QString& path, const QString& name)
    {
        return db->scalar(QStringLiteral("SELECT ") + name + QStringLiteral(" FROM vireonix_fileassociations WHERE filepath = ?"),
                          {path});
    }
    // Runs the event loop until the row has the state. As the tests show, 1 is announced, 2
    // registered in the cache, 3 given up after failed requests and 4 unreadable.
    bool waitForState(const QString& path, int state)
    {
        return QTest::qWaitFor([&] { return column(path, QStringLiteral("cacheState")).toInt() == state; }, 20000);
    }
    // Needed for refused recordings: their row is deleted, so there is no state left to wait for.
    bool waitForRowGone(const QString& path)
    {
        return QTest::qWaitFor([&] { return db->rows(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE filepath = ?"), {path}).isEmpty(); }, 20000);
    }

    QTemporaryDir dir;
    QString cache;
    std::unique_ptr<StoreDatabase> db;
    FakeHostService host;
    std::unique_ptr<FileDownloader> downloader;
    int patient = -1;
};

} // namespace

TEST_P(FileDownloaderPipelineTest, AnnouncedRecordingIsDownloadedAndRegistered)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QString path = announce(QStringLiteral("ABC"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start, 10));
    downloader->slot_thereAreNewFilesToDownload();
    // State 2 is written with the metadata, while later steps of the same registration may still
    // be open. Checking the session right after this wait would be a race.
    ASSERT_TRUE(waitForState(path, 2));
    // The session and patient steps come after the metadata.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return db->scalar(QStringLiteral("SELECT connectionState FROM vireonix_patients WHERE patientID = ?"), {patient}).toInt() == 30;
    }, 10000));
    // The recording was announced with two packages, and each is requested once.
    EXPECT_EQ(host.requests().size(), 2);
    EXPECT_EQ(fetchtest::filesBelow(cache), QStringList{kGuid + QStringLiteral("/ABC.edfe")});
    EXPECT_EQ(column(path, "startTime").toString(), "2024-03-05 07:08:09");
    // The rate is stored as a fraction in text form, here 256 samples per 1 second.
    EXPECT_EQ(column(path, "samplingRate").toString(), "256/1");
    EXPECT_EQ(column(path, "numberOfSamples").toInt(), 2560);
    EXPECT_EQ(column(path, "channelTypes").toString(), "EEG,EEG");
    EXPECT_EQ(column(path, "modality").toString(), "EEG");
    EXPECT_EQ(column(path, "calculationState").toInt(), 0);
    EXPECT_EQ(column(path, "calculationStateSleep").toInt(), 0);
    const auto implant = db->rows(QStringLiteral("SELECT implantIDHalden, usedUntilDateTime FROM vireonix_implants WHERE patientID = ?"), {patient});
    ASSERT_EQ(implant.size(), 1);
    EXPECT_EQ(implant[0][0].toString(), "IMP77");
    // The implant counts as used until the end of the recording, 10 s after its start.
    EXPECT_EQ(implant[0][1].toString(), "2024-03-05 07:08:19");
    const auto markers = db->rows(QStringLiteral("SELECT t.markerTypeName, m.beginTime, m.rating, m.isFromFile FROM vireonix_markers m "
                                                 "JOIN vireonix_markerTypes t ON t.markertypeid = m.markertypeid ORDER BY m.beginTime"));
    // Three annotations give two markers. "BUTTON PRESSED" becomes "Status check" and "Button
    // Double Pressed" becomes "Patient-reported event", while "APP BUTTON PRESSED" is not stored.
    ASSERT_EQ(markers.size(), 2);
    EXPECT_EQ(markers[0][0].toString(), "Status check");
    // One second after the start, where the recording has its first annotation.
    EXPECT_EQ(markers[0][1].toString(), "2024-03-05 07:08:10");
    EXPECT_EQ(markers[1][0].toString(), "Patient-reported event");
    EXPECT_EQ(markers[0][2].toInt(), 4);
    const auto session = db->rows(QStringLiteral("SELECT processedBegin, processedEnd, lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE patientID = ?"), {patient});
    ASSERT_EQ(session.size(), 1);
    EXPECT_EQ(session[0][0].toString(), "2024-03-05 07:08:09");
    EXPECT_EQ(session[0][1].toString(), "2024-03-05 07:08:19");
    EXPECT_FALSE(session[0][2].toString().isEmpty());

    // A recording before the patient's first one is refused: its row goes, its file stays.
    const QString early = announce(QStringLiteral("EARLY"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start.addSecs(-60), 2), 1);
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForRowGone(early));
    EXPECT_TRUE(QFile::exists(early));
    // Another implant serial for the patient: row deleted as well.
    const QString other = announce(QStringLiteral("OTHER"), fetchtest::sealedRecording(QStringLiteral("IMP78"), start.addSecs(600), 2), 1);
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForRowGone(other));
}

TEST_P(FileDownloaderPipelineTest, FailuresAreRecordedInTheRowStates)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QString lost = announce(QStringLiteral("LOST"), fetchtest::sealedRecording(QStringLiteral("IMP1"), start, 2), 1);
    // Three failures use up the item's requests, which ends it in state 3.
    host.failNextPackageRequests(3);
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForState(lost, 3));

    const QString bad = announce(QStringLiteral("BAD"), fetchtest::sealedRecording(QStringLiteral("IMP1"), start, 2), 1);
    host.answerNonBase64(true);
    downloader->slot_thereAreNewFilesToDownload();
    // The bytes arrive but cannot be decoded, which is kept apart from a failed download as state
    // 4.
    ASSERT_TRUE(waitForState(bad, 4));
    // Switched off again, so that the report below can be read.
    host.answerNonBase64(false);

    // Reports have a table of their own and a slot of their own. The returned key finds the row
    // again, independent of its path.
    const int report = db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                                  {patient, cache + QStringLiteral("/SystemReports/") + kGuid + QStringLiteral("/S1.zip"), 1, 1},
                                  QStringLiteral("fileassocid"));
    // Served as plain bytes, without gzip, since reports are not unpacked.
    host.servePackages(FakeHostService::kSystemReportPackageRoute, kGuid, QStringLiteral("S1"), QByteArray("PK"), 1);
    downloader->slot_thereAreNewSystemReportToDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return db->scalar(QStringLiteral("SELECT cacheState FROM vireonix_systemreportfiles WHERE fileassocid = ?"), {report}).toInt() == 2;
    }, 20000));

    // A system report whose text is not Base64: reading error on its own row.
    const int broken = db->insert(QStringLiteral("vireonix_systemreportfiles"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                                  {patient, cache + QStringLiteral("/SystemReports/") + kGuid + QStringLiteral("/S2.zip"), 1, 1},
                                  QStringLiteral("fileassocid"));
    host.servePackages(FakeHostService::kSystemReportPackageRoute, kGuid, QStringLiteral("S2"), QByteArray("PK"), 1);
    host.answerNonBase64(true);
    downloader->slot_thereAreNewSystemReportToDownload();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return db->scalar(QStringLiteral("SELECT cacheState FROM vireonix_systemreportfiles WHERE fileassocid = ?"), {broken}).toInt() == 4;
    }, 20000));
    // Nothing of the unreadable answer is left under the report's name.
    EXPECT_FALSE(QFile::exists(cache + QStringLiteral("/SystemReports/") + kGuid + QStringLiteral("/S2.zip")));
}

// Lists are snapshots of a poll; one that arrives after an item of it ended (registered or given
// up) must not fetch that item again.
TEST_P(FileDownloaderPipelineTest, ListsThatArriveLateFetchNothingTwice)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QString done = announce(QStringLiteral("DONE"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start, 10));
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    FileDownloaderHTTPClient* client = downloader->httpClient();
    // Polls by hand to get the list as it is before the download; the downloader's own poll
    // follows below. The copy keeps the items in their announced state.
    ASSERT_TRUE(handler->monitorDatabase());
    const QList<newFilesContainer> late = handler->downloadList();
    ASSERT_EQ(late.size(), 1);
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForState(done, 2));
    // The queue has to be empty first. Otherwise the late list could be dropped as a duplicate of
    // an item still in progress, and the test would not reach the case it is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client->queuedItems() == 0; }, 10000));
    const auto markers = [&] { return db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(); };
    EXPECT_EQ(markers(), 2);

    client->slot_filesToBeDownloaded(late);
    // Nothing signals that an item is skipped, so the fixed waits give a wrongly started download
    // time to show up in the counts.
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->queuedItems() == 0; }, 10000));
    QTest::qWait(300);
    // Still the two package requests of the first download.
    EXPECT_EQ(host.requests().size(), 2);
    EXPECT_EQ(markers(), 2);

    // Given up after three failed requests: a late list does not try a fourth time.
    const QString lost = announce(QStringLiteral("LOST"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start.addSecs(60), 2), 1);
    ASSERT_TRUE(handler->monitorDatabase());
    const QList<newFilesContainer> lateLost = handler->downloadList();
    // Sets the count back, so that the three requests below are those of the lost recording alone.
    host.clearRequests();
    host.failNextPackageRequests(3);
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForState(lost, 3));
    // The row is in state 3 by now, but the list still shows it as announced.
    client->slot_filesToBeDownloaded(lateLost);
    QTest::qWait(300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client->queuedItems() == 0; }, 10000));
    QTest::qWait(300);
    // The host would answer again after its three failures, so a fourth request would succeed and
    // be visible here and in the row's state.
    EXPECT_EQ(host.requests().size(), 3);
    EXPECT_EQ(column(lost, "cacheState").toInt(), 3);
}

// Six announcements close together, each followed by a poll, with further polls in between:
// every recording is fetched once and its button presses are stored once.
TEST_P(FileDownloaderPipelineTest, AnnouncementsCloseTogetherFetchEachRecordingOnce)
{
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9));
    QTimer polls;
    // Far shorter than the 100 ms between announcements, so several polls see the same rows while
    // downloads are running.
    polls.setInterval(15);
    QObject::connect(&polls, &QTimer::timeout, downloader.get(), &FileDownloader::slot_thereAreNewFilesToDownload);
    polls.start();
    QStringList paths;
    for (int i = 0; i < 6; ++i) {
        // Starts lie 60 s apart and each recording lasts 10 s, so none overlaps or precedes the
        // first.
        paths << announce(QStringLiteral("R%1").arg(i),
                          fetchtest::sealedRecording(QStringLiteral("IMP77"), start.addSecs(60 * i), 10));
        // Queued, so the poll runs from the event loop like those of the timer and not inside this
        // loop.
        QMetaObject::invokeMethod(downloader.get(), "slot_thereAreNewFilesToDownload", Qt::QueuedConnection);
        QTest::qWait(100);
    }
    for (const QString& path : paths)
        ASSERT_TRUE(waitForState(path, 2)) << path.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return downloader->httpClient()->queuedItems() == 0; }, 10000));
    // Leaves time for polls that are still due, which must not start a further download.
    QTest::qWait(500);
    polls.stop();
    // Six recordings of two packages each make 12 requests.
    EXPECT_EQ(host.requests().size(), 12);
    // Two stored button presses per recording make 12 markers; a recording registered twice would
    // add more.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 12);
}

TEST_P(FileDownloaderPipelineTest, PollMarksRegisteredFilesInCacheInBatches)
{
    QList<QList<QVariant>> rows;
    for (int i = 0; i < 300; ++i) {
        const QString path = cache + QStringLiteral("/p/F%1.edfe").arg(i);
        // Start time and sample count are filled in, so these rows count as registered although
        // their state is still 1.
        rows << QList<QVariant>{patient, path, 1, 1, QStringLiteral("2024-01-01 00:00:00"), 100};
    }
    QString error;
    ASSERT_TRUE(db->verifier().executeInsertBatch(QStringLiteral("vireonix_fileassociations"),
                                                  {"patientID", "filepath", "cacheState", "numberHTTPPackages", "startTime", "numberOfSamples"},
                                                  rows, error)) << error.toStdString();
    // The counterpart: its file exists as well, but the row has no metadata, so the poll must not
    // mark it as finished.
    const QString bare = cache + QStringLiteral("/p/NoMeta.edfe");
    db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
               {patient, bare, 1, 1}, QStringLiteral("fileassocid"));
    ASSERT_TRUE(QDir().mkpath(cache + QStringLiteral("/p")));
    // Empty files are enough, since the poll only needs to find them.
    for (int i = 0; i < 300; ++i)
        QFile(cache + QStringLiteral("/p/F%1.edfe").arg(i)).open(QIODevice::WriteOnly);
    QFile(bare).open(QIODevice::WriteOnly);
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    // One file whose update fails takes its whole batch with it: what is left shows the batches.
    const QString failing = cache + QStringLiteral("/p/F7.edfe");
    // Makes the database refuse an update of this one row; the empty text says that the failure
    // was set up.
    ASSERT_EQ(db->injectFailure(QStringLiteral("vireonix_fileassociations"),
                                QStringLiteral("NEW.filepath = '") + failing + QStringLiteral("'"), true),
              "");
    ASSERT_TRUE(handler->monitorDatabase()); // a failed update does not fail the poll
    const QList<newFilesContainer> list = handler->downloadList();
    // All 300 registered rows and the one without metadata were still in state 1 when the poll
    // read them.
    EXPECT_EQ(list.size(), 301);
    EXPECT_EQ(list.first().GUID, kGuid);
    // The statement's order is not fixed by the test, so the place of the failing file is looked
    // up in the list. The file without metadata is not counted, because it is in no batch.
    int position = -1;
    int counted = 0; // position among the registered files with their file
    for (const newFilesContainer& item : list) {
        if (item.filePath == failing)
            position = counted;
        if (item.filePath != bare)
            ++counted;
    }
    ASSERT_GE(position, 0);
    const int inCache = db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE cacheState = 2")).toInt();
    // The 300 files are split after the first 128. If the failing file is among those, they are
    // lost and 300 - 128 = 172 are marked; if it comes later, the first 128 are. At position 7,
    // for instance, 172 remain.
    EXPECT_EQ(inCache, position < 128 ? 172 : 128);
    EXPECT_EQ(column(bare, "cacheState").toInt(), 1);

    ASSERT_EQ(db->removeFailure(), "");
    // With the failure removed, the next poll picks up the rows left in state 1, so a failed batch
    // is only delayed.
    ASSERT_TRUE(handler->monitorDatabase());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_fileassociations WHERE cacheState = 2")).toInt(), 300);
    // Repeated polls do not mark it either: it still has to be read and registered.
    EXPECT_EQ(column(bare, "cacheState").toInt(), 1);
}

TEST_P(FileDownloaderPipelineTest, MissingCacheFolderPostponesRecordings)
{
    announce(QStringLiteral("WAIT"), fetchtest::sealedRecording(QStringLiteral("IMP1"), QDateTime(QDate(2024, 1, 1), QTime(0, 0)), 1), 1);
    // Removed after the announcement, so the row is valid and only the folder is missing.
    ASSERT_TRUE(QDir(cache).removeRecursively());
    vx::test::LogCapture log;
    downloader->slot_thereAreNewFilesToDownload();
    // A fixed wait, because the expected result is that nothing happens.
    QTest::qWait(500);
    EXPECT_TRUE(host.requests().isEmpty());
    // The missing folder is not logged as a failure of the poll.
    EXPECT_FALSE(log.contains(QStringLiteral("monitorDatabase")));
}

namespace {
// Turns stored time text into the time type that the handler's slot takes.
boost::posix_time::ptime at(const QString& text) { return vx::timetext::parseTimeText(text); }
} // namespace

TEST_P(FileDownloaderPipelineTest, RegistrationRefusesRecordingsThatDoNotFitThePatient)
{
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    // Has no condition, but only the first patient's implant exists at this point; the others are
    // inserted further down and keep their values.
    db->exec(QStringLiteral("UPDATE vireonix_implants SET implantIDHalden = 'IMP77'"));
    // A recording registered earlier. It sets the begin against which the first patient's cases
    // are checked, and it is the one that the duplicate case repeats.
    db->insert(QStringLiteral("vireonix_fileassociations"),
               {"patientID", "filepath", "cacheState", "startTime", "numberOfSamples"},
               {patient, QStringLiteral("/c/first.edfe"), 2, QStringLiteral("2024-03-05 07:08:09"), 2560},
               QStringLiteral("fileassocid"));
    const int other = db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState"}, {QStringLiteral("g2"), 10},
                                 QStringLiteral("patientID"));
    db->insert(QStringLiteral("vireonix_implants"), {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
               {other, QStringLiteral("IMP88"), 3, 0}, QStringLiteral("implantID"));
    const int third = db->insert(QStringLiteral("vireonix_patients"), {"GUID", "connectionState"}, {QStringLiteral("g3"), 10},
                                 QStringLiteral("patientID"));
    // The third patient has no serial yet, so its recordings can only be refused for a serial that
    // belongs to somebody else.
    db->insert(QStringLiteral("vireonix_implants"), {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
               {third, QString(""), 1, 1}, QStringLiteral("implantID"));
    // The patient is a number from 1 to 3, translated to the real key in the loop, since the keys
    // are known only at run time. The limits are inclusive: 5*365 = 1825 days after 2024-03-05
    // 07:08:09 is 2029-03-04 07:08:09, one calendar day short of five years because of 29 February
    // 2028. A start at 07:07:59 plus 10 s ends exactly there and is accepted.
    struct Case
    {
        const char* name;
        int patient;
        const char* implant;
        const char* start;
        bool accepted;
        const char* report; // part of the report's text; empty: none
    };
    // 256 Hz, 2560 samples: 10 s. The session begins at the first recording, 2024-03-05 07:08:09.
    const Case cases[] = {
        {"one second before the first recording", 1, "IMP77", "2024-03-05 07:08:08", false, "lies before the start of recording"},
        {"same start and length under another path", 1, "IMP77", "2024-03-05 07:08:09", false, "already exists in database"},
        {"ends exactly 5*365 days after the begin", 1, "IMP77", "2029-03-04 07:07:59", true, ""},
        {"ends one second later", 1, "IMP77", "2029-03-04 07:08:00", false, "greater than 5*365 days"},
        {"before 2010", 2, "IMP88", "2009-12-31 23:59:59", false, "before 2010-01-01"},
        {"at 2010", 2, "IMP88", "2010-01-01 00:00:00", true, ""},
        // The first patient's serial in the second patient's recording: the implant check removes it.
        {"another serial for the patient", 2, "IMP77", "2025-01-01 00:00:00", false, "has already a different implantID"},
        {"serial owned by another patient", 3, "IMP88", "2012-01-01 00:00:00", false,
         "already exists in the database for another patient"},
        // Serials ignore letter case: "imp88" is the second patient's implant, "imp77" the first's.
        {"another patient's serial in small letters", 3, "imp88", "2012-01-01 00:00:00", false,
         "already exists in the database for another patient"},
        {"own serial in small letters, before the first recording", 1, "imp77", "2024-03-05 07:08:08", false,
         "lies before the start of recording"},
        {"own serial in small letters", 1, "imp77", "2024-06-01 00:00:00", true, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int owner = c.patient == 1 ? patient : c.patient == 2 ? other : third;
        // A new path per case, so that the row of an earlier case is never the one checked.
        const QString path = cache + QStringLiteral("/r%1.edfe").arg(++n);
        db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                   {owner, path, 1, 1}, QStringLiteral("fileassocid"));
        // Created so that the check below can show that a refusal deletes the row but keeps the
        // file.
        QFile(path).open(QIODevice::WriteOnly);
        QSignalSpy reports(handler, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)));
        QString gz = path;
        // The slot gets the download's name and has to find the row by the name of the unpacked
        // file, as after a real download.
        gz.replace(QStringLiteral(".edfe"), QStringLiteral(".gzip"));
        // Called directly, without a download, so the case is decided when the call returns and no
        // wait is needed.
        handler->slot_sendFileInfo(gz, QString::fromLatin1(c.implant), at(QString::fromLatin1(c.start)),
                                   at(QString::fromLatin1(c.start)) + boost::posix_time::seconds(10), QStringLiteral("EEG"),
                                   Rational::Rational<int>(256, 1), 2560, {QStringLiteral("T1"), QStringLiteral("T2")},
                                   {QStringLiteral("R"), QStringLiteral("R")}, QString(), {});
        const auto row = db->rows(QStringLiteral("SELECT cacheState, calculationStateSleep, referenceLabels FROM "
                                                 "vireonix_fileassociations WHERE filepath = ?"),
                                  {path});
        // A refused recording loses its row, while an accepted one keeps it with the metadata
        // filled in.
        EXPECT_EQ(row.size(), c.accepted ? 1 : 0);
        EXPECT_TRUE(QFile::exists(path));
        if (c.accepted) {
            ASSERT_EQ(row.size(), 1);
            EXPECT_EQ(row[0][0].toInt(), 2);
            EXPECT_EQ(row[0][1].toInt(), c.patient == 1 ? 0 : 5); // the second implant's orientation is 0
            EXPECT_EQ(row[0][2].toString(), "R,R");
        }
        // Each refusal is reported exactly once, and an accepted recording not at all.
        EXPECT_EQ(reports.size(), QByteArray(c.report).isEmpty() ? 0 : 1);
        if (!reports.isEmpty())
            EXPECT_TRUE(reports.first().at(2).toString().contains(QLatin1String(c.report)))
                << reports.first().at(2).toString().toStdString();
    }
    // A serial keeps the spelling it was registered with.
    const auto serials = db->rows(QStringLiteral("SELECT patientID, implantIDHalden FROM vireonix_implants ORDER BY patientID"));
    // The accepted "imp77" did not overwrite "IMP77", and the refused recordings left the third
    // patient's serial empty.
    ASSERT_EQ(serials.size(), 3);
    EXPECT_EQ(serials[0][1].toString(), "IMP77");
    EXPECT_EQ(serials[1][1].toString(), "IMP88");
    EXPECT_EQ(serials[2][1].toString(), "");
    // The second patient has no session row: the recording is registered, but the session
    // and pairing steps stop at the markers.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT connectionState FROM vireonix_patients WHERE patientID = ?"), {other}).toInt(), 10);
}

// The pause between a registration's two time stamps does not hold the downloads: the next
// recording is fetched and read meanwhile, and registered after the pause, in its order. An exit
// during a pause ends that registration.
TEST_P(FileDownloaderPipelineTest, DownloadsGoOnDuringTheTimeStampPause)
{
    // Long enough to look at the state between the two halves of a registration.
    downloader->databaseHandler()->setTimeStampPauseMs(1500);
    db->exec(QStringLiteral("UPDATE vireonix_patients SET connectionState = 30")); // the queue keeps the poll's order
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9));
    const QString first = announce(QStringLiteral("P1"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start, 10));
    const QString second =
        announce(QStringLiteral("P2"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start.addSecs(60), 10));
    const auto patientColumn = [&](const char* name) {
        return db->scalar(QStringLiteral("SELECT ") + QLatin1String(name) + QStringLiteral(" FROM vireonix_patients WHERE patientID = ?"),
                          {patient});
    };
    const auto sessionStamp = [&] {
        return db->scalar(QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp")).toString();
    };
    downloader->slot_thereAreNewFilesToDownload();
    // The patient's time stamp is written before the pause, so its appearance shows that the first
    // registration has reached it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !patientColumn("updateTimeStamp").toString().isEmpty(); }, 20000));
    // Two recordings of two packages each: the second one is fetched completely while the first is
    // paused.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.requests().size() == 4; }, 20000));
    EXPECT_TRUE(sessionStamp().isEmpty()); // still in the first registration's pause
    EXPECT_EQ(column(first, "cacheState").toInt(), 2);
    // Downloaded, but not registered: registrations run one after the other, so this one waits for
    // the end of the pause.
    EXPECT_EQ(column(second, "cacheState").toInt(), 1);
    ASSERT_TRUE(waitForState(second, 2));
    // The second recording has a pause of its own after reaching state 2, so the session values
    // are final only when no registration is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !downloader->databaseHandler()->registrationPending(); }, 20000));
    EXPECT_FALSE(sessionStamp().isEmpty());
    // The end of the second recording: 07:08:09 + 60 s + 10 s.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT processedEnd FROM vireonix_SessionsWorkedUp")).toString(), "2024-03-05 07:09:19");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 4);
    EXPECT_EQ(host.requests().size(), 4);

    const QString third =
        announce(QStringLiteral("P3"), fetchtest::sealedRecording(QStringLiteral("IMP77"), start.addSecs(120), 10));
    downloader->slot_thereAreNewFilesToDownload();
    ASSERT_TRUE(waitForState(third, 2));
    // Makes sure that the downloader is destroyed in the middle of the pause and not after it.
    ASSERT_TRUE(downloader->databaseHandler()->registrationPending());
    // Destruction does not drop the open half. The steps after the pause are still written, so the
    // processed end moves on to 07:08:09 + 120 s + 10 s = 07:10:19, and the third pair of markers
    // brings the count to 6.
    downloader.reset();
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT processedEnd FROM vireonix_SessionsWorkedUp")).toString(), "2024-03-05 07:10:19");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 6);
}

// A marker that the database refuses takes back the recording's other markers, not the steps
// before them: the recording stays registered with its implant, and the steps after the markers
// are not done.
TEST_P(FileDownloaderPipelineTest, RefusedMarkerTakesBackTheMarkersOnly)
{
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    const QString path = cache + QLatin1Char('/') + kGuid + QStringLiteral("/M1.edfe");
    db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
               {patient, path, 1, 1}, QStringLiteral("fileassocid"));
    const boost::posix_time::ptime begin = at(QStringLiteral("2024-03-05 07:08:09"));
    AnnotationFromFile pressed;
    pressed.startTime = pressed.endTime = begin + boost::posix_time::seconds(1);
    pressed.text = QStringLiteral("BUTTON PRESSED");
    // A copy of the first press that differs only in time, so that time alone decides which one
    // the database refuses.
    AnnotationFromFile refused = pressed;
    refused.startTime = refused.endTime = begin + boost::posix_time::seconds(2);
    const QString refusedText = vx::timetext::fullTimeText(refused.startTime);
    // The constraint rejects exactly the second marker's begin, so the first is already written
    // when the error occurs. exec returns the error text, which is empty on success.
    ASSERT_TRUE(db->exec(QStringLiteral("ALTER TABLE vireonix_markers ADD CONSTRAINT vx_refused_begin CHECK (beginTime <> '")
                         + refusedText + QStringLiteral("')"))
                    .isEmpty());
    vx::test::LogCapture log;
    QString gz = path;
    gz.replace(QStringLiteral(".edfe"), QStringLiteral(".gzip"));
    handler->slot_sendFileInfo(gz, QStringLiteral("IMP5"), begin, begin + boost::posix_time::seconds(10), QStringLiteral("EEG"),
                               Rational::Rational<int>(256, 1), 2560, {QStringLiteral("T1"), QStringLiteral("T2")},
                               {QStringLiteral("R"), QStringLiteral("R")}, QString(), {pressed, refused});
    EXPECT_TRUE(log.contains(QStringLiteral("writeAnnotations has returned with error.")));
    // The metadata was written before the markers and is kept.
    EXPECT_EQ(column(path, "cacheState").toInt(), 2);
    EXPECT_EQ(column(path, "startTime").toString(), "2024-03-05 07:08:09");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = ?"), {patient}).toString(),
              "IMP5");
    // The first marker was valid, but it is taken back together with the refused one, so no
    // recording is left with half of its markers.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 0);
    // The marker types stay even though the markers are gone. Both exist, although the annotations
    // here are single presses only.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markerTypes WHERE markerTypeName IN (?, ?)"),
                         {QStringLiteral("Status check"), QStringLiteral("Patient-reported event")})
                  .toInt(),
              2);
    // The patient's state and the session stamp come after the markers, so both keep their
    // starting values.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT connectionState FROM vireonix_patients WHERE patientID = ?"), {patient}).toInt(), 10);
    EXPECT_TRUE(db->scalar(QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp")).toString().isEmpty());
    // Nothing is left open on the held connection.
    ASSERT_TRUE(handler->monitorDatabase());
    // The row is in state 2 and is not announced again, so the failed markers do not cause another
    // download.
    EXPECT_TRUE(handler->downloadList().isEmpty());
}

// Reads Firebird's transaction numbers.
class HandlerTransactionTest : public FileDownloaderPipelineTest
{
protected:
    // The query takes a transaction number itself. Between two readings the difference is
    // therefore one more than the work in between: readings of 100 and 103 leave 101 and 102,
    // which is 103 - 100 - 1 = 2.
    qint64 transactionNumber()
    {
        return db->scalar(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).toLongLong();
    }
};

// Every commit of the embedded database is a forced write: a registration commits once before
// its pause and once after it, its lookups inside those transactions, and writes everything.
TEST_P(HandlerTransactionTest, RegistrationCommitsBeforeAndAfterItsPause)
{
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    const QString path = cache + QLatin1Char('/') + kGuid + QStringLiteral("/T1.edfe");
    db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
               {patient, path, 1, 1}, QStringLiteral("fileassocid"));
    // Both marker types exist, so no step creates one; the connection is open and held.
    for (const char* name : {"Status check", "Patient-reported event"})
        db->insert(QStringLiteral("vireonix_markerTypes"), {"markerTypeName", "isDefaultUndefined", "color", "selectiontype"},
                   {QString::fromLatin1(name), 0, QStringLiteral("90,90,90"), QStringLiteral("allChannels")},
                   QStringLiteral("markerTypeID"));
    newFilesContainer item;
    item.filePath = path;
    // Opens the connection before the count starts, so that connecting does not add to it.
    ASSERT_TRUE(handler->isStillAnnounced(item));
    const qint64 before = transactionNumber();
    const boost::posix_time::ptime begin = at(QStringLiteral("2024-03-05 07:08:09"));
    AnnotationFromFile pressed;
    pressed.startTime = pressed.endTime = begin + boost::posix_time::seconds(1);
    // One annotation of each kind, so that both existing marker types are used.
    pressed.text = QStringLiteral("BUTTON PRESSED");
    AnnotationFromFile doubled = pressed;
    doubled.text = QStringLiteral("Button Double Pressed");
    QString gz = path;
    gz.replace(QStringLiteral(".edfe"), QStringLiteral(".gzip"));
    handler->slot_sendFileInfo(gz, QStringLiteral("IMP5"), begin, begin + boost::posix_time::seconds(10), QStringLiteral("EEG"),
                               Rational::Rational<int>(256, 1), 2560, {QStringLiteral("T1"), QStringLiteral("T2")},
                               {QStringLiteral("R"), QStringLiteral("R")}, QString(), {pressed, doubled});
    // Metadata, implant, markers and patient stamp; session stamp, processed period and pairing state.
    EXPECT_EQ(transactionNumber() - before - 1, 2);
    EXPECT_EQ(column(path, "cacheState").toInt(), 2);
    EXPECT_EQ(column(path, "startTime").toString(), "2024-03-05 07:08:09");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = ?"), {patient}).toString(),
              "IMP5");
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 2);
    const auto session = db->rows(QStringLiteral("SELECT processedEnd, lastResultTimeStamp FROM vireonix_SessionsWorkedUp "
                                                 "WHERE patientID = ?"),
                                  {patient});
    ASSERT_EQ(session.size(), 1);
    EXPECT_EQ(session[0][0].toString(), "2024-03-05 07:08:19");
    EXPECT_FALSE(session[0][1].toString().isEmpty());
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT connectionState FROM vireonix_patients WHERE patientID = ?"), {patient}).toInt(), 30);
    // Without button presses as well.
    const QString second = cache + QLatin1Char('/') + kGuid + QStringLiteral("/T2.edfe");
    db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
               {patient, second, 1, 1}, QStringLiteral("fileassocid"));
    const qint64 beforeSecond = transactionNumber();
    // Same serial, and one minute later than the first, so that it passes the checks against the
    // stored values.
    gz = second;
    gz.replace(QStringLiteral(".edfe"), QStringLiteral(".gzip"));
    handler->slot_sendFileInfo(gz, QStringLiteral("IMP5"), begin + boost::posix_time::seconds(60),
                               begin + boost::posix_time::seconds(70), QStringLiteral("EEG"), Rational::Rational<int>(256, 1),
                               2560, {QStringLiteral("T1"), QStringLiteral("T2")}, {QStringLiteral("R"), QStringLiteral("R")},
                               QString(), {});
    // An empty annotation list neither saves nor adds a commit.
    EXPECT_EQ(transactionNumber() - beforeSecond - 1, 2);
    EXPECT_EQ(column(second, "cacheState").toInt(), 2);
    // The implant's use is extended to the end of the newer recording, 07:08:09 + 70 s.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT usedUntilDateTime FROM vireonix_implants WHERE patientID = ?"), {patient})
                  .toString(),
              "2024-03-05 07:09:19");
    // Unchanged: the second recording brought no annotations.
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")).toInt(), 2);
    EXPECT_EQ(db->scalar(QStringLiteral("SELECT processedEnd FROM vireonix_SessionsWorkedUp WHERE patientID = ?"), {patient})
                  .toString(),
              "2024-03-05 07:09:19");
    // Nothing is left open on the held connection: the next operation runs as usual.
    EXPECT_FALSE(handler->isStillAnnounced(item));
    ASSERT_TRUE(handler->monitorDatabase());
    EXPECT_TRUE(handler->downloadList().isEmpty());
}

// Runs the pipeline tests on both backends. The function supplies the suffix of the test names,
// which would otherwise be an index.
INSTANTIATE_TEST_SUITE_P(Backends, FileDownloaderPipelineTest, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Firebird ? std::string("Firebird") : std::string("MariaDb");
                         });
// A poll reads the announced rows and each one's patient in one transaction.
TEST_P(HandlerTransactionTest, PollReadsInOneTransaction)
{
    FileDownloaderDatabaseHandler* handler = downloader->databaseHandler();
    // The files are not on disk, so the poll has no row to mark as cached and only its reading is
    // counted.
    for (int i = 0; i < 5; ++i)
        db->insert(QStringLiteral("vireonix_fileassociations"), {"patientID", "filepath", "cacheState", "numberHTTPPackages"},
                   {patient, cache + QStringLiteral("/p%1.edfe").arg(i), 1, 1}, QStringLiteral("fileassocid"));
    ASSERT_TRUE(handler->monitorDatabase()); // opens and holds the connection
    const qint64 before = transactionNumber();
    // The same poll again on the open connection, so that connecting is not part of the count.
    ASSERT_TRUE(handler->monitorDatabase());
    // Five rows and the lookup of their patients share one transaction; one per row would grow
    // with the number of announcements.
    EXPECT_EQ(transactionNumber() - before - 1, 1);
    ASSERT_EQ(handler->downloadList().size(), 5);
    for (const newFilesContainer& item : handler->downloadList()) {
        // The patient's values are filled in for each item, so the single transaction did read
        // both tables.
        EXPECT_EQ(item.GUID, kGuid);
        EXPECT_EQ(item.connectionState, 10);
    }
    // The poll for reports still works on the held connection afterwards.
    EXPECT_TRUE(handler->monitorDatabaseForSystemReport());
}

// Firebird alone, because the transaction number is read with Firebird's own syntax and system
// table.
INSTANTIATE_TEST_SUITE_P(Firebird, HandlerTransactionTest, ::testing::Values(Backend::Firebird));
