/*
 * Loads the distributor's address and port settings and keeps a record on disk of the workers it
 * started. The settings file must pass its schema before it is parsed, and its values count only
 * when the result is 0. The record is a small text file, rewritten whole by recordStartedWorker()
 * and forgetStartedWorker(), from which endRecordedWorkers() kills what an earlier run left
 * behind. Since process numbers are reused, a worker is recognised by number, start time and
 * executable together, all taken from /proc. The remaining functions find per-user and
 * machine-wide paths and count running copies of a program.
 */
#include "HubConfig.h"

#include <applicationpath/ApplicationPath.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <xmlvalidator/VelkXMLValidator.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace vx::hub {

namespace {

// The user id is part of the name, so each user has a separate record: id 1000 gives
// VireonixHubWorkers_1000.txt.
QString workerRecordPath()
{
    return machineVelkFolder() + QStringLiteral("/VireonixHubWorkers_") + QString::number(getuid()) + ".txt";
}

// Field 22 of /proc/<pid>/stat: the start time in clock ticks after boot; empty when gone.
QByteArray processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    // The process name stands in parentheses and may itself hold spaces or a ')'. Splitting after
    // the last ')' keeps the field positions right: "42 (a b) c) S 1" continues with "S 1".
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (the state); the start time is field 22.
    return fields.size() > 19 ? fields.at(19) : QByteArray();
}

// Empty when the link cannot be read. If the file was deleted or replaced while the process runs,
// Linux adds " (deleted)" to the target, and comparisons with the plain path fail.
QString processExecutable(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool ownedByUs(qint64 pid)
{
    const QFileInfo info(QStringLiteral("/proc/%1").arg(pid));
    return info.exists() && info.ownerId() == getuid();
}

struct WorkerEntry
{
    qint64 pid = 0;
    QByteArray startTime;
    QString executable;
};

QList<WorkerEntry> readWorkerRecord()
{
    QList<WorkerEntry> entries;
    QFile file(workerRecordPath());
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    // A line needs exactly three tab-separated parts. The empty piece after the last newline has
    // one and is dropped, as is any damaged line.
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        if (parts.size() != 3)
            continue;
        WorkerEntry e;
        bool ok = false;
        e.pid = parts.at(0).toLongLong(&ok);
        // These numbers end up in kill(), where 0 and negative values address whole groups of
        // processes and 1 is the init process, so such entries must not get through.
        if (!ok || e.pid <= 1)
            continue;
        e.startTime = parts.at(1);
        e.executable = QString::fromUtf8(parts.at(2));
        entries << e;
    }
    return entries;
}

void writeWorkerRecord(const QList<WorkerEntry>& entries)
{
    QDir().mkpath(machineVelkFolder());
    // QSaveFile writes to a temporary file and replaces the old record only in commit(), so an
    // interrupted write leaves the previous record whole.
    QSaveFile file(workerRecordPath());
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning().noquote() << "VireonixHub: unable to write the record of started workers " + file.fileName();
        return;
    }
    for (const WorkerEntry& e : entries)
        file.write(QByteArray::number(e.pid) + '\t' + e.startTime + '\t' + e.executable.toUtf8() + '\n');
    if (!file.commit())
        qWarning().noquote() << "VireonixHub: unable to write the record of started workers " + file.fileName();
}

// The limit applies to UTF-8 bytes, not characters. A missing attribute yields an empty value and
// passes, which is why required attributes are tested with hasAttribute() first. The target is
// filled even when the result is false.
bool copyAttribute(const QDomElement& element, const char* name, QByteArray& target, int maxBytes)
{
    target = element.attribute(QLatin1String(name)).toUtf8();
    return target.size() <= maxBytes;
}

} // namespace

