/*
 * Keeps the database side of downloading recordings and system reports: it lists announced files
 * for the downloader, moves their rows through cache states and registers a recording once its
 * file information has arrived. A poll fills filesToDownload, and slot_sendFileInfo() later takes
 * the file information and registers it at once or queues it. A registration runs in two halves
 * around a pause, the first ending in updateTimeStamp() and the second in finishRegistration(), so
 * other work can go on in between. The methods share one connection, an open-transaction flag and
 * the per-registration cache `reads`, so openDatabase() has to succeed before a statement runs,
 * and releaseDatabase() or closeDatabase() ends the use.
 */
#include <filedownloader/FileDownloaderDatabaseHandler.h>

#include <markerstore/MarkerStore.h>

#include <implantserials/ImplantSerials.h>
#include <databasetools/DatabasePreparation.h>
#include <timeseriesdatabase/StoredTimeText.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>


namespace {

const char* const kTitle = "File downloader database handler";
const char* const kFiles = "vireonix_fileassociations";
const char* const kReports = "vireonix_systemreportfiles";
const char* const kStatusCheck = "Status check";
const char* const kPatientEvent = "Patient-reported event";
// Unit in which checkAlreadyExistingFiles() splits its ids. The last batch takes the remainder as
// well, so it can hold up to 255 ids.
constexpr int kInCacheBatch = 128;
// Ahead of "Query failed. Error: " in the log of a failed select.
const char* const kHandlerError = "databaseError: FileDownloaderDatabaseHandler - ";

// Local time in whole seconds. The same text format goes into the patient's and the session's time
// stamps and into the creation time of markers.
QString nowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// {"A", "B"} becomes "A,B". The loop leaves one trailing comma, which the chop removes; for an
// empty vector there is nothing to chop and the result stays empty.
QString joinedWithCommas(const std::vector<QString>& texts)
{
    QString joined;
    for (const QString& t : texts)
        joined += t + QLatin1Char(',');
    joined.chop(1);
    return joined;
}

// A stored time text as a time point; false for a text that is not one.
bool parseTime(const QString& text, boost::posix_time::ptime& time)
{
    time = vx::timetext::parseTimeText(text);
    // Infinities count as special too, so a text that parses to one is refused like an unreadable
    // one.
    return !time.is_special();
}

// Strict order with unset times at the end: two unset times give false both ways round.
// setSessionBegin() relies on this to let the first real time replace its unset start value, and
// registerRecording() to let a recording without a start time pass its "too early" checks.
bool earlier(const boost::posix_time::ptime& a, const boost::posix_time::ptime& b)
{
    // A time that is not set counts as later than every time.
    if (a.is_special())
        return false;
    if (b.is_special())
        return true;
    return a < b;
}

} // namespace

// Starts the thread as the last step, when the timers and their connections are in place. The
// pause's end can come from three sides: the timer, the application's shutdown and the destructor.
// endPause() clears its flag first, so whichever comes first does the work and the others find
// nothing to do.
FileDownloaderDatabaseHandler::FileDownloaderDatabaseHandler(const DBConnectionArgs& args, QString cachePath,
                                                             QObject* sender)
    : connectionArgs(args)
    , fileCachePath(std::move(cachePath))
    , errorSender(sender)
    , earliestAcceptedStart(boost::gregorian::date(2010, 1, 1))
{
    // Qt can carry custom argument types through a queued connection only once they are
    // registered, so this comes before any signal can arrive.
    fetchwell::registerDownloadMetaTypes();
    heldClose.setSingleShot(true);
    // Ends the grace period begun by releaseDatabase(): a connection nobody has asked for again by
    // then is really closed.
    connect(&heldClose, &QTimer::timeout, this, [this] { closeDatabase(); });
    pauseEnd.setSingleShot(true);
    pauseEnd.setTimerType(Qt::PreciseTimer); // a coarse timer may end the pause early
    connect(&pauseEnd, &QTimer::timeout, this, &FileDownloaderDatabaseHandler::registerWaiting);
    // Without an application object there is no shutdown signal to follow; the destructor then
    // still completes a paused registration.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &FileDownloaderDatabaseHandler::completePausedRegistration);
    start();
}

// The order matters: the event loop has to be over before the destructor uses the connection
// itself, and a paused registration needs its second half written before the connection is closed.
FileDownloaderDatabaseHandler::~FileDownloaderDatabaseHandler()
{
    if (isRunning()) {
        quit();
        wait();
    }
    completePausedRegistration();
    closeDatabase();
    qInfo() << "FileDownloaderDatabaseHandler thread finished";
}

// Nothing but the event loop runs here; the work comes in through slots and timers.
void FileDownloaderDatabaseHandler::run()
{
    qInfo() << "FileDownloaderDatabaseHandler thread started";
    exec();
}

// --- statement helpers ---------------------------------------------------------------------

bool FileDownloaderDatabaseHandler::select(const QString& sql, const QList<QVariant>& values, QList<QVariantList>& rows,
                                           QString& error)
{
    rows.clear();
    if (readsJoinTransaction)
        beginTransaction();
    if (useKept) {
        // keptRows is a member that insertRow() also uses as its buffer, hence the copy into the
        // caller's list.
        if (!kept.run(connection.database, sql, values, &keptRows, error))
            return false;
        for (const QVector<QVariant>& r : keptRows)
            rows << QVariantList(r.begin(), r.end());
        return true;
    }
    QSqlQueryModel model;
    if (!connection.executePreparedSelectQueryIntoModel(sql, values, model, error))
        return false;
    // QSqlQueryModel loads its rows in portions for drivers that cannot tell a result's size.
    // Until everything is fetched rowCount() is too small, and the loop below would drop the
    // remaining rows.
    while (model.canFetchMore())
        model.fetchMore();
    for (int r = 0; r < model.rowCount(); ++r) {
        QVariantList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c));
        rows << row;
    }
    return true;
}

bool FileDownloaderDatabaseHandler::selectLogged(const QString& sql, const QList<QVariant>& values,
                                                 QList<QVariantList>& rows, const char* logPrefix)
{
    QString error;
    if (select(sql, values, rows, error))
        return true;
    qCritical().noquote() << QLatin1String(logPrefix) + QStringLiteral("Query failed. Error: ") + error;
    return false;
}

// Opens a transaction unless one is open. Where the driver has no transactions, or the start
// fails, inTransaction stays false and the callers carry on regardless; endTransaction() and
// commitOpenTransaction() then have nothing to end and return true. The callers can therefore use
// the same begin and end pair on each back end.
void FileDownloaderDatabaseHandler::beginTransaction()
{
    if (inTransaction)
        return; // the statements join the open one
    if (useKept) {
        QString error;
        inTransaction = kept.begin(connection.database, error);
        if (!inTransaction)
            qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Could not start transaction. Error: "
                                         + error;
        return;
    }
    if (!connection.driver || !connection.driver->hasFeature(QSqlDriver::Transactions))
        return;
    inTransaction = connection.driver->beginTransaction();
    if (!inTransaction)
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Could not start transaction. Error: "
                                     + connection.driver->lastError().text();
}

// Expects an open transaction and leaves the inTransaction flag alone; the callers clear it
// beforehand.
bool FileDownloaderDatabaseHandler::commitTransaction(QString& error)
{
    if (useKept)
        return kept.commit(error);
    if (connection.driver->commitTransaction())
        return true;
    error = connection.driver->lastError().text();
    return false;
}

void FileDownloaderDatabaseHandler::rollbackTransaction()
{
    if (useKept)
        kept.rollback();
    else
        connection.driver->rollbackTransaction();
}

// Ends a single step's transaction. A true result means there was nothing to end here or the
// commit went through; after a rollback it is false. Inside a registration the call does nothing,
// even for success == false, so code that really has to roll back there must call
// rollbackTransaction() itself, as writeAnnotations() does.
bool FileDownloaderDatabaseHandler::endTransaction(bool success)
{
    if (!inTransaction)
        return true;
    // A registration's steps stay in its transaction: a failed statement has been undone by the
    // database, the steps before it are committed where the registration stops.
    if (holdingWrites)
        return true;
    // Cleared before the commit, so that a failed commit cannot leave the flag set and make the
    // next step join a transaction that is gone.
    inTransaction = false;
    QString error;
    if (success && commitTransaction(error))
        return true;
    if (success)
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Commit failed. Error: " + error;
    rollbackTransaction();
    return false;
}

