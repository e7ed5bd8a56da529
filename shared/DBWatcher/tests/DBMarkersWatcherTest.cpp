/*
 * Checks on Firebird and on MariaDB what the markers watcher loads, filters, writes and publishes.
 * A database test seeds rows through db, connects a MarkerWatcherSet that reports to rec and mrec,
 * and names the patient by signal; results arrive later, so the tests wait for a state before they
 * check it. Changes from outside are made by SQL and mostly followed by a new session stamp, which
 * makes the watcher reload. Signals are kept as texts in their order, so that counts and sequences
 * can be compared. The test of the stored rows needs no database and works against a std::map.
 */
#include "MarkersTestSupport.h"

#include <dbwatcher/WatcherSupport.h>

#include <commonconfig/CommonConfig.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Given for both ends of a window it means no window: the filtered reads then look at the whole
// list.
const pt::ptime NADT(pt::not_a_date_time);

// The boost parser keeps fractions to the microsecond, so 00:59:59.5 is half a second before
// 01:00:00. A malformed text throws and so fails the test.
pt::ptime at(const char* text)
{
    return pt::time_from_string(text);
}

// Keeps the order and the duplicates of the list, so a comparison with the expected ids checks the
// sorting as well as the content.
QList<int> idsOf(const MarkerVector& list)
{
    QList<int> ids;
    for (const s_MarkerResult& m : list)
        ids << m.markerId;
    return ids;
}

// Holds what a test shares with its watchers. The watchers are locals of the test body and are
// destroyed before these members, so the recorders outlive the objects that report to them. The
// detector is chosen by process-wide state, two environment variables and a static program name,
// which SetUp sets and TearDown puts back; two of these tests could therefore not run side by side
// in one process.
class MarkersWatcherTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        WatcherDatabaseTest::SetUp();
        // A skip or a fatal failure in the base class ends only the base SetUp and not this one,
        // so it has to be asked for here. Without a database there is nothing to prepare.
        if (IsSkipped() || HasFailure())
            return;
        ASSERT_TRUE(detectorLog.isValid());
        // The fake detector records its arguments in this file, and detectorRuns reads them back.
        // encodeName turns the path into the bytes that the file system uses, since an environment
        // variable holds bytes and no QString.
        qputenv("VX_FAKE_NOCTISCAN_RECORD", QFile::encodeName(detectorLog.filePath("runs.txt")));
        DBMarkersWatcher::setNoctiscanProgramName(QStringLiteral("FakeNoctiscan"));
        qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
    }
    // googletest calls this also after a skipped or failed SetUp, so it only puts settings back
    // and relies on nothing that SetUp made.
    void TearDown() override
    {
        qunsetenv("VX_FAKE_NOCTISCAN_RECORD");
        DBMarkersWatcher::setNoctiscanProgramName(QStringLiteral("Noctiscan"));
        // WritesRatesAndDeletes sets an exit code midway; when an assertion ends that test before
        // it clears the code, this line does.
        qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
    }
    void writeViewerFile(const QByteArray& userSettings)
    {
        // The text given lands under [UserSettings], so it must consist of whole key lines. A
        // blank in a key is written as %20 and a backslash separates groups, as QSettings stores
        // them. The assertion can end only this helper and not the calling test.
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
                              "[MarkerTypes]\n"
                              "XML\\External%20XML\\Color=1,2,3\n"
                              "UserMarkerTypes\\User%20seizure%20marker\\Color=0,0,255\n"
                              "UserMarkerTypes\\User%20seizure%20marker\\SelectionType=allChannels\n"
                              "UserMarkerTypes\\Fresh%20type\\Color=5,5,5\n"
                              "[UserSettings]\n"
                              + userSettings));
    }
    // Every marker listed (all ratings, all types) for a patient `name` with a plugin session over
    // the tests' two days: the patient's and the session's ids.
    std::pair<int, int> listedPatientSession(const char* name)
    {
        // All five ratings and all types are let through, so a marker that a filtered read leaves
        // out was not dropped by the viewer file.
        writeViewerFile(ratings(true, true, true, true, true) + "TypeFilters=All types\n");
        const int patient = db.addPatient(name, "2026-01-01 00:00:00");
        return {patient, db.addSession(patient, "VireonixPlugin", "2026-01-01 20:00:00", "2026-01-03 12:00:00",
                                       "2026-01-03 12:00:00")};
    }
    // listedPatientSession with the viewer's own session of the patient beside it.
    std::pair<int, int> listedPatientWithViewerSession(const char* name)
    {
        const std::pair<int, int> made = listedPatientSession(name);
        // The watcher stores new markers under this session; without it a write is refused, as
        // WithoutTheViewerSessionNothingIsWritten checks. The pair returned still names the
        // plugin's session, so a test that needs this one's id has to add the session itself.
        db.addSession(made.first, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00", "2026-01-03 12:00:00");
        return made;
    }
    // Marker rows in one batch: type, montage, session, begin, end, comment, visible, deleted,
    // from file, rating, creation time, the algorithm's and the user's sleep stage.
    void insertMarkerRows(const QList<QList<QVariant>>& rows)
    {
        QString error;
        // Values and columns are matched by position, so a row needs all 13 values in this order.
        // A failed assertion ends only this helper, which is why the callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(db.connection().executeInsertBatch(
            "vireonix_markers",
            {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
             "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
            rows, error))
            << error.toStdString();
    }
    // The arguments follow the order of the keys and not the stored numbers: Rejected is third
    // here but stored as 1. Each line ends with a newline, so a TypeFilters line can be appended
    // directly.
    static QByteArray ratings(bool created, bool approved, bool rejected, bool uncertain, bool locked)
    {
        auto b = [](bool v) { return QByteArray(v ? "true" : "false"); };
        return "RatingFilters\\Created=" + b(created) + "\nRatingFilters\\Approved=" + b(approved)
               + "\nRatingFilters\\Rejected=" + b(rejected) + "\nRatingFilters\\Uncertain=" + b(uncertain)
               + "\nRatingFilters\\Locked=" + b(locked) + "\n";
    }
    int typeId(const QString& name)
    {
        // A name without a row gives 0, which the tests use to show that a type was not stored.
        return db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {name}).toInt();
    }
    // Inserts one row past the watcher and returns its id; the watcher learns of it with a later
    // load. The times are passed as texts, so that a test can also store one that cannot be read.
    int marker(const QString& type, int session, const QString& begin, const QString& end, int rating = 0,
               const QString& comment = QString(), int visible = 1, int deleted = 0)
    {
        // A null QString would be bound as NULL, so the default comment is turned into an empty
        // text. A test that needs a NULL stores it with a statement of its own.
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                          "sleepStageUser"},
                         {typeId(type), 3, session, begin, end, comment.isNull() ? QString("") : comment, visible,
                          deleted, 0, rating, QString("2026-01-01 00:00:00"), QString("N2"), QString("")});
    }
    // Adds a pattern record to a marker. Begin and end are seconds from the processed begin of the
    // given session: 100.5 in a session begun at 20:00:00 means 20:01:40.500. A marker may get
    // more than one record.
    void pattern(int markerID, int session, double begin, double end, int patternClass)
    {
        db.insert("vireonix_ACNSMarkers", "markerid", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                  {session, markerID, begin, end, patternClass});
    }
    // A new last-result stamp on a session: every markers watcher reloads.
    void stamp(int session)
    {
        // The counter is shared by the tests of the process and makes each stamp differ from the
        // one before: the first ends in :01, and :59 is followed by :00. Repeating a stamp would
        // leave the session row as it was, with no change to notice.
        static int n = 0;
        db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?",
                {QString("2026-02-01 00:00:%1").arg(++n % 60, 2, 10, QChar('0')), session});
    }
    // Starts the watchers on the patient, waits until the list holds `count` markers and the
    // start's reloads are done, and drops the events so far.
    ::testing::AssertionResult watch(MarkerWatcherSet& watchers, int patient, size_t count)
    {
        watchers.connectAll(db.args());
        emit watchers.base.sessions()->sig_setPatientID(patient);
        // Returns a result instead of asserting, so that the ASSERT_TRUE in the test body ends the
        // whole test and not only this helper, and prints the message with it.
        if (!waitUntil([&] { return watchers.markers()->getMarkers().size() == count; }))
            return ::testing::AssertionFailure() << "the list never held " << count << " markers";
        settle(300);
        mrec.events.clear();
        return ::testing::AssertionSuccess();
    }
    // Leaves the steps of a write in their order, which can then be compared exactly whatever the
    // timing of the reloads.
    QStringList withoutLists() const
    {
        QStringList out;
        for (const QString& e : mrec.events)
            if (!e.startsWith("list") && e != "types") // reloads and forwarded type changes may come between
                out << e;
        return out;
    }
    // Reads the fake detector's record, which has one arg: line per argument and a line end after
    // each run. A run becomes its arguments joined by blanks, so arg:5, arg:seizure, end gives 5
    // seizure; a run without its end line is left out. The record adds up through a test, so the
    // result holds the runs of earlier stages too.
    QStringList detectorRuns()
    {
        QStringList runs;
        QString current;
        for (const QString& line : QString::fromUtf8(readFile(detectorLog.filePath("runs.txt"))).split('\n')) {
            if (line.startsWith("arg:"))
                current += (current.isEmpty() ? "" : " ") + line.mid(4);
            else if (line == "end") {
                runs << current;
                current.clear();
            }
        }
        return runs;
    }

    QTemporaryDir detectorLog;
    Recorder rec;
    MarkerRecorder mrec;
};

// A visible marker for the watcher to insert (id -2).
s_MarkerResult newMarker(const QString& type, const char* begin, const char* end)
{
    s_MarkerResult m;
    // -2 asks the watcher to insert. A marker that carries the id of a stored row is updated
    // instead, and other negative ids such as -5 are refused, as WritesRatesAndDeletes checks.
    m.markerId = -2;
    m.markerTypeName = type;
    m.beginTimePoint = at(begin);
    m.endTimePoint = at(end);
    m.visible = true;
    return m;
}

// The watcher's row of marker `id`, or an empty row.
s_MarkerResult markerWithId(const DBMarkersWatcher& w, int id)
{
    // Asks the watcher anew on each call, so two calls in one condition may see different lists.
    // Of a marker that is listed twice, once per pattern record, it returns the first row.
    for (const s_MarkerResult& x : w.getMarkers())
        if (x.markerId == id)
            return x;
    // An empty row has the id -1, which the tests read as not listed.
    return s_MarkerResult();
}

} // namespace

