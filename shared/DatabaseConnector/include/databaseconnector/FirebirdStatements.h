#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// Statements prepared once on the Firebird attachment of an open QIBASE connection and run
// again with new values, in a transaction this object owns. (Qt's driver ties a prepared
// statement to the transaction it was prepared in, so a kept QSqlQuery cannot outlive a commit.)
// A statement prepared here serves every later transaction on the same attachment and sees what
// that transaction sees.
//
// Every statement of one transaction of ours runs through this object; Qt's own transaction of
// the connection is not used. Rows come as Qt's driver gives them: int or qint64 for integers,
// double for floating point, QString for character columns, QByteArray for blobs, an invalid
// QVariant for NULL. Values bind as Qt binds them: integers, texts (cut to the length of a
// character column), byte arrays and NULL; a blob parameter gets a blob written in the
// transaction. Other values (floating point among them) are refused.
// Used in the connection's thread only.
class FirebirdStatements
{
public:
    enum class Transaction {
        ReadWrite,             // as Qt's driver begins one: snapshot, waiting on conflicts
        ReadCommittedReadOnly, // the newest committed versions, no waiting: cheap to start and end
    };

    FirebirdStatements();
    ~FirebirdStatements();
    FirebirdStatements(const FirebirdStatements&) = delete;
    FirebirdStatements& operator=(const FirebirdStatements&) = delete;

    // True for an open QIBASE connection whose attachment this object can use.
    static bool usable(const QSqlDatabase& database);

    // Starts our transaction on the attachment of `database`. False with the reason when the
    // connection is no open QIBASE one, a transaction of ours is already open, or the start fails.
    bool begin(const QSqlDatabase& database, QString& error, Transaction kind = Transaction::ReadWrite);
    bool inTransaction() const;
    // Runs `statement` with `values` bound in order in the open transaction, or, with none open,
    // in a read-write transaction of its own, committed after it. Rows of a select, or of a
    // RETURNING clause, go to `rows` when given. A statement prepares on first use; a failed run
    // is tried once more on a statement prepared anew (as the connector's statements are). False
    // with the database's reason; the open transaction stays open for the caller to end.
    bool run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
             std::vector<QVector<QVariant>>* rows, QString& error);
    // A statement without values or rows, run once in the open transaction (a savepoint).
    bool execute(const QString& statement, QString& error);
    // Ends the open transaction; a failed commit leaves it open for rollback.
    bool commit(QString& error);
    void rollback();
    // Rolls back an open transaction and frees the statements while their attachment is still
    // open: called before the connection closes. Later calls prepare anew.
    void release();

private:
    struct Prepared;
    struct Attachment;
    std::unique_ptr<Attachment> attachment;
};

// One select kept prepared, every run in a read-only read-committed transaction of its own, so
// that each run sees what is committed when it runs. False with the reason when the connection
// is no open QIBASE one, the statement does not prepare, a column or value has a type that is
// not handled, or the run fails; then the caller reads another way.
class FirebirdKeptSelect
{
public:
    FirebirdKeptSelect();
    ~FirebirdKeptSelect();
    FirebirdKeptSelect(const FirebirdKeptSelect&) = delete;
    FirebirdKeptSelect& operator=(const FirebirdKeptSelect&) = delete;

    bool run(const QSqlDatabase& database, const QString& statement, const QList<QVariant>& values,
             std::vector<QVector<QVariant>>& rows, QString& error);

private:
    FirebirdStatements statements;
};
