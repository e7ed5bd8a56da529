/*
 * Supplies the databases, writers and signal recording that the watcher tests run on.
 * WatchedDatabase creates a database with its layout and seeds rows over its own connection, while
 * the other writers change rows from another thread or process. WatcherSet starts the watcher
 * threads and connects their signals to a Recorder through queued connections. These reach the
 * Recorder only while its thread runs the event loop, which waitUntil and settle do. A test
 * therefore builds the set, checks allExist, calls connectAll, writes, and then waits.
 */
#include "WatcherTestSupport.h"

#include <databasecreator/DatabaseCreator.h>
#include <dbwatcher/WatcherSupport.h>
#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <future>

namespace vx::test {

const char* backendName(Backend backend)
{
    return backend == Backend::Firebird ? "Firebird" : "MariaDB";
}

// Missing MariaDB binaries fill only skipReason and leave error untouched, which is how the
// fixture tells a skip from a failure. The other failures report through error.
bool WatchedDatabase::create(Backend backend, QString& error, QString* skipReason)
{
    m_backend = backend;
    if (backend == Backend::Firebird) {
        ensureFirebirdEnvironment();
        m_firebird = std::make_unique<FirebirdTestDatabase>();
        m_args = m_firebird->args();
    } else {
        QString skip;
        if (!MariaDbServer::binariesAvailable(&skip)) {
            if (skipReason)
                *skipReason = skip;
            return false;
        }
        MariaDbServer& server = MariaDbServer::shared();
        if (!server.isRunning()) {
            error = server.startError();
            return false;
        }
        // The server is shared between tests, so each database gets a name of its own to keep
        // their rows apart.
        const QString name = MariaDbServer::uniqueName(QStringLiteral("watch"));
        if (!server.createDatabase(name, &error))
            return false;
        m_args = server.args(name);
    }
    if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), m_args, error) != 0)
        return false;
    // Numbers the connections WatchedDatabaseSeed1, WatchedDatabaseSeed2 and so on, since Qt keeps
    // its SQL connections by name.
    static int instances = 0;
    if (!m_conn.openDatabase(m_args, QStringLiteral("WatchedDatabaseSeed%1").arg(++instances), false)) {
        error = m_conn.lastErrorText();
        return false;
    }
    return true;
}

// The thread writes to m_error through this, so it has to end before the members are destroyed. An
// error nobody asked for is dropped here.
ConcurrentWriter::~ConcurrentWriter()
{
    QString ignored;
    finish(ignored);
}

// The promise carries the statement's outcome out of the thread before the commit, so the caller
// can act while the row locks are still held. An empty text means success.
bool ConcurrentWriter::start(const DBConnectionArgs& args, const QString& sql, const QList<QVariant>& values,
                             int holdMs, QString& error)
{
    static std::atomic<int> instances{0};
    const QString name = QStringLiteral("ConcurrentWriter%1").arg(++instances);
    std::promise<QString> ran;
    std::future<QString> statement = ran.get_future();
    // Arguments are captured by copy because the thread goes on after start has returned. The
    // lambda is mutable because setting the promise changes it.
    m_thread.reset(QThread::create([this, args, sql, values, holdMs, name, ran = std::move(ran)]() mutable {
        // Opened inside the thread, since a Qt SQL connection may be used only in the thread that
        // created it.
        DatabaseConn conn;
        if (!conn.openDatabase(args, name, true)) {
            ran.set_value(conn.lastErrorText());
            return;
        }
        QString failure;
        if (!conn.database.transaction()) {
            failure = conn.database.lastError().text();
        } else {
            // Scoped to this block so that the query is gone before the connection is closed.
            QSqlQuery query(conn.database);
            if (!query.prepare(sql))
                failure = query.lastError().text();
            for (const QVariant& v : values)
                query.addBindValue(v);
            if (failure.isEmpty() && !query.exec())
                failure = query.lastError().text();
        }
        // Has to come before the sleep: set after it, start would return only when the hold time
        // is over. Each path sets the promise exactly once.
        ran.set_value(failure);
        if (failure.isEmpty()) {
            QThread::msleep(static_cast<unsigned long>(holdMs));
            // start has already returned by now, so a failed commit can be reported only through
            // finish.
            if (!conn.database.commit())
                m_error = conn.database.lastError().text();
        } else {
            m_error = failure;
            conn.database.rollback();
        }
        conn.closeDatabase();
    }));
    m_thread->start();
    // Blocks until the thread has set the promise, so the thread must be started first.
    error = statement.get();
    return error.isEmpty();
}

