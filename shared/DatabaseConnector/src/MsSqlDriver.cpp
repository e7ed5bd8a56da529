/*
 * Lets SQL Server be used through Qt's QODBC driver while adding row counts and backward moves on
 * forward-only cursors. The driver holds a private inner connection and passes its calls on to
 * that connection's driver. createResult gives the connection to a new result, which runs its
 * statements through one inner QSqlQuery. Running a statement also determines its row count, and
 * the fetch methods then move the inner query while keeping the result's own at() in step with it.
 * A result needs a successful init before its other methods, since they rely on the inner query
 * being there.
 */
#include <databaseconnector/MsSqlDriver.h>

#include <QDebug>
#include <QSqlError>
#include <QSqlIndex>
#include <QSqlRecord>
#include <QTimer>
#include <QUuid>

// ---------------------------------------------------------------------------------------------
// MsSqlDriverCreator

QSqlDriver* MsSqlDriverCreator::createObject() const
{
    // init can fail after the inner connection was registered. Deleting the driver cleans that up
    // too, because the destructor goes by the stored connection name.
    auto* driver = new MsSqlDriver;
    if (!driver->init()) {
        qCritical() << "MsSqlDriverCreator::createObject() - Function MsSqlDriver::init() returned with error.";
        delete driver;
        return nullptr;
    }
    return driver;
}

// ---------------------------------------------------------------------------------------------
// MsSqlDriver

MsSqlDriver::MsSqlDriver() = default;

MsSqlDriver::~MsSqlDriver()
{
    if (!odbcConnectionName.isEmpty()) {
        // Copied because the lambda runs after this object is gone and so must not reach back into
        // its members.
        const QString name = odbcConnectionName;
        // Removed from the event loop, once every handle of the inner connection is gone.
        QTimer::singleShot(0, [name] { QSqlDatabase::removeDatabase(name); });
    }
    delete odbcDatabase;
    odbcDatabase = nullptr;
}

bool MsSqlDriver::init()
{
    // A fresh UUID keeps the inner connections of several drivers apart: addDatabase replaces an
    // existing connection of the same name.
    odbcConnectionName = QUuid::createUuid().toString();
    delete odbcDatabase;
    odbcDatabase = new QSqlDatabase(QSqlDatabase::addDatabase(QStringLiteral("QODBC"), odbcConnectionName));
    if (!odbcDatabase->isValid()) {
        qCritical() << "MsSqlDriver::init() - QSqlDatabase is invalid.";
        return false;
    }
    // Chains signal to signal, so a notification of the inner driver is emitted again by this one
    // and listeners need to know this object only.
    if (!connect(odbcDatabase->driver(), SIGNAL(notification(QString, QSqlDriver::NotificationSource, QVariant)),
                 this, SIGNAL(notification(QString, QSqlDriver::NotificationSource, QVariant)))) {
        qCritical() << "MsSqlDriver::init() - not all signal/slot connections successful.";
        return false;
    }
    return true;
}

// Null until init has created the inner connection. The forwarding methods below test for that and
// answer false, an empty value or the unchanged identifier instead.
QSqlDriver* MsSqlDriver::inner() const
{
    return odbcDatabase ? odbcDatabase->driver() : nullptr;
}

bool MsSqlDriver::isOpen() const
{
    return inner() && inner()->isOpen();
}

bool MsSqlDriver::beginTransaction()
{
    return inner() && inner()->beginTransaction();
}

bool MsSqlDriver::commitTransaction()
{
    return inner() && inner()->commitTransaction();
}

bool MsSqlDriver::rollbackTransaction()
{
    return inner() && inner()->rollbackTransaction();
}

QStringList MsSqlDriver::tables(QSql::TableType tableType) const
{
    return inner() ? inner()->tables(tableType) : QStringList();
}

QSqlIndex MsSqlDriver::primaryIndex(const QString& tableName) const
{
    return inner() ? inner()->primaryIndex(tableName) : QSqlIndex();
}

QSqlRecord MsSqlDriver::record(const QString& tableName) const
{
    return inner() ? inner()->record(tableName) : QSqlRecord();
}

QString MsSqlDriver::formatValue(const QSqlField& field, bool trimStrings) const
{
    return inner() ? inner()->formatValue(field, trimStrings) : QSqlDriver::formatValue(field, trimStrings);
}

QString MsSqlDriver::escapeIdentifier(const QString& identifier, IdentifierType type) const
{
    return inner() ? inner()->escapeIdentifier(identifier, type) : identifier;
}

QString MsSqlDriver::sqlStatement(StatementType type, const QString& tableName, const QSqlRecord& rec,
                                  bool preparedStatement) const
{
    return inner() ? inner()->sqlStatement(type, tableName, rec, preparedStatement) : QString();
}

QVariant MsSqlDriver::handle() const
{
    return inner() ? inner()->handle() : QVariant();
}

