/*
 * Runs whole migrations on Firebird and MariaDB databases and checks what reaches the target and
 * what remains in the source. A typical test prepares its databases, fills them from a shared
 * fixture, calls MigrationParameters::migrate() and compares sorted table snapshots taken before
 * and after. Where the source itself cannot serve as the expectation, a reference filled in the
 * same way does. The refusals and failures also check the error text and the intermediate files,
 * which are looked for in a temporary data folder. A few tests need no database and examine the
 * layout list and the path replacement alone.
 */
#include "MigrationTestSupport.h"

#include <migrationcore/DatabaseMigrator_2_2.h>
#include <migrationcore/MigrationDriver.h>

#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <map>

using namespace vx::test;

namespace {

// Tables whose rows are shared by all patients: matched by name or added once.
const QStringList kSharedTables{"vireonix_treatingPhysicians", "vireonix_markerTypes",    "vireonix_montages",
                                "vireonix_signalTypes",        "vireonix_montageReferences", "vireonix_montageChains",
                                "vireonix_globalSettings",     "vireonix_transactionLog"};
// Tables that hang from a patient.
const QStringList kPatientTables{"vireonix_patients",        "vireonix_implants",         "vireonix_fileassociations",
                                 "vireonix_systemreportfiles", "vireonix_Reports",        "vireonix_SessionsWorkedUp",
                                 "vireonix_markers",          "vireonix_EEGImageInfos",    "vireonix_EEGImages",
                                 "vireonix_spectrogramImages", "vireonix_ACNSMarkers",     "vireonix_aEEGResults",
                                 "vireonix_Freqtrend",        "vireonix_timeSeriesMetaData"};
// Kept apart from the patient tables because only layout 2.2 is asked for them: snapshot() adds
// them just for that layout.
const QStringList kSleepTables{"vireonix_sleepResults", "vireonix_nocturnalSleeps"};

using Snapshot = std::map<QString, QStringList>;

// Takes the content of each table as a list of row texts. Two snapshots can be compared long after
// the databases have changed, which the before and after checks rely on.
Snapshot snapshot(MigrationDatabase& db)
{
    Snapshot tables;
    QStringList names = kSharedTables + kPatientTables;
    if (db.layout() == QLatin1String("2.2"))
        names += kSleepTables;
    for (const QString& table : names) {
        QStringList rows = canonicalRows(db.connection(), table);
        // Row order is no part of a comparison. Duplicates stay in the list, so a row written
        // twice still shows as a difference.
        rows.sort();
        tables[table] = rows;
    }
    return tables;
}

// The first table that differs, with a few of its rows.
QString differences(const Snapshot& expected, const Snapshot& actual)
{
    // Walks through the expected tables, so a table found only in the actual snapshot is not
    // reported. One missing from the actual snapshot counts as empty.
    for (const auto& entry : expected) {
        const auto other = actual.find(entry.first);
        const QStringList there = other == actual.end() ? QStringList() : other->second;
        if (there != entry.second)
            return entry.first + QStringLiteral(": expected %1 rows, found %2\nexpected: %3\nfound: %4")
                                     .arg(entry.second.size())
                                     .arg(there.size())
                                     .arg(entry.second.mid(0, 3).join(QStringLiteral(" | ")),
                                          there.mid(0, 3).join(QStringLiteral(" | ")));
    }
    // An empty text means that the snapshots agree, which is why the tests compare the result with
    // QString().
    return QString();
}

int count(MigrationDatabase& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

// Binds and runs one statement on the test's own connection.
void run(MigrationDatabase& db, const QString& sql, const QList<QVariant>& values = {})
{
    QSqlQuery query(db.connection().database);
    // A failed ASSERT leaves only this helper. The calling test is marked as failed but goes on
    // after the call.
    ASSERT_TRUE(query.prepare(sql)) << sql.toStdString();
    for (const QVariant& value : values)
        query.addBindValue(value);
    ASSERT_TRUE(query.exec()) << sql.toStdString();
}

// Makes the fixture's patients of a target database others than the source's (labels, names
// and recording paths), so that a source's patients may join them.
void makePatientsForeign(MigrationDatabase& db)
{
    // The label "PX-2" becomes "T-PX-2", and the last name gets the same prefix. Without this, a
    // migration would be refused because the target already holds a patient with the same
    // attributes.
    for (const QVariantList& row : db.rows(QStringLiteral("SELECT patientID, patientLabel, lastName FROM vireonix_patients")))
        run(db, QStringLiteral("UPDATE vireonix_patients SET patientLabel = ?, lastName = ? WHERE patientID = ?"),
            {QStringLiteral("T-") + row[1].toString(), QStringLiteral("T-") + row[2].toString(), row[0]});
    // "/data/p2/recording_8.edf" becomes "/target/data/p2/recording_8.edf". Recording paths must
    // be unique in a target, so those of both databases have to differ.
    for (const QVariantList& row : db.rows(QStringLiteral("SELECT fileassocid, filepath FROM vireonix_fileassociations")))
        run(db, QStringLiteral("UPDATE vireonix_fileassociations SET filepath = ? WHERE fileassocid = ?"),
            {QStringLiteral("/target") + row[1].toString(), row[0]});
    // The old path itself selects the row to change here, as no key of this table is read.
    for (const QVariantList& row : db.rows(QStringLiteral("SELECT filepath FROM vireonix_systemreportfiles")))
        run(db, QStringLiteral("UPDATE vireonix_systemreportfiles SET filepath = ? WHERE filepath = ?"),
            {QStringLiteral("target/") + row[0].toString(), row[0]});
}

// Collects the progress texts of a run. The function handed out holds a pointer to this object, so
// the object has to outlive the run and must not be moved meanwhile.
struct Progress {
    QStringList texts;
    std::function<void(const QString&)> function()
    {
        return [this](const QString& text) { texts << text; };
    }
};

} // namespace

class MigrationDriver : public ::testing::Test
{
protected:
    TempDataFolder dataFolder;

