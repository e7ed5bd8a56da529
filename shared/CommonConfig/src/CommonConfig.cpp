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

// The eleven keys of a database configuration under group `Group` (a literal ending in "/").
#define VX_DATABASE_CONFIG_ACCESSOR_BODIES(Prefix, Group) \
    QString get##Prefix##ConnectionName(QSettings& settings) { return textValue(settings, Group "connectionName"); }                                 \
    void set##Prefix##ConnectionName(QSettings& settings, const QString& value) { setTextValue(settings, Group "connectionName", value); }           \
    QString get##Prefix##StorageMode(QSettings& settings) { return textValue(settings, Group "storageMode"); }                                       \
    void set##Prefix##StorageMode(QSettings& settings, const QString& value) { setTextValue(settings, Group "storageMode", value); }                 \
    QString get##Prefix##DatabaseDriver(QSettings& settings) { return textValue(settings, Group "DatabaseDriver"); }                                 \
    void set##Prefix##DatabaseDriver(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabaseDriver", value); }           \
    QString get##Prefix##DatabaseHostname(QSettings& settings) { return textValue(settings, Group "DatabaseHostname"); }                             \
    void set##Prefix##DatabaseHostname(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabaseHostname", value); }       \
    QString get##Prefix##DatabasePort(QSettings& settings) { return textValue(settings, Group "DatabasePort"); }                                     \
    void set##Prefix##DatabasePort(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabasePort", value); }               \
    QString get##Prefix##DatabaseName(QSettings& settings) { return textValue(settings, Group "DatabaseName"); }                                     \
    void set##Prefix##DatabaseName(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabaseName", value); }               \
    QString get##Prefix##DatabaseUser(QSettings& settings) { return textValue(settings, Group "DatabaseUser"); }                                     \
    void set##Prefix##DatabaseUser(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabaseUser", value); }               \
    QString get##Prefix##DatabasePassword(QSettings& settings) { return textValue(settings, Group "DatabasePassword"); }                             \
    void set##Prefix##DatabasePassword(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabasePassword", value); }       \
    QString get##Prefix##DatabaseLocation(QSettings& settings) { return textValue(settings, Group "DatabaseLocation"); }                             \
    void set##Prefix##DatabaseLocation(QSettings& settings, const QString& value) { setTextValue(settings, Group "DatabaseLocation", value); }       \
    bool get##Prefix##TrustServerCertificate(QSettings& settings) { return boolValue(settings, Group "TrustServerCertificate"); }                    \
    void set##Prefix##TrustServerCertificate(QSettings& settings, bool value) { setBoolValue(settings, Group "TrustServerCertificate", value); }     \
    bool get##Prefix##UseWindowsAuthentication(QSettings& settings) { return boolValue(settings, Group "UseWindowsAuthentication"); }                \
    void set##Prefix##UseWindowsAuthentication(QSettings& settings, bool value) { setBoolValue(settings, Group "UseWindowsAuthentication", value); }

VX_DATABASE_CONFIG_ACCESSOR_BODIES(, "DatabaseConfig/")
VX_DATABASE_CONFIG_ACCESSOR_BODIES(StoredFirebird, "DatabaseStoredConfigs/StoredConfigFirebird/")
VX_DATABASE_CONFIG_ACCESSOR_BODIES(StoredMySQL, "DatabaseStoredConfigs/StoredConfigMySQL/")
VX_DATABASE_CONFIG_ACCESSOR_BODIES(StoredMSSQL, "DatabaseStoredConfigs/StoredConfigMSSQL/")

#undef VX_DATABASE_CONFIG_ACCESSOR_BODIES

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