// Commits even while holdingWrites is set, which endTransaction() does not. The registration uses
// it where its steps have to become durable: before the pause, at its end and when it stops early.
bool FileDownloaderDatabaseHandler::commitOpenTransaction()
{
    if (!inTransaction)
        return true;
    inTransaction = false;
    QString error;
    if (commitTransaction(error))
        return true;
    qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Commit failed. Error: " + error;
    rollbackTransaction();
    return false;
}

// Gives back a guard: as long as the caller keeps it, selects share one transaction, which is
// committed when the guard goes out of scope. It has to be stored in a variable, since a discarded
// guard would end the sharing at once. If closeDatabase() ran earlier in the scope, the guard
// finds no open transaction and does no harm.
auto FileDownloaderDatabaseHandler::readsJoiningTransactions()
{
    readsJoinTransaction = true;
    return qScopeGuard([this] {
        readsJoinTransaction = false;
        endTransaction(true); // only reads can be left: every write step ends its own
    });
}

// The registration's counterpart of readsJoiningTransactions(): writes stay in the open
// transaction too, because endTransaction() does nothing while holdingWrites is set. With
// commitAtEnd false the transaction outlives the guard, and the caller must see to it that
// somebody commits it; registerWaiting() does so.
auto FileDownloaderDatabaseHandler::writesHeldInTransactions(bool commitAtEnd)
{
    readsJoinTransaction = true;
    holdingWrites = true;
    return qScopeGuard([this, commitAtEnd] {
        readsJoinTransaction = false;
        holdingWrites = false;
        if (commitAtEnd)
            commitOpenTransaction(); // every way out has committed or closed already
    });
}

// False means that no savepoint exists, either because none can be set or because the statement
// failed. The caller must then find another way to protect the earlier steps.
bool FileDownloaderDatabaseHandler::setSavepoint()
{
    if (!inTransaction || connection.isAccess)
        return false;
    if (useKept) {
        QString error;
        return kept.execute(QStringLiteral("SAVEPOINT vx_markers"), error);
    }
    // SQL Server has its own wording for savepoints. The name must be the same one that
    // rollBackToSavepoint() uses.
    QSqlQuery query(connection.database);
    return query.exec(connection.isSqlServer ? QStringLiteral("SAVE TRANSACTION vx_markers")
                                             : QStringLiteral("SAVEPOINT vx_markers"));
}

// Takes back what was written since setSavepoint() and keeps the transaction open with the steps
// before it. On false the transaction still holds the failed part, so the caller has to give up
// the whole of it.
bool FileDownloaderDatabaseHandler::rollBackToSavepoint()
{
    QString error;
    if (useKept) {
        if (kept.execute(QStringLiteral("ROLLBACK TO SAVEPOINT vx_markers"), error))
            return true;
    } else {
        QSqlQuery query(connection.database);
        if (query.exec(connection.isSqlServer ? QStringLiteral("ROLLBACK TRANSACTION vx_markers")
                                              : QStringLiteral("ROLLBACK TO SAVEPOINT vx_markers")))
            return true;
        error = query.lastError().text();
    }
    qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
    return false;
}

// Firebird: the statements kept prepared, in the transaction of `kept`; elsewhere the connector's.
bool FileDownloaderDatabaseHandler::updateRows(const QString& table, const QList<QString>& fields,
                                               const QList<QVariant>& values, const QString& whereClause,
                                               const QList<QVariant>& whereValues, QString& error)
{
    if (!useKept)
        return connection.executeFullyPreparedUpdateQuery(table, fields, values, whereClause, whereValues, error);
    // The SET placeholders stand before those of the WHERE clause in the statement, so the values
    // have to be joined in this order.
    return kept.run(connection.database, DatabaseConn::updateStatementText(table, fields, whereClause),
                    values + whereValues, nullptr, error);
}

bool FileDownloaderDatabaseHandler::insertRow(const QString& table, bool returnKey, const QString& keyColumn,
                                              const QList<QString>& fields, const QList<QVariant>& values, int& key,
                                              QString& error)
{
    if (!useKept)
        return connection.executeInsertQuery(table, returnKey, keyColumn, fields, values, key, error);
    // -1 stays when no key was asked for or the statement returned no single-column row. A caller
    // that needs the key has to check for it.
    key = -1;
    const QString statement =
        DatabaseConn::insertStatementText(table, fields, values.size(), returnKey ? keyColumn : QString());
    if (!kept.run(connection.database, statement, values, &keptRows, error))
        return false;
    if (returnKey && !keptRows.empty() && keptRows.front().size() == 1)
        key = keptRows.front().at(0).toInt();
    return true;
}

// `query` is used by the connector's path alone; with kept statements it stays as the caller made
// it.
bool FileDownloaderDatabaseHandler::deleteRows(const QString& statement, const QList<QVariant>& values,
                                               QSqlQuery& query, QString& error)
{
    if (!useKept)
        return connection.executePreparedDeleteQuery(statement, values, query, error);
    return kept.run(connection.database, statement, values, nullptr, error);
}

// For errors that should reach the outside as well as the log: the same message goes out through
// sig_sendHTTPError. selectLogged() and most write steps log only.
void FileDownloaderDatabaseHandler::reportCritical(const QString& message)
{
    qCritical().noquote() << message;
    emit sig_sendHTTPError(QStringLiteral("critical"), QLatin1String(kTitle), message, QLatin1String(kTitle));
}

// --- download bookkeeping --------------------------------------------------------------------

void FileDownloaderDatabaseHandler::releaseDatabase()
{
    held = true;
    heldClose.start(kHeldCloseMs);
}

// Works from the inside out: first the transaction, then the prepared statements, then the
// connection. It may be called with nothing open in the transaction, and it cancels the grace
// period, so that the timer cannot close a connection opened later.
void FileDownloaderDatabaseHandler::closeDatabase()
{
    // A registration that stops keeps the steps it has done (a failed statement wrote nothing);
    // elsewhere only reads can be pending, as every write step ends its own transaction.
    if (holdingWrites)
        commitOpenTransaction();
    else
        endTransaction(false);
    held = false;
    heldClose.stop();
    kept.release(); // while the attachment is open
    connection.closeDatabase();
}

// Either takes over the connection that releaseDatabase() kept or verifies the database and
// connects anew. Callers must end each successful call with releaseDatabase() or closeDatabase().
// Results 1, 2 and 3 of the verification are refused; another value goes on to the connecting.
bool FileDownloaderDatabaseHandler::openDatabase()
{
    if (held) {
        // Kept open by the last operation, which ended well.
        held = false;
        heldClose.stop();
        return true;
    }
    QString version;
    const int prepared = DatabasePreparation::prepareAndVerifyDatabase(connectionArgs, QString(), version, false);
    if (prepared == 1) {
        qCritical() << "FileDownloaderDatabaseHandler::openDatabase - Function DatabasePreparation::prepareAndVerifyDatabase() "
                       "returned with error 'Database not reachable'.";
        return false;
    }
    if (prepared == 2) {
        qCritical().noquote() << "FileDownloaderDatabaseHandler::openDatabase - The DB layout version: " + version
                                     + " does not match with the required version: 2.2";
        return false;
    }
    if (prepared == 3) {
        qCritical() << "FileDownloaderDatabaseHandler::openDatabase - Function DatabasePreparation::prepareAndVerifyDatabase() "
                       "returned with return code 'Untrusted or self-signed server certificate'.";
        return false;
    }
    if (!connection.openDatabase(connectionArgs, QStringLiteral("FileDownloader"), false)) {
        qCritical() << "FileDownloaderDatabaseHandler::openDatabase - unable to open database.";
        return false;
    }
    // Decided anew for each connection, since the select, write and transaction helpers all branch
    // on it. It must not change while a transaction is open, or a commit would go to the other
    // path than the begin.
    useKept = connection.isFirebird && !connection.readOnly && FirebirdStatements::usable(connection.database);
    return true;
}