// Waiting first makes it sound to read m_error without a lock, as its only writer has ended.
// Calling it again, as the destructor does, skips the wait and gives the same result.
bool ConcurrentWriter::finish(QString& error)
{
    if (m_thread) {
        m_thread->wait();
        m_thread.reset();
    }
    error = m_error;
    return error.isEmpty();
}

// Values are bound by position, so their order must follow the question marks in the statement.
bool WatchedDatabase::exec(const QString& sql, const QList<QVariant>& values, QString* error)
{
    QSqlQuery query(m_conn.database);
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    return true;
}

// A failure is only logged. newKey starts at -1, so that is what the caller gets unless the insert
// sets it.
int WatchedDatabase::insert(const QString& table, const QString& key, const QStringList& fields,
                            const QList<QVariant>& values)
{
    int newKey = -1;
    QString error;
    if (!m_conn.executeInsertQuery(table, true, key, fields, values, newKey, error))
        qWarning().noquote() << "insert into" << table << "failed:" << error;
    return newKey;
}

// Gives the first column of the first row. A failed statement and an empty result both yield an
// invalid QVariant, so callers cannot tell them apart.
QVariant WatchedDatabase::value(const QString& sql, const QList<QVariant>& values)
{
    QSqlQuery query(m_conn.database);
    if (!query.prepare(sql))
        return QVariant();
    for (const QVariant& v : values)
        query.addBindValue(v);
    if (!query.exec() || !query.next())
        return QVariant();
    return query.value(0);
}

// Rows are written in the order their keys are needed: physician, patient, implant, then the link
// from the patient back to the implant.
int WatchedDatabase::addPatient(const QString& label, const QString& stamp, const QString& physician,
                                int connectionState)
{
    int physicianID = value(QStringLiteral("SELECT treatingPhysicianID FROM vireonix_treatingPhysicians WHERE "
                                           "treatingPhysicianName = ?"),
                            {physician})
                          .toInt();
    // An invalid QVariant converts to 0, so 0 means there is no such physician yet. A second
    // patient with the same physician reuses the row.
    if (physicianID <= 0)
        physicianID = insert(QStringLiteral("vireonix_treatingPhysicians"), QStringLiteral("treatingPhysicianID"),
                             {QStringLiteral("treatingPhysicianName")}, {physician});
    // The implant does not exist yet, so implantID is left out here and filled in by the update
    // below.
    const int patientID = insert(
        QStringLiteral("vireonix_patients"), QStringLiteral("patientID"),
        {"GUID", "treatingPhysicianID", "patientLabel", "firstName", "lastName", "birthDate", "sex", "seizureTypes",
         "connectionState", "comment", "updateTimeStamp"},
        {QStringLiteral("guid-") + label, physicianID, label, QStringLiteral("First ") + label,
         QStringLiteral("Last ") + label, QStringLiteral("2001-02-03"), 1, QStringLiteral("focal"), connectionState,
         QStringLiteral(""), stamp});
    const int implantID = insert(QStringLiteral("vireonix_implants"), QStringLiteral("implantID"),
                                 {"patientID", "implantIDHalden", "implantLocation", "implantOrientation"},
                                 {patientID, QStringLiteral("T-") + label, 1, 2});
    // Leaves updateTimeStamp out, so the statement does not replace the stamp the caller chose.
    exec(QStringLiteral("UPDATE vireonix_patients SET implantID = ? WHERE patientID = ?"), {implantID, patientID});
    return patientID;
}

// The recording is always described as two EEG channels. The default rate of 256/1 with 2560
// samples makes it 2560 / 256 = 10 seconds long.
int WatchedDatabase::addFile(int patientID, const QString& path, const QString& start, const QString& rate,
                             int samples, int cacheState, int calculationState, int calculationStateSleep)
{
    return insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
                  {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                   "channelLabels", "channelTypes", "referenceLabels", "cacheState", "calculationState",
                   "calculationStateSleep"},
                  {patientID, path, start, QStringLiteral("EEG"), rate, samples, QStringLiteral("C1,C2"),
                   QStringLiteral("EEG,EEG"), QStringLiteral("Ref,Ref"), cacheState, calculationState,
                   calculationStateSleep});
}

