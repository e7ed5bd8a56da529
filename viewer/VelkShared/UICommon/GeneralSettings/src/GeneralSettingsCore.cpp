/*
 * Copies the application's settings between a QSettings object and plain records, and builds the
 * paths of the machine-wide ini files. Two macros paste a prefix into accessor names and so
 * produce the readers and writers for the current database connection and for the stored one of
 * each back end. readGlobalSettings() and writeGlobalSettings() join these with the remaining
 * values and have to cover the same fields. configuredConnectionArgs() takes another path and
 * turns the current connection into arguments for opening the database. Functions that are handed
 * a QSettings leave opening and syncing to their caller.
 */
#include <generalsettings/GeneralSettingsCore.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <platform/Folders.h>

#include <QSettings>

QString machineSettingsFilePath(const QString& name)
{
    return dataFolder(name) + QLatin1Char('/') + name + QStringLiteral(".ini");
}

// The argument is ignored, so every name gets the same folder; a caller passing "Temp" gets no
// folder of its own.
QString dataFolder(const QString& /*name*/)
{
    return vx::machineDataFolder() + QStringLiteral("/Velk");
}

// Opens the common settings under the default name and leaves the work to the overload, which a
// caller with settings already open can use directly.
DBConnectionArgs configuredConnectionArgs()
{
    auto settings = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    return configuredConnectionArgs(*settings);
}

DBConnectionArgs configuredConnectionArgs(QSettings& settings)
{
    DBConnectionArgs args;
    args.databaseName = getDatabaseName(settings).trimmed();
    // For Firebird the database location takes the place of the host name in args.host. The driver
    // name is trimmed and compared without regard to case, so " qibase " is recognised too.
    const bool firebird = getDatabaseDriver(settings).trimmed().compare(QLatin1String("QIBASE"), Qt::CaseInsensitive) == 0;
    args.host = firebird ? getDatabaseLocation(settings).trimmed() : getDatabaseHostname(settings).trimmed();
    args.port = getDatabasePort(settings).trimmed();
    // User and password are trimmed before decryption, so that blanks around the stored text do
    // not get into it. The decrypted result is not trimmed, which keeps blanks that belong to a
    // password.
    args.user = decryptStoredPassword(getDatabaseUser(settings).trimmed());
    args.password = decryptStoredPassword(getDatabasePassword(settings).trimmed());
    args.trustServerCertificate = getTrustServerCertificate(settings);
    // Fixed here and not read from the settings, so each caller gets the fallback switched on.
    args.windowsAuthenticationFallback = true;
    // Validity depends on the host alone, which for Firebird means the location; an empty database
    // name, user or port does not clear it.
    args.valid = !args.host.isEmpty();
    return args;
}

// Expands to a complete block with its own return, so it can be a whole function body or the
// statement after an if. It needs a variable called settings in scope. The prefix goes between
// "get" and the field name: StoredMySQL gives getStoredMySQLDatabaseName(). A new field of
// s_databaseConfig has to be added here and in VX_WRITE_CONFIG, or it is lost between reading and
// writing.
#define VX_READ_CONFIG(Prefix)                                                                                      \
    {                                                                                                               \
        s_databaseConfig c;                                                                                         \
        c.connectionName = get##Prefix##ConnectionName(settings);                                                   \
        c.storageMode = get##Prefix##StorageMode(settings);                                                         \
        c.databaseDriver = get##Prefix##DatabaseDriver(settings);                                                   \
        c.databaseHostname = get##Prefix##DatabaseHostname(settings);                                               \
        c.databasePort = get##Prefix##DatabasePort(settings);                                                       \
        c.databaseName = get##Prefix##DatabaseName(settings);                                                       \
        c.databaseUser = get##Prefix##DatabaseUser(settings);                                                       \
        c.databasePassword = get##Prefix##DatabasePassword(settings);                                               \
        c.databaseLocation = get##Prefix##DatabaseLocation(settings);                                               \
        c.trustServerCertificate = get##Prefix##TrustServerCertificate(settings);                                   \
        c.useWindowsAuthentication = get##Prefix##UseWindowsAuthentication(settings);                               \
        return c;                                                                                                   \
    }

// Needs settings and c in scope. The return at the end leaves the enclosing function, which is why
// the driver tests that use it have no else.
#define VX_WRITE_CONFIG(Prefix)                                                                                     \
    {                                                                                                               \
        set##Prefix##ConnectionName(settings, c.connectionName);                                                    \
        set##Prefix##StorageMode(settings, c.storageMode);                                                          \
        set##Prefix##DatabaseDriver(settings, c.databaseDriver);                                                    \
        set##Prefix##DatabaseHostname(settings, c.databaseHostname);                                                \
        set##Prefix##DatabasePort(settings, c.databasePort);                                                        \
        set##Prefix##DatabaseName(settings, c.databaseName);                                                        \
        set##Prefix##DatabaseUser(settings, c.databaseUser);                                                        \
        set##Prefix##DatabasePassword(settings, c.databasePassword);                                                \
        set##Prefix##DatabaseLocation(settings, c.databaseLocation);                                                \
        set##Prefix##TrustServerCertificate(settings, c.trustServerCertificate);                                    \
        set##Prefix##UseWindowsAuthentication(settings, c.useWindowsAuthentication);                                \
        return;                                                                                                     \
    }