// One poll for recordings: read the announced rows, mark those whose files are already there, then
// add each patient's GUID. The result lies in filesToDownload, and true means that the list is
// complete. Marking is a write step that ends the shared transaction; the next lookup simply opens
// another one.
bool FileDownloaderDatabaseHandler::monitorDatabase()
{
    if (!openDatabase()) {
        qCritical() << "FileDownloaderDatabaseHandler::monitorDatabase - openDatabase() returned with error.";
        return false;
    }
    // One transaction for the poll's lookups (a GUID lookup per listed file), not one each.
    const auto readsEnded = readsJoiningTransactions();
    if (!checkForNewFiles()) {
        closeDatabase();
        qCritical() << "FileDownloaderDatabaseHandler::monitorDatabase - checkForNewFiles went wrong.";
        return false;
    }
    // Its result is not looked at: rows that could not be marked keep their state and turn up
    // again in the next poll.
    checkAlreadyExistingFiles();
    return guidsFetchedAndClosed();
}

// The patients' GUIDs of the files to download; the connection closed either way.
bool FileDownloaderDatabaseHandler::guidsFetchedAndClosed()
{
    const bool ok = getGUIDsForPatientIDs();
    if (ok)
        releaseDatabase();
    else
        closeDatabase();
    if (!ok)
        qCritical() << "FileDownloaderDatabaseHandler::monitorDatabase - getGUIDsForPatientIDs went wrong.";
    return ok;
}

// Rebuilds filesToDownload and registeredRows together. registeredRows holds the ids whose row has
// both a sample count above 0 and a start time that is not blank: 5000 samples with an empty start
// time still count as merely announced.
bool FileDownloaderDatabaseHandler::checkForNewFiles()
{
    filesToDownload.clear();
    registeredRows.clear();
    QList<QVariantList> rows;
    // The metadata column tells a registered recording from one that is only announced.
    if (!selectLogged(QStringLiteral("SELECT patientID, filepath, numberHTTPPackages, fileassocid, numberOfSamples, startTime "
                                     "FROM vireonix_fileassociations WHERE cacheState = ?"),
                      {1}, rows, "databaseError: HaldenSpy - "))
        return false;
    for (const QVariantList& row : rows) {
        newFilesContainer item;
        item.patientID = row.at(0).toInt();
        item.filePath = row.at(1).toString();
        item.numberHTTPPackages = row.at(2).toInt();
        item.fileAssocID = row.at(3).toInt();
        item.isSystemReport = false;
        if (row.at(4).toInt() > 0 && !row.at(5).toString().trimmed().isEmpty())
            registeredRows.insert(item.fileAssocID);
        filesToDownload << item;
    }
    return true;
}

// Moves rows to cacheState 2 without a download. The items stay in filesToDownload;
// isStillAnnounced() reads the row's current state again, which is how a file marked here can be
// left out later.
bool FileDownloaderDatabaseHandler::checkAlreadyExistingFiles()
{
    // A row whose file exists counts as in cache only when it already holds its metadata;
    // otherwise it stays announced and is downloaded and registered again.
    std::vector<int> found;
    for (const newFilesContainer& item : qAsConst(filesToDownload))
        if (registeredRows.contains(item.fileAssocID) && QFileInfo::exists(item.filePath))
            found.push_back(item.fileAssocID);
    if (found.empty())
        return true;
    // Integer division, with the last batch running to the end of the list. For 300 ids this gives
    // 300 / 128 = 2 batches, the first with 128 ids and the second with the remaining 172. For 128
    // or fewer there is one batch.
    const size_t batches = found.size() <= size_t(kInCacheBatch) ? 1 : found.size() / kInCacheBatch;
    for (size_t b = 0; b < batches; ++b) {
        const auto first = found.begin() + b * kInCacheBatch;
        const auto last = b + 1 == batches ? found.end() : first + kInCacheBatch;
        markFileAsInCacheAvailable(std::vector<int>(first, last));
    }
    return true;
}

// Each batch is its own transaction, so a failed batch leaves the others untouched. The ids are
// integers formatted here, which is why they can stand in the statement text instead of being
// bound. An empty list would give "IN ()", so callers must pass at least one id.
bool FileDownloaderDatabaseHandler::markFileAsInCacheAvailable(std::vector<int> ids)
{
    QStringList numbers;
    for (int id : ids)
        numbers << QString::number(id);
    const QString list = QLatin1Char('(') + numbers.join(QLatin1Char(',')) + QLatin1Char(')');
    QString error;
    beginTransaction();
    const bool ok = updateRows(QLatin1String(kFiles), {QStringLiteral("cacheState")}, {2},
                               QStringLiteral("WHERE fileassocid IN %1").arg(list), {},
                               error);
    endTransaction(ok);
    if (!ok)
        qCritical().noquote() << "databaseError: HaldenSpy - Query failed. Error: " + error;
    return ok;
}

// Completes the items in place, with one lookup per file. A single patient without a row ends the
// whole fetch with false, and the items behind it then have no GUID.
bool FileDownloaderDatabaseHandler::getGUIDsForPatientIDs()
{
    QList<QVariantList> rows;
    for (newFilesContainer& item : filesToDownload) {
        if (!selectLogged(QStringLiteral("SELECT GUID, connectionState FROM vireonix_patients WHERE patientID = ?"),
                          {item.patientID}, rows, "databaseError: FileDownloader - "))
            return false;
        if (rows.isEmpty()) {
            qCritical().noquote() << "FileDownloaderDatabaseHandler::getGUIDsForPatientIDs - not able to fetch GUID and "
                                     "ConnectionState which corresponds to the actual patientID: "
                                         + QString::number(item.patientID);
            return false;
        }
        item.GUID = rows.first().at(0).toString();
        item.connectionState = rows.first().at(1).toInt();
    }
    return true;
}

// The system report counterpart of monitorDatabase(). It fills the same filesToDownload, so the
// list from a recordings poll is gone afterwards and has to be used before this is called. Reports
// carry no sample count or start time, so there is no check for files already present.
bool FileDownloaderDatabaseHandler::monitorDatabaseForSystemReport()
{
    if (!openDatabase()) {
        qCritical() << "FileDownloaderDatabaseHandler::monitorDatabaseForSystemReport - openDatabase() returned with error.";
        return false;
    }
    const auto readsEnded = readsJoiningTransactions();
    filesToDownload.clear();
    QList<QVariantList> rows;
    QString error;
    if (!select(QStringLiteral("SELECT patientID, filepath, numberHTTPPackages FROM vireonix_systemreportfiles WHERE "
                               "cacheState = ?"),
                {1}, rows, error)) {
        qCritical().noquote() << "databaseError: HaldenSpy - Query failed. Error: " + error;
        closeDatabase();
        return false;
    }
    for (const QVariantList& row : rows) {
        newFilesContainer item;
        item.patientID = row.at(0).toInt();
        item.filePath = row.at(1).toString();
        item.numberHTTPPackages = row.at(2).toInt();
        item.isSystemReport = true;
        filesToDownload << item;
    }
    return guidsFetchedAndClosed();
}

// Asks again shortly before a download, because the list of a poll may be out of date. A missing
// row or a database error also gives false: the file is then not fetched now, and a later poll
// lists it again as long as its row keeps the announced state.
bool FileDownloaderDatabaseHandler::isStillAnnounced(const newFilesContainer& item)
{
    // Read and waiting for its registration: not to be fetched again.
    if (!item.isSystemReport && isWaitingForRegistration(item.filePath))
        return false;
    if (!openDatabase()) {
        qCritical() << "FileDownloaderDatabaseHandler::isStillAnnounced - openDatabase() returned with error.";
        return false;
    }
    QList<QVariantList> rows;
    const QString sql = QStringLiteral("SELECT cacheState FROM %1 WHERE filepath = ?")
                            .arg(QLatin1String(item.isSystemReport ? kReports : kFiles));
    const bool ok = selectLogged(sql, {item.filePath}, rows, kHandlerError);
    if (ok)
        releaseDatabase();
    else
        closeDatabase();
    return ok && !rows.isEmpty() && rows.first().at(0).toInt() == fetchwell::kCacheAnnounced;
}

// Shared by the slots that change the state of a single row. The two message arguments let each
// caller keep its own log text. A failure is logged and not returned, so the row then simply keeps
// its old state.
void FileDownloaderDatabaseHandler::setCacheState(const QString& table, const QString& fileName, int state,
                                                  const char* openFailure, const char* queryFailurePrefix)
{
    if (!openDatabase()) {
        qCritical() << openFailure;
        return;
    }
    QString error;
    beginTransaction();
    const bool ok = updateRows(table, {QStringLiteral("cacheState")}, {state},
                               QStringLiteral("WHERE filepath = ?"), {fileName}, error);
    // Has to come before the connection is released or closed, as closeDatabase() would roll back
    // what is still open here.
    endTransaction(ok);
    if (ok) {
        releaseDatabase();
    } else {
        qCritical().noquote() << QLatin1String(queryFailurePrefix) + error;
        closeDatabase();
    }
}

