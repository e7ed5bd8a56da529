/*
 * Gets a configured database ready in stages: an outdated Firebird file structure is updated
 * first, then a connection is opened, then the layout is created or checked, and an older layout
 * goes to the external tool for migration. prepareAndVerifyDatabase drives this with one local
 * connector, which the two prepareDatabase functions leave open on success for the layout check.
 * Both tool runs happen while that connector is closed, so the child process does not compete with
 * it. Passwords reach the tool through its environment, and the option builders leave their
 * position empty. The tool's name is process-wide state shared by the setter and runDatabaseTool.
 */
#include <databasetools/DatabasePreparation.h>

#include <databasetools/FirebirdBackupToolBase.h>
#include <databasetools/FirebirdUpdateTool.h>

#include <databaseconnector/ConnectorRules.h>
#include <databaseconnector/DatabaseConn.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/ChildProcess.h>
#include <platform/Folders.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

const char* const DatabasePreparation::SourcePasswordVariable = "VIREONIX_SOURCE_DB_PASSWORD";
const char* const DatabasePreparation::TargetPasswordVariable = "VIREONIX_TARGET_DB_PASSWORD";

namespace {

// The static is built on first use, so the name exists even for code that runs during static
// initialization. Handing out a reference lets the setter change the same string that
// runDatabaseTool reads.
QString& databaseTool()
{
    static QString name = QStringLiteral("Storekeeper");
    return name;
}

QString prepareConnectionName()
{
    return QStringLiteral("PrepareConnection") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddTHHmmss"));
}

// Runs the database tool and waits for it without limit, keeping the thread's events (but not
// user input) moving. True when it ended normally with exit code 0.
bool runDatabaseTool(const QStringList& arguments, const QString& sourcePassword, const QString& targetPassword)
{
    const QString name = databaseTool();
    // The name is appended to the program folder, so a slash or ".." would lead out of that
    // folder, and an empty name would denote the folder itself.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")) {
        qCritical().noquote() << "DatabasePreparation: not a program name:" << name;
        return false;
    }
    vx::ChildProcess process;
    process.setProgram(vx::programFilePath(name));
    process.setArguments(arguments);
    // The child starts from a copy of this program's environment, with both password variables
    // removed first. Otherwise a value inherited from a parent process would reach the tool when
    // the password here is empty, although absence is meant to say that there is none.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QLatin1String(DatabasePreparation::SourcePasswordVariable));
    environment.remove(QLatin1String(DatabasePreparation::TargetPasswordVariable));
    if (!sourcePassword.isEmpty())
        environment.insert(QLatin1String(DatabasePreparation::SourcePasswordVariable), sourcePassword);
    if (!targetPassword.isEmpty())
        environment.insert(QLatin1String(DatabasePreparation::TargetPasswordVariable), targetPassword);
    process.setProcessEnvironment(environment);
    // The tool writes straight to this program's own output and error streams, so no pipe has to
    // be read while waiting.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted()) {
        qCritical().noquote() << "DatabasePreparation: cannot start" << process.program() << "-"
                              << process.errorString();
        return false;
    }
    // Each wait lasts at most 200 ms, then pending events are handled so that timers and repaints
    // go on. User input stays queued until later, so a click cannot start another action while
    // this call is still on the stack.
    while (process.state() != QProcess::NotRunning) {
        if (!process.waitForFinished(200))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The exit code means something only after a normal exit, so a crash counts as a failure
    // whatever the code is.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

void DatabasePreparation::setDatabaseToolProgramName(const QString& fileName)
{
    databaseTool() = fileName;
}

QString DatabasePreparation::databaseToolProgramName()
{
    return databaseTool();
}

QString databaseOptionValue(const DBConnectionArgs& args)
{
    // The callers still append this empty text, so the option keeps an argument and the ones after
    // it do not shift.
    if (!args.valid)
        return QString();
    const QString separator = QStringLiteral(";");
    // SQL Server and Access share one form. Host "db1", database "clinic" and user "anna" without
    // certificate trust give "sqlserver;db1;clinic;anna;;false", where the empty fifth part is the
    // password position. MySQL is the one case that leaves the switch.
    switch (vx::db::chooseBackend(args, vx::db::configuredDriverFor(args))) {
    case vx::db::Backend::Firebird:
        return QStringList{QStringLiteral("firebird"), args.firebirdFilePath()}.join(separator);
    case vx::db::Backend::SqlServer:
    case vx::db::Backend::Access:
        return QStringList{QStringLiteral("sqlserver"), args.host, args.databaseName, args.user, QString(),
                           args.trustServerCertificate ? QStringLiteral("true") : QStringLiteral("false")}
            .join(separator);
    case vx::db::Backend::MySql:
        break;
    }
    // The empty last part produces the closing semicolon, as in "mysql;db1;3306;clinic;anna;".
    return QStringList{QStringLiteral("mysql"), args.host, args.port, args.databaseName, args.user, QString()}.join(
        separator);
}

void addSourceOption(QStringList& arguments, const DBConnectionArgs& args)
{
    arguments << QStringLiteral("-source") << databaseOptionValue(args);
}

void addMigrationOptions(QStringList& arguments, const MigrationParameters& parameters)
{
    // Any negative id selects all patients, so the default -1 gives "all" while 0 gives "0". A
    // target that is not valid yields an empty value after "-target".
    arguments << QStringLiteral("-patients")
              << (parameters.patientID < 0 ? QStringLiteral("all") : QString::number(parameters.patientID))
              << QStringLiteral("-source") << databaseOptionValue(parameters.source) << QStringLiteral("-target")
              << databaseOptionValue(parameters.target) << QStringLiteral("-copy");
}

QString getODSVersionWithBundledTool(const QString& path)
{
    return FirebirdBackupToolBase::getODSVersion(path, QStringLiteral("./F2BT/"));
}

int DatabasePreparation::prepareDatabaseFirebird(const DBConnectionArgs& arguments, DatabaseConn* connector)
{
    // The file itself: host + "/" + databaseName, or the host alone when it names the file.
    QString path = arguments.firebirdFilePath();
    // This fallback path serves the write test only; the connector receives the arguments
    // unchanged. The loop is needed because one pass can leave a double slash: "a///b" first
    // becomes "a//b" and then "a/b".
    if (path.isEmpty()) {
        path = arguments.host + QLatin1Char('/') + arguments.databaseName;
        while (path.contains(QLatin1String("//")))
            path.replace(QLatin1String("//"), QLatin1String("/"));
    }
    // Creating a real file shows whether the folder accepts writes, and it also works when the
    // database file does not exist yet. The probe's name is reserved: an existing file of that
    // name is emptied and deleted.
    QFile probe(QFileInfo(path).absolutePath() + QStringLiteral("/testWritablity.txt"));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCritical().noquote() << "DatabasePreparation::prepareDatabaseFirebird - It seems that the target location is "
                                 "write-protected or invalid. Please select another file location. ";
        return NotUsable;
    }
    probe.close();
    probe.remove();
    if (!connector->openDatabase(arguments, prepareConnectionName(), false)) {
        qCritical().noquote() << "DatabasePreparation::prepareDatabaseFirebird - The configured Firebird database is not "
                                 "reachable.";
        return NotUsable;
    }
    return Ready;
}

