/*
 * Writes a packet's sleep stages to the database, runs the external detector where the packet
 * closes a range, and reports the packet back to the controller. slot_saveData does this in three
 * steps: a first transaction stores blocks and session progress, then runNoctiscan blocks until
 * the detector has ended, then a second transaction marks recordings as finished. The detector's
 * output reaches the object through a direct connection that sets a flag, which the waiting loop
 * polls. A database failure rolls back the open transaction and ends the slot without
 * sig_finishedSavingData.
 */
#include "DeepSleepSaveData.h"

#include <platform/Folders.h>

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace pt = boost::posix_time;

namespace {

// "yyyy-MM-dd HH:mm:ss[.fff...]" (or with "T") as a time point; not-a-date-time when it is none.
pt::ptime parseTimeText(const QString& text)
{
    // A full time down to the second has 19 characters. An empty text, as read from a session
    // without progress, is therefore taken as not-a-date-time.
    QString t = text.trimmed();
    if (t.size() < 19)
        return pt::ptime(pt::not_a_date_time);
    // time_from_string expects a blank between date and time of day, so a "T" at this place is
    // overwritten; what it cannot parse makes it throw, which is caught below.
    t[10] = QLatin1Char(' ');
    try {
        return pt::time_from_string(t.toStdString());
    } catch (...) {
        return pt::ptime(pt::not_a_date_time);
    }
}

QString localNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// How long a detector that has announced its success may take to end by itself.
constexpr int kDetectorExitGraceMs = 10000;

} // namespace

DeepSleepSaveData::DeepSleepSaveData(QObject* parent)
    : QObject(parent)
{
}

DeepSleepSaveData::~DeepSleepSaveData()
{
    // The wait is bounded to 2 s, so a detector that is slow to die cannot hold up destruction for
    // long.
    if (detectorProcess.state() != QProcess::NotRunning) {
        detectorProcess.kill();
        detectorProcess.waitForFinished(2000);
    }
    databaseConn.closeDatabase();
}

QString DeepSleepSaveData::detectorPath()
{
    return vx::programFilePath(QStringLiteral("Noctiscan"));
}

// Opens the database connection that slot_saveData uses later. Qt ties a connection to the thread
// that opened it, so init has to run in the thread this object lives in.
bool DeepSleepSaveData::init(int sessionID, const DBConnectionArgs& connectionArgs)
{
    registerDeepSleepMetaTypes();
    sessionWorkUpID = sessionID;
    if (sessionWorkUpID < 0) {
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::init - sessionWorkUpID is < 0.");
        m_errorCode.store(-1);
        return false;
    }
    bool ok = static_cast<bool>(connect(this, SIGNAL(sig_saveData(std::shared_ptr<DeepSleepData>)), this,
                                        SLOT(slot_saveData(std::shared_ptr<DeepSleepData>)), Qt::QueuedConnection));
    // The connection must be direct: runNoctiscan blocks this thread in waitForFinished, which
    // emits the signal while it waits. A queued slot would run only after runNoctiscan had
    // returned, too late for the flag its loop polls.
    ok = ok && connect(&detectorProcess, SIGNAL(readyReadStandardOutput()), this, SLOT(slot_pluginReadyReadStandardOutput()),
                       Qt::DirectConnection);
    if (!ok) {
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::init - not all signal/slot connections successful.");
        m_errorCode.store(-1);
        return false;
    }
    if (!databaseConn.openDatabase(connectionArgs, QStringLiteral("DeepSleepSaveData"), false)) {
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::init - could not open the database.");
        m_errorCode.store(-2);
        return false;
    }
    isInitialized = true;
    return true;
}

// Returns true only when a transaction was really opened. Callers keep the result and hand it to
// rollback or test it before commit; with a driver that has no transactions, the statements take
// effect one by one.
bool DeepSleepSaveData::begin()
{
    if (databaseConn.driver && databaseConn.driver->hasFeature(QSqlDriver::Transactions))
        return databaseConn.database.transaction();
    return false;
}

void DeepSleepSaveData::rollback(bool began)
{
    if (began)
        databaseConn.database.rollback();
}

// Reports a failed statement as -2. Callers roll back before calling it, and return afterwards.
void DeepSleepSaveData::failQuery(const QString& error)
{
    qCritical().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - Query failed. Error: ") + error;
    m_errorCode.store(-2);
    emit sig_error(-2);
}