void FileDownloaderDatabaseHandler::fileDownloadError(QString fileName, bool isSystemReport)
{
    // For a recording the row is found under the path that recordingRowPath() makes of the file
    // name; a system report's row is found by the name as it is.
    setCacheState(QLatin1String(isSystemReport ? kReports : kFiles), isSystemReport ? fileName : fetchwell::recordingRowPath(fileName),
                  3, "FileDownloaderDatabaseHandler::fileDownloadError - openDatabase() returned with error.",
                  "databaseError: HaldenSpy - Query failed. Error: ");
}

void FileDownloaderDatabaseHandler::fileReadingError(QString fileName, bool isSystemReport)
{
    // A system report's reading error belongs to its own table's row.
    setCacheState(QLatin1String(isSystemReport ? kReports : kFiles), isSystemReport ? fileName : fetchwell::recordingRowPath(fileName),
                  4, "FileDownloaderDatabaseHandler::fileReadingError - openDatabase() returned with error.",
                  "databaseError: HaldenSpy - Query failed. Error: ");
}

void FileDownloaderDatabaseHandler::slot_updateSysterReportFileCacheState(QString fileName)
{
    setCacheState(QLatin1String(kReports), fileName, 2,
                  "FileDownloaderDatabaseHandler::slot_updateSysterReportFileCacheState - openDatabase() returned with "
                  "error.",
                  "Query failed. - DB Error: ");
}

// Deletes the row of a refused recording, so that later polls no longer list it. It needs an open
// connection and does not close it. During a registration the deletion stays in the held
// transaction and becomes durable when the caller closes the database.
void FileDownloaderDatabaseHandler::fallbackRemovingDefectedFileFromDatabase(QString filePath)
{
    QString error;
    beginTransaction();
    QSqlQuery query(connection.database);
    const bool ok = deleteRows(
        QStringLiteral("DELETE FROM vireonix_fileassociations WHERE filepath = ?"), {filePath}, query, error);
    endTransaction(ok);
    if (!ok)
        qCritical().noquote()
            << "databaseError: FileDownloaderDatabaseHandler::fallbackRemovingDefectedFileFromDatabase - Query failed. Error: "
                   + error;
}

// Ends a registration that refuses its recording: log, report, delete the row, close. The deletion
// must come before closeDatabase(), which commits what the registration holds, the deletion
// included.
void FileDownloaderDatabaseHandler::handleWarning(QString message, QString filePath)
{
    qWarning().noquote() << message;
    emit sig_sendHTTPError(QStringLiteral("warning"), QLatin1String(kTitle), message, QLatin1String(kTitle));
    fallbackRemovingDefectedFileFromDatabase(filePath);
    closeDatabase();
}

// --- implants and markers --------------------------------------------------------------------

bool FileDownloaderDatabaseHandler::fetchImplantIDOfCurrentPatient(int patientID, QString& implantID, bool& found)
{
    found = false;
    if (reads.patientImplantKnown && reads.implantPatient == patientID) {
        found = reads.patientHasImplant;
        if (found)
            implantID = reads.patientSerial;
        return true;
    }
    QList<QVariantList> rows;
    if (!selectLogged(QStringLiteral("SELECT implantIDHalden FROM vireonix_implants WHERE patientID = ?"),
                      {patientID}, rows, "databaseError: fetchImplantIDOfCurrentPatient - "))
        return false;
    if (!rows.isEmpty()) {
        implantID = rows.first().at(0).toString();
        found = true;
    }
    return true;
}

bool FileDownloaderDatabaseHandler::selectImplantOfSerial(const QString& implantID, const char* logPrefix,
                                                          QVariantList& row, bool& found)
{
    // Serials compare ignoring letter case, which neither back end's "=" does alike: the table
    // holds one row per implant, so it is matched here.
    found = false;
    // The key is the exact spelling: the same serial in other letter case is looked up again,
    // which costs a query but cannot give a wrong row.
    if (reads.implantKnown && reads.serial == implantID) {
        found = reads.implantFound;
        if (found)
            row = reads.implantRow;
        return true;
    }
    QList<QVariantList> rows;
    if (!selectLogged(QStringLiteral("SELECT implantIDHalden, patientID, usedUntilDateTime FROM vireonix_implants "
                                     "ORDER BY implantID"),
                      {}, rows, logPrefix))
        return false;
    QStringList serials;
    serials.reserve(rows.size());
    for (const QVariantList& r : qAsConst(rows))
        serials << r.value(0).toString();
    const int index = vx::implant::indexOfSerial(serials, implantID);
    if (index >= 0) {
        row = rows.at(index);
        found = true;
    }
    // Remembered only during a registration, also when nothing was found. registerRecording()
    // empties `reads` at its start and updateImplantTable() drops the entry before it writes, so
    // an old row does not survive either.
    if (holdingWrites) {
        reads.implantKnown = true;
        reads.serial = implantID;
        reads.implantFound = found;
        reads.implantRow = row;
    }
    return true;
}

// Leaves both outputs as they are when no row has the serial; handleImplantID() passes -1 in and
// takes an unchanged -1 as "no owner".
bool FileDownloaderDatabaseHandler::checkIfImplantIDHaldenExists(const QString& implantID, int& ownerID,
                                                                 QString& usedUntil)
{
    QVariantList row;
    bool found = false;
    if (!selectImplantOfSerial(implantID, kHandlerError, row, found))
        return false;
    if (found) {
        ownerID = row.at(1).toInt();
        usedUntil = row.at(2).toString();
    }
    return true;
}

bool FileDownloaderDatabaseHandler::fetchPatientIDFromImplantID(const QString& implantID, int& patientID)
{
    QVariantList row;
    bool found = false;
    if (!selectImplantOfSerial(implantID, "", row, found))
        return false;
    // A serial without a row leaves patientID unchanged, so the caller's start value, -1 in
    // registerRecording(), means "not known".
    if (found)
        patientID = row.at(1).toInt();
    return true;
}

// Ties the serial read from the file to the patient of the row. Four conditions have to hold: the
// patient has an implant row, its stored serial is empty or the same, no other patient owns the
// serial, and the stored end of use is blank or readable. Then the table is updated. On false
// registerRecording() removes the recording's row.
bool FileDownloaderDatabaseHandler::handleImplantID(int patientID, const QString& implantID,
                                                    const boost::posix_time::ptime& endTime)
{
    QString stored;
    bool found = false;
    if (!fetchImplantIDOfCurrentPatient(patientID, stored, found)) {
        qCritical() << "FileDownloaderDatabaseHandler::handleImplantID - fetchImplantIDOfCurrentPatient has returned with "
                       "error.";
        return false;
    }
    if (!found) {
        reportCritical(QStringLiteral("FileDownloaderDatabaseHandler::handleImplantID - database error : there is no patient "
                                      "entry found in vireonix_implants table for patientID: ")
                       + QString::number(patientID));
        return false;
    }
    // An empty stored serial is no conflict: the first recording brings the serial and
    // updateImplantTable() enters it.
    if (!stored.isEmpty() && !vx::implant::sameSerial(stored, implantID)) {
        reportCritical(QStringLiteral("FileDownloaderDatabaseHandler::handleImplantID - database error : current patient: ")
                       + QString::number(patientID) + QStringLiteral(" has already a different implantID in database: ")
                       + stored + QStringLiteral(". Cannot register another implantID ") + implantID
                       + QStringLiteral(" for the same patient!"));
        return false;
    }
    int owner = -1;
    QString usedUntil;
    if (!checkIfImplantIDHaldenExists(implantID, owner, usedUntil)) {
        reportCritical(QStringLiteral("FileDownloaderDatabaseHandler::handleImplantID database error : "
                                      "checkIfImplantIDHaldenExists has returned with error."));
        return false;
    }
    // The same serial found under this very patient is the normal case from the second recording
    // on and passes.
    if (owner != -1 && owner != patientID) {
        reportCritical(QStringLiteral("FileDownloaderDatabaseHandler::handleImplantID - database error : current implantID:")
                       + implantID + QStringLiteral(" already exists in the database for another patient: ")
                       + QString::number(owner) + QStringLiteral(". Current patientID is: ") + QString::number(patientID));
        return false;
    }
    // Unset stands for "no end of use stored yet"; updateImplantTable() then writes in any case.
    boost::posix_time::ptime current(boost::posix_time::not_a_date_time);
    if (!usedUntil.trimmed().isEmpty() && !parseTime(usedUntil, current)) {
        qCritical() << "FileDownloaderDatabaseHandler::handleImplantID - internal error : unable to create a valid ptime "
                       "from usedUntilDateTime.";
        return false;
    }
    // A serial already stored keeps its spelling.
    if (!updateImplantTable(patientID, stored.isEmpty() ? implantID : stored, endTime, current)) {
        qCritical() << "FileDownloaderDatabaseHandler::handleImplantID - updateImplantTable has returned with error.";
        return false;
    }
    return true;
}

