/*
 * Carries patients from a source database into a target of the newest layout, directly or through
 * an intermediate Firebird file. migrate() checks the source, then loops: the layout version of
 * the current source selects a migrator, migrateStep() runs it, and a written intermediate file
 * becomes the next source. The order of the layout list decides how many steps a version needs.
 * Failures come back as false or -1 together with a text in the error argument.
 */
#include <migrationcore/MigrationDriver.h>

#include <migrationcore/DatabaseMigrator_2_1.h>
#include <migrationcore/DatabaseMigrator_2_2.h>

#include <databaseconnector/DatabaseConn.h>
#include <databasetools/FirebirdUpdateTool.h>
#include <platform/Folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Searched for in the migrator's errorText by migrateStep(). If the wording there changes, a
// source without patients turns from a success into a failed step.
const QString kNothingToMigrate = QStringLiteral("Source database specified seems not to contain");

// User and password are left out on purpose of the comparison's result: the same database reached
// under another login still counts as the same.
bool sameDatabase(const DBConnectionArgs& a, const DBConnectionArgs& b)
{
    return a.host == b.host && a.port == b.port && a.databaseName == b.databaseName;
}

// The layout version of a database (empty when it cannot be opened).
QString readLayoutVersion(const DBConnectionArgs& args)
{
    DatabaseConn connection;
    if (!connection.openDatabase(args, QStringLiteral("DatabaseMigrator"), false))
        return QString();
    const QString version = connection.readDBVersion();
    connection.closeDatabase();
    return version;
}

// Why a target cannot take the last step of a migration from an older layout; empty when it can.
QString refusedFinalTarget(const DBConnectionArgs& args)
{
    DatabaseConn connection;
    if (!connection.openDatabase(args, QStringLiteral("DatabaseMigrator"), false))
        return QStringLiteral("Could not connect to target database");
    const bool empty = connection.checkDB() == DatabaseConn::CheckEmpty;
    connection.closeDatabase();
    return empty ? QString()
                 : QStringLiteral("Target database has to be empty if migrating from an older schema version");
}

QString noMigratorText(const QString& version)
{
    return QStringLiteral("The schema version from the source database (") + version
           + QStringLiteral(") does not seem to have a database migrator.");
}

} // namespace

const QStringList& supportedLayoutVersions()
{
    // Oldest first. stepsToNewestLayout() counts from the position in this list, and its last
    // entry is named as the highest supported version. A new layout goes to the end and needs a
    // branch in createDatabaseMigrator().
    static const QStringList versions{QStringLiteral("2.0"), QStringLiteral("2.1"), QStringLiteral("2.2")};
    return versions;
}

// The caller owns the result. Null means an unlisted version or, because of std::nothrow, a failed
// allocation, so callers test it in both cases.
DatabaseMigratorBase* createDatabaseMigrator(const QString& layoutVersion)
{
    if (layoutVersion == QLatin1String("2.0"))
        return new (std::nothrow) DatabaseMigrator_2_1();
    // Version 2.2 needs a migrator although no layout step remains: its patients still have to be
    // carried into another database.
    if (layoutVersion == QLatin1String("2.1") || layoutVersion == QLatin1String("2.2"))
        return new (std::nothrow) DatabaseMigrator_2_2();
    return nullptr;
}

int stepsToNewestLayout(const QString& layoutVersion)
{
    // The match is exact. With three entries "2.0" gives 3 - 1 - 0 = 2, "2.2" gives 0, and "2.10"
    // is not found and gives -1.
    const int position = supportedLayoutVersions().indexOf(layoutVersion);
    return position < 0 ? -1 : supportedLayoutVersions().size() - 1 - position;
}

