/*
 * Holds the settings of one stored series and creates its metadata row. configure only stores the
 * values, and checkConfiguration tells whether they can be used. addMetaData looks for a row of
 * the session and kind first and inserts one only when there is none, in a transaction where the
 * driver supports it. It takes the kind from its argument, not from the configured
 * appSpecificInfo, and does not call checkConfiguration itself.
 */
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <timeseriesdatabase/StoredTimeText.h>

#include <databaseconnector/DatabaseConn.h>

#include <QDebug>
#include <QSqlDriver>
#include <QSqlQueryModel>

namespace {

// Pointer and open state are tested before the driver is asked, so a null or closed connection
// simply counts as having no transactions.
bool hasTransactions(DatabaseConn* connection)
{
    return connection && connection->isOpen && connection->driver
           && connection->driver->hasFeature(QSqlDriver::Transactions);
}

} // namespace

TimeSeriesDatabaseInterface::TimeSeriesDatabaseInterface(QObject* parent)
    : QObject(parent)
{
}

// Accepts any values, a null connection included. The pointer is only borrowed, so the connection
// must outlive its use here.
void TimeSeriesDatabaseInterface::configure(DatabaseConn* connection, QString tableName, int sessionWorkUpID,
                                            QString kind, bool prefixed)
{
    database = connection;
    databaseTableName = tableName;
    currentSessionWorkedUpID = sessionWorkUpID;
    appSpecificInfo = kind;
    prefixedNames = prefixed;
}

QString TimeSeriesDatabaseInterface::metaDataTableName() const
{
    return prefixedNames ? QStringLiteral("vireonix_timeSeriesMetaData") : QStringLiteral("timeSeriesMetaData");
}

bool TimeSeriesDatabaseInterface::checkConfiguration(QString& error) const
{
    // The null test has to come first because isOpen is read through the pointer below. error is
    // written only on failure, and a session ID of 0 is accepted.
    if (!database) {
        error = QStringLiteral("Database instance is NULL.");
        return false;
    }
    if (currentSessionWorkedUpID < 0) {
        error = QStringLiteral("currentSessionWorkedUpID is smaller than 0.");
        return false;
    }
    if (databaseTableName.isEmpty()) {
        error = QStringLiteral("databaseTableName is empty.");
        return false;
    }
    if (!database->isOpen) {
        error = QStringLiteral("Database instance is configured but the database is not opened.");
        return false;
    }
    return true;
}

bool TimeSeriesDatabaseInterface::addMetaData(boost::posix_time::ptime startTime, QString channelLabels,
                                              double samplingRate, double scaling, double timeSeriesOffset,
                                              double defaultValue, int samplesPerRecord, QString storageDataType,
                                              int rowMajor, int timeIsHorizontal, QString kind, QString& error)
{
    error.clear();
    if (!database) {
        error = QStringLiteral("Database instance is NULL.");
        qCritical().noquote() << "TimeSeriesDatabaseInterface::addMetaData -" << error;
        return false;
    }
    const QString table = metaDataTableName();
    QSqlQueryModel model;
    QString dbError;
    // The kind is bound as a parameter, so quotes in it cannot break the statement; the session ID
    // is an int and can be put into the text directly.
    if (!database->executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID, appSpecificInfo FROM ") + table
                + QStringLiteral(" WHERE sessionWorkUpID = ") + QString::number(currentSessionWorkedUpID)
                + QStringLiteral(" AND appSpecificInfo = ?"),
            {kind}, model, dbError)) {
        error = QStringLiteral("Query failed. Error: ") + dbError;
        qCritical().noquote() << "TimeSeriesDatabaseInterface::addMetaData -" << error;
        return false;
    }
    // QSqlQueryModel may load rows in batches, and rowCount() counts only those loaded so far.
    while (model.canFetchMore())
        model.fetchMore();
    // An existing row counts as success and the other arguments are ignored: a second call with a
    // different sampling rate returns true and changes nothing.
    if (model.rowCount() > 0)
        return true;

    // Converted before the transaction starts, so a start time such as not-a-date-time is refused
    // with nothing to roll back.
    const QString start = vx::timetext::fullTimeText(startTime);
    if (start.isEmpty()) {
        error = QStringLiteral("Start time cannot be written as text.");
        qCritical().noquote() << "TimeSeriesDatabaseInterface::addMetaData -" << error;
        return false;
    }
    const bool transactions = hasTransactions(database);
    if (transactions)
        database->database.transaction();
    int key = -1;
    // Column names and values are matched by position, so both lists must change together. The -1
    // for lastRecordIndex says that no block has been written yet.
    if (!database->executeInsertQuery(
            table, false, QString(),
            {QStringLiteral("sessionWorkUpID"), QStringLiteral("lastRecordIndex"), QStringLiteral("startTime"),
             QStringLiteral("channelLabels"), QStringLiteral("samplingRate"), QStringLiteral("scaling"),
             QStringLiteral("timeSeriesOffset"), QStringLiteral("defaultValue"), QStringLiteral("samplesPerRecord"),
             QStringLiteral("storageDataType"), QStringLiteral("rowMajor"), QStringLiteral("timeIsHorizontal"),
             QStringLiteral("appSpecificInfo")},
            {currentSessionWorkedUpID, -1, start, channelLabels, samplingRate, scaling, timeSeriesOffset,
             defaultValue, samplesPerRecord, storageDataType, rowMajor, timeIsHorizontal, kind},
            key, dbError)) {
        // Rolled back only under the same condition that started the transaction, and before
        // returning, so that it does not stay open on the shared connection.
        if (transactions)
            database->database.rollback();
        error = QStringLiteral("Query failed. - DB Error: ") + dbError;
        qCritical().noquote() << "TimeSeriesDatabaseInterface::addMetaData -" << error;
        return false;
    }
    if (transactions)
        database->database.commit();
    return true;
}
