/*
 * Reads and updates the calculation queue in the database: it picks a pending patient, lists that
 * patient's files and writes states back. The static statement functions build the SQL, with a
 * time ordering that depends on the backend, and exec() binds the values and runs it with one
 * retry. select() is exec() plus a logged warning. exec() does not open the connection, so
 * openDatabase() must have succeeded first; some methods call it themselves, the others rely on
 * the caller. Methods that change several things log a failed statement and carry on.
 */
#include <taskwarden/ORMLayer.h>

#include <databasetools/DatabasePreparation.h>
#include <httperrorsender/HTTPErrorSender.h>

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <optional>

namespace {
const char* const kTitle = "ORMLayer";

// A patient id binds as a number when it is one (the column is an integer), else as text.
QVariant patientValue(const QString& patientId)
{
    // The id "42" binds as the number 42, while "P42" fails the conversion and binds as text.
    bool ok = false;
    const qlonglong number = patientId.toLongLong(&ok, 10);
    return ok ? QVariant(number) : QVariant(patientId);
}
} // namespace

ORMLayer::ORMLayer(const DBConnectionArgs& args, QString name, QString host)
    : QObject(nullptr)
    , connectionArgs(args)
    , connectionName(std::move(name))
    , hostName(std::move(host))
{
    // The queued connection delivers each message through the event loop of the receiver's thread,
    // so report() does not wait for the slot. If connecting fails, the layer still works and
    // report() still writes to the log.
    HTTPErrorSender* sender = HTTPErrorSender::getInstance(true);
    if (!sender
        || !connect(this, SIGNAL(sig_sendHTTPError(QString, QString, QString, QString)), sender,
                    SLOT(slot_sendError(QString, QString, QString, QString)), Qt::QueuedConnection))
        qWarning().noquote() << "Taskwarden - unable to connect signal sig_sendHTTPError.";
}

ORMLayer::~ORMLayer()
{
    // Testing the flag here keeps closeDatabase() from being needed, which would warn about a
    // connection that is already closed.
    if (open)
        connection.closeDatabase();
}

// Holds host, port and database name but neither user nor password, since callers write the text
// to the log.
QString ORMLayer::describeConnection() const
{
    return connectionArgs.host + QStringLiteral("; port: ") + connectionArgs.port + QStringLiteral("; databaseName: ")
        + connectionArgs.databaseName;
}

