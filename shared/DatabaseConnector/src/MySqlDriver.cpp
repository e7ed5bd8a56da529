/*
 * Finds Qt's MySQL plug-in, wraps the driver it creates and registers the wrapper under the
 * plug-in's own name. Most calls pass straight to the wrapped driver, while open, close and the
 * transaction calls also maintain the wrapper's flags and errors. open stores its arguments so
 * that reconnect can repeat them, and each successful connection raises the count by one.
 * beginTransaction is the one place here that calls reconnect; commit and rollback just report
 * their failure.
 */
#include "MySqlDriver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QPluginLoader>
#include <QSqlDatabase>
#include <QSqlDriverPlugin>
#include <QSqlIndex>
#include <QSqlRecord>

#include <mutex>

namespace {

const char* const kDriverName = "QMYSQL";

// Qt's MySQL plug-in, found as Qt's own plug-in loader finds it ("sqldrivers" below the library
// paths); null when it is not installed.
QSqlDriverPlugin* findMySqlPlugin()
{
    for (const QString& folder : QCoreApplication::libraryPaths()) {
        const QDir dir(folder + QStringLiteral("/sqldrivers"));
        for (const QString& file : dir.entryList(QDir::Files)) {
            QPluginLoader loader(dir.absoluteFilePath(file));
            // The metadata can be read without loading the library, so plug-ins for other
            // databases are passed over unloaded. A file that names the key but yields no usable
            // instance does not end the search.
            const QJsonArray keys = loader.metaData().value(QStringLiteral("MetaData")).toObject()
                                        .value(QStringLiteral("Keys")).toArray();
            if (!keys.contains(QJsonValue(QLatin1String(kDriverName))))
                continue;
            if (auto* plugin = qobject_cast<QSqlDriverPlugin*>(loader.instance()))
                return plugin;
        }
    }
    return nullptr;
}

QSqlDriverPlugin* mySqlPlugin()
{
    // Searched once per process, at the first call, and a null result is kept as well. The library
    // paths must therefore be set before the first connection is created.
    static QSqlDriverPlugin* const plugin = findMySqlPlugin();
    return plugin;
}

std::once_flag g_registration;

} // namespace

QSqlDriver* MySqlDriverCreator::createObject() const
{
    // The plug-in is asked directly, because a lookup by name through QSqlDatabase would lead back
    // to this creator once it is registered. The new MySqlDriver owns the inner driver.
    QSqlDriverPlugin* plugin = mySqlPlugin();
    QSqlDriver* inner = plugin ? plugin->create(QLatin1String(kDriverName)) : nullptr;
    // Without the plug-in Qt's own lookup takes over (and reports the missing driver).
    return inner ? new MySqlDriver(inner) : nullptr;
}

MySqlDriver::MySqlDriver(QSqlDriver* plugin)
    : m_plugin(plugin)
{
}

MySqlDriver::~MySqlDriver() = default;

void MySqlDriver::registerOnce()
{
    // registerSqlDriver takes ownership of the creator, so nothing is deleted here.
    std::call_once(g_registration,
                   [] { QSqlDatabase::registerSqlDriver(QLatin1String(kDriverName), new MySqlDriverCreator); });
}

const QSqlDriver* MySqlDriver::resultDriver(const QSqlDriver* driver)
{
    const auto* own = qobject_cast<const MySqlDriver*>(driver);
    return own ? own->m_plugin.get() : driver;
}

bool MySqlDriver::isConnectionLoss(const QSqlError& error)
{
    // ER_CONNECTION_KILLED, CR_SERVER_GONE_ERROR, CR_SERVER_LOST, CR_SERVER_LOST_EXTENDED,
    // ER_CLIENT_INTERACTION_TIMEOUT
    static const QStringList codes{QStringLiteral("1927"), QStringLiteral("2006"), QStringLiteral("2013"),
                                   QStringLiteral("2055"), QStringLiteral("4031")};
    // Native codes are texts and are compared whole: "2006" matches, while "20060" or an empty
    // code does not.
    return codes.contains(error.nativeErrorCode());
}

bool MySqlDriver::reconnect()
{
    // Cleared first, since a new session knows nothing of a transaction begun on the old one,
    // whether or not the open below succeeds.
    m_inTransaction = false;
    m_plugin->close();
    setOpen(false);
    if (!m_plugin->open(m_arguments.database, m_arguments.user, m_arguments.password, m_arguments.host,
                        m_arguments.port, m_arguments.options)) {
        setLastError(m_plugin->lastError());
        setOpenError(true);
        qCritical().noquote() << "MySqlDriver::reconnect() - The connection to the database server was lost and "
                                 "cannot be made anew:"
                              << m_plugin->lastError().text();
        return false;
    }
    // Raised after a successful open only. Going from 1 to 2 tells holders of statements prepared
    // under 1 that these are gone; a failed attempt leaves the number alone.
    ++m_connectionCount;
    setOpen(true);
    setOpenError(false);
    qWarning().noquote() << "MySqlDriver::reconnect() - The connection to the database server" << m_arguments.host
                         << "was lost; connected anew.";
    return true;
}

