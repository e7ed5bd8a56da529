#include <setupdeskcore/ConfigData.h>

#include <vireonixservercommon/ConfigReader.h>

#include <platform/Folders.h>

#include <QDebug>

namespace {

QString commonConfigPath()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/") + QStringLiteral("VireonixCommonConfig_V2_2")
        + QStringLiteral(".ini");
}

QString flag(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

ConfigData::ConfigData()
    : filePath(commonConfigPath())
    , reader(std::make_unique<ConfigReader>(filePath))
{
}

ConfigData::~ConfigData() = default;

bool ConfigData::initialize()
{
    qInfo().noquote() << "Initializing config data.";
    if (!reader->loadConfigFile())
        return false;
    databaseDriver = reader->getDatabaseDriver();
    databaseHost = reader->getDatabaseHostname();
    databaseUser = reader->getDatabaseUser();
    databasePassword = reader->getDatabasePassword();
    databasePort = reader->getDatabasePort();
    databaseName = reader->getDatabaseName();
    databaseLocation = reader->getDatabaseLocation();
    spyHost = reader->getSpyHost();
    spyPort = reader->getSpyPort();
    trustServerCertificate = reader->getTrustServerCertificate();
    useWindowsAuthentication = reader->getUseWindowsAuthentication();
    storedLocations = reader->getStoredDatabaseLocations();
    storedNames = reader->getStoredDatabaseNames();
    storedHostnames = reader->getStoredDatabaseHostnames();
    storedUsers = reader->getStoredDatabaseUsers();
    storedPasswords = reader->getStoredDatabasePasswords();
    storedPorts = reader->getStoredDatabasePorts();
    storedTrustServerCertificates = reader->getStoredTrustServerCertificates();
    storedUseWindowsAuthentications = reader->getStoredUseWindowsAuthentications();
    fileCachePath = reader->getFileCachePath();
    return true;
}

bool ConfigData::reinitialize()
{
    if (!reader->reloadConfigFile())
        return false;
    initialize();
    return true;
}

void ConfigData::setDatabaseType(int type)
{
    databaseType = type;
    if (type == 1) {
        databaseDriver = QStringLiteral("QIBASE");
        databaseHost = storedLocations[1];
        trustServerCertificate = false;
    } else if (type == 2) {
        databaseDriver = QStringLiteral("QMYSQL");
        databaseHost = storedHostnames[2];
        trustServerCertificate = false;
    } else {
        databaseDriver = QStringLiteral("ODBC");
        databaseHost = storedHostnames[type];
        trustServerCertificate = storedTrustServerCertificates[type];
    }
    databaseUser = storedUsers[type];
    databasePassword = storedPasswords[type];
    databasePort = storedPorts[type];
    databaseName = storedNames[type];
}

bool ConfigData::hasDataChanged(QString hostName, QString hostPort, QString serverName)
{
    ConfigReader current(filePath);
    if (!current.loadConfigFile())
        return true;
    const bool changed = databaseDriver != current.getDatabaseDriver()
        || databaseUser != current.getDatabaseUser() || databasePassword != current.getDatabasePassword()
        || databasePort != current.getDatabasePort() || databaseName != current.getDatabaseName()
        || fileCachePath != current.getFileCachePath() || hostServiceName != hostName
        || hostServicePort != hostPort || calculationServerName != serverName
        || databaseLocation != current.getDatabaseLocation() || spyHost != current.getSpyHost()
        || spyPort != current.getSpyPort() || trustServerCertificate != current.getTrustServerCertificate()
        || useWindowsAuthentication != current.getUseWindowsAuthentication();
    if (changed)
        return true;

    const QString sep = QStringLiteral("\\n");
    QString text;
    text += QStringLiteral("DB driver: ") + databaseDriver + sep;
    text += QStringLiteral("DB username: encrypted_value ") + sep;
    text += QStringLiteral("DB password: encrypted_value ") + sep;
    text += QStringLiteral("DB port: ") + databasePort + sep;
    text += QStringLiteral("DB name: ") + databaseName + sep;
    text += QStringLiteral("File location: ") + fileCachePath + sep;
    text += QStringLiteral("Halden host: ") + hostServiceName + sep;
    text += QStringLiteral("Halden port: ") + hostServicePort + sep;
    text += QStringLiteral("Server name: ") + calculationServerName + sep;
    text += QStringLiteral("DB location: ") + databaseLocation + sep;
    text += QStringLiteral("Server host: ") + spyHost + sep;
    text += QStringLiteral("Server port: ") + spyPort + sep;
    text += QStringLiteral("TrustServerCertificate Configuration: ") + flag(trustServerCertificate) + sep;
    text += QStringLiteral("UseWindowsAuthentication Configuration: ") + flag(useWindowsAuthentication) + sep;
    qInfo().noquote() << "The following configuration entries were found to be unchanged: " + text;
    return false;
}
