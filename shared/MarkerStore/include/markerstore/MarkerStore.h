#pragma once

// The one writer of marker rows (vireonix_markers): their columns, the rating codes, the
// statements and the transactions. Every program that stores, rates, comments, times, copies or
// deletes markers does it through a MarkerStore on its own connection, in that connection's thread.
//
// transact() runs a write in one transaction whose begin and commit are checked. A write that
// meets a concurrent writer of the same rows (Firebird: "update conflicts with concurrent update"
// or a lock conflict; MariaDB: a deadlock or a lock wait timeout) is rolled back and run again
// from its start; a write that fails otherwise, or still conflicts after the last try, is rolled
// back and its reason returned in words. The caller applies a write to what it shows only after
// transact() returned true. A writer that must hold more than marker rows in one transaction of
// its own runs the statements between begin() and commit(), both checked.
//
// A writer that keeps its Firebird statements prepared across transactions hands its
// FirebirdStatements over: the statements and the transaction then run through it.

#include <markerstore/MarkerRating.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class DatabaseConn;
class FirebirdStatements;

// One marker row as it is inserted. A null QVariant is stored as NULL.
struct MarkerRow
{
    int markerTypeId = -1;
    int montageId = -1;
    int sessionWorkUpId = -1;
    QString beginTime;
    QString endTime;
    QString comment; // stored as given, quotes included
    bool visible = true;
    bool deleted = false;
    QVariant channelInfo;
    QString creationTimeStamp;
    bool isFromFile = false;
    MarkerRating rating = Created;
    QVariant sleepStageAlgorithm;
    QVariant sleepStageUser;
};

// What an edit in the viewer changes of a stored row.
struct MarkerEdit
{
    int markerTypeId = -1;
    QString beginTime;
    QString endTime;
    QString comment;
    bool deleted = false;
    MarkerRating rating = Created;
    QString sleepStageUser;
    bool clearChannelInfo = false; // an all-channel type: the row's channel selection becomes ""
};

// The rows of one session with one span (the sleep-marker detector addresses its markers so).
struct MarkerSpan
{
    int sessionWorkUpId = -1;
    QString beginTime;
    QString endTime;
};

class MarkerStore
{
public:
    static constexpr const char* Table = "vireonix_markers";
    static constexpr const char* KeyColumn = "markerid";
    static constexpr int Attempts = 5;      // tries of one transaction that meets concurrent writers
    static constexpr int RatingChunk = 500; // ids per rating statement
    static constexpr int DeleteChunk = 256; // ids per delete statement

    // `kept` (or null) runs every statement and transaction of this store while it is usable.
    explicit MarkerStore(DatabaseConn& connection, FirebirdStatements* kept = nullptr);

    // The inserted columns in the order of rowValues.
    static const QList<QString>& rowColumns();
    // Every column of a marker row but its key: rowColumns() and the selection time.
    static const QList<QString>& columns();
    static QList<QVariant> rowValues(const MarkerRow& row);
    // True for a failure text that tells of a concurrent writer of the same rows.
    static bool isConflict(const QString& error);

    // `work` in one transaction (none where the driver has none), tried up to `attempts` times
    // while it conflicts; false with the reason in words. `work` returns false with its reason
    // and must leave nothing behind outside the database that a second run would repeat.
    bool transact(const std::function<bool(QString& error)>& work, QString& error, int attempts = Attempts);
    // The caller's own transaction (true at once where the driver has none). A refused commit
    // leaves the transaction for rollback(); both say why in words.
    bool begin(QString& error);
    bool commit(QString& error);
    void rollback();

    // Statements, run in the caller's transaction (each alone when none is open).
    bool insert(const MarkerRow& row, int& key, QString& error);
    bool insertRows(const QList<MarkerRow>& rows, QList<int>* keys, QString& error);
    // Rows copied from another database as they stand (a migration): `columns` are some of
    // columns(), each row holds their values in that order; keys in row order when asked for.
    bool copyRows(const QList<QString>& columns, const QList<QList<QVariant>>& rows, QList<int>* keys,
                  QString& error);
    bool update(int markerId, const MarkerEdit& edit, QString& error);
    // Chunks of RatingChunk ids in list order; progress(done) after each.
    bool setRating(MarkerRating rating, const std::vector<int>& markerIds, QString& error,
                   const std::function<void(int)>& progress = {});
    // Rating and comment of one row (an analysis that no longer finds a rated marker).
    bool setRatingAndComment(int markerId, MarkerRating rating, const QString& comment, QString& error);
    // Adds `seconds` to the row's selection time, which stops at the largest single-precision value.
    // Not through kept statements, which bind no floating-point value.
    bool addSelectionTime(int markerId, float seconds, QString& error);
    // Chunks of DeleteChunk ids; progress(done) after each.
    bool remove(const std::vector<int>& markerIds, QString& error, const std::function<void(int)>& progress = {});
    // One column of one row (the sleep-marker detector's results and corrections).
    bool setColumn(int markerId, const QString& column, const QVariant& value, QString& error);
    // The rows of a span: removed, or one column set.
    bool removeSpan(const MarkerSpan& span, QString& error);
    bool setSpanColumn(const MarkerSpan& span, const QString& column, const QVariant& value, QString& error);
    // The rows of one session removed.
    bool removeSession(int sessionWorkUpId, QString& error);
    // One column of the rows of one type, in one session or, with sessionWorkUpId < 0, in all.
    bool setTypeColumn(int markerTypeId, int sessionWorkUpId, const QString& column, const QVariant& value,
                       QString& error);

private:
    bool hasTransactions() const;
    bool keeps() const;
    // Through the kept statements or the connection.
    bool updateWhere(const QList<QString>& fields, const QList<QVariant>& values, const QString& where,
                     const QList<QVariant>& address, QString& error);
    bool deleteWhere(const QString& where, const QList<QVariant>& address, QString& error);
    bool insertValues(const QList<QString>& fields, const QList<QList<QVariant>>& rows, QList<int>* keys,
                      QString& error);
    // One column of the rows that `where` selects with `address`; false for a name that is no column.
    bool setColumnWhere(const QString& column, const QVariant& value, const QString& where,
                        const QList<QVariant>& address, QString& error);
    DatabaseConn& conn;
    FirebirdStatements* kept;
};
