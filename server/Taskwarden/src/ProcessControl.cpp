/*
 * Starts detached processes and recognises them later by pid and start time together, as read from
 * /proc, because a pid alone can be reused by another process. The registry keeps such pairs in a
 * text file, so they outlast the program that wrote them. Its add, live and remove steps read the
 * file, drop entries whose process has ended and write it back under one mutex, which guards
 * against other threads but not against other processes.
 */
#include <taskwarden/ProcessControl.h>

#include <platform/DetachedProcess.h>
#include <platform/Folders.h>

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::taskwarden {

namespace {

// A failing stat(), as for a process that has ended, counts as not owned.
bool ownedByThisUser(pid_t pid)
{
    struct stat info {};
    const QByteArray path = QByteArray("/proc/") + QByteArray::number(pid);
    return stat(path.constData(), &info) == 0 && info.st_uid == geteuid();
}

// Fields after the command name of /proc/<pid>/stat (field 3 is index 0).
QList<QByteArray> statFields(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    // The command name may itself hold spaces and brackets, so only the last ")" marks its end. In
    // "12 (a) b) S 1" the fields are then "S" and "1".
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    return text.mid(close + 2).trimmed().split(' ');
}

QMutex g_registryMutex;

} // namespace

bool startDetachedClean(const QString& program, const QStringList& arguments, const QString& workingFolder,
                        ProcessId* started)
{
    pid_t pid = 0;
    if (!vx::startDetachedClean(program, arguments, workingFolder, &pid))
        return false;
    // If the process has already ended, the start time is 0 and isSameProcess() will not match
    // this id.
    if (started) {
        started->pid = pid;
        started->startTime = processStartTime(pid);
    }
    return true;
}

unsigned long long processStartTime(pid_t pid)
{
    if (pid <= 0 || !ownedByThisUser(pid))
        return 0;
    const QList<QByteArray> fields = statFields(pid);
    // The start time is field 22 of the line, and as field 3 has index 0 it sits at 22 - 3 = 19.
    // The result 0 means unknown.
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

QString processExecutable(pid_t pid)
{
    if (pid <= 0 || !ownedByThisUser(pid))
        return QString();
    QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // Linux adds this suffix, 10 characters long, once the program file has been removed or
    // replaced; without it the path compares as before.
    if (exe.endsWith(QLatin1String(" (deleted)")))
        exe.chop(10);
    return exe;
}

std::vector<ProcessId> childProcesses(pid_t parent)
{
    std::vector<ProcessId> out;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric || !ownedByThisUser(pid))
            continue;
        const QList<QByteArray> fields = statFields(pid);
        // Index 1 is field 4, the parent's pid. Only direct children are found, not their own
        // children.
        if (fields.size() > 19 && fields.at(1).toInt() == parent)
            out.push_back(ProcessId{pid, fields.at(19).toULongLong()});
    }
    return out;
}

bool isSameProcess(const ProcessId& id)
{
    // Start time 0 has to be ruled out, since processStartTime() also returns 0 for a process that
    // is gone and the two would compare as equal.
    return id.pid > 0 && id.startTime != 0 && processStartTime(id.pid) == id.startTime;
}

QString DistributorRegistry::filePath()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk/Taskwarden_distributors.txt");
}

namespace {
std::vector<ProcessId> readRegistry()
{
    std::vector<ProcessId> out;
    QFile file(DistributorRegistry::filePath());
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // A usable line is a pid, a space and a start time, such as "12 345"; others, including the
    // empty one after the last newline, are skipped.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 2)
            continue;
        bool okPid = false;
        bool okStart = false;
        const ProcessId id{static_cast<pid_t>(parts.at(0).toInt(&okPid)), parts.at(1).toULongLong(&okStart)};
        if (okPid && okStart && id.pid > 0)
            out.push_back(id);
    }
    return out;
}

void writeRegistry(const std::vector<ProcessId>& ids)
{
    QDir().mkpath(QFileInfo(DistributorRegistry::filePath()).absolutePath());
    // The new content replaces the old file only at commit(), so a write that fails midway leaves
    // the old registry in place.
    QSaveFile file(DistributorRegistry::filePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (const ProcessId& id : ids)
        file.write(QByteArray::number(id.pid) + ' ' + QByteArray::number(id.startTime) + '\n');
    file.commit();
}
} // namespace

void DistributorRegistry::add(const ProcessId& id)
{
    QMutexLocker lock(&g_registryMutex);
    std::vector<ProcessId> ids;
    for (const ProcessId& known : readRegistry())
        if (isSameProcess(known))
            ids.push_back(known);
    ids.push_back(id);
    writeRegistry(ids);
}

std::vector<ProcessId> DistributorRegistry::live()
{
    QMutexLocker lock(&g_registryMutex);
    std::vector<ProcessId> ids;
    const std::vector<ProcessId> all = readRegistry();
    for (const ProcessId& known : all)
        if (isSameProcess(known))
            ids.push_back(known);
    // The file is rewritten only when an entry was dropped, so a plain query normally leaves the
    // disk alone.
    if (ids.size() != all.size())
        writeRegistry(ids);
    return ids;
}

void DistributorRegistry::remove(const ProcessId& id)
{
    QMutexLocker lock(&g_registryMutex);
    std::vector<ProcessId> ids;
    // Pid and start time must both match, so an entry for a different process with the same pid is
    // not taken for the one to remove.
    for (const ProcessId& known : readRegistry())
        if (!(known.pid == id.pid && known.startTime == id.startTime) && isSameProcess(known))
            ids.push_back(known);
    writeRegistry(ids);
}

} // namespace vx::taskwarden
