#pragma once

#include <QString>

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
};
