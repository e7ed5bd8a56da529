/*
 * Checks how the marker list model stores and deletes the pictures of a marker, adds up selection
 * times and lists sessions, by calling the model and then reading the tables back through the
 * test's own `db`. Markers are added before start() is called with their number, and the model is
 * used only after that. A spy on sig_closeRecording tells failure from success: it must stay
 * silent on good paths and is counted on failing ones. Selection times are written in the
 * watcher's thread, so a case queues an empty blocking call there before it reads them.
 */
#include "ModelTestSupport.h"

#include <testsupport/LogCapture.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>

#include <QThread>

#include <gtest/gtest.h>

#include <limits>

using namespace vx::test;

namespace {

// The coloured block covers x 5 to 24 and y 5 to 14. A test can therefore probe (10, 10) for the
// colour and (30, 25) for untouched white.
QPixmap picture(QColor colour)
{
    QPixmap p(40, 30);
    p.fill(Qt::white);
    QPainter painter(&p);
    painter.fillRect(5, 5, 20, 10, colour);
    return p;
}

// Page i is stored under order index i with hue i * 60, so page 0 is red, page 1 yellow and page 2
// green, and a page in the wrong place shows by its hue. Hues end at 359, which limits this to six
// pages; with 0 pages the image map stays empty.
s_EEGImageSeries series(int marker, int pages)
{
    s_EEGImageSeries s;
    s.markerID = marker;
    for (int i = 0; i < pages; ++i)
        s.images.insert(i, picture(QColor::fromHsv(i * 60, 255, 255)));
    s.filterNotch = "On";
    s.filterHP = "0.5";
    s.filterLP = "70";
    s.montageName = "Recorded";
    s.xEEGResolution = "30";
    s.yEEGResolution = "100";
    return s;
}

class MarkerImagesTest : public ModelDatabaseTest
{
protected:
    // The condition is appended to the table name as it is, so it must bring its own leading space
    // and WHERE; the values fill its question marks in order.
    int count(const QString& table, const QString& where = QString(), const QList<QVariant>& values = {})
    {
        return db.value(QStringLiteral("SELECT COUNT(*) FROM ") + table + where, values).toInt();
    }
    // The page of order index 2 is refused by the database.
    void refuseThirdPage()
    {
        // Firebird can only raise an exception that was created by name beforehand, while MariaDB
        // signals an SQLSTATE inside the trigger. The trigger stays for the rest of the test, so a
        // later series passes only if it has at most two pages.
        if (db.backend() == Backend::Firebird) {
            ASSERT_TRUE(db.exec("CREATE EXCEPTION page_refused 'page refused'"));
            ASSERT_TRUE(db.exec("CREATE TRIGGER refuse_page FOR vireonix_EEGImages BEFORE INSERT AS BEGIN "
                                "IF (NEW.orderIdx = 2) THEN EXCEPTION page_refused; END"));
        } else {
            ASSERT_TRUE(db.exec("CREATE TRIGGER refuse_page BEFORE INSERT ON vireonix_EEGImages FOR EACH ROW BEGIN "
                                "IF NEW.orderIdx = 2 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'page refused'; "
                                "END IF; END"));
        }
    }
};

} // namespace

