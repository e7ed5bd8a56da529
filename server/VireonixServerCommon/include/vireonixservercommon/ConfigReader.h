#pragma once

#include <QObject>
#include <QString>
#include <QTime>

#include <map>

class QSettings;

// Reader of the common configuration file for the server programs. Reads every key it knows
// once, in one pass, and writes nothing; one missing key fails the whole load. Database users
// and passwords are held decrypted. Stored configurations are keyed 1 Firebird, 2 MySQL,
// 3 SQL Server.
class ConfigReader : public QObject
{
    Q_OBJECT

public:
    explicit ConfigReader(QString configFilePath);

    bool loadConfigFile();
    bool reloadConfigFile();
    bool parseValue(QSettings& settings, QString key, QString& value) const;
    bool parseStoredConfigValue(QSettings& settings, QString key, std::map<int, QString>& values);
    // Exactly "true" in any letter case.
    static bool containsTrue(QString text);

    QString getDatabaseName() const;
    QString getDatabaseHostname() const;
    QString getDatabaseDriver() const;
    QString getDatabasePort() const;
    QString getDatabaseUser() const;
    QString getDatabasePassword() const;
    QString getDatabaseLocation() const;
    bool getTrustServerCertificate() const;
    bool getUseWindowsAuthentication() const;

    QString getDistributorHostname() const;
    QString getDistributorPort() const;
    QString getFileCachePath() const;
    QString getSpyHost() const;
    QString getSpyPort() const;

    std::map<int, QString> getStoredDatabaseHostnames() const { return storedDatabaseHostnames; }
    std::map<int, QString> getStoredDatabaseLocations() const { return storedDatabaseLocations; }
    std::map<int, QString> getStoredDatabaseNames() const { return storedDatabaseNames; }
    std::map<int, QString> getStoredDatabasePasswords() const { return storedDatabasePasswords; }
    std::map<int, QString> getStoredDatabasePorts() const { return storedDatabasePorts; }
    std::map<int, QString> getStoredDatabaseUsers() const { return storedDatabaseUsers; }
    std::map<int, QString> getStoredDatabaseDrivers() const { return storedDatabaseDrivers; }
    std::map<int, bool> getStoredTrustServerCertificates() const;
    std::map<int, bool> getStoredUseWindowsAuthentications() const;

    double getMarkerSendingInterval() const;
    bool getMarkerSendingTime(QTime& time) const;
    int getMaxServerRequestSize() const;

    bool loaded() const { return isLoaded; }
    // Why the last load failed, naming the file and the setting: empty after a successful load.
    QString loadFailure() const { return failure; }

private:
    QString loadedText(const QString& text) const { return isLoaded ? text : QString(); }

    QString configFilePath;
    bool isLoaded = false;
    mutable QString failure;
    QString databaseName;
    QString databaseHostname;
    QString databaseDriver;
    QString databasePort;
    QString databaseUser;
    QString databasePassword;
    QString distributorHostname;
    QString distributorPort;
    QString fileCachePath;
    QString spyHost;
    QString spyPort;
    QString databaseLocation;
    QString markerSendingTime;
    QString markerSendingInterval;
    QString maxServerRequestSize;
    QString trustServerCertificate;
    QString useWindowsAuthentication;
    std::map<int, QString> storedDatabaseDrivers;
    std::map<int, QString> storedDatabaseHostnames;
    std::map<int, QString> storedDatabasePorts;
    std::map<int, QString> storedDatabaseNames;
    std::map<int, QString> storedDatabaseUsers;
    std::map<int, QString> storedDatabasePasswords;
    std::map<int, QString> storedDatabaseLocations;
    std::map<int, QString> storedTrustServerCertificates;
    std::map<int, QString> storedUseWindowsAuthentications;
};
