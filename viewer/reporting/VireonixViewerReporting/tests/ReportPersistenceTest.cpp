// The report row and the stored exemplar images through the reporting query handler, on both
// back ends.

#include "ReportingTestSupport.h"

#include <testsupport/LogCapture.h>

#include <gtest/gtest.h>

using namespace vx::test;

namespace {

// The body is empty: the class gives the tests below their own suite name, and the instantiation
// at the end of the file runs each of them once per back end.
class ReportPersistenceTest : public ReportingDatabaseTest
{
};

TEST_P(ReportPersistenceTest, OneRowPerPatientCreatedReadAndRewritten)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    ReportDatabaseQueryHandler& h = openHandler();
    // The preset 7 shows that the select writes -1 itself. A patient without a report counts as
    // success with id -1, not as a failed query.
    int id = 7;
    ASSERT_TRUE(h.selectReportID(p, id));
    EXPECT_EQ(id, -1);
    ASSERT_TRUE(h.insertReport(p, id));
    ASSERT_GT(id, 0);
    int again = -1;
    ASSERT_TRUE(h.selectReportID(p, again));
    EXPECT_EQ(again, id);

    QString t[9];
    // Every output starts as "old", so the empty strings expected for a fresh row prove that all
    // nine are overwritten.
    for (QString& s : t)
        s = "old";
    ASSERT_TRUE(h.selectReportData(id, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]));
    for (const QString& s : t)
        EXPECT_EQ(s, "");

    // The values are picked to break careless SQL or encoding: a quote, a semicolon and "--",
    // markup, a line break, 5000 non-ASCII characters (10000 bytes in UTF-8) and a lone "?" that
    // looks like a bind placeholder. Each must come back unchanged and in its own position.
    const QString in[9] = {"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11", "Dr. O'Neil; --",
                           "<b>x</b>",   "line 1\nline 2", QString(5000, QChar(0x00e9)), "?"};
    ASSERT_TRUE(h.updateReportData(id, in[0], in[1], in[2], in[3], in[4], in[5], in[6], in[7], in[8]));
    ASSERT_TRUE(h.selectReportData(id, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(t[i], in[i]) << i;

    // A second row (another viewer's insert): the patient's row stays the lowest id, and an
    // insert of this viewer joins it.
    db.insert("vireonix_Reports", "reportID", {"patientID"}, {p});
    ASSERT_TRUE(h.selectReportID(p, again));
    EXPECT_EQ(again, id);
    ASSERT_TRUE(h.insertReport(p, again));
    EXPECT_EQ(again, id);

    QString label = "unchanged";
    ASSERT_TRUE(h.selectPatientLabel(p, label));
    EXPECT_EQ(label, "A");
    // An unknown patient is no error for this call: it returns true and leaves the label as it
    // was, here "A" from the call before. selectReportData below differs: a missing row makes it
    // return false and log a critical message, with its output untouched.
    ASSERT_TRUE(h.selectPatientLabel(p + 100, label));
    EXPECT_EQ(label, "A");

    LogCapture log;
    t[0] = "kept";
    EXPECT_FALSE(h.selectReportData(id + 100, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]));
    EXPECT_EQ(t[0], "kept");
    EXPECT_TRUE(log.contains(QString("ReportDatabaseQueryHandler::selectReportData() - database does not contain report "
                                     "data for the given reportID: %1").arg(id + 100),
                             QtCriticalMsg));
}

