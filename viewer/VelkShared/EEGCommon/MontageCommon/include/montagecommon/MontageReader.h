#pragma once

// Reads the montages of the database (montages, chains, references, signal types) and
// writes one montage definition (XML) per enabled, not deleted montage.

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <montagecommon/MontageRecords.h>

#include <QString>
#include <QStringList>

// Registers "s_montage" and "viewerMontageMap"; safe to call repeatedly.
void registerMontageMetaTypes();

class MontageReader
{
public:
    MontageReader();
    ~MontageReader();
    MontageReader(const MontageReader&) = delete;
    MontageReader& operator=(const MontageReader&) = delete;

    // Checks that the database has the current layout (never creates one) and opens the
    // reader's connection, named connectionNamePrefix + "MontageReader".
    bool openDatabase();
    // Replaces `montages` with every enabled, not deleted montage; false with `montages`
    // unchanged on any failure. prefixedTables: the "vireonix_" tables. Opens the connection
    // for the read and closes it after.
    bool readMontages(bool prefixedTables);
    // "Recorded", then the montage names in map order.
    QStringList getMontageNames() const;

    viewerMontageMap montages;
    DatabaseConn database;
    DBConnectionArgs connectionArgs;
    QString connectionNamePrefix;
};