    void SetUp() override { ASSERT_TRUE(dataFolder.isValid()); }

    // The folder in which intermediateDatabaseArgs() places its files, as one of the tests below
    // confirms.
    QString velkFolder() const { return dataFolder.dataFolder() + QStringLiteral("/Velk"); }
    QStringList intermediateFiles() const
    {
        // A folder that does not exist gives an empty list, so a run that wrote no intermediate
        // file passes without the folder having been created.
        return QDir(velkFolder()).entryList({QStringLiteral("MIGRATE_FROM_*")}, QDir::Files);
    }
};

// ---- whole migrations with real data ----

struct Route {
    MigrationBackend backend;
    const char* from;
    bool move;
};

void PrintTo(const Route& route, std::ostream* out)
{
    *out << (route.backend == MigrationBackend::Firebird ? "Firebird " : "MariaDB ") << route.from
         << (route.move ? " move" : " copy");
}

std::string routeName(const ::testing::TestParamInfo<Route>& info)
{
    // googletest accepts only letters, digits and underscores in a parameter name, so the dot of
    // the layout is replaced: Firebird, "2.0" and a move give "Firebird_2_0_move".
    std::string name = info.param.backend == MigrationBackend::Firebird ? "Firebird_" : "MariaDb_";
    name += QString::fromLatin1(info.param.from).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    name += info.param.move ? "_move" : "_copy";
    return name;
}

class MigrationDriverRoute : public MigrationDriver, public ::testing::WithParamInterface<Route>
{
};

// Every patient of a populated source reaches a new target of layout 2.2 (from 2.0 through the
// intermediate file): every table as in an untouched copy of the source, apart from keys, the
// target's own default rows and the sessions the layouts do not carry. A copy leaves the
// source as it was; a move leaves none of the patients' rows and everything shared.
TEST_P(MigrationDriverRoute, EveryPatientReachesANewTarget)
{
    const Route route = GetParam();
    const QString layout = QString::fromLatin1(route.from);
    std::unique_ptr<MigrationDatabase> source, reference, target;
    VX_PREPARE_MIGRATION_DATABASE(source, route.backend, layout);
    // Filled like the source but left out of the migration, so it still shows the expected rows
    // after a move has emptied the source.
    VX_PREPARE_MIGRATION_DATABASE(reference, route.backend, layout);
    // An empty layout prepares a database without tables, which is what a migration from an older
    // layout demands of its target.
    VX_PREPARE_MIGRATION_DATABASE(target, route.backend, QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 20, 12)) << error.toStdString();
    ASSERT_TRUE(populateMigrationFixture(*reference, fixture, &error, 20, 12)) << error.toStdString();
    // A move takes only patients whose sessions all arrive.
    QStringList dropped{QStringLiteral("OtherPlugin")};
    // On the way from 2.0 the sleep session is not carried either, so it joins the sessions the
    // target will lack.
    if (layout == QLatin1String("2.0"))
        dropped << QStringLiteral("Somnograph");
    // For a move the uncarried sessions are deleted before the run, as they would cause a refusal.
    // A copy keeps them in the source, and only the reference loses them further down.
    if (route.move)
        for (const QString& plugin : dropped)
            for (MigrationDatabase* db : {source.get(), reference.get()})
                run(*db, QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = ?"), {plugin});
    // Taken after the deletions above, so it holds exactly what the migration finds.
    const Snapshot before = snapshot(*source);

    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    parameters.move = route.move;
    QString countError;
    ASSERT_GT(parameters.countProgressSteps(countError), 0) << countError.toStdString();
    Progress progress;
    ASSERT_TRUE(parameters.migrate(error, progress.function())) << error.toStdString();
    // Holds for each route: a 2.0 run has to remove its intermediate file after success, the
    // others write straight into the target.
    EXPECT_TRUE(intermediateFiles().isEmpty()) << intermediateFiles().join(QLatin1Char(' ')).toStdString();
    // The text appears once for each migrator run. A 2.0 source passes through two, a 2.1 source
    // through one, and so does a 2.2 source, although it needs no layout step.
    EXPECT_EQ(progress.texts.count(QStringLiteral("Post processing finished successfully.")),
              layout == QLatin1String("2.0") ? 2 : 1);

    // This connection was opened while the target had no tables. It is opened anew before the test
    // reads what the migration created through its own connections.
    target->connection().closeDatabase();
    ASSERT_TRUE(target->connection().openDatabase(target->args(), QStringLiteral("MigrationDriverTarget"), true));
    EXPECT_EQ(target->connection().readDBVersion(), QStringLiteral("2.2"));

    if (route.move) {
        for (const QString& table : kPatientTables)
            EXPECT_EQ(count(*source, table), 0) << table.toStdString();
        // After a move only the shared tables can still equal the earlier state, so the patient
        // and sleep tables are taken out of both snapshots. Erasing a table that an older layout
        // lacks does nothing.
        Snapshot shared = before;
        for (const QString& table : kPatientTables + kSleepTables)
            shared.erase(table);
        Snapshot after = snapshot(*source);
        for (const QString& table : kPatientTables + kSleepTables)
            after.erase(table);
        EXPECT_EQ(differences(shared, after), QString()) << differences(shared, after).toStdString();
    } else {
        EXPECT_EQ(differences(before, snapshot(*source)), QString()) << differences(before, snapshot(*source)).toStdString();
    }

    // The target's own default rows are not the migration's.
    const std::pair<const char*, const char*> named[] = {{"vireonix_markerTypes", "markerTypeName"},
                                                         {"vireonix_globalSettings", "settingKey"},
                                                         {"vireonix_montages", "montageName"}};
    // Rows are matched by name because keys may differ between the databases. Whatever name the
    // reference does not know is taken as a default row of the new target and deleted before the
    // comparison.
    for (const auto& n : named) {
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(n.second), QLatin1String(n.first));
        QStringList referenceNames;
        for (const QVariantList& row : reference->rows(sql))
            referenceNames << row.value(0).toString();
        for (const QVariantList& row : target->rows(sql))
            if (!referenceNames.contains(row.value(0).toString()))
                run(*target, QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(QLatin1String(n.first), QLatin1String(n.second)),
                    {row.value(0)});
    }
    // Makes the reference lose the sessions that a copy left behind. After a move they are gone
    // already, and the statement matches no row.
    for (const QString& plugin : dropped)
        run(*reference, QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = ?"), {plugin});
    // Copied montages follow the target's own, in ascending source order.
    const QString orderSql = QStringLiteral("SELECT montageName, montageOrder FROM vireonix_montages ORDER BY montageID");
    // The target numbers copied montages after its own, so its values differ from the source's by
    // design. They are set to the reference's values by name, and the comparison that follows does
    // not judge the order.
    for (const QVariantList& row : reference->rows(orderSql))
        run(*target, QStringLiteral("UPDATE vireonix_montages SET montageOrder = ? WHERE montageName = ?"), {row[1], row[0]});
    const QString difference = compareTables(reference->connection(), target->connection());
    EXPECT_TRUE(difference.isEmpty()) << difference.toStdString();
}

// Two back ends, three source layouts, and copy or move: twelve runs. A further layout needs four
// more entries, one for each back end and mode.
INSTANTIATE_TEST_SUITE_P(Routes, MigrationDriverRoute,
                         ::testing::Values(Route{MigrationBackend::Firebird, "2.0", false},
                                           Route{MigrationBackend::Firebird, "2.0", true},
                                           Route{MigrationBackend::Firebird, "2.1", false},
                                           Route{MigrationBackend::Firebird, "2.1", true},
                                           Route{MigrationBackend::Firebird, "2.2", false},
                                           Route{MigrationBackend::Firebird, "2.2", true},
                                           Route{MigrationBackend::MariaDb, "2.0", false},
                                           Route{MigrationBackend::MariaDb, "2.0", true},
                                           Route{MigrationBackend::MariaDb, "2.1", false},
                                           Route{MigrationBackend::MariaDb, "2.1", true},
                                           Route{MigrationBackend::MariaDb, "2.2", false},
                                           Route{MigrationBackend::MariaDb, "2.2", true}),
                         routeName);

class MigrationDriverBackend : public MigrationDriver, public ::testing::WithParamInterface<MigrationBackend>
{
};

std::string backendName(const ::testing::TestParamInfo<MigrationBackend>& info)
{
    return info.param == MigrationBackend::Firebird ? "Firebird" : "MariaDb";
}

// Patients of a layout 2.2 source join those of a populated 2.2 target: every patient's rows
// are added once beside the target's own, montages, marker types, physicians and settings of
// the same names are reused, and the target's transaction log stays its own.
TEST_P(MigrationDriverBackend, PatientsJoinAPopulatedTarget)
{
    // Both modes run within one test, each with newly prepared databases, as a move would leave
    // nothing for the other. The trace names the mode in a failure text.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::unique_ptr<MigrationDatabase> source, reference, target;
        VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QStringLiteral("2.2"));
        VX_PREPARE_MIGRATION_DATABASE(reference, GetParam(), QStringLiteral("2.2"));
        VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QStringLiteral("2.2"));
        MigrationFixture fixture;
        QString error;
        // The target gets the same fixture as the source, so montages, marker types, physicians
        // and settings have equal names on both sides. That is the situation in which shared rows
        // have to be reused.
        for (MigrationDatabase* db : {source.get(), reference.get(), target.get()}) {
            ASSERT_TRUE(populateMigrationFixture(*db, fixture, &error, 12, 8)) << error.toStdString();
            run(*db, QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
        }
        // Comes after filling and before the snapshot: the renamed patients belong to the state
        // the target has to keep.
        makePatientsForeign(*target);
        const Snapshot targetBefore = snapshot(*target);
        const Snapshot sourceBefore = snapshot(*source);

        MigrationParameters parameters;
        parameters.source = source->args();
        parameters.target = target->args();
        parameters.move = move;
        ASSERT_TRUE(parameters.migrate(error, {})) << error.toStdString();

        // The expectation is the target's earlier content plus the reference's rows in the patient
        // and sleep tables. Nothing is added for the shared tables, so a montage or marker type
        // inserted a second time, or a copied log entry, shows up as a difference.
        Snapshot expected = targetBefore;
        const Snapshot migrated = snapshot(*reference);
        for (const QString& table : kPatientTables + kSleepTables) {
            expected[table] += migrated.at(table);
            // The joined list has to be sorted again, because differences() compares position by
            // position.
            expected[table].sort();
        }
        const Snapshot after = snapshot(*target);
        EXPECT_EQ(differences(expected, after), QString()) << differences(expected, after).toStdString();
        // After a move it is enough that no patient is left in the source; after a copy each table
        // has to be as before.
        if (move)
            EXPECT_EQ(count(*source, QStringLiteral("vireonix_patients")), 0);
        else
            EXPECT_EQ(differences(sourceBefore, snapshot(*source)), QString());
    }
}

