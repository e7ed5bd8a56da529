/*
 * Gives a watcher its database connection, its error reporting and helpers for updates within
 * transactions. Connect and disconnect requests arrive as queued signals and therefore run in the
 * thread the object lives in, once initialize() has made the connections. Opening ends with
 * sig_dbOpened, and closing begins with sig_dbClosing while the connection is still usable.
 * Failures are kept as text for lastFailure() and announced through sig_dbError. The connection
 * arguments and the failure text each have their own mutex, so other threads can read them.
 */
#include <dbwatcher/DBWatcher.h>

#include <flowbase/MetaTypes.h>

#include <QDebug>
#include <QMutexLocker>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <mutex>
#include <vector>

namespace {

// The types that the watchers' queued signals carry. Only the time stamp's declaration comes from
// Flowbase's header: a program that reads through the watchers' classes without running a flow
// graph (the sleep-marker detector) loads neither Flowbase nor the data interface.
void registerWatcherMetaTypes()
{
    // Watchers may be constructed in several threads at once; call_once lets one of them register
    // while the others wait until the types are known.
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<boost::posix_time::ptime>("boost::posix_time::ptime");
        qRegisterMetaType<const void*>("const void*");
        qRegisterMetaType<QList<int>>("QList<int>");
        qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
        qRegisterMetaType<std::vector<int>>("std::vector<int>");
        registerDBConnectionArgsMetaType();
    });
}

} // namespace

DBWatcher::DBWatcher(QObject* parent) : QObject(parent)
{
    registerWatcherMetaTypes();
}

DBWatcher::~DBWatcher()
{
    // Emits sig_dbClosing even if no connection is open, because the slot emits before it tests
    // isOpen.
    slot_disconnectFromDatabase();
}

QString DBWatcher::threadName()
{
    return QThread::currentThread()->objectName();
}

// SIGNAL and SLOT put a digit in front of the signature, so the log text starts one character
// later: "2timeout()" is shown as "timeout()".
bool DBWatcher::connectChecked(const QObject* sender, const char* signal, const QObject* receiver,
                               const char* member, Qt::ConnectionType type, const char* where)
{
    if (QObject::connect(sender, signal, receiver, member, type))
        return true;
    qCritical().noquote() << QStringLiteral("%1 - connection of %2 to %3 failed.")
                                 .arg(QLatin1String(where), QLatin1String(signal + 1), QLatin1String(member + 1));
    return false;
}

// Call it once per object. Connecting again would add a second set of connections, and each
// request would then run its slot twice.
bool DBWatcher::initialize()
{
    bool ok = connectChecked(this, SIGNAL(sig_connectToDatabase(DBConnectionArgs)), this,
                             SLOT(slot_connectToDatabase(DBConnectionArgs)), Qt::QueuedConnection,
                             "DBWatcher::initialize");
    ok = connectChecked(this, SIGNAL(sig_disconnectFromDatabase()), this, SLOT(slot_disconnectFromDatabase()),
                        Qt::QueuedConnection, "DBWatcher::initialize")
         && ok;
    if (!ok)
        qCritical().noquote() << QStringLiteral("(") + threadName()
                                     + QStringLiteral(") DBWatcher::initialize - not all signal/slot connections successful.");
    return ok;
}

QString DBWatcher::lastFailure() const
{
    QMutexLocker lock(&m_failureMutex);
    return m_lastFailure;
}

void DBWatcher::noteFailure(const QString& reason)
{
    QMutexLocker lock(&m_failureMutex);
    m_lastFailure = reason;
}

// The text is stored before the signal goes out, so a slot reacting to sig_dbError can already
// fetch it with lastFailure(). An empty reason keeps the earlier text.
void DBWatcher::reportDbError(const QString& reason)
{
    if (!reason.isEmpty())
        noteFailure(reason);
    emit sig_dbError();
}

DBConnectionArgs DBWatcher::getConnectionArgs() const
{
    QMutexLocker lock(&m_argsMutex);
    return m_connectionArgs;
}