bool MySqlDriver::transactionCall(bool (QSqlDriver::*call)())
{
    // The methods are virtual, so a pointer to the QSqlDriver member still reaches the plug-in
    // driver's override.
    const bool ok = (m_plugin.get()->*call)();
    if (!ok)
        setLastError(m_plugin->lastError());
    return ok;
}

bool MySqlDriver::isOpen() const
{
    return m_plugin->isOpen();
}

bool MySqlDriver::beginTransaction()
{
    // A connection lost before (inside an earlier transaction or between transactions) is made
    // anew here, where nothing of a transaction can be lost with it.
    if (m_connectionCount > 0 && !m_plugin->isOpen() && !reconnect())
        return false;
    if (!transactionCall(&QSqlDriver::beginTransaction)) {
        // One retry, and only for a lost connection: if begin fails with 2006, reconnect runs and
        // begin is tried once more. Any other error, a failed reconnect or a second failure
        // returns false with m_inTransaction still unset by this call.
        if (!isConnectionLoss(m_plugin->lastError()) || !reconnect()
            || !transactionCall(&QSqlDriver::beginTransaction))
            return false;
    }
    m_inTransaction = true;
    return true;
}

bool MySqlDriver::commitTransaction()
{
    const bool ok = transactionCall(&QSqlDriver::commitTransaction);
    // Cleared even when the commit failed. The commit is not repeated on a new connection, where
    // the statements before it would be missing.
    m_inTransaction = false;
    return ok;
}

bool MySqlDriver::rollbackTransaction()
{
    const bool ok = transactionCall(&QSqlDriver::rollbackTransaction);
    m_inTransaction = false;
    return ok;
}

QStringList MySqlDriver::tables(QSql::TableType tableType) const
{
    return m_plugin->tables(tableType);
}

QSqlIndex MySqlDriver::primaryIndex(const QString& tableName) const
{
    return m_plugin->primaryIndex(tableName);
}

QSqlRecord MySqlDriver::record(const QString& tableName) const
{
    return m_plugin->record(tableName);
}

QString MySqlDriver::formatValue(const QSqlField& field, bool trimStrings) const
{
    return m_plugin->formatValue(field, trimStrings);
}

QString MySqlDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const
{
    return m_plugin->escapeIdentifier(identifier, type);
}

QString MySqlDriver::sqlStatement(StatementType type, const QString& tableName, const QSqlRecord& rec,
                                  bool preparedStatement) const
{
    return m_plugin->sqlStatement(type, tableName, rec, preparedStatement);
}

QVariant MySqlDriver::handle() const
{
    return m_plugin->handle();
}

bool MySqlDriver::hasFeature(DriverFeature feature) const
{
    // Results are the plug-in's own objects, so its answers describe them correctly without any
    // change here.
    return m_plugin->hasFeature(feature);
}

void MySqlDriver::close()
{
    // The stored arguments and the connection count survive a close, so a later beginTransaction
    // opens the connection again with them.
    m_plugin->close();
    m_inTransaction = false;
    setOpen(false);
    setOpenError(false);
}

QSqlResult* MySqlDriver::createResult() const
{
    return m_plugin->createResult();
}

bool MySqlDriver::open(const QString& db, const QString& user, const QString& password, const QString& host,
                       int port, const QString& connOpts)
{
    // The braces follow the member order of OpenArguments, not the parameter order: options comes
    // before port. Stored before the attempt, so the arguments of a failed open replace the
    // earlier ones too.
    m_arguments = {db, user, password, host, connOpts, port};
    m_inTransaction = false;
    setOpen(false);
    if (!m_plugin->open(db, user, password, host, port, connOpts)) {
        setLastError(m_plugin->lastError());
        setOpenError(true);
        return false;
    }
    ++m_connectionCount;
    setOpen(true);
    setOpenError(false);
    return true;
}

bool MySqlDriver::isIdentifierEscaped(const QString& identifier, IdentifierType type) const
{
    return m_plugin->isIdentifierEscaped(identifier, type);
}

QString MySqlDriver::stripDelimiters(const QString& identifier, IdentifierType type) const
{
    return m_plugin->stripDelimiters(identifier, type);
}

bool MySqlDriver::cancelQuery()
{
    return m_plugin->cancelQuery();
}
