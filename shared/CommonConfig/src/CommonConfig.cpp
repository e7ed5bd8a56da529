#include <commonconfig/CommonConfig.h>

#include <platform/Folders.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString textValue(QSettings& settings, const char* key)
{
    return settings.value(QLatin1String(key)).toString();
}

bool boolValue(QSettings& settings, const char* key)
{
    return textValue(settings, key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int intValue(QSettings& settings, const char* key)
{
    bool ok = false;
    const int value = textValue(settings, key).toInt(&ok);
    return ok ? value : 0;
}

bool downSamplingValue(QSettings& settings, const char* key)
{
    return textValue(settings, key) == QLatin1String("1");
}

void setTextValue(QSettings& settings, const char* key, const QString& value)
{
    settings.setValue(QLatin1String(key), value);
}

void setBoolValue(QSettings& settings, const char* key, bool value)
{
    settings.setValue(QLatin1String(key), value ? QStringLiteral("true") : QStringLiteral("false"));
}

void setIntValue(QSettings& settings, const char* key, int value)
{
    settings.setValue(QLatin1String(key), value);
}

void setDownSamplingValue(QSettings& settings, const char* key, bool value)
{
    settings.setValue(QLatin1String(key), value ? 1 : 0);
}

void writeIfMissing(QSettings& settings, const QString& key, const QString& value)
{
    if (!settings.contains(key))
        settings.setValue(key, value);
}

void writeDatabaseKeys(QSettings& settings, const QString& prefix, const QString& driver,
                       const QString& port, const QString& databaseName, const QString& location)
{
    writeIfMissing(settings, prefix + QStringLiteral("connectionName"), QStringLiteral("GUI"));
    writeIfMissing(settings, prefix + QStringLiteral("storageMode"), QString());
    writeIfMissing(settings, prefix + QStringLiteral("DatabaseDriver"), driver);
    writeIfMissing(settings, prefix + QStringLiteral("DatabaseHostname"), QString());
    writeIfMissing(settings, prefix + QStringLiteral("DatabasePort"), port);
    writeIfMissing(settings, prefix + QStringLiteral("DatabaseName"), databaseName);
    writeIfMissing(settings, prefix + QStringLiteral("DatabaseUser"), QString());
    writeIfMissing(settings, prefix + QStringLiteral("DatabasePassword"), QString());
    writeIfMissing(settings, prefix + QStringLiteral("DatabaseLocation"), location);
    writeIfMissing(settings, prefix + QStringLiteral("TrustServerCertificate"), QStringLiteral("false"));
    writeIfMissing(settings, prefix + QStringLiteral("UseWindowsAuthentication"), QStringLiteral("true"));
}

const char kDefaultDatabaseName[] = "vireonix_V2_2.FDB";

} // namespace

QString commonConfigFilePath(const QString& configName)
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/") + configName + QStringLiteral(".ini");
}

QString commonConfigFolder(const QString& configName)
{
    return QFileInfo(commonConfigFilePath(configName)).absolutePath();
}

std::unique_ptr<QSettings> openCommonSettings(const QString& configName)
{
    return std::make_unique<QSettings>(commonConfigFilePath(configName), QSettings::IniFormat);
}

void writeCommonConfigDefaults(QSettings& settings)
{
    writeCommonConfigDefaults(settings, QLocale::system().language());
}

