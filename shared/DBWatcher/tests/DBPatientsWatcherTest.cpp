/*
 * Checks how the patients watcher follows patients and their files while another writer changes
 * the database, and how it stores edited patient data. Each test fills tables, connects the
 * watchers and compares the exact list of recorded patient events, so a missing, extra or doubled
 * event fails. Changes are then made through write(), and nextEvents() collects what the watcher
 * publishes from a given position on. The later fixture builds on the first and also reads the
 * tables directly, to compare what is stored with what the watcher reports.
 */
#include "WatcherTestSupport.h"

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

class PatientsWatcherTest : public WatcherDatabaseTest
{
protected:
    void SetUp() override
    {
        WatcherDatabaseTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so it is
        // checked here before the writer is started on a database that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        QString error;
        if (GetParam() == Backend::Firebird)
            ASSERT_TRUE(writer.start(db.firebirdFile(), error)) << error.toStdString();
    }

    // A change made by another program: from a second process on the shared embedded file,
    // through a connection of the test's own on MariaDB.
    void write(const QString& sql)
    {
        QString error;
        const bool ok = GetParam() == Backend::Firebird ? writer.exec(sql, &error) : db.exec(sql, {}, &error);
        // A fatal assertion leaves just this helper; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(ok) << sql.toStdString() << ": " << error.toStdString();
    }

    // The recorder is shared by all watchers of the set, so events of the others are filtered out.
    // "dbError" stays in, which makes an unexpected database error break every exact comparison of
    // events.
    QStringList patientEvents() const
    {
        QStringList out;
        for (const QString& e : rec.events)
            if (e.startsWith("patients.") || e == "dbError")
                out << e;
        return out;
    }

    // Waits for `count` patient events after `from`; then a quiet second and a half.
    QStringList nextEvents(int from, int count)
    {
        // The result of the wait is not used: after a timeout the returned list is too short and
        // the caller's comparison fails. Events beyond `count` are returned too, so doubled ones
        // show. With a count of 0 the condition holds at once and only the quiet time remains.
        waitUntil([&] { return patientEvents().size() >= from + count; });
        settle(1500);
        return patientEvents().mid(from);
    }

    SecondProcessWriter writer;
    Recorder rec;
};

// Builds the expected text from a set, so the order in which a test names the ids carries no
// meaning.
QString set(std::initializer_list<int> ids)
{
    return idsText(QSet<int>(ids));
}

} // namespace

