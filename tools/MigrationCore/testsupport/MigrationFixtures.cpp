/*
 * Creates Firebird and MariaDB databases in a chosen layout, fills them with fixed content,
 * migrates one into another and compares two regardless of their keys.
 * MigrationDatabase::prepare() has to succeed first, because the other calls use the connection it
 * opens. FixtureWriter builds the content on top of insert() and remembers the first failure.
 * migrateEverything() maps marker types and montages before it touches patients, whose rows refer
 * to them. For the comparison, Snapshot loads the tables into memory and replaces each reference
 * with the content of the row it points to.
 */
#include "MigrationFixtures.h"

#include <databasecreator/DatabaseCreator.h>
#include <migrationcore/DatabaseReader_2_2.h>
#include <migrationcore/DatabaseWriter_2_2.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>

namespace vx::test {

namespace {

// Numbers the Qt connections opened here. Templates and test databases share it, because Qt would
// replace an open connection if its name were used again.
int g_connection = 0;

// The result is an error text, so an empty string means success. Callers test it with isEmpty().
QString execOn(QSqlDatabase& database, const QString& sql)
{
    QSqlQuery query(database);
    return query.exec(sql) ? QString() : query.lastError().text();
}

// Turns a fresh 2.1 layout into layout 2.0.
QString downgradeTo20(QSqlDatabase& database, bool firebird)
{
    // Both lists make the same three changes in each dialect. Firebird keeps the case of a quoted
    // name, so the column has to be written as "OFFSET" in quotes from then on, as metadata()
    // does. MariaDB's CHANGE COLUMN needs the type repeated, hence the FLOAT.
    const QStringList statements =
        firebird ? QStringList{QStringLiteral("ALTER TABLE vireonix_patients DROP seizureTypes"),
                               QStringLiteral("ALTER TABLE vireonix_timeSeriesMetaData ALTER COLUMN timeSeriesOffset TO \"OFFSET\""),
                               QStringLiteral("UPDATE vireonix_dbVersion SET version = '2.0'")}
                 : QStringList{QStringLiteral("ALTER TABLE vireonix_patients DROP COLUMN seizureTypes"),
                               QStringLiteral("ALTER TABLE vireonix_timeSeriesMetaData CHANGE COLUMN timeSeriesOffset `offset` FLOAT"),
                               QStringLiteral("UPDATE vireonix_dbVersion SET version = '2.0'")};
    // Stops at the first statement that fails and puts it in front of the message, so the caller
    // can tell which of the three it was.
    for (const QString& sql : statements) {
        const QString failure = execOn(database, sql);
        if (!failure.isEmpty())
            return sql + QStringLiteral(": ") + failure;
    }
    return QString();
}

// A Firebird file of each layout, made once per process and copied for each test.
QString firebirdTemplate(const QString& layout, QString* error)
{
    // Both maps live as long as the process and use the layout name as key. A failure is kept as
    // text, so later tests asking for the same layout get the same message.
    static std::map<QString, std::unique_ptr<FirebirdTestDatabase>> templates;
    static std::map<QString, QString> failures;
    // The reference stays valid while the maps grow, and assigning to templ fills the map entry.
    // The entry is set even if creation fails afterwards, so a failed layout is not attempted
    // again.
    auto& templ = templates[layout];
    if (!templ) {
        ensureFirebirdEnvironment();
        templ = std::make_unique<FirebirdTestDatabase>(QStringLiteral("template.FDB"));
        QString text;
        // Layout 2.0 is not created directly: it starts as 2.1 and is turned back by
        // downgradeTo20().
        const QString created = layout == QLatin1String("2.0") ? QStringLiteral("2.1") : layout;
        if (DatabaseCreator::createDatabaseLayout(created, templ->args(), text) != 0) {
            failures[layout] = QStringLiteral("template layout: ") + text;
        } else if (layout == QLatin1String("2.0")) {
            DatabaseConn connection;
            if (!connection.openDatabase(templ->args(), QStringLiteral("MigrationTemplate%1").arg(++g_connection), true))
                failures[layout] = connection.lastErrorText();
            else
                failures[layout] = downgradeTo20(connection.database, true);
            // The file is copied as a plain file later, so no connection may still be writing to
            // it at that point.
            connection.closeDatabase();
        }
    }
    // Looking up a layout without a failure inserts an empty text, which counts as success here.
    if (!failures[layout].isEmpty()) {
        if (error)
            *error = failures[layout];
        return QString();
    }
    return templ->filePath();
}

} // namespace

// Nothing is created yet. The database comes into being in prepare(), which can report an error.
MigrationDatabase::MigrationDatabase(MigrationBackend backend, QString layout)
    : m_backend(backend)
    , m_layout(std::move(layout))
{
}

// The body runs before the members are destroyed, so the connection is closed while the Firebird
// database object still exists.
MigrationDatabase::~MigrationDatabase()
{
    m_connection.closeDatabase();
}

// Takes one of three ways to the database and then opens the test's connection to it. An empty
// layout gives a database without tables, a Firebird layout is copied from the template, and a
// MariaDB layout is created on the server each time. It returns false at the first failure.
bool MigrationDatabase::prepare(QString* error)
{
    if (m_layout.isEmpty()) {
        // A database without tables.
        if (m_backend == MigrationBackend::Firebird) {
            m_firebird = std::make_unique<FirebirdTestDatabase>(QStringLiteral("vireonix_migration.FDB"));
            if (!m_firebird->create(error))
                return false;
            m_args = m_firebird->args();
        } else {
            MariaDbServer& server = MariaDbServer::shared();
            // The server is shared by the whole process, so each test database needs a name of its
            // own.
            m_mariaName = MariaDbServer::uniqueName(QStringLiteral("migration"));
            if (!server.createDatabase(m_mariaName, error))
                return false;
            m_args = server.args(m_mariaName);
        }
    } else if (m_backend == MigrationBackend::Firebird) {
        const QString templ = firebirdTemplate(m_layout, error);
        if (templ.isEmpty())
            return false;
        m_firebird = std::make_unique<FirebirdTestDatabase>(QStringLiteral("vireonix_migration.FDB"));
        // QFile::copy does not overwrite an existing file. That is why create() is not called in
        // this branch: the object supplies the path and the copy supplies the file.
        if (!QFile::copy(templ, m_firebird->filePath())) {
            if (error)
                *error = QStringLiteral("cannot copy the template");
            return false;
        }
        m_args = m_firebird->args();
    } else {
        MariaDbServer& server = MariaDbServer::shared();
        m_mariaName = MariaDbServer::uniqueName(QStringLiteral("migration"));
        if (!server.createDatabase(m_mariaName, error))
            return false;
        m_args = server.args(m_mariaName);
        QString text;
        // As with the Firebird template, 2.0 is created as 2.1 here. The downgrade has to wait
        // until the connection is open.
        const QString created = m_layout == QLatin1String("2.0") ? QStringLiteral("2.1") : m_layout;
        if (DatabaseCreator::createDatabaseLayout(created, m_args, text) != 0) {
            if (error)
                *error = QStringLiteral("layout: ") + text;
            return false;
        }
    }
    if (!m_connection.openDatabase(m_args, QStringLiteral("MigrationTest%1").arg(++g_connection), true)) {
        if (error)
            *error = m_connection.lastErrorText();
        return false;
    }
    // The check on the backend matters: a Firebird 2.0 database is a copy of a template that has
    // already been downgraded, and dropping seizureTypes a second time would fail.
    if (m_backend == MigrationBackend::MariaDb && m_layout == QLatin1String("2.0")) {
        const QString failure = downgradeTo20(m_connection.database, false);
        if (!failure.isEmpty()) {
            if (error)
                *error = failure;
            return false;
        }
    }
    return true;
}

// Returns the error text, or an empty string on success.
QString MigrationDatabase::exec(const QString& sql)
{
    return execOn(m_connection.database, sql);
}

// With a key column the result is the new key, without one it is 0, and a failed insert gives -2
// after a warning in the log. A result of -1 means that the insert was accepted but no key was
// reported.
int MigrationDatabase::insert(const QString& table, const QStringList& fields, const QList<QVariant>& values,
                              const QString& keyColumn)
{
    int key = -1;
    QString error;
    if (!m_connection.executeInsertQuery(table, !keyColumn.isEmpty(), keyColumn, fields, values, key, error)) {
        qWarning().noquote() << "fixture insert into" << table << "failed:" << error;
        return -2;
    }
    return keyColumn.isEmpty() ? 0 : key;
}

// The values are bound by position, in the order of the question marks. A failure comes back as a
// single row with one text cell, "PREPARE FAILED: " or "EXEC FAILED: " and the driver's message,
// so the cause appears where the result is printed.
QList<QVariantList> MigrationDatabase::rows(const QString& sql, const QList<QVariant>& values)
{
    QList<QVariantList> out;
    QSqlQuery query(m_connection.database);
    if (!query.prepare(sql)) {
        out << QVariantList{QStringLiteral("PREPARE FAILED: ") + query.lastError().text()};
        return out;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        out << QVariantList{QStringLiteral("EXEC FAILED: ") + query.lastError().text()};
        return out;
    }
    while (query.next()) {
        QVariantList row;
        for (int i = 0; i < query.record().count(); ++i)
            row << query.value(i);
        out << row;
    }
    return out;
}

// Takes the first cell of the first row and gives an invalid QVariant if the query returns no row.
QVariant MigrationDatabase::scalar(const QString& sql, const QList<QVariant>& values)
{
    const QList<QVariantList> all = rows(sql, values);
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

// Installs a trigger that makes inserts into the table fail where the condition holds. The
// condition goes into the trigger body as SQL, so it can refer to the new row. The trigger name is
// fixed, so dropFailure() has to run before a second trigger is installed in the same database.
QString MigrationDatabase::failInserts(const QString& table, const QString& condition)
{
    m_trigger = QStringLiteral("vx_migration_fail");
    if (m_backend == MigrationBackend::Firebird) {
        // Firebird can only raise an exception that exists by name. dropFailure() removes the
        // trigger alone, so on a second use this statement fails, its result is ignored, and the
        // earlier exception serves again.
        exec(QStringLiteral("CREATE EXCEPTION vx_migration_injected 'injected failure'"));
        // Position 10 lets triggers with a lower position run first, so the condition sees the
        // values they have set.
        return exec(QStringLiteral("CREATE TRIGGER ") + m_trigger + QStringLiteral(" FOR ") + table
                    + QStringLiteral(" ACTIVE BEFORE INSERT POSITION 10 AS BEGIN IF (") + condition
                    + QStringLiteral(") THEN EXCEPTION vx_migration_injected; END"));
    }
    // SQLSTATE 45000 is the standard's general state for a condition raised by the user.
    // Signalling it before the insert makes the statement fail.
    return exec(QStringLiteral("CREATE TRIGGER ") + m_trigger + QStringLiteral(" BEFORE INSERT ON ") + table
                + QStringLiteral(" FOR EACH ROW BEGIN IF (") + condition
                + QStringLiteral(") THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected failure'; END IF; END"));
}

// Relies on failInserts() having stored the trigger name.
QString MigrationDatabase::dropFailure()
{
    return exec(QStringLiteral("DROP TRIGGER ") + m_trigger);
}

// ---- the fixture ----

namespace {

// Makes repeatable binary content: seed 1 begins with 131, 138, 145. Because 131 is odd, 256
// consecutive seeds all begin with a different byte, so blocks that got swapped are noticed. Even
// 64 bytes span 63 * 7 = 441, which passes through the control characters, so valueText() treats
// them as binary and not as text.
QByteArray bytes(int seed, int size)
{
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((seed * 131 + i * 7) & 0xff);
    return data;
}

// Adds fixture rows to one database and spares the callers a check after each insert. Once failure
// is set, add() does nothing more, so a whole series of calls can run and be checked once at the
// end.
struct FixtureWriter {
    MigrationDatabase& db;
    QString failure;

    // True for 2.1 and for 2.2, since it asks whether the layout is anything but 2.0. Columns that
    // came with 2.1 are still there in 2.2.
    bool layout21() const { return db.layout() != QLatin1String("2.0"); }
    bool layout22() const { return db.layout() == QLatin1String("2.2"); }

    // Fields and values are matched by position and need the same length. After a failure it
    // returns -1 at once, so rows that would refer to a missing parent are never attempted and the
    // first error is the one reported.
    int add(const QString& table, QStringList fields, QList<QVariant> values, const QString& key = QString())
    {
        if (!failure.isEmpty())
            return -1;
        const int id = db.insert(table, fields, values, key);
        // With a key column both -1 and -2 are failures, since later rows need the key. Without
        // one, only the -2 tested next can occur as a failure.
        if (id < 0 && !key.isEmpty())
            failure = QStringLiteral("insert into ") + table + QStringLiteral(" failed");
        if (id == -2)
            failure = QStringLiteral("insert into ") + table + QStringLiteral(" failed");
        return id;
    }

    int physician(const QString& name)
    {
        return add(QStringLiteral("vireonix_treatingPhysicians"), {QStringLiteral("treatingPhysicianName")}, {name},
                   QStringLiteral("treatingPhysicianID"));
    }

    // Patient and implant refer to each other, so the patient goes in first without its implant,
    // the implant follows with the patient's key, and an update closes the circle. The apostrophe
    // in the comment text makes sure that values with quotes survive the migration.
    int patient(const QString& label, const QString& first, const QString& last, int physicianID)
    {
        QStringList fields{"GUID",      "treatingPhysicianID", "patientLabel",       "firstName",       "lastName",
                           "birthDate", "sex",                 "recordingStartDate", "connectionState", "patientErrorState",
                           "comment",   "updateTimeStamp",     "isFinished"};
        QList<QVariant> values{QStringLiteral("guid-") + label, physicianID, label, first, last,
                               QStringLiteral("1980-02-03"), 1, QStringLiteral("2026-03-14 20:00:00"), 2, 0,
                               QStringLiteral("it's ") + label, QStringLiteral("2026-03-15 08:00:00"), 0};
        // The column does not exist in layout 2.0, so field and value are appended together or not
        // at all.
        if (layout21()) {
            fields << "seizureTypes";
            values << QStringLiteral("focal;") + label;
        }
        const int id = add(QStringLiteral("vireonix_patients"), fields, values, QStringLiteral("patientID"));
        const int implant = add(QStringLiteral("vireonix_implants"),
                                {"patientID", "implantIDHalden", "startTimeOfFileLastReceived", "usedUntilDateTime",
                                 "implantLocation", "implantOrientation"},
                                {id, QStringLiteral("IMP-") + label, QStringLiteral("2026-03-14 21:00:00"),
                                 QStringLiteral("2026-04-01 00:00:00"), 2, 1},
                                QStringLiteral("implantID"));
        // Skipped after a failure, because the keys would then be -1.
        if (failure.isEmpty())
            db.exec(QStringLiteral("UPDATE vireonix_patients SET implantID = %1 WHERE patientID = %2").arg(implant).arg(id));
        return id;
    }

    // The number n varies the row so that no two look alike for one patient. For n = 7 the start
    // time is 20:07:00 and the file is recording_7.edf.
    void fileAssociation(int patientID, int n)
    {
        QStringList fields{"patientID",      "filepath",     "startTime",       "modality",
                           "samplingRate",   "numberOfSamples", "channelLabels", "channelTypes",
                           "referenceLabels", "isManuallyImported", "importHostName", "cacheState",
                           "calculationState", "numberHTTPPackages"};
        QList<QVariant> values{patientID,
                               QStringLiteral("/data/p%1/recording_%2.edf").arg(patientID).arg(n),
                               QStringLiteral("2026-03-14 20:%1:00").arg(n % 60, 2, 10, QLatin1Char('0')),
                               QStringLiteral("EEG"),
                               QStringLiteral("207.03125"),
                               1000 + n,
                               QStringLiteral("P-C;D-C"),
                               QStringLiteral("EEG;EEG"),
                               QStringLiteral("C"),
                               n % 2,
                               QStringLiteral("host-%1").arg(n),
                               2,
                               n % 3,
                               n};
        // These two columns are written for layout 2.2 only.
        if (layout22()) {
            fields << "unavailableForHost" << "calculationStateSleep";
            values << QStringLiteral("flag-%1").arg(n) << n % 4;
        }
        add(QStringLiteral("vireonix_fileassociations"), fields, values);
    }

    // The patient's key is stored twice, as a number and as text. The comparer resolves both as
    // references, so a migration that translates just one of them is caught.
    int session(int patientID, const QString& plugin)
    {
        return add(QStringLiteral("vireonix_SessionsWorkedUp"),
                   {"patientID", "patientIDString", "pluginName", "processedBegin", "processedEnd", "isCalculating",
                    "stillAliveTimeStamp", "lastResultTimeStamp", "referenceElectrode", "pluginInfoVersionID",
                    "parameterBlocks"},
                   {patientID, QString::number(patientID), plugin, QStringLiteral("2026-03-14 20:00:00"),
                    QStringLiteral("2026-03-15 08:00:00"), 0, QStringLiteral("2026-03-15 08:01:00"),
                    QStringLiteral("2026-03-15 08:02:00"), QStringLiteral("C"), QStringLiteral("2.2.0-") + plugin,
                    QStringLiteral("<blocks plugin=\"") + plugin + QStringLiteral("\"/>")},
                   QStringLiteral("sessionWorkUpID"));
    }

    // The number n decides time, flags and rating. For n = 500 the minute is 500 / 60 = 8 and the
    // second 500 % 60 = 20, so the marker runs from 21:08:20.000 to 21:08:20.500. A montageID of
    // -1 stands for a marker without a montage.
    int marker(int sessionID, int typeID, int montageID, int n)
    {
        QStringList fields{"markertypeid", "montageid", "sessionWorkUpId", "beginTime",  "endTime",
                           "comment",      "visible",   "deleted",         "channelInfo", "creationtimeStamp",
                           "isFromFile",   "rating",    "selectionTimeDuration"};
        QList<QVariant> values{typeID,
                               montageID,
                               sessionID,
                               QStringLiteral("2026-03-14 21:%1:%2.000").arg(n / 60 % 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0')),
                               QStringLiteral("2026-03-14 21:%1:%2.500").arg(n / 60 % 60, 2, 10, QLatin1Char('0')).arg(n % 60, 2, 10, QLatin1Char('0')),
                               QStringLiteral("marker %1 of session %2").arg(n).arg(sessionID),
                               n % 2,
                               n % 5 == 0 ? 1 : 0,
                               QStringLiteral("ch%1").arg(n % 2),
                               QStringLiteral("2026-03-15 09:00:%1").arg(n % 60, 2, 10, QLatin1Char('0')),
                               n % 3 == 0 ? 1 : 0,
                               n % 4,
                               0.25 * n};
        // The sleep stage columns are written for layout 2.2 only. The algorithm's value cycles
        // through N1, N2 and N3.
        if (layout22()) {
            fields << "sleepStageAlgorithm" << "sleepStageUser";
            values << QStringLiteral("N%1").arg(n % 3 + 1) << (n % 2 ? QStringLiteral("REM") : QString(""));
        }
        return add(QStringLiteral("vireonix_markers"), fields, values, QStringLiteral("markerid"));
    }

    // Builds the chain from marker to image info to images. The info row has to come first,
    // because the images carry its key.
    void images(int markerID, int n, bool spectrogram)
    {
        const int info = add(QStringLiteral("vireonix_EEGImageInfos"),
                             {"markerID", "filterNotch", "filterHP", "filterLP", "montageName", "xEEGResolution",
                              "yEEGResolution"},
                             {markerID, QStringLiteral("50"), QStringLiteral("0.5"), QStringLiteral("70"),
                              QStringLiteral("Fixture Bipolar %1").arg(n), QStringLiteral("30"), QStringLiteral("70")},
                             QStringLiteral("eegImageInfoID"));
        // The two images differ in content and in size, 300 and 301 bytes, so a swapped order
        // shows.
        for (int order = 0; order < 2; ++order)
            add(QStringLiteral("vireonix_EEGImages"), {"eegImageInfoID", "orderIdx", "image"},
                {info, order, bytes(n * 10 + order, 300 + order)});
        if (spectrogram)
            add(QStringLiteral("vireonix_spectrogramImages"), {"markerID", "image"}, {markerID, bytes(n + 77, 200)});
    }

    // The block with timeIdx i holds bytes(seed + i, 64), which ties the content to its position.
    // With a count of 40 the first row inserted has timeIdx 39.
    void blocks(const char* table, int sessionID, int count, int seed)
    {
        for (int i = count - 1; i >= 0; --i) // descending: readers must sort
            add(QLatin1String(table), {"sessionWorkUpID", "timeIdx", "result"}, {sessionID, i, bytes(seed + i, 64)});
    }

    // Fields and values grow side by side and have to stay in step. The values list starts with
    // one entry more than the fields: the last one, 1.5 + n, belongs to the offset column, whose
    // name is added next.
    void metadata(int sessionID, int n)
    {
        QStringList fields{"sessionWorkUpID", "lastRecordIndex", "startTime", "channelLabels", "samplingRate", "scaling"};
        QList<QVariant> values{sessionID, 100 + n, QStringLiteral("2026-03-14 20:00:00"), QStringLiteral("P-C;D-C"),
                               256.0 + n, 0.5, 1.5 + n};
        // The name of this column depends on layout and backend. In 2.0 it is the quoted name that
        // downgradeTo20() created, in later layouts timeSeriesOffset.
        fields << (!layout21() ? (db.backend() == MigrationBackend::Firebird ? QStringLiteral("\"OFFSET\"")
                                                                              : QStringLiteral("`offset`"))
                               : QStringLiteral("timeSeriesOffset"));
        // Has to stand between the offset and samplesPerRecord in both lists, or the values after
        // it would land in the wrong columns.
        if (layout22()) {
            fields << "defaultValue";
            values << -1.0 - n;
        }
        fields << "samplesPerRecord" << "storageDataType" << "rowMajor" << "timeIsHorizontal" << "appSpecificInfo";
        values << 250 << QStringLiteral("float") << 1 << 0 << QStringLiteral("series-%1").arg(n);
        add(QStringLiteral("vireonix_timeSeriesMetaData"), fields, values);
    }

    int markerType(const QString& name, const QString& color)
    {
        return add(QStringLiteral("vireonix_markerTypes"), {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                   {name, 0, color, QStringLiteral("range")}, QStringLiteral("markertypeid"));
    }
};

} // namespace

// Inserts parents before their children, because each child needs a key that the database has just
// handed out. There are three patients: one with sessions and results, one without sessions, and a
// third with a small session of its own. The keys are passed back through fixture.
bool populateMigrationFixture(MigrationDatabase& db, MigrationFixture& fixture, QString* error, int blockCount,
                              int markerCount)
{
    FixtureWriter w{db, QString()};
    const int seizureType = w.markerType(QStringLiteral("Fixture-Seizure"), QStringLiteral("#aa0000"));
    const int spikeType = w.markerType(QStringLiteral("Fixture_Spike"), QStringLiteral("#00aa00"));

    // A montage whose references sort one way by id and the other by name, and one without any.
    const int montage = w.add(QStringLiteral("vireonix_montages"),
                              {"montageOrder", "montageDeleted", "montageName", "montageDescription", "montageEnabled"},
                              {40, 0, QStringLiteral("Fixture Bipolar"), QStringLiteral("two references"), QStringLiteral("1")},
                              QStringLiteral("montageID"));
    const int refZ = w.add(QStringLiteral("vireonix_montageReferences"),
                           {"montageID", "referenceDeleted", "referenceName", "referenceType", "referenceElectrodes"},
                           {montage, 0, QStringLiteral("Z-reference"), QStringLiteral("common"), QStringLiteral("C")},
                           QStringLiteral("referenceID"));
    const int refA = w.add(QStringLiteral("vireonix_montageReferences"),
                           {"montageID", "referenceDeleted", "referenceName", "referenceType", "referenceElectrodes"},
                           {montage, 0, QStringLiteral("A-reference"), QStringLiteral("average"), QStringLiteral("P;D")},
                           QStringLiteral("referenceID"));
    // Each signal type has its own scaling, so a chain that ends up on the wrong one changes the
    // comparison.
    const int eeg = w.add(QStringLiteral("vireonix_signalTypes"), {"montageID", "signalTypeDeleted", "signalType", "scaling"},
                          {montage, 0, QStringLiteral("EEG"), 1.0}, QStringLiteral("signalTypesID"));
    const int emg = w.add(QStringLiteral("vireonix_signalTypes"), {"montageID", "signalTypeDeleted", "signalType", "scaling"},
                          {montage, 0, QStringLiteral("EMG"), 0.5}, QStringLiteral("signalTypesID"));
    const QStringList chainFields{"montageID", "montageChainOrder", "montageChainDeleted", "montageChainType",
                                  "montageChainElectrodes", "montageChainReference", "montageChainSignalType",
                                  "montageChainColor"};
    w.add(QStringLiteral("vireonix_montageChains"), chainFields,
          {montage, 0, 0, QStringLiteral("bipolar"), QStringLiteral("P-C"), refZ, eeg, QStringLiteral("#000000")});
    w.add(QStringLiteral("vireonix_montageChains"), chainFields,
          {montage, 1, 0, QStringLiteral("bipolar"), QStringLiteral("D-C"), refA, emg, QStringLiteral("#0000ff")});
    // The 0 stands for a chain without a reference. It matches no row in the references table, so
    // the comparer sees it as plain text that has to be the same on both sides.
    w.add(QStringLiteral("vireonix_montageChains"), chainFields,
          {montage, 2, 0, QStringLiteral("bipolar"), QStringLiteral("P-D"), 0, eeg, QStringLiteral("#ff0000")});
    const int plain = w.add(QStringLiteral("vireonix_montages"),
                            {"montageOrder", "montageDeleted", "montageName", "montageDescription", "montageEnabled"},
                            {41, 0, QStringLiteral("Fixture Plain"), QString(""), QStringLiteral("0")},
                            QStringLiteral("montageID"));
    // This montage also has a signal type called EEG, but with scaling 2.0 where the first has
    // 1.0. Matching signal types by name across montages would therefore mix up the two.
    const int plainType = w.add(QStringLiteral("vireonix_signalTypes"),
                                {"montageID", "signalTypeDeleted", "signalType", "scaling"},
                                {plain, 0, QStringLiteral("EEG"), 2.0}, QStringLiteral("signalTypesID"));
    w.add(QStringLiteral("vireonix_montageChains"), chainFields,
          {plain, 0, 0, QStringLiteral("referential"), QStringLiteral("P"), 0, plainType, QStringLiteral("#00ff00")});

    // The full patient.
    const int physician = w.physician(QStringLiteral("Dr. Ada_Lind"));
    // The quote in the last name has to pass through the reader and the writer unchanged.
    const int full = w.patient(QStringLiteral("PX-1"), QStringLiteral("Ana"), QStringLiteral("O'Neill"), physician);
    w.add(QStringLiteral("vireonix_Reports"),
          {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd",
           "reportedBy", "indicationForTesting", "summaryOfFinding", "diagnosticSignificance", "clinicalComments"},
          {full, QStringLiteral("2026-03-01"), QStringLiteral("2026-03-07"), QStringLiteral("2026-03-08"),
           QStringLiteral("2026-03-14"), QStringLiteral("Dr. Reporter"), QStringLiteral("seizures?"),
           QStringLiteral("none"), QStringLiteral("low"), QStringLiteral("follow up")});
    w.add(QStringLiteral("vireonix_systemreportfiles"),
          {"patientID", "filepath", "downloadTime", "cacheState", "numberHTTPPackages"},
          {full, QStringLiteral("reports/system_px1.zip"), QStringLiteral("2026-03-15 10:00:00"), 1, 3});
    for (int n = 0; n < 3; ++n)
        w.fileAssociation(full, n);

    const int pluginSession = w.session(full, QStringLiteral("VireonixPlugin"));
    for (int n = 0; n < markerCount; ++n) {
        // Odd numbers get the spike type and even ones the seizure type, and every third marker
        // has no montage. Marker 0 is a seizure without a montage, marker 1 a spike with one,
        // marker 2 a seizure with one.
        const int id = w.marker(pluginSession, n % 2 ? spikeType : seizureType, n % 3 == 0 ? -1 : montage, n);
        // The first three markers cover both types and the case without a montage, which is enough
        // for the image tables.
        if (n < 3)
            w.images(id, n, true);
        // With 30 markers this adds rows for n = 0, 10 and 20, whose ACNSMT2 values are 0, 1 and
        // 2. The row refers to the session and also to the marker just inserted.
        if (n % 10 == 0)
            w.add(QStringLiteral("vireonix_ACNSMarkers"),
                  {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                  {pluginSession, id, 10.5 + n, 12.25 + n, QString::number(n % 3)});
    }
    w.blocks("vireonix_Freqtrend", pluginSession, blockCount, 1);
    w.blocks("vireonix_aEEGResults", pluginSession, blockCount, 2);
    // Two metadata rows in one session, with different numbers, show whether the migration carries
    // over more than one.
    w.metadata(pluginSession, 0);
    w.metadata(pluginSession, 1);

    const int viewerSession = w.session(full, QStringLiteral("CorvaneVireonix"));
    // These markers use the plain montage, and their numbers start at 500 so that their times
    // differ from those of the plug-in session.
    for (int n = 0; n < 3; ++n)
        w.marker(viewerSession, seizureType, n == 0 ? -1 : plain, 500 + n);

    // The session row is written in every layout, but its results and its marker only in 2.2.
    const int sleepSession = w.session(full, QStringLiteral("Somnograph"));
    if (w.layout22()) {
        w.blocks("vireonix_sleepResults", sleepSession, blockCount, 3);
        // The two nights run from the 14th to the 15th and from the 15th to the 16th. The day is
        // put together from the prefix 1 and the digit 4 + n or 5 + n.
        for (int n = 0; n < 2; ++n)
            w.add(QStringLiteral("vireonix_nocturnalSleeps"),
                  {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                  {sleepSession, QStringLiteral("2026-03-1%1 23:00:00").arg(4 + n),
                   QStringLiteral("2026-03-1%1 06:30:00").arg(5 + n), 10 + n, 20, 30, 40, 50, n});
        w.marker(sleepSession, seizureType, -1, 900);
        w.metadata(sleepSession, 5);
    }
    // This session gets no rows in other tables, so leaving it out of a migration affects a single
    // row.
    const int otherSession = w.session(full, QStringLiteral("OtherPlugin"));

    // A patient without any session, and one more that removals must leave alone.
    const int bare = w.patient(QStringLiteral("PX-2"), QStringLiteral("Ben"), QStringLiteral("Berg"),
                               w.physician(QStringLiteral("Dr. Bo Berg")));
    w.fileAssociation(bare, 7);
    // Shares its physician with the full patient. If the migration wrote that physician twice, the
    // physicians table would have one row too many.
    const int other = w.patient(QStringLiteral("PX-3"), QStringLiteral("Cleo"), QStringLiteral("Cruz"), physician);
    w.fileAssociation(other, 8);
    const int otherPatientSession = w.session(other, QStringLiteral("VireonixPlugin"));
    const int otherMarker = w.marker(otherPatientSession, seizureType, montage, 700);
    w.images(otherMarker, 9, true);
    // Two blocks with seed 9, independent of blockCount.
    w.blocks("vireonix_aEEGResults", otherPatientSession, 2, 9);

    w.add(QStringLiteral("vireonix_globalSettings"), {"settingKey", "settingValue"},
          {QStringLiteral("FixtureKey"), QStringLiteral("fixture value")});
    // The log holds the patient's key as text, and the comparer does not list it as a reference.
    // The source's number therefore has to arrive unchanged, even where the patient has a new key.
    w.add(QStringLiteral("vireonix_transactionLog"), {"patientID", "logTimeStamp", "logWindowsUser", "logMsg"},
          {QString::number(full), QStringLiteral("2026-03-15 11:00:00"), QStringLiteral("clinician"),
           QStringLiteral("encoded message 1")});
    w.add(QStringLiteral("vireonix_transactionLog"), {"patientID", "logTimeStamp", "logWindowsUser", "logMsg"},
          {QString::number(other), QStringLiteral("2026-03-15 11:05:00"), QStringLiteral("clinician"),
           QStringLiteral("encoded message 2")});

    // The one place where a failed insert is reported. In that case fixture keeps whatever it held
    // before.
    if (!w.failure.isEmpty()) {
        if (error)
            *error = w.failure;
        return false;
    }
    fixture.fullPatient = full;
    fixture.patientWithoutSessions = bare;
    fixture.otherPatient = other;
    fixture.pluginSession = pluginSession;
    fixture.viewerSession = viewerSession;
    fixture.sleepSession = sleepSession;
    fixture.otherSession = otherSession;
    fixture.montageWithReferences = montage;
    return true;
}

// ---- the migration of everything, as a migrator runs it ----

namespace {

// The record follows the target's layout, because the writer for that layout is what consumes it.
// The reader fills it through the base type.
std::unique_ptr<s_Vireonix_Patient_2_0> patientRecord(const QString& layout)
{
    if (layout == QLatin1String("2.2"))
        return std::make_unique<s_Vireonix_Patient_2_2>();
    if (layout == QLatin1String("2.1"))
        return std::make_unique<s_Vireonix_Patient_2_1>();
    return std::make_unique<s_Vireonix_Patient_2_0>();
}

} // namespace

// Copies in the order of the references: marker types and montages first, then each patient with
// the finished key maps, then settings and log. It ends at the first failure with false and the
// text in error.
bool migrateEverything(DatabaseReader_2_0& reader, DatabaseWriter_2_0& writer, DatabaseConn& source,
                       DatabaseConn& target, const QString& targetLayout, QString* error)
{
    (void)source;
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // The target is asked only for its names and whether its log is empty, so the base reader does
    // for all target layouts.
    DatabaseReader_2_0 targetReader(&target);
    // Marker types and montages are matched by name, and copied once where the target lacks them.
    auto mapByName = [&](const std::map<QString, int>& sourceIds, const std::map<QString, int>& targetIds,
                         std::map<int, int>& map, const auto& copy) {
        // A name found in the target keeps the target's key, otherwise copy() writes the row and
        // sets newID. If a type has key 12 in the source and 4 in the target, the map gets 12 ->
        // 4. After success each source key has an entry.
        for (const auto& entry : sourceIds) {
            const auto existing = targetIds.find(entry.first);
            int newID = existing != targetIds.end() ? existing->second : -1;
            if (existing == targetIds.end() && !copy(entry.second, newID))
                return false;
            map[entry.second] = newID;
        }
        return true;
    };
    std::map<int, int> typeMap;
    std::map<QString, int> sourceTypes;
    std::map<QString, int> targetTypes;
    // These calls return 0 on success. Both error texts are joined, as either side may have
    // failed.
    if (reader.readAllMarkerTypes(sourceTypes) != 0 || targetReader.readAllMarkerTypes(targetTypes) != 0)
        return fail(reader.errorText + targetReader.errorText);
    QString copyError;
    // Runs only for names the target lacks. The writer sets newID, which mapByName then enters in
    // the map.
    const auto copyType = [&](int id, int& newID) {
        s_Vireonix_markerType_2_0 record;
        if (reader.readMarkerType(id, record) != 0 || writer.writeMarkerTypes(newID, record) != 0) {
            copyError = reader.errorText + writer.errorText;
            return false;
        }
        return true;
    };
    if (!mapByName(sourceTypes, targetTypes, typeMap, copyType))
        return fail(copyError);
    // Starts with -1 mapped to itself, because -1 marks a marker without a montage and has to stay
    // -1 in the target.
    std::map<int, int> montageMap{{-1, -1}};
    std::map<QString, int> sourceMontages;
    std::map<QString, int> targetMontages;
    int maxOrder = 0;
    // maxOrder is only there because the call requires it; the value is not used afterwards.
    if (reader.readAllMontages(sourceMontages, maxOrder) != 0 || targetReader.readAllMontages(targetMontages, maxOrder) != 0)
        return fail(reader.errorText + targetReader.errorText);
    const auto copyMontage = [&](int id, int& newID) {
        s_Vireonix_montage_2_0 record;
        if (reader.readMontage(id, record) != 0 || writer.writeMontages(newID, record) != 0) {
            copyError = reader.errorText + writer.errorText;
            return false;
        }
        return true;
    };
    if (!mapByName(sourceMontages, targetMontages, montageMap, copyMontage))
        return fail(copyError);
    std::vector<int> ids;
    // Unlike the neighbouring calls, this one returns true on success and not 0.
    if (!reader.readPatientIDs(ids))
        return fail(reader.errorText);
    for (const int id : ids) {
        // A new record for each patient, so nothing from the previous one remains in it.
        std::unique_ptr<s_Vireonix_Patient_2_0> patient = patientRecord(targetLayout);
        patient->patientID = id;
        if (reader.readFullPatient(*patient, MigrationProgress()) != 0)
            return fail(QStringLiteral("read patient %1: ").arg(id) + reader.errorText);
        s_PatientMigrationPlan plan;
        plan.sourcePatientID = id;
        // The maps are copied into each patient's plan, so montageMap and typeMap stay as they
        // were built, whatever the writer does with its copies.
        plan.idMaps->montageIdMap = montageMap;
        plan.idMaps->markerTypeIdMap = typeMap;
        if (writer.writePatientData(*patient, plan, MigrationProgress()) != 0)
            return fail(QStringLiteral("write patient %1: ").arg(id) + writer.errorText);
    }
    s_Vireonix_globalInformation_2_0 global;
    bool targetLogEmpty = false;
    // The log's state has to be read before writeTransactionLog(), since it decides whether the
    // source's entries are loaded at all.
    if (reader.readGlobalSettings(global) != 0 || targetReader.isTransactionLogEmpty(targetLogEmpty) != 0)
        return fail(reader.errorText + targetReader.errorText);
    // If the target already has log entries, none are read from the source, and the write below
    // gets no entries from it.
    if (targetLogEmpty && reader.readTransactionLogEntries(global.transactionLog) != 0)
        return fail(reader.errorText);
    if (writer.writeGlobalSettings(global) != 0 || writer.writeTransactionLog(global) != 0)
        return fail(writer.errorText);
    return true;
}

// ---- the comparer ----

namespace {

// Tells the comparer how to read a table: the key column is left out of the comparison, and the
// columns in references are followed to the row they name. Column names are in lower case, because
// Snapshot::load() converts them before looking them up.
struct TableInfo {
    const char* name;
    const char* key;
    std::map<QString, QString> references; // column (lower case) -> table
};

// The list is built once and never changed. LoadedTable keeps pointers to its elements, so adding
// entries at run time would leave those pointers dangling. The order of the entries is also the
// order of the report.
const std::vector<TableInfo>& dataTables()
{
    static const std::vector<TableInfo> tables{
        {"vireonix_treatingPhysicians", "treatingphysicianid", {}},
        {"vireonix_patients", "patientid", {{"treatingphysicianid", "vireonix_treatingPhysicians"}, {"implantid", "vireonix_implants"}}},
        {"vireonix_implants", "implantid", {{"patientid", "vireonix_patients"}}},
        {"vireonix_fileassociations", "fileassocid", {{"patientid", "vireonix_patients"}}},
        {"vireonix_systemreportfiles", "fileassocid", {{"patientid", "vireonix_patients"}}},
        {"vireonix_Reports", "reportid", {{"patientid", "vireonix_patients"}}},
        {"vireonix_SessionsWorkedUp", "sessionworkupid",
         {{"patientid", "vireonix_patients"}, {"patientidstring", "vireonix_patients"}}},
        {"vireonix_markerTypes", "markertypeid", {}},
        {"vireonix_montages", "montageid", {}},
        {"vireonix_signalTypes", "signaltypesid", {{"montageid", "vireonix_montages"}}},
        {"vireonix_montageReferences", "referenceid", {{"montageid", "vireonix_montages"}}},
        {"vireonix_montageChains", "montagechainid",
         {{"montageid", "vireonix_montages"},
          {"montagechainreference", "vireonix_montageReferences"},
          {"montagechainsignaltype", "vireonix_signalTypes"}}},
        {"vireonix_markers", "markerid",
         {{"markertypeid", "vireonix_markerTypes"},
          {"montageid", "vireonix_montages"},
          {"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_EEGImageInfos", "eegimageinfoid", {{"markerid", "vireonix_markers"}}},
        {"vireonix_EEGImages", "imageid", {{"eegimageinfoid", "vireonix_EEGImageInfos"}}},
        {"vireonix_spectrogramImages", "spectrogramimageid", {{"markerid", "vireonix_markers"}}},
        {"vireonix_ACNSMarkers", "markerid",
         {{"sessionworkupid", "vireonix_SessionsWorkedUp"}, {"textmarkerid", "vireonix_markers"}}},
        {"vireonix_aEEGResults", "resultid", {{"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_Freqtrend", "resultid", {{"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_sleepResults", "resultid", {{"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_nocturnalSleeps", "resultid", {{"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_timeSeriesMetaData", "entryid", {{"sessionworkupid", "vireonix_SessionsWorkedUp"}}},
        {"vireonix_globalSettings", "settingid", {}},
        {"vireonix_transactionLog", "transactionlogid", {}},
    };
    return tables;
}

// Columns that later layouts added: left out of a row where empty.
bool laterLayoutColumn(const QString& column)
{
    // A row moved from 2.0 to 2.1 has seizureTypes in the target but not in the source. Dropping
    // the empty column makes the two rows equal, while a filled one still counts. The names are
    // compared in lower case.
    static const QStringList columns{"seizuretypes",        "unavailableforhost", "calculationstatesleep",
                                     "sleepstagealgorithm", "sleepstageuser",     "defaultvalue"};
    return columns.contains(column);
}

// Brings a value into a form that is the same for both backends. Null and empty text become equal,
// and blanks at the ends do not count.
QString valueText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    if (value.type() == QVariant::ByteArray) {
        const QByteArray data = value.toByteArray();
        if (data.isEmpty())
            return QString(); // an empty text blob is an empty text
        // Text blobs (Firebird) compare as their text, binary columns by size and hash.
        bool text = true;
        // The cast is needed where char is signed: a UTF-8 byte such as 0xC3 would be negative,
        // fall below 0x20 and turn a text with umlauts into binary data.
        for (const char c : data)
            if ((unsigned char)c < 0x20 && c != '\n' && c != '\t' && c != '\r')
                text = false;
        if (text)
            return QString::fromUtf8(data).trimmed();
        // Size and hash keep a report line short, and two different images still give different
        // texts.
        return QStringLiteral("bytes:%1:").arg(data.size())
               + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    }
    // Seven digits are about what a single-precision column holds. A 0.1 stored as float and read
    // back as 0.100000001490116 becomes "0.1" again.
    if (value.type() == QVariant::Double)
        return QString::number(value.toDouble(), 'g', 7);
    return value.toString().trimmed();
}

// A table in memory. The cell row[i] belongs to columns[i], and rowByKey leads from a key's text
// to the position in rows.
struct LoadedTable {
    const TableInfo* info = nullptr;
    QStringList columns;                    // lower case, offset -> timeseriesoffset
    std::vector<QVariantList> rows;
    std::map<QString, size_t> rowByKey;     // key text -> row
};

// Holds one database's tables and turns their rows into text without keys. load() has to run
// first; after that no further SQL is needed. A table that could not be read has no entry in
// tables.
struct Snapshot {
    std::map<QString, LoadedTable> tables;
    std::map<std::pair<QString, size_t>, QString> memo;

    bool load(DatabaseConn& db)
    {
        for (const TableInfo& info : dataTables()) {
            QSqlQuery query(db.database);
            // The rows are read once from front to back, so the driver need not keep them for
            // going back.
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT * FROM ") + QLatin1String(info.name)))
                continue; // a table the layout does not have
            // The entry is made even if the table has no rows, which keeps an empty table apart
            // from a missing one.
            LoadedTable& table = tables[QLatin1String(info.name)];
            table.info = &info;
            const QSqlRecord record = query.record();
            int keyIndex = -1;
            for (int i = 0; i < record.count(); ++i) {
                // Firebird reports unquoted names in upper case, while MariaDB reports them as
                // they were created. Lower case makes them agree with each other and with
                // TableInfo.
                QString name = record.fieldName(i).toLower();
                // Layout 2.0 calls this column offset. Giving it the later name lets rows from 2.0
                // and 2.1 match.
                if (name == QLatin1String("offset"))
                    name = QStringLiteral("timeseriesoffset");
                if (name == QLatin1String(info.key))
                    keyIndex = i;
                table.columns << name;
            }
            while (query.next()) {
                QVariantList row;
                for (int i = 0; i < record.count(); ++i)
                    row << query.value(i);
                // Has to come before the push_back: the current size is the index that the new row
                // is about to get.
                if (keyIndex >= 0)
                    table.rowByKey[row.value(keyIndex).toString()] = table.rows.size();
                table.rows.push_back(row);
            }
        }
        return true;
    }

    // Writes a row as sorted "column=value" parts, with each reference replaced by the text of the
    // row it points to. Two patients in different databases therefore match if their physicians
    // match in content, whatever the keys are. The table has to be loaded, or the lookup would
    // create an entry without info.
    QString canonical(const QString& tableName, size_t rowIndex, int depth)
    {
        // The depth is part of the key because of the cut-off below: the same row has a longer
        // text at depth 0 than at depth 5.
        const auto memoKey = std::make_pair(tableName + QString::number(depth), rowIndex);
        const auto known = memo.find(memoKey);
        if (known != memo.end())
            return known->second;
        LoadedTable& table = tables[tableName];
        const QVariantList& row = table.rows[rowIndex];
        QStringList parts;
        for (int i = 0; i < table.columns.size(); ++i) {
            const QString& column = table.columns[i];
            // The row's own key is expected to differ between the databases, so it is left out.
            if (column == QLatin1String(table.info->key))
                continue;
            const QString text = valueText(row.value(i));
            // A 0 counts as empty here too, so a number column added by a later layout with 0 in
            // it equals a column that is missing.
            if (laterLayoutColumn(column) && (text.isEmpty() || text == QLatin1String("0")))
                continue;
            const auto reference = table.info->references.find(column);
            if (reference != table.info->references.end()) {
                const auto target = tables.find(reference->second);
                if (target != tables.end()) {
                    // The lookup works because both sides use the key's text. A key that matches
                    // no row falls through to the unresolved case.
                    const auto found = target->second.rowByKey.find(text);
                    if (found != target->second.rowByKey.end()) {
                        // The limit is needed because patients and implants point at each other.
                        // From a patient at depth 0 the path goes to its implant at 1, back to the
                        // patient at 2 and so on, until the row at depth 6 writes "..." for its
                        // references.
                        parts << column + QStringLiteral("=[")
                                     + (depth < 6 ? canonical(reference->second, found->second, depth + 1)
                                                  : QStringLiteral("..."))
                                     + QLatin1Char(']');
                        continue;
                    }
                }
                // Values such as -1 for no montage or 0 for no reference end up here and have to
                // be identical on both sides. A reference that resolves in just one of the
                // databases gives different texts and is reported.
                parts << column + QStringLiteral("=unresolved:") + text;
                continue;
            }
            parts << column + QLatin1Char('=') + text;
        }
        // Sorting makes the result independent of the column order, which may differ between
        // layouts and backends.
        parts.sort();
        const QString result = parts.join(QStringLiteral("; "));
        memo[memoKey] = result;
        return result;
    }

    // A table that is not loaded gives an empty list. The rows are sorted because SELECT without
    // ORDER BY promises no order, and compareTables() needs sorted input.
    QStringList rowsOf(const QString& tableName)
    {
        QStringList out;
        const auto it = tables.find(tableName);
        if (it == tables.end())
            return out;
        for (size_t i = 0; i < it->second.rows.size(); ++i)
            out << canonical(tableName, i, 0);
        out.sort();
        return out;
    }
};

} // namespace

// Loads all the tables, not just the one asked for, because its references lead into others. The
// result is sorted, and empty if the table is missing.
QStringList canonicalRows(DatabaseConn& db, const QString& table)
{
    Snapshot snapshot;
    snapshot.load(db);
    return snapshot.rowsOf(table);
}

// An empty result means that the two databases match. Otherwise it holds a line with both row
// counts for each differing table, followed by examples.
QString compareTables(DatabaseConn& a, DatabaseConn& b)
{
    Snapshot first;
    Snapshot second;
    first.load(a);
    second.load(b);
    QStringList report;
    for (const TableInfo& info : dataTables()) {
        const QString name = QLatin1String(info.name);
        const bool inFirst = first.tables.count(name) > 0;
        const bool inSecond = second.tables.count(name) > 0;
        // A table missing on both sides is skipped. If it is missing on one side, it counts as
        // having no rows, so it differs only if the other side has some.
        if (!inFirst && !inSecond)
            continue;
        QStringList left = first.rowsOf(name);
        QStringList right = second.rowsOf(name);
        if (left == right)
            continue;
        // Multiset difference, a few lines of each side.
        QStringList onlyLeft;
        QStringList onlyRight;
        // set_difference needs both ranges sorted, which rowsOf() ensures. It also respects
        // repeats: three equal rows against two leave one over, so a duplicated row is noticed.
        std::set_difference(left.begin(), left.end(), right.begin(), right.end(), std::back_inserter(onlyLeft));
        std::set_difference(right.begin(), right.end(), left.begin(), left.end(), std::back_inserter(onlyRight));
        report << QStringLiteral("%1: %2 rows against %3").arg(name).arg(left.size()).arg(right.size());
        // At most three rows a side are shown, while the counts in the line above still give the
        // full extent.
        for (int i = 0; i < std::min<int>(3, onlyLeft.size()); ++i)
            report << QStringLiteral("  only in the first: ") + onlyLeft[i];
        for (int i = 0; i < std::min<int>(3, onlyRight.size()); ++i)
            report << QStringLiteral("  only in the second: ") + onlyRight[i];
    }
    return report.join(QLatin1Char('\n'));
}

} // namespace vx::test
