/*
 * Opens, checks, creates and closes one named Qt SQL connection and runs statements on it with a
 * second try after a failure. openDatabase picks the back end, registers the name, opens the
 * connection and sets isOpen last; closeDatabase undoes this in reverse. Inserts and updates pass
 * through a cache of prepared statements, which is emptied whenever the connection under it
 * changes. After a failed first try secondTryAllowed decides whether a repeat may run.
 * createDatabase checks the layout first and starts the external creation program just for an
 * empty or half-created database.
 */
#include <databaseconnector/DatabaseConn.h>

#include "ConnectorSettings.h"
#include "MySqlDriver.h"
#include <databaseconnector/ConnectorRules.h>

#include <databaseconnector/MsSqlDriver.h>

#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/LiteralAddress.h>
#include <platform/ChildProcess.h>
#include <platform/EmbeddedFirebird.h>
#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <ibase.h>

#include <algorithm>
#include <mutex>
#include <optional>

const char* const DatabaseConn::CurrentLayoutVersion = "2.2";
const char* const DatabaseConn::PasswordEnvironmentVariable = "VIREONIX_DB_PASSWORD";

namespace {

// The text stops at DataBase= because openDatabase appends the file path in double quotes.
const char* const kFirebirdOptions =
    "server type=Embedded; auto_commit=True; auto_commit_level=4096; connection lifetime=1; DataBase=";

QString& creationProgram()
{
    // A function-local static exists from its first use, whatever the order in which global
    // objects are built. It is shared by the whole process, so a changed name holds for every
    // connector.
    static QString name = QStringLiteral("VireonixHub");
    return name;
}

std::once_flag g_msSqlRegistration;

void registerMsSqlDriverOnce()
{
    // addDatabase can find "MSSQL" only after this registration. Qt takes ownership of the creator
    // object, so it is not deleted here.
    std::call_once(g_msSqlRegistration,
                   [] { QSqlDatabase::registerSqlDriver(QStringLiteral("MSSQL"), new MsSqlDriverCreator); });
}

bool endsWithFdb(const QString& s) { return s.endsWith(QLatin1String(".FDB"), Qt::CaseInsensitive); }
bool endsWithMdb(const QString& s) { return s.endsWith(QLatin1String(".MDB"), Qt::CaseInsensitive); }

QString quoteFirebirdLiteral(QString value)
{
    // Doubling the quote keeps it inside the SQL literal: O'Brien becomes 'O''Brien'.
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Our creation writes the version table last: tables that are all ours without it are an
// interrupted creation, anything else belongs to another system.
bool onlyOwnTables(const QStringList& tables)
{
    // all_of is true for an empty list, so emptiness is tested separately: a database without
    // tables is empty, not incomplete. One table without the prefix makes the result false.
    return !tables.isEmpty() && std::all_of(tables.cbegin(), tables.cend(), [](const QString& table) {
        return table.trimmed().startsWith(QLatin1String("vireonix_"), Qt::CaseInsensitive);
    });
}

QString firebirdStatusText(const ISC_STATUS* status)
{
    QStringList parts;
    char buffer[512];
    // fb_interpret moves this pointer on by one message per call and returns 0 at the end of the
    // status vector; the caller's vector itself stays unchanged.
    const ISC_STATUS* vector = status;
    while (fb_interpret(buffer, sizeof(buffer), &vector) > 0)
        parts << QString::fromUtf8(buffer);
    return parts.join(QStringLiteral(" "));
}

// Prepares `statement` and binds `values` in order; false (with the query's error) when the
// statement cannot be prepared, so that nothing runs with a half-built query.
bool prepareAndBind(QSqlQuery& query, const QString& statement, const QList<QVariant>& values)
{
    if (!query.prepare(statement))
        return false;
    for (const QVariant& value : values)
        query.addBindValue(value);
    return true;
}

// The checks every statement operation starts with; false with `error` set when one fails.
bool statementUsable(const QString& statement, const char* emptyText, const QSqlDatabase& database,
                     QString& error)
{
    // The text must start empty: executeSelectQuery and executeDeleteQuery later take a non-empty
    // error as the one secondTryAllowed wrote and keep it.
    error.clear();
    if (statement.isEmpty()) {
        error = QLatin1String(emptyText);
        return false;
    }
    if (!database.isValid()) {
        error = QStringLiteral("Database invalid.");
        return false;
    }
    return true;
}

// A write on a read-only connector is refused, logged at critical level. `kind` is "an insert",
// "an update" or "a delete".
bool writeRefused(bool readOnly, const char* kind, QString& error)
{
    // The return value is true when the write is refused, the reverse of the other checks. It also
    // clears the error, which rowWriteUsable does not do, so callers run this check first.
    error.clear();
    if (!readOnly)
        return false;
    error = QStringLiteral("It was tried to execute ") + QLatin1String(kind)
            + QStringLiteral(" query on a database which is opened as read-only.");
    qCritical().noquote() << error;
    return true;
}

// The checks of insert and update after the read-only refusal.
bool rowWriteUsable(const QString& table, int fieldCount, int valueCount, const QSqlDatabase& database,
                    QString& error)
{
    if (table.isEmpty()) {
        error = QStringLiteral("Table name empty.");
        return false;
    }
    // Three fields with two values stop here, before a statement text with the wrong number of
    // placeholders is built.
    if (fieldCount != valueCount) {
        error = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!database.isValid()) {
        error = QStringLiteral("Database invalid.");
        return false;
    }
    return true;
}

} // namespace

namespace vx::db {

Backend chooseBackend(const DBConnectionArgs& args, const QString& driver)
{
    // A configured driver outranks the file name. With QIBASE even a name without .FDB is opened
    // as Firebird, and an ODBC driver still splits into Access and SQL Server by the .MDB ending.
    // A text that matches none of the known names is treated as if no driver were set.
    const QString configured = driver.trimmed().toUpper();
    // The host's ending counts only when the database name is empty. Host C:/data with name
    // plant.mdb gives Access, and so does host C:/data/plant.mdb without a name.
    const bool mdb = endsWithMdb(args.databaseName.isEmpty() ? args.host : args.databaseName);
    if (configured == QLatin1String("QIBASE"))
        return Backend::Firebird;
    if (configured == QLatin1String("QMYSQL") || configured == QLatin1String("MYSQL"))
        return Backend::MySql;
    if (configured == QLatin1String("ODBC") || configured == QLatin1String("QODBC")
        || configured == QLatin1String("MSSQL"))
        return mdb ? Backend::Access : Backend::SqlServer;
    // No driver configured: the file name and the host decide.
    if (endsWithFdb(args.databaseName.isEmpty() ? args.host : args.databaseName))
        return Backend::Firebird;
    if (mdb)
        return Backend::Access;
    // Reached only when neither file ending matched, so a file path is not mistaken for a server
    // name.
    if (!vx::isLiteralIpAddress(args.host))
        return Backend::SqlServer;
    return Backend::MySql;
}

} // namespace vx::db

DatabaseConn::DatabaseConn()
{
    setObjectName(QStringLiteral("DatabaseConn"));
}

DatabaseConn::~DatabaseConn()
{
    closeDatabase();
}

QString DatabaseConn::effectiveDriver(const DBConnectionArgs& args) const
{
    return databaseDriver.isEmpty() ? vx::db::configuredDriverFor(args) : databaseDriver;
}

void DatabaseConn::setCreationProgramName(const QString& fileName)
{
    creationProgram() = fileName;
}

QString DatabaseConn::creationProgramName()
{
    return creationProgram();
}

bool DatabaseConn::fail(const QString& text)
{
    m_lastError = text;
    qCritical().noquote() << text;
    return false;
}

bool DatabaseConn::failKeepingDetail(const QString& text)
{
    // The earlier text has to be copied first, because fail overwrites m_lastError. The log gets
    // the new text alone, while the caller reads both: "Unable to create a new database file!
    // Firebird: ...".
    const QString detail = m_lastError;
    fail(text);
    if (!detail.isEmpty())
        m_lastError += QLatin1Char(' ') + detail;
    return false;
}

bool DatabaseConn::openDatabase(const DBConnectionArgs& args, QString name, bool skipDatabaseSetup)
{
    // An open connector returns at once and looks at neither the arguments nor the name. To move
    // to another database, call closeDatabase first.
    if (isOpen)
        return true;
    // Statements and the key step left from an earlier attempt belong to another connection and
    // must not be used on the new one.
    m_prepared.clear();
    m_keyStep = 0;
    m_lastError.clear();
    if (!args.valid)
        return fail(QStringLiteral("DatabaseConn::openDatabase() - Connection arguments missing"));

    databasePath = args.host;
    const vx::db::Backend backend = vx::db::chooseBackend(args, effectiveDriver(args));
    isFirebird = backend == vx::db::Backend::Firebird;
    isAccess = backend == vx::db::Backend::Access;
    isSqlServer = backend == vx::db::Backend::SqlServer;

    if (!m_registeredName.isEmpty() && m_registeredName != name) {
        // An earlier failed attempt of this connector under another name: release that one.
        database = QSqlDatabase();
        // The member handle is dropped before the name is removed, since Qt warns about a
        // connection that is still in use when a handle to it remains.
        QSqlDatabase::removeDatabase(m_registeredName);
        m_registeredName.clear();
    }
    // There are three cases. A free name is registered here and remembered as ours; a name this
    // connector registered in an earlier failed attempt is used again; a name held by someone else
    // leaves an invalid handle, and the validity check below then fails the open.
    if (!QSqlDatabase::contains(name)) {
        QString driverName;
        switch (backend) {
        case vx::db::Backend::Firebird: driverName = QStringLiteral("QIBASE"); break;
        case vx::db::Backend::Access: driverName = QStringLiteral("QODBC"); break;
        case vx::db::Backend::SqlServer:
            registerMsSqlDriverOnce();
            driverName = QStringLiteral("MSSQL");
            break;
        case vx::db::Backend::MySql:
            MySqlDriver::registerOnce();
            driverName = QStringLiteral("QMYSQL");
            break;
        }
        database = QSqlDatabase::addDatabase(driverName, name);
        m_registeredName = name;
    } else if (m_registeredName != name) {
        // Another connector holds this name.
        database = QSqlDatabase();
    }

    QString user = args.user;
    QString password = args.password;
    // The administrator login stands in only when both parts are empty. A user without a password
    // goes to the engine as given.
    if (isFirebird && user.isEmpty() && password.isEmpty()) {
        user = QStringLiteral("SYSDBA");
        password = vx::db::firebirdAdminPassword();
    }
    database.setUserName(user);
    database.setPassword(password);

    if (isFirebird) {
        vx::useSharedEmbeddedFirebird(); // before the first attachment of the process
        // Host and file name are joined unless the host already names the file. C:/data/ with
        // plant.FDB gives C:/data//plant.FDB, which the loop below turns into C:/data/plant.FDB.
        // It is a loop because one pass over three slashes still leaves two.
        if (!args.databaseName.isEmpty() && !endsWithFdb(args.host))
            databasePath = args.host + QLatin1Char('/') + args.databaseName;
        // The host of a Firebird file ends with "/": one spelling of the path for the engine.
        while (databasePath.contains(QLatin1String("//")))
            databasePath.replace(QLatin1String("//"), QLatin1String("/"));
        database.setDatabaseName(databasePath);
        database.setConnectOptions(QLatin1String(kFirebirdOptions) + QLatin1Char('"') + databasePath
                                   + QLatin1Char('"'));
    } else if (isAccess) {
        if (!args.databaseName.isEmpty() && !endsWithMdb(args.host))
            databasePath = QFileInfo(args.host + QLatin1Char('/') + args.databaseName).absoluteFilePath();
        database.setDatabaseName(QStringLiteral("Driver={Microsoft Access Driver (*.mdb)};DSN='';DBQ=")
                                 + databasePath);
    } else if (isSqlServer) {
        const QString tail = vx::db::sqlServerOptionTail(vx::db::sqlServerEncrypt(),
                                                         args.trustServerCertificate);
        QString connectionText;
        // With a system data source the host is the source's name and the text does not carry the
        // database name. The USE statement further down selects the database, unless
        // skipDatabaseSetup is set.
        if (existsOdbcSystemDataSource(args.host)) {
            connectionText = args.host + tail;
        } else {
            const QString odbcDriver = findOdbcSqlServerDriver();
            if (odbcDriver.isEmpty())
                return fail(QStringLiteral(
                    "DatabaseConn::openDatabase() - ODBC data source or ODBC Driver for SQL Server not found!"));
            connectionText = vx::db::sqlServerConnectionText(odbcDriver, args.host, args.databaseName, tail);
        }
        // This branch may open the connection itself, so the handle has to be checked before the
        // common check further down.
        if (!database.isValid())
            return fail(QStringLiteral("DatabaseConn::openDatabase() - Database validity check failed! (")
                        + database.lastError().text() + QLatin1Char(')'));
        // Without a user the text asks for Windows authentication and the common open below makes
        // the only try. With a user the login is tried here; if it fails and both the argument and
        // the setting allow the fallback, the same text with Trusted_Connection=yes; is left for
        // the common open. The failure of the first try is logged either way.
        if (user.isEmpty()) {
            connectionText += QLatin1String("Trusted_Connection=yes;");
        } else {
            database.setDatabaseName(connectionText);
            if (!database.open()) {
                fail(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! Last db error: ")
                     + database.lastError().text());
                if (!args.windowsAuthenticationFallback || !vx::db::sqlServerWindowsAuthentication())
                    return false;
                qInfo().noquote() << "DatabaseConn::openDatabase() - Using windows authentication as a "
                                     "fallback for the following connection try.";
                connectionText += QLatin1String("Trusted_Connection=yes;");
            }
        }
        // After a successful login the connection keeps the text it was opened with. Otherwise
        // this sets the text for the remaining try.
        if (!database.isOpen())
            database.setDatabaseName(connectionText);
    } else {
        database.setDatabaseName(args.databaseName.isEmpty() ? QStringLiteral("corvaneDatabase")
                                                             : args.databaseName);
        database.setHostName(args.host);
        // An empty or non-numeric port becomes 0, which the MySQL client library reads as its
        // default port.
        database.setPort(args.port.trimmed().toInt());
        // No reconnect by the client library: it would carry on a transaction whose connection
        // was lost as auto-committed statements on a new session. The connector's MySQL driver
        // connects anew where that is safe.
        database.setConnectOptions(QString());
    }

    if (!database.isValid())
        return fail(QStringLiteral("DatabaseConn::openDatabase() - Database validity check failed! (")
                    + database.lastError().text() + QLatin1Char(')'));

    if (isFirebird) {
        // A missing file is created before the attach. The arguments go in unchanged, because
        // createNewFirebirdDatabase applies the same rule for an empty user and password. It also
        // gives the attach lock back on return, before openFirebird takes it.
        if (!QFileInfo::exists(databasePath) && !createNewFirebirdDatabase(databasePath, args.user, args.password))
            return failKeepingDetail(QStringLiteral("DatabaseConn::openDatabase() - Unable to create a new database file!"));
        if (!database.isOpen() && !openFirebird())
            return false;
    } else if (!database.isOpen() && !database.open()) {
        return fail(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! Last db error: ")
                    + database.lastError().text());
    }

    // USE has to come first so that later statements run in the named database. The snapshot
    // setting changes the database, so a read-only connector leaves it out. Either failure returns
    // with isOpen still false, and closeDatabase then releases the connection.
    if (isSqlServer && !skipDatabaseSetup) {
        const QString failure = QStringLiteral(
            "DatabaseConn::openDatabase() - Unable to connect to the selected database! Does the database "
            "exist? Last db error: ");
        QString error;
        if (!args.databaseName.isEmpty()) {
            QSqlQuery use(database);
            if (!executeSelectQuery(vx::db::sqlServerUseStatement(args.databaseName), use, error))
                return fail(failure + error);
        }
        if (!readOnly) {
            // On the named database, or on CURRENT when no name is given.
            QSqlQuery alter(database);
            if (!executeSelectQuery(vx::db::sqlServerSnapshotStatement(args.databaseName), alter, error))
                return fail(failure + database.lastError().text());
        }
    }

    driver = database.driver();
    connectionName = name;
    // A text-based connect adds another connection each time. Without this disconnect a connector
    // that was closed and opened again would send two keep-alives per tick.
    disconnect(&keepAliveTimer, SIGNAL(timeout()), this, SLOT(slot_sendKeepAlive()));
    if (!connect(&keepAliveTimer, SIGNAL(timeout()), this, SLOT(slot_sendKeepAlive())))
        return fail(QStringLiteral("DatabaseConn::openDatabase() - Unable to connect slots."));
    keepAliveTimer.start(KeepAliveIntervalMs);
    // Set after the last step that can fail, so true means that the connection is open, its setup
    // has run and the keep-alive timer is started.
    isOpen = true;
    m_lastError.clear();
    return true;
}

bool DatabaseConn::openFirebird()
{
    // Held until the function returns, so the attach and the check of the lock file form one step
    // for the other processes that use the same lock.
    const vx::EmbeddedFirebirdAttachLock attaching;
    if (!database.open())
        return fail(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! Last db error: ")
                    + database.lastError().text());
    QString error;
    if (vx::checkEmbeddedFirebirdAttachment(&error))
        return true;
    // The attachment stays open for the rest of the process: its detach would remove the lock file
    // the other processes share. The connector forgets it; its name stays taken.
    static QList<QSqlDatabase>* kept = new QList<QSqlDatabase>;
    // The copied handle keeps the connection open. The list is allocated once and not deleted, so
    // no destructor closes the attachment at program end. Because m_registeredName is cleared,
    // closeDatabase does not remove the connection, and a later open under this name gets an
    // invalid handle and fails.
    kept->append(database);
    database = QSqlDatabase();
    m_registeredName.clear();
    return fail(QStringLiteral("DatabaseConn::openDatabase() - Unable to open the database! ") + error);
}

void DatabaseConn::closeDatabase()
{
    // The order matters here: kept statements go first, then the connection closes, then the
    // handle is dropped, and only then is the name removed. The method can be called on a
    // connector that never opened, as createDatabase does after a failed open.
    m_prepared.clear(); // before the connection they belong to goes
    m_keyStep = 0;
    std::optional<vx::EmbeddedFirebirdAttachLock> detaching;
    // Only a Firebird detach needs the lock. The handle's own driver name decides, so a connection
    // that was registered but failed to open is covered too.
    if (database.isValid() && database.driverName() == QLatin1String("QIBASE"))
        detaching.emplace();
    if (database.isValid() && database.isOpen())
        database.close();
    database = QSqlDatabase();
    // Also release a name registered by a failed attempt, so it cannot block later connectors.
    if (!m_registeredName.isEmpty()) {
        QSqlDatabase::removeDatabase(m_registeredName);
        m_registeredName.clear();
    }
    // The lock is released only after the name is removed, as the connection object may live until
    // then.
    detaching.reset();
    driver = nullptr;
    isOpen = false;
    isFirebird = false;
    isSqlServer = false;
    isAccess = false;
    connectionName.clear();
    keepAliveTimer.stop();
}

void DatabaseConn::slot_sendKeepAlive()
{
    QSqlQuery query(database);
    QString error;
    const bool reconnecting = m_reconnectAllowed;
    // executeSelectQuery asks secondTryAllowed after a failure, and that would connect anew on
    // MySQL. With the flag off a lost connection is just reported. The earlier value is put back
    // right after the call, so ordinary statements can still reconnect.
    m_reconnectAllowed = false; // the keep-alive only tells
    const bool answered = executeSelectQuery(QStringLiteral("SELECT * FROM vireonix_dbVersion"), query, error);
    m_reconnectAllowed = reconnecting;
    if (!answered)
        qCritical().noquote() << "DatabaseConn::slot_sendKeepAlive() - database not accessible right now.";
}

int DatabaseConn::checkDB()
{
    if (!isOpen) {
        fail(QStringLiteral("DatabaseConn::checkDB() - Database is not open."));
        return CheckNotOpen;
    }
    m_lastError.clear();
    // SQL Server is asked for its number of base tables first, so an empty database is recognised
    // without trying the version table. Views do not count, because the query filters on BASE
    // TABLE.
    if (isSqlServer) {
        QSqlQuery query(database);
        QString error;
        const bool ok = executeSelectQuery(
            QStringLiteral("SELECT COUNT(*) FROM INFORMATION_SCHEMA.TABLES WHERE TABLE_TYPE = 'BASE TABLE'"),
            query, error);
        if (!ok || !query.next()) {
            fail(QStringLiteral("DatabaseConn::checkDB() - Query failed. - DB Error: ") + error);
            return CheckNotOpen;
        }
        if (query.value(0).toInt() == 0) {
            m_lastError = QStringLiteral("DatabaseConn::checkDB() - Database is empty.");
            qWarning().noquote() << m_lastError;
            return CheckEmpty;
        }
    }
    // A database of the current layout answers with its version at once: no table list needed
    // (it is read from the system tables). Any other answer goes through the checks below.
    if (readDBVersion() == QLatin1String(CurrentLayoutVersion))
        return CheckCurrent;
    // Reached when the version was not the current one: the version table is missing, empty,
    // unreadable or holds another version. The table list tells these cases apart.
    const QStringList tables = database.tables(QSql::Tables);
    if (tables.isEmpty()) {
        // An unreadable database also lists no tables; tell that apart from an empty one.
        if (database.lastError().isValid() || !database.isOpen()) {
            fail(QStringLiteral("DatabaseConn::checkDB() - Query failed. - DB Error: ")
                 + database.lastError().text());
            return CheckNotOpen;
        }
        m_lastError = QStringLiteral("DatabaseConn::checkDB() - Database is empty.");
        qWarning().noquote() << m_lastError;
        return CheckEmpty;
    }
    // The comparison ignores case because Firebird stores unquoted names in upper case, so the
    // table is listed there as VIREONIX_DBVERSION.
    if (!tables.contains(QStringLiteral("vireonix_dbVersion"), Qt::CaseInsensitive)) {
        // Both branches return CheckForeign and differ in text and log level. A caller that needs
        // the difference has to test the tables itself, as createDatabase does.
        if (onlyOwnTables(tables)) {
            m_lastError = QStringLiteral("DatabaseConn::checkDB() - Incomplete Vireonix database: the layout has no "
                                         "version table.");
            qWarning().noquote() << m_lastError;
        } else {
            fail(QStringLiteral("DatabaseConn::checkDB() - Not an Vireonix database."));
        }
        return CheckForeign;
    }
    // The table exists at this point, so the version is read again for the message. Version 2.1
    // gives "Database version is 2.1, expected version is 2.2."; a failed read or a table without
    // rows is reported as unknown.
    const QString version = readDBVersion();
    if (version == QLatin1String(CurrentLayoutVersion))
        return CheckCurrent;
    m_lastError = QStringLiteral("DatabaseConn::isCurrentDBVersion() - Database version is ")
                  + (version.isEmpty() ? QStringLiteral("unknown") : version)
                  + QStringLiteral(", expected version is ") + QLatin1String(CurrentLayoutVersion)
                  + QStringLiteral(".");
    qWarning().noquote() << m_lastError;
    return CheckOtherVersion;
}

QString DatabaseConn::readDBVersion()
{
    // A failed query and an empty table both give an empty text, and checkDB relies on that to go
    // on to its closer checks. If the table holds several rows, the first one returned counts.
    QSqlQuery query(database);
    QString error;
    if (executeSelectQuery(QStringLiteral("SELECT version FROM vireonix_dbVersion"), query, error)
        && query.next())
        return query.value(0).toString();
    return QString();
}

int DatabaseConn::createDatabase(const DBConnectionArgs& args, QString montageFile)
{
    m_lastError.clear();
    if (!args.valid) {
        fail(QStringLiteral("DatabaseConn::createDatabase() - Connection arguments missing"));
        return -1;
    }
    int code = CheckNotOpen;
    QString reopenName;
    bool incomplete = false;
    // An open connector is checked on its own connection. Otherwise a temporary one is opened,
    // checked and closed again. A code from checkDB that needs no creation is returned unchanged.
    if (isOpen) {
        code = checkDB();
        incomplete = code == CheckForeign && onlyOwnTables(database.tables(QSql::Tables));
        // Without the shared engine configuration an embedded Firebird file is held by one
        // process at a time: let the creation mode have it, and open it again afterwards.
        if ((code == CheckEmpty || incomplete) && isFirebird) {
            // closeDatabase clears connectionName, so the name is saved first; a non-empty
            // reopenName later means that the connector must be opened again.
            reopenName = connectionName;
            closeDatabase();
        }
    } else {
        // The object's address in the name keeps the temporary connections of two living
        // connectors apart.
        const QString name = QStringLiteral("DatabaseCheck")
                             + QString::number(reinterpret_cast<quintptr>(this), 16);
        // For Firebird this open already creates a missing file. A path without a file therefore
        // comes back as CheckEmpty and goes on to the creation program, which adds the layout.
        if (!openDatabase(args, name, false)) {
            closeDatabase();
            failKeepingDetail(QStringLiteral("DatabaseConn::createDatabase() - DatabaseConn::openDatabase returned with error."));
            return -1;
        }
        code = checkDB();
        incomplete = code == CheckForeign && onlyOwnTables(database.tables(QSql::Tables));
        const QString detail = m_lastError;
        closeDatabase();
        m_lastError = detail;
    }
    // Of the codes only CheckEmpty (1) is above 0 and goes on to creation. An incomplete layout
    // carries CheckForeign (-2) and would be returned below, so it is let through here first.
    // Codes 0, -1, -3 and a truly foreign -2 end the call.
    if (incomplete)
        qWarning().noquote() << "DatabaseConn::createDatabase() - The layout is incomplete; the creation mode "
                                "completes it.";
    else if (code <= 0)
        return code;

    int created = -1;
    // The back end is worked out again from the arguments, because closeDatabase has reset
    // isFirebird, isSqlServer and isAccess by now.
    switch (vx::db::chooseBackend(args, effectiveDriver(args))) {
    case vx::db::Backend::MySql: created = createDatabaseMySQL(args, montageFile); break;
    case vx::db::Backend::SqlServer:
    case vx::db::Backend::Access: created = createDatabaseODBC(args, montageFile); break;
    case vx::db::Backend::Firebird:
        // The split into folder and file follows the path choice of openDatabase, so both work on
        // the same file. Host C:/data with plant.FDB is passed on as it is, while host
        // C:/data/plant.FDB becomes folder C:/data and file plant.FDB even when a database name is
        // given. A bare folder gets the fixed file name.
        if (!args.databaseName.isEmpty() && !endsWithFdb(args.host)) {
            created = createDatabaseFirebird(args.host, args.databaseName, montageFile);
        } else if (endsWithFdb(args.host)) {
            const QFileInfo file(args.host);
            created = createDatabaseFirebird(file.absolutePath(), file.fileName(), montageFile);
        } else {
            created = createDatabaseFirebird(args.host, QStringLiteral("VelkDatabase.FDB"), montageFile);
        }
        break;
    }
    // The connector was open when the caller handed it in, so it is opened again even after a
    // failed creation. If that fails, the result is -1 although the layout may have been created.
    if (!reopenName.isEmpty() && !openDatabase(args, reopenName, false)) {
        failKeepingDetail(QStringLiteral("DatabaseConn::createDatabase() - DatabaseConn::openDatabase returned with error."));
        return -1;
    }
    if (created == 0) {
        m_lastError.clear();
        return 0;
    }
    failKeepingDetail(QStringLiteral("DatabaseConn::createDatabase() - Database cannot be opened as database did not "
                                     "exist, and creation of database failed"));
    return -1;
}

int DatabaseConn::runCreationProgram(const QStringList& arguments, const QString& password,
                                     const QString& failureText)
{
    const QString name = creationProgram();
    // The name is joined to the program folder, so one that contains a slash, or is "..", is
    // refused before anything starts.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
        fail(failureText);
        m_lastError += QStringLiteral(" (not a program name: ") + name + QLatin1Char(')');
        return -1;
    }
    const QString program = vx::programFilePath(name);
    vx::ChildProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(vx::programFolder());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Removed first, so that a value inherited from this process's own environment does not reach
    // the child when the password is empty.
    environment.remove(QLatin1String(PasswordEnvironmentVariable));
    if (!password.isEmpty())
        environment.insert(QLatin1String(PasswordEnvironmentVariable), password);
    process.setProcessEnvironment(environment);
    // The caller's own standard output may be a protocol channel: the program's output is
    // captured and logged instead.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    QString reason;
    // The first condition that applies fills reason, and an empty reason is the sign of success
    // further down. The order is needed: exit status and exit code mean something only after the
    // program has started and ended.
    if (!process.waitForStarted()) {
        reason = QStringLiteral("(cannot start ") + program + QStringLiteral(": ") + process.errorString()
                 + QLatin1Char(')');
    } else if (!process.waitForFinished(CreationTimeoutMs)) {
        // After the kill the process gets up to five more seconds to end, so that the output read
        // below holds what it wrote until then.
        process.kill();
        process.waitForFinished(5000);
        reason = QStringLiteral("(no end within ") + QString::number(CreationTimeoutMs) + QStringLiteral(" ms)");
    } else if (process.exitStatus() != QProcess::NormalExit) {
        reason = QStringLiteral("(ended abnormally)");
    } else if (process.exitCode() != 0) {
        reason = QStringLiteral("(exit code ") + QString::number(process.exitCode()) + QLatin1Char(')');
    }
    // Read on success and on failure alike, since the output may explain the reason. It goes to
    // the log as information or as a warning and is not added to m_lastError.
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    if (!output.isEmpty()) {
        const QString text = QStringLiteral("DatabaseConn::runCreationProgram() - output of ") + name
                             + QStringLiteral(":\n") + output;
        if (reason.isEmpty())
            qInfo().noquote() << text;
        else
            qWarning().noquote() << text;
    }
    if (reason.isEmpty())
        return 0;
    // fail replaces m_lastError with the general text, so the reason is appended afterwards. The
    // caller then reads for example "... failed (exit code 3)".
    fail(failureText);
    qWarning().noquote() << "DatabaseConn::runCreationProgram()" << reason;
    m_lastError += QLatin1Char(' ') + reason;
    return -1;
}