bool FileDownloaderDatabaseHandler::updateImplantTable(int patientID, const QString& implantID,
                                                       const boost::posix_time::ptime& newUsedUntil,
                                                       const boost::posix_time::ptime& currentUsedUntil)
{
    // The end of use only moves forward. With 12:00 stored, a recording ending at 11:00 or at
    // 12:00 returns here without a write, and one ending at 13:00 is stored. This keeps recordings
    // that arrive out of order from setting the time back.
    if (!currentUsedUntil.is_special() && !(currentUsedUntil < newUsedUntil))
        return true;
    // The update below changes columns that both cached answers were read from. They are dropped
    // before it, so they are read afresh even if it fails.
    reads.implantKnown = false;
    reads.patientImplantKnown = false;
    QString error;
    beginTransaction();
    const bool ok = updateRows(
        QStringLiteral("vireonix_implants"), {QStringLiteral("implantIDHalden"), QStringLiteral("usedUntilDateTime")},
        {implantID, vx::timetext::fullTimeText(newUsedUntil)}, QStringLiteral("WHERE patientID = ?"), {patientID}, error);
    endTransaction(ok);
    if (!ok)
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
    return ok;
}

// A marker type that is not in the table leaves its id unchanged and still gives true.
// registerRecording() passes -1 in and creates the types that are still -1 afterwards.
bool FileDownloaderDatabaseHandler::fetchMarkerTypeIDs(int& statusCheckID, int& patientEventID)
{
    QList<QVariantList> rows;
    const QString sql = QStringLiteral("SELECT markerTypeID FROM vireonix_markerTypes WHERE markerTypeName = ?");
    if (!selectLogged(sql, {QLatin1String(kStatusCheck)}, rows, kHandlerError))
        return false;
    if (!rows.isEmpty())
        statusCheckID = rows.first().at(0).toInt();
    if (!selectLogged(sql, {QLatin1String(kPatientEvent)}, rows, kHandlerError))
        return false;
    if (!rows.isEmpty())
        patientEventID = rows.first().at(0).toInt();
    return true;
}

// Accepts only the two names that this class looks up, so a wrong name cannot add a stray type.
// The new key is not handed back: registerRecording() reads both ids again after creating one.
bool FileDownloaderDatabaseHandler::writeNewMarkerTypeID(const QString& name)
{
    beginTransaction();
    if (name != QLatin1String(kStatusCheck) && name != QLatin1String(kPatientEvent)) {
        qCritical() << "FileDownloaderDatabaseHandler::writeNewMarkerTypeID - received unknown typeID.";
        endTransaction(false);
        return false;
    }
    int key = -1;
    QString error;
    const bool ok = insertRow(
        QStringLiteral("vireonix_markerTypes"), true, QStringLiteral("markerTypeID"),
        {QStringLiteral("markerTypeName"), QStringLiteral("isDefaultUndefined"), QStringLiteral("color"),
         QStringLiteral("selectiontype")},
        {name, 0, QStringLiteral("90,90,90"), QStringLiteral("allChannels")}, key, error);
    if (!ok)
        qCritical().noquote() << "Query failed. - DB Error: " + error;
    endTransaction(ok);
    return ok;
}

// Without a matching session the id stays as passed in and the result is true, so the caller has
// to test for its own start value too.
bool FileDownloaderDatabaseHandler::fetchSessionWorkUpID(int patientID, int& sessionWorkUpID)
{
    QList<QVariantList> rows;
    if (!selectLogged(QStringLiteral("SELECT sessionWorkUpID FROM vireonix_SessionsWorkedUp WHERE pluginName = ? AND patientID = ?"),
                      {QLatin1String(fetchwell::kSessionPluginName), patientID}, rows, kHandlerError))
        return false;
    if (!rows.isEmpty())
        sessionWorkUpID = rows.first().at(0).toInt();
    return true;
}

// Turns the button annotations of a file into locked markers of the patient's session. A failed
// insert must take back the markers alone, not the metadata and implant steps that share the
// transaction, so most of the code here settles what can be rolled back. It returns true when the
// file has no matching annotation.
bool FileDownloaderDatabaseHandler::writeAnnotations(int patientID, int pressedTypeID, int doublePressedTypeID,
                                                     QList<AnnotationFromFile> annotations)
{
    int session = -1;
    if (!fetchSessionWorkUpID(patientID, session) || session == -1) {
        qCritical().noquote() << "FileDownloaderDatabaseHandler::writeAnnotations - unable to fetch sessionWorkUpID for "
                                 "patientID"
                                     + QString::number(patientID);
        return false;
    }
    beginTransaction();
    // Within a registration's transaction a failed insert takes back this call's markers only
    // (a savepoint); where none can be set, the steps before are committed first.
    const bool joined = holdingWrites && inTransaction;
    bool savepoint = false;
    if (joined && !annotations.isEmpty()) {
        savepoint = setSavepoint();
        // Without a savepoint the earlier steps are made durable here, so that a full rollback
        // later costs no more than the markers. If even that fails, nothing is inserted.
        if (!savepoint && !commitOpenTransaction())
            return false;
        // Opens a new transaction after the commit above; behind a savepoint the old one is still
        // open and this does nothing.
        beginTransaction();
    }
    // Read once, so that all markers of one recording carry the same creation time.
    const QString created = nowText();
    QList<MarkerRow> rows;
    for (const AnnotationFromFile& annotation : qAsConst(annotations)) {
        int type = -1;
        // The whole text has to match, apart from letter case: "Button Pressed" gets
        // pressedTypeID, while "Button pressed twice" matches neither and is skipped.
        if (annotation.text.compare(QLatin1String("BUTTON PRESSED"), Qt::CaseInsensitive) == 0)
            type = pressedTypeID;
        else if (annotation.text.compare(QLatin1String("BUTTON DOUBLE PRESSED"), Qt::CaseInsensitive) == 0)
            type = doublePressedTypeID;
        else
            continue;
        MarkerRow row;
        row.markerTypeId = type;
        row.sessionWorkUpId = session;
        row.beginTime = vx::timetext::fullTimeText(annotation.startTime);
        row.endTime = vx::timetext::fullTimeText(annotation.endTime);
        row.channelInfo = QStringLiteral("");
        row.creationTimeStamp = created;
        row.isFromFile = true;
        row.rating = Locked;
        rows << row;
    }
    // Without a marker nothing is written: the lookups go on in the open transaction, which
    // the next write step commits.
    if (rows.isEmpty())
        return true;
    QString error;
    if (!MarkerStore(connection, useKept ? &kept : nullptr).insertRows(rows, nullptr, error)) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. - DB Error: " + error;
        // Three ways back: to the savepoint, of the whole transaction where the steps before are
        // already committed, or through endTransaction() outside a registration.
        if (savepoint) {
            if (!rollBackToSavepoint()) {
                // The markers cannot be taken back alone: nothing of this registration stays.
                inTransaction = false;
                rollbackTransaction();
            }
        } else if (holdingWrites && inTransaction) {
            // endTransaction(false) would do nothing while holdingWrites is set, so the flag is
            // cleared and the rollback called directly.
            inTransaction = false;
            rollbackTransaction();
        } else {
            endTransaction(false);
        }
        return false;
    }
    // Within a registration this leaves the markers in the held transaction, which
    // updateTimeStamp() commits together with the steps before.
    return endTransaction(true);
}

// --- registration ----------------------------------------------------------------------------