TEST_P(MarkerImagesTest, SeriesSpectrogramsAndTheReportFlag)
{
    const int a = addMarker(0), b = addMarker(10);
    ASSERT_NO_FATAL_FAILURE(start(2));
    QSignalSpy closing(model.get(), SIGNAL(sig_closeRecording()));

    EXPECT_FALSE(model->isMarkerAddedToReport(a));
    model->insertSpectrogramImage(a, picture(Qt::red));
    EXPECT_EQ(count("vireonix_spectrogramImages", " WHERE markerID = ?", {a}), 1);
    EXPECT_FALSE(model->isMarkerAddedToReport(a)); // a spectrogram alone is no report entry

    model->insertEEGImageSeries(series(a, 3));
    EXPECT_TRUE(model->isMarkerAddedToReport(a));
    // The id is read while marker a has a single info row. After its second series the same query
    // would match two rows and no longer name the first one.
    const int first = db.value("SELECT eegImageInfoID FROM vireonix_EEGImageInfos WHERE markerID = ?", {a}).toInt();
    EXPECT_EQ(db.value("SELECT montageName FROM vireonix_EEGImageInfos WHERE eegImageInfoID = ?", {first}).toString(),
              "Recorded");
    EXPECT_EQ(count("vireonix_EEGImages", " WHERE eegImageInfoID = ?", {first}), 3);
    // The pages are JPEG pictures of what was painted, in their order.
    const QByteArray bytes =
        db.value("SELECT image FROM vireonix_EEGImages WHERE eegImageInfoID = ? AND orderIdx = 1", {first}).toByteArray();
    // FF D8 are the two bytes with which a JPEG stream starts.
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8"));
    const QImage page = QImage::fromData(bytes, "JPG");
    ASSERT_EQ(page.size(), QSize(40, 30));
    // JPEG is lossy, so hue and lightness get a tolerance. Order index 1 was painted with hue 1 *
    // 60 = 60.
    EXPECT_LT(std::abs(page.pixelColor(10, 10).hue() - 60), 8);
    EXPECT_GT(page.pixelColor(30, 25).lightness(), 245);

    // A series without pages is its info row alone; a second series of marker a.
    model->insertEEGImageSeries(series(b, 0));
    EXPECT_EQ(count("vireonix_EEGImageInfos", " WHERE markerID = ?", {b}), 1);
    EXPECT_TRUE(model->isMarkerAddedToReport(b));
    model->insertEEGImageSeries(series(a, 1));
    ASSERT_EQ(count("vireonix_EEGImageInfos", " WHERE markerID = ?", {a}), 2);

    // Deleting removes the first series only.
    model->deleteEEGImageSeries(a);
    EXPECT_EQ(count("vireonix_EEGImageInfos", " WHERE eegImageInfoID = ?", {first}), 0);
    EXPECT_EQ(count("vireonix_EEGImages", " WHERE eegImageInfoID = ?", {first}), 0);
    EXPECT_EQ(count("vireonix_EEGImageInfos", " WHERE markerID = ?", {a}), 1);
    // Three pages of the first series are gone and marker b never had one, so the single page left
    // is that of a's second series.
    EXPECT_EQ(count("vireonix_EEGImages"), 1);
    model->deleteEEGImageSeries(a);
    EXPECT_FALSE(model->isMarkerAddedToReport(a));
    model->deleteEEGImageSeries(a); // nothing left: no statement, no signal

    model->deleteSpectrogramImage(a);
    EXPECT_EQ(count("vireonix_spectrogramImages"), 0);
    EXPECT_EQ(closing.count(), 0);
}

// Of the four pages, index 0 and 1 are accepted before index 2 is refused. Two empty tables
// therefore prove that the info row and the pages already inserted were undone together with the
// failing one.
TEST_P(MarkerImagesTest, AFailingThirdPageLeavesNothingOfItsSeries)
{
    const int a = addMarker(0);
    ASSERT_NO_FATAL_FAILURE(start(1));
    ASSERT_NO_FATAL_FAILURE(refuseThirdPage());
    QSignalSpy closing(model.get(), SIGNAL(sig_closeRecording()));
    LogCapture log;
    model->insertEEGImageSeries(series(a, 4));
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(log.contains("MarkerListModel::insertEEGImageSeries - Query failed. - DB Error: ", QtCriticalMsg))
        << log.joined().toStdString();
    EXPECT_EQ(count("vireonix_EEGImageInfos"), 0);
    EXPECT_EQ(count("vireonix_EEGImages"), 0);
    // The connection stays usable.
    model->insertEEGImageSeries(series(a, 2));
    // Indexes 0 and 1 do not trip the trigger, which is still in place, so this series is stored
    // whole and the signal count stays at 1.
    EXPECT_EQ(count("vireonix_EEGImages"), 2);
    EXPECT_EQ(closing.count(), 1);
}

TEST_P(MarkerImagesTest, SelectionTimeTotalsAndSessions)
{
    const int a = addMarker(0), b = addMarker(10);
    ASSERT_NO_FATAL_FAILURE(start(2));
    QSignalSpy closing(model.get(), SIGNAL(sig_closeRecording()));
    const auto totalOf = [&](int id) {
        return db.value("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?", {id}).toDouble();
    };
    // The times are written in the watcher's thread, after what was asked of it before.
    const auto written = [&] { QMetaObject::invokeMethod(watchers->markers(), [] {}, Qt::BlockingQueuedConnection); };
    model->updateSelectionTimeMeasurementForMarker(a, 1.5f);
    model->updateSelectionTimeMeasurementForMarker(a, 2.5f);
    // The empty call is queued behind both updates and returns once they have run. A blocking
    // queued call deadlocks if its target lives in the calling thread, so this relies on the
    // watcher having its own.
    written();
    // 1.5, 2.5 and their sum are exact in binary floating point, so no tolerance is needed.
    EXPECT_DOUBLE_EQ(totalOf(a), 4.0);
    const double largest = std::numeric_limits<float>::max();
    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET selectionTimeDuration = ? WHERE markerid = ?", {largest, b}));
    // The column may hand the value back slightly rounded. The total read here, not the number
    // written, is what the next update is compared with.
    const double atMost = totalOf(b);
    EXPECT_NEAR(atMost / largest, 1.0, 1e-5);
    model->updateSelectionTimeMeasurementForMarker(b, 2.5f);
    written();
    // 2.5 is far smaller than the distance between neighbouring numbers of this size, so the total
    // must stay as it was instead of overflowing.
    EXPECT_EQ(totalOf(b), atMost);
    // An unknown marker: a total of 0 plus the time, written nowhere.
    model->updateSelectionTimeMeasurementForMarker(99999, 1.0f);
    written();
    // Signals from the watcher's thread are delivered by this thread's event loop. Without this
    // the zero counts below could merely mean that nothing has arrived yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(mrec.count("writeFailed"), 0);

    const int other = db.addSession(patient, "Somnograph", "2026-01-01 08:00:00", "2026-01-02 12:00:00");
    db.addSession(patient + 1000, "VireonixPlugin", "2026-01-01 08:00:00", "2026-01-02 12:00:00");
    const std::map<int, QString> sessions = model->getSessionsWorkedUpIDsForCurrentSession();
    // The two are the session of the test itself and the added one of the same patient; the one
    // under patient + 1000 must not appear.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions.at(session), "VireonixPlugin");
    EXPECT_EQ(sessions.at(other), "Somnograph");
    model->patientId = -1;
    EXPECT_TRUE(model->getSessionsWorkedUpIDsForCurrentSession().empty());
}