int DatabaseConn::createDatabaseFirebird(QString folder, QString fileName, QString montageFile)
{
    // The folder always gets a closing slash: C:/data and plant.FDB are passed as C:/data/ and
    // plant.FDB. The montage file is optional and stands last, so leaving it out moves no other
    // argument.
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("firebird"),
                          folder + QLatin1Char('/'), fileName};
    if (!montageFile.isEmpty())
        arguments << montageFile;
    return runCreationProgram(arguments, QString(),
                              QStringLiteral("DatabaseConn::createDatabaseFirebird() - creation of firebird "
                                             "database failed"));
}

int DatabaseConn::createDatabaseMySQL(const DBConnectionArgs& args, QString montageFile)
{
    // The empty text holds the place of the password, so the database name is the seventh argument
    // with or without one, and a montage file the eighth.
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("mysql"), args.host, args.port,
                          args.user, QString(), args.databaseName};
    if (!montageFile.isEmpty())
        arguments << montageFile;
    return runCreationProgram(arguments, args.password,
                              QStringLiteral("DatabaseConn::createDatabaseMySQL() - creation of mysql database "
                                             "failed"));
}

int DatabaseConn::createDatabaseODBC(const DBConnectionArgs& args, QString montageFile)
{
    // There is no port in this list, and the certificate choice travels as the word true or false
    // behind the database name. createDatabase uses this form for Access as well.
    QStringList arguments{QStringLiteral("createsilent"), QStringLiteral("sqlserver"), args.host, args.user,
                          QString(), args.databaseName,
                          args.trustServerCertificate ? QStringLiteral("true") : QStringLiteral("false")};
    if (!montageFile.isEmpty())
        arguments << montageFile;
    return runCreationProgram(arguments, args.password,
                              QStringLiteral("DatabaseConn::createDatabaseODBC() - creation of odbc database "
                                             "failed"));
}

