#pragma once

#include <databasecreator/DatabaseLayoutCreatorBase.h>
#include <databaseconnector/DatabaseConn.h>

#include <QMap>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

namespace vx::test {

// Runs every statement on the connector, except that the first statement starting with
// `failOn` fails (and is not run). Records what it was asked to run.
class FailingHook : public DatabaseStatementHook
{
public:
    explicit FailingHook(QString failOn) : failOn(std::move(failOn)) {}

    bool execute(DatabaseConn& connector, const QString& statement, QSqlQuery& query, QString& error) override
    {
        statements << statement;
        if (!failOn.isEmpty() && statement.startsWith(failOn)) {
            failOn.clear();
            error = QStringLiteral("injected failure");
            return false;
        }
        return connector.executeSelectQuery(statement, query, error);
    }
    bool insert(DatabaseConn& connector, const QString& table, const QList<QString>& fields,
                const QList<QVariant>& values, QString& error) override
    {
        int key = 0;
        return connector.executeInsertQuery(table, false, QString(), fields, values, key, error);
    }

    QString failOn;
    QStringList statements;
};

// Records statements and inserts without running anything: a probe finds no table and the
// version table's select fails, as on an empty database.
class RecordingHook : public DatabaseStatementHook
{
public:
    bool execute(DatabaseConn&, const QString& statement, QSqlQuery&, QString&) override
    {
        statements << statement;
        return statement != QLatin1String("SELECT * FROM vireonix_dbVersion");
    }
    bool insert(DatabaseConn&, const QString& table, const QList<QString>& fields, const QList<QVariant>& values,
                QString&) override
    {
        statements << QStringLiteral("INSERT ") + table;
        QStringList row;
        for (int i = 0; i < fields.size(); ++i)
            row << fields[i] + QLatin1Char('=') + values.value(i).toString();
        inserts << table + QStringLiteral(": ") + row.join(QStringLiteral("; "));
        return true;
    }

    QStringList statements;
    QStringList inserts;
};

inline QStringList column(DatabaseConn& conn, const QString& sql)
{
    QSqlQuery query(conn.database);
    QString error;
    QStringList values;
    if (!conn.executeSelectQuery(sql, query, error))
        return {QStringLiteral("ERROR: ") + error};
    while (query.next())
        values << query.value(0).toString().trimmed();
    return values;
}

inline int rowCount(DatabaseConn& conn, const QString& table)
{
    const QStringList values = column(conn, QStringLiteral("SELECT COUNT(*) FROM ") + table);
    bool ok = false;
    const int n = values.value(0).toInt(&ok);
    return ok ? n : -1;
}

inline bool run(DatabaseConn& conn, const QString& sql, QString* error = nullptr)
{
    QSqlQuery query(conn.database);
    QString text;
    const bool ok = conn.executeSelectQuery(sql, query, text);
    if (error)
        *error = text;
    return ok;
}

// Every table, index, generator and trigger of a Firebird database with the row count of
// each table, one text per object.
inline QStringList firebirdCatalogue(DatabaseConn& conn)
{
    QStringList out;
    const QStringList tables = column(conn, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS "
                                            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1");
    for (const QString& t : tables)
        out << "table " + t + " rows " + QString::number(rowCount(conn, t));
    for (const QString& i : column(conn, "SELECT RDB$INDEX_NAME || ' ' || RDB$RELATION_NAME FROM RDB$INDICES "
                                         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
        out << "index " + i;
    for (const QString& g : column(conn, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS "
                                         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
        out << "generator " + g;
    for (const QString& t : column(conn, "SELECT RDB$TRIGGER_NAME || ' ' || RDB$RELATION_NAME FROM RDB$TRIGGERS "
                                         "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"))
        out << "trigger " + t;
    return out;
}

// Tables with row counts and every index column of a MySQL database.
inline QStringList mySqlCatalogue(DatabaseConn& conn, const QString& schema)
{
    QStringList out;
    const QStringList tables = column(conn, "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = '"
                                                + schema + "' ORDER BY 1");
    for (const QString& t : tables)
        out << "table " + t + " rows " + QString::number(rowCount(conn, t));
    for (const QString& i : column(conn, "SELECT CONCAT(TABLE_NAME, ' ', INDEX_NAME, ' ', COLUMN_NAME, ' ', "
                                         "NON_UNIQUE, ' ', COALESCE(SUB_PART, 0)) FROM information_schema.STATISTICS "
                                         "WHERE TABLE_SCHEMA = '" + schema + "' ORDER BY 1"))
        out << "index " + i;
    return out;
}

// The tables of layout 2.1 (without the version table), by their SQL Server and MySQL names.
inline QStringList layout21Tables()
{
    return {"vireonix_globalSettings", "vireonix_treatingPhysicians", "vireonix_patients", "vireonix_implants",
            "vireonix_fileassociations", "vireonix_systemreportfiles", "vireonix_Reports", "vireonix_markers",
            "vireonix_markerTypes", "vireonix_EEGImageInfos", "vireonix_EEGImages", "vireonix_spectrogramImages",
            "vireonix_SessionsWorkedUp", "vireonix_ACNSMarkers", "vireonix_timeSeriesMetaData",
            "vireonix_aEEGResults", "vireonix_Freqtrend", "vireonix_montages", "vireonix_montageChains",
            "vireonix_montageReferences", "vireonix_signalTypes", "vireonix_transactionLog"};
}

} // namespace vx::test

#include <testdatabase/TestDatabase.h>

#include <QDir>

#include <memory>

namespace vx::test {

// Starts a private MariaDB server, with a second try (the harness installs one at a time).
inline std::unique_ptr<MariaDbServer> startPrivateMariaDb(QString* error)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto server = std::make_unique<MariaDbServer>();
        if (server->start(error))
            return server;
    }
    return nullptr;
}

} // namespace vx::test