void FileDownloaderDatabaseHandler::slot_sendFileInfo(QString fileName, QString implantID,
                                                      boost::posix_time::ptime startTime, boost::posix_time::ptime endTime,
                                                      QString modality, Rational::Rational<int> samplingRate,
                                                      int numberOfSamples, std::vector<QString> channelLabels,
                                                      std::vector<QString> referenceLabels, QString channelTypes,
                                                      QList<AnnotationFromFile> allAnnotationsFromFile)
{
    FileInformation info{fileName,       implantID,     startTime,       endTime,        modality,
                         samplingRate,   numberOfSamples, channelLabels, referenceLabels, channelTypes,
                         allAnnotationsFromFile};
    // Registrations follow each other in the order their file information arrives.
    if (inPause || !waiting.isEmpty()) {
        waiting.append(std::move(info));
        return;
    }
    registerRecording(info);
}

// First half of a registration. It refuses recordings that must not be stored, then writes the
// metadata, marker types, implant data, markers and the patient's time stamp. A technical failure
// goes through stop(), which keeps the row; a refusal goes through handleWarning(), which deletes
// it. Both end in closeDatabase(), which commits the steps done so far.
void FileDownloaderDatabaseHandler::registerRecording(const FileInformation& info)
{
    QString fileName = info.fileName;
    const QString& implantID = info.implantID;
    const boost::posix_time::ptime& startTime = info.startTime;
    const boost::posix_time::ptime& endTime = info.endTime;
    const QString& modality = info.modality;
    const Rational::Rational<int>& samplingRate = info.samplingRate;
    const int numberOfSamples = info.numberOfSamples;
    const std::vector<QString>& channelLabels = info.channelLabels;
    const std::vector<QString>& referenceLabels = info.referenceLabels;
    const QString& channelTypes = info.channelTypes;
    const QList<AnnotationFromFile>& allAnnotationsFromFile = info.annotations;
    const QString prefix = QStringLiteral("FileDownloaderDatabaseHandler::slot_sendFileInfo - ");
    const auto stop = [&](const char* ending) {
        qCritical().noquote() << prefix + QLatin1String(ending);
        closeDatabase();
    };
    // What was remembered for the previous recording may be out of date by now, so each
    // registration starts with nothing known.
    reads = RegistrationReads();
    // The reader never hands on such a rate; it would divide by zero below.
    if (samplingRate.numerator() <= 0 || samplingRate.denominator() <= 0) {
        qCritical().noquote() << prefix + QStringLiteral("the sampling rate is not above 0: ") + fileName;
        return;
    }
    const QString startText = vx::timetext::fullTimeText(startTime);
    const QString endText = vx::timetext::fullTimeText(endTime);
    const QString rateText = QString::number(samplingRate.numerator()) + QLatin1Char('/')
                             + QString::number(samplingRate.denominator());
    const QString labelsText = joinedWithCommas(channelLabels);
    // The modality is appended once per channel, behind whatever channelTypes already holds. With
    // an empty channelTypes, the modality "X" and three channels the result is "X,X,X", the last
    // comma being chopped off.
    QString typesText = channelTypes;
    for (size_t i = 0; i < channelLabels.size(); ++i)
        typesText += modality + QLatin1Char(',');
    typesText.chop(1);
    const QString referencesText = joinedWithCommas(referenceLabels);

    if (!openDatabase()) {
        qCritical().noquote() << prefix + QStringLiteral("openDatabase() returned with error.");
        return;
    }
    // From here on fileName is the path as stored in the table, which the lookups, updates and the
    // deletion below match against. Earlier messages show the name as it came in.
    fileName = fetchwell::recordingRowPath(fileName);
    // The steps up to the patient's time stamp run in one transaction, committed before the
    // pause, the steps after it in a second one (each commit of the embedded database costs
    // forced writes). A kill before the first commit leaves the row announced, so the next poll
    // fetches the recording again; a step that fails ends the registration with the steps
    // before it committed.
    const auto writesEnded = writesHeldInTransactions();
    // A recording is registered once: its markers would be stored again.
    QList<QVariantList> state;
    if (!selectLogged(QStringLiteral("SELECT cacheState, patientID FROM vireonix_fileassociations WHERE filepath = ?"),
                      {fileName}, state, kHandlerError))
        return stop("unable to read the cache state from database.");
    // A path without a row is not caught here. It gets as far as writeEEGMetadataToDatabase(),
    // whose lookup of the row's patient fails and stops the registration.
    if (!state.isEmpty()) {
        // The row's patient, for the steps that look it up.
        reads.rowPatientKnown = true;
        reads.rowPath = fileName;
        reads.rowPatient = state.first().at(1).toInt();
    }
    if (!state.isEmpty() && state.first().at(0).toInt() != fetchwell::kCacheAnnounced) {
        qWarning().noquote() << prefix + QStringLiteral("the recording is no longer announced; it is not registered again: ")
                                    + fileName;
        closeDatabase();
        return;
    }
    // Patient who owns the serial in the file, used for the checks up to the metadata. The writes
    // below use the patient of the file's row instead, and handleImplantID() makes sure that the
    // two do not contradict each other. It stays -1 for a serial that is not stored yet.
    int implantPatient = -1;
    if (!fetchPatientIDFromImplantID(implantID, implantPatient))
        return stop("unable to read patientID from database.");
    if (!setSessionBegin(implantPatient))
        return stop("unable to read start time of recording from database.");
    // Stays unset when the patient has no start time stored; the checks that need it are skipped
    // then.
    boost::posix_time::ptime begin(boost::posix_time::not_a_date_time);
    if (!sessionBegin.isEmpty())
        parseTime(sessionBegin, begin);
    // sessionBegin is the earliest start among the patient's stored recordings, so a recording
    // older than that is refused. An equal start passes.
    if (!sessionBegin.isEmpty() && earlier(startTime, begin))
        return handleWarning(prefix + QStringLiteral("A file lies before the start of recording, therefore it will be "
                                                     "refused. File name: ")
                                 + fileName,
                             fileName);
    QString pathFound;
    if (!checkIfFileAlreadyExistsInDatabase(implantPatient, fileName, startText, numberOfSamples, pathFound))
        return stop("checkIfFileAlreadyExistsInDatabase has returned with error.");
    // The same path is not a duplicate: the row may hold its metadata from before and be announced
    // again. Another path with the same start and sample count is the same recording under a
    // second name.
    if (!pathFound.isEmpty() && pathFound != fileName)
        return handleWarning(prefix + QStringLiteral("A file already exists in database, therefore it will be refused. "
                                                     "File name: ")
                                 + fileName + QStringLiteral(" Its name in database is: ") + pathFound,
                             fileName);
    if (earlier(startTime, earliestAcceptedStart))
        return handleWarning(prefix + QStringLiteral("Start time of a file is before 2010-01-01, therefore it will be "
                                                     "refused. File name: ")
                                 + fileName,
                             fileName);
    // The end is computed from the sample count, not taken from endTime. 43800 hours are 1825
    // days, or 5 * 365.
    if (!sessionBegin.isEmpty() && !begin.is_special() && !startTime.is_special()) {
        // Samples divided by the rate, written as a multiplication by the denominator: 900000
        // samples at 250/1 give 900000 * 1 / 250 = 3600 seconds, a remainder being cut off. The
        // widening to 64 bits comes first, because the product could exceed an int.
        const qint64 seconds = qint64(numberOfSamples) * samplingRate.denominator() / samplingRate.numerator();
        const boost::posix_time::ptime computedEnd = startTime + boost::posix_time::seconds(long(seconds));
        if (computedEnd > begin + boost::posix_time::hours(43800))
            return handleWarning(prefix + QStringLiteral("The difference of the start time of file and the start time of "
                                                         "recording is greater than 5*365 days, therefore it will be "
                                                         "refused. File name: ")
                                     + fileName + QStringLiteral(". End of file is at: ")
                                     + vx::timetext::fullTimeText(computedEnd),
                                 fileName);
    }
    // First write of the registration. It sets the row's cache state along with the metadata, so
    // both are committed or lost together.
    if (!writeEEGMetadataToDatabase(fileName, startText, modality, rateText, numberOfSamples, labelsText, typesText,
                                    referencesText))
        return stop("writeEEGMetadataToDatabase has returned with error.");

    int statusCheck = -1;
    int patientEvent = -1;
    if (!fetchMarkerTypeIDs(statusCheck, patientEvent))
        return stop("fetchMarkerTypeIDs has returned with error.");
    // Remembered before the inserts, since the ids are not changed by them and have to be read
    // again.
    const bool created = statusCheck == -1 || patientEvent == -1;
    if (statusCheck == -1 && !writeNewMarkerTypeID(QLatin1String(kStatusCheck)))
        return stop("writeNewMarkerTypeID has returned with error.");
    if (patientEvent == -1 && !writeNewMarkerTypeID(QLatin1String(kPatientEvent)))
        return stop("writeNewMarkerTypeID has returned with error.");
    if (created && !fetchMarkerTypeIDs(statusCheck, patientEvent))
        return stop("fetchMarkerTypeIDs has returned with error.");

    // Comes from `reads` without a query, as the row's patient was noted when the cache state was
    // read.
    int patient = -1;
    if (!fetchPatientIDOfFile(fileName, patient))
        return stop("fetchPatientIDOfFile has returned with error.");
    if (!handleImplantID(patient, implantID, endTime)) {
        qCritical().noquote() << prefix + QStringLiteral("handleImplantID has returned with error.");
        // The row already holds its metadata in this transaction; deleting it here and committing
        // in closeDatabase() means that no half-registered recording remains.
        fallbackRemovingDefectedFileFromDatabase(fileName);
        closeDatabase();
        return;
    }
    if (!writeAnnotations(patient, statusCheck, patientEvent, allAnnotationsFromFile))
        return stop("writeAnnotations has returned with error.");
    // What the second half needs, kept by value because `info` may be gone when the pause ends.
    // The stamp is filled in by updateTimeStamp().
    PausedRegistration after{patient, QString(), startText, endText};
    // Commits the first half. After this line a failure can no longer undo the metadata, implant
    // and marker steps.
    if (!updateTimeStamp(patient, after.stamp))
        return stop("updateTimeStamp has returned with error.");
    if (timeStampPauseMs <= 0) {
        finishRegistration(after, true);
        return;
    }
    // The pause does not hold the thread: the next download goes on meanwhile, while file
    // information that arrives waits for this registration's end.
    paused = after;
    // Set before control returns to the event loop, so that file information arriving from now on
    // is queued by slot_sendFileInfo().
    inPause = true;
    pauseClock.start();
    pauseEnd.start(std::max(0, timeStampPauseMs - 1)); // its end is waited for exactly
    // No transaction is open any more, so the connection may close during a long pause without
    // loss; endPause() opens it again if need be.
    releaseDatabase();
}