TEST_P(PatientsWatcherTest, FollowsPatientsAndTheirFilesWithNothingMissedOrDoubled)
{
    const int p1 = db.addPatient("P1", "2026-01-01 10:00:00");
    const int p2 = db.addPatient("P2", "2026-01-01 10:00:00");
    // The two readable files are set up so that their orders differ: p1-a comes first by path,
    // p1-b by start time. The checks below can thus tell which order a getter uses.
    db.addFile(p1, "/rec/p1-b.edf", "2026-01-01 22:00:00");
    db.addFile(p1, "/rec/p1-a.edf", "2026-01-01 23:00:00.5", "512/2", 2560, 2, 3);
    db.addFile(p1, "/rec/p1-announced.edf", "", "", 0, 1); // not in the cache
    db.addFile(p1, "/rec/p1-unread.edf", "", "", 0);       // not read yet: skipped
    // A patient without an implant row is not listed (and makes the probe reload every tick).
    db.insert("vireonix_patients", "patientID", {"GUID", "treatingPhysicianID", "patientLabel", "updateTimeStamp"},
              {"orphan", 1, "Orphan", "2026-01-01 10:00:00"});

    WatcherSet watchers(rec);
    ASSERT_TRUE(watchers.allExist());
    DBPatientsWatcher* w = watchers.patients();
    watchers.connectAll(db.args());
    // The table event lists added, updated and removed patients. The files event lists first the
    // patients that are new or whose number of files changed, then all whose file list changed. A
    // patient without files, like p2, is reported in both on the first load.
    EXPECT_EQ(nextEvents(0, 2), (QStringList{"patients.table " + set({p1, p2}) + " {} {}",
                                             "patients.files " + set({p1, p2}) + " " + set({p1, p2})}));

    ASSERT_EQ(w->getPatients().size(), 2u);
    const std::vector<s_fileInfo> files = w->getPatientFiles(p1);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filepath, "/rec/p1-a.edf"); // ascending path
    // The stored "512/2" is reduced to lowest terms, 256/1.
    EXPECT_EQ(files[0].samplingRate.numerator(), 256);
    EXPECT_EQ(files[0].samplingRate.denominator(), 1);
    EXPECT_EQ(files[0].startTime, pt::time_from_string("2026-01-01 23:00:00.5"));
    EXPECT_EQ(w->getPatientFilePaths(p1), QStringList{"/rec/p1-b.edf"});
    EXPECT_EQ(w->getPatientFileList(p1, true, true).size(), 1u);
    EXPECT_EQ(w->getPatientFileList(p1, false, true)[0].filepath, "/rec/p1-b.edf"); // earlier start
    EXPECT_TRUE(w->hasPatientFiles(p1));
    EXPECT_FALSE(w->hasPatientFiles(p2));
    const s_patientGUIData one = w->getPatient(p1);
    EXPECT_EQ(one.lastName, "Last P1");
    EXPECT_EQ(one.firstName, "First P1");
    EXPECT_EQ(one.treatingPhysicianName, "Dr. A");
    EXPECT_EQ(one.implantIDHalden, "T-P1");
    EXPECT_EQ(one.implantOrientation, 2);
    EXPECT_EQ(w->getConnectionState(p1), 10);
    EXPECT_EQ(w->getPatientGUID(p2), "guid-P2");
    // An unknown patient is no error: the getters answer with -1, an empty text, a default record
    // or an empty list.
    EXPECT_EQ(w->getConnectionState(999), -1);
    EXPECT_TRUE(w->getPatientGUID(999).isEmpty());
    EXPECT_EQ(w->getPatient(999), s_patientGUIData());
    EXPECT_TRUE(w->getPatientFiles(999).empty());

    // Changes without a new stamp run no cycle: nothing is published.
    write(QString("UPDATE vireonix_patients SET connectionState = 30 WHERE patientID = %1").arg(p1));
    write(QString("INSERT INTO vireonix_fileassociations (patientID, filepath, startTime, modality, samplingRate, "
                  "numberOfSamples, cacheState, calculationState, calculationStateSleep) VALUES (%1, '/rec/p1-c.edf', "
                  "'2026-01-02 01:00:00', 'EEG', '256/1', 100, 2, 4, 4)")
              .arg(p1));
    int seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 0), QStringList());
    // The third file is already in the table, but the getter answers from the list of the last
    // cycle.
    EXPECT_EQ(w->getPatientFiles(p1).size(), 2u);

    // A new stamp alone: the file list is reloaded and reported; the patient is not updated,
    // but the values that came with the cycle are published.
    write(QString("UPDATE vireonix_patients SET updateTimeStamp = '2026-01-01 11:00:00' WHERE patientID = %1").arg(p1));
    seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 1), (QStringList{"patients.files " + set({p1}) + " " + set({p1})}));
    EXPECT_EQ(w->getConnectionState(p1), 30);
    EXPECT_EQ(w->getPatientFiles(p1).size(), 3u);
    EXPECT_EQ(w->getPatientFilesInState(p1, false).size(), 1u);
    EXPECT_EQ(w->getPatientFilesInState(p1, true).size(), 1u);

    // A file row that changes in place (same count) is an update of the list only.
    write(QString("UPDATE vireonix_fileassociations SET calculationState = 2 WHERE filepath = '/rec/p1-c.edf'"));
    // The file row is changed first and the stamp second, so the cycle started by the stamp is
    // sure to see the new file state.
    write(QString("UPDATE vireonix_patients SET updateTimeStamp = '2026-01-01 11:30:00' WHERE patientID = %1").arg(p1));
    seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 1), (QStringList{"patients.files {} " + set({p1})}));

    // Added, updated, removed.
    write("INSERT INTO vireonix_implants (implantID, patientID, implantIDHalden, implantLocation, implantOrientation) "
          "VALUES (904, 904, 'T-4', 1, 3)");
    // The implant row has to be there first. The watcher may look between the two writes, and a
    // patient without an implant row is not listed.
    write("INSERT INTO vireonix_patients (patientID, GUID, implantID, treatingPhysicianID, patientLabel, "
          "connectionState, updateTimeStamp) VALUES (904, 'g4', 904, 1, 'P4', 5, '2026-01-01 12:00:00')");
    seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 2), (QStringList{"patients.table {904} {} {}", "patients.files {904} {904}"}));

    write(QString("UPDATE vireonix_patients SET comment = 'new', updateTimeStamp = '2026-01-01 12:00:01' WHERE "
                  "patientID = 904"));
    // The stamp changed as well, but the files did not, so a table event comes without a files
    // event.
    seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 1), (QStringList{"patients.table {} {904} {}"}));
    EXPECT_EQ(w->getPatient(904).comment, "new");

    // No stamp is needed for a removal. It is reported by the table event alone, yet the patient's
    // files are gone from the getter too.
    write(QString("DELETE FROM vireonix_patients WHERE patientID = %1").arg(p1));
    seen = patientEvents().size();
    EXPECT_EQ(nextEvents(seen, 1), (QStringList{"patients.table {} {} " + set({p1})}));
    EXPECT_TRUE(w->getPatientFiles(p1).empty());
    EXPECT_EQ(w->getConnectionState(p1), -1);
}

