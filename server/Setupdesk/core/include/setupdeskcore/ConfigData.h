#pragma once

#include <QString>

#include <map>
#include <memory>

class ConfigReader;
class QWidget;

// Setupdesk's in-memory model of the settings its wizard edits. Owns a reader of the common
// configuration file and never writes a file. Back-end keys: 1 Firebird file, 2 MySQL,
// 3 SQL Server over ODBC. Users and passwords are held in clear text and never logged.
class ConfigData
{
public:
    ConfigData();
    ~ConfigData();
    ConfigData(const ConfigData&) = delete;
    ConfigData& operator=(const ConfigData&) = delete;

    // Loads the common configuration (once; a second call copies the first read) into the
    // fields. False, with every field kept, when the file is missing or lacks a key.
    bool initialize();
    // Reads the file again and copies it into the fields.
    bool reinitialize();
    // Chooses the back end and takes its stored connection values as the current ones.
    void setDatabaseType(int type);
    // True when anything differs from the file's present content or from the given global
    // settings (letter case counts); an unreadable file counts as a change.
    bool hasDataChanged(QString hostName, QString hostPort, QString serverName);
    // Hides a page's identification image and its label.
    static void hideIdentificationWidgets(QWidget* image, QWidget* label);

    QString configFilePath() const { return filePath; }

    int getDatabaseType() const { return databaseType; }
    QString getDatabaseDriver() const { return databaseDriver; }
    QString getDatabaseHost() const { return databaseHost; }
    QString getDatabaseUser() const { return databaseUser; }
    QString getDatabasePassword() const { return databasePassword; }
    QString getDatabasePort() const { return databasePort; }
    QString getDatabaseName() const { return databaseName; }
    bool getTrustServerCertificate() const { return trustServerCertificate; }
    bool getUseWindowsAuthentication() const { return useWindowsAuthentication; }
    void setUseWindowsAuthentication(bool value) { useWindowsAuthentication = value; }
    QString getHostServiceName() const { return hostServiceName; }
    void setHostServiceName(QString value) { hostServiceName = value; }
    QString getHostServicePort() const { return hostServicePort; }
    void setHostServicePort(QString value) { hostServicePort = value; }
    QString getFileCachePath() const { return fileCachePath; }
    void setFileCachePath(QString value) { fileCachePath = value; }
    QString getSpyHost() const { return spyHost; }
    void setSpyHost(QString value) { spyHost = value; }
    QString getSpyPort() const { return spyPort; }
    void setSpyPort(QString value) { spyPort = value; }
    QString getCalculationServerName() const { return calculationServerName; }
    void setCalculationServerName(QString value) { calculationServerName = value; }
    QString getServerUserName() const { return serverUserName; }
    void setServerUserName(QString value) { serverUserName = value; }

    // Stored values; a read needs the entry to exist (after a successful initialize()).
    QString getStoredMySQLDatabaseHostname() const { return storedHostnames.at(2); }
    void setStoredMySQLDatabaseHostname(QString value) { storedHostnames[2] = value; }
    QString getStoredMySQLDatabaseName() const { return storedNames.at(2); }
    void setStoredMySQLDatabaseName(QString value) { storedNames[2] = value; }
    QString getStoredMySQLDatabaseUser() const { return storedUsers.at(2); }
    void setStoredMySQLDatabaseUser(QString value) { storedUsers[2] = value; }
    QString getStoredMySQLDatabasePassword() const { return storedPasswords.at(2); }
    void setStoredMySQLDatabasePassword(QString value) { storedPasswords[2] = value; }
    QString getStoredMySQLDatabasePort() const { return storedPorts.at(2); }
    void setStoredMySQLDatabasePort(QString value) { storedPorts[2] = value; }

    QString getStoredMSSQLDatabaseHostname() const { return storedHostnames.at(3); }
    void setStoredMSSQLDatabaseHostname(QString value) { storedHostnames[3] = value; }
    QString getStoredMSSQLDatabaseName() const { return storedNames.at(3); }
    void setStoredMSSQLDatabaseName(QString value) { storedNames[3] = value; }
    QString getStoredMSSQLDatabaseUser() const { return storedUsers.at(3); }
    void setStoredMSSQLDatabaseUser(QString value) { storedUsers[3] = value; }
    QString getStoredMSSQLDatabasePassword() const { return storedPasswords.at(3); }
    void setStoredMSSQLDatabasePassword(QString value) { storedPasswords[3] = value; }
    void clearStoredMSSQLDatabasePort() { storedPorts[3] = QString(); }
    bool getStoredMSSQLTrustServerCertificate() const { return storedTrustServerCertificates.at(3); }
    void setStoredMSSQLTrustServerCertificate(bool value) { storedTrustServerCertificates[3] = value; }
    bool getStoredMSSQLUseWindowsAuthentication() const { return storedUseWindowsAuthentications.at(3); }
    void setStoredMSSQLUseWindowsAuthentication(bool value) { storedUseWindowsAuthentications[3] = value; }

private:
    QString filePath;
    std::unique_ptr<ConfigReader> reader;
    int databaseType = 0;
    QString databaseDriver;
    QString databaseHost;
    QString databaseUser;
    QString databasePassword;
    QString databasePort;
    QString databaseName;
    QString hostServiceName;
    QString hostServicePort;
    QString fileCachePath;
    QString spyHost;
    QString spyPort;
    QString calculationServerName;
    QString databaseLocation;
    QString serverUserName;
    bool trustServerCertificate = false;
    bool useWindowsAuthentication = true;
    std::map<int, QString> storedLocations;
    std::map<int, QString> storedNames;
    std::map<int, QString> storedHostnames;
    std::map<int, QString> storedUsers;
    std::map<int, QString> storedPasswords;
    std::map<int, QString> storedPorts;
    std::map<int, bool> storedTrustServerCertificates;
    std::map<int, bool> storedUseWindowsAuthentications;
};
