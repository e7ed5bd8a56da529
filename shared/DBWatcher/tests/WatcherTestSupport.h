#pragma once

// The viewer's part for the watcher tests: a database of the current layout (embedded Firebird
// or a private MariaDB), rows written through connections of the test's own or from a second
// process, the watcher threads created in the viewer's order and everything they publish
// recorded in order in the test's thread.

#include <dbwatcher/DBMarkerTypesWatcher.h>
#include <dbwatcher/DBNocturnalSleepsWatcher.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <dbwatcher/ThreadObject.h>

#include <databaseconnector/DatabaseConn.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <ostream>
#include <memory>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace vx::test {

enum class Backend { Firebird, MariaDB };

const char* backendName(Backend backend);

// A fresh database of layout 2.2 and a connection of the test's own to it.
class WatchedDatabase
{
public:
    // False with the reason (or a skip text in skipReason when MariaDB is not installed).
    bool create(Backend backend, QString& error, QString* skipReason = nullptr);

    DBConnectionArgs args() const { return m_args; }
    Backend backend() const { return m_backend; }
    QString firebirdFile() const { return m_firebird ? m_firebird->filePath() : QString(); }
    DatabaseConn& connection() { return m_conn; }

    // A statement with bound values; false with the driver's text.
    bool exec(const QString& sql, const QList<QVariant>& values = {}, QString* error = nullptr);
    int insert(const QString& table, const QString& key, const QStringList& fields, const QList<QVariant>& values);
    QVariant value(const QString& sql, const QList<QVariant>& values = {});

    // A patient with its implant and physician rows; the new patient id.
    int addPatient(const QString& label, const QString& stamp, const QString& physician = QStringLiteral("Dr. A"),
                   int connectionState = 10);
    int addFile(int patientID, const QString& path, const QString& start, const QString& rate = QStringLiteral("256/1"),
                int samples = 2560, int cacheState = 2, int calculationState = 0, int calculationStateSleep = 0);
    int addSession(int patientID, const QString& plugin, const QString& begin, const QString& end,
                   const QString& lastResult = QString(), int calculating = 0, const QString& alive = QString());

private:
    Backend m_backend = Backend::Firebird;
    std::unique_ptr<FirebirdTestDatabase> m_firebird;
    DBConnectionArgs m_args;
    DatabaseConn m_conn;
};

// A second process holding the same embedded Firebird file: runs one statement per request.
class SecondProcessWriter
{
public:
    bool start(const QString& firebirdFile, QString& error);
    ~SecondProcessWriter();
    // Runs the statement in the other process; false with its error text.
    bool exec(const QString& sql, QString* error = nullptr);

private:
    QProcess m_process;
};

// Another client's write: in a thread and on a connection of its own, one statement in an open
// transaction whose row locks are held for a while before the commit.
class ConcurrentWriter
{
public:
    ~ConcurrentWriter();
    // Returns once the statement ran (its locks are held) or failed; the commit follows holdMs later.
    bool start(const DBConnectionArgs& args, const QString& sql, const QList<QVariant>& values, int holdMs,
               QString& error);
    // Waits for the commit; false with the error of the statement or of the commit.
    bool finish(QString& error);

private:
    std::unique_ptr<QThread> m_thread;
    QString m_error;
};

// Everything the watchers publish, as text lines in arrival order.
class Recorder : public QObject
{
    Q_OBJECT

public:
    QStringList events;
    int count(const QString& prefix) const;
    void clear() { events.clear(); }

public slots:
    void markerTypesChanged() { events << QStringLiteral("markerTypes"); }
    void processedEndChanged() { events << QStringLiteral("sessions.processedEnd"); }
    void lastResultChanged() { events << QStringLiteral("sessions.lastResult"); }
    void sessionsChanged() { events << QStringLiteral("sessions.infos"); }
    void patientIDChanged(int id) { events << QStringLiteral("sessions.patient %1").arg(id); }
    void patientTableChanged(QSet<int> added, QSet<int> updated, QSet<int> removed);
    void patientFilesChanged(QSet<int> added, QSet<int> updated);
    void nocturnalSleepsChanged(int id) { events << QStringLiteral("sleeps %1").arg(id); }
    void dbError() { events << QStringLiteral("dbError"); }
    void opened() { events << QStringLiteral("opened"); }
    void closing() { events << QStringLiteral("closing"); }
};

QString idsText(const QSet<int>& ids); // "{1,2}" in ascending order

// Runs the event loop until the condition holds or the time is up; the condition's last value.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000);
// Runs the event loop for a while (to see that nothing arrives).
void settle(int ms);

// The viewer's watcher threads: marker types, sessions, patients, nocturnal sleeps, created in
// that order with their signals recorded, asked to connect in the same order, deleted in
// reverse order.
class WatcherSet
{
public:
    explicit WatcherSet(Recorder& recorder);
    ~WatcherSet();

    bool allExist() const;
    void connectAll(const DBConnectionArgs& args);

    DBMarkerTypesWatcher* markerTypes() const { return m_markerTypes->getObject(); }
    DBSessionsWorkedUpWatcher* sessions() const { return m_sessions->getObject(); }
    DBPatientsWatcher* patients() const { return m_patients->getObject(); }
    DBNocturnalSleepsWatcher* sleeps() const { return m_sleeps->getObject(); }

private:
    std::unique_ptr<ThreadObject<DBMarkerTypesWatcher>> m_markerTypes;
    std::unique_ptr<ThreadObject<DBSessionsWorkedUpWatcher>> m_sessions;
    std::unique_ptr<ThreadObject<DBPatientsWatcher>> m_patients;
    std::unique_ptr<ThreadObject<DBNocturnalSleepsWatcher, DBPatientsWatcher*, DBSessionsWorkedUpWatcher*>> m_sleeps;
};

// A time text this many seconds before the local time now (whole seconds).
QString secondsAgo(int seconds);

// A case on each backend: a data folder of its own and the watched database, created in SetUp
// (skipped when the backend is not available here).
class WatcherDatabaseTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override
    {
        QString error, skip;
        if (!db.create(GetParam(), error, &skip)) {
            if (!skip.isEmpty())
                GTEST_SKIP() << skip.toStdString();
            FAIL() << error.toStdString();
        }
    }

    TempDataFolder folder;
    WatchedDatabase db;
};

} // namespace vx::test