// Follows one patient from the first load through the mapping of types, the filters and the
// reloads to the change of patient. The rows are chosen so that each reason for leaving one out
// occurs once: deleted, hidden, an unreadable begin and a foreign session. From published on, each
// stage expects a fixed number of further lists, so the stages depend on their order.
TEST_P(MarkersWatcherTest, LoadsMapsFiltersAndReloads)
{
    // The quotes keep the three names one text; QSettings would read an unquoted value with commas
    // as a list.
    writeViewerFile(ratings(true, true, false, true, true) + "TypeFilters=\"Seizure-Vireonix,Sleep-nocturnal*,External XML\"\n");
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    const QString recording = folder.filePath("rec/a.edf");
    ASSERT_TRUE(writeFile(recording, "x"));
    db.addFile(p, recording, "2026-01-01 20:00:00");
    // The events file lies beside the recording and has the patient's name in its own. Of its five
    // events two are expected in the list, first as -3 and second as -4, in the order of the file.
    // The ones without a comment, with an empty end and with an unreadable begin are left out. The
    // last event stands outside the group and counts all the same.
    ASSERT_TRUE(writeFile(folder.filePath("rec/HaldenEvents_T-A.xml"),
                          "<?xml version=\"1.0\"?>\n<Events><Group>\n"
                          "<Event beginTime=\"2026-01-02 00:45:00\" endTime=\"2026-01-02 00:46:00\" comment=\"first\"/>\n"
                          "<Event beginTime=\"2026-01-02 00:10:00\" endTime=\"2026-01-02 00:11:00\"/>\n"
                          "<Event beginTime=\"2026-01-02 00:12:00\" endTime=\"\" comment=\"no end\"/>\n"
                          "<Event beginTime=\"yesterday\" endTime=\"2026-01-02 00:13:00\" comment=\"bad\"/>\n"
                          "</Group><Event beginTime=\"2026-01-02 00:30:00.250\" endTime=\"2026-01-02 00:31:00\" "
                          "comment=\"second\" extra=\"1\"/></Events>\n"));
    const int plugin = db.addSession(p, "VireonixPlugin", "2026-01-01 20:00:00", "2026-01-03 12:00:00",
                                     "2026-01-03 12:00:00");
    const int viewer = db.addSession(p, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00",
                                     "2026-01-03 12:00:00");
    // This type is shown under the name Seizure-Vireonix like the tonic one, but the viewer's
    // filter for that name does not let it through. The marker tach is therefore listed and yet
    // absent from the filtered reads.
    db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
              {"Seizure-tachycardia", 0, "9,9,9", ""});
    const int tonic = marker("Seizure-tonic", plugin, "2026-01-02 01:00:00", "2026-01-02 01:01:00");
    // Begins at the same instant as the event second of the file, to test the order of a stored
    // marker and an annotation with equal begins.
    const int vireo = marker("Seizure-Vireonix", viewer, "2026-01-02 00:30:00.250", "2026-01-02 00:31:00", 2, "c");
    // 3600.5 s after the viewer session's 21:00 is 22:00:00.500. Counted from the plugin session's
    // 20:00 it would be 21:00:00.500, so the checks below can tell the two apart.
    pattern(vireo, viewer, 3600.5, 3610.25, 1);
    const int tach = marker("Seizure-tachycardia", plugin, "2026-01-02 02:00:00", "2026-01-02 02:01:00");
    const int rejected = marker("Seizure-Vireonix", plugin, "2026-01-02 03:00:00", "2026-01-02 03:01:00", 1);
    // Ends at 13:00, an hour after the processed end of both sessions. It is listed, but the
    // filtered reads hold it back until the processed end is moved further down.
    const int sleep = marker("Sleep-nocturnal", plugin, "2026-01-03 10:00:00", "2026-01-03 13:00:00", 4);
    marker("Seizure-Vireonix", plugin, "2026-01-02 05:00:00", "2026-01-02 05:01:00", 0, "", 1, 1); // deleted
    marker("Seizure-Vireonix", plugin, "2026-01-02 06:00:00", "2026-01-02 06:01:00", 0, "", 0, 0); // hidden
    // The x behind the seconds makes the text unreadable; the id is kept to find the warning about
    // it in the log.
    const int bad = marker("Seizure-Vireonix", plugin, "2026-01-02 04:00:00x", "2026-01-02 04:01:00");
    marker("Seizure-Vireonix", 999, "2026-01-02 01:30:00", "2026-01-02 01:31:00"); // another patient

    // Has to exist before the watchers start, since the warnings checked below come from the first
    // load.
    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    // The viewer opens a patient that its patients watcher lists.
    ASSERT_TRUE(waitUntil([&] { return watchers.base.patients()->hasPatientFiles(p); }));
    emit watchers.base.sessions()->sig_setPatientID(p);
    // Seven are the five readable stored markers of the patient and the two events of the file.
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 7u; }))
        << idsOf(w->getMarkers()).size() << log.joined().toStdString();
    const MarkerVector all = w->getMarkers();
    EXPECT_EQ(idsOf(all), (QList<int>{vireo, -4, -3, tonic, tach, rejected, sleep}));

    const s_MarkerResult& t = all[3];
    // The row keeps the type id of Seizure-tonic but is shown under the name it is mapped to, so
    // name and id of a listed marker can belong to different types.
    EXPECT_EQ(t.markerTypeName, "Seizure-Vireonix");
    EXPECT_EQ(t.markerTypeId, typeId("Seizure-tonic"));
    EXPECT_EQ(t.color, QColor(150, 0, 27));
    EXPECT_EQ(t.montageId, 3);
    EXPECT_EQ(t.sessionWorkUpId, plugin);
    EXPECT_EQ(t.sleepStageAlgorithm, "N2");
    EXPECT_TRUE(t.visible);
    // -1, not_a_date_time and an invalid colour together mark a marker without a pattern record.
    EXPECT_EQ(t.acnsMarkerId, -1);
    EXPECT_TRUE(t.acnsBeginTimePoint.is_not_a_date_time());
    EXPECT_FALSE(t.acnsColor.isValid());
    EXPECT_EQ(all[4].markerTypeName, "Seizure-Vireonix") << "tachycardia";

    const s_MarkerResult& v = all[0];
    EXPECT_EQ(v.beginTimePoint, at("2026-01-02 00:30:00.250"));
    EXPECT_EQ(v.rating, 2);
    EXPECT_EQ(v.comment, "c");
    EXPECT_GE(v.acnsMarkerId, 0);
    // From the pattern's own session's processed begin (21:00), not the other session's.
    EXPECT_EQ(v.acnsBeginTimePoint, at("2026-01-01 22:00:00.500"));
    EXPECT_EQ(v.acnsEndTimePoint, at("2026-01-01 22:00:10.250"));
    EXPECT_EQ(v.acnsMT2, 1);
    EXPECT_EQ(v.acnsColor, QColor(132, 81, 251));

    const s_MarkerResult& e = all[2];
    EXPECT_EQ(e.markerTypeName, "External XML");
    EXPECT_EQ(e.comment, "first");
    // An event has no row in the database. It is listed as if rated Locked, with 0 for its session
    // and its type, and its colour comes from the viewer file.
    EXPECT_EQ(e.rating, 4);
    EXPECT_TRUE(e.isFromFile);
    EXPECT_EQ(e.sessionWorkUpId, 0);
    EXPECT_EQ(e.markerTypeId, 0);
    EXPECT_EQ(e.color, QColor(1, 2, 3));
    EXPECT_EQ(all[1].beginTimePoint, v.beginTimePoint) << "an annotation follows a stored marker of the same begin";
    EXPECT_TRUE(log.contains(QString("DBMarkersWatcher::slot_updateValues - begin or end of marker (%1) could not be "
                                     "obtained.").arg(bad), QtWarningMsg));
    EXPECT_TRUE(log.contains("could not be read; it is left out.", QtWarningMsg));

    // Filters of the viewer file: rating Rejected off; types Seizure-Vireonix (with rhythmic and
    // tonic), Sleep-nocturnal, External XML; the sleep marker ends after the processed end.
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {})), (QList<int>{vireo, -4, -3, tonic}));
    // The last two arguments name what to leave out, a list of types and one of pattern classes.
    // -2 drops markers that have a pattern record and 1 drops that class, so vireo, of class 1,
    // goes either way. The class 3 in the third of these checks matches nothing, and only the
    // events go, by their type.
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {-2})), (QList<int>{-4, -3, tonic}));
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {1})), (QList<int>{-4, -3, tonic}));
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {"External XML"}, {3})), (QList<int>{vireo, tonic}));
    // Here the names select instead of excluding, and they are compared with the stored type:
    // tonic and tach are shown as Seizure-Vireonix too but are not returned. An empty list selects
    // nothing, while an empty list of exclusions above excludes nothing.
    EXPECT_EQ(idsOf(w->getFilteredMarkers(NADT, NADT, true, {"Seizure-Vireonix"})), (QList<int>{vireo}))
        << "Rejected stays out with ignored filters";
    EXPECT_TRUE(w->getFilteredMarkers(NADT, NADT, true, {}).empty());
    // Overlap is enough: tonic ends at 01:01:00, after the window's begin, and tach begins at
    // 02:00:00, before its end. Ignoring the viewer's filters is what brings tach back. The next
    // window runs from exactly 01:01:00 to 02:00:00 and so holds neither.
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(at("2026-01-02 01:00:30"), at("2026-01-02 02:00:30"), true, {}, {})),
              (QList<int>{tonic, tach}));
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(at("2026-01-02 01:01:00"), at("2026-01-02 02:00:00"), true, {}, {})),
              QList<int>()) << "touching windows";
    // The filters are taken from the file at the next read, so there is no signal to wait for and
    // the check can follow at once.
    writeViewerFile(ratings(false, false, false, false, false) + "TypeFilters=All types\n");
    EXPECT_TRUE(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {}).empty());
    writeViewerFile(ratings(true, false, true, false, false) + "TypeFilters=All types\n");
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {})), (QList<int>{tonic, tach, rejected}));

    // Reloads: the same rows publish nothing; a change from another connection publishes.
    settle(300);
    // How many lists the start publishes is not fixed, so the later checks count on from here.
    const int published = mrec.count("list");
    EXPECT_GE(published, 1);
    const int stamps = rec.count("sessions.lastResult");
    stamp(plugin);
    // That nothing is published can only be checked after a pause, and the pause counts only once
    // the sessions watcher has seen the stamp. Without this wait the check could pass before the
    // reload has begun.
    ASSERT_TRUE(waitUntil([&] { return rec.count("sessions.lastResult") > stamps; }));
    settle(500);
    EXPECT_EQ(mrec.count("list"), published);
    const int added = marker("Seizure-Vireonix", plugin, "2026-01-02 07:00:00", "2026-01-02 07:01:00");
    // The insert alone is not noticed; the stamp makes the watcher read the rows again. The new
    // marker is expected before sleep, which begins a day later.
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") == published + 1; }));
    EXPECT_EQ(w->getMarkers().back().markerId, sleep);
    EXPECT_EQ(w->getMarkers()[w->getMarkers().size() - 2].markerId, added);

    // A new marker type forces a reload that publishes although nothing changed.
    db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
              {"Fresh", 0, "1,1,1", ""});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") == published + 2; }));
    EXPECT_GE(mrec.count("types"), 1);

    // The processed end passes the sleep marker's end: told once, and then it is listed.
    writeViewerFile(ratings(true, true, false, true, true) + "TypeFilters=Sleep-nocturnal\n");
    // Still empty, because the marker ends at 13:00 and the processed end is 12:00.
    EXPECT_TRUE(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {}).empty());
    db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = '2026-01-03 14:00:00' WHERE patientID = ?", {p});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") == published + 3; }));
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {})), QList<int>{sleep});
    // From 14:00 to 15:00 the processed end passes the end of no marker, so no list may follow.
    // The wait is for the sessions watcher to report the change, so that the pause after it means
    // something.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = '2026-01-03 15:00:00' WHERE patientID = ?", {p});
    ASSERT_TRUE(waitUntil([&] { return rec.count("sessions.processedEnd") >= 3; }));
    settle(500);
    EXPECT_EQ(mrec.count("list"), published + 3);

    // Another patient empties the list without a signal.
    emit watchers.base.sessions()->sig_setPatientID(-1);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().empty(); }));
    EXPECT_EQ(mrec.count("dbError"), 0);
    EXPECT_EQ(rec.count("dbError"), 0);
}

