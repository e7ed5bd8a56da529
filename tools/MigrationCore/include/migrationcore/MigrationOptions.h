#pragma once

#include <databasetools/MigrationParameters.h>

#include <QString>

class QCommandLineParser;

// The command-line options of a migration ("patients"/"p", "pathprefix", "source", "target",
// "copy", "move"; one or two leading dashes) and their parsing into MigrationParameters. A
// database is described as "firebird;<file>", "mysql;<ip>;<port>;<database>;<user>;<password>"
// or "sqlserver;<data source>;<database>;<user>;<password>;<trust>". An empty password
// position takes VIREONIX_SOURCE_DB_PASSWORD / VIREONIX_TARGET_DB_PASSWORD. Failures are
// returned with one message; nothing is logged (passwords never are).
bool addMigrationOptions(QCommandLineParser& parser);
bool addSourceOption(QCommandLineParser& parser);
bool parseMigrationOptions(const QCommandLineParser& parser, MigrationParameters& parameters, QString& error,
                           bool targetRequired);
bool parseSourceOption(const QCommandLineParser& parser, DBConnectionArgs& args, QString& error);
bool parseDatabaseOption(const QCommandLineParser& parser, const QString& option, DBConnectionArgs& args,
                         QString& error);
