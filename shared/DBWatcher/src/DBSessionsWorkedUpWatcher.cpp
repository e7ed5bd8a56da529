/*
 * Polls the session rows of one patient once a second and keeps copies that other threads can
 * read. Opening the database triggers a forced read through slot_resetValues and starts the timer;
 * closing it stops the timer. Each poll builds its results in local variables and hands them to
 * the members at the end, emitting signals for what changed. The member m_force makes a poll store
 * and signal even when nothing differs. init() has to run before the database is opened, since it
 * makes these connections.
 */
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>

#include <dbwatcher/WatcherSupport.h>

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTimer>

namespace pt = boost::posix_time;

namespace {

bool isAnalysisPlugin(const QString& name)
{
    return name.compare(QLatin1String("Somnograph"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("VireonixPlugin"), Qt::CaseInsensitive) == 0;
}

// Reads the flag as text, so NULL, an empty value, the literal text NULL and anything that is not
// an integer count as not calculating. For example " 1 " is trimmed and gives true, while "0" and
// "true" give false.
bool markedCalculating(const QVariant& value)
{
    if (value.isNull())
        return false;
    const QString text = value.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("NULL"))
        return false;
    bool ok = false;
    const int flag = text.toInt(&ok);
    return ok && flag != 0;
}

// QSqlQueryModel loads rows in batches when the driver cannot report the result size, as with
// SQLite. Without this loop rowCount() would cover just the first batch and later sessions would
// be skipped.
void fetchAll(QSqlQueryModel& model)
{
    while (model.canFetchMore())
        model.fetchMore();
}

} // namespace

// slot_updateValues compares whole lists with this to decide whether the sessions changed. A field
// left out here can change without sig_sessionsWorkedUpInfosChanged being sent. The calculating
// flag and the last result time are not part of it.
bool s_sessionWorkedUpInfo::operator==(const s_sessionWorkedUpInfo& o) const
{
    return sessionWorkUpID == o.sessionWorkUpID && processedBegin == o.processedBegin
        && processedEnd == o.processedEnd && pluginName == o.pluginName && referenceElectrode == o.referenceElectrode;
}

DBSessionsWorkedUpWatcher::DBSessionsWorkedUpWatcher(QObject* parent) : DBWatcher(parent) {}

bool DBSessionsWorkedUpWatcher::init()
{
    if (!initialize()) {
        qCritical() << "DBSessionsWorkedUpWatcher::init() - Function DBWatcher::initialize() returned with error.";
        return false;
    }
    qRegisterMetaType<s_sessionWorkedUpInfo>("s_sessionWorkedUpInfo");
    if (!m_timer)
        m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    // A change waits for the next poll: a coarse timer may fire it up to 50 ms late.
    m_timer->setTimerType(Qt::PreciseTimer);
    const char* where = "DBSessionsWorkedUpWatcher::init";
    // String-based connections match types by their text, and a queued call looks its argument
    // type up by name. The time type is therefore written in full, exactly as DBWatcher registers
    // it.
    bool ok = connectChecked(this, SIGNAL(sig_updateLastResultTimeStamp(int, boost::posix_time::ptime)), this,
                             SLOT(slot_updateLastResultTimeStamp(int, boost::posix_time::ptime)),
                             Qt::QueuedConnection, where);
    // The call stands before "&& ok" so that each connection is still tried, and its failure
    // logged, after an earlier one has failed.
    ok = connectChecked(this, SIGNAL(sig_setPatientID(int)), this, SLOT(slot_setPatientID(int)), Qt::QueuedConnection,
                        where) && ok;
    ok = connectChecked(m_timer, SIGNAL(timeout()), this, SLOT(slot_updateValues()), Qt::AutoConnection, where) && ok;
    // Direct, so that polling has stopped before slot_disconnectFromDatabase goes on to close the
    // connection.
    ok = connectChecked(this, SIGNAL(sig_dbClosing()), m_timer, SLOT(stop()), Qt::DirectConnection, where) && ok;
    // Qt runs slots in the order they were connected: the forced first read comes before the timer
    // starts.
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), this, SLOT(slot_resetValues()), Qt::DirectConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), m_timer, SLOT(start()), Qt::DirectConnection, where) && ok;
    if (!ok) {
        qCritical() << "DBSessionsWorkedUpWatcher::init() - not all signal/slot connections successful.";
        return false;
    }
    return true;
}

int DBSessionsWorkedUpWatcher::getPatientID() const
{
    QMutexLocker lock(&m_patientIDMutex);
    return m_patientID;
}

