/*
 * Runs the montage reader against real Firebird and MariaDB databases and compares the names, the
 * XML and the log output. The fixture creates the database layout first and then opens a second
 * connection, `seed`, through which the tests insert or delete rows before the reader looks at
 * them. Two of the tests also feed the XML to the montage engine, so that writer and consumer are
 * checked together. The last test stands outside the fixture because it needs a database without a
 * layout.
 */
#include <montagecommon/MontageReader.h>

#include <databasecreator/DatabaseCreator.h>
#include <montage/Montage.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QCoreApplication>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

enum class Backend { Firebird, MariaDB };

// Each test gets its own database through `args`. The seed connection stays open during the test,
// beside the one the reader opens and closes itself.
class MontageReaderTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error;
        if (GetParam() == Backend::Firebird) {
            vx::test::ensureFirebirdEnvironment();
            firebird = std::make_unique<vx::test::FirebirdTestDatabase>();
            args = firebird->args();
        } else {
            QString skip;
            // Missing server binaries skip the test, whereas a server that is present but does not
            // start fails it.
            if (!vx::test::MariaDbServer::binariesAvailable(&skip))
                GTEST_SKIP() << skip.toStdString();
            vx::test::MariaDbServer& server = vx::test::MariaDbServer::shared();
            ASSERT_TRUE(server.isRunning()) << server.startError().toStdString();
            // The server is shared between tests, so each one needs a database name of its own.
            const QString name = vx::test::MariaDbServer::uniqueName("montages");
            ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
            args = server.args(name);
        }
        // The layout brings four montages with it; some tests count on them, others delete them
        // first. A failed assertion in SetUp keeps the test body from running.
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", args, error), 0) << error.toStdString();
        ASSERT_TRUE(seed.openDatabase(args, "MontageSeed", false)) << seed.lastErrorText().toStdString();
    }

    // Inserts one row and returns its new key for use in dependent rows. A failure is reported
    // with EXPECT, as ASSERT cannot be used in a function that returns a value.
    int insert(const QString& table, const QString& key, const QStringList& fields, const QList<QVariant>& values)
    {
        int id = -1;
        QString error;
        EXPECT_TRUE(seed.executeInsertQuery(table, true, key, fields, values, id, error)) << error.toStdString();
        return id;
    }
    // The flags default to a visible montage; enabled = 0 or deleted = 1 hides it from the reader.
    int montage(const QString& name, int order, int enabled = 1, int deleted = 0)
    {
        return insert("vireonix_montages", "montageID",
                      {"montageOrder", "montageDeleted", "montageName", "montageDescription", "montageEnabled"},
                      {order, deleted, name, QString(), QString::number(enabled)});
    }
    int signalType(int montageID, const QString& type, double scaling, int deleted = 0)
    {
        return insert("vireonix_signalTypes", "signalTypesID", {"montageID", "signalTypeDeleted", "signalType", "scaling"},
                      {montageID, deleted, type, scaling});
    }
    int reference(int montageID, const QString& name, const QString& type, const QString& electrodes)
    {
        return insert("vireonix_montageReferences", "referenceID",
                      {"montageID", "referenceDeleted", "referenceName", "referenceType", "referenceElectrodes"},
                      {montageID, 0, name, type, electrodes});
    }
    // A referenceID of 0 stands for no stored reference. The order must be unique within a montage
    // name if all its chains are to survive in the reader.
    void chain(int montageID, int order, const QString& type, const QString& electrodes, int referenceID, int signalTypeID,
               const QString& color = "0,0,0")
    {
        insert("vireonix_montageChains", "montageChainID",
               {"montageID", "montageChainOrder", "montageChainDeleted", "montageChainType", "montageChainElectrodes",
                "montageChainReference", "montageChainSignalType", "montageChainColor"},
               {montageID, order, 0, type, electrodes, referenceID, signalTypeID, color});
    }
    // A failing ASSERT leaves only this helper; the calling test goes on.
    void run(const QString& statement)
    {
        QSqlQuery query(seed.database);
        QString error;
        ASSERT_TRUE(seed.executeDeleteQuery(statement, query, error)) << error.toStdString();
    }

    // Declared before `seed`, so it is destroyed after it and the database outlives the
    // connection.
    std::unique_ptr<vx::test::FirebirdTestDatabase> firebird;
    DBConnectionArgs args;
    DatabaseConn seed;
};

