/*
 * Loads an INI file through QSettings into text members and hands them out through getters that
 * convert on demand. loadConfigFile runs one chain of parse calls, and isLoaded is set only when
 * the whole chain succeeded. Each key passes through parseValue, which decrypts users and
 * passwords and records in failure why it refused a key. Getters built on loadedText give an empty
 * text until a load succeeds, and again after a failed reload. Flags and numbers stay text until
 * asked for, so a malformed one does not fail the load.
 */
#include <vireonixservercommon/ConfigReader.h>

#include <commonconfig/StoredPassword.h>

#include <QDebug>
#include <QFileInfo>
#include <QSettings>

ConfigReader::ConfigReader(QString path)
    : QObject(nullptr)
    , configFilePath(std::move(path))
{
}

// Returns at once when already loaded, so later changes to the file are seen only through
// reloadConfigFile. A failed load may leave some members filled with new values; isLoaded stays
// false, and loadedText hides them.
bool ConfigReader::loadConfigFile()
{
    if (isLoaded)
        return true;
    failure.clear();
    const QFileInfo file(configFilePath);
    if (!file.isFile()) {
        qCritical().noquote() << "Config Reader: File not found: " + configFilePath;
        failure = QStringLiteral("the configuration file %1 does not exist").arg(configFilePath);
        return false;
    }
    QSettings settings(configFilePath, QSettings::IniFormat);
    // Checked before any key is read, so that an access or format error is reported as such and
    // not as a missing setting.
    if (!file.isReadable() || settings.status() != QSettings::NoError) {
        failure = QStringLiteral("the configuration file %1 cannot be read").arg(configFilePath);
        qCritical().noquote() << "Config Reader: " + failure;
        return false;
    }
    // The && chain stops at the first key that fails, so failure names that key and no later one
    // overwrites it. With DatabasePort missing, DatabaseUser and the rest are not looked at.
    const bool ok = parseValue(settings, QStringLiteral("DatabaseConfig/DatabaseName"), databaseName)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabaseHostname"), databaseHostname)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabaseDriver"), databaseDriver)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabasePort"), databasePort)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabaseUser"), databaseUser)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabasePassword"), databasePassword)
        && parseValue(settings, QStringLiteral("Distributor/hostname"), distributorHostname)
        && parseValue(settings, QStringLiteral("Distributor/port"), distributorPort)
        && parseValue(settings, QStringLiteral("VireonixServer/FileCachePath"), fileCachePath)
        && parseValue(settings, QStringLiteral("VireonixServer/SpyHost"), spyHost)
        && parseValue(settings, QStringLiteral("VireonixServer/SpyPort"), spyPort)
        && parseStoredConfigValue(settings, QStringLiteral("DatabaseDriver"), storedDatabaseDrivers)
        && parseStoredConfigValue(settings, QStringLiteral("DatabaseHostname"), storedDatabaseHostnames)
        && parseStoredConfigValue(settings, QStringLiteral("DatabasePort"), storedDatabasePorts)
        && parseStoredConfigValue(settings, QStringLiteral("DatabaseName"), storedDatabaseNames)
        && parseStoredConfigValue(settings, QStringLiteral("DatabaseUser"), storedDatabaseUsers)
        && parseStoredConfigValue(settings, QStringLiteral("DatabasePassword"), storedDatabasePasswords)
        && parseStoredConfigValue(settings, QStringLiteral("DatabaseLocation"), storedDatabaseLocations)
        && parseStoredConfigValue(settings, QStringLiteral("TrustServerCertificate"), storedTrustServerCertificates)
        && parseStoredConfigValue(settings, QStringLiteral("UseWindowsAuthentication"), storedUseWindowsAuthentications)
        && parseValue(settings, QStringLiteral("DatabaseConfig/DatabaseLocation"), databaseLocation)
        && parseValue(settings, QStringLiteral("VireonixServer/MarkerSendingTime"), markerSendingTime)
        && parseValue(settings, QStringLiteral("VireonixServer/MarkerSendingInterval"), markerSendingInterval)
        && parseValue(settings, QStringLiteral("HaldenCommonConfig/MaxServerRequestSize"), maxServerRequestSize)
        && parseValue(settings, QStringLiteral("DatabaseConfig/TrustServerCertificate"), trustServerCertificate)
        && parseValue(settings, QStringLiteral("DatabaseConfig/UseWindowsAuthentication"), useWindowsAuthentication);
    if (!ok) {
        qCritical().noquote() << "Config Reader: Parsing the values failed.";
        return false;
    }
    isLoaded = true;
    return true;
}

bool ConfigReader::reloadConfigFile()
{
    // Must be reset first, or loadConfigFile would return true without opening the file. If the
    // load then fails, the old values are not brought back: loadedText answers with empty texts.
    isLoaded = false;
    if (!loadConfigFile()) {
        qWarning().noquote() << "Config Reader:Failed to reload config file";
        return false;
    }
    return true;
}