TEST_P(MarkersWatcherTest, AnUnreadableEventsFileLeavesTheStoredMarkers)
{
    writeViewerFile(ratings(true, true, true, true, true) + "TypeFilters=All types\n");
    const int p = db.addPatient("B", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("rec/b.edf"), "2026-01-01 20:00:00");
    // Broken is not closed, so the parse fails after an event that could be read. The test expects
    // that event to be left out as well: the file counts whole or not at all, and the stored
    // marker is listed either way.
    ASSERT_TRUE(writeFile(folder.filePath("rec/HaldenEvents_T-B.xml"),
                          "<Events><Event beginTime=\"2026-01-02 00:45:00\" endTime=\"2026-01-02 00:46:00\" "
                          "comment=\"x\"/><Broken></Events>"));
    const int s = db.addSession(p, "VireonixPlugin", "2026-01-01 20:00:00", "2026-01-03 12:00:00", "2026-01-03 12:00:00");
    const int m = marker("Seizure-Vireonix", s, "2026-01-02 01:00:00", "2026-01-02 01:01:00");
    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    watchers.connectAll(db.args());
    ASSERT_TRUE(waitUntil([&] { return watchers.base.patients()->hasPatientFiles(p); }));
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return mrec.count("list") >= 1 && !watchers.markers()->getMarkers().empty(); }));
    EXPECT_EQ(idsOf(watchers.markers()->getMarkers()), QList<int>{m});
    // Two error numbers are accepted for the same broken text; the wording around them must be the
    // same.
    EXPECT_TRUE(log.contains("DBMarkersWatcher::getAnnotationsFromHaldenEventFile - parsing error in 'Events.xml' file: 1",
                             QtCriticalMsg) || log.contains("parsing error in 'Events.xml' file: 3", QtCriticalMsg))
        << log.joined().toStdString();
    EXPECT_TRUE(log.contains("DBMarkersWatcher::handleAnnonationFromExternalFile - unable to read events from "
                             "'Events.xml' file.", QtCriticalMsg));
}

// Takes one patient through inserts, edits, moves, refused batches, a failing detector, ratings
// and deletions. Each stage works on the rows that the stages before have left, and most begin by
// clearing the recorded events, so a stage cannot be moved or removed alone.
TEST_P(MarkersWatcherTest, WritesRatesAndDeletes)
{
    const std::pair<int, int> made = listedPatientSession("C");
    const int p = made.first, plugin = made.second;
    const int viewer = db.addSession(p, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00",
                                     "2026-01-03 12:00:00");
    const int tonic = marker("Seizure-tonic", plugin, "2026-01-02 01:00:00", "2026-01-02 01:01:00", 0, "old");
    const int sleep = marker("Sleep-nocturnal", plugin, "2026-01-01 22:00:00", "2026-01-02 06:00:00", 4);
    const int theta = marker("Pattern-Rhythmic-Theta", viewer, "2026-01-02 02:00:00", "2026-01-02 02:00:10");
    // 18000 s after 21:00 is 02:00:00, the begin of the marker itself, so record and marker agree
    // until the move below.
    pattern(theta, viewer, 18000, 18010, 0);

    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 3u; }));
    settle(300);
    mrec.events.clear();
    // Reads the marker from the watcher's list and not from the database. An id of -1 means that
    // it is not listed.
    auto stored = [&](int id) {
        for (const s_MarkerResult& m : w->getMarkers())
            if (m.markerId == id)
                return m;
        return s_MarkerResult();
    };

    // Two new markers: rating Locked and the viewer's session.
    s_MarkerResult fresh = newMarker("Seizure-Vireonix", "2026-01-02 08:00:00.123456", "2026-01-02 08:01:00");
    // No signal tells the id of the first of the two new markers. A montage that no other row has
    // lets the query below find it.
    fresh.montageId = 4;
    s_MarkerResult second = fresh;
    second.beginTimePoint = at("2026-01-02 09:00:00");
    // The asterisk does not become part of the stored name: the type is found afterwards as User
    // seizure marker, with the colour that the viewer file gives it.
    second.markerTypeName = "User seizure marker*"; // unknown to the database: inserted from the viewer file
    emit w->sig_setMarkers(MarkerVector{fresh, second});
    // This is the last signal of the write, so once it is there the order of all five can be
    // checked: a progress per marker, the list, and then the id of the last marker, first as
    // changed and then as inserted.
    ASSERT_TRUE(waitUntil([&] { return mrec.count("inserted") == 1; }));
    ASSERT_EQ(mrec.events.size(), 5) << mrec.events.join(", ").toStdString();
    EXPECT_EQ(mrec.events.mid(0, 3), (QStringList{"progress 1", "progress 2", QString("list %1").arg(p)}));
    const int secondID = mrec.lastChanged.markerId;
    EXPECT_GT(secondID, 0);
    EXPECT_EQ(mrec.events[3], QString("changed %1").arg(secondID));
    EXPECT_EQ(mrec.events[4], QString("inserted %1").arg(secondID));
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {secondID}).toInt(), 4);
    EXPECT_EQ(db.value("SELECT sessionWorkUpId FROM vireonix_markers WHERE markerid = ?", {secondID}).toInt(), viewer);
    EXPECT_TRUE(db.value("SELECT channelInfo FROM vireonix_markers WHERE markerid = ?", {secondID}).isNull());
    // The begin is stored to the millisecond, so .123456 has become .123.
    EXPECT_EQ(db.value("SELECT beginTime FROM vireonix_markers WHERE sessionWorkUpId = ? AND montageid = 4 AND "
                       "markerid <> ?", {viewer, secondID}).toString().trimmed(), "2026-01-02 08:00:00.123");
    const int userType = typeId("User seizure marker");
    EXPECT_GT(userType, 0);
    EXPECT_EQ(db.value("SELECT isDefaultUndefined FROM vireonix_markerTypes WHERE markertypeid = ?", {userType}).toInt(), 1);
    EXPECT_EQ(db.value("SELECT color FROM vireonix_markerTypes WHERE markertypeid = ?", {userType}).toString(), "0,0,255");
    EXPECT_EQ(db.value("SELECT markertypeid FROM vireonix_markers WHERE markerid = ?", {secondID}).toInt(), userType);
    // The stamp may be written after the last of these signals, hence a wait and not a single
    // read.
    ASSERT_TRUE(waitUntil([&] {
        return db.value("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?", {viewer})
                   .toString() != "2026-01-03 12:00:00";
    })) << "the viewer session's last-result stamp";
    EXPECT_TRUE(detectorRuns().isEmpty());

    // A comment of a seizure marker: no detector; written back under the mapped type's id.
    mrec.events.clear();
    s_MarkerResult t = stored(tonic);
    t.comment = "new";
    emit w->sig_setMarkers(MarkerVector{t});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") == 1; }));
    EXPECT_EQ(db.value("SELECT comment FROM vireonix_markers WHERE markerid = ?", {tonic}).toString(), "new");
    EXPECT_EQ(db.value("SELECT markertypeid FROM vireonix_markers WHERE markerid = ?", {tonic}).toInt(),
              typeId("Seizure-Vireonix"));
    EXPECT_TRUE(detectorRuns().isEmpty());

    // Moving a sleep marker's end runs the detector over the old range with the marker's id;
    // moving a seizure marker over its new range without one.
    mrec.events.clear();
    // Each edit starts from the listed row, so that only the fields set here differ. Which fields
    // those are decides what the write does: the comment above ran no detector, the moved times
    // here do.
    s_MarkerResult s = stored(sleep);
    s.endTimePoint = at("2026-01-02 07:00:00");
    t = stored(tonic);
    t.beginTimePoint = at("2026-01-02 00:59:59.5");
    emit w->sig_setMarkers(MarkerVector{s, t});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") == 1; }));
    // Read right after changed has arrived, so both runs must have ended before that signal. The
    // sleep run covers 22:00 to 06:00, the range before the move to 07:00, while the seizure run
    // begins at the new 00:59:59.5.
    EXPECT_EQ(detectorRuns(), (QStringList{QString("%1 2026-01-01T22:00:00 2026-01-02T06:00:00 nocturnal %2").arg(p).arg(sleep),
                                           QString("%1 2026-01-02T00:59:59.500000 2026-01-02T01:01:00 seizure").arg(p)}));
    // The row was created with an empty user stage; the single blank shows that the write has
    // reset it.
    EXPECT_EQ(db.value("SELECT sleepStageUser FROM vireonix_markers WHERE markerid = ?", {sleep}).toString(), " ");
    EXPECT_EQ(stored(tonic).beginTimePoint, at("2026-01-02 00:59:59.5"));

    // A pattern moved: its record counts from its own session's processed begin (21:00).
    s_MarkerResult th = stored(theta);
    // From 21:00 to 02:00:01.5 are 5 h and 1.5 s, which is 18001.5 s. Counted from the plugin
    // session's 20:00 it would be 21601.5.
    th.beginTimePoint = at("2026-01-02 02:00:01.5");
    th.endTimePoint = at("2026-01-02 02:00:11");
    emit w->sig_setMarkers(MarkerVector{th});
    // Two, because the events were not cleared since the write before.
    ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") == 2; }));
    EXPECT_DOUBLE_EQ(db.value("SELECT beginTime FROM vireonix_ACNSMarkers WHERE textmarkerID = ?", {theta}).toDouble(),
                     18001.5);
    EXPECT_DOUBLE_EQ(db.value("SELECT endTime FROM vireonix_ACNSMarkers WHERE textmarkerID = ?", {theta}).toDouble(), 18011);

    // A failing batch is rolled back whole and completes nothing.
    mrec.events.clear();
    const QVariant before = db.value("SELECT COUNT(*) FROM vireonix_markers");
    s_MarkerResult annotation = fresh;
    annotation.markerId = -5;
    s_MarkerResult ofNewType = fresh;
    ofNewType.markerTypeName = "Fresh type";
    {
        LogCapture log;
        // The marker of the new type goes first, so that a type row and a marker row have been
        // written when -5 is refused and there is something to roll back.
        emit w->sig_setMarkers(MarkerVector{ofNewType, annotation});
        ASSERT_TRUE(waitUntil([&] { return mrec.count("writeFailed") == 1; }));
        EXPECT_TRUE(log.contains("DBMarkersWatcher::slot_setMarker - marker id -5 is not allowed.", QtCriticalMsg));
    }
    settle(200);
    // The first marker's progress was emitted before the batch failed, so a progress does not mean
    // that the marker is stored for good.
    EXPECT_EQ(withoutLists(), (QStringList{"progress 1", "writeFailed"})) << "a reload may come between";
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), before.toInt());
    EXPECT_EQ(typeId("Fresh type"), 0) << "the type inserted inside the batch is rolled back with it";

    // A type that neither the database nor the viewer file knows cannot be written.
    mrec.events.clear();
    s_MarkerResult unknown = fresh;
    unknown.markerTypeName = "Nobody knows";
    {
        LogCapture log;
        emit w->sig_setMarkers(MarkerVector{unknown});
        // At least one, because this write may report more than one failure. The pause lets the
        // others arrive before the next stage clears the events.
        ASSERT_TRUE(waitUntil([&] { return mrec.count("writeFailed") >= 1; }));
        settle(200);
        EXPECT_TRUE(log.contains("DBMarkersWatcher::checkMarkerTypeTable - Query failed. - DB Error: ", QtCriticalMsg));
        EXPECT_TRUE(log.contains("DBMarkersWatcher::slot_setMarker - could not add marker type to the db.", QtCriticalMsg));
    }
    EXPECT_EQ(mrec.count("changed"), 0) << "no completion";
    // No marker got through here, unlike in the batch above, where the first was done before the
    // second failed.
    EXPECT_EQ(mrec.count("progress"), 0);
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), before.toInt());

    // A detector that fails: the markers stay stored, nothing completes.
    mrec.events.clear();
    // The detector's process inherits the variable and ends with this code.
    qputenv("VX_FAKE_NOCTISCAN_EXIT", "3");
    s = stored(sleep);
    s.rating = 2;
    {
        LogCapture log;
        emit w->sig_setMarkers(MarkerVector{s});
        ASSERT_TRUE(waitUntil([&] { return mrec.count("writeFailed") == 1; }));
        EXPECT_TRUE(log.contains("MarkerListTableView::runNoctiscan - Noctiscan process has been finished with error code: 3",
                                 QtCriticalMsg));
    }
    qunsetenv("VX_FAKE_NOCTISCAN_EXIT");
    // The new rating is committed before the detector runs, so its failure is reported but cannot
    // take the rating back.
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {sleep}).toInt(), 2);
    EXPECT_EQ(withoutLists(), (QStringList{"progress 1", "writeFailed"}));

    // Ratings in chunks of 500.
    mrec.events.clear();
    std::vector<int> ids{tonic, sleep};
    // With 1199 ids that no row has there are 1201, which makes chunks of 500, 500 and 201.
    // Progress counts the ids handled and not the rows changed.
    for (int i = 0; i < 1199; ++i)
        ids.push_back(100000 + i);
    emit w->sig_setRatingForMarkers(3, ids);
    // The list is published after the last progress, so the stage is over only when the newest
    // event is a list.
    ASSERT_TRUE(waitUntil([&] { return mrec.count("progress 1201") == 1 && mrec.events.last().startsWith("list"); }));
    EXPECT_EQ(withoutLists(), (QStringList{"progress 500", "progress 1000", "progress 1201"}));
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {tonic}).toInt(), 3);
    EXPECT_EQ(stored(sleep).rating, 3);

    // Deletions in chunks of 256.
    mrec.events.clear();
    ids.assign({tonic, secondID});
    // 257 ids are one more than a chunk holds, so a second chunk with a single id is needed. Ids
    // without a row must not make the deletion fail.
    for (int i = 0; i < 255; ++i)
        ids.push_back(200000 + i);
    emit w->sig_deleteMarkers(ids);
    ASSERT_TRUE(waitUntil([&] { return stored(tonic).markerId == -1 && mrec.count("list") >= 1; }));
    EXPECT_FALSE(db.value("SELECT markerid FROM vireonix_markers WHERE markerid = ?", {tonic}).isValid());
    EXPECT_FALSE(db.value("SELECT markerid FROM vireonix_markers WHERE markerid = ?", {secondID}).isValid());
    EXPECT_EQ(stored(tonic).markerId, -1);
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// A write of several markers puts each where a whole load would list it: one that keeps its begin
// in place, one moved behind the markers of its new begin, a new one behind the stored one of the
// same begin, and one written twice in its last form.
TEST_P(MarkersWatcherTest, AWriteOfSeveralMarkersPublishesEachInBeginOrder)
{
    const std::pair<int, int> made = listedPatientWithViewerSession("W");
    const int p = made.first, plugin = made.second;
    const int a = marker("Seizure-Vireonix", plugin, "2026-01-02 01:00:00", "2026-01-02 01:00:10");
    const int b = marker("Seizure-Vireonix", plugin, "2026-01-02 02:00:00", "2026-01-02 02:00:10");
    const int c = marker("Seizure-Vireonix", plugin, "2026-01-02 03:00:00", "2026-01-02 03:00:10");

    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_TRUE(watch(watchers, p, 3u));

    // b is written twice in this batch, here and again as last. Both copies carry the same id, and
    // the later comment must win in the list and in the table.
    s_MarkerResult first = markerWithId(*w, b);
    first.comment = "first";
    s_MarkerResult moved = markerWithId(*w, a);
    // The move takes a from 01:00 past b at 02:00 to a place before c at 03:00.
    moved.beginTimePoint = at("2026-01-02 02:30:00");
    moved.endTimePoint = at("2026-01-02 02:30:10");
    const s_MarkerResult fresh = newMarker("Seizure-Vireonix", "2026-01-02 02:00:00", "2026-01-02 02:00:05");
    s_MarkerResult last = first;
    last.comment = "last";
    emit w->sig_setMarkers(MarkerVector{first, moved, fresh, last});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("inserted") == 1; }));
    // The event is the word inserted, a blank and the id, so the part after the blank is the id of
    // the new marker.
    const int added = mrec.events.filter("inserted").front().section(' ', 1).toInt();
    const MarkerVector list = w->getMarkers();
    EXPECT_EQ(idsOf(list), (QList<int>{b, added, a, c}));
    EXPECT_EQ(markerWithId(*w, b).comment, "last");
    EXPECT_EQ(markerWithId(*w, a).beginTimePoint, at("2026-01-02 02:30:00"));
    EXPECT_EQ(db.value("SELECT comment FROM vireonix_markers WHERE markerid = ?", {b}).toString(), "last");
    EXPECT_EQ(mrec.count("writeFailed"), 0);
}

