#pragma once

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
};

// The text before the first "." (the whole text without one) as a decimal integer; 0 when it
// is not a number.
int majorVersionNumber(const QString& version);