// Qt binds a null QString as SQL NULL, so a null alive or lastResult is replaced by a non-null
// text. begin and end are passed as they are.
int WatchedDatabase::addSession(int patientID, const QString& plugin, const QString& begin, const QString& end,
                                const QString& lastResult, int calculating, const QString& alive)
{
    return insert(QStringLiteral("vireonix_SessionsWorkedUp"), QStringLiteral("sessionWorkUpID"),
                  {"patientID", "pluginName", "processedBegin", "processedEnd", "isCalculating",
                   "stillAliveTimeStamp", "lastResultTimeStamp", "referenceElectrode"},
                  {patientID, plugin, begin, end, calculating, alive.isNull() ? QStringLiteral("") : alive,
                   lastResult.isNull() ? QStringLiteral("") : lastResult, QStringLiteral("Ref")});
}

// The process counts as usable only after its first line says "ready". It gets 10 seconds to start
// and 30 more to produce output.
bool SecondProcessWriter::start(const QString& firebirdFile, QString& error)
{
    m_process.setProgram(vx::programFilePath(QStringLiteral("DBWatcherTestWriter")));
    m_process.setArguments({firebirdFile});
    // Keeps error output apart, so that it cannot mix with the answer lines read from standard
    // output.
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(10000)) {
        error = m_process.errorString();
        return false;
    }
    if (!m_process.waitForReadyRead(30000) || !m_process.canReadLine()) {
        error = QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    const QString line = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    if (line != QLatin1String("ready")) {
        error = line + QString::fromLocal8Bit(m_process.readAllStandardError());
        return false;
    }
    return true;
}

SecondProcessWriter::~SecondProcessWriter()
{
    if (m_process.state() != QProcess::NotRunning) {
        // Closing the channel gives the process end of input and a chance to end by itself; it is
        // killed only after 15 seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(15000))
            m_process.kill();
    }
}

// The exchange is strictly one line out and one line back, so a call must have its answer before
// the next is sent.
bool SecondProcessWriter::exec(const QString& sql, QString* error)
{
    QString oneLine = sql;
    // A line break would split the statement into two requests. Breaks inside quoted values become
    // blanks as well.
    oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_process.write(oneLine.toUtf8() + '\n');
    // An answer may arrive in pieces, so it waits for a whole line. The 30 seconds apply to each
    // wait, not to the total.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(30000)) {
            if (error)
                *error = QStringLiteral("no answer");
            return false;
        }
    const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
    if (line == QLatin1String("ok"))
        return true;
    if (error)
        *error = line;
    return false;
}

QString idsText(const QSet<int>& ids)
{
    // QSet has no fixed order, so sorting is what makes the texts comparable: 3, 1 and 2 give
    // {1,2,3}, and an empty set gives {}.
    QList<int> sorted = ids.values();
    std::sort(sorted.begin(), sorted.end());
    QStringList parts;
    for (int id : sorted)
        parts << QString::number(id);
    return QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Matches the start of the text only: "patients" counts table and file events together, and
// "sleeps 1" also counts "sleeps 12".
int Recorder::count(const QString& prefix) const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&prefix](const QString& e) { return e.startsWith(prefix); }));
}

// Example: one added patient with id 7 is recorded as "patients.table {7} {} {}".
void Recorder::patientTableChanged(QSet<int> added, QSet<int> updated, QSet<int> removed)
{
    events << QStringLiteral("patients.table %1 %2 %3").arg(idsText(added), idsText(updated), idsText(removed));
}

void Recorder::patientFilesChanged(QSet<int> added, QSet<int> updated)
{
    events << QStringLiteral("patients.files %1 %2").arg(idsText(added), idsText(updated));
}

// The condition is tested before any event is processed, so one that already holds returns at
// once. It may run many times and should have no side effects.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        // Tested once more at the deadline, so a change made by another thread in the meantime
        // still counts.
        if (timer.elapsed() > timeoutMs)
            return condition();
        // Queued signals are delivered to the Recorder here, so this has to run in the Recorder's
        // thread. The short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Has no early exit: it lasts at least ms, so events that should not come have time to show up.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

