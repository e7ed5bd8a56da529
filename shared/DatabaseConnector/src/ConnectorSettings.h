#pragma once

#include <QString>

struct DBConnectionArgs;

// Connector settings from the common configuration (group DatabaseConfig).
namespace vx::db {

inline constexpr const char kFirebirdAdminPasswordKey[] = "DatabaseConfig/FirebirdAdminPassword";
inline constexpr const char kSqlServerEncryptKey[] = "DatabaseConfig/Encrypt";

// Plain Firebird administrator password: the decrypted setting, or the built-in default.
QString firebirdAdminPassword();
// SQL Server "Encrypt": the setting, true when it is missing.
bool sqlServerEncrypt();
// DatabaseConfig/UseWindowsAuthentication.
bool sqlServerWindowsAuthentication();



} // namespace vx::db