// Storing the same packet twice is allowed: existing blocks are updated rather than inserted
// again. That matters because recordings that were not marked as finished are planned and staged
// anew.
void DeepSleepSaveData::slot_saveData(std::shared_ptr<DeepSleepData> data)
{
    if (!isInitialized || !data) {
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - DeepSleepSaveData is not initialized.");
        m_errorCode.store(-1);
        emit sig_error(-1);
        return;
    }
    QString error;
    QSqlQueryModel model;
    if (!databaseConn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT patientID, processedEnd FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?"),
            {sessionWorkUpID}, model, error)) {
        failQuery(error);
        return;
    }
    if (model.rowCount() < 1) {
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - Cannot retrieve the processedEnd time.");
        m_errorCode.store(-2);
        emit sig_error(-2);
        return;
    }
    const int patientID = model.record(0).value(0).toInt();
    // Read before this packet changes processedEnd; the old value decides below both whether
    // progress moves and which mode the detector gets.
    const pt::ptime previousEnd = parseTimeText(model.record(0).value(1).toString());

    bool began = begin();
    const int blocks = data->numberOfBlocks;
    // The stages are split evenly over the blocks, so 200 stages in 2 blocks give 100 bytes per
    // block. The test keeps a packet without blocks from dividing by zero.
    const size_t perBlock = blocks > 0 ? data->sleepStages.size() / static_cast<size_t>(blocks) : 0;
    for (int i = 0; i < blocks; ++i) {
        QByteArray blob(static_cast<int>(perBlock), '\0');
        // Each stage is stored as one signed byte: -1 becomes 0xFF and reads back as -1.
        for (size_t j = 0; j < perBlock; ++j)
            blob[static_cast<int>(j)] = static_cast<char>(static_cast<int8_t>(data->sleepStages[i * perBlock + j] & 0xff));
        const int timeIdx = data->firstBlockIndex + i;
        QSqlQueryModel stored;
        if (!databaseConn.executePreparedSelectQueryIntoModel(
                QStringLiteral("SELECT result FROM vireonix_sleepResults WHERE sessionWorkUpID = ? AND timeIdx = ?"),
                {sessionWorkUpID, timeIdx}, stored, error)) {
            rollback(began);
            failQuery(error);
            return;
        }
        if (stored.rowCount() > 0) {
            const QByteArray old = stored.record(0).value(0).toByteArray();
            // A block of another length is refused as a whole, and the rollback also undoes the
            // packet's earlier blocks if a transaction is open.
            if (old.size() != blob.size()) {
                qCritical().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - the old and new block dont have the same size. old ")
                                             + QString::number(old.size()) + QStringLiteral(", new ")
                                             + QString::number(blob.size()) + QStringLiteral(".");
                rollback(began);
                m_errorCode.store(-2);
                emit sig_error(-2);
                return;
            }
            // The new result replaces the old one in any case; this loop only decides on a
            // warning. A stored negative value, such as the series' default of -1, may change
            // silently, and the loop stops at the first other difference so that a block warns
            // once.
            for (int j = 0; j < old.size(); ++j)
                if (old[j] != blob[j] && static_cast<int8_t>(old[j]) >= 0) {
                    qWarning().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - already calculated block at index ")
                                                + QString::number(timeIdx)
                                                + QStringLiteral(" has a different result than the newly calculated one.");
                    break;
                }
            if (!databaseConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_sleepResults"), {QStringLiteral("result")},
                                                              {blob}, QStringLiteral("WHERE sessionWorkUpID = ? AND timeIdx = ?"),
                                                              {sessionWorkUpID, timeIdx}, error)) {
                rollback(began);
                failQuery(error);
                return;
            }
        } else {
            int key = -1;
            if (!databaseConn.executeInsertQuery(QStringLiteral("vireonix_sleepResults"), false, QString(),
                                                 {QStringLiteral("sessionWorkUpID"), QStringLiteral("timeIdx"), QStringLiteral("result")},
                                                 {sessionWorkUpID, timeIdx, blob}, key, error)) {
                rollback(began);
                failQuery(error);
                return;
            }
        }
    }

    QSqlQueryModel meta;
    if (!databaseConn.executePreparedSelectQueryIntoModel(
            QStringLiteral("SELECT lastRecordIndex FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
            meta, error)) {
        rollback(began);
        failQuery(error);
        return;
    }
    // Block 5 alone in a packet gives 5. The stored index only moves up, so a packet that fills an
    // earlier gap leaves it as it is.
    const int lastIndex = data->firstBlockIndex + data->numberOfBlocks - 1;
    if (meta.rowCount() > 0 && meta.record(0).value(0).toInt() < lastIndex
        && !databaseConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_timeSeriesMetaData"),
                                                         {QStringLiteral("lastRecordIndex")}, {lastIndex},
                                                         QStringLiteral("WHERE sessionWorkUpID = ?"), {sessionWorkUpID}, error)) {
        rollback(began);
        failQuery(error);
        return;
    }
    // processedEnd moves forward only, or is set when there was none. Testing for not-a-date-time
    // first keeps the comparison to real times.
    if ((previousEnd.is_not_a_date_time() || previousEnd < data->dataEnd) && !data->dataEnd.is_not_a_date_time()
        && !databaseConn.executeFullyPreparedUpdateQuery(
            QStringLiteral("vireonix_SessionsWorkedUp"), {QStringLiteral("processedEnd"), QStringLiteral("lastResultTimeStamp")},
            {toDatabaseTimeText(data->dataEnd, -1), localNow()}, QStringLiteral("WHERE sessionWorkUpID = ?"), {sessionWorkUpID},
            error)) {
        rollback(began);
        failQuery(error);
        return;
    }
    // Written for every stored packet, even when processedEnd stays put, so that the session keeps
    // showing a fresh sign of life while gaps are filled.
    if (!databaseConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_SessionsWorkedUp"),
                                                      {QStringLiteral("isCalculating"), QStringLiteral("stillAliveTimeStamp")},
                                                      {1, localNow()}, QStringLiteral("WHERE sessionWorkUpID = ?"),
                                                      {sessionWorkUpID}, error)) {
        rollback(began);
        failQuery(error);
        return;
    }
    // Committed before the detector starts: it is a separate process with its own database
    // connection, to which uncommitted rows would not be visible, and it may run for a long time.
    if (began && !databaseConn.database.commit()) {
        rollback(began);
        failQuery(databaseConn.database.lastError().text());
        return;
    }

    // Only the packet that closes a run of consecutive blocks carries a detector range; the others
    // go straight on to the end.
    if (!data->detectorBegin.is_not_a_date_time() && !data->detectorEnd.is_not_a_date_time()) {
        // If progress already stood at 500 min and the range ends at 100 min, the mode is
        // "gapfilling". In a new run of several blocks, the packets before this one have moved
        // progress just to the end of the previous block, which lies before detectorEnd, so the
        // mode is "sleep".
        const QString mode = !previousEnd.is_not_a_date_time() && data->detectorEnd < previousEnd ? QStringLiteral("gapfilling")
                                                                                                  : QStringLiteral("sleep");
        // The "seizure" pass is started only if the first pass succeeded.
        const bool ran = runNoctiscan(patientID, data->detectorBegin, data->detectorEnd, mode)
                         && runNoctiscan(patientID, data->detectorBegin, data->detectorEnd, QStringLiteral("seizure"));
        // A failed detector does not stop the series: the packet is reported back so that the next
        // one can go on. Its recordings keep their old state, so a later start selects them again
        // until the controller's selection count gives them up.
        if (!ran) {
            qCritical().noquote() << QStringLiteral("DeepSleepSaveData::slot_saveData - runNoctiscan returned with an error.");
            emit sig_finishedSavingData(data);
            return;
        }
    }

    // Recordings are marked only now, after their stages are stored and the detector has
    // succeeded. If the program ends before this point, they are still selectable and get staged
    // again.
    began = begin();
    for (int id : data->finishedFileIds)
        if (!databaseConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_fileassociations"),
                                                          {QStringLiteral("calculationStateSleep")}, {2},
                                                          QStringLiteral("WHERE fileassocid = ?"), {id}, error)) {
            rollback(began);
            failQuery(error);
            return;
        }
    // The patient's time stamp changes only when a recording was finished, not with each stored
    // block.
    if (!data->finishedFileIds.empty()
        && !databaseConn.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_patients"), {QStringLiteral("updateTimeStamp")},
                                                         {localNow()}, QStringLiteral("WHERE patientID = ?"), {patientID}, error)) {
        rollback(began);
        failQuery(error);
        return;
    }
    if (began && !databaseConn.database.commit()) {
        rollback(began);
        failQuery(databaseConn.database.lastError().text());
        return;
    }
    emit sig_finishedSavingData(data);
}