void DBWatcher::slot_connectToDatabase(const DBConnectionArgs& connectionArgs)
{
    // A request while a connection is open is ignored: no signal is sent and the new arguments are
    // dropped, so changing the database needs a disconnect first.
    if (m_connector.isOpen)
        return;
    if (m_connector.createDatabase(connectionArgs, QString()) != 0) {
        qCritical().noquote() << QStringLiteral("(") + threadName()
                                     + QStringLiteral(") DBWatcher::connectToDatabase: database create failed.");
        reportDbError(QStringLiteral("the database could not be created: ") + m_connector.lastErrorText());
        return;
    }
    // The object's address makes the name differ between watchers that exist at the same time;
    // address 0x1f40 gives "DBWatcher1f40".
    const QString name = QStringLiteral("DBWatcher") + QString::number(reinterpret_cast<quintptr>(this), 16);
    if (!m_connector.openDatabase(connectionArgs, name, false)) {
        m_connector.closeDatabase();
        qCritical().noquote() << QStringLiteral("(") + threadName()
                                     + QStringLiteral(") DBWatcher::connectToDatabase: database cannot be opened.");
        reportDbError(QStringLiteral("the database cannot be opened: ") + m_connector.lastErrorText());
        return;
    }
    {
        // The arguments are set and the lock is released before sig_dbOpened, so directly
        // connected slots can already call getConnectionArgs().
        QMutexLocker lock(&m_argsMutex);
        m_connectionArgs = connectionArgs;
    }
    emit sig_dbOpened();
}

void DBWatcher::slot_disconnectFromDatabase()
{
    // Must come first: directly connected slots, such as the stop of a poll timer, run here before
    // the connection is closed.
    emit sig_dbClosing();
    if (!m_connector.isOpen)
        return;
    m_connector.closeDatabase();
    QMutexLocker lock(&m_argsMutex);
    m_connectionArgs = DBConnectionArgs();
}

bool DBWatcher::supportsTransactions() const
{
    return m_connector.isOpen && m_connector.database.driver()
           && m_connector.database.driver()->hasFeature(QSqlDriver::Transactions);
}

// A driver without transactions counts as success, so callers use the same sequence of begin,
// update and commit for every driver. The update then takes effect without a transaction around
// it.
bool DBWatcher::beginTransaction()
{
    return !supportsTransactions() || m_connector.database.transaction();
}

bool DBWatcher::commitTransaction()
{
    return !supportsTransactions() || m_connector.database.commit();
}

void DBWatcher::rollbackTransaction()
{
    if (supportsTransactions())
        m_connector.database.rollback();
}

// Only the values are bound. The table, the field names and the where clause are passed on as
// text, so callers give fixed strings and put a placeholder in the clause for each entry of
// whereValues.
bool DBWatcher::executeBoundUpdate(const QString& table, const QList<QString>& fields, const QList<QVariant>& values,
                                   const QString& whereClause, const QList<QVariant>& whereValues, QString& error)
{
    error.clear();
    if (m_connector.readOnly) {
        error = QStringLiteral("It was tried to execute an update query on a database which is opened as read-only.");
        qCritical().noquote() << error;
        return false;
    }
    if (table.isEmpty()) {
        error = QStringLiteral("Table name empty.");
        return false;
    }
    if (fields.size() != values.size()) {
        error = QStringLiteral("Number - Mismatch between fields and associated values.");
        return false;
    }
    if (!m_connector.database.isValid()) {
        error = QStringLiteral("Database invalid.");
        return false;
    }
    const QString statement = DatabaseConn::updateStatementText(table, fields, whereClause);
    // A failed prepare or exec is tried once more with a new query object. If the second try
    // succeeds, error still holds the text of the first, so callers must go by the return value.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QSqlQuery query(m_connector.database);
        if (query.prepare(statement)) {
            // Positional binding: the field values come first and the where values after them, the
            // order of their placeholders in an UPDATE. The reset of a stale session binds 0, then
            // the empty text, then the session number.
            for (const QVariant& v : values)
                query.addBindValue(v);
            for (const QVariant& v : whereValues)
                query.addBindValue(v);
            if (query.exec())
                return true;
        }
        error = query.lastError().text();
    }
    return false;
}
