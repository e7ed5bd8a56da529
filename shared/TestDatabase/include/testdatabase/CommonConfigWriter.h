#pragma once

#include <commonconfig/DBConnectionArgs.h>

#include <QString>

#include <functional>

class QSettings;

namespace vx::test {

// The "DatabaseConfig" group that points the programs at `args`: driver "QIBASE" with the
// file's folder as DatabaseLocation when `firebird`, otherwise "QMYSQL" with the server as
// DatabaseHostname; name and port as they are, user and password in their stored form.
void writeDatabaseConfig(QSettings& settings, const DBConnectionArgs& args, bool firebird);

// The three stored database configurations ("DatabaseStoredConfigs/StoredConfig…"), every key
// present and empty.
void writeEmptyStoredConfigs(QSettings& settings);

// The server programs' keys beside the database: the distributor on the loopback, the file
// cache, the file manager's HTTPS server, the marker upload times and the request size.
struct ServerConfigValues
{
    QString distributorPort;
    QString fileCachePath;
    QString spyHost;
    QString spyPort;
};
void writeServerConfig(QSettings& settings, const ServerConfigValues& values);

// Writes the ini file at `path` anew (its folder made, an old file removed) with what `fill`
// sets. False with `error` when the file cannot be written.
bool writeConfigFile(const QString& path, const std::function<void(QSettings&)>& fill, QString* error = nullptr);

} // namespace vx::test
