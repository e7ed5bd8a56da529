/*
 * Runs MigrationParameters::migrate() in move mode between two databases and checks what is left
 * on both sides. One test stops the shared MariaDB server from inside the progress callback, the
 * other gives a patient markers that cannot be carried over. Both fill the source with
 * populateMigrationFixture(), record its state before the run and read it again afterwards. The
 * reads after a run go through a connection that snapshot() has reopened, so a count on a database
 * has to follow a snapshot() of it.
 */
#include "MigrationTestSupport.h"

#include <migrationcore/MigrationDriver.h>

#include <testsupport/TempDataFolder.h>

#include <QSqlQuery>

#include <map>

using namespace vx::test;

namespace {

// Each name has to be spelled as in the comparer's own table list. An unknown name yields an empty
// list before and after the run, and the comparison would then prove nothing.
const QStringList kTables{"vireonix_patients",         "vireonix_fileassociations", "vireonix_SessionsWorkedUp",
                          "vireonix_markers",          "vireonix_EEGImageInfos",    "vireonix_spectrogramImages",
                          "vireonix_ACNSMarkers",      "vireonix_aEEGResults",      "vireonix_Freqtrend",
                          "vireonix_timeSeriesMetaData"};

using Snapshot = std::map<QString, QStringList>;

// A fresh connection of the test's own first: the server may have been restarted.
Snapshot snapshot(MigrationDatabase& db)
{
    // The counter gives each reopened connection a new name, since Qt registers connections by
    // name for the whole process.
    static int n = 0;
    db.connection().closeDatabase();
    EXPECT_TRUE(db.connection().openDatabase(db.args(), QStringLiteral("MigrationSafety%1").arg(++n), true));
    Snapshot tables;
    for (const QString& table : kTables) {
        QStringList rows = canonicalRows(db.connection(), table);
        rows.sort();
        tables[table] = rows;
    }
    return tables;
}

int count(MigrationDatabase& db, const QString& sql, const QList<QVariant>& values = {})
{
    return db.scalar(sql, values).toInt();
}

const char* name(MigrationBackend backend)
{
    return backend == MigrationBackend::Firebird ? "Firebird" : "MariaDB";
}

} // namespace

