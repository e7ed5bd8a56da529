#pragma once

#include <QLocale>
#include <QSettings>
#include <QString>

#include <memory>

// The common configuration shared by every program ("VireonixCommonConfig_V2_2.ini") and the
// viewer's own configuration, both ini files in <machine data folder>/Velk/.
//
// Values are text in the file. Text get: the value, empty when missing. Boolean get: true
// exactly when the text equals "true" in any letter case. Integer get: the text as a decimal
// number, 0 when missing or not a number. Boolean set stores "true"/"false"; integer set
// stores the number. PlotConfig/DownSamplingEnabled is the exception: "1" reads as true, and
// the setter stores 1 or 0.

inline constexpr const char kCommonConfigName[] = "VireonixCommonConfig_V2_2";
inline constexpr const char kViewerConfigName[] = "Vireonix_Viewer_V2_2";

// Absolute path of the folder that holds the file of configuration `configName` (the data
// folder <machine data folder>/Velk, without a trailing "/").
QString commonConfigFolder(const QString& configName = QString::fromLatin1(kCommonConfigName));

// Absolute path of the ini file of configuration `configName` (name without ".ini").
QString commonConfigFilePath(const QString& configName = QString::fromLatin1(kCommonConfigName));

// A settings object (ini format) on <folder>/<configName>.ini. Nothing is read or created
// until a key is used; writes reach the file on sync() or destruction. Owned by the caller;
// never share one between threads.
std::unique_ptr<QSettings> openCommonSettings(const QString& configName = QString::fromLatin1(kCommonConfigName));

// Writes every missing key of the common configuration with its default; an existing key is
// never changed, even when empty. Localisation: when exactly one of isEnglish/isGerman is
// present its complement is added; when neither is, isGerman "true" is written for a German
// system language and isEnglish "true" otherwise. Synchronises the file.
void writeCommonConfigDefaults(QSettings& settings);
// The same with the system language given (for tests and callers that know it).
void writeCommonConfigDefaults(QSettings& settings, QLocale::Language systemLanguage);

// Default of VireonixServer/SpyHost: the file manager's own HTTPS server on this machine.
inline constexpr const char kDefaultSpyHost[] = "https://127.0.0.1";

// ---- accessors, one get and (mostly) one set per key ----

// Localisation
bool getIsEnglish(QSettings& settings);
void setIsEnglish(QSettings& settings, bool value);
bool getIsGerman(QSettings& settings);
void setIsGerman(QSettings& settings, bool value);

// Distributor
bool getDistributorAutoStartUp(QSettings& settings);
void setDistributorAutoStartUp(QSettings& settings, bool value);
bool getDistributorIsLocal(QSettings& settings);
void setDistributorIsLocal(QSettings& settings, bool value);
QString getDistributorHostname(QSettings& settings);
void setDistributorHostname(QSettings& settings, const QString& value);
QString getDistributorPort(QSettings& settings);
void setDistributorPort(QSettings& settings, const QString& value);

// The eleven keys of a database configuration, with accessors get<Prefix><Key> and
// set<Prefix><Key> (the key with its first letter in upper case): DatabaseConfig with an empty
// prefix (getConnectionName, setStorageMode, getDatabaseDriver, ..., getUseWindowsAuthentication),
// DatabaseStoredConfigs/StoredConfigFirebird, .../StoredConfigMySQL and .../StoredConfigMSSQL
// with the prefixes StoredFirebird, StoredMySQL and StoredMSSQL (getStoredMySQLDatabasePort,
// setStoredFirebirdUseWindowsAuthentication, ...). DatabaseUser and DatabasePassword hold
// stored forms (see StoredPassword.h).
#define VX_DATABASE_CONFIG_ACCESSORS(Prefix)                                                                     \
    QString get##Prefix##ConnectionName(QSettings& settings);                                                   \
    void set##Prefix##ConnectionName(QSettings& settings, const QString& value);                                \
    QString get##Prefix##StorageMode(QSettings& settings);                                                      \
    void set##Prefix##StorageMode(QSettings& settings, const QString& value);                                   \
    QString get##Prefix##DatabaseDriver(QSettings& settings);                                                   \
    void set##Prefix##DatabaseDriver(QSettings& settings, const QString& value);                                \
    QString get##Prefix##DatabaseHostname(QSettings& settings);                                                 \
    void set##Prefix##DatabaseHostname(QSettings& settings, const QString& value);                              \
    QString get##Prefix##DatabasePort(QSettings& settings);                                                     \
    void set##Prefix##DatabasePort(QSettings& settings, const QString& value);                                  \
    QString get##Prefix##DatabaseName(QSettings& settings);                                                     \
    void set##Prefix##DatabaseName(QSettings& settings, const QString& value);                                  \
    QString get##Prefix##DatabaseUser(QSettings& settings);                                                     \
    void set##Prefix##DatabaseUser(QSettings& settings, const QString& value);                                  \
    QString get##Prefix##DatabasePassword(QSettings& settings);                                                 \
    void set##Prefix##DatabasePassword(QSettings& settings, const QString& value);                              \
    QString get##Prefix##DatabaseLocation(QSettings& settings);                                                 \
    void set##Prefix##DatabaseLocation(QSettings& settings, const QString& value);                              \
    bool get##Prefix##TrustServerCertificate(QSettings& settings);                                              \
    void set##Prefix##TrustServerCertificate(QSettings& settings, bool value);                                  \
    bool get##Prefix##UseWindowsAuthentication(QSettings& settings);                                            \
    void set##Prefix##UseWindowsAuthentication(QSettings& settings, bool value);

VX_DATABASE_CONFIG_ACCESSORS()               // DatabaseConfig
VX_DATABASE_CONFIG_ACCESSORS(StoredFirebird) // DatabaseStoredConfigs/StoredConfigFirebird
VX_DATABASE_CONFIG_ACCESSORS(StoredMySQL)    // DatabaseStoredConfigs/StoredConfigMySQL
VX_DATABASE_CONFIG_ACCESSORS(StoredMSSQL)    // DatabaseStoredConfigs/StoredConfigMSSQL

#undef VX_DATABASE_CONFIG_ACCESSORS

// PlotConfig
bool getDownSamplingEnabled(QSettings& settings);
void setDownSamplingEnabled(QSettings& settings, bool value);

// PlotConfig/DefaultElectrodeType
QString getDefaultElectrodeType(QSettings& settings);
void setDefaultElectrodeType(QSettings& settings, const QString& value);
int getDefaultYScaleValue(QSettings& settings);
void setDefaultYScaleValue(QSettings& settings, int value);

// PlotConfig
int getMaximumChannelAllocation(QSettings& settings);
void setMaximumChannelAllocation(QSettings& settings, int value);

// PlotConfig/MarkerAlphaValues
int getDefaultMarkerAlpha(QSettings& settings);
void setDefaultMarkerAlpha(QSettings& settings, int value);
int getSpecialMarkerAlpha(QSettings& settings);
void setSpecialMarkerAlpha(QSettings& settings, int value);

// PlotConfig
int getSingleSeizureInterval(QSettings& settings);

// HaldenCommonConfig
int getMaxServerRequestSize(QSettings& settings);

// VireonixServer
QString getSpyHost(QSettings& settings);
QString getSpyPort(QSettings& settings);
QString getServerFileCachePath(QSettings& settings);
bool getIsThisMachineServer(QSettings& settings);
QString getServerHTTPLoggerHost(QSettings& settings);
QString getServerHTTPLoggerPort(QSettings& settings);