TEST_P(MarkerImagesTest, WithoutConnectionEveryStatementFailsLoudly)
{
    ASSERT_NO_FATAL_FAILURE(start(0));
    model->dbConn.closeDatabase();
    QSignalSpy closing(model.get(), SIGNAL(sig_closeRecording()));
    LogCapture log;
    EXPECT_FALSE(model->isMarkerAddedToReport(1));
    EXPECT_TRUE(log.contains("MarkerListModel::isMarkerAddedToReport - Query failed. Error: ", QtCriticalMsg));
    EXPECT_TRUE(model->getSessionsWorkedUpIDsForCurrentSession().empty());
    model->deleteEEGImageSeries(1);
    model->insertSpectrogramImage(1, picture(Qt::red));
    // One signal for each of the four calls above. The false and the empty map look just like a
    // normal answer, so only the signal and the log show that the query failed.
    EXPECT_EQ(closing.count(), 4);
    // Not open: the selection time is left alone.
    model->updateSelectionTimeMeasurementForMarker(1, 1.0f);
    EXPECT_EQ(closing.count(), 4);
}

// The marker just rated is still being written when the table stores its selection time (the
// automatic step to the next marker): the time waits for the rating's write instead of meeting
// it on a second connection, and both are stored without a word of failure.
TEST_P(MarkerImagesTest, TheSelectionTimeOfAMarkerBeingRatedWaitsForTheRating)
{
    const int a = addMarker(0);
    ASSERT_NO_FATAL_FAILURE(start(1));
    QSignalSpy closing(model.get(), SIGNAL(sig_closeRecording()));
    // Another client holds the row until its commit, 400 ms on: the rating waits for it in the
    // watcher's thread meanwhile.
    ConcurrentWriter other;
    QString error;
    ASSERT_TRUE(other.start(db.args(), QStringLiteral("UPDATE vireonix_markers SET comment = ? WHERE markerid = ?"),
                            {QStringLiteral("theirs"), a}, 400, error))
        << error.toStdString();
    s_MarkerResult rated = model->getMarkerById(a);
    // If the lookup does not return the marker, the watcher's list is used; with one marker in the
    // database its front is the right one.
    if (rated.markerId != a)
        rated = watchers->markers()->getMarkers().front();
    rated.rating = Approved;
    rated.comment = QStringLiteral("mine");
    watchers->markers()->setMarker(rated);
    // Gives the watcher's thread time to start the rating's write and get stuck on the locked row,
    // well within the 400 ms, so that the selection time arrives while the rating is pending.
    QThread::msleep(100);
    model->updateSelectionTimeMeasurementForMarker(a, 2.0f);
    ASSERT_TRUE(other.finish(error)) << error.toStdString();
    // Either outcome ends the wait, so a failed write is reported by the checks below rather than
    // as a timeout.
    ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") + mrec.count("writeFailed") > 0; }));
    // The wait above covers the rating only; this one lets the selection time queued behind it
    // finish as well.
    QMetaObject::invokeMethod(watchers->markers(), [] {}, Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(mrec.count("writeFailed"), 0) << mrec.lastFailure.toStdString();
    EXPECT_EQ(mrec.count("dbError"), 0);
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {a}).toInt(), int(Approved));
    // "mine" over "theirs" shows that the rating was written after the other client's commit and
    // not lost to it.
    EXPECT_EQ(db.value("SELECT comment FROM vireonix_markers WHERE markerid = ?", {a}).toString(), "mine");
    EXPECT_DOUBLE_EQ(db.value("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?", {a}).toDouble(),
                     2.0);
}

// The generator puts the backend's name into the test name, where GoogleTest accepts only unique
// names of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, MarkerImagesTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
