#pragma once

#include <databasecreator/DatabaseLayoutCreatorBase.h>

#include <QString>

#include <functional>

namespace vx::layout {
struct TableDefinition;
enum class Dialect { Firebird, SqlServer, MySql };
} // namespace vx::layout

// Declares the four operations of one table: the add operation (exists probe, then the
// dialect form) and the Firebird, SQL Server and MySQL forms. Each returns 0 or -1.
#define VX_LAYOUT_TABLE_GROUP(Word)                                                               \
    virtual int addVireonix##Word##Table();                                                        \
    virtual int createVireonix##Word##Firebird();                                                  \
    virtual int createVireonix##Word##SQLServer();                                                 \
    virtual int createVireonix##Word##MySQL();

// Creates database layout 2.1 on the connector given to init. Every table operation is
// idempotent: a table that exists (by name) is left untouched. The version row is written
// last, after every table, index, trigger and default row, so that a database whose creation
// stopped part-way never carries a version.
class DatabaseLayoutCreator_2_1 : public DatabaseLayoutCreatorBase
{
public:
    DatabaseLayoutCreator_2_1() = default;
    ~DatabaseLayoutCreator_2_1() override = default;

    virtual QString getSchemaVersion();
    bool init(DatabaseConn* connector) override;
    int createDatabaseLayout(QString& error) override;

    virtual bool addDefaultMontageEntries();
    virtual bool writeMontagesToDatabase(QString montageFilePath);
    virtual int addVireonixDBVersionTable();

    VX_LAYOUT_TABLE_GROUP(Patients)
    VX_LAYOUT_TABLE_GROUP(Implants)
    VX_LAYOUT_TABLE_GROUP(FileAssociations)
    VX_LAYOUT_TABLE_GROUP(SystemReportFiles)
    VX_LAYOUT_TABLE_GROUP(Reports)
    VX_LAYOUT_TABLE_GROUP(GlobalSettings)
    virtual int addDefaultGlobalSettingsEntries();
    VX_LAYOUT_TABLE_GROUP(TreatingPhysicians)
    VX_LAYOUT_TABLE_GROUP(Markers)
    VX_LAYOUT_TABLE_GROUP(MarkerTypes)
    virtual int addDefaultMarkerTypeEntries();
    VX_LAYOUT_TABLE_GROUP(EEGImageInfos)
    VX_LAYOUT_TABLE_GROUP(EEGImages)
    VX_LAYOUT_TABLE_GROUP(SpectrogramImages)
    VX_LAYOUT_TABLE_GROUP(SessionsWorkedUp)
    VX_LAYOUT_TABLE_GROUP(Montages)
    VX_LAYOUT_TABLE_GROUP(MontageChains)
    VX_LAYOUT_TABLE_GROUP(MontageReferences)
    VX_LAYOUT_TABLE_GROUP(SignalTypes)
    VX_LAYOUT_TABLE_GROUP(TimeSeriesMetaData)
    VX_LAYOUT_TABLE_GROUP(ACNSMarkers)
    VX_LAYOUT_TABLE_GROUP(AEEGResults)
    VX_LAYOUT_TABLE_GROUP(Freqtrend)
    VX_LAYOUT_TABLE_GROUP(TransactionLog)

    // Routes every statement and insert through `hook` (not owned; null: the connector).
    void setStatementHook(DatabaseStatementHook* hook) { statementHook = hook; }

protected:
    // Steps of layout 2.1 up to and including the default montages (everything but the
    // version row); 0, or -1 with the step's message.
    int createLayoutTables_2_1(QString& error);

    vx::layout::Dialect dialect() const;
    // Runs one statement on `query` through the hook or the connector.
    bool execute(const QString& statement, QSqlQuery& query, QString& error);
    bool insertRow(const QString& table, const QList<QString>& fields, const QList<QVariant>& values,
                   QString& error);
    // Exists probe of `table`, then the dialect form: 0 exists or created, -1 otherwise.
    // A failed probe sets `probeFailed` and gives the driver's text in `probeError`.
    int addTable(const vx::layout::TableDefinition& table, const std::function<int()>& firebird,
                 const std::function<int()>& sqlServer, const std::function<int()>& mySql,
                 QString* probeError = nullptr, bool* probeFailed = nullptr);
    // Runs the table's statements of `dialect` in order, stopping at the first failure:
    // 0, or -1 with the driver's text in `error`.
    int createTable(const vx::layout::TableDefinition& table, vx::layout::Dialect dialect,
                    QString* error = nullptr);
    int insertMarkerTypes(int count);

    DatabaseConn* connector = nullptr; // not owned
    DatabaseStatementHook* statementHook = nullptr; // not owned
};
