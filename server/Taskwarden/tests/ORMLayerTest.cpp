/*
 * Runs ORMLayer against real Firebird and MariaDB databases. The tests insert rows through the
 * fixture's StoreDatabase, call the layer, and then check its answer or read the rows back through
 * StoreDatabase, so a write counts only once another reader can see it. Some calls of the layer
 * open its connection themselves, others need openDatabase first and come back empty without it.
 * The SQL Server wording is checked as text alone, with no database behind it.
 */
#include <taskwarden/ORMLayer.h>

#include <StoreTestSupport.h>
#include <testsupport/LogCapture.h>

#include <QHostInfo>

#include <gtest/gtest.h>

using vx::test::Backend;
using vx::test::StoreDatabase;

namespace {

// Each test gets a freshly prepared database and a layer of its own, once for each backend, so ids
// and rows of one test do not matter to the next.
class ORMLayerTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        // Has to come first: db->args() below describes the database prepared here.
        VX_PREPARE_STORE_DATABASE(db, GetParam());
        host = QHostInfo::localHostName();
        // The counter is shared by all tests of the fixture, so the layers are called ORMTest1,
        // ORMTest2 and so on, and no two of them in one run share a name.
        orm = std::make_unique<ORMLayer>(db->args(), QStringLiteral("ORMTest%1").arg(++counter), host);
    }

    // A cached file of a patient; returns its id.
    int addFile(int patient, const QString& path, const QString& start, int calc, int sleep = 0, int cache = 2,
                const QString& importHost = QString())
    {
        // Values match the columns by position. The parameters calc and sleep go to the last two
        // columns, after cache. The defaults make a file that the queue may take: cached (2),
        // imported by this host, and with its sleep calculation still to do.
        return db->insert(QStringLiteral("vireonix_fileassociations"),
                          {"patientID", "filepath", "startTime", "samplingRate", "channelLabels", "channelTypes",
                           "referenceLabels", "importHostName", "cacheState", "calculationState",
                           "calculationStateSleep"},
                          {patient, path, start, QStringLiteral("207.03125"), QStringLiteral("KX_P|KX_C"),
                           QStringLiteral("EEG|EEG"), QStringLiteral("KX_D|KX_D"),
                           importHost.isEmpty() ? host : importHost, cache, calc, sleep},
                          QStringLiteral("fileassocid"));
    }
    int state(int id)
    {
        // Read through the test's own connection and not through the layer. A NULL would come out
        // as 0 here, the same as a pending file.
        return db->scalar(QStringLiteral("SELECT calculationState FROM vireonix_fileassociations WHERE fileassocid = ?"),
                          {id})
            .toInt();
    }
    void addSession(int patient, const QString& plugin, const QString& alive)
    {
        // The session is always marked as calculating, which is the flag the reset test expects to
        // see cleared.
        db->insert(QStringLiteral("vireonix_SessionsWorkedUp"), {"patientID", "pluginName", "isCalculating", "stillAliveTimeStamp"},
                   {patient, plugin, 1, alive}, QStringLiteral("sessionWorkUpID"));
    }

    static int counter;
    // Members are destroyed in reverse order, so the layer declared after the database goes before
    // it.
    std::unique_ptr<StoreDatabase> db;
    std::unique_ptr<ORMLayer> orm;
    QString host;
};
int ORMLayerTest::counter = 0;

TEST_P(ORMLayerTest, QueueTakesOnlyPendingFilesOfThisHost)
{
    // Each of these four files misses one condition of the queue and has a patient of its own, so
    // a wrong result names the condition that failed.
    addFile(1, "/c/a1", "2026-01-02 00:00:00.000", 2, 2);           // done for both
    addFile(2, "/c/b1", "2026-01-02 00:00:00.000", 0, 0, 2, "other"); // another host
    addFile(3, "/c/c1", "2026-01-02 00:00:00.000", 3, 0);           // data error: never
    addFile(4, "/c/d1", "2026-01-02 00:00:00.000", 0, 0, 1);        // not cached yet
    std::vector<CalculationPatientInfo> patients;
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    EXPECT_TRUE(patients.empty());

    // Differs from patient 1 only in the sleep state (0 instead of 2), and from patient 3 only in
    // the calculation state: 2 with sleep 0 is pending, 3 with sleep 0 is not.
    addFile(5, "/c/e1", "2026-01-02 00:00:00.000", 2, 0); // sleep still to do
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0].getPatientID(), "5");
    EXPECT_EQ(patients[0].getChannelLabels(), "KX_P|KX_C");
    EXPECT_EQ(patients[0].getReferenceLabels(), "KX_D|KX_D");
    // The queue query fills in patient data only; the files come from updateFileInfoVector.
    EXPECT_TRUE(patients[0].files.empty());
}