namespace {

// Connections by text are checked only at run time, so a misspelt signal or slot shows up as this
// message. Queued delivery runs the slots in the receiver's thread, so Recorder::events needs no
// lock.
void connectOrFail(const QObject* sender, const char* signal, const QObject* receiver, const char* slot)
{
    if (!QObject::connect(sender, signal, receiver, slot, Qt::QueuedConnection))
        qCritical() << "test connection failed:" << signal << slot;
}

} // namespace

WatcherSet::WatcherSet(Recorder& recorder)
{
    m_markerTypes = std::make_unique<ThreadObject<DBMarkerTypesWatcher>>(nullptr, QStringLiteral("DBMarkerTypesWatcher"));
    m_sessions = std::make_unique<ThreadObject<DBSessionsWorkedUpWatcher>>(nullptr,
                                                                           QStringLiteral("DBSessionsWorkedUpWatcher"));
    m_patients = std::make_unique<ThreadObject<DBPatientsWatcher>>(nullptr, QStringLiteral("DBPatientsWatcher"));
    // Takes pointers to the patients and sessions watchers, so both must have been created before
    // it.
    m_sleeps = std::make_unique<ThreadObject<DBNocturnalSleepsWatcher, DBPatientsWatcher*, DBSessionsWorkedUpWatcher*>>(
        nullptr, QStringLiteral("DBNocturnalSleepsWatcher"), m_patients->getObject(), m_sessions->getObject());
    // If a watcher is missing, nothing is connected; the caller finds out through allExist.
    if (!allExist())
        return;
    for (DBWatcher* w : std::initializer_list<DBWatcher*>{markerTypes(), sessions(), patients(), sleeps()})
        connectOrFail(w, SIGNAL(sig_dbError()), &recorder, SLOT(dbError()));
    connectOrFail(markerTypes(), SIGNAL(sig_markerTypesChanged()), &recorder, SLOT(markerTypesChanged()));
    connectOrFail(sessions(), SIGNAL(sig_processedEndTimeChanged()), &recorder, SLOT(processedEndChanged()));
    connectOrFail(sessions(), SIGNAL(sig_lastResultTimeChanged()), &recorder, SLOT(lastResultChanged()));
    connectOrFail(sessions(), SIGNAL(sig_sessionsWorkedUpInfosChanged()), &recorder, SLOT(sessionsChanged()));
    connectOrFail(sessions(), SIGNAL(sig_PatientIDChanged(int)), &recorder, SLOT(patientIDChanged(int)));
    connectOrFail(patients(), SIGNAL(sig_patientTableChanged(QSet<int>, QSet<int>, QSet<int>)), &recorder,
                  SLOT(patientTableChanged(QSet<int>, QSet<int>, QSet<int>)));
    connectOrFail(patients(), SIGNAL(sig_patientFilesChanged(QSet<int>, QSet<int>)), &recorder,
                  SLOT(patientFilesChanged(QSet<int>, QSet<int>)));
    connectOrFail(sleeps(), SIGNAL(sig_nocturnalSleepsChanged(int)), &recorder, SLOT(nocturnalSleepsChanged(int)));
}

WatcherSet::~WatcherSet()
{
    // The sleeps watcher was given pointers to the next two, so it goes first. Spelling out the
    // order keeps it independent of how the members are declared.
    m_sleeps.reset();
    m_patients.reset();
    m_sessions.reset();
    m_markerTypes.reset();
}

bool WatcherSet::allExist() const
{
    return markerTypes() && sessions() && patients() && sleeps();
}

// Requires allExist() to be true, because each watcher pointer is dereferenced.
void WatcherSet::connectAll(const DBConnectionArgs& args)
{
    for (DBWatcher* w : std::initializer_list<DBWatcher*>{markerTypes(), sessions(), patients(), sleeps()})
        emit w->sig_connectToDatabase(args);
}

// The clock counts whole seconds, so the text has no fraction: at 10:20:30, secondsAgo(90) gives
// 10:19:00. A negative number gives a time in the future.
QString secondsAgo(int seconds)
{
    return toTimeStampText(boost::posix_time::second_clock::local_time() - boost::posix_time::seconds(seconds));
}

} // namespace vx::test
