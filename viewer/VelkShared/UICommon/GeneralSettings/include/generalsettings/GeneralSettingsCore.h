#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QMap>
#include <QString>

class QSettings;

// One database configuration as the common configuration holds it: the texts exactly as
// stored (user and password in their stored, encrypted form).
struct s_databaseConfig
{
    QString connectionName;
    QString storageMode;    // "singleuser" (Firebird file) or "multiuser" (server)
    QString databaseDriver; // "QIBASE", "QMYSQL" or "ODBC"
    QString databaseHostname;
    QString databasePort;
    QString databaseName;
    QString databaseUser;     // stored form
    QString databasePassword; // stored form
    QString databaseLocation; // Firebird: the file's folder with a trailing "/"
    bool trustServerCertificate = false;
    bool useWindowsAuthentication = false;
};

// The common configuration that the settings dialogs edit. Its leading part is the database in
// use (group DatabaseConfig); storedConfigs holds the last values per back end ("QIBASE",
// "QMYSQL", "ODBC"). Copies are independent of each other.
struct s_globalSettings : s_databaseConfig
{
    QMap<QString, s_databaseConfig> storedConfigs;
    bool downSamplingEnabled = false;
    QString electrodeType;
    int yScaleValue = 0;
    int maximumChannelAllocation = 0;
    int defaultMarkerAlpha = 0;
    int specialMarkerAlpha = 0;
    bool distributorAutoStartUp = false;
    bool distributorIsLocal = false;
    QString distributorHostname;
    QString distributorPort;
    bool isEnglish = false;
    bool isGerman = false;
    // Read only: never written back by the dialogs.
    QString spyHost;
    QString spyPort;
    QString fileCachePath;
    bool isThisMachineServer = false;
};

// <machine data folder>/Velk/<name>.ini: the machine-wide settings file of that base name.
QString machineSettingsFilePath(const QString& name);
// The folder of machineSettingsFilePath(name): <machine data folder>/Velk.
QString dataFolder(const QString& name);

// The connection arguments of the database that the common configuration
// "VireonixCommonConfig_V2_2" names: a Firebird file (DatabaseDriver "QIBASE") with its folder
// DatabaseLocation as host, otherwise the server DatabaseHostname; user and password
// decrypted; valid when the host is not empty.
DBConnectionArgs configuredConnectionArgs();
// The same from an open common configuration.
DBConnectionArgs configuredConnectionArgs(QSettings& settings);

// The eleven keys of DatabaseConfig, or of the stored configuration of `driver` ("QIBASE",
// "QMYSQL", "ODBC"; another driver reads as a new record and writes nothing).
s_databaseConfig readCurrentDatabaseConfig(QSettings& settings);
void writeCurrentDatabaseConfig(QSettings& settings, const s_databaseConfig& config);
s_databaseConfig readStoredDatabaseConfig(QSettings& settings, const QString& driver);
void writeStoredDatabaseConfig(QSettings& settings, const QString& driver, const s_databaseConfig& config);

// The record against the common configuration, in this order: language, distributor, the
// database in use, the three stored configurations, the plot values. The server fields are
// neither read nor written.
void readGlobalSettings(QSettings& settings, s_globalSettings& record);
void writeGlobalSettings(QSettings& settings, const s_globalSettings& record);
