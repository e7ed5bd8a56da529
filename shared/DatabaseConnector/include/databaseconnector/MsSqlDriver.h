#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlDriverCreatorBase>
#include <QSqlQuery>
#include <QSqlResult>
#include <QString>

class MsSqlResult;

// SQL Server driver "MSSQL": a thin driver over an inner connection of Qt's ODBC driver
// ("QODBC") that adds the query-size feature. After every successful select the result runs
// the statement once more followed by "; SELECT @@ROWCOUNT;" to learn its row count.
class MsSqlDriver : public QSqlDriver
{
    Q_OBJECT

public:
    MsSqlDriver();
    ~MsSqlDriver() override;

    // Registers the inner "QODBC" connection; must run before the driver is used.
    bool init();

    QString innerConnectionName() const { return odbcConnectionName; }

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
    bool subscribeToNotification(const QString& name) override;
    bool unsubscribeFromNotification(const QString& name) override;
    QStringList subscribedToNotifications() const override;
    bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override;
    QString stripDelimiters(const QString& identifier, IdentifierType type) const override;

private:
    QSqlDriver* inner() const;

    QString odbcConnectionName;
    QSqlDatabase* odbcDatabase = nullptr;
};

class MsSqlDriverCreator : public QSqlDriverCreatorBase
{
public:
    ~MsSqlDriverCreator() override = default;
    QSqlDriver* createObject() const override;
};

class MsSqlResult : public QSqlResult
{
public:
    explicit MsSqlResult(const QSqlDriver* driver);
    ~MsSqlResult() override;

    bool init(QSqlDatabase* odbcDatabase);

    QVariant handle() const override;
    void setForwardOnly(bool forward) override;
    bool exec() override;
    bool prepare(const QString& query) override;
    bool savePrepare(const QString& query) override;
    void bindValue(const QString& placeholder, const QVariant& val, QSql::ParamType type) override;
    void bindValue(int pos, const QVariant& val, QSql::ParamType type) override;
    QVariant data(int column) override;
    bool isNull(int column) override;
    bool reset(const QString& query) override;
    bool fetch(int row) override;
    bool fetchNext() override;
    bool fetchPrevious() override;
    bool fetchFirst() override;
    bool fetchLast() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;

private:
    void determineRowCount(const QString& statement);
    void copyInnerError();
    bool reexecute(); // runs the last statement again, its bound values included
    // After a move of odbcQuery: position `row` when it moved, else `rowOnFailure` and the
    // inner query's error. Returns `moved`.
    bool settle(bool moved, int row, int rowOnFailure);


    QSqlQuery* odbcQuery = nullptr;
    QSqlDatabase* odbcDatabase = nullptr;
    int selectRowCount = -1;
    bool m_prepared = false;
};