// A move during which the MariaDB server on one side is killed and restarted: the run fails, the
// target receives no patient and the source keeps every row, whichever side went away.
TEST(MigrationLostConnection, AMoveWhoseServerIsKilledFailsAndChangesNeitherDatabase)
{
    // One direction of the move, with the moment of the kill. MariaDB is the target in the first
    // case and the source in the second, so each side is lost once.
    struct Case
    {
        MigrationBackend source, target;
        const char* killAt; // the progress line after which the server goes away
        int occurrence;
    };
    const Case cases[] = {
        {MigrationBackend::Firebird, MigrationBackend::MariaDb, "Start writing patient ", 2},
        {MigrationBackend::MariaDb, MigrationBackend::Firebird, " successfully written.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name(c.source)) + " to " + name(c.target));
        TempDataFolder data;
        std::unique_ptr<MigrationDatabase> source, target;
        VX_PREPARE_MIGRATION_DATABASE(source, c.source, QStringLiteral("2.1"));
        // The empty layout name makes prepare() leave the target without tables.
        VX_PREPARE_MIGRATION_DATABASE(target, c.target, QString());
        MigrationFixture fixture;
        QString error;
        // With 40 blocks and 30 markers the full patient has 33 markers in layout 2.1: 30 in the
        // plug-in session and 3 in the viewer session.
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 40, 30)) << error.toStdString();
        source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
        // Taken after the OtherPlugin session is deleted, so that the comparison at the end starts
        // from the state the run really found.
        const Snapshot before = snapshot(*source);
        ASSERT_EQ(before.at("vireonix_patients").size(), 3);

        MariaDbServer& server = MariaDbServer::shared();
        int seen = 0;
        bool killed = false;
        MigrationParameters parameters;
        parameters.source = source->args();
        parameters.target = target->args();
        parameters.move = true;
        const bool migrated = parameters.migrate(error, [&](const QString& line) {
            // The short circuit counts matching lines only. With occurrence 2 the first match sets
            // seen to 1 and returns, the second passes, and later ones return again, so the server
            // is stopped once.
            if (!line.contains(QLatin1String(c.killAt)) || ++seen != c.occurrence)
                return;
            server.stop(true);
            killed = server.start();
        });
        // The flag is true only if the awaited line appeared and the server came up again. Without
        // this check a changed progress text would leave the server running and the case would
        // test something else.
        ASSERT_TRUE(killed) << server.startError().toStdString();
        EXPECT_FALSE(migrated) << "the run reports success";
        EXPECT_FALSE(error.isEmpty());

        const Snapshot after = snapshot(*source);
        for (const QString& table : kTables)
            EXPECT_TRUE(after.at(table) == before.at(table))
                << table.toStdString() << ": " << before.at(table).size() << " rows before, " << after.at(table).size()
                << " after";
        // Called for the new connection alone; the result is not needed. The counts below run on
        // the connection that it opens.
        snapshot(*target);
        EXPECT_EQ(count(*target, QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")), 0);
        EXPECT_EQ(count(*target, QStringLiteral("SELECT COUNT(*) FROM vireonix_markers")), 0);
    }
}

// Markers that the reader does not carry (their type row is missing, or their type is NULL)
// stay in the source with their patient; the other patients move, and the run says why.
TEST(MigrationMove, MarkersWithoutATypeStayInTheSourceWithTheirPatient)
{
    TempDataFolder data;
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.2"));
    VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::Firebird, QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 10, 6)) << error.toStdString();
    source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
    // The first marker has a type number without a type row, the second a typed null. insert()
    // returns a negative number on failure, so a key above 0 shows that the row is there.
    for (const QVariant& type : {QVariant(99999), QVariant(QVariant::Int)})
        ASSERT_GT(source->insert(QStringLiteral("vireonix_markers"),
                                 {QStringLiteral("markertypeid"), QStringLiteral("sessionWorkUpId"),
                                  QStringLiteral("beginTime")},
                                 {type, fixture.pluginSession, QStringLiteral("2026-03-14 22:00:00")},
                                 QStringLiteral("markerid")),
                  0);
    const QString patientMarkers = QStringLiteral(
        "SELECT COUNT(*) FROM vireonix_markers WHERE sessionWorkUpID IN (SELECT sessionWorkUpID FROM "
        "vireonix_SessionsWorkedUp WHERE patientID = ?)");
    // The table name occurs once in the query, so the replacement turns the marker count into a
    // count of the patient's trend rows with the same filter.
    const QString patientTrend = QString(patientMarkers).replace("vireonix_markers", "vireonix_aEEGResults");
    snapshot(*source);
    // This gives 12: 6 markers in the plug-in session, 3 in the viewer session, 1 in the sleep
    // session and the 2 added above.
    const int markersBefore = count(*source, patientMarkers, {fixture.fullPatient});
    const int trendBefore = count(*source, patientTrend, {fixture.fullPatient});
    // The patient may have another key in the target, so the label is what finds it there.
    const QString label =
        source->scalar(QStringLiteral("SELECT patientLabel FROM vireonix_patients WHERE patientID = ?"), {fixture.fullPatient})
            .toString();

    QStringList lines;
    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    parameters.move = true;
    ASSERT_TRUE(parameters.migrate(error, [&](const QString& line) { lines << line; })) << error.toStdString();
    // The whole line has to match, including the number 2 for the two markers added above, so a
    // change to the message text must be repeated here.
    EXPECT_TRUE(lines.contains(QStringLiteral("Patient %1 stays in the source database: 2 of its markers have no "
                                              "marker type and were not migrated. Its other rows were copied into "
                                              "the target.")
                                   .arg(fixture.fullPatient)))
        << lines.join("\n").toStdString();

    // The patient and every row of it stay; the two others are gone.
    snapshot(*source);
    EXPECT_EQ(count(*source, QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")), 1);
    EXPECT_EQ(count(*source, QStringLiteral("SELECT COUNT(*) FROM vireonix_patients WHERE patientID = ?"),
                    {fixture.fullPatient}),
              1);
    EXPECT_EQ(count(*source, patientMarkers, {fixture.fullPatient}), markersBefore);
    EXPECT_EQ(count(*source, patientTrend, {fixture.fullPatient}), trendBefore);
    // Guards the comparison before it, which would also hold if there had been no trend rows at
    // all.
    EXPECT_GT(trendBefore, 0);
    snapshot(*target);
    EXPECT_EQ(count(*target, QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")), 3);
    // The target has the full patient's other markers, 12 - 2 = 10, although the patient itself
    // stayed in the source.
    EXPECT_EQ(count(*target,
                    QStringLiteral("SELECT COUNT(*) FROM vireonix_markers m JOIN vireonix_SessionsWorkedUp s ON "
                                   "m.sessionWorkUpID = s.sessionWorkUpID JOIN vireonix_patients p ON p.patientID = "
                                   "s.patientID WHERE p.patientLabel = ?"),
                    {label}),
              markersBefore - 2);
}
