// Stand-in for the database tool in the preparation tests. Records its command line and the
// passwords it finds in its environment (VX_FAKE_TOOL_RECORD names the record file) and ends
// with VX_FAKE_TOOL_EXIT (default 0). With "-mode 1" and "-source firebird;<file>" and exit 0 it
// marks the file's header as the current on-disk structure (ODS 12), as a real update would.
// With "-mode 0" and exit 0 it migrates as the real tool does when it works in place: a source
// database of layout 2.0 or 2.1 ("firebird;<file>" or "mysql;host;port;name;user;", the
// password from VIREONIX_SOURCE_DB_PASSWORD) gets layout version 2.2, and when VIREONIX_DATA_DIR
// names a data folder the common configuration's DatabaseConfig is pointed at it.
#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

namespace {

// 0 when the source was raised to layout 2.2 (or needed nothing), 1 on failure.
int migrateInPlace(const QString& source)
{
    const QStringList parts = source.split(QLatin1Char(';'));
    DBConnectionArgs args;
    const bool firebird = parts.value(0) == QLatin1String("firebird");
    if (firebird) {
        const QString file = source.mid(9);
        const int slash = file.lastIndexOf(QLatin1Char('/'));
        args.host = file.left(slash + 1);
        args.databaseName = file.mid(slash + 1);
    } else if (parts.value(0) == QLatin1String("mysql")) {
        args.host = parts.value(1);
        args.port = parts.value(2);
        args.databaseName = parts.value(3);
        args.user = parts.value(4);
        args.password = qEnvironmentVariable("VIREONIX_SOURCE_DB_PASSWORD");
    } else {
        return 1;
    }
    args.valid = !args.host.isEmpty();
    {
        DatabaseConn conn;
        conn.databaseDriver = firebird ? QStringLiteral("QIBASE") : QStringLiteral("QMYSQL");
        if (!conn.openDatabase(args, QStringLiteral("FakeStorekeeperMigration"), true))
            return 1;
        const QString version = conn.readDBVersion();
        QString error;
        if ((version == QLatin1String("2.0") || version == QLatin1String("2.1"))
            && !conn.executeUpdateQuery(QStringLiteral("vireonix_dbVersion"), {QStringLiteral("version")},
                                        {QStringLiteral("2.2")}, QString(), error))
            return 1;
    }
    if (qEnvironmentVariableIsEmpty("VIREONIX_DATA_DIR"))
        return 0;
    auto settings = openCommonSettings();
    setStorageMode(*settings, firebird ? QStringLiteral("singleuser") : QStringLiteral("multiuser"));
    setDatabaseDriver(*settings, firebird ? QStringLiteral("QIBASE") : QStringLiteral("QMYSQL"));
    setDatabaseLocation(*settings, firebird ? args.host : QString());
    setDatabaseHostname(*settings, firebird ? QString() : args.host);
    setDatabasePort(*settings, args.port);
    setDatabaseName(*settings, args.databaseName);
    setDatabaseUser(*settings, encryptStoredPassword(args.user));
    setDatabasePassword(*settings, encryptStoredPassword(args.password));
    settings->sync();
    return settings->status() == QSettings::NoError ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QFile record(qEnvironmentVariable("VX_FAKE_TOOL_RECORD"));
    if (record.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream out(&record);
        for (int i = 1; i < arguments.size(); ++i)
            out << "arg:" << arguments.at(i) << "\n";
        out << "source-password:" << qEnvironmentVariable("VIREONIX_SOURCE_DB_PASSWORD") << "\n";
    }
    const int exitCode = qEnvironmentVariableIntValue("VX_FAKE_TOOL_EXIT");
    const int mode = arguments.indexOf(QStringLiteral("-mode"));
    const int source = arguments.indexOf(QStringLiteral("-source"));
    if (exitCode == 0 && mode > 0 && mode + 1 < arguments.size() && arguments.at(mode + 1) == QLatin1String("1")
        && source > 0 && source + 1 < arguments.size()
        && arguments.at(source + 1).startsWith(QLatin1String("firebird;"))) {
        QFile database(arguments.at(source + 1).mid(9));
        if (!database.open(QIODevice::ReadWrite) || !database.seek(18))
            return 1;
        const char current[2] = {0x0c, static_cast<char>(0x80)};
        database.write(current, 2);
    }
    if (exitCode == 0 && mode > 0 && mode + 1 < arguments.size() && arguments.at(mode + 1) == QLatin1String("0")
        && source > 0 && source + 1 < arguments.size())
        return migrateInPlace(arguments.at(source + 1));
    return exitCode;
}