// A move of one selected patient removes just its rows from the source; the patient without a
// session travels with its own rows.
TEST_P(MigrationDriverBackend, MovingOnePatientRemovesJustItsRows)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QStringLiteral("2.1"));
    VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 6, 4)) << error.toStdString();
    // Counts are taken before the run, so the checks below measure what the move removed and do
    // not depend on the size of the fixture.
    const int patientsBefore = count(*source, QStringLiteral("vireonix_patients"));
    const int filesBefore = count(*source, QStringLiteral("vireonix_fileassociations"));
    // The selected patient has no session and so no markers. The markers of the other patients
    // have to come through the move unchanged.
    const QStringList markersBefore = canonicalRows(source->connection(), QStringLiteral("vireonix_markers"));

    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    parameters.move = true;
    // The ID is that of the source. The target may assign another, so the checks there go by the
    // label.
    parameters.patientID = fixture.patientWithoutSessions;
    ASSERT_TRUE(parameters.migrate(error, {})) << error.toStdString();

    EXPECT_EQ(count(*source, QStringLiteral("vireonix_patients")), patientsBefore - 1);
    // This patient has one recording, so exactly one file association leaves the source along with
    // it.
    EXPECT_EQ(count(*source, QStringLiteral("vireonix_fileassociations")), filesBefore - 1);
    EXPECT_EQ(source->scalar(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients WHERE patientID = ?"),
                             {fixture.patientWithoutSessions})
                  .toInt(),
              0);
    EXPECT_EQ(canonicalRows(source->connection(), QStringLiteral("vireonix_markers")), markersBefore);
    target->connection().closeDatabase();
    ASSERT_TRUE(target->connection().openDatabase(target->args(), QStringLiteral("MigrationDriverTarget"), true));
    // The join proves more than two counts would: the single row shows that the recording arrived
    // under the ID the patient has in the target.
    const QList<QVariantList> moved =
        target->rows(QStringLiteral("SELECT p.patientLabel, f.filepath FROM vireonix_patients p "
                                    "INNER JOIN vireonix_fileassociations f ON f.patientID = p.patientID"));
    ASSERT_EQ(moved.size(), 1);
    EXPECT_EQ(moved[0][0].toString(), QStringLiteral("PX-2"));
    EXPECT_EQ(count(*target, QStringLiteral("vireonix_SessionsWorkedUp")), 0);
}

