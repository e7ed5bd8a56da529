#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <map>
#include <memory>

class QSqlDriver;
class QSqlQuery;
class QSqlQueryModel;
struct DBConnectionArgs;

// The one way every program reaches the shared SQL database. One object holds one named
// connection to an embedded Firebird file, a MySQL server, a SQL Server (ODBC, driver "MSSQL")
// or an Access file (ODBC). Failures are returned (bool / int plus an error text) and logged.
//
// Back end: chosen by a driver name ("QIBASE" Firebird, "QMYSQL" MySQL, "ODBC" SQL Server):
// the member databaseDriver when set, else DatabaseConfig/DatabaseDriver of the common
// configuration when the arguments name the configured database. Without one, a name ending
// in ".FDB" means Firebird, ".MDB" Access, a literal IP host MySQL and any other host SQL
// Server (vx::db::chooseBackend).
//
// Settings (common configuration "VireonixCommonConfig_V2_2", group DatabaseConfig):
//   FirebirdAdminPassword     stored (encrypted) form of the Firebird administrator password
//                             used when user and password are both empty; missing: the built-in
//                             default.
//   Encrypt                   SQL Server: encrypt the connection ("true"/"false"; missing: true).
//   UseWindowsAuthentication  SQL Server: retry a failed user/password login once with Windows
//                             authentication (only with windowsAuthenticationFallback as well).
//
// Database creation starts the distributor's creation mode "<program folder>/VireonixHub
// createsilent <backend> ..." and waits up to 60 s. The password position of its command line
// stays empty: the password travels in the child's environment variable VIREONIX_DB_PASSWORD
// (set only for that child, absent when the password is empty). createDatabase on an open
// connector of an empty Firebird file closes it for the creation mode and opens it again under
// the same name (without the shared engine configuration, vx::useSharedEmbeddedFirebird, an
// embedded file is held by one process at a time). A layout of ours
// without its version table (a creation that stopped part-way) is completed the same way; the
// creation mode only adds what is missing. The program's standard output and error are captured
// and logged, never passed on to the caller's own.
//
// Embedded Firebird: every attach (open, creation) and detach (close) runs under
// vx::EmbeddedFirebirdAttachLock, so that no process of ours attaches while the engine removes the
// lock file of a database's last process. An open that finds the process's lock file removed
// fails (vx::checkEmbeddedFirebirdAttachment); that attachment is kept, never detached.
class DatabaseConn : public QObject
{
    Q_OBJECT

public:
    // Layout check codes of checkDB.
    static constexpr int CheckCurrent = 0;       // layout "2.2"
    static constexpr int CheckEmpty = 1;         // no tables at all
    static constexpr int CheckNotOpen = -1;      // not open, or the table count failed
    static constexpr int CheckForeign = -2;      // tables but no vireonix_dbVersion (only tables
                                                 // of ours: a creation that stopped part-way)
    static constexpr int CheckOtherVersion = -3; // another layout version

    static constexpr int KeepAliveIntervalMs = 3600000;
    static constexpr int CreationTimeoutMs = 60000;
    static const char* const CurrentLayoutVersion; // "2.2"
    static const char* const PasswordEnvironmentVariable; // "VIREONIX_DB_PASSWORD"

    // Statement texts of the row writes: "UPDATE table SET f1 = ?, f2 = ? <where clause>" and
    // "INSERT INTO table (f1, f2) VALUES (?, ?)" with " RETURNING <key column>" when one is given.
    static QString updateStatementText(const QString& table, const QList<QString>& fields, const QString& whereClause);
    static QString insertStatementText(const QString& table, const QList<QString>& fields, int valueCount,
                                       const QString& returnedKeyColumn = QString());

    DatabaseConn();
    ~DatabaseConn() override;

    bool openDatabase(const DBConnectionArgs& args, QString connectionName, bool skipDatabaseSetup);
    void closeDatabase();

    int checkDB();
    QString readDBVersion();

    // 0 usable or created; negative checkDB code of an unusable database; -1 on failure.
    int createDatabase(const DBConnectionArgs& args, QString montageFile);
    int createDatabaseFirebird(QString folder, QString fileName, QString montageFile);
    int createDatabaseMySQL(const DBConnectionArgs& args, QString montageFile);
    int createDatabaseODBC(const DBConnectionArgs& args, QString montageFile);

    // Creates an empty Firebird file (PAGE_SIZE 16384, UNICODE_FSS) at path.
    bool createNewFirebirdDatabase(const QString& path, const QString& user, const QString& password);