// The mutex protects readers in other threads that call getPatientID(). The unlocked reads in this
// class rely on running in the same thread as this write.
void DBSessionsWorkedUpWatcher::slot_setPatientID(int patientID)
{
    if (patientID == m_patientID)
        return;
    {
        QMutexLocker lock(&m_patientIDMutex);
        m_patientID = patientID;
    }
    // Sent before the new patient's rows are read, so a directly connected slot still finds the
    // previous patient's sessions and times here.
    emit sig_PatientIDChanged(patientID);
    m_force = true;
    slot_updateValues();
}

void DBSessionsWorkedUpWatcher::slot_resetValues()
{
    m_force = true;
    slot_updateValues();
}

// The session number and the column name serve the warning alone. An unreadable stamp does not
// stop the poll; the row is still used.
pt::ptime DBSessionsWorkedUpWatcher::readTime(const QVariant& value, int sessionWorkUpID, const char* column)
{
    pt::ptime time;
    if (!parseTimeStampText(value.toString().trimmed(), time))
        qWarning().noquote() << QStringLiteral("DBSessionsWorkedUpWatcher::slot_updateValues - %1 of session %2 could "
                                               "not be read; it counts as no time.")
                                    .arg(QLatin1String(column))
                                    .arg(sessionWorkUpID);
    return time;
}

void DBSessionsWorkedUpWatcher::slot_updateValues()
{
    // With no open database or a negative patient number the held values are emptied without any
    // signal. m_force keeps its value, so a pending forced update is carried out by the next poll
    // that gets through.
    if (!m_connector.isOpen || m_patientID < 0) {
        m_processedBegin.store(pt::ptime(pt::not_a_date_time));
        m_processedEnd.store(pt::ptime(pt::not_a_date_time));
        m_lastResultTime.store(pt::ptime(pt::not_a_date_time));
        QMutexLocker lock(&m_sessionsMutex);
        m_sessions.clear();
        return;
    }
    pt::ptime begin(pt::not_a_date_time), end(pt::not_a_date_time), lastResult(pt::not_a_date_time);
    std::vector<s_sessionWorkedUpInfo> fresh;

    QSqlQueryModel model;
    QString error;
    if (!m_connector.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT sessionWorkUpID, pluginName, processedBegin, processedEnd, isCalculating, "
                           "stillAliveTimeStamp, lastResultTimeStamp, referenceElectrode FROM "
                           "vireonix_SessionsWorkedUp WHERE patientID = ?"),
            {m_patientID}, model, error)) {
        // A failed query leaves the held sessions and times as they were, and m_force stays set
        // for the next poll.
        qCritical().noquote() << "DBSessionsWorkedUpWatcher::slot_updateValues - Query failed. Error: " + error;
        reportDbError(error);
        return;
    }
    fetchAll(model);
    // Local time, so the stillAliveTimeStamp values it is compared with below must be local time
    // too. It is taken once and serves all rows.
    const pt::ptime now = pt::second_clock::local_time();
    for (int row = 0; row < model.rowCount(); ++row) {
        // The column numbers used below follow the order of the SELECT list; change both together.
        const QSqlRecord r = model.record(row);
        s_sessionWorkedUpInfo info;
        info.sessionWorkUpID = r.value(0).toInt();
        info.pluginName = r.value(1).toString();
        info.processedBegin = readTime(r.value(2), info.sessionWorkUpID, "processedBegin");
        info.processedEnd = readTime(r.value(3), info.sessionWorkUpID, "processedEnd");
        info.referenceElectrode = r.value(7).toString();
        fresh.push_back(info);

        begin = info.processedBegin;
        if (isAnalysisPlugin(info.pluginName)) {
            // Takes the smaller end time: analysis rows ending at 06:00 and 05:00 give 05:00.
            // Comparing with not_a_date_time yields false, so a row without an end does not change
            // a time already set here.
            if (end.is_not_a_date_time() || info.processedEnd < end)
                end = info.processedEnd;
            // An analysis row that has no end yet pulls the result back to its own begin. With one
            // row ending at 06:00 and a following one that began at 22:00 the evening before and
            // has no end, the result becomes 22:00.
            if (end.is_not_a_date_time() || info.processedEnd.is_not_a_date_time())
                end = info.processedBegin;
            if (markedCalculating(r.value(4))) {
                const pt::ptime alive = readTime(r.value(5), info.sessionWorkUpID, "stillAliveTimeStamp");
                // A row still marked as calculating whose sign of life is older than
                // StaleAfterSeconds has its flag and stamp reset in the database. A row without a
                // readable stamp is left alone.
                if (!alive.is_not_a_date_time() && now - alive > pt::seconds(StaleAfterSeconds)) {
                    const bool transaction = beginTransaction();
                    QString updateError;
                    // The conditions run from left to right, so the commit is tried only after
                    // both the update and the start of the transaction have succeeded.
                    if (!executeBoundUpdate(QStringLiteral("vireonix_SessionsWorkedUp"),
                                            {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                            {0, QStringLiteral("")}, QStringLiteral("WHERE sessionWorkUpID = ?"),
                                            {info.sessionWorkUpID}, updateError)
                        || !transaction || !commitTransaction()) {
                        // The update fills in its own error text. If it is empty, starting or
                        // committing the transaction failed, and the connection's last error is
                        // read before the rollback can replace it.
                        if (updateError.isEmpty())
                            updateError = m_connector.database.lastError().text();
                        qCritical().noquote()
                            << "DBSessionsWorkedUpWatcher::slot_updateValues - Query failed. - DB Error: " + updateError;
                        rollbackTransaction();
                        reportDbError(updateError);
                        // Leaves before anything is stored, so the next poll starts again from the
                        // same held state.
                        return;
                    }
                }
            }
        }
        // Rows of every plugin count here, not just those of the analysis plugins; the latest
        // readable time wins.
        const pt::ptime resultTime = readTime(r.value(6), info.sessionWorkUpID, "lastResultTimeStamp");
        if (!resultTime.is_not_a_date_time() && (lastResult.is_not_a_date_time() || lastResult < resultTime))
            lastResult = resultTime;
    }

    bool sessionsChanged = false;
    {
        // The lock ends before the signal is emitted, so a directly connected slot can call
        // getSessionsWorkedUpInfos() without blocking on this mutex.
        QMutexLocker lock(&m_sessionsMutex);
        if (m_force || fresh != m_sessions) {
            m_sessions.swap(fresh);
            sessionsChanged = true;
        }
    }
    if (sessionsChanged)
        emit sig_sessionsWorkedUpInfosChanged();
    if (m_force || m_processedBegin.load() != begin)
        m_processedBegin.store(begin);
    if (m_force || m_processedEnd.load() != end) {
        m_processedEnd.store(end);
        emit sig_processedEndTimeChanged();
    }
    if (m_force || m_lastResultTime.load() != lastResult) {
        m_lastResultTime.store(lastResult);
        emit sig_lastResultTimeChanged();
    }
    // Cleared only after a complete pass; the early returns above keep a forced update pending.
    m_force = false;
}