// Reads the montages that come with the layout, twice to show that the connection reopens, and
// applies each of them in the engine.
TEST_P(MontageReaderTest, DefaultMontagesAreListedAndTheEngineAppliesThem)
{
    MontageReader reader;
    reader.connectionArgs = args;
    ASSERT_TRUE(reader.readMontages(true));
    EXPECT_EQ(reader.getMontageNames(),
              (QStringList{"Recorded", "Average reference", "Bipolar", "Referential C", "Three channels"}));
    EXPECT_FALSE(reader.database.isOpen) << "the connection is open only while it reads";
    ASSERT_TRUE(reader.readMontages(true)) << "and opens again for the next read";
    EXPECT_EQ(reader.getMontageNames().size(), 5);

    Montage engine;
    std::vector<QString> labels{"KX_P", "KX_D"};
    std::vector<QString> refs{"KX_C", "KX_C"};
    engine.setRecordedMontage(labels, refs);
    const QString schemas = QCoreApplication::applicationDirPath() + "/Resources";
    // Expected output channels per montage. Two channels are recorded, both against KX_C, yet two
    // of the montages are expected to give three outputs.
    const std::map<QString, int> channels{{"Average reference", 3}, {"Bipolar", 2}, {"Referential C", 2}, {"Three channels", 3}};
    for (const auto& kv : channels) {
        QString error;
        ASSERT_EQ(engine.setOutputMontage(false, schemas, reader.montages.at(kv.first).xml, kv.first, error), 0)
            << kv.first.toStdString() << ": " << error.toStdString() << "\n" << reader.montages.at(kv.first).xml.toStdString();
        std::vector<QString> pos, ref;
        ASSERT_EQ(engine.getOutputChannels(kv.first, pos, ref, error), 0);
        EXPECT_EQ(static_cast<int>(pos.size()), kv.second) << kv.first.toStdString();
    }
    EXPECT_TRUE(reader.montages.at("Average reference").xml.contains("<AverageReference name=\"AVG\">KX_C,KX_D,KX_P</AverageReference>"))
        << reader.montages.at("Average reference").xml.toStdString();
    EXPECT_TRUE(reader.montages.at("Referential C").xml.contains("Reference=\"KX_C\""));
}

// Checks which rows count, how two spellings merge and how each reference type is written, using
// only rows inserted here.
TEST_P(MontageReaderTest, SeededMontagesFollowTheTableRules)
{
    // Removes the montages of the layout. All reader queries join on this table, so other rows
    // left behind yield nothing by themselves.
    run("DELETE FROM vireonix_montages");
    // Underscores become blanks; the two spellings merge into one record.
    const int a = montage("My_Montage", 7);
    const int aSig = signalType(a, "EEG", 70);
    const int single = reference(a, "Cz ref", "Single electrode", "C");
    chain(a, 1, "Referential", "P,D", single, aSig, "1,2,3");
    const int b = montage("My Montage", 8);
    const int bSig = signalType(b, "EEG", 50);
    // Order 2 does not collide with order 1 of the other spelling, so both chains end up in the
    // merged record.
    chain(b, 2, "BIPOLAR", "P,D,C", 0, bSig);

    const int avg = montage("Averaged", 1);
    const int avgSig = signalType(avg, "EEG", 70);
    // The mixed case checks that reference types are compared without regard to case.
    const int avgRef = reference(avg, "AVG", "average REFERENCE", "C,D,P");
    const int prio = reference(avg, "PR", "Priority list", "X,D,C");
    chain(avg, 1, "referential", "P,D", avgRef, avgSig);
    chain(avg, 2, "referential", "P", prio, avgSig);
    // With reference 0 the chain is found by the query for referential chains without a stored
    // reference.
    chain(avg, 3, "REFERENTIAL", "D", 0, avgSig);

    // No chain means no row in any join, so this montage must not be listed. The next two are left
    // out because of a deleted signal type and a disabled montage.
    montage("NoChains", 2);
    const int gone = montage("DeletedSignalType", 3);
    const int goneSig = signalType(gone, "EEG", 70, 1);
    chain(gone, 1, "bipolar", "P,D", 0, goneSig);
    const int off = montage("Disabled", 4, 0);
    chain(off, 1, "bipolar", "P,D", 0, signalType(off, "EEG", 70));

    MontageReader reader;
    reader.connectionArgs = args;
    reader.connectionNamePrefix = "SpectrogramController";
    ASSERT_TRUE(reader.readMontages(true));
    EXPECT_EQ(reader.getMontageNames(), (QStringList{"Recorded", "Averaged", "My Montage"}));

    const s_montage& merged = reader.montages.at("My Montage");
    // The chain of `a` comes from the first query and the bipolar chain of `b` from the last, so
    // the id and the order 8 of `b` remain.
    EXPECT_EQ(merged.montageID, b);
    EXPECT_EQ(merged.montageOrder, 8);
    EXPECT_TRUE(merged.xml.startsWith("<?xml"));
    // Reference is "C", the electrode behind "Cz ref", and the stored "Referential" appears in
    // lower case.
    EXPECT_TRUE(merged.xml.contains("<Group Type=\"referential\" Reference=\"C\" Color=\"1,2,3\" electrodeType=\"EEG\">P,D</Group>"))
        << merged.xml.toStdString();
    // Bipolar groups carry no Reference attribute.
    EXPECT_TRUE(merged.xml.contains("<Group Type=\"bipolar\" Color=\"0,0,0\" electrodeType=\"EEG\">P,D,C</Group>"))
        << merged.xml.toStdString();

    const QString xml = reader.montages.at("Averaged").xml;
    EXPECT_TRUE(xml.contains("<AverageReference name=\"AVG\">C,D,P</AverageReference>")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<PriorityReference name=\"PR\">X,D,C</PriorityReference>")) << xml.toStdString();
    // Average references, then priority lists, then groups: the order in which the reader writes
    // them.
    EXPECT_LT(xml.indexOf("<AverageReference"), xml.indexOf("<PriorityReference"));
    EXPECT_LT(xml.indexOf("<PriorityReference"), xml.indexOf("<Group"));
    EXPECT_TRUE(xml.contains("<Group Type=\"referential\" Reference=\"AVG\"")) << xml.toStdString();
    EXPECT_TRUE(xml.contains("<Group Type=\"referential\" Reference=\"\" Color=\"0,0,0\" electrodeType=\"EEG\">D</Group>"))
        << xml.toStdString();

    // The written definitions are what the engine reads.
    Montage engine;
    std::vector<QString> labels{"P", "D"};
    std::vector<QString> refs{"C", "C"};
    engine.setRecordedMontage(labels, refs);
    QString error;
    // Electrode X of the priority list is not among the recorded labels, and the engine is still
    // expected to return 0.
    EXPECT_EQ(engine.setOutputMontage(false, QCoreApplication::applicationDirPath() + "/Resources", xml, "Averaged", error), 0)
        << error.toStdString();
}

