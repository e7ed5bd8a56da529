#pragma once

#include <migrationcore/DatabaseMigrator_2_1.h>

// Migrates patients from layout 2.1 into layout 2.2, or between two layout 2.2 databases
// (also into a populated one). Its post-processing marks the sleep calculation of patients
// without a valid implant position as not possible (5) and renames the button marker types.
class DatabaseMigrator_2_2 : public DatabaseMigrator_2_1
{
public:
    ~DatabaseMigrator_2_2() override;

    QString getSourceSchemaVersion() const override;
    QString getTargetSchemaVersion() const override;
    DatabaseReader_2_0* createSourceLayoutReader(DatabaseConn* connection) override;
    DatabaseWriter_2_0* createSourceLayoutWriter(DatabaseConn* connection) override;
    DatabaseReader_2_0* createTargetLayoutReader(DatabaseConn* connection) override;
    DatabaseWriter_2_0* createTargetLayoutWriter(DatabaseConn* connection) override;
    s_Vireonix_Patient_2_0* createPatientRecord() override;
    bool postProcessing(DatabaseConn& target) override;

protected:
    QStringList carriedPluginNames() const override;
};
