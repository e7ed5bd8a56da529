/*
 * Finds out whether a second process of the same executable runs, and on what kind of drive given
 * paths lie. The first is settled by comparing the executable links under /proc with the resolved
 * program file, so no lock or pid file is involved. The second makes each path absolute and looks
 * it up in a mount table, stopping at the first path whose folder is missing. Nothing is kept
 * between calls.
 */
#include <vireonixservercommon/CommonServerFunctions.h>

#include <platform/Folders.h>
#include <platform/MountTable.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ownedByThisUser(const QString& procEntry)
{
    struct stat info {};
    return stat(QFile::encodeName(procEntry).constData(), &info) == 0 && info.st_uid == geteuid();
}

} // namespace

bool isApplicationRunning(QString imageName)
{
    if (imageName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        imageName.chop(4);
    if (imageName.isEmpty() || imageName.contains(QLatin1Char('/')))
        return false;
    // Links are resolved because the exe link in /proc names the real file. A program that does
    // not exist gives an empty text and counts as not running.
    const QString target = QFileInfo(vx::programFilePath(imageName)).canonicalFilePath();
    if (target.isEmpty())
        return false;
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        const QString proc = QStringLiteral("/proc/") + entry;
        if (!ownedByThisUser(proc))
            continue;
        // A running program whose file was replaced has a link such as "/x/prog (deleted)";
        // without cutting those 10 characters it would not match the new file at that path.
        QString exe = QFile::symLinkTarget(proc + QStringLiteral("/exe"));
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe == target)
            ++count;
    }
    return count > 1;
}

int resolveNetworkPaths(QStringList paths, QStringList& resolved, QString& errorText, bool& onLocalDrive)
{
    return resolveNetworkPaths(paths, resolved, errorText, onLocalDrive, vx::MountTable::system());
}

int resolveNetworkPaths(QStringList paths, QStringList& resolved, QString& errorText, bool& onLocalDrive,
                        const vx::MountTable& mounts)
{
    errorText.clear();
    onLocalDrive = false;
    bool removable = false;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        const QString absolute = info.absoluteFilePath();
        if (path.isEmpty() || !QFileInfo(info.absolutePath()).isDir()) {
            errorText = QStringLiteral("Directory not existing or not reachable.\n");
            return -1;
        }
        // A file still to be created is classified by the folder it will lie in.
        const QString probe = info.exists() ? absolute : info.absolutePath();
        const vx::DriveKind kind = mounts.kindOf(probe);
        if (kind != vx::DriveKind::Remote) {
            onLocalDrive = true;
            if (kind == vx::DriveKind::Removable)
                removable = true;
        }
        resolved.append(absolute);
    }
    if (resolved.isEmpty()) {
        errorText = QStringLiteral("No output generated.\n");
        return -1;
    }
    return removable ? 1 : 0;
}
