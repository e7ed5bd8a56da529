#pragma once

#include <QString>

struct DBConnectionArgs;

// The rules by which DatabaseConn picks a back end and builds its SQL Server texts.
namespace vx::db {

enum class Backend { Firebird, MySql, SqlServer, Access };

// A driver name ("QIBASE" Firebird, "QMYSQL" MySQL, "ODBC"/"QODBC"/"MSSQL" SQL Server, or an
// Access file for a ".MDB" name) decides; with an empty or unknown one, a name (databaseName,
// else host) ending in ".FDB" means Firebird, ".MDB" Access, a literal IPv4/IPv6 host MySQL and
// any other host SQL Server.
Backend chooseBackend(const DBConnectionArgs& args, const QString& driver);

// The driver a connector uses for `args`: DatabaseConfig/DatabaseDriver of the common
// configuration when `args` name the configured database (same host, name and port), else empty.
QString configuredDriverFor(const DBConnectionArgs& args);

// ";MARS_Connection=yes;Encrypt=<yes|no>;TrustServerCertificate=<yes|no>;"
QString sqlServerOptionTail(bool encrypt, bool trustServerCertificate);

// "Driver={<driver>};Server=<host>;Database=<name>" + tail. Values holding ODBC delimiters
// (";", "{", "}", "=", outer blanks) are written as {value} with "}" doubled, so that a value
// cannot add attributes of its own.
QString sqlServerConnectionText(const QString& odbcDriver, const QString& host, const QString& databaseName,
                                const QString& tail);
QString odbcAttributeValue(const QString& value);

// [name] with every "]" doubled.
QString sqlServerIdentifier(const QString& name);
// "USE [name]"
QString sqlServerUseStatement(const QString& databaseName);
// "ALTER DATABASE [name] SET READ_COMMITTED_SNAPSHOT ON" (CURRENT when the name is empty)
QString sqlServerSnapshotStatement(const QString& databaseName);

// True when a failed open's error text (driver state or message) says that the server's TLS
// certificate was refused: an unknown or self-signed issuer, a failed verification, an expired
// certificate or a host-name mismatch. Such a server is reported as untrusted without a second
// login that would send the credentials to it.
bool isUntrustedCertificateFailure(const QString& errorText);

} // namespace vx::db
