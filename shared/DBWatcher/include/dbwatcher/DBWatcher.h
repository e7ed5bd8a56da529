#pragma once

// Base of the database watchers. Each watcher lives in a thread of its own (ThreadObject),
// owns a named database connection that only that thread uses, keeps copies of some database
// contents under mutexes of its own and announces changes by signals. Its owner asks it to
// connect and disconnect with sig_connectToDatabase and sig_disconnectFromDatabase from any
// thread; the requests are queued into the watcher's thread.
//
// The connection arguments stay in the process: no watcher writes them into a log line.

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>

class DBWatcher : public QObject
{
    Q_OBJECT

public:
    explicit DBWatcher(QObject* parent = nullptr);
    ~DBWatcher() override;

    // Connects the two request signals to their slots (queued). False, logged, when a
    // connection fails. Every watcher's init calls it first.
    bool initialize();

    // A copy of the arguments of the open connection; the default value while closed.
    DBConnectionArgs getConnectionArgs() const;

    // The reason given with the last sig_dbError, in the database's words where it gave any.
    QString lastFailure() const;
    // Read by the thread object after a failed init; no watcher sets it.
    int errorCode() const { return m_errorCode.load(); }

signals:
    void sig_dbOpened() const;
    void sig_dbClosing() const;
    void sig_dbError() const;
    void sig_connectToDatabase(DBConnectionArgs connectionArgs);
    void sig_disconnectFromDatabase();

private slots:
    void slot_connectToDatabase(const DBConnectionArgs& connectionArgs);
    void slot_disconnectFromDatabase();

protected:
    // The object name of the current thread (the watcher's class name), for log lines.
    static QString threadName();
    // Connects and logs a failed string-based connection; true when made.
    static bool connectChecked(const QObject* sender, const char* signal, const QObject* receiver,
                               const char* member, Qt::ConnectionType type, const char* where);

    // Transactions where the driver supports them (no-ops otherwise, returning true).
    bool supportsTransactions() const;
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

    // "UPDATE table SET f1 = ?, ... " + whereClause, the field values bound first and then the
    // where values; up to two tries. False with the driver's text in error.
    bool executeBoundUpdate(const QString& table, const QList<QString>& fields, const QList<QVariant>& values,
                            const QString& whereClause, const QList<QVariant>& whereValues, QString& error);

    // Keeps the reason for lastFailure() (an empty one keeps the reason noted before) and emits
    // sig_dbError.
    void reportDbError(const QString& reason);
    // Keeps the reason of a failure that a caller reports.
    void noteFailure(const QString& reason);

    DatabaseConn m_connector;

private:
    std::atomic<int> m_errorCode{0};
    DBConnectionArgs m_connectionArgs;
    mutable QMutex m_argsMutex;
    QString m_lastFailure;
    mutable QMutex m_failureMutex;
};
