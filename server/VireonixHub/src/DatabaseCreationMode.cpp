/*
 * Turns a command line into connection arguments for one of three database back ends and has the
 * database layout created with them. createDatabase() strips the program name and supplies the
 * real prompts and creator, while runCreationMode() does the work and reaches the user and the
 * database layout only through the objects passed in. Its order matters: mode, confirmation, back
 * end, positional values, environment password, prompts for blanks, creation, and on failure a
 * report. The silent form skips every prompt and box and writes the reason to stderr. Separately,
 * empty log files left by a very recent start can be swept away.
 */
#include "DatabaseCreationMode.h"

#include <databasecreator/DatabaseCreator.h>

#include <commonconfig/DBConnectionArgs.h>
#include <databaseconnector/DatabaseConn.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QInputDialog>

#include <cstdio>
#include <cstdlib>

namespace vx::hub {

namespace {

const char* const kPasswordVariable = "VIREONIX_DB_PASSWORD";

bool equalsIgnoringCase(const QString& a, const char* b)
{
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The password of the environment, removed from it so that no later child inherits it.
QString takeEnvironmentPassword()
{
    const QString password = qEnvironmentVariable(kPasswordVariable);
    // Comes after the copy above; a second call in the same process therefore returns an empty
    // text.
    qunsetenv(kPasswordVariable);
    return password;
}

} // namespace

bool CreationPrompts::askToContinue()
{
    return vx::askYesNo(QStringLiteral("Distributor"),
                        QStringLiteral("Distributor has been started in database-creation mode. Do you want to continue?"),
                        false);
}

QString CreationPrompts::askValue(const QString& label, const QString& preset, bool password)
{
    bool ok = false;
    const QString value = QInputDialog::getText(nullptr, QStringLiteral("VelkDatabaseCreator"), label,
                                                password ? QLineEdit::Password : QLineEdit::Normal, preset, &ok);
    return ok ? value : QString();
}

void CreationPrompts::showCritical(const QString& title, const QString& text)
{
    vx::showFailureBox(vx::FailureLevel::Critical, title, text);
}

// The whole word must match, so "-createsilent" is not silent, yet it contains "create" and starts
// the interactive form. An empty list gives an empty text and false.
bool isSilentMode(const QStringList& arguments)
{
    return equalsIgnoringCase(arguments.value(0), "createsilent");
}

CreationResult runCreationMode(const QStringList& arguments, CreationPrompts& prompts, const LayoutCreation& create)
{
    CreationResult result;
    const QString mode = arguments.value(0);
    const bool silent = isSilentMode(arguments);
    // An ordinary start leaves here with code 0 and `declined` false, without having asked or
    // touched anything.
    if (!silent && !mode.contains(QLatin1String("create"), Qt::CaseInsensitive))
        return result;
    if (!silent && !prompts.askToContinue()) {
        result.declined = true;
        return result;
    }

    const QString type = arguments.value(1);
    const bool firebird = equalsIgnoringCase(type, "Firebird");
    const bool mySql = equalsIgnoringCase(type, "MySQL");
    const bool sqlServer = equalsIgnoringCase(type, "SQLServer");
    if (!firebird && !mySql && !sqlServer) {
        qCritical().noquote() << QStringLiteral("createDatabase: Unknown database type: %1.").arg(type);
        if (!silent)
            prompts.showCritical(QStringLiteral("VelkDatabaseCreator"), QStringLiteral("Unknown database type: ") + type);
        result.code = -1;
        return result;
    }

    // value(n) gives an empty text for a missing position, so a short command line is no error
    // here. For example, createsilent MySQL dbhost 3306 app "" plant gives host dbhost, port 3306,
    // user app, an empty password and database plant. The positions differ per back end: SQL
    // Server has no port and ends with the trust flag.
    QString host, databaseName, port, user, password, trust;
    if (firebird) {
        host = arguments.value(2);
        databaseName = arguments.value(3);
    } else if (mySql) {
        host = arguments.value(2);
        port = arguments.value(3);
        user = arguments.value(4);
        password = arguments.value(5);
        databaseName = arguments.value(6);
    } else {
        host = arguments.value(2);
        user = arguments.value(3);
        password = arguments.value(4);
        databaseName = arguments.value(5);
        trust = arguments.value(6);
    }
    // The starter passes the password in the environment, never on the command line.
    const QString environmentPassword = takeEnvironmentPassword();
    // A password on the command line wins over the environment. The variable has been taken for
    // Firebird as well, so it is gone from the environment even though that back end does not use
    // it.
    if (!firebird && password.isEmpty())
        password = environmentPassword;

    if (!silent) {
        // Asks only for values that are still empty. A cancelled input leaves the value empty and
        // the remaining questions still follow.
        auto ask = [&prompts](QString& value, const char* label, const char* preset, bool secret = false) {
            if (value.isEmpty())
                value = prompts.askValue(QLatin1String(label), QLatin1String(preset), secret);
        };
        if (firebird) {
            // Path and file name are asked as a pair, and only when the path is missing; a path
            // given without a name brings no question.
            if (host.isEmpty()) {
                host = prompts.askValue(QStringLiteral("Path of Firebird embedded database file:"),
                                        vx::machineDataFolder() + QStringLiteral("/Velk"), false);
                databaseName = prompts.askValue(QStringLiteral("Name of Firebird embedded database file:"),
                                                QStringLiteral("VelkDatabase.FDB"), false);
            }
        } else if (mySql) {
            ask(host, "IP address of MySQL server:", "");
            ask(port, "Port of MySQL server:", "3306");
            ask(user, "User name for MySQL server:", "");
            ask(password, "Password:", "", true);
            ask(databaseName, "Database name:", "");
        } else {
            ask(host, "ODBC data source name:", "");
            ask(user, "User name for SQL Server:", "");
            ask(password, "Password:", "", true);
            ask(databaseName, "Database name:", "");
            ask(trust, "Trust Server Certificate:", "");
        }
    }

    DBConnectionArgs args;
    args.host = host;
    args.databaseName = databaseName;
    args.port = mySql ? port : QString();
    args.user = firebird ? QString() : user;
    args.password = firebird ? QString() : password;
    // Only "true" in any case switches this on, and only for SQL Server; "1" or "yes" count as
    // false.
    args.trustServerCertificate = sqlServer && equalsIgnoringCase(trust, "true");
    args.windowsAuthenticationFallback = true;
    // Depends on the host alone. It is just a flag for the receiver: `create` is called either
    // way.
    args.valid = !host.isEmpty();

    QString error;
    // Any non-zero result of the creator becomes -1, the one failure code callers have to know.
    result.code = create(QStringLiteral("2.2"), args, error) == 0 ? 0 : -1;
    if (result.code != 0) {
        // The server's own reason, and for a database that is not there, what to do about it.
        if (!firebird) {
            // A second connection attempt made only to obtain the server's error text. If it
            // succeeds, or gives no text, `error` stays as the creator left it.
            DatabaseConn probe;
            if (!probe.openDatabase(args, QStringLiteral("DatabaseCreationProbe"), true) && !probe.lastErrorText().isEmpty())
                error += QStringLiteral(" The server says: ") + probe.lastErrorText();
            probe.closeDatabase();
        }
        // Must follow the probe, because the words "Unknown database" may arrive only with the
        // server text appended there.
        if (mySql && error.contains(QLatin1String("Unknown database"), Qt::CaseInsensitive))
            error += QStringLiteral(" The database %1 must exist on the server: create it there first "
                                    "(CREATE DATABASE %1) and grant the user its rights.")
                         .arg(databaseName);
        // The host and the error text only; never the password.
        const QString message =
            QStringLiteral("createDatabase: Unable to create database %1. The exact error is: %2").arg(host, error);
        qCritical().noquote() << message;
        // A silent start has no box: its caller's terminal gets the reason.
        if (silent)
            std::fprintf(stderr, "VireonixHub %s\n", message.toLocal8Bit().constData());
        if (!silent)
            prompts.showCritical(QStringLiteral("Distributor"), QStringLiteral("Unable to create database:\n") + host
                                                                    + QStringLiteral("\nThe exact error is:\n") + error);
    }
    return result;
}

int createDatabase(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CreationPrompts prompts;
    const CreationResult result = runCreationMode(
        arguments, prompts, [](const QString& version, const DBConnectionArgs& args, QString& error) {
            return DatabaseCreator::createDatabaseLayout(version, args, error);
        });
    // A refusal carries code 0, the same as an ordinary start, so the caller could not tell them
    // apart from the return value and would carry on. The process therefore ends here.
    if (result.declined)
        std::exit(0);
    return result.code;
}

void deleteDBCreateSuccessLogFile()
{
    const QDir dir(vx::machineDataFolder() + QStringLiteral("/Velk/Log"));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*_*")}, QDir::Files | QDir::NoSymLinks, QDir::Time);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo& file : files) {
        if (!file.fileName().contains(QLatin1String("VireonixHub")))
            continue;
        // Not every file system records a creation time; the modification time stands in for it
        // then.
        QDateTime created = file.birthTime();
        if (!created.isValid())
            created = file.lastModified();
        // At 59 seconds a file still qualifies, at 60 it is left alone. A time in the future gives
        // a negative age and counts as recent.
        if (!created.isValid() || created.secsTo(now) >= 60)
            continue;
        // Logs with content are kept. The size test comes first, so remove() runs only on empty
        // files and the warning appears only when that removal failed.
        if (file.size() == 0 && !QFile::remove(file.absoluteFilePath()))
            qWarning().noquote() << "Distributor main - deleteDBCreateSuccessLogFile - failed to remove empty DB "
                                    "Create Success logfiles. File: " + file.absoluteFilePath();
    }
}

} // namespace vx::hub