bool DatabaseConn::createNewFirebirdDatabase(const QString& path, const QString& user, const QString& password)
{
    // isFirebird is set by openDatabase, so on a connector that has not gone through it for a
    // Firebird file the call returns false. An existing file is never overwritten. Neither case
    // sets an error text.
    if (!isFirebird || QFileInfo::exists(path))
        return false;
    // The Latin-1 bytes read back as UTF-8 equal the path only when it is pure ASCII. A "ü"
    // becomes the single byte FC, which is not valid UTF-8, so the texts differ and the path is
    // refused.
    if (QString::fromUtf8(path.toLatin1()) != path) {
        fail(QStringLiteral("DatabaseConn::createNewFirebirdDatabase: Path of Firebird database should contain "
                            "only English characters. Please relocate your database into another directory!\n")
             + path);
        return false;
    }
    vx::useSharedEmbeddedFirebird();
    QString createUser = user;
    QString createPassword = password;
    if (createUser.isEmpty() && createPassword.isEmpty()) {
        createUser = QStringLiteral("SYSDBA");
        createPassword = vx::db::firebirdAdminPassword();
    }
    // CREATE DATABASE takes no bound parameters, so path, user and password are written into the
    // text as quoted literals.
    const QByteArray statement =
        (QStringLiteral("CREATE DATABASE ") + quoteFirebirdLiteral(path) + QStringLiteral(" USER ")
         + quoteFirebirdLiteral(createUser) + QStringLiteral(" PASSWORD ") + quoteFirebirdLiteral(createPassword)
         + QStringLiteral(" PAGE_SIZE 16384 DEFAULT CHARACTER SET UNICODE_FSS"))
            .toUtf8();
    ISC_STATUS_ARRAY status{};
    // Both handles must start at 0, because CREATE DATABASE runs without an existing attachment
    // and fills in the new one. In the call below, length 0 tells the engine that the text ends at
    // its null byte, and 3 is the SQL dialect.
    isc_db_handle attachment = 0;
    isc_tr_handle transaction = 0;
    const vx::EmbeddedFirebirdAttachLock attaching; // the creation attaches and detaches
    if (isc_dsql_execute_immediate(status, &attachment, &transaction, 0, statement.constData(), 3, nullptr)) {
        // The engine's text is kept in m_lastError, where failKeepingDetail in openDatabase picks
        // it up and appends it to its own message.
        m_lastError = QStringLiteral("Firebird: ") + firebirdStatusText(status);
        qWarning().noquote() << "DatabaseConn::createNewFirebirdDatabase: CREATE DATABASE failed:" << m_lastError;
        return false;
    }
    // A transaction still open would make the detach fail, so it is committed first. openDatabase
    // attaches to the new file afterwards through Qt.
    if (transaction)
        isc_commit_transaction(status, &transaction);
    if (attachment)
        isc_detach_database(status, &attachment);
    return true;
}

