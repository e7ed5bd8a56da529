#include "MarkersTestSupport.h"

#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>

#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSqlQuery>

#include <functional>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

s_MarkerResult newMarker(const char* begin, const char* end)
{
    s_MarkerResult m;
    m.markerId = -2;
    m.markerTypeName = QStringLiteral("Seizure-Vireonix");
    m.beginTimePoint = pt::time_from_string(begin);
    m.endTimePoint = pt::time_from_string(end);
    m.visible = true;
    return m;
}

// A count through the seed connector, which connects anew after the restart; -1 on failure.
int count(WatchedDatabase& db, const QString& sql)
{
    QSqlQuery query(db.connection().database);
    QString error;
    if (!db.connection().executeSelectQuery(sql, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Every signal the watcher's thread has emitted so far, delivered here: a failed write reports
// more than one error, and the later ones must not count for the next write.
void drain(QObject* watcher)
{
    QMetaObject::invokeMethod(watcher, [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
}

// A MariaDB database of the viewer's patient with the viewer's session, the watchers on it, and
// the watcher's thread held in its progress signal at a given count while the server is killed
// and restarted.
class MarkersWatcherLostConnection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error, skip;
        if (!db.create(Backend::MariaDB, error, &skip)) {
            if (!skip.isEmpty())
                GTEST_SKIP() << skip.toStdString();
            FAIL() << error.toStdString();
        }
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), kAllMarkersVisibleSettings));
        patient = db.addPatient("L", "2026-01-01 00:00:00");
        session = db.addSession(patient, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00",
                                "2026-01-03 12:00:00");
    }
    // The watchers for the patient, once they list `markers` markers.
    void open(size_t markers)
    {
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        w = watchers->markers();
        ASSERT_NE(w, nullptr);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        ASSERT_TRUE(waitUntil([&] {
            return watchers->base.sessions()->getSessionsWorkedUpInfos().size() == 1u && w->getMarkers().size() == markers;
        }));
        settle(300);
        QObject::connect(
            w, &DBMarkersWatcher::sig_setMarkersProgress, w,
            [this](int done) {
                if (done != killAfter)
                    return;
                reached.release();
                resume.acquire();
            },
            Qt::DirectConnection);
    }
    // Starts the write, kills and restarts the server once the write reports `after` done, and
    // waits for the refusal to be reported (and for every signal of the write to arrive).
    void killDuring(int after, const std::function<void()>& write)
    {
        killAfter = after;
        mrec.events.clear();
        write();
        ASSERT_TRUE(reached.tryAcquire(1, 30000));
        MariaDbServer& server = MariaDbServer::shared();
        server.stop(true);
        QString error;
        const bool restarted = server.start(&error);
        resume.release();
        ASSERT_TRUE(restarted) << error.toStdString();
        EXPECT_TRUE(waitUntil([&] { return mrec.count("writeFailed") > 0; })) << mrec.events.join(", ").toStdString();
        drain(w);
        killAfter = 0;
        EXPECT_EQ(mrec.count("dbError"), 0);
        EXPECT_FALSE(mrec.lastFailure.isEmpty());
    }

    TempDataFolder folder;
    WatchedDatabase db;
    int patient = -1;
    int session = -1;
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    DBMarkersWatcher* w = nullptr;
    QSemaphore reached, resume;
    int killAfter = 0;
};

} // namespace

// The server is killed and restarted while the watcher writes a list of new markers, after
// `killAfter` of them: the write fails as a whole and is reported (none of the list is stored,
// also when the loss comes before the commit), and the next write runs on a new connection.
TEST_F(MarkersWatcherLostConnection, AWriteInterruptedByTheServerStoresNothingAndIsReported)
{
    ASSERT_NO_FATAL_FAILURE(open(0));
    const QString markers = QStringLiteral("SELECT COUNT(*) FROM vireonix_markers");
    for (const int after : {1, 2}) { // between two inserts; after the last insert, before the commit
        SCOPED_TRACE(after);
        killDuring(after, [&] {
            emit w->sig_setMarkers(MarkerVector{newMarker("2026-01-02 08:00:00", "2026-01-02 08:01:00"),
                                                newMarker("2026-01-02 09:00:00", "2026-01-02 09:01:00")});
        });
        EXPECT_EQ(count(db, markers), 0);
    }

    mrec.events.clear();
    emit w->sig_setMarkers(MarkerVector{newMarker("2026-01-02 10:00:00", "2026-01-02 10:01:00")});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("inserted") == 1; })) << mrec.events.join(", ").toStdString();
    EXPECT_EQ(mrec.count("dbError"), 0) << mrec.events.join(", ").toStdString();
    EXPECT_EQ(count(db, markers), 1);
}

// The server is killed after the last statement of a rating of several markers, before its
// commit: the refused commit is reported, and the list and the database keep the stored ratings.
TEST_F(MarkersWatcherLostConnection, ARefusedCommitIsReportedAndTheListKeepsWhatIsStored)
{
    const int type = db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?",
                              {QString("Seizure-Vireonix")}).toInt();
    std::vector<int> ids;
    for (const char* begin : {"2026-01-02 01:00:00", "2026-01-02 02:00:00"})
        ids.push_back(db.insert("vireonix_markers", "markerid",
                                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment",
                                 "visible", "deleted", "isFromFile", "rating", "creationtimeStamp"},
                                {type, 3, session, QString(begin), QString(begin), QString(""), 1, 0, 0, int(Created),
                                 QString("2026-01-01 00:00:00")}));
    ASSERT_NO_FATAL_FAILURE(open(ids.size()));
    killDuring(2, [&] { emit w->sig_setRatingForMarkers(Approved, ids); });
    for (int id : ids)
        EXPECT_EQ(count(db, QStringLiteral("SELECT rating FROM vireonix_markers WHERE markerid = %1").arg(id)), 0);
    for (const s_MarkerResult& m : w->getMarkers())
        EXPECT_EQ(m.rating, int(Created)) << "marker " << m.markerId;
}
