#pragma once

#include <QString>

struct DBConnectionArgs;
class DatabaseStatementHook;

// Turns an empty database into layout "2.1" or "2.2": every table, index, generator and
// trigger in the dialect of the back end, the default rows, and the version row last.
class DatabaseCreator
{
public:
    // Opens the database as connection "DatabaseLayoutCreator" (a Firebird file that does not
    // exist yet is created), runs the layout creator of `schemaVersion` ("2.1" or "2.2",
    // case-sensitive) on MySQL and SQL Server inside one transaction, and closes the
    // connection. 0 on success; -1 with the reason in `error` (cleared at the start).
    static int createDatabaseLayout(const QString& schemaVersion, const DBConnectionArgs& args,
                                    QString& error);
    // The same with the creator's statements routed through `hook` (not owned; may be null).
    static int createDatabaseLayout(const QString& schemaVersion, const DBConnectionArgs& args,
                                    QString& error, DatabaseStatementHook* hook);
};
