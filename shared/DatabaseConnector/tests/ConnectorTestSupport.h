#pragma once

#include <databaseconnector/DatabaseConn.h>

#include <QFile>
#include <QSqlQuery>
#include <QStringList>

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
