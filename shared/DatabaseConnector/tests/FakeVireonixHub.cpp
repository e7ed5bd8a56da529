// Stand-in for the distributor's database-creation mode in the connector's tests.
// Records its command line and whether the password arrived through the environment
// (VX_FAKE_HUB_RECORD names the record file), then creates a minimal layout: the table
// vireonix_dbVersion with the version VX_FAKE_HUB_VERSION (default "2.2"; "none" creates
// nothing). Ends with VX_FAKE_HUB_EXIT (default 0); VX_FAKE_HUB_SLEEP_MS delays the end.
// Writes one line on standard output and one on standard error.
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QCoreApplication>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>
#include <QTextStream>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString password = qEnvironmentVariable(DatabaseConn::PasswordEnvironmentVariable);

    const QString recordPath = qEnvironmentVariable("VX_FAKE_HUB_RECORD");
    if (!recordPath.isEmpty()) {
        QFile record(recordPath);
        if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QTextStream out(&record);
            for (int i = 1; i < arguments.size(); ++i)
                out << "arg:" << arguments.at(i) << "\n";
            out << "env-password:" << password << "\n";
        }
    }
    // Output on both channels, as a real program may write: the connector must keep it out of
    // its caller's own channels.
    std::fputs("FakeVireonixHub: standard output\n", stdout);
    std::fputs("FakeVireonixHub: standard error\n", stderr);
    std::fflush(stdout);

    const int sleepMs = qEnvironmentVariableIntValue("VX_FAKE_HUB_SLEEP_MS");
    if (sleepMs > 0)
        QThread::msleep(static_cast<unsigned long>(sleepMs));

    const int exitCode = qEnvironmentVariableIsSet("VX_FAKE_HUB_EXIT") ? qEnvironmentVariableIntValue("VX_FAKE_HUB_EXIT") : 0;
    const QString version = qEnvironmentVariableIsSet("VX_FAKE_HUB_VERSION")
                                ? qEnvironmentVariable("VX_FAKE_HUB_VERSION")
                                : QStringLiteral("2.2");
    if (version == QLatin1String("none") || arguments.size() < 5)
        return exitCode;

    DBConnectionArgs args;
    DatabaseConn connector;
    const QString backend = arguments.at(2).toLower();
    if (backend == QLatin1String("firebird")) {
        args.host = arguments.at(3);
        args.databaseName = arguments.at(4);
        connector.databaseDriver = QStringLiteral("QIBASE");
    } else if (backend == QLatin1String("mysql") && arguments.size() >= 8) {
        args.host = arguments.at(3);
        args.port = arguments.at(4);
        args.user = arguments.at(5);
        args.password = password;
        args.databaseName = arguments.at(7);
        connector.databaseDriver = QStringLiteral("QMYSQL");
    } else {
        return 3;
    }
    args.valid = !args.host.isEmpty();
    if (!connector.openDatabase(args, QStringLiteral("FakeVireonixHub"), false))
        return 2;
    QSqlQuery query(connector.database);
    QString error;
    if (!connector.executeSelectQuery(
            QStringLiteral("CREATE TABLE vireonix_dbVersion (versionid INTEGER NOT NULL, version VARCHAR(20))"), query,
            error))
        return 2;
    int key = 0;
    if (!connector.executeInsertQuery(QStringLiteral("vireonix_dbVersion"), false, QString(),
                                      {QStringLiteral("versionid"), QStringLiteral("version")}, {1, version}, key, error))
        return 2;
    return exitCode;
}
