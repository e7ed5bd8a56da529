/*
 * Creates the two tables the logger tests need, a version table and the transaction log, in the
 * dialect of the connected back end, and finally records layout version 2.2. It stops at the first
 * failing statement and returns false with the error text; tables created before that stay.
 */
#include "TransactionLogLayout.h"

#include <databaseconnector/DatabaseConn.h>

#include <QSqlQuery>
#include <QStringList>

bool createTransactionLogLayout(DatabaseConn& connector, QString& error)
{
    QStringList statements = {QStringLiteral("CREATE TABLE vireonix_dbVersion (versionid INTEGER PRIMARY KEY, version VARCHAR(10))")};
    if (connector.isFirebird) {
        // Firebird gets its row ids from a generator and a trigger, which fills transactionLogID
        // only when the insert leaves it null. The trigger comes last because it refers to both
        // table and generator. Unquoted names are folded to upper case, so vireonix_transactionLog
        // finds this table.
        statements << QStringLiteral("CREATE TABLE VIREONIX_TRANSACTIONLOG (transactionLogID INTEGER PRIMARY KEY, "
                                     "patientID BLOB SUB_TYPE TEXT, logTimeStamp VARCHAR(28), "
                                     "logWindowsUser BLOB SUB_TYPE TEXT, logMsg BLOB SUB_TYPE TEXT)")
                   << QStringLiteral("CREATE GENERATOR VIREONIX_TLOGID_GEN;")
                   << QStringLiteral("SET GENERATOR VIREONIX_TLOGID_GEN TO 0;")
                   << QStringLiteral("CREATE TRIGGER BI_VIREONIX_TLOGID FOR VIREONIX_TRANSACTIONLOG "
                                     "ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
                                     "if (NEW.transactionLogID is NULL) then "
                                     "NEW.transactionLogID = GEN_ID(VIREONIX_TLOGID_GEN, 1); END");
    } else {
        // InnoDB supports transactions, so a rollback by the logger takes effect.
        statements << QStringLiteral("CREATE TABLE vireonix_transactionLog (transactionLogID INTEGER PRIMARY KEY NOT "
                                     "NULL AUTO_INCREMENT, patientID TEXT, logTimeStamp VARCHAR(28), "
                                     "logWindowsUser TEXT, logMsg TEXT) ENGINE=InnoDB");
    }
    for (const QString& statement : statements) {
        QSqlQuery query(connector.database);
        if (!connector.executeSelectQuery(statement, query, error))
            return false;
    }
    int key = 0;
    return connector.executeInsertQuery(QStringLiteral("vireonix_dbVersion"), false, QString(),
                                        {QStringLiteral("versionid"), QStringLiteral("version")},
                                        {1, QStringLiteral("2.2")}, key, error);
}
