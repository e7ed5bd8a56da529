#include <vireonixservercommon/CommonServerFunctions.h>

#include <platform/Folders.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

bool ownedByThisUser(const QString& procEntry)
{
    struct stat info {};
    return stat(QFile::encodeName(procEntry).constData(), &info) == 0 && info.st_uid == geteuid();
}

// Whether the block device behind a path reports itself removable (USB sticks, card readers,
// optical drives).
bool onRemovableDevice(const QString& path)
{
    struct stat info {};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const QString base = QStringLiteral("/sys/dev/block/%1:%2").arg(major(info.st_dev)).arg(minor(info.st_dev));
    for (const QString& candidate : {base + QStringLiteral("/removable"), base + QStringLiteral("/../removable")}) {
        QFile file(candidate);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll().trimmed() == "1";
    }
    return false;
}

bool onNetworkFileSystem(const QString& path)
{
    const QByteArray type = QStorageInfo(path).fileSystemType().toLower();
    static const char* const network[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "9p", "afs"};
    for (const char* name : network)
        if (type == name)
            return true;
    return false;
}

} // namespace

bool isApplicationRunning(QString imageName)
{
    if (imageName.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        imageName.chop(4);
    if (imageName.isEmpty() || imageName.contains(QLatin1Char('/')))
        return false;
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
        const QString probe = info.exists() ? absolute : info.absolutePath();
        if (!onNetworkFileSystem(probe)) {
            onLocalDrive = true;
            if (onRemovableDevice(probe))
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