// Shows the difference between a failed read, which keeps the old montages, and a successful read
// of an empty table, which clears them.
TEST_P(MontageReaderTest, EmptyTablesAndFailingQueries)
{
    MontageReader reader;
    reader.connectionArgs = args;
    ASSERT_TRUE(reader.readMontages(true));
    ASSERT_EQ(reader.montages.size(), 4u);

    // The plain table names do not exist in layout 2.2: the first query fails.
    vx::test::LogCapture log;
    EXPECT_FALSE(reader.readMontages(false));
    EXPECT_TRUE(log.contains("Query failed. Error: ", QtCriticalMsg));
    // Still the four montages of the first read.
    EXPECT_EQ(reader.montages.size(), 4u);

    run("DELETE FROM vireonix_montages");
    // The failed read has closed its connection, so the same reader can open it again and succeed.
    ASSERT_TRUE(reader.readMontages(true));
    EXPECT_TRUE(reader.montages.empty());
    EXPECT_EQ(reader.getMontageNames(), QStringList{"Recorded"});
}

// The generator replaces the numeric index in the test names with the backend name.
INSTANTIATE_TEST_SUITE_P(Backends, MontageReaderTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) {
                             return info.param == Backend::Firebird ? "Firebird" : "MariaDB";
                         });

// Covers the two ways openDatabase fails after valid arguments: a database with no layout, and a
// server that cannot be reached.
TEST(MontageReaderOpen, ADatabaseWithoutTheLayoutIsNeitherCreatedNorRead)
{
    vx::test::ensureFirebirdEnvironment();
    vx::test::FirebirdTestDatabase db;
    ASSERT_TRUE(db.create());
    MontageReader reader;
    reader.connectionArgs = db.args();
    vx::test::LogCapture log;
    EXPECT_FALSE(reader.readMontages(true));
    EXPECT_TRUE(log.contains("MontageReader::openDatabase: database create failed.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("MontageReader::readMontages - Function openDatabase() returned with error.", QtCriticalMsg));

    DatabaseConn check;
    ASSERT_TRUE(check.openDatabase(db.args(), "Check", false));
    // Still empty, which proves that the failed read did not create a layout.
    EXPECT_EQ(check.checkDB(), DatabaseConn::CheckEmpty);

    // A server that is not there.
    MontageReader unreachable;
    unreachable.connectionArgs.host = "127.0.0.1";
    unreachable.connectionArgs.port = "1";
    unreachable.connectionArgs.databaseName = "none";
    // Must be set, or openDatabase would stop at its first check and never try to connect.
    unreachable.connectionArgs.valid = true;
    unreachable.database.databaseDriver = "QMYSQL";
    EXPECT_FALSE(unreachable.readMontages(true));
    EXPECT_TRUE(log.contains("MontageReader::openDatabase(): Unable to open Corvane database! ", QtCriticalMsg));
}

} // namespace