bool MsSqlDriver::hasFeature(DriverFeature feature) const
{
    // Answered here and not by the inner driver, because MsSqlResult::size() supplies the count
    // that determineRowCount obtained.
    if (feature == QuerySize)
        return true;
    return inner() && inner()->hasFeature(feature);
}

void MsSqlDriver::close()
{
    if (inner())
        inner()->close();
    setOpenError(false);
    setOpen(false);
}

QSqlResult* MsSqlDriver::createResult() const
{
    // The result reports this driver as its own, while its statements run on the inner connection
    // passed to init.
    auto* result = new MsSqlResult(this);
    if (!result->init(odbcDatabase)) {
        qCritical() << "MsSqlDriver::createResult() - Function msSqlResult->init() returned with error.";
        delete result;
        return nullptr;
    }
    return result;
}

bool MsSqlDriver::open(const QString& db, const QString& user, const QString& password, const QString& host,
                       int port, const QString& connOpts)
{
    // The state is cleared first, so a failed attempt leaves the driver closed with the open error
    // set. The inner driver's error is copied because callers ask this object for lastError().
    setOpenError(false);
    setOpen(false);
    if (!inner()) {
        setOpenError(true);
        return false;
    }
    if (inner()->open(db, user, password, host, port, connOpts)) {
        setOpen(true);
        return true;
    }
    setLastError(inner()->lastError());
    setOpenError(true);
    return false;
}

bool MsSqlDriver::subscribeToNotification(const QString& name)
{
    return inner() && inner()->subscribeToNotification(name);
}

bool MsSqlDriver::unsubscribeFromNotification(const QString& name)
{
    return inner() && inner()->unsubscribeFromNotification(name);
}

QStringList MsSqlDriver::subscribedToNotifications() const
{
    return inner() ? inner()->subscribedToNotifications() : QStringList();
}

bool MsSqlDriver::isIdentifierEscaped(const QString& identifier, IdentifierType type) const
{
    return inner() && inner()->isIdentifierEscaped(identifier, type);
}

QString MsSqlDriver::stripDelimiters(const QString& identifier, IdentifierType type) const
{
    return inner() ? inner()->stripDelimiters(identifier, type) : identifier;
}

// ---------------------------------------------------------------------------------------------
// MsSqlResult

MsSqlResult::MsSqlResult(const QSqlDriver* driver)
    : QSqlResult(driver)
{
}

MsSqlResult::~MsSqlResult()
{
    delete odbcQuery;
}

bool MsSqlResult::init(QSqlDatabase* database)
{
    if (!database) {
        qCritical() << "MsSqlResult::init() - odbcDatabase is NULL.";
        return false;
    }
    odbcDatabase = database;
    delete odbcQuery;
    odbcQuery = new QSqlQuery(*odbcDatabase);
    // Forward-only is the starting mode; fetch and its relatives then imitate backward moves by
    // running the statement again.
    odbcQuery->setForwardOnly(true);
    return true;
}

QVariant MsSqlResult::handle() const
{
    return odbcQuery->result() ? odbcQuery->result()->handle() : QVariant();
}

void MsSqlResult::setForwardOnly(bool forward)
{
    odbcQuery->setForwardOnly(forward);
    QSqlResult::setForwardOnly(forward);
}

void MsSqlResult::copyInnerError()
{
    setLastError(odbcQuery->lastError());
}

// The text goes unchanged to the inner query, which does the placeholder handling. m_prepared
// records whether that worked, since reexecute chooses its way of running by it.
bool MsSqlResult::prepare(const QString& query)
{
    setQuery(query);
    const bool ok = odbcQuery->prepare(query);
    setSelect(odbcQuery->isSelect());
    if (!ok)
        copyInnerError();
    m_prepared = ok;
    return ok;
}

bool MsSqlResult::savePrepare(const QString& query)
{
    return prepare(query);
}

// Values are kept in the inner query alone. That is why determineRowCount reads them back from
// there, and why a repeated exec() finds them still bound.
void MsSqlResult::bindValue(const QString& placeholder, const QVariant& val, QSql::ParamType type)
{
    odbcQuery->bindValue(placeholder, val, type);
}

void MsSqlResult::bindValue(int pos, const QVariant& val, QSql::ParamType type)
{
    odbcQuery->bindValue(pos, val, type);
}

QVariant MsSqlResult::data(int column)
{
    return odbcQuery->value(column);
}

bool MsSqlResult::isNull(int column)
{
    return odbcQuery->isNull(column);
}

bool MsSqlResult::exec()
{
    // Active state and position are reset before the run, so a failing statement does not leave
    // the result looking as if it still stood on a row of the previous run.
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    const bool ok = odbcQuery->exec();
    setActive(odbcQuery->isActive());
    setSelect(odbcQuery->isSelect());
    if (ok)
        determineRowCount(odbcQuery->lastQuery());
    else
        copyInnerError();
    return ok;
}

