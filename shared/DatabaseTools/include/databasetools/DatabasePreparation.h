#pragma once

#include <databasetools/MigrationParameters.h>

#include <QString>
#include <QStringList>

struct DBConnectionArgs;
class DatabaseConn;

// Makes sure a database can be used by this version of the system before a program works with
// it: a Firebird file is tested for a writable location and an outdated on-disk structure, a
// server database for reachability and an untrusted certificate; a missing layout is created
// through DatabaseConn, an older one is migrated by the database tool.
//
// The database tool ("Storekeeper" in the program folder, never PATH) is started with
// "-mode 1 -source <value>" (on-disk-structure update) or "-mode 0 -patients all -source <value>
// -target '' -copy" (migration). The password position of a "-source"/"-target" value stays
// empty: the passwords travel in the tool's environment variables VIREONIX_SOURCE_DB_PASSWORD and
// VIREONIX_TARGET_DB_PASSWORD (absent when empty).
class DatabasePreparation
{
public:
    static constexpr int Ready = 0;           // reachable, current layout (possibly just created)
    static constexpr int NotUsable = 1;       // not writable / not reachable / update or tool failed
    static constexpr int LayoutMismatch = 2;  // foreign, unsupported or old layout (no tool allowed)
    static constexpr int UntrustedCertificate = 3; // reachable only with the certificate trusted
    static constexpr int Migrated = 4;        // the database tool migrated it to the current layout

    static const char* const SourcePasswordVariable; // "VIREONIX_SOURCE_DB_PASSWORD"
    static const char* const TargetPasswordVariable; // "VIREONIX_TARGET_DB_PASSWORD"

    // The older layouts a database may carry to be migrated: "2.0", "2.1", "2.2", exactly as written.
    static const QStringList& supportedDatabaseVersions();

    static int prepareAndVerifyDatabase(const DBConnectionArgs& arguments, const QString& montageFile,
                                        QString& schemaVersion, bool mayStartDatabaseTool);
    // 0 or 1; leaves `connector` open on success.
    static int prepareDatabaseFirebird(const DBConnectionArgs& arguments, DatabaseConn* connector);
    // 0, 1 or 3; leaves `connector` open on success (0).
    static int prepareDatabaseMultiUserDatabases(const DBConnectionArgs& arguments, DatabaseConn* connector);

    // File name (in the program folder) of the database tool; "Storekeeper" unless a test points
    // it at a stand-in. A plain file name only.
    static void setDatabaseToolProgramName(const QString& fileName);
    static QString databaseToolProgramName();
};

// Value of a "-source"/"-target" option: "firebird;<file>", "sqlserver;host;name;user;;true|false"
// or "mysql;host;port;name;user;" (password position empty); empty when `args` are not valid.
QString databaseOptionValue(const DBConnectionArgs& args);
// Appends "-source" and the value of `args`.
void addSourceOption(QStringList& arguments, const DBConnectionArgs& args);
// Appends "-patients" ("all" or the id), "-source" value, "-target" value, "-copy".
void addMigrationOptions(QStringList& arguments, const MigrationParameters& parameters);
// ODS version of a Firebird file read with the tool folder "./F2BT/" of the program folder.
QString getODSVersionWithBundledTool(const QString& path);