// Another connection holds the row (as the marker list's own connection did when it stored the
// selection time of the marker just rated): the rating waits, meets the other's commit, is tried
// again and stored, and nothing ends the program.
TEST_P(MarkersWatcherTest, ARatingThatMeetsAnotherWriteOfItsRowIsTriedAgainAndStored)
{
    const std::pair<int, int> made = listedPatientWithViewerSession("R");
    const int p = made.first, plugin = made.second;
    const int first = marker("Seizure-Vireonix", plugin, "2026-01-02 01:00:00", "2026-01-02 01:01:00");
    const int second = marker("Seizure-Vireonix", plugin, "2026-01-02 02:00:00", "2026-01-02 02:01:00");
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_TRUE(watch(watchers, p, 2u));

    // The other connection changes only the selection time. The two writes meet on the row and not
    // on a value, so both changes must be there in the end.
    const QString holdRow = QStringLiteral("UPDATE vireonix_markers SET selectionTimeDuration = ? WHERE markerid = ?");
    QString error;
    {
        ConcurrentWriter other;
        ASSERT_TRUE(other.start(db.args(), holdRow, {2.5, first}, 400, error)) << error.toStdString();
        s_MarkerResult rated = markerWithId(*w, first);
        rated.rating = Approved;
        // The apostrophe would end the text early in a statement put together without escaping.
        rated.comment = QStringLiteral("it's fine");
        w->setMarker(rated);
        // Either outcome ends the wait, so a refused write shows up at once with the recorded
        // events and not as a timeout.
        ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") + mrec.count("writeFailed") > 0; }))
            << mrec.events.join(", ").toStdString();
        ASSERT_TRUE(other.finish(error)) << error.toStdString();
    }
    {
        ConcurrentWriter other;
        ASSERT_TRUE(other.start(db.args(), holdRow, {1.0, second}, 400, error)) << error.toStdString();
        emit w->sig_setRatingForMarkers(Rejected, {second});
        // The events are not cleared in this test. The first write has left one progress, so more
        // than one means that this rating is done, and more than two below means the last one.
        ASSERT_TRUE(waitUntil([&] { return mrec.count("progress") + mrec.count("writeFailed") > 1; }))
            << mrec.events.join(", ").toStdString();
        ASSERT_TRUE(other.finish(error)) << error.toStdString();
    }
    // The selection time goes the same way as the ratings and waits for them.
    emit w->sig_addSelectionTime(first, 1.5f);
    emit w->sig_setRatingForMarkers(Uncertain, {first});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("progress") + mrec.count("writeFailed") > 2; }));
    settle(100);
    EXPECT_EQ(mrec.count("writeFailed"), 0) << mrec.lastFailure.toStdString();
    EXPECT_EQ(mrec.count("dbError"), 0);
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {first}).toInt(), int(Uncertain));
    EXPECT_EQ(db.value("SELECT comment FROM vireonix_markers WHERE markerid = ?", {first}).toString(), "it's fine");
    // 2.5 from the other connection and 1.5 added by the signal make 4.0, so neither was lost,
    // neither to the other nor to the ratings.
    EXPECT_FLOAT_EQ(db.value("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?", {first}).toFloat(),
                    4.0f);
    EXPECT_EQ(db.value("SELECT rating FROM vireonix_markers WHERE markerid = ?", {second}).toInt(), int(Rejected));
    EXPECT_EQ(markerWithId(*w, first).rating, int(Uncertain));
    EXPECT_EQ(markerWithId(*w, second).rating, int(Rejected));
}

// Stores one marker per pattern class, an hour apart and in the order of the table, so that row i
// of the sorted list belongs to entry i. Class 9 is expected in plain black, unlike the other
// four.
TEST_P(MarkersWatcherTest, PatternColoursByClass)
{
    const std::pair<int, int> made = listedPatientSession("E");
    const int p = made.first, s = made.second;
    const std::vector<std::pair<int, QColor>> table{{0, QColor::fromHsl(32, 242, 165)},
                                                    {1, QColor(132, 81, 251)},
                                                    {2, QColor(219, 81, 251)},
                                                    {3, QColor::fromHsl(86, 132, 165)},
                                                    {9, QColor(0, 0, 0)}};
    for (size_t i = 0; i < table.size(); ++i) {
        const int m = marker("Pattern-Rhythmic-Delta-SW", s, QString("2026-01-02 0%1:00:00").arg(i),
                             QString("2026-01-02 0%1:00:10").arg(i));
        // The records begin 100 s apart from the session's 20:00, whatever the time of the marker
        // itself: the one of entry 3 is expected at 20:05:00.
        pattern(m, s, 100.0 * static_cast<double>(i), 100.0 * static_cast<double>(i) + 10, table[i].first);
    }
    MarkerWatcherSet watchers(rec, mrec);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return watchers.markers()->getMarkers().size() == table.size(); }));
    const MarkerVector all = watchers.markers()->getMarkers();
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(all[i].acnsMT2, table[i].first);
        EXPECT_EQ(all[i].acnsColor, table[i].second) << table[i].first;
        EXPECT_EQ(all[i].acnsColor.alpha(), 255);
        EXPECT_EQ(all[i].acnsBeginTimePoint, at("2026-01-01 20:00:00") + pt::seconds(100 * static_cast<int>(i)));
    }
    // Leaving out the classes 0 and 9 keeps three of the five markers.
    EXPECT_EQ(idsOf(watchers.markers()->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {0, 9})).size(), 3);
}

