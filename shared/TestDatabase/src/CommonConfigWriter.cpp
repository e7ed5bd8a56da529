#include <testdatabase/CommonConfigWriter.h>

#include <commonconfig/StoredPassword.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace vx::test {

void writeDatabaseConfig(QSettings& s, const DBConnectionArgs& args, bool firebird)
{
    s.setValue("DatabaseConfig/DatabaseDriver", firebird ? "QIBASE" : "QMYSQL");
    s.setValue("DatabaseConfig/DatabaseLocation", firebird ? args.host : QString());
    s.setValue("DatabaseConfig/DatabaseHostname", firebird ? QString() : args.host);
    s.setValue("DatabaseConfig/DatabaseName", args.databaseName);
    s.setValue("DatabaseConfig/DatabasePort", args.port);
    s.setValue("DatabaseConfig/DatabaseUser", encryptStoredPassword(args.user));
    s.setValue("DatabaseConfig/DatabasePassword", encryptStoredPassword(args.password));
    s.setValue("DatabaseConfig/TrustServerCertificate", "false");
    s.setValue("DatabaseConfig/UseWindowsAuthentication", "false");
}

void writeEmptyStoredConfigs(QSettings& s)
{
    for (const char* group : {"StoredConfigFirebird", "StoredConfigMySQL", "StoredConfigMSSQL"})
        for (const char* key : {"DatabaseDriver", "DatabaseHostname", "DatabasePort", "DatabaseName", "DatabaseUser",
                                "DatabasePassword", "DatabaseLocation", "TrustServerCertificate", "UseWindowsAuthentication"})
            s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/%2").arg(QLatin1String(group), QLatin1String(key)), QString());
}

void writeServerConfig(QSettings& s, const ServerConfigValues& values)
{
    s.setValue("Distributor/hostname", "127.0.0.1");
    s.setValue("Distributor/port", values.distributorPort);
    s.setValue("VireonixServer/FileCachePath", values.fileCachePath);
    s.setValue("VireonixServer/SpyHost", values.spyHost);
    s.setValue("VireonixServer/SpyPort", values.spyPort);
    s.setValue("VireonixServer/MarkerSendingTime", "02:00:00");
    s.setValue("VireonixServer/MarkerSendingInterval", "24");
    s.setValue("HaldenCommonConfig/MaxServerRequestSize", "1000000");
}

bool writeConfigFile(const QString& path, const std::function<void(QSettings&)>& fill, QString* error)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    QSettings s(path, QSettings::IniFormat);
    fill(s);
    s.sync();
    if (s.status() != QSettings::NoError) {
        if (error)
            *error = QStringLiteral("cannot write ") + path;
        return false;
    }
    return true;
}

} // namespace vx::test