bool DatabaseConn::executeSelectQuery(QString statement, QSqlQuery& query, QString& error)
{
    if (!statementUsable(statement, "Select string empty.", database, error))
        return false;
    // Forward-only has to be set before the statement runs. The caller can then step through the
    // rows once and not go back.
    query.setForwardOnly(true);
    // The second exec runs only when the first failed and secondTryAllowed agrees. When it
    // refuses, it has already written the error, and the check below keeps that text; otherwise
    // the query's own error is taken.
    if (query.exec(statement) || (secondTryAllowed(query.lastError(), error) && query.exec(statement)))
        return true;
    if (error.isEmpty())
        error = query.lastError().text();
    return false;
}

bool DatabaseConn::executeSelectQueryIntoModel(QString statement, QSqlQueryModel& model, QString& error)
{
    if (!statementUsable(statement, "Select string empty.", database, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // setQuery runs the statement and reports a failure only through the model's lastError, so
        // that is what decides about success.
        model.setQuery(statement, database);
        if (!model.lastError().isValid())
            return true;
        if (attempt == 0 && !secondTryAllowed(model.lastError(), error))
            return false;
    }
    error = model.lastError().text();
    return false;
}

bool DatabaseConn::executePreparedSelectQuery(QString statement, QList<QVariant> values, QSqlQuery& query,
                                              QString& error)
{
    if (!statementUsable(statement, "Select string empty.", database, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        query.setForwardOnly(true);
        // Each try prepares again, because a statement prepared on a lost connection cannot run on
        // the new one. When the preparation fails, exec is skipped and lastError holds the reason
        // for it.
        if (prepareAndBind(query, statement, values) && query.exec())
            return true;
        if (attempt == 0 && !secondTryAllowed(query.lastError(), error))
            return false;
    }
    error = query.lastError().text();
    return false;
}

bool DatabaseConn::executePreparedSelectQueryIntoModel(QString statement, QList<QVariant> values,
                                                       QSqlQueryModel& model, QString& error)
{
    if (!statementUsable(statement, "Select string empty.", database, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // This query is not set forward-only as in executePreparedSelectQuery, because
        // QSqlQueryModel does not accept forward-only queries.
        QSqlQuery query(database);
        if (prepareAndBind(query, statement, values))
            query.exec();
        // The result of exec is not looked at: the model takes over the error of a query that is
        // not active, so a failed prepare and a failed exec both show up in model.lastError().
        model.setQuery(query);
        if (!model.lastError().isValid())
            return true;
        if (attempt == 0 && !secondTryAllowed(model.lastError(), error))
            return false;
    }
    error = model.lastError().text();
    return false;
}

namespace {

constexpr std::size_t MaxPreparedStatements = 16;

// "INSERT INTO table (fields) VALUES (?, ...)" with `rows` parenthesised value lists.
QString insertStatement(const QString& table, const QList<QString>& fields, int valueCount, int rows = 1)
{
    QStringList placeholders;
    for (int i = 0; i < valueCount; ++i)
        placeholders << QStringLiteral("?");
    // Fields a and b with two rows give "INSERT INTO t (a, b) VALUES (?, ?), (?, ?)". Values are
    // then bound row after row, from left to right.
    const QString row = QLatin1Char('(') + placeholders.join(QStringLiteral(", ")) + QLatin1Char(')');
    QStringList values;
    for (int r = 0; r < rows; ++r)
        values << row;
    return QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (")
           + QStringList(fields).join(QStringLiteral(", ")) + QStringLiteral(") VALUES ")
           + values.join(QStringLiteral(", "));
}

// Rows per statement of a batch: MySQL takes many value lists in one insert (one round trip
// for all of them, at most 65535 placeholders); the others one row per execution.
int rowsPerStatement(const QSqlDatabase& database, int fieldCount)
{
    if (database.driverName() != QLatin1String("QMYSQL") || fieldCount < 1)
        return 1;
    // Up to 255 fields the cap of 256 rows applies. With 300 fields, 65535 / 300 gives 218 rows,
    // which is 65400 placeholders. The lower bound of 1 keeps the loops over the rows moving even
    // if the division gives 0.
    return std::max(1, std::min(256, 65535 / fieldCount));
}

void bindAll(QSqlQuery& query, const QList<QVariant>& values)
{
    // Binding by index puts every value in its fixed place and overwrites what a reused statement
    // held from its last run.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values[i]);
}

} // namespace

QString DatabaseConn::updateStatementText(const QString& table, const QList<QString>& fields,
                                         const QString& whereClause)
{
    QStringList assignments;
    for (const QString& field : fields)
        assignments << field + QStringLiteral(" = ?");
    QString statement = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ")
                        + assignments.join(QStringLiteral(", "));
    // The clause has to bring its own WHERE keyword. With an empty clause the statement changes
    // every row of the table.
    if (!whereClause.isEmpty())
        statement += QLatin1Char(' ') + whereClause;
    return statement;
}

QString DatabaseConn::insertStatementText(const QString& table, const QList<QString>& fields, int valueCount,
                                         const QString& returnedKeyColumn)
{
    QString statement = insertStatement(table, fields, valueCount);
    if (!returnedKeyColumn.isEmpty())
        statement += QStringLiteral(" RETURNING ") + returnedKeyColumn;
    return statement;
}

QSqlQuery* DatabaseConn::preparedStatement(const QString& statement, std::unique_ptr<QSqlQuery>& local,
                                           QString& error)
{
    // Firebird's driver ties a prepared statement to the transaction it was prepared in (and
    // commits an auto-committed insert with a returned key only when the statement goes): there
    // a statement lives for one call (or one batch) only, and serves every row of it.
    if (isFirebird) {
        // The caller's pointer is filled on first use and handed back for the following rows. A
        // caller that wants a fresh statement after a failure resets it, as insertRow does.
        if (local)
            return local.get();
        local = std::make_unique<QSqlQuery>(database);
        if (!local->prepare(statement)) {
            m_prepareFailure = local->lastError();
        error = m_prepareFailure.text();
            return nullptr;
        }
        return local.get();
    }
    const auto* mySql = qobject_cast<const MySqlDriver*>(database.driver());
    // Other back ends always count 0 here, which equals the starting value of
    // m_preparedConnection, so this check empties the cache only after a MySQL reconnect.
    const int connection = mySql ? mySql->connectionCount() : 0;
    if (connection != m_preparedConnection) {
        m_prepared.clear(); // made on a connection that is gone
        m_preparedConnection = connection;
    }
    const auto it = m_prepared.find(statement);
    // A kept statement is used only if it still belongs to the driver of the present connection.
    // Otherwise it is erased and prepared again below.
    if (it != m_prepared.end() && it->second->driver() == MySqlDriver::resultDriver(database.driver()))
        return it->second.get();
    if (it != m_prepared.end())
        m_prepared.erase(it);
    // A full cache is emptied as a whole rather than by age. A pointer returned earlier can
    // therefore dangle after the next call with another text, so callers must not hold on to one.
    if (m_prepared.size() >= MaxPreparedStatements)
        m_prepared.clear();
    auto query = std::make_unique<QSqlQuery>(database);
    if (!query->prepare(statement)) {
        // Kept in a member because no query is returned to ask: callers hand it to
        // secondTryAllowed to find out whether the connection was lost. A statement that failed to
        // prepare is not cached.
        m_prepareFailure = query->lastError();
        error = m_prepareFailure.text();
        return nullptr;
    }
    // The plain pointer is taken before the move, as query is empty afterwards. The map owns the
    // statement from then on.
    QSqlQuery* kept = query.get();
    m_prepared[statement] = std::move(query);
    return kept;
}

void DatabaseConn::forgetPrepared(const QString& statement)
{
    m_prepared.erase(statement);
}



bool DatabaseConn::executeInsertQuery(QString table, bool returnKey, QString keyColumn, QList<QString> fields,
                                      QList<QVariant> values, int& key, QString& error)
{
    key = -1;
    if (writeRefused(readOnly, "an insert", error)
        || !rowWriteUsable(table, fields.size(), values.size(), database, error))
        return false;
    // Only Firebird gets the key through a RETURNING clause. Elsewhere the text stays the plain
    // insert, and insertRow asks the driver for the last insert id.
    const QString statement =
        insertStatementText(table, fields, values.size(), returnKey && isFirebird ? keyColumn : QString());
    std::unique_ptr<QSqlQuery> local;
    return insertRow(statement, returnKey, values, key, local, error);
}

bool DatabaseConn::insertRow(const QString& statement, bool returnKey, const QList<QVariant>& values, int& key,
                             std::unique_ptr<QSqlQuery>& local, QString& error)
{
    key = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery* query = preparedStatement(statement, local, error);
        if (!query) {
            // Without a statement there is nothing to bind, but the failure counts as a try: with
            // permission the loop goes round once more, and after the second failure error still
            // holds the driver's text.
            local.reset();
            if (attempt == 0 && !secondTryAllowed(m_prepareFailure, error))
                return false;
            continue;
        }
        bindAll(*query, values);
        if (!query->exec()) {
            // The error is copied out before forgetPrepared destroys the query it comes from. Both
            // the cached and the local statement are dropped, so the second try prepares anew on
            // every back end.
            const QSqlError failure = query->lastError();
            error = failure.text();
            forgetPrepared(statement);
            local.reset();
            if (attempt == 0 && !secondTryAllowed(failure, error))
                return false;
            continue;
        }
        error.clear();
        if (returnKey) {
            // Firebird delivers the key as a result row of the insert itself. If that row does not
            // have exactly one column, key stays at -1.
            if (isFirebird && query->next()) {
                if (query->record().count() == 1)
                    key = query->value(0).toInt();
            } else {
                key = query->lastInsertId().toInt();
            }
        }
        // Ends the result, so that a kept or shared statement can be bound and run again for the
        // next row.
        query->finish();
        return true;
    }
    return false;
}

bool DatabaseConn::executeInsertBatch(QString table, QList<QString> fields, const QList<QList<QVariant>>& rows,
                                      QString& error)
{
    if (writeRefused(readOnly, "an insert", error))
        return false;
    // All rows are checked before the transaction starts, so a row with the wrong number of values
    // is refused without anything written.
    for (const QList<QVariant>& row : rows)
        if (!rowWriteUsable(table, fields.size(), row.size(), database, error))
            return false;
    // No rows is a success without a transaction, provided that the table name is not empty and
    // the database is valid.
    if (rows.isEmpty())
        return rowWriteUsable(table, 0, 0, database, error);
    const int perStatement = rowsPerStatement(database, fields.size());
    QSqlError failure;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The batch is a transaction of its own: after a lost connection (rolled back by the
        // server) it may run again whole on a new one.
        if (attempt == 1 && !secondTryAllowed(failure, error))
            return false;
        if (!database.transaction()) {
            failure = database.lastError();
            error = failure.text();
            continue;
        }
        bool written = true;
        QStringList used;
        std::unique_ptr<QSqlQuery> local; // Firebird: the batch's own statement
        QSqlQuery* query = nullptr;
        int prepared = 0; // value lists of `query`
        for (int r = 0; written && r < rows.size(); r += perStatement) {
            // With 600 rows and 256 per statement the passes take 256, 256 and 88 rows.
            const int n = std::min(perStatement, int(rows.size()) - r);
            // A new text is needed just when the number of rows changes. In the case of 600 rows
            // one statement serves the first two passes and a second one the last 88. The old
            // statement is finished before preparedStatement is called, since that call may delete
            // it.
            if (n != prepared) {
                if (query)
                    query->finish();
                const QString statement = insertStatement(table, fields, fields.size(), n);
                used << statement;
                query = preparedStatement(statement, local, error);
                prepared = n;
                if (!query) {
                    failure = m_prepareFailure;
                    written = false;
                    break;
                }
            }
            // The position runs on across the rows: with three fields the second row of a
            // statement binds at 3, 4 and 5.
            int position = 0;
            for (int k = r; k < r + n; ++k)
                for (const QVariant& value : rows[k])
                    query->bindValue(position++, value);
            if (!query->exec()) {
                failure = query->lastError();
                error = failure.text();
                written = false;
            }
        }
        if (query)
            query->finish();
        local.reset(); // a Firebird statement goes before its transaction ends
        // commit is called only when every statement ran. If the commit itself fails, written is
        // still true, and the error is then taken from the connection, not from a query.
        if (written && database.commit()) {
            error.clear();
            return true;
        }
        if (written) {
            failure = database.lastError();
            error = failure.text();
        }
        // Both sizes of statement may be in the cache. They are dropped so that the second try
        // prepares everything anew.
        for (const QString& statement : used)
            forgetPrepared(statement);
        // The rollback comes before the next pass asks secondTryAllowed, so that the batch's own
        // transaction is already ended when the decision about a new connection is made.
        database.rollback();
    }
    return false;
}

int DatabaseConn::consecutiveKeyStep()
{
    if (m_keyStep != 0)
        return m_keyStep;
    // The negative answer is stored first, so a failed query or an unsuitable mode is not asked
    // for again with every insert. openDatabase and closeDatabase set the value back to 0.
    m_keyStep = -1;
    QSqlQuery query(database);
    if (query.exec(QStringLiteral("SELECT @@innodb_autoinc_lock_mode, @@auto_increment_increment")) && query.next()) {
        bool modeRead = false;
        bool stepRead = false;
        const int mode = query.value(0).toInt(&modeRead);
        const int step = query.value(1).toInt(&stepRead);
        if (modeRead && stepRead && mode >= 0 && mode <= 1 && step >= 1)
            m_keyStep = step;
    }
    return m_keyStep;
}

bool DatabaseConn::executeInsertRows(QString table, QList<QString> fields, const QList<QList<QVariant>>& rows,
                                     const QString& keyColumn, QList<int>* keys, QString& error)
{
    // Cleared at the start, so after a failure the list holds the keys of the rows written by this
    // call before it failed.
    if (keys)
        keys->clear();
    if (writeRefused(readOnly, "an insert", error))
        return false;
    for (const QList<QVariant>& row : rows)
        if (!rowWriteUsable(table, fields.size(), row.size(), database, error))
            return false;
    if (rows.isEmpty())
        return rowWriteUsable(table, 0, 0, database, error);
    const bool wantKeys = keys && !keyColumn.isEmpty();
    const bool mySql = database.driverName() == QLatin1String("QMYSQL");
    // When no keys are wanted the step is 1 and the server is not asked, so MySQL then takes the
    // multi-row path in every lock mode. A step of -1 sends MySQL to the single-row path below.
    const int keyStep = wantKeys && mySql ? consecutiveKeyStep() : 1;
    if (!mySql || keyStep < 1) {
        const QString statement =
            insertStatementText(table, fields, fields.size(), wantKeys && isFirebird ? keyColumn : QString());
        std::unique_ptr<QSqlQuery> local; // Firebird: the statement of every row of this call
        for (const QList<QVariant>& row : rows) {
            int key = -1;
            // insertRow gets the same local for every row, so Firebird prepares once per call. The
            // first row that fails both tries, or may not be tried again, ends the call.
            if (!insertRow(statement, wantKeys, row, key, local, error))
                return false;
            if (wantKeys)
                keys->append(key);
        }
        return true;
    }
    const int perStatement = rowsPerStatement(database, fields.size());
    for (int r = 0; r < rows.size(); r += perStatement) {
        const int n = std::min(perStatement, int(rows.size()) - r);
        const QString statement = insertStatement(table, fields, fields.size(), n);
        bool written = false;
        // The two tries count for each statement, not for the whole call. If a MySQL connection is
        // lost in the caller's transaction, secondTryAllowed refuses, so the rest is not written
        // without the rows before it.
        for (int attempt = 0; attempt < 2 && !written; ++attempt) {
            std::unique_ptr<QSqlQuery> local;
            QSqlQuery* query = preparedStatement(statement, local, error);
            if (!query) {
                if (attempt == 0 && !secondTryAllowed(m_prepareFailure, error))
                    return false;
                continue;
            }
            int position = 0;
            for (int k = r; k < r + n; ++k)
                for (const QVariant& value : rows[k])
                    query->bindValue(position++, value);
            if (!query->exec()) {
                const QSqlError failure = query->lastError();
                error = failure.text();
                forgetPrepared(statement);
                if (attempt == 0 && !secondTryAllowed(failure, error))
                    return false;
                continue;
            }
            if (wantKeys) {
                bool read = false;
                const qlonglong first = query->lastInsertId().toLongLong(&read);
                // The keys are calculated from the first one, which is valid only if the statement
                // wrote exactly n rows. Otherwise the call fails although rows may have been
                // written, and the caller has to roll back.
                if (!read || first <= 0 || query->numRowsAffected() != n) {
                    query->finish();
                    error = QStringLiteral("The keys of the inserted rows are not known.");
                    return false;
                }
                // With first 11, step 2 and three rows the keys are 11, 13 and 15.
                for (int k = 0; k < n; ++k)
                    keys->append(static_cast<int>(first + qlonglong(k) * keyStep));
            }
            query->finish();
            written = true;
        }
        if (!written)
            return false;
    }
    error.clear();
    return true;
}

bool DatabaseConn::executeUpdateQuery(QString table, QList<QString> fields, QList<QVariant> values,
                                      QString whereClause, QString& error)
{
    if (writeRefused(readOnly, "an update", error)
        || !rowWriteUsable(table, fields.size(), values.size(), database, error))
        return false;
    const QString statement = updateStatementText(table, fields, whereClause);
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Declared inside the loop, so a Firebird statement ends with its try and the second one
        // is prepared anew.
        std::unique_ptr<QSqlQuery> local;
        QSqlQuery* query = preparedStatement(statement, local, error);
        if (!query) {
            if (attempt == 0 && !secondTryAllowed(m_prepareFailure, error))
                return false;
            continue;
        }
        bindAll(*query, values);
        // An update whose clause matches no row succeeds too, and the number of changed rows is
        // not reported. The caller has to check the row's existence itself if it matters.
        if (query->exec()) {
            query->finish();
            error.clear();
            return true;
        }
        // Copied before forgetPrepared deletes the cached query that owns the error.
        const QSqlError failure = query->lastError();
        error = failure.text();
        forgetPrepared(statement);
        if (attempt == 0 && !secondTryAllowed(failure, error))
            return false;
    }
    return false;
}

bool DatabaseConn::executeDeleteQuery(QString statement, QSqlQuery& query, QString& error)
{
    // The read-only refusal is tested first, so it is the answer even for an empty statement.
    if (writeRefused(readOnly, "a delete", error)
        || !statementUsable(statement, "Delete string empty.", database, error))
        return false;
    // Works as in executeSelectQuery: a text written by secondTryAllowed stays, otherwise the
    // query's own error is reported.
    if (query.exec(statement) || (secondTryAllowed(query.lastError(), error) && query.exec(statement)))
        return true;
    if (error.isEmpty())
        error = query.lastError().text();
    return false;
}

bool DatabaseConn::executePreparedDeleteQuery(QString deleteText, QList<QVariant> values, QSqlQuery& query,
                                              QString& error)
{
    if (writeRefused(readOnly, "a delete", error)
        || !statementUsable(deleteText, "Delete string empty.", database, error))
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (prepareAndBind(query, deleteText, values) && query.exec()) {
            error.clear();
            return true;
        }
        if (attempt == 0 && !secondTryAllowed(query.lastError(), error))
            return false;
    }
    // Reached when the second try failed too. The text is that of the last try, not of the first.
    error = query.lastError().text();
    return false;
}

bool DatabaseConn::executeFullyPreparedUpdateQuery(QString table, QList<QString> fields, QList<QVariant> values,
                                                   QString whereClause, QList<QVariant> whereValues,
                                                   QString& error)
{
    if (writeRefused(readOnly, "an update", error)
        || !rowWriteUsable(table, fields.size(), values.size(), database, error))
        return false;
    const QString statement = updateStatementText(table, fields, whereClause);
    // The SET placeholders stand before those of the WHERE text, so the field values come first:
    // two fields and one condition bind at 0, 1 and 2. Only fields and values are compared in
    // number; the caller must match whereValues to the clause.
    const QList<QVariant> bound = values + whereValues;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Each try uses a query of its own that bypasses the cache, so there is nothing to forget
        // after a failure.
        QSqlQuery query(database);
        if (prepareAndBind(query, statement, bound) && query.exec()) {
            error.clear();
            return true;
        }
        error = query.lastError().text();
        if (attempt == 0 && !secondTryAllowed(query.lastError(), error))
            return false;
    }
    return false;
}