// Second half of a registration: session time stamp, processed period, connection state. With
// `commit` false the steps stay in an open transaction for the next registration to join, and the
// caller has to commit them if none does. A failing step closes the database, which commits the
// steps before it.
void FileDownloaderDatabaseHandler::finishRegistration(const PausedRegistration& step, bool commit)
{
    const QString prefix = QStringLiteral("FileDownloaderDatabaseHandler::slot_sendFileInfo - ");
    const auto stop = [&](const char* ending) {
        qCritical().noquote() << prefix + QLatin1String(ending);
        closeDatabase();
    };
    const auto writesEnded = writesHeldInTransactions(commit);
    if (!updateSessionTimeStamp(step.patient, step.stamp))
        return stop("updateTimeStamp has returned with error.");
    if (!updateProcessedTime(step.patient, step.beginText, step.endText))
        return stop("updateProcessedBegin has returned with error.");
    if (!updateConnectionState(step.patient)) {
        qCritical().noquote() << prefix + QStringLiteral("updateConnectionState has returned with error.");
        closeDatabase();
        return;
    }
    // Committed explicitly, although the guard would do it too, because the guard cannot report a
    // failure.
    if (commit && !commitOpenTransaction())
        return stop("the session's time stamp, processed period and pairing state could not be committed.");
    releaseDatabase();
}

// Ends the pause at most once and runs the second half. It can be called at any time: without a
// pause it returns at once, and when called early, as on shutdown, it sleeps for what is left of
// the pause.
void FileDownloaderDatabaseHandler::endPause(bool commit)
{
    if (!inPause)
        return;
    // Cleared before the second half runs, so that a further call does nothing and
    // registerWaiting() can go on with its queue.
    inPause = false;
    pauseEnd.stop();
    // The timer counts whole milliseconds and fires late while the thread is busy: the rest of
    // the pause is slept, so that it lasts its length and not much more.
    const qint64 left = qint64(timeStampPauseMs) * 1000000 - pauseClock.nsecsElapsed();
    // Rounded up to whole microseconds, so 1 ns still sleeps 1 µs and the pause does not end
    // early.
    if (left > 0)
        QThread::usleep(static_cast<unsigned long>((left + 999) / 1000));
    if (openDatabase())
        finishRegistration(paused, commit);
    else
        qCritical() << "FileDownloaderDatabaseHandler::slot_sendFileInfo - openDatabase() returned with error.";
}

// Runs when the pause's timer fires: finishes the paused registration, then works through the
// queue until one of the next registrations starts its own pause or nothing is left. With two
// waiting, the first is registered and pauses, and the second stays for the next timer.
void FileDownloaderDatabaseHandler::registerWaiting()
{
    // The steps after the pause share their transaction with the next waiting registration's
    // steps up to its own pause (one commit fewer).
    endPause(waiting.isEmpty());
    while (!inPause && !waiting.isEmpty()) {
        // Taken out of the queue before it is registered, so isWaitingForRegistration() no longer
        // reports it; from then on the row's state in the database decides.
        const FileInformation next = waiting.takeFirst();
        registerRecording(next);
    }
    commitOpenTransaction(); // left open where the next one ended without a step
    // Tells that nothing is queued. The last registration taken may still be in its pause at this
    // moment.
    if (waiting.isEmpty())
        emit sig_readyForRecordings();
}

void FileDownloaderDatabaseHandler::completePausedRegistration()
{
    // On the way out: the pause's remainder is waited for, so that the registration ends as
    // it would have; file information still waiting is left (its rows stay announced and are
    // fetched again).
    endPause();
}

// Compares by row path, as isStillAnnounced() passes the path from the table while the queue holds
// the file names as they arrived.
bool FileDownloaderDatabaseHandler::isWaitingForRegistration(const QString& rowPath) const
{
    for (const FileInformation& info : waiting)
        if (fetchwell::recordingRowPath(info.fileName) == rowPath)
            return true;
    return false;
}

// Finds the patient's earliest stored start time and keeps it as text in sessionBegin, which stays
// empty when there is none. Rows without a start time are skipped, but a single unreadable one
// makes the whole call fail, since the earliest could not be told then.
bool FileDownloaderDatabaseHandler::setSessionBegin(int patientID)
{
    sessionBegin.clear();
    QList<QVariantList> rows;
    if (!selectLogged(QStringLiteral("SELECT startTime FROM vireonix_fileassociations WHERE patientID = ?"),
                      {patientID}, rows, ""))
        return false;
    boost::posix_time::ptime earliest(boost::posix_time::not_a_date_time);
    for (const QVariantList& row : qAsConst(rows)) {
        const QString text = row.at(0).toString();
        if (text.isEmpty())
            continue;
        boost::posix_time::ptime t;
        if (!parseTime(text, t)) {
            qCritical().noquote() << "FileDownloaderDatabaseHandler::setSessionBegin - startTimeStr is not a valid time: "
                                         + text;
            return false;
        }
        // The unset start value counts as later than each real time, so the first readable row is
        // taken; among equal times the first one stays.
        if (earlier(t, earliest)) {
            earliest = t;
            sessionBegin = text;
        }
    }
    return true;
}

// Looks for a recording of this patient with the same start and sample count. The start is
// compared as text, which works because the stored value was written from the same fullTimeText()
// format. pathFound is left alone when there is no match.
bool FileDownloaderDatabaseHandler::checkIfFileAlreadyExistsInDatabase(int patientID, const QString&,
                                                                       const QString& startText, int numberOfSamples,
                                                                       QString& pathFound)
{
    QList<QVariantList> rows;
    if (!selectLogged(QStringLiteral("SELECT filepath FROM vireonix_fileassociations WHERE patientID = ? AND startTime = ? AND "
                                     "numberOfSamples = ?"),
                      {patientID, startText, numberOfSamples}, rows, kHandlerError))
        return false;
    if (!rows.isEmpty())
        pathFound = rows.first().at(0).toString();
    return true;
}

