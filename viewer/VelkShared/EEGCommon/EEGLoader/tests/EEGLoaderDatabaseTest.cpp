/*
 * Runs the loader against real Firebird and MariaDB databases to check which recordings it opens
 * for a patient: those of the file association rows, those handed over by a running patients
 * watcher, or the paths given by the caller. The fixture creates the layout, opens a seeding
 * connection and writes three EDF files; a test then inserts rows, calls open() and compares the
 * resulting data set, times and sample values. One test stands outside the fixture because it
 * needs a database without the layout.
 */
#include "RecordingFixtures.h"

#include <eegloader/EEGLoader.h>

#include <databasecreator/DatabaseCreator.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/ThreadObject.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

enum class Backend { Firebird, MariaDB };

// One row of the file association table. The defaults describe a file that the viewer, the seizure
// analysis and the sleep analysis all accept, so a test changes only the state it is about.
struct Row
{
    QString path;
    QString start;
    int cacheState = 2;
    int calculationState = 2;
    int calculationStateSleep = 0;
    QString labels = "C1,C2";
};

class EEGLoaderDatabaseTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error;
        // Firebird gets a test database of its own per fixture object. MariaDB shares one server
        // between the tests, so each run creates a database under a unique name and no test sees
        // another's rows.
        if (GetParam() == Backend::Firebird) {
            ensureFirebirdEnvironment();
            firebird = std::make_unique<FirebirdTestDatabase>();
            args = firebird->args();
        } else {
            QString skip;
            // Skipping inside SetUp() also keeps the test body from running, so a machine without
            // the server binaries reports a skip and not a failure.
            if (!MariaDbServer::binariesAvailable(&skip))
                GTEST_SKIP() << skip.toStdString();
            MariaDbServer& server = MariaDbServer::shared();
            ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
            const QString name = MariaDbServer::uniqueName("loader");
            ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
            args = server.args(name);
        }
        // The layout has to exist before the seeding connection is used, since insert() writes
        // straight into its tables.
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", args, error), 0) << error.toStdString();
        ASSERT_TRUE(seed.openDatabase(args, "LoaderSeed", false)) << seed.lastErrorText().toStdString();

        // Three files of 10 s at 256 Hz, back to back from 22:00:00 to 22:00:30. The differing
        // tags go into the sample values, so a value read back tells which file it came from.
        EdfOptions o;
        a = folder.filePath("a.edf");
        ASSERT_TRUE(writeEdf(a, o));
        o.time = "22.00.10";
        o.tag = 2;
        b = folder.filePath("b.edf");
        ASSERT_TRUE(writeEdf(b, o));
        o.time = "22.00.20";
        o.tag = 3;
        c = folder.filePath("c.edf");
        ASSERT_TRUE(writeEdf(c, o));
    }

    // The sampling rate and sample count are fixed at 256/1 and 2560, which is the 10 s of the
    // files written by SetUp(); a file of another length would need other values here.
    void insert(int patient, const Row& r)
    {
        int key = -1;
        QString error;
        ASSERT_TRUE(seed.executeInsertQuery(
            "vireonix_fileassociations", false, "fileassocid",
            {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
             "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
            {patient, r.path, r.start, "EEG", "256/1", 2560, r.labels, "EEG,EEG", "Ref,Ref", r.cacheState,
             r.calculationState, r.calculationStateSleep},
            key, error))
            << error.toStdString();
    }

    // Rate, start, end and error stay in the fixture for the test to inspect; labels, types and
    // montages are dropped. Without a watcher the loader has only the connection arguments and the
    // patient to find the rows.
    int open(EEGLoader& loader, const QStringList& files, s_viewerparams::PluginType type, int patient,
             DBPatientsWatcher* watcher = nullptr)
    {
        error.clear();
        std::vector<QString> labels, refs;
        std::vector<ElecType> types;
        QMap<QString, QString> montages;
        QString warning;
        return loader.initSources(files, type, rate, labels, refs, types, start, end, montages, true, 0, false, error,
                                  warning, args, -1, patient, watcher);
    }

    QStringList dataSetFiles(const EEGLoader& loader) const
    {
        QStringList out;
        for (const s_File& f : loader.getDataSet().files)
            out << f.path;
        return out;
    }

    TempDataFolder folder;
    // Declared before the seeding connection, so it is destroyed after it: members go in reverse
    // order.
    std::unique_ptr<FirebirdTestDatabase> firebird;
    DBConnectionArgs args;
    DatabaseConn seed;
    QString a, b, c;
    Rational::Rational<int> rate;
    pt::ptime start, end;
    QString error;
};