DBConnectionArgs intermediateDatabaseArgs(const QString& sourceDatabaseName, const QString& layoutVersion)
{
    DBConnectionArgs args;
    args.host = QDir(vx::machineDataFolder() + QStringLiteral("/Velk")).absolutePath() + QLatin1Char('/');
    // For the source "a.b.FDB" and layout "2.0" the name is MIGRATE_FROM_a_b_FDB_2_0.FDB. It
    // depends on nothing else, so a second run from the same source name meets the file of the
    // first.
    args.databaseName = QStringLiteral("MIGRATE_FROM_") + QString(sourceDatabaseName).replace(QLatin1Char('.'), QLatin1Char('_'))
                        + QLatin1Char('_') + QString(layoutVersion).replace(QLatin1Char('.'), QLatin1Char('_'))
                        + QStringLiteral(".FDB");
    args.trustServerCertificate = false;
    args.windowsAuthenticationFallback = true;
    args.valid = !args.host.isEmpty();
    return args;
}

bool MigrationParameters::checkSourceVersion(QString& version, int& steps, QString& error) const
{
    // Runs before the version is read and works on the source itself. Since countProgressSteps()
    // comes through here too, even asking for the count can update the source file.
    if (FirebirdUpdateTool::isODSUpdateNeeded(source)
        && !FirebirdUpdateTool::updateToCurrentODS(source, ToolProgress())) {
        error = QStringLiteral("Error while updating the firebird ODS version");
        return false;
    }
    const QString read = readLayoutVersion(source);
    if (read.isEmpty()) {
        error = QStringLiteral("Could not read the schema version from the source database");
        return false;
    }
    // Has to precede the count: 1.9 is not in the list either, and would otherwise be reported as
    // newer than the supported versions.
    if (majorVersionNumber(read) <= 1) {
        error = QStringLiteral("The schema version from the source database (") + read
                + QStringLiteral(") is too old. Updates since schema version 2.0 are supported.");
        return false;
    }
    const int count = stepsToNewestLayout(read);
    if (count < 0) {
        error = QStringLiteral("The schema version from the source database (") + read
                + QStringLiteral(") seems to be newer than the max supported schema version (")
                + supportedLayoutVersions().last() + QStringLiteral(").");
        return false;
    }
    // The output arguments are set only after every check has passed; on a refusal they keep the
    // caller's values.
    version = read;
    steps = count;
    return true;
}

int MigrationParameters::countProgressSteps(QString& error) const
{
    QString version;
    int steps = 0;
    if (!checkSourceVersion(version, steps, error))
        return -1;
    std::unique_ptr<DatabaseMigratorBase> migrator(createDatabaseMigrator(version));
    if (!migrator) {
        error = noMigratorText(version);
        return -1;
    }
    const int count = migrator->countProgressSteps(*this);
    if (count < 0) {
        error = migrator->errorText;
        return -1;
    }
    // The first migrator's count stands for each step: a 2.0 source gives twice the count. A 2.2
    // source has 0 layout steps but still one run, hence the lower limit of 1.
    return count * std::max(steps, 1);
}

// Runs one migrator on exactly the source and target given, without an intermediate file. The
// calls depend on each other: initialize(), then preparePatients(), then migrate().
bool MigrationParameters::migrateStep(QString& error, std::function<void(const QString&)> progress) const
{
    if (sameDatabase(source, target)) {
        error = QStringLiteral("Source and target database have to be different");
        return false;
    }
    const QString version = readLayoutVersion(source);
    std::unique_ptr<DatabaseMigratorBase> migrator(createDatabaseMigrator(version));
    if (!migrator) {
        error = noMigratorText(version);
        return false;
    }
    if (!migrator->initialize(*this)) {
        error = migrator->errorText;
        return false;
    }
    if (!migrator->preparePatients()) {
        // A source without patients is no failure. The step counts as done, and a multi-step run
        // goes on with the database it wrote.
        if (migrator->errorText.contains(kNothingToMigrate))
            return true;
        error = migrator->errorText;
        return false;
    }
    if (!migrator->migrate(progress)) {
        error = migrator->errorText;
        return false;
    }
    return true;
}

