/*
 * Runs gstat and gbak as child processes and turns their output and exit status into a version
 * text, progress lines or a success flag. Each run applies the shared embedded engine
 * configuration before the start, so that the child inherits it. getODSVersion holds the attach
 * lock and waits for a limited time, while backup and restore go through runGbak, which forwards
 * output until the tool ends. The free functions at the end fix the tool folder: "./F2BT/" for the
 * backup, the program folder for the restore.
 */
#include <databasetools/FirebirdBackupToolBase.h>

#include <databaseconnector/EmbeddedToolAttachment.h>

#include <platform/ChildProcess.h>
#include <platform/EmbeddedFirebird.h>
#include <platform/Folders.h>

#include <QDebug>
#include <QDir>
#include <QProcess>

namespace {

constexpr int kGstatTimeoutMs = 10000;

// The trimmed text between the end of `keyword` and the end of its line (the next line break,
// or the end of the output for a last line without one); null when `keyword` is missing.
QString textAfterUpToLineEnd(const QString& output, const QString& keyword)
{
    // For a line "ODS version 12.0" the result is "12.0". Only the first occurrence counts, and
    // trimming also removes the carriage return of a Windows line end.
    const int start = output.indexOf(keyword, 0, Qt::CaseInsensitive);
    if (start < 0)
        return QString();
    int lineEnd = output.indexOf(QLatin1Char('\n'), start);
    if (lineEnd < 0)
        lineEnd = output.size();
    const int from = start + keyword.size();
    return output.mid(from, lineEnd - from).trimmed();
}

} // namespace

QString FirebirdBackupToolBase::resolveToolFolder(const QString& toolFolder)
{
    QString folder = QDir::isAbsolutePath(toolFolder) ? toolFolder
                                                      : vx::programFolder() + QLatin1Char('/') + toolFolder;
    // Cleaning drops "./" and a trailing slash, so exactly one slash can be added back: "./F2BT/"
    // becomes the program folder plus "/F2BT/", and an empty folder becomes the program folder
    // plus "/".
    folder = QDir::cleanPath(folder);
    return folder + QLatin1Char('/');
}

QString FirebirdBackupToolBase::getODSVersion(const QString& databasePath, const QString& toolFolder)
{
    vx::useSharedEmbeddedFirebird(); // the tool inherits the engine configuration of the programs
    // gstat's attach and detach under our attach lock: it ends within kGstatTimeoutMs, and an
    // attachment of ours would write the header of a file that is only looked at.
    const vx::EmbeddedFirebirdAttachLock attaching;
    vx::ChildProcess process;
    process.setProgram(resolveToolFolder(toolFolder) + QStringLiteral("gstat"));
    process.setArguments({QStringLiteral("-h"), databasePath});
    process.start();
    QString version;
    if (process.waitForStarted()) {
        const bool finished = process.waitForFinished(kGstatTimeoutMs);
        // A gstat still running is judged on what it has written so far, as a success.
        const int exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode()
                             : finished                                              ? -1
                                                                                     : 0;
        // A crash was mapped to -1 above, so it takes the error branch like any other nonzero
        // code.
        if (exitCode == 0) {
            version = textAfterUpToLineEnd(QString::fromUtf8(process.readAllStandardOutput()),
                                           QStringLiteral("ODS version"));
        } else {
            // A gstat that rejects the file's structure can still name it in its error text. A
            // line ending in "encountered 12" gives "12", without a dot, which majorVersionNumber
            // accepts too.
            const QString errors = QString::fromUtf8(process.readAllStandardError());
            if (errors.contains(QLatin1String("Wrong ODS version"), Qt::CaseInsensitive))
                version = textAfterUpToLineEnd(errors, QStringLiteral("encountered"));
        }
        // The output has been read by now, so the process can be killed. The short wait lets it
        // end before the process object is destroyed.
        if (!finished) {
            process.kill();
            process.waitForFinished(1000);
        }
    }
    // A gstat that did not start, failed without a usable message or printed no version ends up
    // here.
    if (version.isEmpty()) {
        qCritical().noquote() << "FirebirdBackupToolBase::getODSVersion: " + databasePath
                                     + " cannot read the ODS version of the Firebird database.";
        return QString();
    }
    return version;
}

namespace {

bool runGbak(const QString& toolFolder, const QStringList& arguments, const ToolProgress& progress)
{
    vx::useSharedEmbeddedFirebird();
    vx::ChildProcess process;
    process.setProgram(FirebirdBackupToolBase::resolveToolFolder(toolFolder) + QStringLiteral("gbak"));
    process.setArguments(arguments);
    process.start();
    if (!process.waitForStarted())
        return false;
    // This returns only after the process has ended, which the exit checks below rely on.
    forwardProcessOutput(process, progress);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

void forwardProcessOutput(QProcess& process, const ToolProgress& progress)
{
    // Holds the unfinished end of the last read. After "ab\ncd", "ab" is delivered and "cd" kept;
    // a following "ef\n" then delivers "cdef".
    QString carry;
    for (;;) {
        process.waitForReadyRead(50);
        // The state is taken before the read and tested after it. A process that has just ended
        // thus gets one last pass, and its final lines are not lost.
        const bool running = process.state() != QProcess::NotRunning;
        if (progress) {
            // Without a complete line the data stays buffered in the process object and a
            // heartbeat goes out instead.
            if (process.canReadLine()) {
                QStringList parts = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
                parts.first().prepend(carry);
                carry = parts.last();
                parts.removeLast();
                for (const QString& line : parts)
                    progress(line);
            } else {
                progress(QString());
            }
        }
        if (!running)
            break;
    }
    process.waitForFinished(-1);
}

bool FirebirdBackupToolBase::backupDatabase(const QString& databasePath, const QString& backupPath,
                                            const ToolProgress& progress, const QString& toolFolder)
{
    // The object has a name so that it lives until the function returns and spans the whole gbak
    // run.
    const EmbeddedToolAttachment held(databasePath);
    if (runGbak(toolFolder,
                {QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), databasePath, backupPath,
                 QStringLiteral("-v")},
                progress))
        return true;
    qCritical().noquote() << "FirebirdBackupToolBase::backupDatabase: Could not make a backup of " + databasePath
                                 + " to " + backupPath + ".";
    return false;
}

bool FirebirdBackupToolBase::restoreDatabase(const QString& backupPath, const QString& newDatabasePath,
                                             const ToolProgress& progress, const QString& toolFolder)
{
    // Without "overwrite", gbak's -r does not replace an existing database, so the new path must
    // be free.
    if (runGbak(toolFolder, {QStringLiteral("-r"), backupPath, newDatabasePath, QStringLiteral("-v")}, progress))
        return true;
    qCritical().noquote() << "FirebirdBackupToolBase::restoreDatabase: Could not restore the backup " + backupPath
                                 + " to " + newDatabasePath + ".";
    return false;
}

QString getODSVersionWithCurrentTool(const QString& path)
{
    return FirebirdBackupToolBase::getODSVersion(path, QString());
}

bool backupDatabaseWithToolFolder(const QString& databasePath, const QString& backupPath, const ToolProgress& progress)
{
    return FirebirdBackupToolBase::backupDatabase(databasePath, backupPath, progress, QStringLiteral("./F2BT/"));
}

bool restoreDatabaseWithCurrentTool(const QString& backupPath, const QString& newDatabasePath,
                                    const ToolProgress& progress)
{
    return FirebirdBackupToolBase::restoreDatabase(backupPath, newDatabasePath, progress, QString());
}