TEST_P(PatientsWatcherTest, BadFileRowsAreSkippedWithAWarningAndTheRestStands)
{
    const int p = db.addPatient("P", "2026-01-01 10:00:00");
    // One file row and what is expected of it. The numerator and denominator are compared only for
    // rows that are kept.
    struct Row
    {
        const char* path;
        const char* start;
        const char* rate;
        bool kept;
        int numerator;
        int denominator;
    };
    // Kept rates come back normalised: in "-256/-1" the signs cancel, and "0/5" becomes 0/1. Rates
    // 04 to 07 are refused for a missing slash, a second slash, a zero denominator and a part that
    // is no number. Row 08 has a readable rate but a start time in another format. That gives the
    // four rate warnings and the one start time warning counted at the end.
    const Row rows[] = {
        {"/r/01", "2026-01-01 10:00:00", "512/2", true, 256, 1},
        {"/r/02", "2026-01-01 10:00:00", "-256/-1", true, 256, 1},
        {"/r/03", "2026-01-01 10:00:00", "0/5", true, 0, 1},
        {"/r/04", "2026-01-01 10:00:00", "256", false, 0, 0},
        {"/r/05", "2026-01-01 10:00:00", "256/1/1", false, 0, 0},
        {"/r/06", "2026-01-01 10:00:00", "256/0", false, 0, 0},
        {"/r/07", "2026-01-01 10:00:00", "256/x", false, 0, 0},
        {"/r/08", "15.01.2024 10:20", "256/1", false, 0, 0},
        {"/r/09", "", "256/1", true, 256, 1}, // start unknown: kept, not-a-date-time
        {"/r/10", "2026/01/01 10:00:00", "256/1", true, 256, 1},
    };
    for (const Row& r : rows)
        db.addFile(p, r.path, r.start, r.rate);
    LogCapture log;
    WatcherSet watchers(rec);
    watchers.connectAll(db.args());
    ASSERT_TRUE(waitUntil([&] { return rec.count("patients.files") == 1; }));
    const std::vector<s_fileInfo> files = watchers.patients()->getPatientFiles(p);
    // The paths in the table ascend, as does the watcher's list, so one index can walk along the
    // kept rows.
    size_t next = 0;
    for (const Row& r : rows) {
        if (!r.kept)
            continue;
        // Fatal on purpose: going on after a missing row would read past the end of the list.
        ASSERT_LT(next, files.size());
        EXPECT_EQ(files[next].filepath, r.path);
        EXPECT_EQ(files[next].samplingRate.numerator(), r.numerator) << r.path;
        EXPECT_EQ(files[next].samplingRate.denominator(), r.denominator) << r.path;
        ++next;
    }
    EXPECT_EQ(files.size(), next);
    // Five rows are kept, so `next` is 5 and index 3 is /r/09, the row with the empty start time.
    EXPECT_TRUE(files[next - 2].startTime.is_not_a_date_time());
    EXPECT_EQ(log.count("DBPatientsWatcher::loadPatientsFiles() - sampling rate of file could not successfully obtained."), 4);
    EXPECT_EQ(log.count("DBPatientsWatcher::loadPatientsFiles() - start time of file could not successfully obtained."), 1);
    EXPECT_EQ(rec.count("dbError"), 0);
}

