#pragma once

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <testdatabase/TestDatabase.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace vx::test {

enum class Backend { Firebird, MariaDb };

// A database of layout 2.2 for one test: a copy of a per-process template Firebird file, or a
// fresh database on the shared MariaDB server. `verifier` is a connection of its own for the
// test's reads and set-up rows.
class StoreDatabase
{
public:
    explicit StoreDatabase(Backend backend);
    ~StoreDatabase();

    // False with the reason when the layout could not be made.
    bool prepare(QString* error);
    Backend backend() const { return m_backend; }
    DBConnectionArgs args() const { return m_args; }
    DatabaseConn& verifier() { return m_verifier; }

    // Statements on the verifier; failures become test failures through the returned texts.
    QString exec(const QString& sql);
    QList<QVariantList> rows(const QString& sql, const QList<QVariant>& values = {});
    QVariant scalar(const QString& sql, const QList<QVariant>& values = {});
    int insert(const QString& table, const QStringList& fields, const QList<QVariant>& values, const QString& key = QString());

    // Makes inserts into (or updates of) `table` fail while `condition` holds for the new row
    // (a trigger raising an error, written in the back end's dialect); removeFailure() ends it.
    QString injectFailure(const QString& table, const QString& condition, bool onUpdate = false);
    QString removeFailure();
    // Firebird: makes every commit fail while `condition` holds in the committing transaction
    // (a commit trigger, read by the connections opened after this call); allowCommits() ends it
    // for every connection. MariaDB has no such trigger: refused there.
    QString refuseCommits(const QString& condition);
    QString allowCommits();

private:
    Backend m_backend;
    DBConnectionArgs m_args;
    std::unique_ptr<FirebirdTestDatabase> m_firebird;
    QString m_mariaName;
    DatabaseConn m_verifier;
    QString m_trigger;
    QString m_triggerTable;
};

} // namespace vx::test

// In the SetUp of a test on `backend`: skips it when the back end is MariaDB and its server
// programs are missing, fails it when the shared server did not start, otherwise makes `db`
// (a std::unique_ptr<StoreDatabase>) and prepares it, failing the test when that fails.
#define VX_PREPARE_STORE_DATABASE(db, backend)                                                                    \
    do {                                                                                                         \
        if ((backend) == ::vx::test::Backend::MariaDb) {                                                         \
            QString vxStoreSkip_;                                                                                \
            if (!::vx::test::MariaDbServer::binariesAvailable(&vxStoreSkip_))                                   \
                GTEST_SKIP() << vxStoreSkip_.toStdString();                                                      \
            ASSERT_TRUE(::vx::test::MariaDbServer::shared().isRunning())                                         \
                << ::vx::test::MariaDbServer::shared().startError().toStdString();                               \
        }                                                                                                        \
        (db) = std::make_unique<::vx::test::StoreDatabase>(backend);                                             \
        QString vxStoreError_;                                                                                   \
        ASSERT_TRUE((db)->prepare(&vxStoreError_)) << vxStoreError_.toStdString();                               \
    } while (false)