// No refusal changes either database, and none leaves an intermediate file.
TEST_P(MigrationDriverBackend, RefusalsChangeNeitherDatabase)
{
    struct Case {
        const char* name;
        const char* sourceLayout;
        const char* targetLayout; // "" without tables
        bool move;
        bool selectFull;         // only the full patient (it has a session of another plug-in)
        bool sameAttributes;     // the target holds the source's patients
        bool sameFile;           // the target holds a recording path of the source (other case)
        bool sameDatabase;
        // A part of the expected error text. It is searched for anywhere, because the driver puts
        // its own words, with the source version, in front of a step's message.
        const char* message;
    };
    // The five flags follow the order of the fields above, so a new field needs a value in each
    // row. The 2.1 case is refused within its only step, the 2.0 case before its first one, which
    // is why no intermediate file may appear.
    const Case cases[] = {
        {"2.1 into populated", "2.1", "2.2", false, false, false, false, false,
         "Target database has to be empty if migrating from an older schema version"},
        {"2.0 into populated", "2.0", "2.2", false, false, false, false, false,
         "Error while migrating from schema version 2.0: Target database has to be empty if migrating from an older schema version"},
        {"move of an uncarried session", "2.2", "", true, true, false, false, false,
         "cannot be moved as its session"},
        {"same patient", "2.2", "2.2", false, false, true, false, false,
         "The target database contains already a patient with the same patient attributes."},
        {"same recording path", "2.2", "2.2", false, false, false, true, false,
         "cannot be moved as file associations must be unique."},
        {"same database", "2.2", "2.2", false, false, false, false, true,
         "Source and target database have to be different"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MigrationDatabase> source, target;
        VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QString::fromLatin1(c.sourceLayout));
        VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QString::fromLatin1(c.targetLayout));
        MigrationFixture fixture;
        QString error;
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 4)) << error.toStdString();
        // Tests the first character: an empty layout stands for a target without tables, which
        // gets neither fixture rows nor a snapshot.
        if (*c.targetLayout) {
            MigrationFixture targetFixture;
            ASSERT_TRUE(populateMigrationFixture(*target, targetFixture, &error, 4, 4)) << error.toStdString();
            // Left out for the case in which both databases hold the same patients; in the others
            // it makes sure that a different reason causes the refusal.
            if (!c.sameAttributes)
                makePatientsForeign(*target);
            // The path sought already has the "/target" prefix from makePatientsForeign(). It is
            // set back to the source's path in other letter case, so the refusal depends on a
            // comparison that ignores case.
            if (c.sameFile)
                run(*target, QStringLiteral("UPDATE vireonix_fileassociations SET filepath = ? WHERE filepath = ?"),
                    {QStringLiteral("/DATA/P%1/Recording_8.EDF").arg(fixture.otherPatient),
                     QStringLiteral("/target/data/p%1/recording_8.edf").arg(targetFixture.otherPatient)});
        }
        const Snapshot sourceBefore = snapshot(*source);
        const Snapshot targetBefore = *c.targetLayout ? snapshot(*target) : Snapshot();

        MigrationParameters parameters;
        parameters.source = source->args();
        parameters.target = c.sameDatabase ? source->args() : target->args();
        // Another user name must not hide that both sides are one database: only host, port and
        // database name are compared.
        if (c.sameDatabase)
            parameters.target.user = QStringLiteral("someone else");
        parameters.move = c.move;
        if (c.selectFull)
            parameters.patientID = fixture.fullPatient;
        EXPECT_FALSE(parameters.migrate(error, {}));
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
        // The message has to name the plug-in whose session stands in the way, so that the user
        // learns what the target would lack.
        if (c.selectFull)
            EXPECT_TRUE(error.contains(QStringLiteral("(OtherPlugin)"))) << error.toStdString();
        // Checked for each refusal, moves included: nothing may be removed from the source before
        // the whole request has been accepted.
        EXPECT_EQ(differences(sourceBefore, snapshot(*source)), QString());
        if (*c.targetLayout)
            EXPECT_EQ(differences(targetBefore, snapshot(*target)), QString());
        else
            EXPECT_EQ(count(*target, QStringLiteral("vireonix_patients")), 0);
        EXPECT_TRUE(intermediateFiles().isEmpty());
    }
}

// A failure while the target takes the last patient leaves the source as it was (also for a
// move) and no patient of the run in the target.
TEST_P(MigrationDriverBackend, AFailureInTheLastPatientChangesNeitherDatabase)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QStringLiteral("2.2"));
    VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QStringLiteral("2.2"));
    MigrationFixture fixture, targetFixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 6, 4)) << error.toStdString();
    ASSERT_TRUE(populateMigrationFixture(*target, targetFixture, &error, 6, 4)) << error.toStdString();
    run(*source, QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
    makePatientsForeign(*target);
    // Reads the patients in the order a plain SELECT returns them, to learn which one is expected
    // to be migrated last.
    std::vector<int> order;
    for (const QVariantList& row : source->rows(QStringLiteral("SELECT patientID FROM vireonix_patients")))
        order.push_back(row[0].toInt());
    // The premise of the test: if the patient made to fail were not the last, the checks would no
    // longer cover the patients written before it.
    ASSERT_EQ(order.back(), fixture.otherPatient);
    // The last patient's recording path: a plain condition on both back ends.
    const QString failure =
        target->failInserts(QStringLiteral("vireonix_fileassociations"),
                            QStringLiteral("NEW.filepath = '/data/p%1/recording_8.edf'").arg(fixture.otherPatient));
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    const Snapshot sourceBefore = snapshot(*source);
    const Snapshot targetBefore = snapshot(*target);

    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    // A move is the stricter case, because it also shows whether rows were deleted from the source
    // before the target had accepted them all.
    parameters.move = true;
    EXPECT_FALSE(parameters.migrate(error, {}));
    // Two parts joined: the driver's opening with the source version, then the migrator's own text
    // with the patient's ID in the source.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error while migrating from schema version 2.2: Migration failed for result %1\n")
                                     .arg(fixture.otherPatient)))
        << error.toStdString();
    EXPECT_EQ(differences(sourceBefore, snapshot(*source)), QString());
    // The patients written before the failing one have to be gone from the target again, not just
    // the last one.
    EXPECT_EQ(differences(targetBefore, snapshot(*target)), QString());
}

// The post-processing of layout 2.2: sleep calculation impossible (5) for every recording of a
// patient with an implant of unknown position, the button marker types renamed with their
// markers' comments cleared, ids kept.
TEST_P(MigrationDriverBackend, PostProcessingMarksUnknownImplantsAndRenamesButtonTypes)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QStringLiteral("2.1"));
    VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 6)) << error.toStdString();
    // Only this patient's implants get the values for an unknown position, so the other patients
    // show whether too many recordings are marked.
    run(*source, QStringLiteral("UPDATE vireonix_implants SET implantLocation = 3, implantOrientation = 0 WHERE patientID = ?"),
        {fixture.fullPatient});
    const QString typeSql = QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?");
    const QStringList oldNames{QStringLiteral("BUTTON PRESSED"), QStringLiteral("BUTTON DOUBLE PRESSED")};
    // The type used by a marker of the plug-in session. Renaming this one to "BUTTON PRESSED"
    // guarantees that markers exist whose comments can be checked after the run.
    const QVariant seizureType =
        source->scalar(QStringLiteral("SELECT markertypeid FROM vireonix_markers WHERE sessionWorkUpID = ?"),
                       {fixture.pluginSession});
    // The first name goes to the type that is in use, the second to the highest other type ID.
    // Excluding the first keeps the second update from overwriting its name.
    for (int i = 0; i < 2; ++i) {
        run(*source, QStringLiteral("UPDATE vireonix_markerTypes SET markerTypeName = ? WHERE markertypeid = ?"),
            {oldNames[i], i == 0 ? seizureType
                                 : source->scalar(QStringLiteral("SELECT MAX(markertypeid) FROM vireonix_markerTypes "
                                                                 "WHERE markertypeid <> ?"),
                                                  {seizureType})});
    }
    ASSERT_GT(count(*source, QStringLiteral("vireonix_markers")), 0);

    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    ASSERT_TRUE(parameters.migrate(error, {})) << error.toStdString();

    target->connection().closeDatabase();
    ASSERT_TRUE(target->connection().openDatabase(target->args(), QStringLiteral("MigrationDriverTarget"), true));
    // Patients are recognised by their label here, because the IDs in the target may differ from
    // those in the source.
    const QList<QVariantList> sleepStates = target->rows(
        QStringLiteral("SELECT p.patientLabel, f.calculationStateSleep FROM vireonix_fileassociations f "
                       "INNER JOIN vireonix_patients p ON p.patientID = f.patientID"));
    ASSERT_FALSE(sleepStates.isEmpty());
    // Works in both directions: each recording of PX-1 must have state 5, and no recording of
    // another patient may have it.
    for (const QVariantList& row : sleepStates)
        EXPECT_EQ(row[1].toInt() == 5, row[0].toString() == QLatin1String("PX-1")) << row[0].toString().toStdString();
    for (const QString& name : oldNames)
        EXPECT_TRUE(target->rows(typeSql, {name}).isEmpty()) << name.toStdString();
    // The type ID is also needed below to find the markers of the renamed type, so a missing type
    // ends the test here.
    const QVariant statusCheck = target->scalar(typeSql, {QStringLiteral("Status check")});
    ASSERT_TRUE(statusCheck.isValid());
    EXPECT_TRUE(target->scalar(typeSql, {QStringLiteral("Patient-reported event")}).isValid());
    const QList<QVariantList> comments =
        target->rows(QStringLiteral("SELECT comment FROM vireonix_markers WHERE markertypeid = ?"), {statusCheck});
    // Without markers the loop below would pass without having checked a single comment.
    ASSERT_FALSE(comments.isEmpty());
    for (const QVariantList& row : comments)
        EXPECT_TRUE(row[0].toString().isEmpty());
}