TEST_P(PatientsWatcherTest, AReopenedWatcherReportsOnlyChangesButBothSignals)
{
    const int p = db.addPatient("P", "2026-01-01 10:00:00");
    WatcherSet watchers(rec);
    watchers.connectAll(db.args());
    EXPECT_EQ(nextEvents(0, 2), (QStringList{"patients.table " + set({p}) + " {} {}", "patients.files " + set({p}) + " " + set({p})}));
    emit watchers.patients()->sig_disconnectFromDatabase();
    settle(300);
    EXPECT_EQ(watchers.patients()->getPatients().size(), 1u); // kept over the close
    emit watchers.patients()->sig_connectToDatabase(db.args());
    // Counting starts at 2 because the first connection gave two events. The reload is compared
    // with the list kept over the close, so the sets are empty, yet both signals still come and
    // tell listeners that the load is done.
    EXPECT_EQ(nextEvents(2, 2), (QStringList{"patients.table {} {} {}", "patients.files {} {}"}));
}

INSTANTIATE_TEST_SUITE_P(Backends, PatientsWatcherTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

namespace {

// Adds direct reads of the tables, so that a test can check what was really stored and not just
// what the watcher holds.
class MetaInfoTest : public PatientsWatcherTest
{
protected:
    int physicians(const QString& name)
    {
        return db.value("SELECT COUNT(*) FROM vireonix_treatingPhysicians WHERE treatingPhysicianName = ?", {name})
            .toInt();
    }
    // A column name can't be a bound parameter, so it becomes part of the statement; pass literal
    // names only. The patient id is bound.
    QString column(const QString& column, int patient)
    {
        return db.value("SELECT " + column + " FROM vireonix_patients WHERE patientID = ?", {patient}).toString();
    }
};

} // namespace

TEST_P(MetaInfoTest, WritesOnlyWhatChangedReusesOrCreatesThePhysicianAndRollsBack)
{
    const int p = db.addPatient("P", "2026-01-01 10:00:00", "Dr. A");
    db.addPatient("Q", "2026-01-01 10:00:00", "DrXB");
    WatcherSet watchers(rec);
    DBPatientsWatcher* w = watchers.patients();
    watchers.connectAll(db.args());
    // The first load has to be complete, since the edits below start from getPatient().
    ASSERT_EQ(nextEvents(0, 2).size(), 2);

    // Requests for no or an unknown patient change nothing.
    LogCapture log;
    // These two requests are not checked on the spot. The event list and the empty log after the
    // next, valid request cover them as well.
    s_patientGUIData nobody;
    nobody.patientID = -1;
    emit w->sig_setPatientMetaInfo(nobody);
    nobody.patientID = 999;
    emit w->sig_setPatientMetaInfo(nobody);

    // The comment editor takes a copy; meanwhile another program changes the last name.
    s_patientGUIData edit = w->getPatient(p);
    // No stamp is written, so the watcher runs no cycle and `edit` keeps the old last name. A
    // request that wrote every field would put that old name back over 'Other'.
    write(QString("UPDATE vireonix_patients SET lastName = 'Other' WHERE patientID = %1").arg(p));
    edit.comment = "reviewed";
    edit.treatingPhysicianName = "Dr_B"; // "_" is no wildcard: a new physician, not DrXB
    edit.implantOrientation = 5;
    emit w->sig_setPatientMetaInfo(edit);
    EXPECT_EQ(nextEvents(2, 1), (QStringList{"patients.table {} " + set({p}) + " {}"}));
    EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();
    EXPECT_EQ(column("comment", p), "reviewed");
    EXPECT_EQ(column("lastName", p), "Other"); // not written back
    EXPECT_EQ(physicians("Dr_B"), 1);
    EXPECT_EQ(physicians("DrXB"), 1);
    const s_patientGUIData after = w->getPatient(p);
    EXPECT_EQ(after.treatingPhysicianName, "Dr_B");
    EXPECT_EQ(after.updateTimeStamp, column("updateTimeStamp", p));
    // 19 characters are a date and time to the second, 10 + 1 + 8, with no fraction.
    EXPECT_EQ(after.updateTimeStamp.size(), 19);
    EXPECT_EQ(db.value("SELECT implantOrientation FROM vireonix_implants WHERE patientID = ?", {p}).toInt(), 5);
    // The location keeps its value while the orientation in the same implant row goes to 5.
    EXPECT_EQ(db.value("SELECT implantLocation FROM vireonix_implants WHERE patientID = ?", {p}).toInt(), 1);
    EXPECT_EQ(db.value("SELECT t.treatingPhysicianName FROM vireonix_patients AS p JOIN vireonix_treatingPhysicians AS t "
                       "ON t.treatingPhysicianID = p.treatingPhysicianID WHERE p.patientID = ?",
                       {p})
                  .toString(),
              "Dr_B");

    // An existing name is reused; an empty one is found or made once.
    edit = w->getPatient(p);
    edit.treatingPhysicianName = "DrXB";
    emit w->sig_setPatientMetaInfo(edit);
    ASSERT_TRUE(waitUntil([&] { return w->getPatient(p).treatingPhysicianName == "DrXB"; }));
    EXPECT_EQ(physicians("DrXB"), 1);
    edit = w->getPatient(p);
    edit.treatingPhysicianName = "";
    emit w->sig_setPatientMetaInfo(edit);
    ASSERT_TRUE(waitUntil([&] { return w->getPatient(p).treatingPhysicianName.isEmpty(); }));
    // The empty name is treated like any other: it has one physician row of its own, which the
    // patient then points to.
    EXPECT_EQ(physicians(""), 1);

    // A failing patient update takes the new physician back with it.
    if (GetParam() == Backend::Firebird) {
        // Firebird raises a named exception, which must be created before the trigger that uses
        // it; MariaDB signals the error directly. Both triggers refuse only updates that set
        // seizureTypes to 'refuse', so other writes still pass.
        write("CREATE EXCEPTION vx_refused 'refused'");
        write("CREATE TRIGGER vx_refuse FOR vireonix_patients ACTIVE BEFORE UPDATE POSITION 0 AS BEGIN IF "
              "(NEW.seizureTypes = 'refuse') THEN EXCEPTION vx_refused; END");
    } else {
        write("CREATE TRIGGER vx_refuse BEFORE UPDATE ON vireonix_patients FOR EACH ROW BEGIN IF NEW.seizureTypes = "
              "'refuse' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF; END");
    }
    settle(300);
    const int before = patientEvents().size();
    const s_patientGUIData kept = w->getPatient(p);
    edit = kept;
    // The request needs two writes, a new physician and the patient row, and the trigger refuses
    // the second. Finding no "Dr. New" afterwards shows that both belong to one transaction.
    edit.treatingPhysicianName = "Dr. New";
    edit.seizureTypes = "refuse"; // the trigger refuses the update
    emit w->sig_setPatientMetaInfo(edit);
    ASSERT_TRUE(waitUntil([&] { return rec.count("dbError") == 1; }));
    EXPECT_TRUE(log.contains("DBPatientsWatcher::slot_setPatientMetaInfo - Query failed. - DB Error: ", QtCriticalMsg));
    EXPECT_EQ(physicians("Dr. New"), 0);
    EXPECT_EQ(w->getPatient(p), kept);
    // The stamp is compared by itself, so the check holds whether or not the equality above covers
    // it.
    EXPECT_EQ(w->getPatient(p).updateTimeStamp, kept.updateTimeStamp);
    settle(1500);
    // The error is the sole event: the refused values are neither taken into the watcher's list
    // nor published.
    EXPECT_EQ(patientEvents().mid(before), QStringList{"dbError"});
}

// A derived fixture forms a test suite of its own, so it needs its own list of backends; the one
// for the base fixture does not reach it.
INSTANTIATE_TEST_SUITE_P(Backends, MetaInfoTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });
