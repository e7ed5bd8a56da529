#pragma once

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace vx::test {

// The driver manager's configuration for this process: ODBCSYSINI and ODBCINI point at one
// private folder (the driver manager keeps the first folder it sees, so it is set once per
// process); each write replaces the files' content and moves their time stamps on, so that
// the driver manager reads them again.
class OdbcTestConfig
{
public:
    static OdbcTestConfig& instance()
    {
        static OdbcTestConfig config;
        return config;
    }

    QString folder() const { return m_dir.path(); }

    // odbcinst.ini: one section per driver name (each pointing at `library`).
    void writeDrivers(const QStringList& names, const QString& library = QStringLiteral("/nonexistent/libdriver.so"))
    {
        QString text;
        for (const QString& name : names)
            text += QStringLiteral("[%1]\nDriver=%2\n\n").arg(name, library);
        write(QStringLiteral("odbcinst.ini"), text);
    }

    // odbc.ini (system) and the user file: raw ini text.
    void writeSystemDataSources(const QString& text) { write(QStringLiteral("odbc.ini"), text); }
    void writeUserDataSources(const QString& text) { write(QStringLiteral("user-odbc.ini"), text); }

    static QString mariaDbOdbcLibrary() { return QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so"); }
    static bool mariaDbOdbcAvailable() { return QFile::exists(mariaDbOdbcLibrary()); }

private:
    OdbcTestConfig()
        : m_dir(QDir::tempPath() + QStringLiteral("/vxodbc-XXXXXX"))
    {
        qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
        qputenv("ODBCINI", QFile::encodeName(m_dir.path() + QStringLiteral("/user-odbc.ini")));
        writeDrivers({});
        writeSystemDataSources(QString());
        writeUserDataSources(QString());
    }

    void write(const QString& name, const QString& text)
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            file.write(text.toUtf8());
            file.setFileTime(QDateTime::currentDateTime().addSecs(++m_generation * 2),
                             QFileDevice::FileModificationTime);
        }
    }

    QTemporaryDir m_dir;
    int m_generation = 0;
};

} // namespace vx::test
