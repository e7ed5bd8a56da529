#pragma once

#include <QMetaType>
#include <QString>

class QSettings;

// Which database a program works with: a Firebird database file (host = absolute folder of
// the file ending with "/", databaseName = file name) or a database on a MySQL or SQL Server
// server. Copied by value and passed by const reference across library boundaries: keep the
// field order and types. User and password are plain text in memory only.
struct DBConnectionArgs
{
    QString host;
    QString databaseName;
    QString port;
    QString user;
    QString password;
    bool trustServerCertificate = false;
    bool windowsAuthenticationFallback = true;
    bool valid = false; // true exactly when host was not empty when the record was built

    // valid, and databaseName (or, when that is empty, host) ends with ".FDB" in any case.
    bool isFirebird() const;
    // valid, not Firebird, and host is not a literal IPv4/IPv6 address (a MySQL server is
    // addressed by IP address, a SQL Server by name).
    bool isSqlServer() const;
    // host + "/" + databaseName (host alone when databaseName is empty) with every "//"
    // replaced by "/", when isFirebird(); otherwise empty.
    QString firebirdFilePath() const;

    bool operator==(const DBConnectionArgs& other) const;
    bool operator!=(const DBConnectionArgs& other) const { return !(*this == other); }
};

Q_DECLARE_METATYPE(DBConnectionArgs)

// Registers the record under the meta-type name "DBConnectionArgs" for queued connections.
// Idempotent; returns the type id. (Also done once when the library is loaded.)
int registerDBConnectionArgsMetaType();

// Builds the record from the DatabaseConfig group of the common configuration (opened with
// openCommonSettings). storageMode "singleuser" (any case) selects the Firebird file
// DatabaseLocation + "/" + DatabaseName; anything else a server (DatabaseHostname,
// DatabaseName, DatabasePort, decrypted DatabaseUser and DatabasePassword,
// TrustServerCertificate). Only reads; never fails.
DBConnectionArgs readDBConnectionArgs(QSettings& settings);
