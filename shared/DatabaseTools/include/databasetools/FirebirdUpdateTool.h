#pragma once

#include <databasetools/FirebirdBackupToolBase.h>

#include <QList>
#include <QString>

struct DBConnectionArgs;

// On-disk-structure (ODS) versions of Firebird database files.
class FirebirdUpdateTool
{
public:
    // ODS major versions this system knows; the last is the current one.
    static const QList<int>& supportedODSVersions();

    // True only for a Firebird database file whose ODS major version is an older supported one
    // (read with the tools of "./F2BT/"). Not Firebird: false without a log entry; unreadable
    // or unsupported versions: false with a critical log entry.
    static bool isODSUpdateNeeded(const DBConnectionArgs& args);

    // Brings a Firebird database file of an older structure to the current one: backup with the
    // older engine's gbak to <base>.FBK, restore with the current gbak to <base>.FDBNEW, check,
    // then <file> becomes <base>.FDBOLD and <base>.FDBNEW the file (put back when that fails),
    // the backup is deleted. True when the file has the current structure afterwards (also when
    // it had it before); failures are logged.
    static bool updateToCurrentODS(const DBConnectionArgs& args, const ToolProgress& progress);

    // Tool folders of the update (default "./F2BT/" for the older structure and "" for the
    // current one, both in the program folder); for tests.
    static void setToolFolders(const QString& olderStructure, const QString& currentStructure);
};

// The text before the first "." (the whole text without one) as a decimal integer; 0 when it
// is not a number.
int majorVersionNumber(const QString& version);