int DatabasePreparation::prepareDatabaseMultiUserDatabases(const DBConnectionArgs& arguments, DatabaseConn* connector)
{
    const QString name = prepareConnectionName();
    if (connector->openDatabase(arguments, name, false))
        return Ready;
    // The first attempt's error tells an untrusted certificate apart: a second login with the
    // certificate trusted would hand the password to the server that failed the check.
    if (!arguments.trustServerCertificate && vx::db::isUntrustedCertificateFailure(connector->lastErrorText())) {
        connector->closeDatabase();
        qCritical().noquote()
            << "DatabasePreparation::prepareDatabaseMultiUserDatabases - Untrusted or self-signed server certificate.";
        return UntrustedCertificate;
    }
    qCritical().noquote() << "DatabasePreparation::prepareDatabaseMultiUserDatabases - The configured database is not "
                             "reachable.";
    return NotUsable;
}

const QStringList& DatabasePreparation::supportedDatabaseVersions()
{
    static const QStringList versions{QStringLiteral("2.0"), QStringLiteral("2.1"), QStringLiteral("2.2")};
    return versions;
}

int DatabasePreparation::prepareAndVerifyDatabase(const DBConnectionArgs& arguments, const QString& montageFile,
                                                  QString& schemaVersion, bool mayStartDatabaseTool)
{
    // Cleared first, so that a return before the layout check leaves an empty version instead of
    // the caller's old text.
    schemaVersion.clear();
    DatabaseConn connector;
    // This is the same backend choice as in databaseOptionValue, so the path taken here matches
    // the option value given to the tool.
    const bool firebird =
        vx::db::chooseBackend(arguments, vx::db::configuredDriverFor(arguments)) == vx::db::Backend::Firebird;
    int result = Ready;
    // The structure update must precede the open, because a Firebird engine opens only files whose
    // on-disk structure it supports. The existence test comes first in the condition, since
    // reading the version of a missing file would log a critical error.
    if (firebird) {
        // A file not yet there (a first start) is created in the current structure below.
        if (QFileInfo::exists(arguments.firebirdFilePath()) && FirebirdUpdateTool::isODSUpdateNeeded(arguments)) {
            if (!mayStartDatabaseTool) {
                qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - The configured Firebird "
                                         "database needs a ODS update.";
                return NotUsable;
            }
            QStringList toolArguments{QStringLiteral("-mode"), QStringLiteral("1")};
            addSourceOption(toolArguments, arguments);
            if (!runDatabaseTool(toolArguments, arguments.password, QString())) {
                qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - ODS update failed. The "
                                         "Storekeeper process returned with an error.";
                return NotUsable;
            }
        }
        result = prepareDatabaseFirebird(arguments, &connector);
    } else {
        result = prepareDatabaseMultiUserDatabases(arguments, &connector);
    }
    if (result != Ready)
        return result;

    // Creation comes before reading, because a new database has no version until its layout
    // exists. The version is read whatever the outcome, so the caller also gets it when the layout
    // does not match.
    const int created = connector.createDatabase(arguments, montageFile);
    schemaVersion = connector.readDBVersion();
    if (created == 0)
        return Ready;
    if (created == DatabaseConn::CheckOtherVersion) {
        // The match is exact, so "2.10" is not taken for "2.1". Testing this before the tool
        // permission reports an unsupported version as such even when the tool may not be started.
        if (!supportedDatabaseVersions().contains(schemaVersion, Qt::CaseSensitive)) {
            qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - The configured database has an "
                                     "unsupported schema version " + schemaVersion + ".";
            return LayoutMismatch;
        }
        if (!mayStartDatabaseTool) {
            qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - The configured database has an "
                                     "old schema version " + schemaVersion + ".";
            return LayoutMismatch;
        }
        // Only the source is filled in. The patient id keeps its default of -1, so the options ask
        // for all patients.
        MigrationParameters parameters;
        parameters.source = arguments;
        QStringList toolArguments{QStringLiteral("-mode"), QStringLiteral("0")};
        addMigrationOptions(toolArguments, parameters);
        // The tool works on the database itself: this connection must not hold it meanwhile.
        connector.closeDatabase();
        if (!runDatabaseTool(toolArguments, arguments.password, QString())) {
            qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - Migration failed. The "
                                     "Storekeeper process returned with an error.";
            return NotUsable;
        }
        // schemaVersion still holds the version found before the migration, because it is not read
        // again after the tool has run.
        return Migrated;
    }
    if (created == DatabaseConn::CheckForeign) {
        qCritical().noquote()
            << "DatabasePreparation::prepareAndVerifyDatabase - The configured database is not an Vireonix database.";
        return LayoutMismatch;
    }
    // Any other result of createDatabase ends here and is treated as a database that cannot be
    // used.
    qCritical().noquote() << "DatabasePreparation::prepareAndVerifyDatabase - The configured database is not reachable.";
    return NotUsable;
}