TEST_P(EEGLoaderDatabaseTest, APatientsRowsLeaveOutTheUnusableFiles)
{
    Row ra{a, "2026-03-14 22:00:00.000"};
    ra.cacheState = 3; // not in the cache
    Row rb{b, "2026-03-14 22:00:10.000"};
    rb.calculationState = 4; // calculation error: only the seizure analysis leaves it out
    rb.calculationStateSleep = 3;
    Row rc{c, "2026-03-14 22:00:20.000"};
    insert(5, ra);
    insert(5, rb);
    insert(5, rc);
    // A row of another patient, which must not turn up in patient 5's data set.
    insert(6, Row{folder.filePath("other.edf"), "2026-03-14 22:00:00.000"});

    struct Case
    {
        s_viewerparams::PluginType type;
        QStringList files;
    };
    for (const Case& k : {Case{s_viewerparams::Viewer, {b, c}}, Case{s_viewerparams::SeizureAnalysis, {c}},
                          Case{s_viewerparams::DeepSleep, {c}}}) {
        EEGLoader loader;
        // The path passed in is never written to disk, so a successful opening shows that the
        // files came from the rows.
        ASSERT_EQ(open(loader, {folder.filePath("unused.edf")}, k.type, 5), 0) << error.toStdString();
        EXPECT_EQ(dataSetFiles(loader), k.files) << k.type;
        // The outputs describe the data set that is read.
        EXPECT_EQ(start, k.files.size() == 2 ? at(22, 0, 10) : at(22, 0, 20));
        // The last file is part of all three selections, so the end stays 22:00:20 plus 10 s while
        // the start moves with the first file kept.
        EXPECT_EQ(end, at(22, 0, 30));
        ublas_matrix_fc data, rel;
        pt::ptime begin = at(22, 0, 25);
        ASSERT_EQ(loader.getData(data, rel, begin, 256, error), 256);
        // 22:00:25 lies 5 s into the third file, hence its sample 5 * 256 = 1280, wherever the
        // data set begins.
        EXPECT_NEAR(data(0, 0), physicalValue(3, 0, 5 * 256), 1e-3);
    }
}

TEST_P(EEGLoaderDatabaseTest, IncompleteRowsMakeTheLoaderReadTheFiles)
{
    Row ra{a, "2026-03-14 22:00:00.000"};
    ra.labels.clear();
    insert(5, ra);
    insert(5, Row{b, "2026-03-14 22:00:10.000"});
    EEGLoader loader;
    ASSERT_EQ(open(loader, {c, a}, s_viewerparams::Viewer, 5), 0) << error.toStdString();
    // The second file has a complete row yet is absent: one row without labels makes the loader
    // drop the whole row list for the caller's paths, which come out ordered by start time.
    EXPECT_EQ(dataSetFiles(loader), (QStringList{a, c}));
}