// A stored path that starts with the source prefix at a folder boundary, in any case, is
// written under the target prefix; any other path as it was read.
TEST_P(MigrationDriverBackend, PathPrefixReplacesOnlyALeadingFolder)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), QStringLiteral("2.2"));
    VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 4)) << error.toStdString();
    // Both contain the text "/data" but not as a leading folder: "/database" only begins with the
    // same letters, and "/archive/data" has it further in. Neither may be changed.
    for (const char* path : {"/database/p/rec.edf", "/archive/data/p/rec.edf"})
        source->insert(QStringLiteral("vireonix_fileassociations"), {QStringLiteral("patientID"), QStringLiteral("filepath")},
                       {fixture.otherPatient, QString::fromLatin1(path)});

    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    parameters.patientID = fixture.otherPatient;
    parameters.replacePathPrefix = true;
    // Written in capitals while the stored path begins with "/data", so the replacement has to
    // ignore letter case.
    parameters.sourcePathPrefix = QStringLiteral("/DATA");
    parameters.targetPathPrefix = QStringLiteral("/srv/eeg");
    ASSERT_TRUE(parameters.migrate(error, {})) << error.toStdString();

    target->connection().closeDatabase();
    ASSERT_TRUE(target->connection().openDatabase(target->args(), QStringLiteral("MigrationDriverTarget"), true));
    QStringList paths;
    for (const QVariantList& row : target->rows(QStringLiteral("SELECT filepath FROM vireonix_fileassociations")))
        paths << row[0].toString();
    // The query promises no row order. The expected list below is therefore in alphabetical order.
    paths.sort();
    // For a patient with the ID 7, "/data/p7/recording_8.edf" has to arrive as
    // "/srv/eeg/p7/recording_8.edf": only the leading folder changes, the rest keeps its letters.
    EXPECT_EQ(paths, (QStringList{QStringLiteral("/archive/data/p/rec.edf"), QStringLiteral("/database/p/rec.edf"),
                                  QStringLiteral("/srv/eeg/p%1/recording_8.edf").arg(fixture.otherPatient)}));
}

// A marker's texts arrive as they were: long ones (over the length read inline), one at that
// length, characters outside ASCII, empty ones and missing ones (read as empty), in each layout
// whose markers carry them.
TEST_P(MigrationDriverBackend, MarkerTextsArriveWhole)
{
    const QString words = QStringLiteral("Anfall während REM – Kopfdrehung links, Ödem? ß€ ");
    // Repeats the words until the length is reached and cuts to it exactly. The length counts
    // QString characters; with umlauts and dashes in the text, its UTF-8 form is longer.
    auto text = [&words](int length) {
        QString t;
        while (t.size() < length)
            t += words;
        return t.left(length);
    };
    // comment, channelInfo, sleepStageAlgorithm, sleepStageUser
    const QList<QList<QVariant>> cases{{text(1025), text(3000), QStringLiteral("N2"), text(1100)},
                                       {text(1024), QStringLiteral("ch1 – ü"), text(1024), QString("")},
                                       {QString(""), QVariant(), QVariant(), QStringLiteral("REM")},
                                       {QVariant(), text(5000), QString(""), QVariant()},
                                       {text(20), QString(""), text(1025), text(1023)}};
    for (const QString& layout : {QStringLiteral("2.1"), QStringLiteral("2.2")}) {
        SCOPED_TRACE(layout.toStdString());
        // Markers of 2.1 are tested with comment and channelInfo only, so just the first two
        // values of each case are used there.
        const bool stages = layout == QLatin1String("2.2");
        std::unique_ptr<MigrationDatabase> source, target;
        VX_PREPARE_MIGRATION_DATABASE(source, GetParam(), layout);
        VX_PREPARE_MIGRATION_DATABASE(target, GetParam(), QString());
        MigrationFixture fixture;
        QString error;
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 8)) << error.toStdString();
        const QList<QVariantList> ids = source->rows(
            QStringLiteral("SELECT markerid FROM vireonix_markers WHERE sessionWorkUpID = ? ORDER BY markerid"), {fixture.pluginSession});
        // Each case needs a marker of its own; with fewer markers the index below would run past
        // the list.
        ASSERT_GE(ids.size(), cases.size());
        const QString set = stages ? QStringLiteral("comment = ?, channelInfo = ?, sleepStageAlgorithm = ?, sleepStageUser = ?")
                                   : QStringLiteral("comment = ?, channelInfo = ?");
        for (int i = 0; i < cases.size(); ++i) {
            QList<QVariant> values = stages ? cases[i] : cases[i].mid(0, 2);
            // A distinct begin time serves as the key for finding the marker in the target, as
            // marker IDs may change. The index fills one digit, which suits up to ten cases.
            values.prepend(QStringLiteral("2026-03-14 23:00:0%1.000").arg(i));
            // Completes the order of the placeholders: begin time, texts, marker ID. That makes
            // four values for layout 2.1 and six for 2.2.
            values << ids[i][0];
            run(*source, QStringLiteral("UPDATE vireonix_markers SET beginTime = ?, ") + set + QStringLiteral(" WHERE markerid = ?"), values);
        }

        MigrationParameters parameters;
        parameters.source = source->args();
        parameters.target = target->args();
        ASSERT_TRUE(parameters.migrate(error, {})) << error.toStdString();

        const QString columns = stages ? QStringLiteral("comment, channelInfo, sleepStageAlgorithm, sleepStageUser")
                                       : QStringLiteral("comment, channelInfo");
        for (int i = 0; i < cases.size(); ++i) {
            const QList<QVariantList> rows = target->rows(QStringLiteral("SELECT ") + columns
                                                              + QStringLiteral(" FROM vireonix_markers WHERE beginTime = ?"),
                                                          {QStringLiteral("2026-03-14 23:00:0%1.000").arg(i)});
            // Exactly one row: none would mean a lost marker, two a marker written twice. The test
            // stops here, because the lines below read the first row.
            ASSERT_EQ(rows.size(), 1) << i;
            // toString() turns a missing value into an empty text on both sides, so NULL and an
            // empty text count as equal here.
            for (int c = 0; c < rows[0].size(); ++c)
                EXPECT_EQ(rows[0][c].toString(), cases[i][c].toString()) << "case " << i << ", column " << c;
        }
    }
}