// A filtered copy holds its own rows only, not room for every marker of the patient: a page
// of the EEG or a trend window over a patient of many markers keeps a few records.
TEST_P(MarkersWatcherTest, FilteredCopiesHoldOnlyTheirRows)
{
    const std::pair<int, int> made = listedPatientSession("F");
    const int p = made.first, s = made.second;
    // The rows go in as one batch and not through marker(), so the type ids are looked up once
    // here.
    const int seizure = typeId("Seizure-Vireonix"), tonic = typeId("Seizure-tonic");
    const pt::ptime first = at("2026-01-02 00:00:00");
    QList<QList<QVariant>> rows;
    // One marker a minute, each 10 s long, the first two of the tonic type. The last begins at
    // 06:39, well before the processed end, so the viewer's filters hold none of them back.
    for (int i = 0; i < 400; ++i)
        rows.append({i < 2 ? tonic : seizure, 3, s, toTimeStampText(first + pt::minutes(i)),
                     toTimeStampText(first + pt::minutes(i) + pt::seconds(10)), QString(""), 1, 0, 0, 0,
                     QString("2026-01-01 00:00:00"), QString(""), QString("")});
    ASSERT_NO_FATAL_FAILURE(insertMarkerRows(rows));
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 400u; }));

    // A filtered read together with the number of rows it must have. The vector is built in place
    // in the array below; a further copy would get a capacity of its own and hide what the read
    // had reserved.
    struct Case
    {
        const char* what;
        MarkerVector copy;
        size_t rows;
    };
    // Between the minutes 100 and 103 lie three markers: the one of minute 103 begins where the
    // window ends, and the one of minute 99 is over after 10 s. -2 drops only markers with a
    // pattern record, and none has one here, so all 400 stay.
    const Case cases[] = {
        {"a window of three", w->getFilteredMarkersWithSelection(first + pt::minutes(100), first + pt::minutes(103), false, {}, {}), 3},
        {"one type", w->getFilteredMarkers(NADT, NADT, false, {"Seizure-tonic"}), 2},
        {"no pattern class", w->getFilteredMarkersWithSelection(NADT, NADT, false, {}, {-2}), 400},
        {"patterns only", w->getFilteredMarkers(NADT, NADT, false, {"Pattern-Rhythmic-Theta"}), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.copy.size(), c.rows) << c.what;
        // Exactly the number of rows and not merely enough: a copy made with room for all 400
        // would fail in the cases of three, two and no rows.
        EXPECT_EQ(c.copy.capacity(), c.rows) << c.what;
    }
}

// A window's copy holds exactly the markers that overlap it, as a look at every marker finds
// them: markers long and short, one spanning many, and a marker whose end a write moves.
TEST_P(MarkersWatcherTest, WindowedCopiesAreThoseThatOverlapTheWindow)
{
    const std::pair<int, int> made = listedPatientSession("W");
    const int p = made.first, s = made.second;
    // Needed for the write at the end, which puts a marker under this session.
    const int viewer = db.addSession(p, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00",
                                     "2026-01-03 12:00:00");
    const pt::ptime first = at("2026-01-02 00:00:00");
    const int seizure = typeId("Seizure-Vireonix");
    QList<QList<QVariant>> rows;
    // The lengths are mixed so that the ends do not follow the order of the begins: marker 6 lasts
    // 232 s and ends after marker 7, which lasts 39 s.
    for (int i = 0; i < 60; ++i) // one a minute, 10 s to 4 min long; the fifth spans half an hour
        rows.append({seizure, 3, s, toTimeStampText(first + pt::minutes(i)),
                     toTimeStampText(first + pt::minutes(i) + pt::seconds(i == 5 ? 1800 : 10 + (i * 37) % 230)),
                     QString(""), 1, 0, 0, 0, QString("2026-01-01 00:00:00"), QString(""), QString("")});
    ASSERT_NO_FATAL_FAILURE(insertMarkerRows(rows));
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 60u; }));
    settle(300);

    // The yardstick for the windowed reads. It takes the list without a window and tests each
    // marker by itself; both comparisons are strict, so a marker that only touches the window is
    // left out.
    auto overlapping = [&](const pt::ptime& b, const pt::ptime& e) {
        QList<int> ids;
        for (const s_MarkerResult& m : w->getFilteredMarkersWithSelection(NADT, NADT, true, {}, {}))
            if (m.endTimePoint > b && m.beginTimePoint < e)
                ids << m.markerId;
        return ids;
    };
    // Minutes, each moved on by 30 s below. The pairs include a window begun before the first
    // marker, an empty one (0, 0), windows on both sides of minute 35, where the half-hour marker
    // ends, and one that begins after the last end at 01:01:03.
    const std::pair<int, int> windows[] = {{-10, 0}, {-10, 1}, {0, 0}, {20, 21}, {34, 36}, {36, 40}, {59, 70}, {65, 80}};
    for (const auto& [from, to] : windows) {
        const pt::ptime b = first + pt::minutes(from) + pt::seconds(30), e = first + pt::minutes(to) + pt::seconds(30);
        EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(b, e, true, {}, {})), overlapping(b, e)) << from << "-" << to;
    }
    int spanning = -1;
    // The batch insert has returned no ids, so the marker is found by its begin.
    for (const s_MarkerResult& m : w->getMarkers())
        if (m.beginTimePoint == first + pt::minutes(5))
            spanning = m.markerId;
    // The marker runs from 00:05 to 00:35. A search that went back from the window and stopped at
    // the first marker already over, such as the one of 00:27, would miss it.
    EXPECT_TRUE(idsOf(w->getFilteredMarkersWithSelection(first + pt::minutes(30), first + pt::minutes(31), true, {}, {}))
                    .contains(spanning))
        << "the marker begun 25 minutes before";

    // A marker of the viewer's session made longer: a window past its old end holds it as soon
    // as the write is published.
    s_MarkerResult longer;
    for (const s_MarkerResult& m : w->getMarkers())
        if (m.beginTimePoint == first + pt::minutes(50))
            longer = m;
    // The row still has the id -1 when no marker begins at that minute, and the write below would
    // then not be an update.
    ASSERT_GE(longer.markerId, 0);
    longer.sessionWorkUpId = viewer;
    longer.endTimePoint = first + pt::minutes(58);
    // Marker 50 lasts 20 s, so it ends long before this window. With its end moved to 00:58:00 it
    // covers the window whole.
    const pt::ptime b = first + pt::minutes(57), e = first + pt::minutes(57) + pt::seconds(10);
    // Checked before the write too, so that the same check after it shows the effect of the write
    // alone.
    EXPECT_FALSE(idsOf(w->getFilteredMarkersWithSelection(b, e, true, {}, {})).contains(longer.markerId));
    mrec.events.clear();
    emit w->sig_setMarkers(MarkerVector{longer});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("changed") == 1; }));
    EXPECT_TRUE(idsOf(w->getFilteredMarkersWithSelection(b, e, true, {}, {})).contains(longer.markerId));
    EXPECT_EQ(idsOf(w->getFilteredMarkersWithSelection(b, e, true, {}, {})), overlapping(b, e));
}

// Only the plugin's session exists, so the watcher finds no session of the viewer to write under.
// The deletion and the insert are refused one by one, which makes two failures, and neither the
// table nor the published list may change.
TEST_P(MarkersWatcherTest, WithoutTheViewerSessionNothingIsWritten)
{
    const std::pair<int, int> made = listedPatientSession("D");
    const int p = made.first, plugin = made.second;
    const int m = marker("Seizure-Vireonix", plugin, "2026-01-02 01:00:00", "2026-01-02 01:01:00");
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 1u; }));
    // The reloads of the start must be over, because a later list would be taken for the effect of
    // a refused write.
    settle(1200);
    const int published = mrec.count("list");
    LogCapture log;
    emit w->sig_deleteMarkers({m});
    s_MarkerResult fresh;
    fresh.markerId = -2;
    fresh.markerTypeName = "Seizure-Vireonix";
    fresh.beginTimePoint = at("2026-01-02 08:00:00");
    fresh.endTimePoint = at("2026-01-02 08:01:00");
    emit w->sig_setMarkers(MarkerVector{fresh});
    ASSERT_TRUE(waitUntil([&] { return mrec.count("writeFailed") == 2; }));
    EXPECT_TRUE(log.contains("DBMarkersWatcher::slot_setMarker - could not get sessionsWorkedUpId.", QtCriticalMsg));
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_markers").toInt(), 1);
    EXPECT_EQ(mrec.count("list"), published);
    EXPECT_EQ(w->getMarkers().size(), 1u);
}