int readConfigFile(HubConfigValues& values)
{
    // Starts from defaults so nothing of an earlier read survives. After a -1 some fields may
    // already be filled.
    values = HubConfigValues();
    const QString folder = resolveApplicationPath(QStringLiteral("/Resources/"));
    const QString xmlPath = folder + QStringLiteral("VireonixHub.xml");
    const QString xsdPath = folder + QStringLiteral("VireonixHub.xsd");
    QFile file(xmlPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << "Distributor: Failed to open XML config file " + xmlPath + ". Exit.";
        return -1;
    }
    // Validation and parsing both use these bytes, so a change of the file in between cannot
    // separate them.
    const QByteArray bytes = file.readAll();
    file.close();
    VelkXMLValidator validator;
    if (validator.validateXMLfile(bytes, xsdPath) != 0) {
        qCritical().noquote() << "Distributor::readConfigFile : Invalid VelkDistributor XML file or XML schema. Exit.";
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Distributor::readConfigFile"),
                           QStringLiteral("Invalid VelkDistributor XML file or XML schema. Program must exit."));
        return -1;
    }
    QDomDocument document;
    QString message;
    if (!document.setContent(bytes, false, &message)) {
        qCritical().noquote() << "Distributor::readConfigFile : Failed to parse XML config file " + xmlPath + " :"
                                     + message + ". Exit.";
        return -1;
    }
    const QDomElement general = document.elementsByTagName(QStringLiteral("General")).item(0).toElement();
    if (general.isNull() || !general.hasAttribute(QStringLiteral("ipaddress"))) {
        qCritical().noquote() << "Distributor::readConfigFile : unable to find necessary node 'ipaddress'.";
        return -1;
    }
    // Longer values than the limits (39 bytes; 5 characters, so that every port can be named)
    // are refused like an invalid file.
    if (!copyAttribute(general, "ipaddress", values.address, 39)) {
        qCritical().noquote() << "Distributor::readConfigFile : 'ipaddress' is longer than 39 bytes.";
        return -1;
    }
    if (!general.hasAttribute(QStringLiteral("ipport"))) {
        qCritical().noquote() << "Distributor::readConfigFile : unable to find necessary node 'ipport'.";
        return -1;
    }
    // Only the length is tested here; the port stays text.
    if (!copyAttribute(general, "ipport", values.port, 5)) {
        qCritical().noquote() << "Distributor::readConfigFile : 'ipport' is longer than 5 characters.";
        return -1;
    }
    const QDomElement multi = document.elementsByTagName(QStringLiteral("Multiuser")).item(0).toElement();
    // Needs exactly "true" in lower case. Otherwise `multiUser` stays false and `portEnd` empty,
    // and neither is an error.
    if (!multi.isNull() && multi.attribute(QStringLiteral("enabled")) == QLatin1String("true")) {
        if (!multi.hasAttribute(QStringLiteral("ipport_end"))) {
            qCritical().noquote()
                << "Distributor::readConfigFile : If Multiuser mode is enabled, 'ipport_end' must be configured.";
            return -1;
        }
        if (!copyAttribute(multi, "ipport_end", values.portEnd, 5)) {
            qCritical().noquote() << "Distributor::readConfigFile : 'ipport_end' is longer than 5 characters.";
            return -1;
        }
        values.multiUser = true;
    }
    return 0;
}

bool countProcessesByName(const QString& exeName, int count)
{
    // A name of 50 or more characters gives false, the same answer as "not more than `count`".
    if (exeName.size() >= 50)
        return false;
    // Comparing full paths keeps programs of the same name in other folders out of the count.
    const QString wanted = QDir(vx::programFolder()).absoluteFilePath(exeName);
    int found = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || !ownedByUs(pid))
            continue;
        if (processExecutable(pid) == wanted)
            ++found;
    }
    // Strictly more: a program counting its own executable with 1 gets true only when a second
    // copy runs under the same user.
    return found > count;
}

QString userIniFilePath(const QString& name)
{
    const QStringList locations = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
    const QString base = locations.isEmpty() ? QDir::homePath() : locations.first();
    return base + QStringLiteral("/Velk/") + name + QStringLiteral(".ini");
}

bool removeUserIniFile()
{
    const QString path = userIniFilePath(QStringLiteral("VireonixHub"));
    // A file that is not there counts as removed.
    return !QFileInfo::exists(path) || QFile::remove(path);
}

QString machineVelkFolder()
{
    return vx::machineDataFolder() + QStringLiteral("/Velk");
}

QString keyFolder()
{
    const QString shared = machineVelkFolder() + QStringLiteral("/HubKeys");
    // Both files must be present. With only one of them the program's own folder is used, so
    // certificate and key are not mixed from two places.
    if (QFileInfo(shared + QStringLiteral("/Corvane.crt")).isFile() && QFileInfo(shared + QStringLiteral("/Corvane.key")).isFile())
        return shared;
    return QCoreApplication::applicationDirPath();
}

// Call this once the worker runs its own program: the path is stored as /proc shows it now, and
// endRecordedWorkers() later demands the same one. A process that has already gone has no start
// time and is not recorded.
void recordStartedWorker(qint64 pid)
{
    QList<WorkerEntry> entries = readWorkerRecord();
    WorkerEntry e;
    e.pid = pid;
    e.startTime = processStartTime(pid);
    e.executable = processExecutable(pid);
    if (e.startTime.isEmpty())
        return;
    entries << e;
    writeWorkerRecord(entries);
}

void forgetStartedWorker(qint64 pid)
{
    QList<WorkerEntry> entries = readWorkerRecord();
    QList<WorkerEntry> kept;
    for (const WorkerEntry& e : entries)
        if (e.pid != pid)
            kept << e;
    // The file is rewritten only if an entry was dropped.
    if (kept.size() != entries.size())
        writeWorkerRecord(kept);
}

int endRecordedWorkers()
{
    int ended = 0;
    for (const WorkerEntry& e : readWorkerRecord()) {
        // All three must still match. If 4242 was recorded with start time 81500 and now belongs
        // to a process started at 90210, that process is left alone.
        if (!ownedByUs(e.pid) || processStartTime(e.pid) != e.startTime || processExecutable(e.pid) != e.executable)
            continue;
        if (::kill(static_cast<pid_t>(e.pid), SIGKILL) == 0) {
            qWarning().noquote() << QStringLiteral("VireonixHub: ended worker %1 (%2) left by an earlier run.")
                                        .arg(e.pid)
                                        .arg(e.executable);
            ++ended;
        }
    }
    // The record is emptied even where kill() failed. Run this before the current run records
    // workers, or they would be killed and forgotten too.
    writeWorkerRecord({});
    return ended;
}

} // namespace vx::hub