// With an empty argument nothing is pasted in, so the accessors are the plain ones such as
// getDatabaseName(), which belong to the current connection.
s_databaseConfig readCurrentDatabaseConfig(QSettings& settings)
VX_READ_CONFIG()

void writeCurrentDatabaseConfig(QSettings& settings, const s_databaseConfig& c)
VX_WRITE_CONFIG()

s_databaseConfig readStoredDatabaseConfig(QSettings& settings, const QString& driver)
{
    // Driver names must match exactly here, including case, unlike in configuredConnectionArgs().
    // An unknown driver gives a default-constructed record and no error.
    if (driver == QLatin1String("QIBASE"))
        VX_READ_CONFIG(StoredFirebird)
    if (driver == QLatin1String("QMYSQL"))
        VX_READ_CONFIG(StoredMySQL)
    if (driver == QLatin1String("ODBC"))
        VX_READ_CONFIG(StoredMSSQL)
    return s_databaseConfig();
}

void writeStoredDatabaseConfig(QSettings& settings, const QString& driver, const s_databaseConfig& c)
{
    // For an unknown driver none of the tests applies and nothing is written.
    if (driver == QLatin1String("QIBASE"))
        VX_WRITE_CONFIG(StoredFirebird)
    if (driver == QLatin1String("QMYSQL"))
        VX_WRITE_CONFIG(StoredMySQL)
    if (driver == QLatin1String("ODBC"))
        VX_WRITE_CONFIG(StoredMSSQL)
}

#undef VX_READ_CONFIG
#undef VX_WRITE_CONFIG

namespace {
// These strings are both the driver names and the keys of storedConfigs. An entry added here also
// needs a branch in the two stored-config functions; otherwise reading gives a default record and
// writing drops it.
const char* const kBackEnds[] = {"QIBASE", "QMYSQL", "ODBC"};
}

void readGlobalSettings(QSettings& settings, s_globalSettings& record)
{
    record.isEnglish = getIsEnglish(settings);
    record.isGerman = getIsGerman(settings);
    record.distributorAutoStartUp = getDistributorAutoStartUp(settings);
    record.distributorIsLocal = getDistributorIsLocal(settings);
    record.distributorHostname = getDistributorHostname(settings);
    record.distributorPort = getDistributorPort(settings);
    // The cast limits the assignment to the base part of the record, so the fields read above and
    // the stored configurations are left alone.
    static_cast<s_databaseConfig&>(record) = readCurrentDatabaseConfig(settings);
    for (const char* driver : kBackEnds)
        record.storedConfigs[QLatin1String(driver)] = readStoredDatabaseConfig(settings, QLatin1String(driver));
    record.downSamplingEnabled = getDownSamplingEnabled(settings);
    record.electrodeType = getDefaultElectrodeType(settings);
    record.yScaleValue = getDefaultYScaleValue(settings);
    record.maximumChannelAllocation = getMaximumChannelAllocation(settings);
    record.defaultMarkerAlpha = getDefaultMarkerAlpha(settings);
    record.specialMarkerAlpha = getSpecialMarkerAlpha(settings);
}

void writeGlobalSettings(QSettings& settings, const s_globalSettings& record)
{
    setIsEnglish(settings, record.isEnglish);
    setIsGerman(settings, record.isGerman);
    setDistributorAutoStartUp(settings, record.distributorAutoStartUp);
    setDistributorIsLocal(settings, record.distributorIsLocal);
    setDistributorHostname(settings, record.distributorHostname);
    setDistributorPort(settings, record.distributorPort);
    writeCurrentDatabaseConfig(settings, record);
    // value() returns a default-constructed record for a driver without an entry, and that would
    // replace what the settings hold for it. A record should therefore be filled by
    // readGlobalSettings() before it is changed and written back.
    for (const char* driver : kBackEnds)
        writeStoredDatabaseConfig(settings, QLatin1String(driver), record.storedConfigs.value(QLatin1String(driver)));
    setDownSamplingEnabled(settings, record.downSamplingEnabled);
    setMaximumChannelAllocation(settings, record.maximumChannelAllocation);
    setDefaultElectrodeType(settings, record.electrodeType);
    setDefaultYScaleValue(settings, record.yScaleValue);
    setDefaultMarkerAlpha(settings, record.defaultMarkerAlpha);
    setSpecialMarkerAlpha(settings, record.specialMarkerAlpha);
}