// A reload after changes of other connections reads again only the rows whose version changed:
// each change reaches the list, and the list then equals the one a new watcher loads whole.
TEST_P(MarkersWatcherTest, ReloadsOfChangedRowsGiveTheListAWholeLoadGives)
{
    const std::pair<int, int> made = listedPatientSession("C");
    const int p = made.first, plugin = made.second;
    std::vector<int> m;
    // Four markers an hour from 10:00 on, ten minutes apart and 30 s long: marker 5 begins at
    // 11:10 and marker 39 at 19:30. The ratings run through 0 to 4 and the comments are numbered,
    // so a row mixed up with another would show.
    for (int i = 0; i < 40; ++i)
        m.push_back(marker("Seizure-Vireonix", plugin,
                           QString("2026-01-02 %1:%2:00").arg(10 + i / 4).arg(i % 4 * 10, 2, 10, QChar('0')),
                           QString("2026-01-02 %1:%2:30").arg(10 + i / 4).arg(i % 4 * 10, 2, 10, QChar('0')), i % 5,
                           QString("c%1").arg(i)));
    pattern(m[3], plugin, 100.5, 110.25, 2);

    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 40u; }));
    const auto find = [&](int id) { return markerWithId(*w, id); };

    // The statements are run as another client would run them, and arrived tells from the
    // watcher's list that the reload has brought their effect.
    struct Step
    {
        QStringList statements;
        std::function<bool()> arrived;
    };
    // The steps build on each other. Of the 40 markers one is hidden and one deleted while one is
    // added, which makes the 39 of the last step; the marker with the unreadable begin is back by
    // then. The step before its return changes another row, to show that a further reload does not
    // bring it back too early.
    const std::vector<Step> steps{
        {{QString("UPDATE vireonix_markers SET rating = 3 WHERE markerid = %1").arg(m[0])},
         [&] { return find(m[0]).rating == 3; }},
        {{QString("UPDATE vireonix_markers SET comment = 'a longer comment than before' WHERE markerid = %1").arg(m[1])},
         [&] { return find(m[1]).comment == "a longer comment than before"; }},
        // A pattern record alone, its marker row unchanged.
        {{QString("INSERT INTO vireonix_ACNSMarkers (sessionWorkUpID, textmarkerID, beginTime, endTime, ACNSMT2) "
                  "VALUES (%1, %2, 200.5, 210.5, 3)").arg(plugin).arg(m[2])},
         [&] { return find(m[2]).acnsMT2 == 3; }},
        {{QString("UPDATE vireonix_ACNSMarkers SET ACNSMT2 = 0 WHERE textmarkerID = %1").arg(m[3])},
         [&] { return find(m[3]).acnsMT2 == 0; }},
        {{QString("UPDATE vireonix_markers SET visible = 0 WHERE markerid = %1").arg(m[4])},
         [&] { return find(m[4]).markerId == -1; }},
        // An unreadable begin leaves the list, and comes back when it is readable again.
        {{QString("UPDATE vireonix_markers SET beginTime = 'soon' WHERE markerid = %1").arg(m[5])},
         [&] { return find(m[5]).markerId == -1; }},
        {{QString("UPDATE vireonix_markers SET comment = 'x' WHERE markerid = %1").arg(m[6])},
         [&] { return find(m[6]).comment == "x" && find(m[5]).markerId == -1; }},
        {{QString("UPDATE vireonix_markers SET beginTime = '2026-01-02 09:00:00' WHERE markerid = %1").arg(m[5])},
         [&] { return find(m[5]).beginTimePoint == at("2026-01-02 09:00:00"); }},
        {{QString("DELETE FROM vireonix_markers WHERE markerid = %1").arg(m[7])},
         [&] { return find(m[7]).markerId == -1; }},
        // A new marker with the begin of an earlier one.
        {{QString("INSERT INTO vireonix_markers (markertypeid, montageid, sessionWorkUpId, beginTime, endTime, comment, "
                  "visible, deleted, isFromFile, rating, creationtimeStamp, sleepStageAlgorithm, sleepStageUser) "
                  "VALUES (%1, 3, %2, '2026-01-02 10:00:00', '2026-01-02 10:05:00', 'new', 1, 0, 0, 0, "
                  "'2026-01-01 00:00:00', 'N1', '')").arg(typeId("Seizure-Vireonix")).arg(plugin)},
         [&] { return w->getMarkers().size() == 39u; }},
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        for (const QString& statement : steps[k].statements)
            ASSERT_TRUE(db.exec(statement)) << statement.toStdString();
        // The stamp comes after the statements because it is what makes the watcher look. A stamp
        // set before them could be answered by a reload that still misses them.
        stamp(plugin);
        ASSERT_TRUE(waitUntil(steps[k].arrived, 20000));
    }
    EXPECT_TRUE(log.contains(QString("DBMarkersWatcher::slot_updateValues - begin or end of marker (%1) could not be "
                                     "obtained.").arg(m[5]), QtWarningMsg));

    // A second viewer's watcher loads the rows whole: the same list, in the same order.
    Recorder otherRec;
    // With recorders of its own the second watcher's signals stay out of the counts of the first.
    MarkerRecorder otherMrec;
    MarkerWatcherSet other(otherRec, otherMrec);
    other.connectAll(db.args());
    emit other.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return other.markers()->getMarkers().size() == 39u; }));
    // Each list is taken once, so that all the comparisons below look at the same state.
    const MarkerVector whole = other.markers()->getMarkers(), kept = w->getMarkers();
    EXPECT_EQ(idsOf(kept), idsOf(whole));
    EXPECT_TRUE(kept == whole);
    // Equal begins are listed by marker id.
    ASSERT_EQ(kept.size(), 39u);
    // m[5] was moved to 09:00 and so comes first. m[0] and the new marker both begin at 10:00, and
    // the new one, with the higher id, comes second.
    EXPECT_EQ(kept[0].markerId, m[5]);
    EXPECT_EQ(kept[1].markerId, m[0]);
    EXPECT_GT(kept[2].markerId, m[39]);
    EXPECT_EQ(kept[2].comment, "new");
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// Another client's transaction that began before a reload and commits after it: its changes
// reach the list with the next reload, never before. The rows lie in buckets of their own (ids
// 5000 and 6000) or leave the counts of theirs as they were (a deleted marker and a new one).
TEST_P(MarkersWatcherTest, AChangeCommittedAfterAReloadComesWithTheNextOne)
{
    const std::pair<int, int> made = listedPatientSession("D");
    const int p = made.first, plugin = made.second;
    const int type = typeId("Seizure-Vireonix");
    // The ids are chosen by the test and not by the database, since they decide in which bucket a
    // row lies. The time serves as begin and end. Begin and comment go in with one arg call, so a
    // percent sign in the first could not be taken for the place of the second.
    const auto insertSql = [&](int id, const QString& begin, const QString& comment) {
        return QString("INSERT INTO vireonix_markers (markerid, markertypeid, montageid, sessionWorkUpId, beginTime, "
                       "endTime, comment, visible, deleted, isFromFile, rating, creationtimeStamp, sleepStageAlgorithm, "
                       "sleepStageUser) VALUES (%1, %2, 3, %3, '2026-01-02 %4', '2026-01-02 %4', '%5', 1, 0, 0, 0, "
                       "'2026-01-01 00:00:00', 'N1', '')")
            .arg(id).arg(type).arg(plugin).arg(begin, comment);
    };
    const int late = 5000, patterned = 6000, added = 100;
    ASSERT_TRUE(db.exec(insertSql(late, "10:00:00", "c0")));
    ASSERT_TRUE(db.exec(insertSql(patterned, "10:05:00", "c5")));
    std::vector<int> m;
    for (int i = 1; i < 5; ++i)
        m.push_back(marker("Seizure-Vireonix", plugin, QString("2026-01-02 10:0%1:00").arg(i),
                           QString("2026-01-02 10:0%1:30").arg(i), 0, QString("c%1").arg(i)));
    pattern(patterned, plugin, 10.5, 20.5, 2);

    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 6u; }));
    const auto find = [&](int id) { return markerWithId(*w, id); };

    // A connection of its own with a transaction held open: the statements below are run now, but
    // the watcher may not see them before the commit.
    DatabaseConn other;
    ASSERT_TRUE(other.openDatabase(db.args(), "LateWriter", true)) << other.lastErrorText().toStdString();
    ASSERT_TRUE(other.database.transaction());
    // Runs a statement inside the open transaction, unlike db.exec, whose change is there for the
    // next reload.
    const auto run = [&](const QString& sql) {
        QSqlQuery q(other.database);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    };
    // One change of each kind: an update, a deletion, an insert and a lost pattern record. Six
    // markers stay six, so counting the rows would show nothing.
    run(QString("UPDATE vireonix_markers SET rating = 2, comment = 'late' WHERE markerid = %1").arg(late));
    run(QString("DELETE FROM vireonix_markers WHERE markerid = %1").arg(m[0]));
    run(insertSql(added, "09:00:00", "new"));
    run(QString("DELETE FROM vireonix_ACNSMarkers WHERE textmarkerID = %1").arg(patterned));

    // A change committed meanwhile is read while the transaction is still open.
    ASSERT_TRUE(db.exec(QString("UPDATE vireonix_markers SET comment = 'early' WHERE markerid = %1").arg(m[1])));
    stamp(plugin);
    // Once early is listed, a reload has run while the transaction was open. Only then do the
    // checks that its changes are absent mean anything.
    ASSERT_TRUE(waitUntil([&] { return find(m[1]).comment == "early"; }, 20000));
    EXPECT_EQ(find(late).comment, "c0");
    EXPECT_EQ(find(m[0]).markerId, m[0]);
    EXPECT_EQ(find(added).markerId, -1);
    EXPECT_GE(find(patterned).acnsMarkerId, 0);

    ASSERT_TRUE(other.database.commit());
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return find(late).comment == "late"; }, 20000));
    EXPECT_EQ(find(late).rating, 2);
    EXPECT_EQ(find(m[0]).markerId, -1);
    EXPECT_EQ(find(added).comment, "new");
    EXPECT_EQ(find(patterned).acnsMarkerId, -1);
    // The marker itself stays when its record is deleted; the id and the class of the pattern go
    // back to -1.
    EXPECT_EQ(find(patterned).acnsMT2, -1);
    EXPECT_EQ(w->getMarkers().size(), 6u);

    // A second viewer's watcher loads the same list whole.
    Recorder otherRec;
    MarkerRecorder otherMrec;
    MarkerWatcherSet second(otherRec, otherMrec);
    second.connectAll(db.args());
    emit second.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return second.markers()->getMarkers().size() == 6u; }));
    EXPECT_TRUE(second.markers()->getMarkers() == w->getMarkers());
    EXPECT_EQ(mrec.count("dbError"), 0);
    // Shows that the late changes were found by the reload of single buckets and not by a whole
    // read, which would have brought them in any case.
    EXPECT_FALSE(log.contains("the rows are read whole", QtWarningMsg)) << log.joined().toStdString();
    other.closeDatabase();
}

