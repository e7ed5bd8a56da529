#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class DatabaseConn;
class QSqlQuery;

// Abstract base of the layout creators. DatabaseCreator holds the creator it made through
// this base and uses only the destructor, init and createDatabaseLayout.
class DatabaseLayoutCreatorBase
{
public:
    virtual ~DatabaseLayoutCreatorBase() = default;
    // Keeps the open connector (not owned); no other operation may run before it.
    virtual bool init(DatabaseConn* connector) = 0;
    // 0 when the layout is complete, -1 with the failed step's message in `error`.
    virtual int createDatabaseLayout(QString& error) = 0;
};

// Where the creators' statements go instead of the connector, when set: lets a caller record
// the statements (for example the SQL Server dialect, which cannot run here) or make one of
// them fail. A hook that wants a statement run passes it on to the connector itself.
class DatabaseStatementHook
{
public:
    virtual ~DatabaseStatementHook() = default;
    // Stands for DatabaseConn::executeSelectQuery (probes and DDL).
    virtual bool execute(DatabaseConn& connector, const QString& statement, QSqlQuery& query,
                         QString& error) = 0;
    // Stands for DatabaseConn::executeInsertQuery without key return (default rows, version row).
    virtual bool insert(DatabaseConn& connector, const QString& table, const QList<QString>& fields,
                        const QList<QVariant>& values, QString& error) = 0;
};
