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

// DatabaseConfig (DatabaseUser and DatabasePassword hold stored forms, see StoredPassword.h)
QString getConnectionName(QSettings& settings);
void setConnectionName(QSettings& settings, const QString& value);
QString getStorageMode(QSettings& settings);
void setStorageMode(QSettings& settings, const QString& value);
QString getDatabaseDriver(QSettings& settings);
void setDatabaseDriver(QSettings& settings, const QString& value);
QString getDatabaseHostname(QSettings& settings);
void setDatabaseHostname(QSettings& settings, const QString& value);
QString getDatabasePort(QSettings& settings);
void setDatabasePort(QSettings& settings, const QString& value);
QString getDatabaseName(QSettings& settings);
void setDatabaseName(QSettings& settings, const QString& value);
QString getDatabaseUser(QSettings& settings);
void setDatabaseUser(QSettings& settings, const QString& value);
QString getDatabasePassword(QSettings& settings);
void setDatabasePassword(QSettings& settings, const QString& value);
QString getDatabaseLocation(QSettings& settings);
void setDatabaseLocation(QSettings& settings, const QString& value);
bool getTrustServerCertificate(QSettings& settings);
void setTrustServerCertificate(QSettings& settings, bool value);
bool getUseWindowsAuthentication(QSettings& settings);
void setUseWindowsAuthentication(QSettings& settings, bool value);

// DatabaseStoredConfigs/StoredConfigFirebird
QString getStoredFirebirdConnectionName(QSettings& settings);
void setStoredFirebirdConnectionName(QSettings& settings, const QString& value);
QString getStoredFirebirdStorageMode(QSettings& settings);
void setStoredFirebirdStorageMode(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabaseDriver(QSettings& settings);
void setStoredFirebirdDatabaseDriver(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabaseHostname(QSettings& settings);
void setStoredFirebirdDatabaseHostname(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabasePort(QSettings& settings);
void setStoredFirebirdDatabasePort(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabaseName(QSettings& settings);
void setStoredFirebirdDatabaseName(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabaseUser(QSettings& settings);
void setStoredFirebirdDatabaseUser(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabasePassword(QSettings& settings);
void setStoredFirebirdDatabasePassword(QSettings& settings, const QString& value);
QString getStoredFirebirdDatabaseLocation(QSettings& settings);
void setStoredFirebirdDatabaseLocation(QSettings& settings, const QString& value);
bool getStoredFirebirdTrustServerCertificate(QSettings& settings);
void setStoredFirebirdTrustServerCertificate(QSettings& settings, bool value);
bool getStoredFirebirdUseWindowsAuthentication(QSettings& settings);
void setStoredFirebirdUseWindowsAuthentication(QSettings& settings, bool value);

// DatabaseStoredConfigs/StoredConfigMySQL
QString getStoredMySQLConnectionName(QSettings& settings);
void setStoredMySQLConnectionName(QSettings& settings, const QString& value);
QString getStoredMySQLStorageMode(QSettings& settings);
void setStoredMySQLStorageMode(QSettings& settings, const QString& value);
QString getStoredMySQLDatabaseDriver(QSettings& settings);
void setStoredMySQLDatabaseDriver(QSettings& settings, const QString& value);
QString getStoredMySQLDatabaseHostname(QSettings& settings);
void setStoredMySQLDatabaseHostname(QSettings& settings, const QString& value);
QString getStoredMySQLDatabasePort(QSettings& settings);
void setStoredMySQLDatabasePort(QSettings& settings, const QString& value);
QString getStoredMySQLDatabaseName(QSettings& settings);
void setStoredMySQLDatabaseName(QSettings& settings, const QString& value);
QString getStoredMySQLDatabaseUser(QSettings& settings);
void setStoredMySQLDatabaseUser(QSettings& settings, const QString& value);
QString getStoredMySQLDatabasePassword(QSettings& settings);
void setStoredMySQLDatabasePassword(QSettings& settings, const QString& value);
QString getStoredMySQLDatabaseLocation(QSettings& settings);
void setStoredMySQLDatabaseLocation(QSettings& settings, const QString& value);
bool getStoredMySQLTrustServerCertificate(QSettings& settings);
void setStoredMySQLTrustServerCertificate(QSettings& settings, bool value);
bool getStoredMySQLUseWindowsAuthentication(QSettings& settings);
void setStoredMySQLUseWindowsAuthentication(QSettings& settings, bool value);

// DatabaseStoredConfigs/StoredConfigMSSQL
QString getStoredMSSQLConnectionName(QSettings& settings);
void setStoredMSSQLConnectionName(QSettings& settings, const QString& value);
QString getStoredMSSQLStorageMode(QSettings& settings);
void setStoredMSSQLStorageMode(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabaseDriver(QSettings& settings);
void setStoredMSSQLDatabaseDriver(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabaseHostname(QSettings& settings);
void setStoredMSSQLDatabaseHostname(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabasePort(QSettings& settings);
void setStoredMSSQLDatabasePort(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabaseName(QSettings& settings);
void setStoredMSSQLDatabaseName(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabaseUser(QSettings& settings);
void setStoredMSSQLDatabaseUser(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabasePassword(QSettings& settings);
void setStoredMSSQLDatabasePassword(QSettings& settings, const QString& value);
QString getStoredMSSQLDatabaseLocation(QSettings& settings);
void setStoredMSSQLDatabaseLocation(QSettings& settings, const QString& value);
bool getStoredMSSQLTrustServerCertificate(QSettings& settings);
void setStoredMSSQLTrustServerCertificate(QSettings& settings, bool value);
bool getStoredMSSQLUseWindowsAuthentication(QSettings& settings);
void setStoredMSSQLUseWindowsAuthentication(QSettings& settings, bool value);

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