TEST_P(ORMLayerTest, FilesComeInStartTimeOrder)
{
    // Text order differs from time order only through the time stamp conversion when the
    // texts carry different precision; the ids show the order.
    const int late = addFile(7, "/c/late", "2026-01-03 00:00:00.000", 0);
    const int early = addFile(7, "/c/early", "2026-01-01 09:00:00.000", 0);
    // Inserted last but second in time, so neither the order of ids nor its reverse passes for
    // time order.
    const int done = addFile(7, "/c/done", "2026-01-02 00:00:00.000", 2);
    // The id alone is enough for the file lookup; the other texts may stay empty.
    CalculationPatientInfo patient(QStringLiteral("7"), "", "", "", "");
    ASSERT_TRUE(orm->openDatabase(false));
    ASSERT_TRUE(orm->updateFileInfoVector(&patient));
    // All cached files are listed whatever their state, so the finished one is here too, while
    // getAllOrderedFilesForPatient below leaves it out.
    ASSERT_EQ(patient.files.size(), 3u);
    EXPECT_EQ(patient.files[0].fileassocid, early);
    EXPECT_EQ(patient.files[1].fileassocid, done);
    EXPECT_EQ(patient.files[1].calculationState, "2");
    EXPECT_EQ(patient.files[2].fileassocid, late);
    EXPECT_EQ(patient.getFirstFileStartTime(), "2026-01-01 09:00:00.000");

    // The second argument picks what is returned: 1 gives the file ids, 0 the file paths.
    const std::vector<QString> ids = orm->getAllOrderedFilesForPatient(QStringLiteral("7"), 1);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], QString::number(early));
    EXPECT_EQ(ids[1], QString::number(late));
    EXPECT_EQ(orm->getAllOrderedFilesForPatient(QStringLiteral("7"), 0).front(), "/c/early");
    EXPECT_TRUE(orm->getAllOrderedFilesForPatient(QStringLiteral("99"), 1).empty());
}

