#pragma once

#include <databaseconnector/DatabaseConn.h>

#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx::test {

// Runs `sql` through the connector's select path; the error text, empty on success.
inline QString run(DatabaseConn& conn, const QString& sql)
{
    QSqlQuery query(conn.database);
    QString error;
    conn.executeSelectQuery(sql, query, error);
    return error;
}

inline int rowCount(DatabaseConn& conn, const QString& table)
{
    QSqlQuery query(conn.database);
    QString error;
    if (!conn.executeSelectQuery("SELECT COUNT(*) FROM " + table, query, error) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// Batches and repeated statements on table vx_batch (id primary key, label not null, amount)
// of an open connector: a batch writes all its rows, a batch with a failing row none; single
// inserts and updates of the same text, one after the other and between batches, each do
// their own row.
inline void checkBatchesAndRepeatedStatements(DatabaseConn& conn)
{
    const QStringList fields{"id", "label", "amount"};
    QList<QList<QVariant>> rows;
    for (int i = 1; i <= 500; ++i)
        rows.append({i, QStringLiteral("row %1 '); DELETE FROM vx_batch; --").arg(i), i * 3});
    QString error;
    ASSERT_TRUE(conn.executeInsertBatch("vx_batch", fields, rows, error)) << error.toStdString();
    EXPECT_EQ(rowCount(conn, "vx_batch"), 500);

    // Row 3 repeats a key: nothing of this batch stays.
    QList<QList<QVariant>> failing{{501, "a", 1}, {502, "b", 2}, {7, "again", 3}, {503, "c", 4}};
    EXPECT_FALSE(conn.executeInsertBatch("vx_batch", fields, failing, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(rowCount(conn, "vx_batch"), 500);
    EXPECT_FALSE(conn.executeInsertBatch("vx_batch", fields, {{504, "short row"}}, error));
    EXPECT_EQ(error, "Number - Mismatch between fields and associated values.");
    EXPECT_TRUE(conn.executeInsertBatch("vx_batch", fields, {}, error)) << error.toStdString();

    int key = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(conn.executeInsertQuery("vx_batch", false, QString(), fields, {600 + i, "single", i}, key, error))
            << error.toStdString();
        ASSERT_TRUE(conn.executeUpdateQuery("vx_batch", {"amount"}, {-i}, "WHERE id = 1", error)) << error.toStdString();
    }
    // A failing single insert of a kept statement, then the same statement again.
    EXPECT_FALSE(conn.executeInsertQuery("vx_batch", false, QString(), fields, {600, "dup", 0}, key, error));
    ASSERT_TRUE(conn.executeInsertQuery("vx_batch", false, QString(), fields, {603, "single", 3}, key, error))
        << error.toStdString();
    ASSERT_TRUE(conn.executeInsertBatch("vx_batch", fields, {{700, "x", 1}, {701, "y", 2}}, error))
        << error.toStdString();
    EXPECT_EQ(rowCount(conn, "vx_batch"), 506);
    QSqlQuery query(conn.database);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT amount FROM vx_batch WHERE id = 1", query, error) && query.next());
    EXPECT_EQ(query.value(0).toInt(), -2);
    ASSERT_TRUE(conn.executeSelectQuery("SELECT label, amount FROM vx_batch WHERE id = 250", query, error) && query.next());
    EXPECT_EQ(query.value(0).toString(), "row 250 '); DELETE FROM vx_batch; --");
    EXPECT_EQ(query.value(1).toInt(), 750);

    conn.readOnly = true;
    EXPECT_FALSE(conn.executeInsertBatch("vx_batch", fields, {{800, "ro", 1}}, error));
    conn.readOnly = false;
    EXPECT_EQ(rowCount(conn, "vx_batch"), 506);
}

// The lines of a stand-in program's record file that begin with `prefix`, without it.
inline QStringList recordedLines(const QString& path, const QString& prefix)
{
    QStringList out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : all)
        if (line.startsWith(prefix))
            out << line.mid(prefix.size());
    return out;
}

// Points DatabaseConn at the stand-in creation program and gives it a record file for the
// life of the object; environment values that steer it are cleared again afterwards.
class FakeHub
{
public:
    explicit FakeHub(const QString& recordPath)
        : m_recordPath(recordPath)
    {
        DatabaseConn::setCreationProgramName(QStringLiteral("FakeVireonixHub"));
        qputenv("VX_FAKE_HUB_RECORD", QFile::encodeName(recordPath));
        qunsetenv("VX_FAKE_HUB_EXIT");
        qunsetenv("VX_FAKE_HUB_VERSION");
        qunsetenv("VX_FAKE_HUB_SLEEP_MS");
    }
    ~FakeHub()
    {
        qunsetenv("VX_FAKE_HUB_RECORD");
        qunsetenv("VX_FAKE_HUB_EXIT");
        qunsetenv("VX_FAKE_HUB_VERSION");
        qunsetenv("VX_FAKE_HUB_SLEEP_MS");
        DatabaseConn::setCreationProgramName(QStringLiteral("VireonixHub"));
    }
    void setExitCode(int code) { qputenv("VX_FAKE_HUB_EXIT", QByteArray::number(code)); }
    void setVersion(const QByteArray& version) { qputenv("VX_FAKE_HUB_VERSION", version); }

    bool ran() const { return QFile::exists(m_recordPath); }
    // The recorded arguments (without the program) and the password seen in the environment.
    QStringList arguments() const { return lines(QStringLiteral("arg:")); }
    QString environmentPassword() const
    {
        const QStringList values = lines(QStringLiteral("env-password:"));
        return values.isEmpty() ? QString() : values.first();
    }

private:
    QStringList lines(const QString& prefix) const { return recordedLines(m_recordPath, prefix); }
    QString m_recordPath;
};

} // namespace vx::test