bool DatabaseConn::secondTryAllowed(const QSqlError& failure, QString& error)
{
    auto* mySql = qobject_cast<MySqlDriver*>(database.driver());
    // Back ends other than MySQL always get their second try. On MySQL an ordinary failure, such
    // as a refused value, gets it as well while the connection is still there. Only a lost or
    // closed connection goes on to the checks below. A true result leaves error untouched.
    if (!mySql || (mySql->isOpen() && !MySqlDriver::isConnectionLoss(failure)))
        return true;
    if (mySql->inTransaction()) {
        // The server has rolled the transaction back; a new connection would run the rest of it
        // statement by statement, auto-committed.
        error = QStringLiteral("The connection to the database server was lost inside a transaction; the server "
                               "rolled the transaction back. (")
                + failure.text().trimmed() + QLatin1Char(')');
        qCritical().noquote() << "DatabaseConn -" << error;
        return false;
    }
    // After a successful reconnect the connection count differs, and preparedStatement uses that
    // to drop the statements of the old connection.
    if (m_reconnectAllowed && mySql->reconnect())
        return true;
    // The statement's own failure comes first, and the reason why the reconnect failed follows it.
    // For the keep-alive no reconnect was tried, so nothing is added.
    error = failure.text();
    if (m_reconnectAllowed)
        error += QLatin1Char(' ') + mySql->lastError().text();
    return false;
}