TEST_P(ReportPersistenceTest, FailedStatementRollsBackAndLeavesTheRow)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    ReportDatabaseQueryHandler& h = openHandler();
    int id = -1;
    ASSERT_TRUE(h.insertReport(p, id));
    ASSERT_TRUE(h.updateReportData(id, "a", "b", "c", "d", "e", "f", "g", "h", "i"));
    QString error;
    // The trigger makes an UPDATE fail inside the database only when currentPeriodEnd is 'boom',
    // so ordinary updates still work. Firebird can only raise a named exception, which has to
    // exist before the trigger refers to it; MariaDB signals SQLSTATE 45000 directly.
    if (GetParam() == Backend::Firebird) {
        ASSERT_TRUE(db.exec("CREATE EXCEPTION vx_test_failure 'test failure'", {}, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_test_trigger FOR vireonix_Reports BEFORE UPDATE AS BEGIN "
                            "IF (NEW.currentPeriodEnd = 'boom') THEN EXCEPTION vx_test_failure; END",
                            {}, &error))
            << error.toStdString();
    } else {
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_test_trigger BEFORE UPDATE ON vireonix_Reports FOR EACH ROW BEGIN "
                            "IF NEW.currentPeriodEnd = 'boom' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'test "
                            "failure'; END IF; END",
                            {}, &error))
            << error.toStdString();
    }
    LogCapture log;
    // "boom" is the fourth text, the one stored in currentPeriodEnd. The others change to "x", so
    // a partly applied update would show when the row is read back as "a" and "d".
    EXPECT_FALSE(h.updateReportData(id, "x", "x", "x", "boom", "x", "x", "x", "x", "x"));
    EXPECT_TRUE(log.contains("Query failed. - DB Error: ", QtCriticalMsg)) << log.joined().toStdString();
    QString t[9];
    ASSERT_TRUE(h.selectReportData(id, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]));
    EXPECT_EQ(t[0], "a");
    EXPECT_EQ(t[3], "d");
    // The handler's transaction ended: the next write goes through.
    ASSERT_TRUE(h.updateReportData(id, "y", "b", "c", "d", "e", "f", "g", "h", "i"));
    ASSERT_TRUE(h.selectReportData(id, t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]));
    EXPECT_EQ(t[0], "y");
}

