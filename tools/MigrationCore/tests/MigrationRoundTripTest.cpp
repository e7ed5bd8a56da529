/*
 * Copies a populated database into an empty one and checks that both hold the same content even
 * though the keys differ. For each Route the test prepares a source and a target, fills the
 * source, picks the reader by the source layout and the writer by the target layout, and hands
 * both to migrateEverything(). Rows that are not expected to match are then deleted on either
 * side, so that compareTables() can demand full equality. The steps depend on their order: the
 * target's keys are moved on and its default rows recorded before the migration writes anything.
 */
#include "MigrationTestSupport.h"

#include <migrationcore/DatabaseReader_2_2.h>
#include <migrationcore/DatabaseWriter_2_2.h>

#include <QSqlQuery>

using namespace vx::test;

namespace {

// One parameter of the suite. The layout strings are compared literally in readerFor() and
// writerFor(), so "2.1" and "2.2" have to be spelled exactly like that.
struct Route {
    MigrationBackend backend;
    const char* from;
    const char* to;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the same
// namespace as Route. A failing case then prints as "Firebird 2.0 to 2.1" and not as raw bytes.
void PrintTo(const Route& route, std::ostream* out)
{
    *out << (route.backend == MigrationBackend::Firebird ? "Firebird " : "MariaDB ") << route.from << " to " << route.to;
}

// A layout other than "2.2" or "2.1" falls through to the 2.0 reader. The reader works on the
// connection passed in, which therefore has to outlive it.
std::unique_ptr<DatabaseReader_2_0> readerFor(const QString& layout, DatabaseConn* connection)
{
    if (layout == QLatin1String("2.2"))
        return std::make_unique<DatabaseReader_2_2>(connection);
    if (layout == QLatin1String("2.1"))
        return std::make_unique<DatabaseReader_2_1>(connection);
    return std::make_unique<DatabaseReader_2_0>(connection);
}

std::unique_ptr<DatabaseWriter_2_0> writerFor(const QString& layout, DatabaseConn* connection)
{
    if (layout == QLatin1String("2.2"))
        return std::make_unique<DatabaseWriter_2_2>(connection);
    if (layout == QLatin1String("2.1"))
        return std::make_unique<DatabaseWriter_2_1>(connection);
    return std::make_unique<DatabaseWriter_2_0>(connection);
}

// GoogleTest accepts just letters, digits and underscores in a parameter name, and the names
// within a suite must be unique. The dots are therefore replaced: Firebird from "2.0" to "2.1"
// becomes "Firebird_2_0_to_2_1".
std::string routeName(const ::testing::TestParamInfo<Route>& info)
{
    std::string name = info.param.backend == MigrationBackend::Firebird ? "Firebird_" : "MariaDb_";
    name += QString::fromLatin1(info.param.from).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    name += "_to_";
    name += QString::fromLatin1(info.param.to).replace(QLatin1Char('.'), QLatin1Char('_')).toStdString();
    return name;
}

} // namespace

class MigrationRoundTrip : public ::testing::TestWithParam<Route>
{
};

// Everything of a populated database, read by the source layout's reader and written by the
// target layout's writer into an empty database, is there again under the target's keys:
// nothing lost or added, every reference on the new keys.
TEST_P(MigrationRoundTrip, EveryRowArrivesUnderTheTargetsKeys)
{
    const Route route = GetParam();
    std::unique_ptr<MigrationDatabase> source;
    std::unique_ptr<MigrationDatabase> target;
    VX_PREPARE_MIGRATION_DATABASE(source, route.backend, QString::fromLatin1(route.from));
    VX_PREPARE_MIGRATION_DATABASE(target, route.backend, QString::fromLatin1(route.to));
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error)) << error.toStdString();
    // Keys of the target must differ from the source's for the check to mean anything.
    target->exec(QStringLiteral("DELETE FROM vireonix_treatingPhysicians"));
    // Inserting and deleting three rows moves the key counter on, because a delete does not rewind
    // it. The physicians that the migration writes then get other keys than in the source.
    for (int i = 0; i < 3; ++i)
        target->insert(QStringLiteral("vireonix_treatingPhysicians"), {QStringLiteral("treatingPhysicianName")},
                       {QStringLiteral("placeholder")}, QStringLiteral("treatingPhysicianID"));
    target->exec(QStringLiteral("DELETE FROM vireonix_treatingPhysicians"));

    // Default rows that only the target's layout brings are not the migration's.
    struct Named {
        const char* table;
        const char* column;
    };
    const Named named[] = {{"vireonix_markerTypes", "markerTypeName"},
                           {"vireonix_globalSettings", "settingKey"},
                           {"vireonix_montages", "montageName"}};
    // Collected before the migration, so that a row the migration itself invents is not taken for
    // a default row and still shows up as a difference.
    std::vector<QVariantList> targetOnly;
    for (const Named& n : named) {
        const QString sql = QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(n.column), QLatin1String(n.table));
        QStringList sourceNames;
        for (const QVariantList& row : source->rows(sql))
            sourceNames << row.value(0).toString();
        for (const QVariantList& row : target->rows(sql))
            if (!sourceNames.contains(row.value(0).toString()))
                targetOnly.push_back({QLatin1String(n.table), QLatin1String(n.column), row.value(0)});
    }

    // Both objects use connections inside source and target. Those are declared earlier and so
    // destroyed later, which keeps the connections alive long enough.
    auto reader = readerFor(QString::fromLatin1(route.from), &source->connection());
    auto writer = writerFor(QString::fromLatin1(route.to), &target->connection());
    ASSERT_TRUE(migrateEverything(*reader, *writer, source->connection(), target->connection(),
                                  QString::fromLatin1(route.to), &error))
        << error.toStdString();

    // Sessions of other plug-ins are not written (their rows only, in the fixture); layouts
    // before 2.2 write no "Somnograph" session either.
    source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'OtherPlugin'"));
    // This is done after the migration, so the reader has still met these sessions and the writer
    // has had the chance to leave them out.
    if (QString::fromLatin1(route.to) != QLatin1String("2.2"))
        source->exec(QStringLiteral("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'Somnograph'"));
    for (const QVariantList& row : targetOnly) {
        QSqlQuery remove(target->connection().database);
        remove.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(row[0].toString(), row[1].toString()));
        remove.addBindValue(row[2]);
        ASSERT_TRUE(remove.exec());
    }
    const QString differences = compareTables(source->connection(), target->connection());
    EXPECT_TRUE(differences.isEmpty()) << differences.toStdString();

    // The implant link of every patient points at its own implant row.
    const QList<QVariantList> links = target->rows(
        QStringLiteral("SELECT p.patientID, i.patientID FROM vireonix_patients p "
                       "INNER JOIN vireonix_implants i ON i.implantID = p.implantID"));
    // The inner join drops a patient whose implantID matches no implant. The fixture has three
    // patients with one implant each, so a count below 3 means a broken link.
    EXPECT_EQ(links.size(), 3);
    for (const QVariantList& link : links)
        EXPECT_EQ(link.value(0).toInt(), link.value(1).toInt());
    // Confirms that the placeholder rows had their effect. With equal keys on both sides, a
    // reference copied without translation would go unnoticed.
    EXPECT_NE(target->scalar(QStringLiteral("SELECT MIN(treatingPhysicianID) FROM vireonix_treatingPhysicians")).toInt(),
              source->scalar(QStringLiteral("SELECT MIN(treatingPhysicianID) FROM vireonix_treatingPhysicians")).toInt());
}

// For each backend the routes cover every layout onto itself and each single step up, from 2.0 to
// 2.1 and from 2.1 to 2.2.
INSTANTIATE_TEST_SUITE_P(Layouts, MigrationRoundTrip,
                         ::testing::Values(Route{MigrationBackend::Firebird, "2.0", "2.0"},
                                           Route{MigrationBackend::Firebird, "2.1", "2.1"},
                                           Route{MigrationBackend::Firebird, "2.2", "2.2"},
                                           Route{MigrationBackend::Firebird, "2.0", "2.1"},
                                           Route{MigrationBackend::Firebird, "2.1", "2.2"},
                                           Route{MigrationBackend::MariaDb, "2.0", "2.0"},
                                           Route{MigrationBackend::MariaDb, "2.1", "2.1"},
                                           Route{MigrationBackend::MariaDb, "2.2", "2.2"},
                                           Route{MigrationBackend::MariaDb, "2.0", "2.1"},
                                           Route{MigrationBackend::MariaDb, "2.1", "2.2"}),
                         routeName);