void ORMLayer::report(const QString& message)
{
    emit sig_sendHTTPError(QStringLiteral("Critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
    qCritical().noquote() << message;
}

// Returns true at once while the open flag is set, without asking the server. After a lost
// connection closeDatabase() must therefore come first, or no new connection is made. With silent
// set, a failure is returned but not reported, which keeps a retry loop from sending an error for
// each trial.
bool ORMLayer::openDatabase(bool silent)
{
    if (open)
        return true;
    qInfo().noquote() << "ORMLayer::openDatabase: Hostname/ODBC:" + describeConnection();
    open = connection.openDatabase(connectionArgs, connectionName, false);
    if (!open && !silent)
        report(QStringLiteral("ORM Layer: Opening of database failed."));
    return open;
}

void ORMLayer::closeDatabase()
{
    if (!open) {
        qWarning().noquote() << "ORM Layer: Closing a Database that is not open.";
        return;
    }
    qInfo().noquote() << "ORMLayer::closeDatabase: Hostname/ODBC:" + describeConnection();
    connection.closeDatabase();
    open = false;
}

// Results 1, 2 and 3 each fail with their own log line; any other result goes on to
// openDatabase(). A true return thus also means that the connection is open, which the worker loop
// relies on.
bool ORMLayer::isDBValid()
{
    QString foundVersion;
    const int result = DatabasePreparation::prepareAndVerifyDatabase(connectionArgs, QString(), foundVersion, false);
    if (result == 1) {
        qCritical().noquote() << "ORMLayer::isDBValid() - Function DatabasePreparation::prepareAndVerifyDatabase() "
                                 "returned with error 'Database not reachable'.";
        return false;
    }
    if (result == 2) {
        qCritical().noquote() << "ORMLayer: The DB layout version: " + foundVersion
                + " does not match with the required version: " + QStringLiteral("2.2");
        return false;
    }
    if (result == 3) {
        qCritical().noquote() << "ORMLayer::isDBValid() - Function DatabasePreparation::prepareAndVerifyDatabase() "
                                 "returned with return code 'Untrusted or self-signed server certificate'.";
        return false;
    }
    return openDatabase(false);
}

// MySql is the fallback when neither flag is set, not the result of a test of its own.
ORMLayer::Backend ORMLayer::backend() const
{
    if (connection.isFirebird)
        return Backend::Firebird;
    if (connection.isSqlServer)
        return Backend::SqlServer;
    return Backend::MySql;
}

// Sorts by time rather than by text. The cut at 23 characters fits "yyyy-MM-dd HH:mm:ss.zzz"
// exactly, so further digits or a suffix are dropped before the conversion, which each backend
// spells differently.
QString ORMLayer::orderExpression(Backend backend)
{
    switch (backend) {
    case Backend::Firebird:
        return QStringLiteral("CAST(left(startTime, 23) AS TIMESTAMP)");
    case Backend::SqlServer:
        return QStringLiteral("CONVERT(datetime, left(startTime,23), 121)");
    case Backend::MySql:
        break;
    }
    return QStringLiteral("CONVERT(left(startTime, 23), DATETIME)");
}

// Calculation state 2 with sleep state 1 still counts as pending, and so does 4 with 0, but 3 with
// 0 does not. The rows are per file, so a patient can appear many times, and without ORDER BY
// their order is up to the database.
QString ORMLayer::newPatientsStatement()
{
    return QStringLiteral("SELECT patientID, samplingRate, channelLabels, channelTypes, referenceLabels "
                          "FROM vireonix_fileassociations WHERE cacheState = 2 AND (calculationState < 2 OR "
                          "(calculationStateSleep < 2 AND calculationState <> 3)) AND importHostName = ?");
}

// Takes the patient's files in every calculation state, unlike the two statements below, so
// finished files are part of the list as well.
QString ORMLayer::fileInfoStatement(Backend backend)
{
    return QStringLiteral("SELECT fileassocid, startTime, calculationState FROM vireonix_fileassociations "
                          "WHERE cacheState = 2 AND patientID = ? ORDER BY ")
        + orderExpression(backend);
}

// The column order is relied on: getAllOrderedFilesForPatient() picks the path by index 0 and the
// id by index 1.
QString ORMLayer::orderedFilesStatement(Backend backend)
{
    return QStringLiteral("SELECT filepath, fileassocid FROM vireonix_fileassociations WHERE patientID = ? "
                          "AND cacheState = 2 AND calculationState < 2 ORDER BY ")
        + orderExpression(backend);
}

// The limit is 3 and not 2 so that files in state 2 are included, while files marked 3 or 4 by the
// label methods are left out.
QString ORMLayer::lastWorkingFilesStatement(Backend backend)
{
    return QStringLiteral("SELECT fileassocid, calculationState FROM vireonix_fileassociations WHERE patientID = ? "
                          "AND cacheState = 2 AND calculationState < 3 ORDER BY ")
        + orderExpression(backend);
}

// For FilePath and two parts the condition ends in "(filepath = ? OR filepath = ?)". Values must
// be bound as state, patient, then keys. With no parts the brackets would be empty and the SQL
// invalid, so the caller returns before that.
QString ORMLayer::setErrorStatement(FileKey key, int parts)
{
    const QString column = key == FileKey::FileAssocId ? QStringLiteral("fileassocid") : QStringLiteral("filepath");
    QStringList terms;
    for (int i = 0; i < parts; ++i)
        terms << column + QStringLiteral(" = ?");
    return QStringLiteral("UPDATE vireonix_fileassociations SET calculationState = ? WHERE patientID = ? AND (")
        + terms.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}

void ORMLayer::warnFailed(const QString& statement, const QString& error) const
{
    qWarning().noquote() << QStringLiteral("ORM Layer: Executing of query: %1; failed with the error: %2")
                                .arg(statement, error);
}

// Runs the statement at most twice and leaves the text of the latest failure in error. That text
// can remain from a first attempt when the second succeeds, so it counts only when the result is
// false.
bool ORMLayer::exec(QSqlQuery& query, const QString& statement, const QList<QVariant>& values, QString& error)
{
    if (!connection.isOpen || !connection.database.isValid() || !connection.database.isOpen()) {
        error = QStringLiteral("Database is not open.");
        return false;
    }
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A fresh query object for each attempt keeps bound values and the error state of the
        // first from carrying over into the second.
        query = QSqlQuery(connection.database);
        // Must be set before the query runs. Callers can then move through the rows with next()
        // but not go back.
        query.setForwardOnly(true);
        if (query.prepare(statement)) {
            for (const QVariant& value : values)
                query.addBindValue(value);
            if (query.exec())
                return true;
        }
        error = query.lastError().text();
    }
    return false;
}

// On success the query stands before its first row, so next() must be called before a value is
// read.
bool ORMLayer::select(QSqlQuery& query, const QString& statement, const QList<QVariant>& values)
{
    QString error;
    if (exec(query, statement, values, error))
        return true;
    warnFailed(statement, error);
    return false;
}

// Sends a real statement, because the local open flags alone would not show that the server has
// gone away. True means that the connection answered; each failure is reported, not just logged.
bool ORMLayer::checkIfDBIsStandBy()
{
    QSqlQuery query;
    QString error;
    if (exec(query, QStringLiteral("SELECT * FROM vireonix_dbVersion"), {}, error))
        return true;
    report(QStringLiteral("ORM Layer: Lost connection with the Database. Last error: %1").arg(error));
    return false;
}

// Adds at most one patient. False means that the database could not be opened or read; true with
// nothing added means that no patient is pending, so callers have to check both.
bool ORMLayer::getNewPatientInfoVector(std::vector<CalculationPatientInfo>& patients, const QSet<QString>& behind)
{
    if (!openDatabase(false))
        return false;
    qInfo().noquote() << "ORMLayer::getNewPatientInfoVector: Getting new patient for hostname:" + hostName;
    QSqlQuery query;
    if (!select(query, newPatientsStatement(), {hostName}))
        return false;
    // The first row of a patient that is not behind; when every row's patient is, the first row.
    std::optional<CalculationPatientInfo> chosen;
    // With A and B behind, rows A, A, C first keep A, skip its second row, then replace it with C
    // and stop. Rows A, B end with A, which tells the caller that every pending patient has had a
    // turn.
    while (query.next()) {
        const QString patientId = query.value(0).toString();
        const bool isBehind = behind.contains(patientId);
        if (isBehind && chosen)
            continue;
        chosen = CalculationPatientInfo(patientId, query.value(1).toString(), query.value(2).toString(),
                                        query.value(3).toString(), query.value(4).toString());
        if (!isBehind)
            break;
    }
    if (chosen)
        patients.push_back(*chosen);
    if (!patients.empty())
        qInfo().noquote() << "ORMLayer::getNewPatientInfoVector: Found new patient with ID:"
                + patients.front().getPatientID();
    return true;
}

// Adds the rows to the record without clearing it, so it is meant for a record that has no files
// yet. Files arrive in order of start time.
bool ORMLayer::updateFileInfoVector(CalculationPatientInfo* patient)
{
    if (!patient)
        return false;
    QSqlQuery query;
    if (!select(query, fileInfoStatement(backend()), {patientValue(patient->getPatientID())}))
        return false;
    while (query.next()) {
        CalculationFileInfo file;
        // Text that is not a number gives 0 here instead of an error.
        file.fileassocid = query.value(0).toString().toInt(nullptr, 10);
        file.startTime = query.value(1).toString();
        file.calculationState = query.value(2).toString();
        patient->addFile(file);
    }
    return true;
}

// Column 1 selects the ids and any other value the paths. An empty result can mean either no
// matching files or a failed query.
std::vector<QString> ORMLayer::getAllOrderedFilesForPatient(QString patientId, int column)
{
    std::vector<QString> out;
    QSqlQuery query;
    if (!select(query, orderedFilesStatement(backend()), {patientValue(patientId)}))
        return out;
    const int index = column == 1 ? 1 : 0;
    while (query.next())
        out.push_back(query.value(index).toString());
    return out;
}

// Ids 7 and 9 come back as "7|9", the same form that labelCalculationErrorFiles() splits again.
// The text is empty both when nothing is in progress and when the query fails.
QString ORMLayer::getFilesInProgress(QString patientId)
{
    QSqlQuery query;
    if (!select(query,
                QStringLiteral("SELECT fileassocid FROM vireonix_fileassociations WHERE patientID = ? AND "
                               "calculationState = 1"),
                {patientValue(patientId)}))
        return QString();
    QStringList ids;
    while (query.next())
        ids << query.value(0).toString();
    return ids.join(QLatin1Char('|'));
}

// The word "NULL" stands for a missing row and for a failed query alike; parseAliveTime() rejects
// it as too short, so neither makes a calculation look inactive.
QString ORMLayer::getStillAliveTimeFor(QString patientId, QString pluginName)
{
    QSqlQuery query;
    if (!select(query,
                QStringLiteral("SELECT stillAliveTimeStamp FROM vireonix_SessionsWorkedUp WHERE patientID = ? AND "
                               "pluginName = ?"),
                {patientValue(patientId), pluginName}))
        return QStringLiteral("NULL");
    if (!query.next())
        return QStringLiteral("NULL");
    return query.value(0).toString();
}

// Clears the calculating flag of this host's other pending patients and leaves the given one
// untouched. The set is needed because the pending query returns a patient once per file.
void ORMLayer::resetIsCalculationFlags(QString patientId)
{
    QSqlQuery query;
    if (!select(query, newPatientsStatement(), {hostName}))
        return;
    QSet<QString> handled;
    QStringList others;
    while (query.next()) {
        const QString id = query.value(0).toString();
        if (id == patientId || handled.contains(id))
            continue;
        handled.insert(id);
        others << id;
    }
    // The ids are collected first and the result released, so that no half-read result is open on
    // the connection while the updates run.
    query.finish();
    const QString update = QStringLiteral(
        "UPDATE vireonix_SessionsWorkedUp SET isCalculating = 0, stillAliveTimeStamp = ? WHERE patientID = ?");
    for (const QString& id : others) {
        QSqlQuery write;
        QString error;
        if (!exec(write, update, {QString(QLatin1String("")), patientValue(id)}, error))
            warnFailed(update, error);
    }
}

void ORMLayer::setErrorFor(QString patientId, QString list, int state, FileKey key)
{
    if (!openDatabase(false))
        return;
    // An empty list still splits into one empty part. As an id it is dropped below and nothing is
    // written; as a path it is bound like the others.
    const QStringList parts = list.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    QList<QVariant> values{state, patientValue(patientId)};
    int count = 0;
    for (const QString& part : parts) {
        if (key == FileKey::FileAssocId) {
            // Compared as text: a part that is no whole number matches no id.
            bool ok = false;
            // Converting back and comparing rejects spellings such as "07" or "+7", which would
            // parse as 7. The list "7|x|9" thus binds 7 and 9 and gives a count of 2.
            const qlonglong id = part.toLongLong(&ok, 10);
            if (!ok || QString::number(id) != part)
                continue;
            values << id;
        } else {
            values << part;
        }
        ++count;
    }
    // The count must equal the keys in values, as it sets the number of placeholders; 0 would
    // build an invalid statement.
    if (count == 0)
        return;
    const QString statement = setErrorStatement(key, count);
    QSqlQuery query;
    QString error;
    if (!exec(query, statement, values, error))
        warnFailed(statement, error);
}

// The order matters: the files get state 4 first, so that the next step, which looks at states
// below 3, no longer sees them.
void ORMLayer::labelCalculationErrorFiles(QString patientId, QString ids)
{
    setErrorFor(patientId, ids, 4, FileKey::FileAssocId);
    setLastWorkingFileInProgress(patientId);
    setPatientUpdateTimeStamp(patientId);
}

// State 3 takes a file out of the pending query whatever its sleep state, whereas state 4 leaves
// it pending while the sleep state is below 2.
void ORMLayer::labelDataErrorFiles(QString patientId, QString paths)
{
    setErrorFor(patientId, paths, 3, FileKey::FilePath);
    setLastWorkingFileInProgress(patientId);
    setPatientUpdateTimeStamp(patientId);
}

// Acts only when every remaining file below state 3 is at 2: then the latest goes back to 1 and
// matches the pending query again. Rows (5, 2), (6, 2) put file 6 back to 1; rows (5, 2), (6, 0)
// change nothing, since file 6 is pending anyway.
void ORMLayer::setLastWorkingFileInProgress(QString patientId)
{
    QSqlQuery query;
    if (!select(query, lastWorkingFilesStatement(backend()), {patientValue(patientId)}))
        return;
    int lastId = -1;
    bool any = false;
    while (query.next()) {
        if (query.value(1).toInt() != 2)
            return;
        lastId = query.value(0).toInt();
        any = true;
    }
    query.finish();
    if (!any)
        return;
    const QString update =
        QStringLiteral("UPDATE vireonix_fileassociations SET calculationState = 1 WHERE patientID = ? AND fileassocid = ?");
    QSqlQuery write;
    QString error;
    if (!exec(write, update, {patientValue(patientId), lastId}, error))
        warnFailed(update, error);
}

// The stamp is local time of this machine, to the second.
void ORMLayer::setPatientUpdateTimeStamp(QString patientId)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString update = QStringLiteral("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?");
    QSqlQuery query;
    QString error;
    if (!exec(query, update, {stamp, patientValue(patientId)}, error))
        warnFailed(update, error);
}