TEST_P(ReportPersistenceTest, ImageSeriesOneRecordPerMarkerInOrder)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    const int other = db.addPatient("B", "2026-01-01 00:00:00");
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-09 00:00:00");
    const int so = db.addSession(other, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-09 00:00:00");
    // This marker is created before m2 but begins a day later, so ordering by begin time would
    // differ from ordering by marker id.
    const int m1 = marker("Seizure-Vireonix", s, "2024-03-05 14:07:09.250", "2024-03-05 14:08:00", 2, "", "<i>c</i>");
    const int m2 = marker("Seizure-Vireonix", s, "2024-03-04 10:00:00", "2024-03-04 10:01:00", 2);
    // A begin time that cannot be parsed drops this marker from the result with a warning that
    // names its id; the call as a whole still succeeds.
    const int bad = marker("Seizure-Vireonix", s, "yesterday", "2024-03-04 10:01:00", 2);
    const int foreign = marker("Seizure-Vireonix", so, "2024-03-04 10:00:00", "2024-03-04 10:01:00", 2);
    const int orphanType = marker("Seizure-Vireonix", s, "2024-03-06 10:00:00", "2024-03-06 10:01:00", 2);
    // Rows interleaved and order indexes written out of order.
    const int info1 = imageSeries(m1, {{2, jpegOf(Qt::blue)}, {0, jpegOf(Qt::red)}});
    imageSeries(m2, {{0, jpegOf(Qt::green)}, {1, QByteArray("no picture")}});
    db.insert("vireonix_EEGImages", "imageID", {"eegImageInfoID", "orderIdx", "image"}, {info1, 1, jpegOf(Qt::yellow)});
    imageSeries(bad, {{0, jpegOf(Qt::red)}});
    imageSeries(foreign, {{0, jpegOf(Qt::red)}});
    imageSeries(orphanType, {{0, jpegOf(Qt::red)}});
    // Pointing the marker at a type id that is not expected to exist leaves it without a type
    // name, and the result must not contain it.
    db.exec("UPDATE vireonix_markers SET markertypeid = 999999 WHERE markerid = ?", {orphanType});
    spectrogram(m1, jpegOf(Qt::cyan, 64, 32));
    // Marker m2 has two spectrogram rows, the first undecodable, yet may yield only one map entry.
    spectrogram(m2, QByteArray("broken"));
    spectrogram(m2, jpegOf(Qt::magenta));
    spectrogram(foreign, jpegOf(Qt::red));

    ReportDatabaseQueryHandler& h = openHandler();
    LogCapture log;
    // The vector starts with three default elements; a final size of 2 shows that old content is
    // replaced, not appended to.
    std::vector<s_ReportEEGImageSeries> series(3);
    ASSERT_TRUE(h.selectEEGImageSeries(p, series));
    ASSERT_EQ(series.size(), 2u);
    // a and b are matched by marker id, so the field checks do not depend on the order, which the
    // next expectation tests separately.
    const s_ReportEEGImageSeries& a = series[0].markerid == m1 ? series[0] : series[1];
    const s_ReportEEGImageSeries& b = series[0].markerid == m1 ? series[1] : series[0];
    EXPECT_LT(series[0].markerid, series[1].markerid);
    // The parsed time loses the fraction .250, while the string keeps the stored text in full.
    EXPECT_EQ(a.beginTime, at("2024-03-05 14:07:09"));
    EXPECT_EQ(a.beginTimeString, "2024-03-05 14:07:09.250");
    EXPECT_EQ(a.endTime, at("2024-03-05 14:08:00"));
    EXPECT_EQ(a.markerTypeName, "Seizure-Vireonix");
    EXPECT_EQ(a.comment, "<i>c</i>");
    EXPECT_EQ(a.montageName, "KX_P-KX_C");
    EXPECT_EQ(a.filterNotch, "50 Hz");
    EXPECT_EQ(a.filterHP, "0.5 Hz");
    EXPECT_EQ(a.filterLP, "70 Hz");
    EXPECT_EQ(a.xEEGResolution, "30 mm/s");
    EXPECT_EQ(a.yEEGResolution, "<b>7</b> uV/mm");
    ASSERT_EQ(a.images.size(), 3u);
    const QColor colours[] = {Qt::red, Qt::yellow, Qt::blue};
    int i = 0;
    for (const auto& [order, pixmap] : a.images) {
        EXPECT_EQ(order, i);
        const QColor c = pixmap.toImage().pixelColor(5, 5);
        // JPEG is lossy, so each colour channel may differ by up to 8 from the colour that was
        // encoded.
        EXPECT_NEAR(c.red(), colours[i].red(), 8);
        EXPECT_NEAR(c.green(), colours[i].green(), 8);
        EXPECT_NEAR(c.blue(), colours[i].blue(), 8);
        ++i;
    }
    ASSERT_EQ(b.images.size(), 2u);
    EXPECT_FALSE(b.images.at(0).isNull());
    // An undecodable image keeps its order index with a null pixmap, so the series still has two
    // entries.
    EXPECT_TRUE(b.images.at(1).isNull()) << "bytes that do not decode give an empty picture";
    EXPECT_TRUE(log.contains(QString("marker %1 left out").arg(bad), QtWarningMsg)) << log.joined().toStdString();

    // The stale entry under key 42 must be gone afterwards, or the size would be 3.
    std::map<int, QPixmap> images{{42, QPixmap()}};
    ASSERT_TRUE(h.selectSpectrogramImage(p, images));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images.at(m1).size(), QSize(64, 32));
    EXPECT_EQ(images.count(m2), 1u) << "one picture per marker";

    // A patient without sessions gives success and empty results. Both containers still hold the
    // previous patient's data here, so they must be cleared even when no row is found.
    const int empty = db.addPatient("C", "2026-01-01 00:00:00");
    ASSERT_TRUE(h.selectEEGImageSeries(empty, series));
    EXPECT_TRUE(series.empty());
    ASSERT_TRUE(h.selectSpectrogramImage(empty, images));
    EXPECT_TRUE(images.empty());
}

// The generator appends the back end's name to each test name, so a failure shows which database
// it came from. GoogleTest requires these suffixes to be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Backends, ReportPersistenceTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });

} // namespace