// Const although it records a reason, since failure is mutable. On false, value is left as it was.
// A key with an empty value counts as present.
bool ConfigReader::parseValue(QSettings& settings, QString key, QString& value) const
{
    if (!settings.contains(key)) {
        qCritical().noquote() << "Config Reader: Failed parsing the of the key: " + key;
        // Both texts go into one arg call, so a "%2" inside the key cannot be taken for a place
        // marker in a second pass.
        failure = QStringLiteral("the setting %1 is missing in %2").arg(key, configFilePath);
        return false;
    }
    const QString text = settings.value(key).toString();
    // Matched by part of the key, so it covers "DatabaseConfig/DatabaseUser" as well as
    // "DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser"; the stored-form check below then
    // applies to the first alone.
    if (key.contains(QLatin1String("DatabaseUser")) || key.contains(QLatin1String("DatabasePassword"))) {
        // The connection's own user and password; a plain one would connect as nobody.
        if (key.startsWith(QLatin1String("DatabaseConfig/")) && !isStoredForm(text)) {
            failure = storedFormRefusal(key);
            qCritical().noquote() << "Config Reader: " + failure;
            return false;
        }
        value = decryptStoredPassword(text);
    }
    else
        value = text;
    return true;
}

bool ConfigReader::parseStoredConfigValue(QSettings& settings, QString key, std::map<int, QString>& values)
{
    // The order fixes the map keys: index 0 is stored under 1, index 1 under 2, index 2 under 3.
    // Swapping two entries would hand callers the settings of another database type.
    static const char* const groups[] = {"DatabaseStoredConfigs/StoredConfigFirebird/",
                                         "DatabaseStoredConfigs/StoredConfigMySQL/",
                                         "DatabaseStoredConfigs/StoredConfigMSSQL/"};
    for (int i = 0; i < 3; ++i) {
        QString value;
        if (!parseValue(settings, QLatin1String(groups[i]) + key, value))
            return false;
        values[i + 1] = value;
    }
    return true;
}

bool ConfigReader::containsTrue(QString text)
{
    // The whole text is compared, so "untrue" and " true" both give false.
    return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString ConfigReader::getDatabaseName() const { return loadedText(databaseName); }
QString ConfigReader::getDatabaseHostname() const { return loadedText(databaseHostname); }
QString ConfigReader::getDatabaseDriver() const { return loadedText(databaseDriver); }
QString ConfigReader::getDatabasePort() const { return loadedText(databasePort); }
QString ConfigReader::getDatabaseUser() const { return loadedText(databaseUser); }
QString ConfigReader::getDatabasePassword() const { return loadedText(databasePassword); }
QString ConfigReader::getDatabaseLocation() const { return loadedText(databaseLocation); }
// While nothing is loaded, loadedText gives an empty text, which containsTrue turns into false.
bool ConfigReader::getTrustServerCertificate() const { return containsTrue(loadedText(trustServerCertificate)); }
bool ConfigReader::getUseWindowsAuthentication() const { return containsTrue(loadedText(useWindowsAuthentication)); }
QString ConfigReader::getDistributorHostname() const { return loadedText(distributorHostname); }
QString ConfigReader::getDistributorPort() const { return loadedText(distributorPort); }
QString ConfigReader::getFileCachePath() const { return loadedText(fileCachePath); }
QString ConfigReader::getSpyHost() const { return loadedText(spyHost); }
QString ConfigReader::getSpyPort() const { return loadedText(spyPort); }

namespace {
std::map<int, bool> flags(const std::map<int, QString>& texts)
{
    std::map<int, bool> out;
    for (const auto& entry : texts)
        out[entry.first] = ConfigReader::containsTrue(entry.second);
    return out;
}
} // namespace

std::map<int, bool> ConfigReader::getStoredTrustServerCertificates() const { return flags(storedTrustServerCertificates); }
std::map<int, bool> ConfigReader::getStoredUseWindowsAuthentications() const { return flags(storedUseWindowsAuthentications); }

// A text that is no number gives 0.0, which a caller cannot tell from a configured 0; "24" gives
// 24.0.
double ConfigReader::getMarkerSendingInterval() const
{
    bool ok = false;
    const double value = markerSendingInterval.toDouble(&ok);
    return ok ? value : 0.0;
}

// Overwrites time in either case: "02:30:00" gives half past two and true, a text that does not
// fit the format gives an invalid QTime and false.
bool ConfigReader::getMarkerSendingTime(QTime& time) const
{
    time = QTime::fromString(markerSendingTime, QStringLiteral("hh:mm:ss"));
    return time.isValid();
}

// toInt fails on text such as "abc" and on numbers beyond the int range such as "3000000000"; both
// give 1000000.
int ConfigReader::getMaxServerRequestSize() const
{
    bool ok = false;
    const int value = maxServerRequestSize.toInt(&ok, 10);
    return ok ? value : 1000000;
}
