/*
 * Supplies the 2.1 to 2.2 step of a schema migration: the version pair, the readers and writers
 * for both layouts, the patient record type, and the updates applied to the target afterwards.
 * Source objects use the 2.1 classes and target objects the 2.2 classes, all handed out through
 * 2.0 base pointers so that a caller can treat both sides alike. The post-processing works on the
 * target alone and reports trouble through a false result and errorText.
 */
#include <migrationcore/DatabaseMigrator_2_2.h>

#include <migrationcore/DatabaseReader_2_2.h>
#include <migrationcore/DatabaseWriter_2_2.h>

#include <markerstore/MarkerStore.h>

#include <QSqlQuery>

#include <new>

DatabaseMigrator_2_2::~DatabaseMigrator_2_2() = default;

QString DatabaseMigrator_2_2::getSourceSchemaVersion() const
{
    return QStringLiteral("2.1");
}

QString DatabaseMigrator_2_2::getTargetSchemaVersion() const
{
    return QStringLiteral("2.2");
}

// The four layout factories and createPatientRecord return a bare pointer that this class does not
// keep, so the receiver has to delete it. With std::nothrow a failed allocation gives nullptr
// instead of an exception, which makes a null check necessary before use.
DatabaseReader_2_0* DatabaseMigrator_2_2::createSourceLayoutReader(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseReader_2_1(connection);
}

DatabaseWriter_2_0* DatabaseMigrator_2_2::createSourceLayoutWriter(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseWriter_2_1(connection);
}

DatabaseReader_2_0* DatabaseMigrator_2_2::createTargetLayoutReader(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseReader_2_2(connection);
}

DatabaseWriter_2_0* DatabaseMigrator_2_2::createTargetLayoutWriter(DatabaseConn* connection)
{
    return new (std::nothrow) DatabaseWriter_2_2(connection);
}

s_Vireonix_Patient_2_0* DatabaseMigrator_2_2::createPatientRecord()
{
    return new (std::nothrow) s_Vireonix_Patient_2_2();
}

// Extends the list of the 2.1 step, so a name added there is carried here as well.
QStringList DatabaseMigrator_2_2::carriedPluginNames() const
{
    return DatabaseMigrator_2_1::carriedPluginNames() << QStringLiteral("somnograph");
}

bool DatabaseMigrator_2_2::postProcessing(DatabaseConn& target)
{
    // Stores the driver's text and returns false, so "return failed(error)" both records and
    // leaves. Updates already executed are not undone here.
    auto failed = [this](const QString& error) {
        errorText = QStringLiteral("DatabaseMigrator_2_2::postProcessing() - Query failed. DB Error: ") + error;
        return false;
    };
    QString error;
    // The ids are collected first, and the inner scope ends the select before the updates start on
    // the same connection. A patient with two matching implant rows appears twice, which only
    // repeats the same update.
    std::vector<int> patients;
    {
        QSqlQuery query(target.database);
        if (!target.executeSelectQuery(QStringLiteral("SELECT patientID FROM vireonix_implants WHERE implantLocation <= 0 "
                                                      "OR  implantOrientation <= 0"),
                                       query, error))
            return failed(error);
        while (query.next())
            patients.push_back(query.value(0).toInt());
    }
    for (const int patientID : patients)
        if (!target.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_fileassociations"),
                                                    {QStringLiteral("calculationStateSleep")}, {5},
                                                    QStringLiteral("WHERE patientID = ?"), {patientID}, error))
            return failed(error);

    const std::pair<const char*, const char*> renames[] = {{"BUTTON PRESSED", "Status check"},
                                                           {"BUTTON DOUBLE PRESSED", "Patient-reported event"}};
    for (const auto& rename : renames) {
        int markerTypeID = -1;
        bool found = false;
        {
            QSqlQuery query(target.database);
            if (!target.executeSelectQuery(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE "
                                                          "markerTypeName LIKE '")
                                               + QLatin1String(rename.first) + QLatin1Char('\''),
                                           query, error))
                return failed(error);
            // LIKE has no wildcard here, so "BUTTON PRESSED" does not pick up "BUTTON DOUBLE
            // PRESSED". Only the first matching row is used.
            if (query.next()) {
                found = true;
                markerTypeID = query.value(0).toInt();
            }
        }
        // A missing type is no error: a database without that marker type, or with it already
        // renamed, passes through unchanged.
        if (!found)
            continue;
        if (!MarkerStore(target).setTypeColumn(markerTypeID, -1, QStringLiteral("comment"), QString(QLatin1String("")),
                                               error)
            || !target.executeFullyPreparedUpdateQuery(QStringLiteral("vireonix_markerTypes"),
                                                       {QStringLiteral("markerTypeName")},
                                                       {QString::fromLatin1(rename.second)},
                                                       QStringLiteral("WHERE markertypeid = ?"), {markerTypeID}, error))
            return failed(error);
    }
    return true;
}
