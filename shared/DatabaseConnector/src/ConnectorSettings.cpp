/*
 * Answers the connector's questions to the common configuration. Every function opens the settings
 * itself and keeps nothing between calls.
 */
#include "ConnectorSettings.h"

#include <databaseconnector/ConnectorRules.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>

namespace vx::db {

namespace {
const char* const kDefaultFirebirdAdminPassword = "plumtiger";
}

QString firebirdAdminPassword()
{
    const auto settings = openCommonSettings();
    const QString stored = settings->value(QLatin1String(kFirebirdAdminPasswordKey)).toString().trimmed();
    if (!stored.isEmpty()) {
        // A stored value that decrypts to an empty text counts as missing and falls through to the
        // default.
        const QString plain = decryptStoredPassword(stored);
        if (!plain.isEmpty())
            return plain;
    }
    return QString::fromLatin1(kDefaultFirebirdAdminPassword);
}

bool sqlServerEncrypt()
{
    const auto settings = openCommonSettings();
    if (!settings->contains(QLatin1String(kSqlServerEncryptKey)))
        return true;
    // A present value must be the word true, in upper or lower case; 1 or yes gives false.
    return settings->value(QLatin1String(kSqlServerEncryptKey))
               .toString()
               .compare(QLatin1String("true"), Qt::CaseInsensitive)
           == 0;
}

bool sqlServerWindowsAuthentication()
{
    const auto settings = openCommonSettings();
    return getUseWindowsAuthentication(*settings);
}

QString configuredDriverFor(const DBConnectionArgs& args)
{
    const auto settings = openCommonSettings();
    const QString driver = getDatabaseDriver(*settings).trimmed();
    if (driver.isEmpty())
        return QString();
    const DBConnectionArgs configured = readDBConnectionArgs(*settings);
    // The configured driver applies to the configured database alone. Host, name and port must
    // match exactly, else the empty result leaves the choice to chooseBackend, which goes by file
    // name and host.
    if (!configured.valid || configured.host != args.host || configured.databaseName != args.databaseName
        || configured.port != args.port)
        return QString();
    return driver;
}

} // namespace vx::db
