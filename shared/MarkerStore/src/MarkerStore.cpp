/*
 * Builds the statements on marker rows and runs them in transactions that are tried again after a
 * conflict. The public writes end in updateWhere, deleteWhere or insertValues, which choose
 * between the kept Firebird statements and the plain connection; only insert on a plain connection
 * and addSelectionTime call the connection themselves. A statement method neither begins nor
 * commits, so several of them can be put into the work handed to transact, or between begin and
 * commit. Values are bound as parameters, and column names given by a caller are checked against
 * columns() before they become part of a statement.
 */
#include <markerstore/MarkerStore.h>

#include <databaseconnector/DatabaseConn.h>
#include <databaseconnector/FirebirdStatements.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <limits>

namespace {

// For n = 3 the text is "?, ?, ?". For 0 it is empty, which would make an IN list without content;
// the chunk loops below never ask for that, since they end before an empty chunk.
QString placeholders(int n)
{
    QString text;
    text.reserve(n * 3);
    for (int i = 0; i < n; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

// The caller keeps start + n within the list; nothing is checked here.
QList<QVariant> idValues(const std::vector<int>& ids, size_t start, size_t n)
{
    QList<QVariant> values;
    values.reserve(static_cast<int>(n));
    for (size_t i = start; i < start + n; ++i)
        values << ids[i];
    return values;
}

QString table()
{
    return QString::fromLatin1(MarkerStore::Table);
}

// Column names are compared as the databases compare them: without case.
bool isColumn(const QString& name)
{
    // SQL binds values but not column names, so a name goes into the statement's text, and only
    // names from this list may do so. The key is not in the list: "Comment" passes, "markerid"
    // does not.
    for (const QString& column : MarkerStore::columns())
        if (column.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// Both objects are only referred to, not owned, and have to outlive the store.
MarkerStore::MarkerStore(DatabaseConn& connection, FirebirdStatements* kept)
    : conn(connection)
    , kept(kept)
{
}

// The order is tied to rowValues position by position. A column added or moved here needs the same
// change there, or values land in the wrong columns.
const QList<QString>& MarkerStore::rowColumns()
{
    static const QList<QString> columns{"markertypeid", "montageid",     "sessionWorkUpId",   "beginTime",
                                        "endTime",      "comment",       "visible",           "deleted",
                                        "channelInfo",  "creationtimeStamp", "isFromFile",    "rating",
                                        "sleepStageAlgorithm", "sleepStageUser"};
    return columns;
}

const QList<QString>& MarkerStore::columns()
{
    static const QList<QString> all = rowColumns() + QList<QString>{QStringLiteral("selectionTimeDuration")};
    return all;
}

QList<QVariant> MarkerStore::rowValues(const MarkerRow& row)
{
    // A null value is passed on as a null of type string, so that the parameter has a type even
    // when the caller left the QVariant unset.
    const auto text = [](const QVariant& v) { return v.isNull() ? QVariant(QVariant::String) : v; };
    // A null comment is stored as an empty text, while the other strings go in as they are. Flags
    // become 1 or 0.
    return {row.markerTypeId,
            row.montageId,
            row.sessionWorkUpId,
            row.beginTime,
            row.endTime,
            row.comment.isNull() ? QStringLiteral("") : row.comment,
            row.visible ? 1 : 0,
            row.deleted ? 1 : 0,
            text(row.channelInfo),
            row.creationTimeStamp,
            row.isFromFile ? 1 : 0,
            static_cast<int>(row.rating),
            text(row.sleepStageAlgorithm),
            text(row.sleepStageUser)};
}

// The signs are looked for anywhere in the text and in any case, so the words that begin and
// commit put before the driver's message do not hide a conflict. They contain none of the signs
// themselves, and a reworded prefix must not either.
bool MarkerStore::isConflict(const QString& error)
{
    static const char* const signs[] = {"update conflicts with concurrent update", "deadlock", "lock conflict",
                                        "lock wait timeout", "Record has changed since last read"};
    for (const char* sign : signs)
        if (error.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

// Asked again at each call and not remembered, so the path follows the present state of the
// connection.
bool MarkerStore::keeps() const
{
    return kept && FirebirdStatements::usable(conn.database);
}

bool MarkerStore::hasTransactions() const
{
    const QSqlDriver* driver = conn.database.driver();
    return keeps() || (driver && driver->hasFeature(QSqlDriver::Transactions));
}

// Where there are no transactions this reports success without opening one, and commit and
// rollback then do nothing either, so callers need no case of their own.
bool MarkerStore::begin(QString& error)
{
    if (!hasTransactions())
        return true;
    QString reason;
    const bool begun = keeps() ? kept->begin(conn.database, reason) : conn.database.transaction();
    if (!begun)
        error = QStringLiteral("the transaction could not be begun: ")
                + (keeps() ? reason : conn.database.lastError().text());
    return begun;
}

bool MarkerStore::commit(QString& error)
{
    if (!hasTransactions())
        return true;
    QString reason;
    const bool committed = keeps() ? kept->commit(reason) : conn.database.commit();
    if (!committed)
        error = QStringLiteral("the commit was refused: ") + (keeps() ? reason : conn.database.lastError().text());
    return committed;
}

// Without transactions nothing is undone: statements that have already run stand.
void MarkerStore::rollback()
{
    if (keeps())
        kept->rollback();
    else if (hasTransactions())
        conn.database.rollback();
}

// Each round begins, runs the work and commits; a failure at any of these steps ends in one place,
// which rolls back and decides whether to try again. The thread sleeps between rounds, 20 ms after
// the first and 20 ms longer each time, which comes to 200 ms over five tries. The work may run
// several times and has to build its results afresh in each.
bool MarkerStore::transact(const std::function<bool(QString&)>& work, QString& error, int attempts)
{
    error.clear();
    if (!conn.isOpen) {
        error = QStringLiteral("the database is not open.");
        return false;
    }
    for (int attempt = 1;; ++attempt) {
        // Fresh for each round, so that an earlier conflict cannot make a later failure of another
        // kind look like one.
        QString reason;
        const bool begun = begin(reason);
        // The work is not run when no transaction could be begun.
        bool done = begun && work(reason);
        if (done && !commit(reason))
            done = false;
        if (done)
            return true;
        // This also covers a refused commit, which leaves the transaction open; without it the
        // next begin would meet the old one.
        if (begun)
            rollback();
        // Only a conflict is worth another round; another failure would most likely repeat and is
        // reported at once. With attempts at 1 or less the work still runs once.
        if (!isConflict(reason) || attempt >= attempts) {
            // The reason is filled in last, so a percent sign in the database's message is not
            // taken for a placeholder.
            error = isConflict(reason)
                        ? QStringLiteral("another program kept changing the same markers (%1 tries): %2")
                              .arg(attempt)
                              .arg(reason)
                        : reason;
            return false;
        }
        // The other writer ends its transaction in a moment; the next try sees what it stored.
        QThread::msleep(static_cast<unsigned long>(20 * attempt));
    }
}

// The new values stand before the address because the question marks of the SET part come before
// those of the WHERE part. `where` needs exactly as many question marks as `address` has values.
bool MarkerStore::updateWhere(const QList<QString>& fields, const QList<QVariant>& values, const QString& where,
                              const QList<QVariant>& address, QString& error)
{
    if (keeps())
        return kept->run(conn.database, DatabaseConn::updateStatementText(table(), fields, where), values + address,
                         nullptr, error);
    return conn.executeFullyPreparedUpdateQuery(table(), fields, values, where, address, error);
}

// `where` carries its own WHERE keyword. An empty one would delete every marker row, so each
// caller here passes a condition.
bool MarkerStore::deleteWhere(const QString& where, const QList<QVariant>& address, QString& error)
{
    const QString statement = QStringLiteral("DELETE FROM ") + table() + QLatin1Char(' ') + where;
    if (keeps())
        return kept->run(conn.database, statement, address, nullptr, error);
    QSqlQuery query(conn.database);
    return conn.executePreparedDeleteQuery(statement, address, query, error);
}

// Without `keys` no key is asked for. After a failure `keys` may already hold the keys of earlier
// rows, so it counts only when this returns true and the transaction is committed.
bool MarkerStore::insertValues(const QList<QString>& fields, const QList<QList<QVariant>>& rows, QList<int>* keys,
                               QString& error)
{
    const QString key = keys ? QString::fromLatin1(KeyColumn) : QString();
    if (keys)
        keys->clear();
    if (!keeps())
        return conn.executeInsertRows(table(), fields, rows, key, keys, error);
    // All rows share the same columns, so one text for a single row serves them all and the kept
    // statement can be used again for each.
    const QString statement = DatabaseConn::insertStatementText(table(), fields, fields.size(), key);
    std::vector<QVector<QVariant>> returned;
    for (const QList<QVariant>& values : rows) {
        if (!kept->run(conn.database, statement, values, keys ? &returned : nullptr, error))
            return false;
        // A row whose key does not come back gets -1, which keeps the keys aligned with the rows.
        if (keys)
            *keys << (returned.empty() || returned.front().isEmpty() ? -1 : returned.front().at(0).toInt());
    }
    return true;
}

// The key is set to -1 at the start so that a value from an earlier call is not mistaken for this
// row's.
bool MarkerStore::insert(const MarkerRow& row, int& key, QString& error)
{
    key = -1;
    if (!keeps())
        return conn.executeInsertQuery(table(), true, QString::fromLatin1(KeyColumn), rowColumns(), rowValues(row), key,
                                       error);
    QList<int> keys;
    if (!insertValues(rowColumns(), {rowValues(row)}, &keys, error))
        return false;
    key = keys.value(0, -1);
    return true;
}

bool MarkerStore::insertRows(const QList<MarkerRow>& rows, QList<int>* keys, QString& error)
{
    QList<QList<QVariant>> values;
    values.reserve(rows.size());
    for (const MarkerRow& row : rows)
        values << rowValues(row);
    return insertValues(rowColumns(), values, keys, error);
}

// All names are checked before the first row is written, so a wrong one leaves nothing behind. The
// key is no permitted column: copied rows get new keys, and `keys` lets the caller match them to
// the old ones by position.
bool MarkerStore::copyRows(const QList<QString>& copied, const QList<QList<QVariant>>& rows, QList<int>* keys,
                           QString& error)
{
    for (const QString& column : copied)
        if (!isColumn(column)) {
            error = QStringLiteral("%1 is no column of a marker row.").arg(column);
            return false;
        }
    return insertValues(copied, rows, keys, error);
}

// All seven columns are written whatever has changed, so the edit has to carry the row's present
// values too. An edit with only a comment filled in would also set the type to -1 and the rating
// to Created. Montage, session and visibility are left alone.
bool MarkerStore::update(int markerId, const MarkerEdit& edit, QString& error)
{
    QList<QString> fields{"markertypeid", "beginTime", "endTime", "comment", "deleted", "rating", "sleepStageUser"};
    QList<QVariant> values{edit.markerTypeId, edit.beginTime, edit.endTime,
                           edit.comment.isNull() ? QStringLiteral("") : edit.comment,
                           edit.deleted ? 1 : 0, static_cast<int>(edit.rating), edit.sleepStageUser};
    if (edit.clearChannelInfo) {
        fields << QStringLiteral("channelInfo");
        values << QStringLiteral("");
    }
    return updateWhere(fields, values, QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

// 1,200 ids run as 500, 500 and 200, with progress reporting 500, 1000 and 1200. These are
// statements run, not yet committed, and the count starts over when transact repeats the work.
// After a failed chunk the earlier ones are undone only by the caller's rollback. An empty list
// succeeds without a statement.
bool MarkerStore::setRating(MarkerRating rating, const std::vector<int>& markerIds, QString& error,
                            const std::function<void(int)>& progress)
{
    for (size_t start = 0; start < markerIds.size(); start += RatingChunk) {
        const size_t n = std::min<size_t>(RatingChunk, markerIds.size() - start);
        if (!updateWhere({QStringLiteral("rating")}, {static_cast<int>(rating)},
                         QStringLiteral("WHERE markerid IN (") + placeholders(int(n)) + ")", idValues(markerIds, start, n),
                         error))
            return false;
        if (progress)
            progress(static_cast<int>(start + n));
    }
    return true;
}

bool MarkerStore::setRatingAndComment(int markerId, MarkerRating rating, const QString& comment, QString& error)
{
    return updateWhere({QStringLiteral("rating"), QStringLiteral("comment")},
                       {static_cast<int>(rating), comment.isNull() ? QStringLiteral("") : comment},
                       QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

// Reads the time, adds to it here and writes the sum back. The two statements belong together only
// inside a transaction of the caller.
bool MarkerStore::addSelectionTime(int markerId, float seconds, QString& error)
{
    QSqlQueryModel found;
    if (!conn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT selectionTimeDuration FROM %1 WHERE markerid = ?").arg(table()), {markerId}, found,
            error))
        return false;
    // A missing row and a NULL both count as 0.
    const float previous = found.rowCount() > 0 ? found.record(0).value(0).toFloat() : 0.0f;
    // The model holds on to its finished query until it is cleared, so it is released before the
    // update runs on the same connection.
    found.clear();
    constexpr double largest = std::numeric_limits<float>::max();
    // Worked out in double, because a float sum beyond the limit would become infinite. With 3e38
    // stored and 1e38 added, 3e38 is above the remaining 2.4e38, so the limit is stored; 10 and
    // 2.5 simply give 12.5.
    const double total = static_cast<double>(previous) > largest - static_cast<double>(seconds)
                             ? largest
                             : static_cast<double>(seconds) + static_cast<double>(previous);
    return conn.executeFullyPreparedUpdateQuery(table(), {QStringLiteral("selectionTimeDuration")}, {total},
                                                QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

// 600 ids run as 256, 256 and 88. As with ratings, a failed chunk leaves the earlier deletes to
// the caller's rollback.
bool MarkerStore::remove(const std::vector<int>& markerIds, QString& error, const std::function<void(int)>& progress)
{
    for (size_t start = 0; start < markerIds.size(); start += DeleteChunk) {
        const size_t n = std::min<size_t>(DeleteChunk, markerIds.size() - start);
        if (!deleteWhere(QStringLiteral("WHERE markerid IN (") + placeholders(int(n)) + QLatin1Char(')'),
                         idValues(markerIds, start, n), error))
            return false;
        if (progress)
            progress(static_cast<int>(start + n));
    }
    return true;
}

// The shared way for callers who name a column themselves. The value is bound as given: a null
// comment is not turned into an empty text here, as it is in update.
bool MarkerStore::setColumnWhere(const QString& column, const QVariant& value, const QString& where,
                                 const QList<QVariant>& address, QString& error)
{
    if (!isColumn(column)) {
        error = QStringLiteral("%1 is no column of a marker row.").arg(column);
        return false;
    }
    return updateWhere({column}, {value}, where, address, error);
}

bool MarkerStore::setColumn(int markerId, const QString& column, const QVariant& value, QString& error)
{
    return setColumnWhere(column, value, QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

namespace {

// The three question marks have to stay in the order in which spanAddress lists its values.
// Several rows can share a span, and a statement with this condition reaches all of them.
const QString SpanWhere = QStringLiteral("WHERE sessionWorkUpId = ? AND beginTime = ? AND endTime = ?");

QList<QVariant> spanAddress(const MarkerSpan& span) { return {span.sessionWorkUpId, span.beginTime, span.endTime}; }

} // namespace

bool MarkerStore::removeSpan(const MarkerSpan& span, QString& error)
{
    return deleteWhere(SpanWhere, spanAddress(span), error);
}

bool MarkerStore::setSpanColumn(const MarkerSpan& span, const QString& column, const QVariant& value, QString& error)
{
    return setColumnWhere(column, value, SpanWhere, spanAddress(span), error);
}

bool MarkerStore::removeSession(int sessionWorkUpId, QString& error)
{
    return deleteWhere(QStringLiteral("WHERE sessionWorkUpId = ?"), {sessionWorkUpId}, error);
}

// Session 0 counts as a session; only a negative id drops the session from the condition. The
// address follows the order of the question marks, session before type.
bool MarkerStore::setTypeColumn(int markerTypeId, int sessionWorkUpId, const QString& column, const QVariant& value,
                                QString& error)
{
    if (sessionWorkUpId < 0)
        return setColumnWhere(column, value, QStringLiteral("WHERE markertypeid = ?"), {markerTypeId}, error);
    return setColumnWhere(column, value, QStringLiteral("WHERE sessionWorkUpId = ? AND markertypeid = ?"),
                          {sessionWorkUpId, markerTypeId}, error);
}
