#include <markerstore/MarkerStore.h>

#include <databaseconnector/DatabaseConn.h>

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QThread>

#include <algorithm>
#include <limits>

namespace {

QString placeholders(int n)
{
    QString text;
    text.reserve(n * 3);
    for (int i = 0; i < n; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
    return text;
}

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

} // namespace

MarkerStore::MarkerStore(DatabaseConn& connection)
    : conn(connection)
{
}

const QList<QString>& MarkerStore::rowColumns()
{
    static const QList<QString> columns{"markertypeid", "montageid",     "sessionWorkUpId",   "beginTime",
                                        "endTime",      "comment",       "visible",           "deleted",
                                        "channelInfo",  "creationtimeStamp", "isFromFile",    "rating",
                                        "sleepStageAlgorithm", "sleepStageUser"};
    return columns;
}

QList<QVariant> MarkerStore::rowValues(const MarkerRow& row)
{
    const auto text = [](const QVariant& v) { return v.isNull() ? QVariant(QVariant::String) : v; };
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

QString MarkerStore::insertStatement()
{
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table(), QStringList(rowColumns()).join(QStringLiteral(", ")), placeholders(rowColumns().size()));
}

bool MarkerStore::isConflict(const QString& error)
{
    static const char* const signs[] = {"update conflicts with concurrent update", "deadlock", "lock conflict",
                                        "lock wait timeout", "Record has changed since last read"};
    for (const char* sign : signs)
        if (error.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    return false;
}

bool MarkerStore::hasTransactions() const
{
    const QSqlDriver* driver = conn.database.driver();
    return driver && driver->hasFeature(QSqlDriver::Transactions);
}

bool MarkerStore::transact(const std::function<bool(QString&)>& work, QString& error, int attempts)
{
    error.clear();
    if (!conn.isOpen) {
        error = QStringLiteral("the database is not open.");
        return false;
    }
    const bool transactions = hasTransactions();
    for (int attempt = 1;; ++attempt) {
        QString reason;
        bool begun = true;
        if (transactions && !conn.database.transaction()) {
            begun = false;
            reason = QStringLiteral("the transaction could not be begun: ") + conn.database.lastError().text();
        }
        bool done = begun && work(reason);
        if (done && transactions && !conn.database.commit()) {
            reason = QStringLiteral("the commit was refused: ") + conn.database.lastError().text();
            done = false;
        }
        if (done)
            return true;
        if (begun && transactions)
            conn.database.rollback();
        if (!isConflict(reason) || attempt >= attempts) {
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

bool MarkerStore::insert(const MarkerRow& row, int& key, QString& error)
{
    key = -1;
    return conn.executeInsertQuery(table(), true, QString::fromLatin1(KeyColumn), rowColumns(), rowValues(row), key,
                                   error);
}

bool MarkerStore::insertRows(const QList<MarkerRow>& rows, QList<int>* keys, QString& error)
{
    QList<QList<QVariant>> values;
    values.reserve(rows.size());
    for (const MarkerRow& row : rows)
        values << rowValues(row);
    return conn.executeInsertRows(table(), rowColumns(), values, keys ? QString::fromLatin1(KeyColumn) : QString(),
                                  keys, error);
}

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
    return conn.executeFullyPreparedUpdateQuery(table(), fields, values, QStringLiteral("WHERE markerid = ?"),
                                                {markerId}, error);
}

bool MarkerStore::setRating(MarkerRating rating, const std::vector<int>& markerIds, QString& error,
                            const std::function<void(int)>& progress)
{
    for (size_t start = 0; start < markerIds.size(); start += RatingChunk) {
        const size_t n = std::min<size_t>(RatingChunk, markerIds.size() - start);
        if (!conn.executeFullyPreparedUpdateQuery(table(), {QStringLiteral("rating")}, {static_cast<int>(rating)},
                                                  QStringLiteral("WHERE markerid IN (") + placeholders(int(n)) + ")",
                                                  idValues(markerIds, start, n), error))
            return false;
        if (progress)
            progress(static_cast<int>(start + n));
    }
    return true;
}

bool MarkerStore::addSelectionTime(int markerId, float seconds, QString& error)
{
    QSqlQueryModel found;
    if (!conn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT selectionTimeDuration FROM vireonix_markers WHERE markerid = ?"), {markerId}, found,
            error))
        return false;
    const float previous = found.rowCount() > 0 ? found.record(0).value(0).toFloat() : 0.0f;
    found.clear();
    constexpr double largest = std::numeric_limits<float>::max();
    const double total = static_cast<double>(previous) > largest - static_cast<double>(seconds)
                             ? largest
                             : static_cast<double>(seconds) + static_cast<double>(previous);
    return conn.executeFullyPreparedUpdateQuery(table(), {QStringLiteral("selectionTimeDuration")}, {total},
                                                QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

bool MarkerStore::remove(const std::vector<int>& markerIds, QString& error, const std::function<void(int)>& progress)
{
    for (size_t start = 0; start < markerIds.size(); start += DeleteChunk) {
        const size_t n = std::min<size_t>(DeleteChunk, markerIds.size() - start);
        QSqlQuery query(conn.database);
        if (!conn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM vireonix_markers WHERE markerid IN (")
                                                 + placeholders(int(n)) + QLatin1Char(')'),
                                             idValues(markerIds, start, n), query, error))
            return false;
        if (progress)
            progress(static_cast<int>(start + n));
    }
    return true;
}

bool MarkerStore::setColumnWhere(const QString& column, const QVariant& value, const QString& where,
                                 const QList<QVariant>& address, QString& error)
{
    if (!rowColumns().contains(column) && column != QLatin1String("selectionTimeDuration")) {
        error = QStringLiteral("%1 is no column of a marker row.").arg(column);
        return false;
    }
    return conn.executeFullyPreparedUpdateQuery(table(), {column}, {value}, where, address, error);
}

bool MarkerStore::setColumn(int markerId, const QString& column, const QVariant& value, QString& error)
{
    return setColumnWhere(column, value, QStringLiteral("WHERE markerid = ?"), {markerId}, error);
}

namespace {

const QString SpanWhere = QStringLiteral("WHERE sessionWorkUpId = ? AND beginTime = ? AND endTime = ?");

QList<QVariant> spanAddress(const MarkerSpan& span) { return {span.sessionWorkUpId, span.beginTime, span.endTime}; }

} // namespace

bool MarkerStore::removeSpan(const MarkerSpan& span, QString& error)
{
    QSqlQuery query(conn.database);
    return conn.executePreparedDeleteQuery(QStringLiteral("DELETE FROM vireonix_markers ") + SpanWhere, spanAddress(span),
                                           query, error);
}

bool MarkerStore::setSpanColumn(const MarkerSpan& span, const QString& column, const QVariant& value, QString& error)
{
    return setColumnWhere(column, value, SpanWhere, spanAddress(span), error);
}