// Runs each test of the suite once on either back end.
INSTANTIATE_TEST_SUITE_P(Backends, MigrationDriverBackend,
                         ::testing::Values(MigrationBackend::Firebird, MigrationBackend::MariaDb), backendName);

// ---- the driver's own decisions ----

TEST(MigrationDriverLayouts, StepsAndMigratorsFollowTheLayoutList)
{
    EXPECT_EQ(supportedLayoutVersions(), (QStringList{"2.0", "2.1", "2.2"}));
    // Versions are matched exactly: a trailing blank as in "2.2 " and an empty text are as unknown
    // as 2.3.
    const std::pair<const char*, int> steps[] = {{"2.0", 2}, {"2.1", 1}, {"2.2", 0}, {"2.3", -1}, {"2.2 ", -1}, {"", -1}};
    for (const auto& s : steps)
        EXPECT_EQ(stepsToNewestLayout(QString::fromLatin1(s.first)), s.second) << s.first;
    // Each migrator leads to the next layout, apart from the one for 2.2, which stays on its own
    // layout.
    const std::pair<const char*, const char*> migrators[] = {{"2.0", "2.1"}, {"2.1", "2.2"}, {"2.2", "2.2"}};
    for (const auto& m : migrators) {
        std::unique_ptr<DatabaseMigratorBase> migrator(createDatabaseMigrator(QString::fromLatin1(m.first)));
        ASSERT_TRUE(migrator) << m.first;
        EXPECT_EQ(migrator->getTargetSchemaVersion(), QString::fromLatin1(m.second));
    }
    // Both are unlisted, so no migrator is created. "2.10" begins like "2.1" and shows that a
    // common beginning is not enough.
    EXPECT_FALSE(std::unique_ptr<DatabaseMigratorBase>(createDatabaseMigrator(QStringLiteral("1.9"))));
    EXPECT_FALSE(std::unique_ptr<DatabaseMigratorBase>(createDatabaseMigrator(QStringLiteral("2.10"))));
}

TEST(MigrationDriverLayouts, PathPrefixMatchesALeadingFolderIgnoringCase)
{
    struct Case {
        const char* path;
        const char* prefix;
        const char* expected; // "" unchanged
    };
    // Also covers a prefix with a closing slash, a path equal to the prefix, and a second "data"
    // folder further in, which stays. An empty result says that nothing was replaced, and so does
    // an empty prefix.
    const Case cases[] = {
        {"/data/p1/rec.edf", "/data", "/new/p1/rec.edf"},     {"/DATA/p1/rec.edf", "/data", "/new/p1/rec.edf"},
        {"/data/p1/rec.edf", "/data/", "/new/p1/rec.edf"},    {"/database/rec.edf", "/data", ""},
        {"/archive/data/rec.edf", "/data", ""},               {"/data", "/data", "/new"},
        {"/data/p1/data/rec.edf", "/data", "/new/p1/data/rec.edf"}, {"/data/rec.edf", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DatabaseMigrator_2_1::replacedPathPrefix(QString::fromLatin1(c.path), QString::fromLatin1(c.prefix),
                                                           QStringLiteral("/new")),
                  QString::fromLatin1(c.expected))
            << c.path << " " << c.prefix;
}

// The source's version decides the run; versions outside the list are refused with their text.
TEST_F(MigrationDriver, SourceVersionsOutsideTheListAreRefused)
{
    // Both ends of the list are covered: 1.9 has to be called too old and not unknown, 2.3 and 3.0
    // too new. The empty entry stands for a database without a version row.
    const std::pair<const char*, const char*> versions[] = {
        {"1.9", "The schema version from the source database (1.9) is too old. Updates since schema version 2.0 are supported."},
        {"2.3", "The schema version from the source database (2.3) seems to be newer than the max supported schema version (2.2)."},
        {"3.0", "The schema version from the source database (3.0) seems to be newer than the max supported schema version (2.2)."},
        {"", "Could not read the schema version from the source database"},
    };
    for (const auto& v : versions) {
        SCOPED_TRACE(v.first);
        std::unique_ptr<MigrationDatabase> source, target;
        // The tables are those of layout 2.1 in each case and only the version row is altered, so
        // the refusal rests on the stored version alone.
        VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.1"));
        VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::Firebird, QString());
        if (*v.first)
            run(*source, QStringLiteral("UPDATE vireonix_dbVersion SET version = ?"), {QString::fromLatin1(v.first)});
        else
            run(*source, QStringLiteral("DELETE FROM vireonix_dbVersion"));
        MigrationParameters parameters;
        parameters.source = source->args();
        parameters.target = target->args();
        QString error;
        EXPECT_FALSE(parameters.migrate(error, {}));
        EXPECT_EQ(error, QString::fromLatin1(v.second));
        // Cleared so that the text compared next cannot be left over from migrate().
        error.clear();
        // The count goes through the same version check as the migration, so it must refuse with
        // the same text.
        EXPECT_EQ(parameters.countProgressSteps(error), -1);
        EXPECT_EQ(error, QString::fromLatin1(v.second));
    }
}