// Runs the detector once and blocks until it has ended. True means it announced success or exited
// normally with code 0.
bool DeepSleepSaveData::runNoctiscan(int patientID, pt::ptime beginTime, pt::ptime endTime, QString mode)
{
    const QString beginText = toDetectorTimeText(beginTime);
    const QString endText = toDetectorTimeText(endTime);
    // Cleared before the start, so that an announcement from an earlier run cannot count for this
    // one.
    detectorFinished.store(false);
    detectorProcess.start(detectorPath(), {QString::number(patientID), beginText, endText, mode}, QIODevice::ReadWrite);
    if (!detectorProcess.waitForStarted(10000)) {
        qDebug() << "DeepSleepSaveData::runNoctiscan - process state" << detectorProcess.state();
        if (detectorProcess.error() == QProcess::FailedToStart) {
            qCritical().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Noctiscan process cannot be started.");
            return false;
        }
        // A process that is merely slow to start is killed, because a new start needs the process
        // object to be idle.
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Starting of Noctiscan process timeouted.");
        detectorProcess.kill();
        detectorProcess.waitForFinished(2000);
        return false;
    }
    // The detector announces its success just before it closes its database connection and
    // exits. Killed in that moment it could leave the embedded engine's shared lock table held
    // for every later attachment of the database, so it is given time to end on its own.
    QElapsedTimer sinceSuccess;
    // Polls every 100 ms without an upper limit as long as no success is announced, so a long
    // analysis is not cut short. The wait also delivers the detector's output to the slot that
    // sets detectorFinished.
    while (detectorProcess.state() != QProcess::NotRunning) {
        detectorProcess.waitForFinished(100);
        if (!detectorFinished.load() || detectorProcess.state() == QProcess::NotRunning)
            continue;
        // The timer is invalid until started, so the first poll after the announcement starts it
        // and later polls compare with the 10000 ms of grace. After that the process is killed.
        if (!sinceSuccess.isValid()) {
            sinceSuccess.start();
        } else if (sinceSuccess.elapsed() > kDetectorExitGraceMs) {
            qInfo().noquote() << QStringLiteral("DeepSleepSaveData::slot_pluginReadyReadStandardOutput - Noctiscan process is killed with PID:")
                                     + QString::number(detectorProcess.processId());
            detectorProcess.kill();
            detectorProcess.waitForFinished(2000);
        }
    }
    if (detectorProcess.state() != QProcess::NotRunning) {
        qDebug() << "DeepSleepSaveData::runNoctiscan - process state" << detectorProcess.state();
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Noctiscan process finished with error.");
        return false;
    }
    const QString range = beginText + QStringLiteral(" - ") + endText;
    // The announcement outranks the exit status: a detector killed after the grace period counts
    // as crashed for QProcess, yet its work was done. Without the announcement, a normal exit with
    // code 0 is needed.
    if (detectorFinished.load()
        || (detectorProcess.exitStatus() == QProcess::NormalExit && detectorProcess.exitCode() == 0)) {
        detectorFinished.store(false);
        qInfo().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Noctiscan process has been succesfully finished for range: ")
                                 + range;
        return true;
    }
    if (detectorProcess.exitStatus() != QProcess::NormalExit)
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Noctiscan process has been finished abnormally for range: ")
                                     + range;
    else
        qCritical().noquote() << QStringLiteral("DeepSleepSaveData::runNoctiscan - Noctiscan process has been finished with error code (")
                                     + QString::number(detectorProcess.exitCode()) + QStringLiteral(") for range: ") + range;
    return false;
}