bool MigrationParameters::migrate(QString& error, std::function<void(const QString&)> progress) const
{
    // Tested before checkSourceVersion(), which may already update the source file. migrateStep()
    // repeats the test for the pair of its own step.
    if (sameDatabase(source, target)) {
        error = QStringLiteral("Source and target database have to be different");
        return false;
    }
    QString version;
    int steps = 0;
    if (!checkSourceVersion(version, steps, error))
        return false;

    // Concerns runs through an intermediate file, where the target's turn comes only in the second
    // step. With a single step nothing has been written before that step examines the target
    // itself.
    if (steps > 1) {
        // The last step takes an older layout and writes only into a database without tables:
        // refused before the first step writes anything.
        const QString refusal = refusedFinalTarget(target);
        if (!refusal.isEmpty()) {
            error = QStringLiteral("Error while migrating from schema version ") + version + QStringLiteral(": ") + refusal;
            return false;
        }
    }

    // A working copy: the loop replaces source, target and options from step to step, while the
    // final target is still taken from this object.
    MigrationParameters work = *this;
    const QString sourceName = work.source.databaseName;
    QString intermediateFile; // written by the step before, read by the current one
    // A 2.0 source takes two rounds: 2 steps remain, so the first writes the intermediate file,
    // and the second, starting from 2.1, writes the real target. Sources of 2.1 and 2.2 go into
    // the target in the first round.
    for (;;) {
        const int remaining = stepsToNewestLayout(version);
        if (remaining < 0) {
            error = noMigratorText(version);
            return false;
        }
        const bool intoIntermediate = remaining > 1;
        QString writtenFile;
        if (intoIntermediate) {
            work.target = intermediateDatabaseArgs(sourceName, version);
            writtenFile = work.target.firebirdFilePath();
            // A file left by an earlier run may hold the only copy of moved patients.
            if (QFileInfo::exists(writtenFile)) {
                error = QStringLiteral("Error while migrating from schema version ") + version
                        + QStringLiteral(": the intermediate database ") + writtenFile
                        + QStringLiteral(" exists already. It is left by an earlier migration and may hold its "
                                         "patients; it was not changed.");
                return false;
            }
            DatabaseConn creator;
            creator.isFirebird = true;
            if (!QDir().mkpath(QFileInfo(writtenFile).absolutePath())
                || !creator.createNewFirebirdDatabase(writtenFile, QString(), QString())) {
                // A half-made file would trip the existence test above and block the next run.
                QFile::remove(writtenFile);
                error = QStringLiteral("Error while migrating from schema version ") + version
                        + QStringLiteral(": could not create the intermediate database ") + writtenFile + QLatin1Char('.');
                return false;
            }
        } else {
            work.target = target;
        }

        QString stepError;
        if (!work.migrateStep(stepError, progress)) {
            error = QStringLiteral("Error while migrating from schema version ") + version + QStringLiteral(": ")
                    + stepError;
            // A filled intermediateFile means that an earlier step has succeeded. After a move it
            // may be the only place that still holds those patients, so it is named and kept.
            if (!intermediateFile.isEmpty())
                error += QStringLiteral("\nThe intermediate database ") + intermediateFile
                         + QStringLiteral(" holds the patients of the earlier step and was kept.");
            else if (intoIntermediate)
                QFile::remove(writtenFile); // this run's own file: the failed step committed no patient into it
            return false;
        }
        // Read back from the database just written, so the next round starts from what is really
        // there and not from an assumed version.
        version = readLayoutVersion(work.target);
        // Removed only now, after the step that read it has succeeded.
        if (!intermediateFile.isEmpty())
            QFile::remove(intermediateFile);
        if (!intoIntermediate)
            return true;
        intermediateFile = writtenFile;
        // Later steps carry everything the intermediate file holds, as it is.
        work.source = work.target;
        // The patient was already selected in the first step, and an ID of the source need not be
        // valid in the intermediate file.
        work.patientID = -1;
        // Replacing twice could change a path again: with "/data" to "/data/eeg", a second pass
        // would turn "/data/eeg/p1" into "/data/eeg/eeg/p1".
        work.replacePathPrefix = false;
        // The original source has been dealt with in the first step; the intermediate file is
        // deleted as a whole after the next one.
        work.move = false;
    }
}
