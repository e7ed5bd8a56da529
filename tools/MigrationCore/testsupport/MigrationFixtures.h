#pragma once

#include <databaseconnector/DatabaseConn.h>
#include <testdatabase/TestDatabase.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class DatabaseReader_2_0;
class DatabaseWriter_2_0;

namespace vx::test {

enum class MigrationBackend { Firebird, MariaDb };

// An empty database of layout "2.0", "2.1" or "2.2" on embedded Firebird or the shared MariaDB
// server, with the creator's default rows, and a connection of its own for the tests' rows.
// Layout 2.0 is the 2.1 layout without patients.seizureTypes, with the metadata column named
// offset (a reserved word: quoted) and the version "2.0". An empty layout gives a database
// without tables.
class MigrationDatabase
{
public:
    MigrationDatabase(MigrationBackend backend, QString layout);
    ~MigrationDatabase();

    bool prepare(QString* error);
    MigrationBackend backend() const { return m_backend; }
    QString layout() const { return m_layout; }
    DatabaseConn& connection() { return m_connection; }
    const DBConnectionArgs& args() const { return m_args; }

    // The tests' own statements (never through the classes under test).
    QString exec(const QString& sql);
    int insert(const QString& table, const QStringList& fields, const QList<QVariant>& values,
               const QString& keyColumn = QString());
    QList<QVariantList> rows(const QString& sql, const QList<QVariant>& values = {});
    QVariant scalar(const QString& sql, const QList<QVariant>& values = {});
    // A trigger that raises an error on inserts into `table` whose `condition` (back-end SQL on
    // NEW) holds.
    QString failInserts(const QString& table, const QString& condition);
    QString dropFailure();

private:
    MigrationBackend m_backend;
    QString m_layout;
    std::unique_ptr<FirebirdTestDatabase> m_firebird;
    QString m_mariaName;
    DBConnectionArgs m_args;
    DatabaseConn m_connection;
    QString m_trigger;
};

// What the fixture put into a database (source keys).
struct MigrationFixture {
    int fullPatient = -1;      // every kind of row
    int patientWithoutSessions = -1;
    int otherPatient = -1;     // a few rows, left alone by removals of the others
    int pluginSession = -1;    // "VireonixPlugin" session of fullPatient
    int viewerSession = -1;    // "CorvaneVireonix"
    int sleepSession = -1;     // "Somnograph"
    int otherSession = -1;     // a session of another plug-in
    int montageWithReferences = -1;
    int markerOfUnknownType = -1;
};

// Rows of every table the readers touch, through bound inserts of the test connection.
// `blocks` rows in each result-block table and `markers` markers in the plug-in session.
bool populateMigrationFixture(MigrationDatabase& db, MigrationFixture& fixture, QString* error, int blocks = 250,
                              int markers = 120);

// Reads every patient, montage, marker type and the global data through `reader` and writes them
// through `writer` as a migrator does (montages and marker types matched by name); false with
// the failing class's error text.
bool migrateEverything(DatabaseReader_2_0& reader, DatabaseWriter_2_0& writer, DatabaseConn& source,
                       DatabaseConn& target, const QString& targetLayout, QString* error);

// The rows of each data table as a multiset of their non-key columns, keys replaced by the rows
// they point to (recursively); columns compared by name, the 2.0 name offset as
// timeSeriesOffset, columns only one side has must hold an empty value there. Empty when equal,
// else a description of the first differences.
QString compareTables(DatabaseConn& a, DatabaseConn& b);

// The canonical rows of one table (for single checks).
QStringList canonicalRows(DatabaseConn& db, const QString& table);

} // namespace vx::test