// Changes of every kind by other connections, each in one block of ids, reach the list with the
// next reload, which reads again only what changed (the unreadable row of another block is read
// once): equal changes of two rows, a value moved between a NULL and a neighbour or across a
// separator, a delete with an insert, pattern records, a change undone one reload later, and an
// own write undone by another client. The list then equals a whole load.
TEST_P(MarkersWatcherTest, ChangesOfEveryKindReachTheListAsAWholeLoadHasThem)
{
    const std::pair<int, int> made = listedPatientSession("F");
    const int p = made.first, plugin = made.second;
    const int viewer = db.addSession(p, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00",
                                     "2026-01-03 12:00:00");
    const int seizure = typeId("Seizure-Vireonix");
    const int tonic = typeId("Seizure-tonic");
    // A QVariant of type String without a value is bound as NULL, unlike QVariant(""), which is an
    // empty text.
    const QVariant null{QVariant::String};
    // Stores a marker under a chosen id, with one time for begin and end. The two sleep stages are
    // parameters because steps below move values from one to the other.
    const auto add = [&](int id, const QString& begin, const QVariant& algorithm, const QVariant& user) {
        ASSERT_TRUE(db.exec("INSERT INTO vireonix_markers (markerid, markertypeid, montageid, sessionWorkUpId, beginTime, "
                            "endTime, comment, visible, deleted, isFromFile, rating, creationtimeStamp, "
                            "sleepStageAlgorithm, sleepStageUser) VALUES (?, ?, 3, ?, ?, ?, 'c', 1, 0, 0, 1, "
                            "'2026-01-01 00:00:00', ?, ?)",
                            {id, seizure, plugin, "2026-01-02 " + begin, "2026-01-02 " + begin, algorithm, user}));
    };
    // Row 1008 starts with N2 and a NULL, so that a later step can exchange the two: the same
    // values in the other order must count as a change.
    for (int i = 0; i < 12; ++i)
        add(1000 + i, QString("10:%1:00").arg(i, 2, 10, QChar('0')), "N2", i == 8 ? null : QVariant(""));
    // N2| and x joined by a bar read N2||x, and so do N2 and |x, to which a step below changes
    // them. A comparison of the joined texts would see no change.
    add(1012, "10:12:00", "N2|", "x");
    add(5000, "soon", "N2", ""); // unreadable, in a block of its own
    pattern(1011, plugin, 10.5, 20.5, 2);

    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 13u; }));
    const auto find = [&](int id) { return markerWithId(*w, id); };
    const QString unreadable("DBMarkersWatcher::slot_updateValues - begin or end of marker (5000) could not be obtained.");
    settle(1500); // the loads of the start (a forced one when the marker types arrive) are done
    // A read of row 5000 logs this warning, so the count tells how often its block was read. It
    // must stay the same through the steps, which change only rows with ids around 1000.
    const int loads = log.count(unreadable);
    ASSERT_GE(loads, 1);

    struct Step
    {
        QStringList statements;
        std::function<bool()> arrived;
    };
    // Each step makes one kind of change and waits for it, so a kind that the reload does not
    // notice stops the test at that step's number. Row 1020 takes the place of 1002, which keeps
    // the markers at 13.
    const std::vector<Step> steps{
        // The same change of two rows alike.
        {{"UPDATE vireonix_markers SET rating = 3 WHERE markerid IN (1000, 1001)"},
         [&] { return find(1000).rating == 3 && find(1001).rating == 3; }},
        {{QString("UPDATE vireonix_markers SET markertypeid = %1 WHERE markerid = 1002").arg(tonic)},
         [&] { return find(1002).markerTypeId == tonic; }},
        {{"UPDATE vireonix_markers SET montageid = 7 WHERE markerid = 1003"}, [&] { return find(1003).montageId == 7; }},
        {{QString("UPDATE vireonix_markers SET sessionWorkUpId = %1 WHERE markerid = 1004").arg(viewer)},
         [&] { return find(1004).sessionWorkUpId == viewer; }},
        {{"UPDATE vireonix_markers SET beginTime = '2026-01-02 09:00:00' WHERE markerid = 1005",
          "UPDATE vireonix_markers SET endTime = '2026-01-02 11:00:00' WHERE markerid = 1006"},
         [&] {
             return find(1005).beginTimePoint == at("2026-01-02 09:00:00")
                    && find(1006).endTimePoint == at("2026-01-02 11:00:00");
         }},
        {{"UPDATE vireonix_markers SET comment = NULL WHERE markerid = 1007"},
         [&] { return find(1007).comment.isNull() && find(1007).markerId == 1007; }},
        // A value moved from a text to its NULL neighbour, and one across the separator of two texts.
        {{"UPDATE vireonix_markers SET sleepStageAlgorithm = NULL, sleepStageUser = 'N2' WHERE markerid = 1008"},
         [&] { return find(1008).sleepStageAlgorithm.isNull() && find(1008).sleepStageUser == "N2"; }},
        {{"UPDATE vireonix_markers SET sleepStageAlgorithm = 'N2', sleepStageUser = '|x' WHERE markerid = 1012"},
         [&] { return find(1012).sleepStageAlgorithm == "N2" && find(1012).sleepStageUser == "|x"; }},
        {{"UPDATE vireonix_markers SET isFromFile = 1 WHERE markerid = 1009"}, [&] { return find(1009).isFromFile; }},
        {{"UPDATE vireonix_ACNSMarkers SET ACNSMT2 = '0', endTime = 30.5 WHERE textmarkerID = 1011"},
         [&] { return find(1011).acnsMT2 == 0 && find(1011).acnsEndTimePoint == at("2026-01-01 20:00:30.500"); }},
        {{QString("INSERT INTO vireonix_ACNSMarkers (sessionWorkUpID, textmarkerID, beginTime, endTime, ACNSMT2) "
                  "VALUES (%1, 1010, 1.5, 2.5, '3')").arg(plugin)},
         [&] { return find(1010).acnsMT2 == 3; }},
        // A delete and an insert: the block keeps its count.
        {{"DELETE FROM vireonix_markers WHERE markerid = 1002",
          QString("INSERT INTO vireonix_markers (markerid, markertypeid, montageid, sessionWorkUpId, beginTime, endTime, "
                  "comment, visible, deleted, isFromFile, rating, creationtimeStamp, sleepStageAlgorithm, "
                  "sleepStageUser) VALUES (1020, %1, 3, %2, '2026-01-02 10:02:00', '2026-01-02 10:02:00', 'c', 1, 0, "
                  "0, 1, '2026-01-01 00:00:00', 'N2', '')").arg(seizure).arg(plugin)},
         [&] { return find(1002).markerId == -1 && find(1020).markerId == 1020; }},
        // A change, and the old value again with the next reload.
        {{"UPDATE vireonix_markers SET rating = 4 WHERE markerid = 1003"}, [&] { return find(1003).rating == 4; }},
        {{"UPDATE vireonix_markers SET rating = 1 WHERE markerid = 1003"}, [&] { return find(1003).rating == 1; }},
    };
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE(k);
        for (const QString& statement : steps[k].statements)
            ASSERT_TRUE(db.exec(statement)) << statement.toStdString();
        stamp(plugin);
        ASSERT_TRUE(waitUntil(steps[k].arrived, 20000));
    }

    // This watcher's own rating, set back by another client before a reload.
    const QDateTime beforeRating = QDateTime::currentDateTime().addSecs(-1);
    // A step above has moved 1004 to the viewer's session, so it is that session which gets the
    // stamp of this write.
    emit w->sig_setRatingForMarkers(2, std::vector<int>{1004});
    ASSERT_TRUE(waitUntil([&] { return db.value("SELECT rating FROM vireonix_markers WHERE markerid = 1004").toInt() == 2; }));
    // This sets back the value from before the write: the table again equals what the last reload
    // has read, while the list shows 2. A comparison of the table with that reload alone would
    // find nothing to do.
    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET rating = 1 WHERE markerid = 1004"));
    ASSERT_TRUE(waitUntil([&] { return find(1004).rating == 2; }));
    // The write stamped the marker's session with the time now: a later stamp of it reloads.
    ASSERT_TRUE(waitUntil([&] {
        // The time compared with was taken a second early, which leaves room for a stamp stored
        // without its fraction.
        return db.value("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?", {viewer})
                   .toDateTime()
               >= beforeRating;
    }));
    stamp(viewer);
    ASSERT_TRUE(waitUntil([&] { return find(1004).rating == 1; }, 20000));
    // A last change, so that any reload of the own write has come before.
    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET comment = 'last' WHERE markerid = 1000"));
    stamp(viewer);
    ASSERT_TRUE(waitUntil([&] { return find(1000).comment == "last"; }, 20000));
    // Still 1 after one more reload, so the watcher's own rating does not come back.
    EXPECT_EQ(find(1004).rating, 1);
    EXPECT_EQ(log.count(unreadable), loads) << "the rows were read whole";

    // A second viewer's watcher loads the same list whole, in the same order.
    Recorder otherRec;
    MarkerRecorder otherMrec;
    MarkerWatcherSet other(otherRec, otherMrec);
    other.connectAll(db.args());
    emit other.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return other.markers()->getMarkers().size() == 13u; }));
    const MarkerVector whole = other.markers()->getMarkers(), kept = w->getMarkers();
    EXPECT_EQ(idsOf(kept), idsOf(whole));
    EXPECT_TRUE(kept == whole);
    // EXPECT lets the test go on when the sizes differ, so the loop has to stop at the end of the
    // shorter list.
    for (size_t i = 0; i < std::min(kept.size(), whole.size()); ++i) {
        SCOPED_TRACE(kept[i].markerId);
        // QString takes a null and an empty text for equal, so a comparison with == cannot tell a
        // NULL of the database from an empty text. Hence the separate look at isNull.
        EXPECT_EQ(kept[i].comment.isNull(), whole[i].comment.isNull());
        EXPECT_EQ(kept[i].sleepStageAlgorithm.isNull(), whole[i].sleepStageAlgorithm.isNull());
    }
    EXPECT_EQ(idsOf(kept).front(), 1005);
    EXPECT_EQ(mrec.count("dbError"), 0);
    EXPECT_FALSE(log.contains("the rows are read whole", QtWarningMsg)) << log.joined().toStdString();
}

