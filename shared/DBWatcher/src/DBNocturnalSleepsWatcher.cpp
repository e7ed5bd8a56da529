/*
 * Keeps the nocturnal sleep rows of one patient in memory, in onset order, and announces when they
 * change. A signal from the sessions watcher or the opening of the database leads to
 * slot_updateValues(), which selects the rows belonging to the worked-up sessions, parses them
 * into a fresh list and swaps it in under m_nocturnalSleepsMutex. m_forceUpdate carries the need
 * to announce from one run to the next, so a list is published after a reset or clear even when it
 * equals the old one.
 */
#include <dbwatcher/DBNocturnalSleepsWatcher.h>

#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/WatcherSupport.h>

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>

namespace pt = boost::posix_time;

// The list comparison in slot_updateValues() rests on this operator: a new field must be added
// here too, or a change in it would not be announced.
bool s_NocturnalSleepResult::operator==(const s_NocturnalSleepResult& o) const
{
    return resultID == o.resultID && sessionWorkUpID == o.sessionWorkUpID && onsetTime == o.onsetTime
        && offsetTime == o.offsetTime && Wake == o.Wake && REM == o.REM && N1 == o.N1 && N2 == o.N2 && N3 == o.N3
        && missingData0to6 == o.missingData0to6;
}

DBNocturnalSleepsWatcher::DBNocturnalSleepsWatcher(QObject* parent) : DBWatcher(parent) {}

bool DBNocturnalSleepsWatcher::init(DBPatientsWatcher* patientsWatcher, DBSessionsWorkedUpWatcher* sessionsWatcher)
{
    if (!initialize()) {
        qCritical() << "DBNocturnalSleepsWatcher::init() - Function DBWatcher::initialize() returned with error.";
        return false;
    }
    qRegisterMetaType<s_NocturnalSleepResult>("s_NocturnalSleepResult");
    qRegisterMetaType<NocturnalSleepResults>("NocturnalSleepResults");
    m_patientsWatcher = patientsWatcher;
    m_sessionsWatcher = sessionsWatcher;
    // Without a sessions watcher nothing is connected, and slot_updateValues() merely clears the
    // list.
    if (!m_sessionsWatcher)
        return true;
    const char* where = "DBNocturnalSleepsWatcher::init";
    bool ok = connectChecked(m_sessionsWatcher, SIGNAL(sig_PatientIDChanged(int)), this, SLOT(slot_setPatientID(int)),
                             Qt::QueuedConnection, where);
    // The call stands before "&& ok", so this connection is tried even when the one above failed.
    ok = connectChecked(m_sessionsWatcher, SIGNAL(sig_lastResultTimeChanged()), this, SLOT(slot_updateValues()),
                        Qt::QueuedConnection, where) && ok;
    ok = connectChecked(this, SIGNAL(sig_dbOpened()), this, SLOT(slot_resetValues()), Qt::DirectConnection, where) && ok;
    if (!ok) {
        qCritical() << "DBNocturnalSleepsWatcher::init() - not all signal/slot connections successful.";
        return false;
    }
    // A connection delivers only later changes, so the current patient is fetched directly.
    m_patientID = m_sessionsWatcher->getPatientID();
    return true;
}

void DBNocturnalSleepsWatcher::slot_resetValues()
{
    m_forceUpdate = true;
    slot_updateValues();
}

void DBNocturnalSleepsWatcher::slot_clearValues()
{
    {
        QMutexLocker lock(&m_nocturnalSleepsMutex);
        m_nocturnalSleeps.clear();
    }
    // No signal goes out here; the flag makes the next successful read announce its result, even
    // an empty one.
    m_forceUpdate = true;
}

void DBNocturnalSleepsWatcher::slot_setPatientID(int patientID)
{
    if (patientID == m_patientID)
        return;
    m_patientID = patientID;
    slot_clearValues();
}