// Fills the announced row with what was read from the file and sets its cacheState to 2, which
// takes it out of the polls for cacheState 1. The implant data are looked up first, and without
// them nothing is written, so the row stays announced.
bool FileDownloaderDatabaseHandler::writeEEGMetadataToDatabase(const QString& fileName, const QString& startText,
                                                               const QString& modality, const QString& rateText,
                                                               int numberOfSamples, const QString& labelsText,
                                                               const QString& typesText, const QString& referencesText)
{
    int location = -1;
    int orientation = -1;
    if (!fetchPatientImplantDataOfFile(fileName, location, orientation)) {
        qCritical() << "FileDownloaderDatabaseHandler::writeEEGMetadataToDatabase - fetchPatientImplantDataOfFile has "
                       "returned with error.";
        return false;
    }
    QString error;
    beginTransaction();
    const bool ok = updateRows(
        QLatin1String(kFiles),
        {QStringLiteral("startTime"), QStringLiteral("modality"), QStringLiteral("samplingRate"),
         QStringLiteral("numberOfSamples"), QStringLiteral("channelLabels"), QStringLiteral("channelTypes"),
         QStringLiteral("referenceLabels"), QStringLiteral("cacheState"), QStringLiteral("calculationState"),
         QStringLiteral("calculationStateSleep")},
        {startText, modality, rateText, numberOfSamples, labelsText, typesText, referencesText, 2, 0,
         (location < 1 || orientation < 1) ? 5 : 0},
        QStringLiteral("WHERE filepath = ?"), {fileName}, error);
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
        return false;
    }
    return true;
}

// Unlike the lookups that give true with an unchanged value, a missing row is an error here. The
// cached answer is used only for the same path.
bool FileDownloaderDatabaseHandler::fetchPatientIDOfFile(const QString& fileName, int& patientID)
{
    patientID = -1;
    if (reads.rowPatientKnown && reads.rowPath == fileName) {
        patientID = reads.rowPatient;
        return true;
    }
    QList<QVariantList> rows;
    QString error;
    if (!selectLogged(QStringLiteral("SELECT patientID FROM vireonix_fileassociations WHERE filepath = ?"),
                      {fileName}, rows, kHandlerError))
        return false;
    if (rows.isEmpty()) {
        qCritical().noquote() << "FileDownloaderDatabaseHandler::fetchPatientIDOfFile - database error: no entry found in "
                                 "vireonix_fileassociations for file "
                                     + fileName;
        return false;
    }
    patientID = rows.first().at(0).toInt();
    if (holdingWrites) {
        reads.rowPatientKnown = true;
        reads.rowPath = fileName;
        reads.rowPatient = patientID;
    }
    return true;
}

// Also fills `reads` with the patient's serial, so that handleImplantID() needs no query of its
// own for it. A patient without an implant row gives false, since both values then stay -1.
bool FileDownloaderDatabaseHandler::fetchPatientImplantDataOfFile(const QString& fileName, int& implantLocation,
                                                                  int& implantOrientation)
{
    implantLocation = -1;
    implantOrientation = -1;
    int patient = -1;
    if (!fetchPatientIDOfFile(fileName, patient)) {
        qCritical() << "FileDownloaderDatabaseHandler::fetchPatientImplantDataOfFile - fetchPatientIDOfFile has returned "
                       "with error.";
        return false;
    }
    QList<QVariantList> rows;
    QString error;
    // The serial comes along for the implant step of the same registration.
    if (!selectLogged(QStringLiteral("SELECT implantLocation, implantOrientation, implantIDHalden FROM vireonix_implants "
                                     "WHERE patientID = ?"),
                      {patient}, rows, kHandlerError))
        return false;
    if (!rows.isEmpty()) {
        implantLocation = rows.first().at(0).toInt();
        implantOrientation = rows.first().at(1).toInt();
    }
    // Noted before the check below, and with "no implant" as a valid answer too.
    if (holdingWrites) {
        reads.patientImplantKnown = true;
        reads.implantPatient = patient;
        reads.patientHasImplant = !rows.isEmpty();
        reads.patientSerial = rows.isEmpty() ? QString() : rows.first().at(2).toString();
    }
    if (implantLocation == -1 || implantOrientation == -1) {
        qCritical().noquote() << "FileDownloaderDatabaseHandler::fetchPatientImplantDataOfFile - database error: no entry "
                                 "found in vireonix_implants for patient "
                                     + QString::number(patient);
        return false;
    }
    return true;
}

// Last step of the first half. `now` goes back to the caller, who writes the same text to the
// session after the pause.
bool FileDownloaderDatabaseHandler::updateTimeStamp(int patientID, QString& now)
{
    now = nowText();
    QString error;
    beginTransaction();
    bool ok = updateRows(QStringLiteral("vireonix_patients"),
                         {QStringLiteral("updateTimeStamp")}, {now},
                         QStringLiteral("WHERE patientID = ?"), {patientID}, error);
    // Does not commit during a registration; the commit comes from the last line of this method.
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
        return false;
    }
    // What the registration has written so far is durable before the pause.
    return commitOpenTransaction();
}

// `now` is the time taken before the pause, not the current one, so the session's stamp equals the
// one that updateTimeStamp() gave the patient.
bool FileDownloaderDatabaseHandler::updateSessionTimeStamp(int patientID, const QString& now)
{
    QString error;
    beginTransaction();
    const bool ok = updateRows(QStringLiteral("vireonix_SessionsWorkedUp"),
                               {QStringLiteral("lastResultTimeStamp")}, {now},
                               QStringLiteral("WHERE patientID = ? AND pluginName = ?"),
                               {patientID, QLatin1String(fetchwell::kSessionPluginName)}, error);
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
        return false;
    }
    return true;
}

// Widens the session's processed period by the recording. A stored begin is kept, and the end
// moves only forward: with 08:00 to 10:00 stored, a recording from 09:00 to 11:00 gives 08:00 to
// 11:00, while one ending at 09:30 changes nothing.
bool FileDownloaderDatabaseHandler::updateProcessedTime(int patientID, const QString& beginText, const QString& endText)
{
    QList<QVariantList> rows;
    QString error;
    if (!selectLogged(QStringLiteral("SELECT processedBegin, processedEnd FROM vireonix_SessionsWorkedUp WHERE pluginName = ? "
                                     "AND patientID = ?"),
                      {QLatin1String(fetchwell::kSessionPluginName), patientID}, rows, kHandlerError))
        return false;
    const QString b = rows.isEmpty() ? QString() : rows.first().at(0).toString();
    const QString e = rows.isEmpty() ? QString() : rows.first().at(1).toString();
    boost::posix_time::ptime tb, tfb, te, tfe;
    // Stored texts are parsed only when present, the recording's own always have to be valid. The
    // comparisons below use te only where the stored end is not empty, so its unset value never
    // decides.
    if ((!b.isEmpty() && !parseTime(b, tb)) || !parseTime(beginText, tfb)
        || (!e.isEmpty() && !parseTime(e, te)) || !parseTime(endText, tfe)) {
        qCritical() << "FileDownloaderDatabaseHandler::updateProcessedTime: Could not parse patient begin and end times.";
        return false;
    }
    if (!b.isEmpty() && !e.isEmpty() && tfe < te)
        return true;
    const QString newBegin = b.isEmpty() ? beginText : b;
    const QString newEnd = (e.isEmpty() || te < tfe) ? endText : e;
    beginTransaction();
    const bool ok = updateRows(
        QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("processedBegin"), QStringLiteral("processedEnd")},
        {newBegin, newEnd}, QStringLiteral("WHERE patientID = ? AND pluginName = ?"),
        {patientID, QLatin1String(fetchwell::kSessionPluginName)}, error);
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
        return false;
    }
    return true;
}

// Last step of a registration. It stamps the patient a second time with the current time, so after
// the pause this stamp is normally later than the session's.
bool FileDownloaderDatabaseHandler::updateConnectionState(int patientID)
{
    QString error;
    beginTransaction();
    const bool ok = updateRows(
        QStringLiteral("vireonix_patients"), {QStringLiteral("connectionState"), QStringLiteral("updateTimeStamp")},
        {30, nowText()}, QStringLiteral("WHERE patientID = ?"), {patientID}, error);
    endTransaction(ok);
    if (!ok) {
        qCritical().noquote() << "databaseError: FileDownloaderDatabaseHandler - Query failed. Error: " + error;
        return false;
    }
    return true;
}