// Changes in many blocks at once: MariaDB reads the rows whole again (the unreadable row comes
// once more), and the list is the one a whole load gives; the next change is read by block.
TEST_P(MarkersWatcherTest, ChangesInManyBlocksAreReadWhole)
{
    const std::pair<int, int> made = listedPatientSession("G");
    const int p = made.first, plugin = made.second;
    const auto add = [&](int id, const QString& begin) {
        ASSERT_TRUE(db.exec("INSERT INTO vireonix_markers (markerid, markertypeid, montageid, sessionWorkUpId, beginTime, "
                            "endTime, comment, visible, deleted, isFromFile, rating, creationtimeStamp, "
                            "sleepStageAlgorithm, sleepStageUser) VALUES (?, ?, 3, ?, ?, ?, 'c', 1, 0, 0, 1, "
                            "'2026-01-01 00:00:00', 'N2', '')",
                            {id, typeId("Seizure-Vireonix"), plugin, "2026-01-02 " + begin, "2026-01-02 " + begin}));
    };
    // The ids lie 512 apart, from 1000 to 20968, so the rows are spread over many blocks instead
    // of filling one.
    for (int i = 0; i < 40; ++i)
        add(1000 + 512 * i, QString("10:%1:00").arg(i, 2, 10, QChar('0')));
    // Its id is below 1000, out of reach of the update, and its begin is unreadable. The warning
    // about it therefore shows when rows are read that have not changed.
    add(100, "soon");

    LogCapture log;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 40u; }));
    settle(1500);
    const QString unreadable("DBMarkersWatcher::slot_updateValues - begin or end of marker (100) could not be obtained.");
    const int loads = log.count(unreadable);

    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET rating = 3, comment = 'all' WHERE markerid >= 1000"));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] {
        const MarkerVector list = w->getMarkers();
        return std::all_of(list.begin(), list.end(), [](const s_MarkerResult& m) { return m.comment == "all"; });
    }, 20000));
    // The further warning is required for MariaDB only; for Firebird the test leaves open how the
    // rows are read.
    if (GetParam() == Backend::MariaDB) {
        EXPECT_EQ(log.count(unreadable), loads + 1);
    }
    // Counted anew, since the number can differ between the two backends by now.
    const int afterWhole = log.count(unreadable);
    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET comment = 'one' WHERE markerid = 1000"));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return markerWithId(*w, 1000).comment == "one"; }, 20000));
    // One changed row must not bring in the unreadable row of another block, so the watcher has
    // gone back to reading by block.
    EXPECT_EQ(log.count(unreadable), afterWhole);

    Recorder otherRec;
    MarkerRecorder otherMrec;
    MarkerWatcherSet other(otherRec, otherMrec);
    other.connectAll(db.args());
    emit other.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return other.markers()->getMarkers().size() == 40u; }));
    EXPECT_TRUE(other.markers()->getMarkers() == w->getMarkers());
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// A marker with a second pattern record is listed once per record, as a whole load lists it, and
// changes of other rows still arrive; without the second record it is listed once again.
TEST_P(MarkersWatcherTest, AMarkerWithTwoPatternRecordsIsListedOncePerRecord)
{
    const std::pair<int, int> made = listedPatientSession("E");
    const int p = made.first, plugin = made.second;
    std::vector<int> m;
    for (int i = 0; i < 3; ++i)
        m.push_back(marker("Seizure-Vireonix", plugin, QString("2026-01-02 10:0%1:00").arg(i),
                           QString("2026-01-02 10:0%1:30").arg(i), 0, QString("c%1").arg(i)));
    pattern(m[0], plugin, 1.5, 2.5, 1);

    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 3u; }));
    // Two rows of one marker have the same begin and the same id, so the classes are sorted here
    // and the test does not rely on an order between them.
    const auto classesOf = [&](int id) {
        QList<int> classes;
        for (const s_MarkerResult& x : w->getMarkers())
            if (x.markerId == id)
                classes << x.acnsMT2;
        std::sort(classes.begin(), classes.end());
        return classes;
    };
    const auto comment = [&](int id) {
        for (const s_MarkerResult& x : w->getMarkers())
            if (x.markerId == id)
                return x.comment;
        return QString();
    };

    // A second record for a marker that has one already; the row of the marker itself is not
    // touched.
    pattern(m[0], plugin, 3.5, 4.5, 3);
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return classesOf(m[0]) == QList<int>({1, 3}); }, 20000));
    // A change of another row shows that reloads still arrive while one id is listed twice. The
    // list then has four rows for three markers.
    ASSERT_TRUE(db.exec(QString("UPDATE vireonix_markers SET comment = 'one' WHERE markerid = %1").arg(m[1])));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return comment(m[1]) == "one"; }, 20000));
    EXPECT_EQ(w->getMarkers().size(), 4u);

    ASSERT_TRUE(db.exec(QString("DELETE FROM vireonix_ACNSMarkers WHERE textmarkerID = %1 AND ACNSMT2 = '3'").arg(m[0])));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return classesOf(m[0]) == QList<int>({1}); }, 20000));
    ASSERT_TRUE(db.exec(QString("UPDATE vireonix_markers SET comment = 'two' WHERE markerid = %1").arg(m[2])));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return comment(m[2]) == "two"; }, 20000));
    EXPECT_EQ(w->getMarkers().size(), 3u);
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// The rows give back the time texts the database holds, whole loads and reloads of changed rows
// alike, and after a write of the watcher; a text that is its time's own is not held by the row.
TEST_P(MarkersWatcherTest, RowsGiveTheStoredTimeTexts)
{
    const std::pair<int, int> made = listedPatientSession("F");
    const int p = made.first, plugin = made.second;
    // Lets the write at the end of the test find a session of the viewer.
    db.addSession(p, "CorvaneVireonix", "2026-01-01 21:00:00", "2026-01-03 12:00:00", "2026-01-03 12:00:00");
    struct Case
    {
        const char* begin;
        const char* end;
        bool held; // the begin text differs from its time's own
    };
    // A time's own text has a blank before the hours and either no fraction or three digits of it.
    // The texts with .5 instead of .500, with .123456 instead of .123 and with a T instead of the
    // blank differ from it, so the last three begins are held.
    const Case cases[] = {
        {"2026-01-01 23:59:59.999", "2026-01-02 00:00:00.001", false}, // across midnight
        {"2025-12-31 23:00:00", "2026-01-01 01:00:00", false},         // across the year
        {"2024-02-29 12:00:00.123", "2024-03-01 12:00:00", false},     // leap day
        {"2026-03-29 02:30:00.500", "2026-03-29 03:30:00", false},     // local times around clock changes
        {"2026-10-25 02:30:00.250", "2026-10-25 02:45:00", false},
        {"2026-01-02 10:00:00.5", "2026-01-02 10:00:30", true},
        {"2026-01-02 11:00:00.123456", "2026-01-02 11:00:30", true},
        {"2026-01-02T12:00:00", "2026-01-02 12:00:30", true},
    };
    std::vector<int> ids;
    for (const Case& c : cases)
        ids.push_back(marker("Seizure-Vireonix", plugin, c.begin, c.end));

    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == ids.size(); }));
    // Compares each row with what the database returns at that moment and not with the table of
    // cases, so the same check serves after the whole load and after the reload.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        for (size_t i = 0; i < ids.size(); ++i) {
            SCOPED_TRACE(cases[i].begin);
            const s_MarkerResult row = markerWithId(*w, ids[i]);
            ASSERT_EQ(row.markerId, ids[i]);
            const QString sql = "SELECT %1 FROM vireonix_markers WHERE markerid = ?";
            EXPECT_EQ(markerBeginText(row), db.value(sql.arg("beginTime"), {ids[i]}).toString());
            EXPECT_EQ(markerEndText(row), db.value(sql.arg("endTime"), {ids[i]}).toString());
            // A null text means that the text can be made from the time point whenever it is asked
            // for. All the ends above have their time's own form, so none of them is held.
            EXPECT_EQ(!row.beginTime.isNull(), cases[i].held);
            EXPECT_TRUE(row.endTime.isNull());
        }
    };
    check("a whole load");

    // Changed rows read again, one of each kind of text.
    ASSERT_TRUE(db.exec(QString("UPDATE vireonix_markers SET comment = 'again' WHERE markerid IN (%1, %2)")
                            .arg(ids[0])
                            .arg(ids[6])));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] { return markerWithId(*w, ids[0]).comment == "again"
                                       && markerWithId(*w, ids[6]).comment == "again"; }, 20000));
    check("a reload");

    // A write stores the texts of the time points, which the rows give back.
    s_MarkerResult changed = markerWithId(*w, ids[7]);
    changed.comment = "written";
    // The stored begin of this row has a T. The write puts the text of the time point in its
    // place, so that the T is gone from the database and the row no longer gives it back.
    w->setMarker(changed);
    // The list shows the row before the write commits.
    ASSERT_TRUE(waitUntil([&] {
        return db.value("SELECT beginTime FROM vireonix_markers WHERE markerid = ?", {ids[7]}).toString()
               == "2026-01-02 12:00:00";
    }, 20000));
    const s_MarkerResult row = markerWithId(*w, ids[7]);
    EXPECT_EQ(row.comment, "written");
    EXPECT_EQ(markerBeginText(row), "2026-01-02 12:00:00");
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// A whole load of more rows than one piece of the load holds lists every readable row once, in
// begin order, and a reload of changed rows keeps that list.
TEST_P(MarkersWatcherTest, AWholeLoadOfManyRowsListsEachReadableRowOnceInBeginOrder)
{
    const std::pair<int, int> made = listedPatientSession("G");
    const int p = made.first, plugin = made.second;
    const int type = typeId("Seizure-Vireonix");
    // Later rows begin earlier; every 1000th cannot be read.
    const int count = 9000;
    const pt::ptime last = at("2026-01-02 12:00:00");
    QList<QList<QVariant>> rows;
    for (int i = 0; i < count; ++i) {
        // Each row begins 5 s before the one inserted ahead of it, so ids and begins run in
        // opposite directions, and a list in the order of the ids would fail.
        const pt::ptime begin = last - pt::seconds(i * 5);
        // The rows 999, 1999 and so on up to 8999 get a begin that cannot be read. These nine
        // leave 8991 of the 9000 to be listed.
        rows.append(QList<QVariant>{type, 3, plugin,
                                    i % 1000 == 999 ? QString("later") : toTimeStampText(begin),
                                    toTimeStampText(begin + pt::seconds(2)), QString("c%1").arg(i), 1, 0, 0, i % 5,
                                    QString("2026-01-01 00:00:00"), QString(), QString()});
    }
    ASSERT_NO_FATAL_FAILURE(insertMarkerRows(rows));

    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(p);
    const size_t readable = count - count / 1000;
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == readable; }, 60000));
    // The comment holds the number of its row, so the expected list can be made without the
    // database: from c8998 down to c0, less the unreadable ones. A row that is lost, listed twice
    // or out of place makes the two lists of texts differ.
    const auto expectOrder = [&](const MarkerVector& list) {
        QStringList comments;
        for (int i = count - 1; i >= 0; --i)
            if (i % 1000 != 999)
                comments << QString("c%1").arg(i);
        QStringList listed;
        for (const s_MarkerResult& m : list)
            listed << m.comment;
        EXPECT_EQ(listed, comments);
    };
    const MarkerVector whole = w->getMarkers();
    expectOrder(whole);

    // 4500 % 5 is 0, so the rating 4 is a change, and 4500 % 1000 is 500, so the row is a readable
    // one.
    ASSERT_TRUE(db.exec("UPDATE vireonix_markers SET rating = 4 WHERE comment = 'c4500'"));
    stamp(plugin);
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& m : w->getMarkers())
            if (m.comment == "c4500")
                return m.rating == 4;
        return false;
    }, 20000));
    // The changed row must stand between c4501 and c4499 again, and none of the others may have
    // moved.
    const MarkerVector again = w->getMarkers();
    expectOrder(again);
    EXPECT_EQ(idsOf(again), idsOf(whole));
    EXPECT_EQ(mrec.count("dbError"), 0);
}

// The watcher's record of stored rows holds what a hash of them would, through a whole load, the
// reads and erasures of reloads and the settling between them.
TEST(MarkersWatcherStoredRows, HoldWhatAHashOfThemWould)
{
    using Row = DBMarkersWatcher::StoredRow;
    DBMarkersWatcher::StoredRowSet set;
    // The reference: it goes through the same steps as the set, and the two are compared after
    // each group of them.
    std::map<int, Row> model;
    // Compares in both directions: forEach must visit an id once, find must reach each id of the
    // model, and the equal sizes rule out ids that only the set has. The assertions stand in a
    // lambda, so a fatal one ends the lambda and not the test.
    const auto same = [&] {
        ASSERT_EQ(set.size(), model.size());
        std::map<int, Row> held;
        set.forEach([&](int id, const Row& row) { EXPECT_TRUE(held.emplace(id, row).second) << id; });
        ASSERT_EQ(held.size(), model.size());
        for (const auto& [id, row] : model) {
            const Row* found = set.find(id);
            ASSERT_NE(found, nullptr) << id;
            EXPECT_EQ(found->pattern, row.pattern) << id;
            EXPECT_EQ(found->readable, row.readable) << id;
            EXPECT_EQ(held.at(id).pattern, row.pattern) << id;
        }
    };
    // A whole load in no order, an id twice.
    std::mt19937 random(7);
    // 3000 draws from 20000 ids give some ids twice. Only the first of them goes to the set,
    // because settle reports a duplicate among appended ids as a failure, as the end of this test
    // shows. The seed is fixed, so a failure comes again with the next run.
    for (int i = 0; i < 3000; ++i) {
        const int id = static_cast<int>(random() % 20000);
        const Row row{random() % 3 == 0, random() % 7 != 0};
        if (model.emplace(id, row).second)
            set.append(id, row);
    }
    // The rows were appended in no order; settle ends the appending and tells whether the ids are
    // all different. The lookups in same come after it.
    ASSERT_TRUE(set.settle());
    same();
    // A round makes single changes, erases a whole range and settles, with a comparison after each
    // of these. The lookups are thus tested before the settling as well as after it.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 400; ++i) {
            const int id = static_cast<int>(random() % 20000);
            const Row row{random() % 2 == 0, random() % 5 != 0};
            // The id drawn may not be in the set; erasing it must then change nothing.
            if (random() % 3 == 0) {
                set.erase(id);
                model.erase(id);
            } else {
                // insert must do what emplace of a map does: tell whether the id was new, and
                // leave a row that is already there as it was.
                EXPECT_EQ(set.insert(id, row), model.emplace(id, row).second) << id;
            }
        }
        same();
        // Ids below 20000 fall into 40 ranges of 500, numbered from 0: range 3 holds 1500 to 1999.
        const int bucket = static_cast<int>(random() % 40);
        set.eraseIf([bucket](int id) { return id / 500 == bucket; });
        // map::erase returns the next element, as an iterator to an erased one can no longer be
        // advanced.
        for (auto it = model.begin(); it != model.end();)
            it = it->first / 500 == bucket ? model.erase(it) : std::next(it);
        same();
        EXPECT_TRUE(set.settle());
        same();
        EXPECT_EQ(set.find(-5), nullptr);
    }
    // The two rows of id 3 differ in content and are not appended one after the other; settle must
    // notice the repeated id all the same.
    DBMarkersWatcher::StoredRowSet twice;
    twice.append(3, Row{});
    twice.append(1, Row{});
    twice.append(3, Row{true, true});
    EXPECT_FALSE(twice.settle());
    set.clear();
    EXPECT_EQ(set.size(), 0u);
    // The model is not cleared, so this asks for an id that the set held until just now.
    EXPECT_EQ(set.find(model.begin()->first), nullptr);
}

// Runs the tests of the fixture once per backend and puts the backend's name into the name of the
// test. The test of the stored rows has no parameter and runs once.
INSTANTIATE_TEST_SUITE_P(Backends, MarkersWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