// The intermediate file of a 2.0 source is named after it; one left by an earlier run fails the
// run, named and untouched, before either database changes. A failure in the second step keeps
// the file with the first step's work and names it.
TEST_F(MigrationDriver, TheIntermediateFileIsNeverOverwrittenAndNamedWhenItHoldsWork)
{
    const DBConnectionArgs intermediate = intermediateDatabaseArgs(QStringLiteral("a.b.FDB"), QStringLiteral("2.0"));
    EXPECT_EQ(intermediate.databaseName, QStringLiteral("MIGRATE_FROM_a_b_FDB_2_0.FDB"));
    // The host ends with a slash, as a Firebird host does throughout; cleanPath() takes it off for
    // the comparison.
    EXPECT_EQ(QDir::cleanPath(intermediate.host), velkFolder());
    EXPECT_TRUE(intermediate.isFirebird());

    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.0"));
    VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::Firebird, QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 4)) << error.toStdString();
    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    // Built with the same call and arguments as in migrate(), so the file lies exactly where the
    // run will want to create its own.
    const QString file = intermediateDatabaseArgs(source->args().databaseName, QStringLiteral("2.0")).firebirdFilePath();
    ASSERT_TRUE(QDir().mkpath(velkFolder()));
    // The content is no database at all: the run has to be refused because the file exists, before
    // anything tries to open it.
    ASSERT_TRUE(writeFile(file, "left over"));
    const Snapshot sourceBefore = snapshot(*source);

    EXPECT_FALSE(parameters.migrate(error, {}));
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    // Byte for byte the same: the file was neither recreated nor removed while cleaning up after
    // the refusal.
    EXPECT_EQ(readFile(file), QByteArray("left over"));
    EXPECT_EQ(differences(sourceBefore, snapshot(*source)), QString());
    ASSERT_TRUE(QFile::remove(file));

    QString countError;
    const int steps = parameters.countProgressSteps(countError);
    std::unique_ptr<DatabaseMigratorBase> migrator(createDatabaseMigrator(QStringLiteral("2.0")));
    // Two layout steps lie between 2.0 and 2.2, so the total is twice what the first migrator
    // counts.
    EXPECT_EQ(steps, 2 * migrator->countProgressSteps(parameters)) << countError.toStdString();
}

// A MariaDB source of layout 2.0 reaches a MariaDB target through the Firebird intermediate
// file; when the second step fails, the file keeps the first step's work and is named, and the
// target takes no patient.
TEST_F(MigrationDriver, AFailedSecondStepKeepsAndNamesTheIntermediateFile)
{
    std::unique_ptr<MigrationDatabase> source, target;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::MariaDb, QStringLiteral("2.0"));
    VX_PREPARE_MIGRATION_DATABASE(target, MigrationBackend::MariaDb, QString());
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 4, 4)) << error.toStdString();
    const Snapshot sourceBefore = snapshot(*source);
    MigrationParameters parameters;
    parameters.source = source->args();
    parameters.target = target->args();
    const QString file = intermediateDatabaseArgs(source->args().databaseName, QStringLiteral("2.0")).firebirdFilePath();

    // Once the second step has begun, the target refuses every recording.
    int finished = 0;
    bool injected = false;
    // The first post-processing text marks the end of the step into the intermediate file, so the
    // next patient start belongs to the second step. The refusal cannot be set up earlier, because
    // the target begins without tables.
    auto progress = [&](const QString& text) {
        if (text == QLatin1String("Post processing finished successfully."))
            ++finished;
        // The flag lets the refusal be installed once, although the same text may come again for
        // further patients.
        if (finished == 1 && !injected && text.startsWith(QLatin1String("Start to migrate patient "))) {
            injected = true;
            EXPECT_EQ(target->failInserts(QStringLiteral("vireonix_fileassociations"), QStringLiteral("NEW.patientID > 0")),
                      QString());
        }
    };
    EXPECT_FALSE(parameters.migrate(error, progress));
    // Shows that the run got as far as the second step and did not fail earlier for another
    // reason.
    EXPECT_TRUE(injected);
    // The driver names the version of the step that failed. The second step reads the intermediate
    // file, which has reached 2.1 by then.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Error while migrating from schema version 2.1: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(file)) << error.toStdString();
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(differences(sourceBefore, snapshot(*source)), QString());
    EXPECT_EQ(count(*target, QStringLiteral("vireonix_patients")), 0);
    DatabaseConn held;
    // Opened like any other database: the file left behind has to be usable and not merely
    // present.
    ASSERT_TRUE(held.openDatabase(intermediateDatabaseArgs(source->args().databaseName, QStringLiteral("2.0")),
                                  QStringLiteral("MigrationDriverIntermediate"), true));
    // The file name carries the source's layout, 2.0, while its content is already one layout
    // further.
    EXPECT_EQ(held.readDBVersion(), QStringLiteral("2.1"));
    QSqlQuery patients(held.database);
    ASSERT_TRUE(patients.exec(QStringLiteral("SELECT COUNT(*) FROM vireonix_patients")) && patients.next());
    // All three patients of the fixture are in the file, so nothing of the first step is lost
    // through the failure of the second.
    EXPECT_EQ(patients.value(0).toInt(), 3);
}