TEST_P(EEGLoaderDatabaseTest, APatientsFilesFromTheRunningPatientsWatcher)
{
    QString dbError;
    int physician = -1, patient = -1, implant = -1;
    ASSERT_TRUE(seed.executeInsertQuery("vireonix_treatingPhysicians", true, "treatingPhysicianID",
                                        {"treatingPhysicianName"}, {"Dr. A"}, physician, dbError))
        << dbError.toStdString();
    ASSERT_TRUE(seed.executeInsertQuery("vireonix_patients", true, "patientID",
                                        {"GUID", "treatingPhysicianID", "patientLabel", "updateTimeStamp"},
                                        {"g", physician, "P", "2026-03-14 23:00:00"}, patient, dbError))
        << dbError.toStdString();
    ASSERT_TRUE(seed.executeInsertQuery("vireonix_implants", true, "implantID",
                                        {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                                        {patient, "T-1", 1, 2}, implant, dbError))
        << dbError.toStdString();
    // Patient and implant refer to each other, so the patient is inserted first and receives its
    // implant afterwards.
    ASSERT_TRUE(seed.executeUpdateQuery("vireonix_patients", {"implantID"}, {implant},
                                        QString("WHERE patientID = %1").arg(patient), dbError))
        << dbError.toStdString();
    Row rb{b, "2026-03-14 22:00:10.000"};
    rb.calculationState = 3; // data error: left out
    insert(patient, Row{c, "2026-03-14 22:00:20.000"});
    insert(patient, rb);
    insert(patient, Row{a, "2026-03-14 22:00:00.000"});
    int key = -1;
    ASSERT_TRUE(seed.executeInsertQuery("vireonix_fileassociations", false, "fileassocid",
                                        {"patientID", "filepath", "startTime", "modality", "samplingRate",
                                         "numberOfSamples", "cacheState", "calculationState"},
                                        {patient, folder.filePath("v.mp4"), "2026-03-14 22:00:05.000", "VIDEO", "25/1",
                                         250, 2, 2},
                                        key, dbError))
        << dbError.toStdString();

    ThreadObject<DBPatientsWatcher> thread(nullptr, "DBPatientsWatcher");
    DBPatientsWatcher* watcher = thread.getObject();
    ASSERT_NE(watcher, nullptr);
    emit watcher->sig_connectToDatabase(args);
    QElapsedTimer timer;
    timer.start();
    // The watcher fills its list asynchronously, so the test polls for up to 15 s. It waits for
    // four entries, as the watcher also reports the video and the file with the data error;
    // leaving those out is up to the loader.
    while (watcher->getPatientFiles(patient).size() < 4 && timer.elapsed() < 15000)
        QThread::msleep(10);
    ASSERT_EQ(watcher->getPatientFiles(patient).size(), 4u);

    EEGLoader loader;
    ASSERT_EQ(open(loader, {c}, s_viewerparams::SeizureAnalysis, patient, watcher), 0) << error.toStdString();
    EXPECT_EQ(dataSetFiles(loader), (QStringList{a, c}));
    EXPECT_EQ(start, at(22, 0, 0));
    // The third file starts 20 s after the first, so its first cycle is 20 * 256 = 5120: the gap
    // of the omitted file is counted.
    EXPECT_EQ(loader.getDataSet().files[1].firstCycle, 2 * 2560);
}

INSTANTIATE_TEST_SUITE_P(Backends, EEGLoaderDatabaseTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Firebird ? "Firebird" : "MariaDB";
                         });

TEST(EEGLoaderDatabase, ADatabaseWithoutTheLayoutIsNotCreatedAndTheFilesAreRead)
{
    ensureFirebirdEnvironment();
    FirebirdTestDatabase db;
    // Creates the database only; unlike in SetUp(), no layout follows.
    ASSERT_TRUE(db.create());
    TempDataFolder folder;
    const QString a = folder.filePath("a.edf");
    ASSERT_TRUE(writeEdf(a, EdfOptions()));
    EEGLoader loader;
    std::vector<QString> labels, refs;
    std::vector<ElecType> types;
    QMap<QString, QString> montages;
    Rational::Rational<int> rate;
    pt::ptime start, end;
    QString error, warning;
    LogCapture log;
    ASSERT_EQ(loader.initSources({a}, s_viewerparams::Viewer, rate, labels, refs, types, start, end, montages, true, 0,
                                 false, error, warning, db.args(), -1, 3, nullptr),
              0);
    EXPECT_TRUE(log.contains("EEGLoader::connectToDatabase: database create failed. Proceed data opening with reading meta data from EEG files directly.",
                             QtWarningMsg));
    loader.reset();
    DatabaseConn check;
    ASSERT_TRUE(check.openDatabase(db.args(), "Check", false));
    // Still empty after the loader's run, so the failed connection attempt left no tables behind.
    EXPECT_EQ(check.checkDB(), DatabaseConn::CheckEmpty);
}

} // namespace