    // Statements. Each gets at most two tries, the second at once. MySQL: a connection lost
    // inside a transaction (one begun on `database` or `driver`) fails the statement at once
    // with "The connection to the database server was lost inside a transaction; ..." and never
    // continues the transaction on a new connection: its later statements and its commit fail
    // too. Outside a transaction the second try runs on a new connection (logged). The client
    // library never reconnects by itself. Statement texts and where
    // clauses hold only the program's own names, keywords and numbers; outside values travel
    // as bound values (insert/update values, prepared selects, or a query the caller binds).
    bool executeSelectQuery(QString statement, QSqlQuery& query, QString& error);
    bool executeSelectQueryIntoModel(QString statement, QSqlQueryModel& model, QString& error);
    // A select with "?" placeholders on the caller's query (made on this connection), forward-only,
    // the values bound in order; the same texts and two tries as executeSelectQuery.
    bool executePreparedSelectQuery(QString statement, QList<QVariant> values, QSqlQuery& query, QString& error);
    bool executePreparedSelectQueryIntoModel(QString statement, QList<QVariant> values,
                                             QSqlQueryModel& model, QString& error);
    bool executeInsertQuery(QString table, bool returnKey, QString keyColumn, QList<QString> fields,
                            QList<QVariant> values, int& key, QString& error);
    bool executeUpdateQuery(QString table, QList<QString> fields, QList<QVariant> values,
                            QString whereClause, QString& error);
    bool executeDeleteQuery(QString statement, QSqlQuery& query, QString& error);
    // A DELETE with "?" placeholders on the caller's query (made on this connection), the values
    // bound in order. Refused on a read-only connection (logged), then for an empty text.
    bool executePreparedDeleteQuery(QString deleteText, QList<QVariant> values, QSqlQuery& query,
                                    QString& error);
    // An update whose WHERE text holds "?" placeholders too: the field values bind first, then
    // whereValues, in order. Begins no transaction; only the read-only refusal is logged.
    bool executeFullyPreparedUpdateQuery(QString table, QList<QString> fields, QList<QVariant> values,
                                         QString whereClause, QList<QVariant> whereValues, QString& error);
    // Rows written together: the insert of executeInsertQuery (no key returned) for every row
    // of `rows` (each as many values as fields), all in one transaction. All rows or none:
    // a failing row rolls the batch back (and the batch gets its second try).
    bool executeInsertBatch(QString table, QList<QString> fields, const QList<QList<QVariant>>& rows,
                            QString& error);
    // Rows inserted in the caller's transaction (begins none): the insert of executeInsertQuery
    // for every row of `rows`, in order, each statement with two tries. With a key column, `keys`
    // gets every row's new key in row order. MySQL writes many value lists per statement; its
    // keys come from the statement's first insert id where the server hands out consecutive
    // keys to one statement (InnoDB auto-increment lock mode 0 or 1), else one row per statement;
    // Firebird runs one statement, prepared once, for all rows of the call.
    // On failure false with the driver's error text; rows written before stay for the caller's
    // roll-back.
    bool executeInsertRows(QString table, QList<QString> fields, const QList<QList<QVariant>>& rows,
                           const QString& keyColumn, QList<int>* keys, QString& error);

    // ODBC discovery through the driver manager.
    static QString findOdbcSqlServerDriver();
    static bool existsOdbcSystemDataSource(const QString& name);
    static bool compareOdbcDriverVersions(const QString& first, const QString& second);

    // The last failure text of openDatabase, checkDB or createDatabase (empty after success).
    QString lastErrorText() const { return m_lastError; }

    // File name (in the program folder) of the program started for database creation;
    // "VireonixHub" unless a test points it at a stand-in. A plain file name only.
    static void setCreationProgramName(const QString& fileName);
    static QString creationProgramName();

public slots:
    void slot_sendKeepAlive();

public:
    QTimer keepAliveTimer;
    bool readOnly = false;
    QSqlDriver* driver = nullptr;
    QSqlDatabase database;
    QString databasePath;
    bool isOpen = false;
    bool isFirebird = false;
    bool isSqlServer = false;
    bool isAccess = false;
    QString connectionName;
    // Driver name that decides the back end ("QIBASE", "QMYSQL", "ODBC"); empty: configured.
    QString databaseDriver;

private:
    QString effectiveDriver(const DBConnectionArgs& args) const;
    int runCreationProgram(const QStringList& arguments, const QString& password,
                           const QString& failureText);
    bool fail(const QString& text); // logs critical, keeps the text, returns false
    bool failKeepingDetail(const QString& text); // fail, the earlier failure text appended
    bool openFirebird(); // attaches `database` under the attach lock and checks the lock file

    // Inserts and updates keep their prepared statement per statement text (a few at most)
    // and bind anew; a failing one is prepared again on its second try. Firebird: a statement
    // for this call only, in `local`.
    QSqlQuery* preparedStatement(const QString& statement, std::unique_ptr<QSqlQuery>& local, QString& error);
    // One row through `statement` with two tries; Firebird: the statement in `local` serves the
    // rows of one call, made on first use and anew after a failure.
    bool insertRow(const QString& statement, bool returnKey, const QList<QVariant>& values, int& key,
                   std::unique_ptr<QSqlQuery>& local, QString& error);
    void forgetPrepared(const QString& statement);
    std::map<QString, std::unique_ptr<QSqlQuery>> m_prepared;
    int m_preparedConnection = 0; // MySQL: the connection count m_prepared belongs to
    // After a failed first try of a statement: whether its second try may run. MySQL: a
    // connection lost inside a transaction ends the statement with the connector's text in
    // `error` (the server has rolled the transaction back); outside one it is made anew first
    // (logged), except for the keep-alive.
    bool secondTryAllowed(const QSqlError& failure, QString& error);
    bool m_reconnectAllowed = true;
    QSqlError m_prepareFailure; // of the last statement preparedStatement could not prepare
    // MySQL: the key step between the rows of one multi-row insert (auto_increment_increment),
    // 0 while unknown, -1 where one statement's keys need not be consecutive.
    int consecutiveKeyStep();
    int m_keyStep = 0;

    QString m_lastError;
    bool m_ownsRegistration = false; // this object registered the connection name
    QString m_registeredName;
};