void writeCommonConfigDefaults(QSettings& settings, QLocale::Language systemLanguage)
{
    // The two language keys are complements of each other.
    const QString englishKey = QStringLiteral("Localisation/isEnglish");
    const QString germanKey = QStringLiteral("Localisation/isGerman");
    const bool hasEnglish = settings.contains(englishKey);
    const bool hasGerman = settings.contains(germanKey);
    const auto complement = [](bool value) { return value ? QStringLiteral("false") : QStringLiteral("true"); };
    if (hasEnglish && !hasGerman)
        settings.setValue(germanKey, complement(getIsEnglish(settings)));
    else if (hasGerman && !hasEnglish)
        settings.setValue(englishKey, complement(getIsGerman(settings)));
    else if (!hasEnglish && !hasGerman)
        settings.setValue(systemLanguage == QLocale::German ? germanKey : englishKey, QStringLiteral("true"));

    writeIfMissing(settings, QStringLiteral("Distributor/autoStartUp"), QStringLiteral("true"));
    writeIfMissing(settings, QStringLiteral("Distributor/isLocal"), QStringLiteral("true"));
    writeIfMissing(settings, QStringLiteral("Distributor/hostname"), QStringLiteral("127.0.0.1"));
    writeIfMissing(settings, QStringLiteral("Distributor/port"), QStringLiteral("7070"));

    const QString name = QLatin1String(kDefaultDatabaseName);
    writeDatabaseKeys(settings, QStringLiteral("DatabaseConfig/"), QStringLiteral("QIBASE"), QString(), name, QString());
    const QString stored = QStringLiteral("DatabaseStoredConfigs/");
    writeDatabaseKeys(settings, stored + QStringLiteral("StoredConfigFirebird/"), QStringLiteral("QIBASE"),
                      QString(), name, commonConfigFolder(QString::fromLatin1(kCommonConfigName)));
    writeDatabaseKeys(settings, stored + QStringLiteral("StoredConfigMySQL/"), QStringLiteral("QMYSQL"),
                      QStringLiteral("3306"), QString(), QString());
    writeDatabaseKeys(settings, stored + QStringLiteral("StoredConfigMSSQL/"), QStringLiteral("ODBC"),
                      QString(), QString(), QString());

    writeIfMissing(settings, QStringLiteral("PlotConfig/DownSamplingEnabled"), QStringLiteral("1"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/DefaultElectrodeType/ElectrodeType"), QStringLiteral("EEG"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/DefaultElectrodeType/yscaleVal"), QStringLiteral("70"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/MaximumChannelAllocation"), QStringLiteral("260"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/MarkerAlphaValues/DefaultMarkerState"), QStringLiteral("160"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/MarkerAlphaValues/SpecialMarkerState"), QStringLiteral("60"));
    writeIfMissing(settings, QStringLiteral("PlotConfig/SingleSeizureInterval"), QStringLiteral("60"));

    writeIfMissing(settings, QStringLiteral("HaldenCommonConfig/MaxServerRequestSize"), QStringLiteral("1000000"));

    writeIfMissing(settings, QStringLiteral("VireonixServer/SpyHost"), QLatin1String(kDefaultSpyHost));
    writeIfMissing(settings, QStringLiteral("VireonixServer/SpyPort"), QStringLiteral("8443"));
    writeIfMissing(settings, QStringLiteral("VireonixServer/FileCachePath"), QString());
    writeIfMissing(settings, QStringLiteral("VireonixServer/IsThisMachineServer"), QStringLiteral("false"));
    writeIfMissing(settings, QStringLiteral("VireonixServer/ServerHTTPLoggerHost"), QString());
    writeIfMissing(settings, QStringLiteral("VireonixServer/ServerHTTPLoggerPort"), QString());
    writeIfMissing(settings, QStringLiteral("VireonixServer/MarkerSendingTime"), QStringLiteral("01:00:00"));
    writeIfMissing(settings, QStringLiteral("VireonixServer/MarkerSendingInterval"), QStringLiteral("24"));

    settings.sync();
}

// ---- accessors ----

// Localisation
bool getIsEnglish(QSettings& settings) { return boolValue(settings, "Localisation/isEnglish"); }
void setIsEnglish(QSettings& settings, bool value) { setBoolValue(settings, "Localisation/isEnglish", value); }
bool getIsGerman(QSettings& settings) { return boolValue(settings, "Localisation/isGerman"); }
void setIsGerman(QSettings& settings, bool value) { setBoolValue(settings, "Localisation/isGerman", value); }

// Distributor
bool getDistributorAutoStartUp(QSettings& settings) { return boolValue(settings, "Distributor/autoStartUp"); }
void setDistributorAutoStartUp(QSettings& settings, bool value) { setBoolValue(settings, "Distributor/autoStartUp", value); }
bool getDistributorIsLocal(QSettings& settings) { return boolValue(settings, "Distributor/isLocal"); }
void setDistributorIsLocal(QSettings& settings, bool value) { setBoolValue(settings, "Distributor/isLocal", value); }
QString getDistributorHostname(QSettings& settings) { return textValue(settings, "Distributor/hostname"); }
void setDistributorHostname(QSettings& settings, const QString& value) { setTextValue(settings, "Distributor/hostname", value); }
QString getDistributorPort(QSettings& settings) { return textValue(settings, "Distributor/port"); }
void setDistributorPort(QSettings& settings, const QString& value) { setTextValue(settings, "Distributor/port", value); }

// DatabaseConfig
QString getConnectionName(QSettings& settings) { return textValue(settings, "DatabaseConfig/connectionName"); }
void setConnectionName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/connectionName", value); }
QString getStorageMode(QSettings& settings) { return textValue(settings, "DatabaseConfig/storageMode"); }
void setStorageMode(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/storageMode", value); }
QString getDatabaseDriver(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabaseDriver"); }
void setDatabaseDriver(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabaseDriver", value); }
QString getDatabaseHostname(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabaseHostname"); }
void setDatabaseHostname(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabaseHostname", value); }
QString getDatabasePort(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabasePort"); }
void setDatabasePort(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabasePort", value); }
QString getDatabaseName(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabaseName"); }
void setDatabaseName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabaseName", value); }
QString getDatabaseUser(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabaseUser"); }
void setDatabaseUser(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabaseUser", value); }
QString getDatabasePassword(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabasePassword"); }
void setDatabasePassword(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabasePassword", value); }
QString getDatabaseLocation(QSettings& settings) { return textValue(settings, "DatabaseConfig/DatabaseLocation"); }
void setDatabaseLocation(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseConfig/DatabaseLocation", value); }
bool getTrustServerCertificate(QSettings& settings) { return boolValue(settings, "DatabaseConfig/TrustServerCertificate"); }
void setTrustServerCertificate(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseConfig/TrustServerCertificate", value); }
bool getUseWindowsAuthentication(QSettings& settings) { return boolValue(settings, "DatabaseConfig/UseWindowsAuthentication"); }
void setUseWindowsAuthentication(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseConfig/UseWindowsAuthentication", value); }

// DatabaseStoredConfigs/StoredConfigFirebird
QString getStoredFirebirdConnectionName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/connectionName"); }
void setStoredFirebirdConnectionName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/connectionName", value); }
QString getStoredFirebirdStorageMode(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/storageMode"); }
void setStoredFirebirdStorageMode(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/storageMode", value); }
QString getStoredFirebirdDatabaseDriver(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseDriver"); }
void setStoredFirebirdDatabaseDriver(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseDriver", value); }
QString getStoredFirebirdDatabaseHostname(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseHostname"); }
void setStoredFirebirdDatabaseHostname(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseHostname", value); }
QString getStoredFirebirdDatabasePort(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabasePort"); }
void setStoredFirebirdDatabasePort(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabasePort", value); }
QString getStoredFirebirdDatabaseName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseName"); }
void setStoredFirebirdDatabaseName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseName", value); }
QString getStoredFirebirdDatabaseUser(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseUser"); }
void setStoredFirebirdDatabaseUser(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseUser", value); }
QString getStoredFirebirdDatabasePassword(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabasePassword"); }
void setStoredFirebirdDatabasePassword(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabasePassword", value); }
QString getStoredFirebirdDatabaseLocation(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseLocation"); }
void setStoredFirebirdDatabaseLocation(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseLocation", value); }
bool getStoredFirebirdTrustServerCertificate(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/TrustServerCertificate"); }
void setStoredFirebirdTrustServerCertificate(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/TrustServerCertificate", value); }
bool getStoredFirebirdUseWindowsAuthentication(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/UseWindowsAuthentication"); }
void setStoredFirebirdUseWindowsAuthentication(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigFirebird/UseWindowsAuthentication", value); }

// DatabaseStoredConfigs/StoredConfigMySQL
QString getStoredMySQLConnectionName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/connectionName"); }
void setStoredMySQLConnectionName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/connectionName", value); }
QString getStoredMySQLStorageMode(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/storageMode"); }
void setStoredMySQLStorageMode(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/storageMode", value); }
QString getStoredMySQLDatabaseDriver(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseDriver"); }
void setStoredMySQLDatabaseDriver(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseDriver", value); }
QString getStoredMySQLDatabaseHostname(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname"); }
void setStoredMySQLDatabaseHostname(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", value); }
QString getStoredMySQLDatabasePort(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort"); }
void setStoredMySQLDatabasePort(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort", value); }
QString getStoredMySQLDatabaseName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName"); }
void setStoredMySQLDatabaseName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", value); }
QString getStoredMySQLDatabaseUser(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser"); }
void setStoredMySQLDatabaseUser(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", value); }
QString getStoredMySQLDatabasePassword(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword"); }
void setStoredMySQLDatabasePassword(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword", value); }
QString getStoredMySQLDatabaseLocation(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseLocation"); }
void setStoredMySQLDatabaseLocation(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseLocation", value); }
bool getStoredMySQLTrustServerCertificate(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/TrustServerCertificate"); }
void setStoredMySQLTrustServerCertificate(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/TrustServerCertificate", value); }
bool getStoredMySQLUseWindowsAuthentication(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/UseWindowsAuthentication"); }
void setStoredMySQLUseWindowsAuthentication(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigMySQL/UseWindowsAuthentication", value); }

// DatabaseStoredConfigs/StoredConfigMSSQL
QString getStoredMSSQLConnectionName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/connectionName"); }
void setStoredMSSQLConnectionName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/connectionName", value); }
QString getStoredMSSQLStorageMode(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/storageMode"); }
void setStoredMSSQLStorageMode(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/storageMode", value); }
QString getStoredMSSQLDatabaseDriver(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseDriver"); }
void setStoredMSSQLDatabaseDriver(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseDriver", value); }
QString getStoredMSSQLDatabaseHostname(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseHostname"); }
void setStoredMSSQLDatabaseHostname(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseHostname", value); }
QString getStoredMSSQLDatabasePort(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePort"); }
void setStoredMSSQLDatabasePort(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePort", value); }
QString getStoredMSSQLDatabaseName(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseName"); }
void setStoredMSSQLDatabaseName(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseName", value); }
QString getStoredMSSQLDatabaseUser(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseUser"); }
void setStoredMSSQLDatabaseUser(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseUser", value); }
QString getStoredMSSQLDatabasePassword(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePassword"); }
void setStoredMSSQLDatabasePassword(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePassword", value); }
QString getStoredMSSQLDatabaseLocation(QSettings& settings) { return textValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseLocation"); }
void setStoredMSSQLDatabaseLocation(QSettings& settings, const QString& value) { setTextValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseLocation", value); }
bool getStoredMSSQLTrustServerCertificate(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/TrustServerCertificate"); }
void setStoredMSSQLTrustServerCertificate(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/TrustServerCertificate", value); }
bool getStoredMSSQLUseWindowsAuthentication(QSettings& settings) { return boolValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/UseWindowsAuthentication"); }
void setStoredMSSQLUseWindowsAuthentication(QSettings& settings, bool value) { setBoolValue(settings, "DatabaseStoredConfigs/StoredConfigMSSQL/UseWindowsAuthentication", value); }

// PlotConfig
bool getDownSamplingEnabled(QSettings& settings) { return downSamplingValue(settings, "PlotConfig/DownSamplingEnabled"); }
void setDownSamplingEnabled(QSettings& settings, bool value) { setDownSamplingValue(settings, "PlotConfig/DownSamplingEnabled", value); }

// PlotConfig/DefaultElectrodeType
QString getDefaultElectrodeType(QSettings& settings) { return textValue(settings, "PlotConfig/DefaultElectrodeType/ElectrodeType"); }
void setDefaultElectrodeType(QSettings& settings, const QString& value) { setTextValue(settings, "PlotConfig/DefaultElectrodeType/ElectrodeType", value); }
int getDefaultYScaleValue(QSettings& settings) { return intValue(settings, "PlotConfig/DefaultElectrodeType/yscaleVal"); }
void setDefaultYScaleValue(QSettings& settings, int value) { setIntValue(settings, "PlotConfig/DefaultElectrodeType/yscaleVal", value); }

// PlotConfig
int getMaximumChannelAllocation(QSettings& settings) { return intValue(settings, "PlotConfig/MaximumChannelAllocation"); }
void setMaximumChannelAllocation(QSettings& settings, int value) { setIntValue(settings, "PlotConfig/MaximumChannelAllocation", value); }

// PlotConfig/MarkerAlphaValues
int getDefaultMarkerAlpha(QSettings& settings) { return intValue(settings, "PlotConfig/MarkerAlphaValues/DefaultMarkerState"); }
void setDefaultMarkerAlpha(QSettings& settings, int value) { setIntValue(settings, "PlotConfig/MarkerAlphaValues/DefaultMarkerState", value); }
int getSpecialMarkerAlpha(QSettings& settings) { return intValue(settings, "PlotConfig/MarkerAlphaValues/SpecialMarkerState"); }
void setSpecialMarkerAlpha(QSettings& settings, int value) { setIntValue(settings, "PlotConfig/MarkerAlphaValues/SpecialMarkerState", value); }

// PlotConfig
int getSingleSeizureInterval(QSettings& settings) { return intValue(settings, "PlotConfig/SingleSeizureInterval"); }

// HaldenCommonConfig
int getMaxServerRequestSize(QSettings& settings) { return intValue(settings, "HaldenCommonConfig/MaxServerRequestSize"); }

// VireonixServer
QString getSpyHost(QSettings& settings) { return textValue(settings, "VireonixServer/SpyHost"); }
QString getSpyPort(QSettings& settings) { return textValue(settings, "VireonixServer/SpyPort"); }
QString getServerFileCachePath(QSettings& settings) { return textValue(settings, "VireonixServer/FileCachePath"); }
bool getIsThisMachineServer(QSettings& settings) { return boolValue(settings, "VireonixServer/IsThisMachineServer"); }
QString getServerHTTPLoggerHost(QSettings& settings) { return textValue(settings, "VireonixServer/ServerHTTPLoggerHost"); }
QString getServerHTTPLoggerPort(QSettings& settings) { return textValue(settings, "VireonixServer/ServerHTTPLoggerPort"); }
