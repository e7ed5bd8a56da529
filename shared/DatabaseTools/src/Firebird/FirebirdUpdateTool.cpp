/*
 * Decides from the major on-disk-structure version whether a Firebird file is outdated, and
 * rebuilds it by a backup with the older tools and a restore with the current ones. The original
 * keeps its name until the restored file has passed the version check; two renames then swap them.
 * The order of supportedODSVersions drives both decisions: its last entry is the current version,
 * the others can be updated. updateToCurrentODS uses the settable tool folders, isODSUpdateNeeded
 * the fixed one.
 */
#include <databasetools/FirebirdUpdateTool.h>

#include <databasetools/DatabasePreparation.h>

#include <commonconfig/DBConnectionArgs.h>

#include <QDebug>
#include <QFile>
#include <QFileInfo>

const QList<int>& FirebirdUpdateTool::supportedODSVersions()
{
    static const QList<int> versions{11, 12};
    return versions;
}

int majorVersionNumber(const QString& version)
{
    // "11.2" gives 11 and "12" gives 12. Empty text gives 0, which the callers treat as
    // unreadable.
    const int dot = version.indexOf(QLatin1Char('.'));
    bool ok = false;
    const int major = (dot < 0 ? version : version.left(dot)).toInt(&ok, 10);
    return ok ? major : 0;
}

bool FirebirdUpdateTool::isODSUpdateNeeded(const DBConnectionArgs& args)
{
    if (!args.isFirebird())
        return false;
    const QString path = args.firebirdFilePath();
    const int major = majorVersionNumber(getODSVersionWithBundledTool(path));
    if (major == 0) {
        qCritical().noquote() << "FirebirdUpdate::isODSUpdateNeeded: " + path
                                     + " cannot read the ODS version of the Firebird database.";
        return false;
    }
    const QList<int>& supported = supportedODSVersions();
    if (major == supported.last())
        return false;
    if (supported.contains(major))
        return true;
    qCritical().noquote() << "FirebirdUpdate::isODSUpdateNeeded: " + path + " has the ODS version "
                                 + QString::number(major) + " which is not supported.";
    return false;
}

namespace {

QString g_olderTools = QStringLiteral("./F2BT/");
QString g_currentTools;

} // namespace

void FirebirdUpdateTool::setToolFolders(const QString& olderStructure, const QString& currentStructure)
{
    g_olderTools = olderStructure;
    g_currentTools = currentStructure;
}

bool FirebirdUpdateTool::updateToCurrentODS(const DBConnectionArgs& args, const ToolProgress& progress)
{
    const QString prefix = QStringLiteral("FirebirdUpdate::updateToCurrentFirebirdODS: ");
    if (!args.isFirebird()) {
        qWarning().noquote() << prefix + args.host + "/" + args.databaseName + " is not a Firebird database.";
        return false;
    }
    const QString path = args.firebirdFilePath();
    const int major = majorVersionNumber(FirebirdBackupToolBase::getODSVersion(path, g_olderTools));
    if (major == 0) {
        qCritical().noquote() << prefix + path + " cannot read the ODS version of the Firebird database.";
        return false;
    }
    const QList<int>& supported = supportedODSVersions();
    if (major == supported.last()) {
        qInfo().noquote() << prefix + path + " is already updated.";
        return true;
    }
    if (!supported.contains(major)) {
        qCritical().noquote() << prefix + path + " cannot be updated with this tool.";
        return false;
    }
    // Cuts four characters, so the path must end in a dot and three letters: "/data/clinic.fdb"
    // gives "/data/clinic.FBK" for the backup.
    const QString base = path.left(path.size() - 4);
    const QString backup = base + QStringLiteral(".FBK");
    const QString fresh = base + QStringLiteral(".FDBNEW");
    const QString old = base + QStringLiteral(".FDBOLD");
    if (!FirebirdBackupToolBase::backupDatabase(path, backup, progress, g_olderTools))
        return false;
    // The order matters, as each step runs only if the one before succeeded. The original is
    // renamed last, and an existing .FDBOLD stops the update instead of being overwritten.
    bool ok = FirebirdBackupToolBase::restoreDatabase(backup, fresh, progress, g_currentTools)
              && majorVersionNumber(FirebirdBackupToolBase::getODSVersion(fresh, g_currentTools)) == supported.last()
              && !QFileInfo::exists(old) && QFile::rename(path, old);
    if (ok && !QFile::rename(fresh, path)) {
        // The file must not vanish: the old one goes back under its name.
        QFile::rename(old, path);
        ok = false;
    }
    if (!ok) {
        qCritical().noquote() << prefix + path + " could not be updated.";
        return false;
    }
    // The backup goes only after success. The original remains as .FDBOLD.
    QFile::remove(backup);
    return true;
}