void DeepSleepSaveData::slot_pluginReadyReadStandardOutput()
{
    // Reading empties the buffer, so each call looks at newly arrived output only.
    const QByteArray output = detectorProcess.readAllStandardOutput();
    // The process ends on its own or is killed after a grace period (runNoctiscan).
    if (output.contains("task is successfully finished"))
        detectorFinished.store(true);
}

namespace {
// The basic ISO text with "-" at 4 and 7 and ":" at 13 and 16.
QString isoExtended(pt::ptime time, int length)
{
    QString text = QString::fromStdString(pt::to_iso_string(time));
    // A negative length keeps the whole text, including a fraction of a second if there is one.
    if (length >= 0)
        text = text.left(length);
    // Each position counts the separators already inserted, so the order from left to right
    // matters: yyyyMMddTHHmmss becomes yyyy-MMddTHHmmss, then yyyy-MM-ddTHHmmss, and so on. The
    // size tests allow shortened texts: cut to 8 characters, the result is yyyy-MM-dd without
    // colons.
    if (text.size() > 4)
        text.insert(4, QLatin1Char('-'));
    if (text.size() > 7)
        text.insert(7, QLatin1Char('-'));
    if (text.size() > 13)
        text.insert(13, QLatin1Char(':'));
    if (text.size() > 16)
        text.insert(16, QLatin1Char(':'));
    return text;
}
} // namespace

// Expects a real time; slot_saveData tests for not-a-date-time before it calls this.
QString DeepSleepSaveData::toDatabaseTimeText(pt::ptime time, int length)
{
    QString text = isoExtended(time, length);
    return text.replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString DeepSleepSaveData::toDetectorTimeText(pt::ptime time)
{
    // Keeps the "T", so the time has no blank inside when it is passed as one program argument.
    return isoExtended(time, -1);
}