TEST_P(ORMLayerTest, InProgressAndStillAlive)
{
    ASSERT_TRUE(orm->openDatabase(false));
    const int a = addFile(8, "/c/a", "2026-01-01 00:00:00.000", 1);
    addFile(8, "/c/b", "2026-01-02 00:00:00.000", 0);
    const int c = addFile(8, "/c/c", "2026-01-03 00:00:00.000", 1);
    // The ids come joined by '|', and their order is left open here. Exactly two parts also means
    // no trailing separator, since split would turn that into a third, empty part.
    const QStringList parts = orm->getFilesInProgress(QStringLiteral("8")).split('|');
    EXPECT_EQ(parts.size(), 2);
    EXPECT_TRUE(parts.contains(QString::number(a)) && parts.contains(QString::number(c)));
    EXPECT_EQ(orm->getFilesInProgress(QStringLiteral("9")), "");

    // A missing session is reported as the text "NULL", not as an empty string, so callers have to
    // compare with that word.
    EXPECT_EQ(orm->getStillAliveTimeFor(QStringLiteral("8"), QStringLiteral("VireonixPlugin")), "NULL");
    addSession(8, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 10:00:00"));
    EXPECT_EQ(orm->getStillAliveTimeFor(QStringLiteral("8"), QStringLiteral("VireonixPlugin")), "2026-01-01 10:00:00");
    // The plug-in name is compared exactly, never as a pattern.
    EXPECT_EQ(orm->getStillAliveTimeFor(QStringLiteral("8"), QStringLiteral("Vireonix%")), "NULL");
}

TEST_P(ORMLayerTest, ResetTouchesOtherPendingPatientsOnly)
{
    ASSERT_TRUE(orm->openDatabase(false));
    addFile(10, "/c/p10a", "2026-01-01 00:00:00.000", 0);
    addFile(11, "/c/p11a", "2026-01-01 00:00:00.000", 0);
    addFile(11, "/c/p11b", "2026-01-02 00:00:00.000", 0);
    addSession(10, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 10:00:00"));
    addSession(11, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-01-01 10:00:00"));
    // The argument is the patient to spare: 10 keeps its flag and time, while 11, pending as well,
    // loses both.
    orm->resetIsCalculationFlags(QStringLiteral("10"));
    const auto rows = db->rows(QStringLiteral("SELECT patientID, isCalculating, stillAliveTimeStamp FROM "
                                              "vireonix_SessionsWorkedUp ORDER BY patientID"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0][1].toInt(), 1);
    EXPECT_EQ(rows[0][2].toString(), "2026-01-01 10:00:00");
    EXPECT_EQ(rows[1][1].toInt(), 0);
    // toString gives an empty text for NULL as well as for an empty value, so either one passes.
    EXPECT_EQ(rows[1][2].toString(), "");
}

TEST_P(ORMLayerTest, LabelsAndLastWorkingFile)
{
    const int a = addFile(12, "/c/a", "2026-01-01 00:00:00.000", 2);
    const int b = addFile(12, "/c/b", "2026-01-02 00:00:00.000", 2);
    // Belongs to patient 13, although its path is later named in a call for patient 12.
    const int other = addFile(13, "/c/a2", "2026-01-01 00:00:00.000", 0);
    // The time stamp read below needs a patient row to be written to.
    db->insert(QStringLiteral("vireonix_patients"), {"patientID", "updateTimeStamp"}, {12, QString("")});

    // An empty list labels nothing but still sets the last calculated file back in progress.
    orm->labelCalculationErrorFiles(QStringLiteral("12"), QString());
    EXPECT_EQ(state(a), 2);
    EXPECT_EQ(state(b), 1);
    const QString stamp = db->scalar(QStringLiteral("SELECT updateTimeStamp FROM vireonix_patients WHERE patientID = 12")).toString();
    // 19 characters with a blank at index 10 is the form "2026-01-01 10:00:00": no 'T' and no
    // fraction of a second.
    EXPECT_EQ(stamp.size(), 19);
    EXPECT_EQ(stamp.at(10), ' ');

    // File b goes from 1 to 4 first; only then is the last calculated file looked for, which makes
    // it a, going from 2 to 1.
    orm->labelCalculationErrorFiles(QStringLiteral("12"), QString::number(b));
    EXPECT_EQ(state(b), 4);
    EXPECT_EQ(state(a), 1); // the latest remaining calculated file
    // A file in progress stops the walk: nothing changes.
    orm->setLastWorkingFileInProgress(QStringLiteral("12"));
    EXPECT_EQ(state(a), 1);

    // Data errors by path, on exactly that patient's files; quotes stay values.
    const int c = addFile(12, "/c/x'y", "2026-01-05 00:00:00.000", 0);
    // The list is split at '|' into two paths. The second exists only for patient 13, so it must
    // change nothing.
    orm->labelDataErrorFiles(QStringLiteral("12"), QStringLiteral("/c/x'y|/c/a2"));
    EXPECT_EQ(state(c), 3);
    EXPECT_EQ(state(other), 0);
}

// The long-lived connection sees what other connections committed after its first look, after
// each kind of read and write of a pass (nothing keeps a transaction, and with it a snapshot, open).
TEST_P(ORMLayerTest, LaterCommittedRowsAreSeen)
{
    // Opens the connection before any file exists, so a snapshot kept from here on would hide
    // every row added below.
    ASSERT_TRUE(orm->isDBValid());
    std::vector<CalculationPatientInfo> patients;
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    ASSERT_TRUE(patients.empty());

    const int first = addFile(20, "/c/n20", "2026-01-01 00:00:00.000", 0);
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0].getPatientID(), "20");

    // A whole pass on that patient, then its file done from outside: the queue is empty again.
    CalculationPatientInfo patient = patients[0];
    // If any of these calls left its transaction open, the query after the outside update could
    // still see patient 20 as pending.
    ASSERT_TRUE(orm->updateFileInfoVector(&patient));
    orm->getStillAliveTimeFor(QStringLiteral("20"), QStringLiteral("VireonixPlugin"));
    orm->resetIsCalculationFlags(QStringLiteral("20"));
    EXPECT_TRUE(orm->checkIfDBIsStandBy());
    orm->getFilesInProgress(QStringLiteral("20"));
    orm->getAllOrderedFilesForPatient(QStringLiteral("20"), 0);
    orm->setPatientUpdateTimeStamp(QStringLiteral("20"));
    // exec returns the error text, so an empty string means success.
    ASSERT_EQ(db->exec(QStringLiteral("UPDATE vireonix_fileassociations SET calculationState = 2, "
                                      "calculationStateSleep = 2 WHERE fileassocid = %1")
                           .arg(first)),
              "");
    // Drops patient 20 of the earlier call, so the vector shows what this call alone adds.
    patients.clear();
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    EXPECT_TRUE(patients.empty());

    // A recording registered and cached meanwhile by another program.
    const int later = addFile(21, "/c/n21", "2026-01-02 00:00:00.000", 0, 0, 1);
    ASSERT_EQ(db->exec(QStringLiteral("UPDATE vireonix_fileassociations SET cacheState = 2 WHERE fileassocid = %1")
                           .arg(later)),
              "");
    ASSERT_TRUE(orm->getNewPatientInfoVector(patients));
    ASSERT_EQ(patients.size(), 1u);
    EXPECT_EQ(patients[0].getPatientID(), "21");
}

TEST_P(ORMLayerTest, ClosedConnectionFailsQuietly)
{
    vx::test::LogCapture log;
    // Nothing has opened the connection yet: creating the layer does not do it, and neither does
    // this check.
    EXPECT_FALSE(orm->checkIfDBIsStandBy());
    EXPECT_TRUE(log.contains("ORM Layer: Lost connection with the Database. Last error:", QtCriticalMsg));
    EXPECT_TRUE(orm->getAllOrderedFilesForPatient("1", 0).empty());
    EXPECT_TRUE(log.contains("ORM Layer: Executing of query:", QtWarningMsg));
    orm->closeDatabase();
    EXPECT_TRUE(log.contains("ORM Layer: Closing a Database that is not open.", QtWarningMsg));
    // Unlike checkIfDBIsStandBy, this opens a closed connection, which is why the same check
    // succeeds on the next line.
    EXPECT_TRUE(orm->isDBValid());
    EXPECT_TRUE(orm->checkIfDBIsStandBy());
}

// The function supplies the last part of the test name. Any value other than Firebird is called
// MariaDb, so a third backend needs its own name here, because googletest rejects duplicates.
INSTANTIATE_TEST_SUITE_P(Backends, ORMLayerTest, ::testing::Values(Backend::Firebird, Backend::MariaDb),
                         [](const auto& info) { return info.param == Backend::Firebird ? "Firebird" : "MariaDb"; });

TEST(ORMLayerStatements, SqlServerTexts)
{
    // startTime is stored as text. Its first 23 characters, such as "2026-01-01 09:00:00.000",
    // reach exactly to the milliseconds, the form that style 121 reads.
    EXPECT_EQ(ORMLayer::fileInfoStatement(ORMLayer::Backend::SqlServer),
              "SELECT fileassocid, startTime, calculationState FROM vireonix_fileassociations WHERE cacheState = 2 "
              "AND patientID = ? ORDER BY CONVERT(datetime, left(startTime,23), 121)");
    EXPECT_TRUE(ORMLayer::orderedFilesStatement(ORMLayer::Backend::Firebird)
                    .endsWith("ORDER BY CAST(left(startTime, 23) AS TIMESTAMP)"));
    EXPECT_TRUE(ORMLayer::lastWorkingFilesStatement(ORMLayer::Backend::MySql)
                    .endsWith("ORDER BY CONVERT(left(startTime, 23), DATETIME)"));
    // The 2 is the number of keys, each adding one filepath placeholder. Values are therefore
    // bound as state, patient, then the paths.
    EXPECT_EQ(ORMLayer::setErrorStatement(ORMLayer::FileKey::FilePath, 2),
              "UPDATE vireonix_fileassociations SET calculationState = ? WHERE patientID = ? AND (filepath = ? OR "
              "filepath = ?)");
    EXPECT_TRUE(ORMLayer::newPatientsStatement().endsWith("importHostName = ?"));
}

} // namespace