void DBNocturnalSleepsWatcher::slot_updateValues()
{
    if (!m_connector.isOpen || !m_sessionsWatcher || m_patientID < 0) {
        slot_clearValues();
        return;
    }
    const std::vector<s_sessionWorkedUpInfo> sessions = m_sessionsWatcher->getSessionsWorkedUpInfos();
    // Without sessions the query would contain "WHERE ()", which is not valid SQL.
    if (sessions.empty()) {
        slot_clearValues();
        return;
    }
    QStringList conditions;
    QList<QVariant> ids;
    for (const s_sessionWorkedUpInfo& s : sessions) {
        // One placeholder per session, with the ids bound in the same order: sessions 7 and 9 give
        // "n.sessionWorkUpID = ? OR n.sessionWorkUpID = ?" and the values 7, 9.
        conditions << QStringLiteral("n.sessionWorkUpID = ?");
        ids << s.sessionWorkUpID;
    }
    // A conversion that fails on one badly written row would fail the whole query on Firebird and
    // SQL Server: there the text (or a conversion that yields NULL) orders, and the rows are put in
    // onset order once more after they were read.
    QString order;
    if (m_connector.isFirebird)
        order = QStringLiteral(" ORDER BY left(n.onsetTime, 23) ASC");
    else if (m_connector.isSqlServer)
        order = QStringLiteral(" ORDER BY TRY_CONVERT(datetime, left(n.onsetTime,23), 121) ASC");
    else
        order = QStringLiteral(" ORDER BY CONVERT(left(n.onsetTime, 23), DATETIME) ASC");
    const QString select = QStringLiteral("SELECT n.resultID, n.sessionWorkUpID, n.onsetTime, n.offsetTime, n.Wake, "
                                          "n.REM, n.N1, n.N2, n.N3, n.missingData0to6 FROM vireonix_nocturnalSleeps "
                                          "AS n WHERE (")
                           + conditions.join(QStringLiteral(" OR ")) + QLatin1Char(')') + order;
    QSqlQueryModel model;
    QString error;
    if (!m_connector.executePreparedSelectQueryIntoModel(select, ids, model, error)) {
        qCritical().noquote() << "DBNocturnalSleepsWatcher::slot_updateValues - Query failed. Error: " + error;
        reportDbError(error);
        // The published list and m_forceUpdate stay as they were, so a pending announcement waits
        // for the next successful run.
        return;
    }
    // The model may load rows in portions, and rowCount() counts only those already fetched.
    while (model.canFetchMore())
        model.fetchMore();
    NocturnalSleepResults fresh;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QSqlRecord r = model.record(row);
        s_NocturnalSleepResult s;
        s.resultID = r.value(0).toInt();
        s.sessionWorkUpID = r.value(1).toInt();
        const bool onsetRead = parseTimeStampText(r.value(2).toString().trimmed(), s.onsetTime);
        const bool offsetRead = parseTimeStampText(r.value(3).toString().trimmed(), s.offsetTime);
        // The sort below needs a real onset time, so a row lacking either time is skipped and the
        // others are kept.
        if (!onsetRead || !offsetRead || s.onsetTime.is_not_a_date_time() || s.offsetTime.is_not_a_date_time()) {
            qWarning().noquote() << QStringLiteral("DBNocturnalSleepsWatcher::slot_updateValues - onsetTime or "
                                                   "offsetTime of nocturnal sleep (%1) could not be obtained.")
                                        .arg(s.resultID);
            continue;
        }
        s.Wake = r.value(4).toInt();
        s.REM = r.value(5).toInt();
        s.N1 = r.value(6).toInt();
        s.N2 = r.value(7).toInt();
        s.N3 = r.value(8).toInt();
        s.missingData0to6 = r.value(9).toInt();
        fresh.push_back(s);
    }
    std::stable_sort(fresh.begin(), fresh.end(), [](const s_NocturnalSleepResult& a, const s_NocturnalSleepResult& b) {
        return a.onsetTime < b.onsetTime;
    });
    // The comparison depends on order as well as content, which is why it comes after the sort.
    if (m_forceUpdate || fresh != m_nocturnalSleeps) {
        {
            QMutexLocker lock(&m_nocturnalSleepsMutex);
            m_nocturnalSleeps.swap(fresh);
        }
        // Emitted after the lock is released, so a directly connected receiver can take the mutex
        // itself.
        emit sig_nocturnalSleepsChanged(m_patientID);
    }
    m_forceUpdate = false;
}