void DBSessionsWorkedUpWatcher::slot_updateLastResultTimeStamp(int sessionWorkUpID, pt::ptime lastResultTimeStamp)
{
    if (!m_connector.isOpen || sessionWorkUpID < 0) {
        qCritical() << "DBSessionsWorkedUpWatcher::slot_ignoreLastResultTimeStamp - DB is not open or sessionWorkUpID "
                       "is invalid.";
        reportDbError(QStringLiteral("DBSessionsWorkedUpWatcher::slot_ignoreLastResultTimeStamp - DB is not open or sessionWorkUpID "
                       "is invalid."));
        return;
    }
    QSqlQueryModel model;
    QString error;
    if (!m_connector.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT lastResultTimeStamp FROM vireonix_SessionsWorkedUp WHERE patientID = ?"),
            {m_patientID}, model, error)) {
        qCritical().noquote() << "DBSessionsWorkedUpWatcher::slot_updateLastResultTimeStamp - Query failed. Error: "
                                     + error;
        reportDbError(error);
        return;
    }
    // The latest stamp over all sessions of the patient is worked out before the update below, so
    // it does not include the new value.
    fetchAll(model);
    pt::ptime latest(pt::not_a_date_time);
    for (int row = 0; row < model.rowCount(); ++row) {
        pt::ptime t;
        if (!parseTimeStampText(model.record(row).value(0).toString().trimmed(), t))
            t = pt::ptime(pt::not_a_date_time);
        if (!t.is_not_a_date_time() && (latest.is_not_a_date_time() || latest < t))
            latest = t;
    }
    const bool transaction = beginTransaction();
    // The error variable is reused from the query above; executeBoundUpdate clears it first, so it
    // cannot carry over older text.
    if (!executeBoundUpdate(QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("lastResultTimeStamp")},
                            {toTimeStampText(lastResultTimeStamp)}, QStringLiteral("WHERE sessionWorkUpID = ?"),
                            {sessionWorkUpID}, error)
        || !transaction || !commitTransaction()) {
        if (error.isEmpty())
            error = m_connector.database.lastError().text();
        qCritical().noquote() << "DBSessionsWorkedUpWatcher::slot_updateLastResultTimeStamp - Query failed. - DB Error: "
                                     + error;
        rollbackTransaction();
        reportDbError(error);
        return;
    }
    pt::ptime stored = latest;
    if (!latest.is_not_a_date_time() && latest < lastResultTimeStamp)
        stored = lastResultTimeStamp;
    const pt::ptime previous = m_lastResultTime.load();
    m_lastResultTime.store(stored);
    if (previous != latest)
        emit sig_lastResultTimeChanged();
}
