#pragma once

#include <QString>

#include <functional>

class QProcess;

// Receives the output lines of a running tool; a null text (no text at all) is a heartbeat
// about every 50 ms while the tool runs without a new line. May be empty.
using ToolProgress = std::function<void(const QString&)>;

// Runs the Firebird command-line tools of a tool folder as child processes.
class FirebirdBackupToolBase
{
public:
    // The ODS version of a database file as the tool folder's gstat ("-h" path) reports it
    // (for example "12.0"), trimmed; empty (with a critical log entry) when it cannot be read.
    // A relative tool folder (such as "./F2BT/") and the empty one lie in the program folder;
    // tools are never taken from PATH or the working folder. gstat gets 10,000 ms.
    static QString getODSVersion(const QString& databasePath, const QString& toolFolder);

    // The folder of the tools, resolved as above, ending with "/".
    static QString resolveToolFolder(const QString& toolFolder);

    // gbak -b -user SYSDBA <database> <backup> -v, and gbak -r <backup> <new database> -v, of
    // the tool folder; true when gbak ended normally with exit code 0 (else a critical log
    // entry). Its standard output reaches `progress` line by line; no time limit.
    static bool backupDatabase(const QString& databasePath, const QString& backupPath, const ToolProgress& progress,
                               const QString& toolFolder);
    static bool restoreDatabase(const QString& backupPath, const QString& newDatabasePath, const ToolProgress& progress,
                                const QString& toolFolder);
};

// Passes a started process's standard output to `progress` line by line (a partial last line
// is carried to the next read, and dropped at the end) until the process has ended; null texts
// as heartbeats in between. Standard error is never read.
void forwardProcessOutput(QProcess& process, const ToolProgress& progress);

// The tools of the older engine ("./F2BT/") and of the current one (the program folder).
QString getODSVersionWithCurrentTool(const QString& path);
bool backupDatabaseWithToolFolder(const QString& databasePath, const QString& backupPath, const ToolProgress& progress);
bool restoreDatabaseWithCurrentTool(const QString& backupPath, const QString& newDatabasePath,
                                    const ToolProgress& progress);
