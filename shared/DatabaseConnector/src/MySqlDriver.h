#pragma once

#include <QSqlDriver>
#include <QSqlDriverCreatorBase>
#include <QSqlError>
#include <QString>

#include <memory>

// MySQL driver "QMYSQL" of the connector: a thin driver over the driver of Qt's MySQL plug-in
// that owns how a lost server connection is made anew. The client library never reconnects by
// itself: a connection lost inside a transaction stays lost, so every later statement of the
// transaction and its commit fail (the server has rolled it back) and nothing of it is
// auto-committed on a new session. A new connection is made, and logged, only when the next
// transaction begins (beginTransaction) or when the connector asks for one for a statement
// outside a transaction (reconnect). Results are those of the plug-in's driver.
class MySqlDriver : public QSqlDriver
{
    Q_OBJECT

public:
    explicit MySqlDriver(QSqlDriver* plugin);
    ~MySqlDriver() override;

    // Registers the driver under "QMYSQL" (once per process; connections added before keep the
    // plug-in's own driver).
    static void registerOnce();
    // The driver that makes a connection's results (the plug-in's); `driver` itself otherwise.
    static const QSqlDriver* resultDriver(const QSqlDriver* driver);

    // A transaction begun through this driver is open (not yet committed or rolled back).
    bool inTransaction() const { return m_inTransaction; }
    // Counts the connections made by open and reconnect: prepared statements of another count
    // belong to a connection that is gone.
    int connectionCount() const { return m_connectionCount; }
    // Closes the connection and opens it anew with the arguments of the last open; logged.
    bool reconnect();
    // The error of a statement tells that the connection to the server is gone.
    static bool isConnectionLoss(const QSqlError& error);

    bool isOpen() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType tableType) const override;
    QSqlIndex primaryIndex(const QString& tableName) const override;
    QSqlRecord record(const QString& tableName) const override;
    QString formatValue(const QSqlField& field, bool trimStrings = false) const override;
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override;
    QString sqlStatement(StatementType type, const QString& tableName, const QSqlRecord& rec,
                         bool preparedStatement) const override;
    QVariant handle() const override;
    bool hasFeature(DriverFeature feature) const override;
    void close() override;
    QSqlResult* createResult() const override;
    bool open(const QString& db, const QString& user, const QString& password, const QString& host,
              int port, const QString& connOpts) override;
    bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override;
    QString stripDelimiters(const QString& identifier, IdentifierType type) const override;
    bool cancelQuery() override;

private:
    // Runs one of the plug-in's transaction calls and keeps its error.
    bool transactionCall(bool (QSqlDriver::*call)());

    std::unique_ptr<QSqlDriver> m_plugin;
    bool m_inTransaction = false;
    int m_connectionCount = 0;
    struct OpenArguments
    {
        QString database, user, password, host, options;
        int port = -1;
    } m_arguments;
};

class MySqlDriverCreator : public QSqlDriverCreatorBase
{
public:
    QSqlDriver* createObject() const override;
};
