/*
 * Runs one layout creation from opening the connection to committing it, while the creator class
 * picked by the version string issues the tables and rows. The connector lives on the stack here
 * and is only lent to the creator, as is the caller's hook. Each step that fails puts a message in
 * the error text and returns -1 at once, so the later steps can rely on the earlier ones.
 */
#include <databasecreator/DatabaseCreator.h>

#include <databasecreator/DatabaseLayoutCreator_2_1.h>
#include <databasecreator/DatabaseLayoutCreator_2_2.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>

#include <QSqlDriver>

#include <memory>

int DatabaseCreator::createDatabaseLayout(const QString& schemaVersion, const DBConnectionArgs& args,
                                          QString& error)
{
    return createDatabaseLayout(schemaVersion, args, error, nullptr);
}

int DatabaseCreator::createDatabaseLayout(const QString& schemaVersion, const DBConnectionArgs& args,
                                          QString& error, DatabaseStatementHook* hook)
{
    error.clear();
    DatabaseConn connector;
    if (!connector.openDatabase(args, QStringLiteral("DatabaseLayoutCreator"), false)) {
        error = QStringLiteral("DatabaseCreator::createDatabaseLayout: DatabaseConn::openDatabase returned with error.");
        return -1;
    }
    // QSqlDatabase is a shared handle, so a transaction begun on this copy also covers statements
    // the creator runs through the connector.
    QSqlDatabase database = connector.database;
    const QSqlDriver* driver = database.driver();
    if (!driver) {
        error = QStringLiteral("DatabaseCreator::createDatabaseLayout: Database driver is NULL.");
        return -1;
    }
    // Firebird databases are created without an enclosing transaction.
    bool transaction = false;
    // When either condition fails the flag stays false, and neither commit nor rollback is called
    // further down.
    if (driver->hasFeature(QSqlDriver::Transactions) && !connector.isFirebird) {
        if (!database.transaction()) {
            error = QStringLiteral("DatabaseCreator::createDatabaseLayout: SQL driver states transaction as "
                                   "supported, but starting database transaction failed.");
            return -1;
        }
        transaction = true;
    }

    // Held as the 2.1 class because the base has no setStatementHook; the 2.2 class derives from
    // it. Declared after the connector, it is destroyed first, so its borrowed pointer never
    // outlives the connection.
    std::unique_ptr<DatabaseLayoutCreator_2_1> creator;
    if (schemaVersion == QLatin1String("2.1"))
        creator = std::make_unique<DatabaseLayoutCreator_2_1>();
    else if (schemaVersion == QLatin1String("2.2"))
        creator = std::make_unique<DatabaseLayoutCreator_2_2>();
    if (!creator) {
        error = QStringLiteral("The schema version (") + schemaVersion
                + QStringLiteral(") does not seem to have a database layout creator.");
        return -1;
    }
    creator->setStatementHook(hook);
    DatabaseLayoutCreatorBase* layoutCreator = creator.get();
    if (!layoutCreator->init(&connector)) {
        error = QStringLiteral("DatabaseCreator::createDatabaseLayout: Database Layout Creator init returned with an "
                               "error.");
        return -1;
    }

    if (layoutCreator->createDatabaseLayout(error) != 0) {
        // A successful rollback keeps the failed step's message; a failed one overwrites it. MySQL
        // commits implicitly on CREATE TABLE, so tables already made there remain.
        if (transaction && !database.rollback())
            error = QStringLiteral("DatabaseCreator::createDatabaseLayout: SQL driver states transaction as "
                                   "supported, but rollback of database transaction failed.");
        return -1;
    }
    if (transaction && !database.commit()) {
        error = QStringLiteral("DatabaseCreator::createDatabaseLayout: SQL driver states transaction as supported, "
                               "but commit of database transaction failed.");
        return -1;
    }
    return 0;
}