bool MsSqlResult::reset(const QString& query)
{
    setQuery(query);
    setAt(QSql::BeforeFirstRow);
    // A statement run directly has no prepared form, so a later reexecute has to send its text
    // again.
    m_prepared = false;
    const bool ok = odbcQuery->exec(query);
    setSelect(odbcQuery->isSelect());
    setActive(odbcQuery->isActive());
    if (ok)
        determineRowCount(query);
    else
        copyInnerError();
    return ok;
}

// Runs the statement a second time, on a separate query, with a count appended: "SELECT a FROM t"
// is sent as "SELECT a FROM t; SELECT @@ROWCOUNT;". The first result set is skipped with
// nextResult() and the number read from the second. The count stays -1 for statements that are not
// a select and when any step fails; exec and reset succeed regardless. The inner query's result is
// still open meanwhile, so the connection has to allow several active result sets.
void MsSqlResult::determineRowCount(const QString& statement)
{
    selectRowCount = -1;
    if (!odbcQuery->isSelect())
        return;
    QSqlQuery counter(*odbcDatabase);
    counter.setForwardOnly(true);
    const QString batch = statement + QStringLiteral("; SELECT @@ROWCOUNT;");
    const int bound = odbcQuery->boundValues().size();
    bool ok = false;
    if (bound > 0) {
        if (counter.prepare(batch)) {
            // Bound again by position in the order of the inner query, so both runs see the same
            // values.
            for (int i = 0; i < bound; ++i)
                counter.addBindValue(odbcQuery->boundValue(i));
            ok = counter.exec();
        }
    } else {
        ok = counter.exec(batch);
    }
    if (ok && counter.nextResult() && counter.next())
        selectRowCount = counter.value(0).toInt();
}

// Ends a cursor move: the position becomes `row` on success and `rowOnFailure` otherwise, together
// with the inner query's error. Plain running off the end also takes the failure path.
bool MsSqlResult::settle(bool moved, int row, int rowOnFailure)
{
    if (moved) {
        setAt(row);
        return true;
    }
    setAt(rowOnFailure);
    copyInnerError();
    return false;
}

bool MsSqlResult::reexecute()
{
    // A prepared statement keeps its bound values and is just executed again; any other is sent by
    // its text. The row count is not determined anew.
    const bool ok = m_prepared ? odbcQuery->exec() : odbcQuery->exec(odbcQuery->lastQuery());
    return settle(ok, QSql::BeforeFirstRow, QSql::AfterLastRow);
}

bool MsSqlResult::fetch(int row)
{
    if (!odbcQuery->isForwardOnly())
        return settle(odbcQuery->seek(row), row, QSql::AfterLastRow);
    if (row == at())
        return true;
    // AfterLastRow is negative (-2), so row < at() would not catch it and it needs its own test.
    // Going from row 5 to row 2 runs the statement again, which sets the position to -1, and then
    // steps over 0 and 1 to 2.
    if ((row < at() || at() == QSql::AfterLastRow) && !reexecute())
        return false;
    while (at() < row) {
        if (!settle(odbcQuery->next(), at() + 1, QSql::AfterLastRow))
            return false;
    }
    return true;
}

bool MsSqlResult::fetchNext()
{
    return settle(odbcQuery->next(), at() + 1, QSql::AfterLastRow);
}

bool MsSqlResult::fetchPrevious()
{
    if (odbcQuery->isForwardOnly())
        return fetch(at() - 1);
    return settle(odbcQuery->previous(), at() - 1, QSql::BeforeFirstRow);
}

bool MsSqlResult::fetchFirst()
{
    if (odbcQuery->isForwardOnly())
        return at() == 0 ? true : fetch(0);
    return settle(odbcQuery->first(), 0, QSql::AfterLastRow);
}

bool MsSqlResult::fetchLast()
{
    if (odbcQuery->isForwardOnly()) {
        // Counting has to start before the first row, so a cursor that has already moved is
        // restarted.
        if (at() != QSql::BeforeFirstRow && !reexecute())
            return false;
        int steps = 0;
        while (odbcQuery->next())
            ++steps;
        // Marks the rows as used up, which makes the following fetch run the statement again. With
        // three rows, steps is 3 and fetch(2) restarts and steps three times.
        setAt(QSql::AfterLastRow);
        if (steps == 0)
            return false;
        return fetch(steps - 1);
    }
    // Moved in a statement of its own, because the order in which call arguments are evaluated is
    // unspecified and at() must be read after last().
    const bool moved = odbcQuery->last();
    return settle(moved, odbcQuery->at(), QSql::AfterLastRow);
}

int MsSqlResult::size()
{
    return selectRowCount;
}

int MsSqlResult::numRowsAffected()
{
    return odbcQuery->numRowsAffected();
}

QSqlRecord MsSqlResult::record() const
{
    return odbcQuery->record();
}

QVariant MsSqlResult::lastInsertId() const
{
    return odbcQuery->lastInsertId();
}
