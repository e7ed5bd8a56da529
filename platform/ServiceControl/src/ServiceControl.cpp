/*
 * Runs one background service through either of two back ends, chosen at construction. With
 * Systemd, calls become `systemctl --user` commands around a unit file; with Supervisor, an INI
 * record holds the program, its process id and its start time, and the process is started and
 * signalled directly. create comes first, since it writes the unit file or record that the other
 * steps work on. query reads the state afresh on each call, and the supervisor's start, stop and
 * remove rely on it through isRunning. runScriptLine maps script lines onto the same methods.
 */
#include <servicecontrol/ServiceControl.h>

#include <platform/ChildProcess.h>
#include <platform/DetachedProcess.h>
#include <platform/Folders.h>
#include <platform/LocalPipe.h>

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace vx {

namespace {

constexpr int kCommandTimeoutMs = 30000;

// Gives the text as one quoted word of a unit file. Backslashes go first, or those added before
// quotes would be doubled in turn; % is doubled because systemd reads it as the start of a
// specifier. So a"b%c becomes "a\"b%%c".
QString quotedForUnit(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The start time tells the recorded process from a later one that was given the same id. -1 stands
// for a process that is gone, unreadable or a zombie.
qint64 processStartTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The process name in parentheses may itself hold blanks and parentheses, so splitting begins
    // after the last one. Index 0 is then the state, the third field of the line, and index 19 is
    // the 22nd, the start time in clock ticks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20 || fields.at(0) == "Z")
        return -1;
    return fields.at(19).toLongLong();
}

// Returns what follows the quoted service name: nothing for `sc start "Vireonix Server Watchdog"`,
// the options for a failure line. A line that does not match gives a string of one NUL character,
// which is not empty, so callers can take isEmpty() as "exactly this command".
QString serviceArgument(const QString& line, const QString& command)
{
    const QString prefix = QStringLiteral("sc ") + command + QStringLiteral(" \"") + QString::fromLatin1(ServiceControl::ServiceName)
                           + QLatin1Char('"');
    return line.startsWith(prefix) ? line.mid(prefix.size()) : QString(QChar(0));
}

} // namespace

ServiceControl::Backend ServiceControl::detectBackend(const QString& systemctl)
{
    if (!QFileInfo(systemctl).isExecutable())
        return Backend::Supervisor;
    vx::ChildProcess probe;
    // show-environment has to ask the user manager, so it fails where systemctl is installed but
    // no manager runs.
    probe.start(systemctl, {QStringLiteral("--user"), QStringLiteral("show-environment")});
    if (!probe.waitForFinished(10000)) {
        probe.kill();
        probe.waitForFinished(1000);
        return Backend::Supervisor;
    }
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0 ? Backend::Systemd
                                                                               : Backend::Supervisor;
}

ServiceControl::ServiceControl(Backend backend, QString systemctl, QString folder)
    : kind(backend)
    , systemctlProgram(std::move(systemctl))
    , unitFolder(std::move(folder))
{
    if (unitFolder.isEmpty()) {
        QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        if (config.isEmpty())
            config = QDir::homePath() + QStringLiteral("/.config");
        unitFolder = config + QStringLiteral("/systemd/user");
    }
}

QString ServiceControl::unitFilePath() const
{
    return unitFolder + QLatin1Char('/') + QString::fromLatin1(UnitName);
}

QString ServiceControl::supervisorRecordPath() const
{
    return machineDataFolder() + QStringLiteral("/Velk/vireonix-server-watchdog.supervisor");
}

QByteArray ServiceControl::unitFile(const QString& program)
{
    QByteArray unit;
    unit += "[Unit]\nDescription=" + QByteArray(ServiceName) + "\n\n[Service]\nType=simple\n";
    unit += "ExecStart=" + quotedForUnit(program).toUtf8() + "\n";
    unit += "WorkingDirectory=" + quotedForUnit(QFileInfo(program).absolutePath()).toUtf8() + "\n";
    // The user manager starts the service with its own environment, so the data folder in force at
    // creation is written into the unit.
    const QString data = qEnvironmentVariable("VIREONIX_DATA_DIR");
    if (!data.isEmpty())
        unit += "Environment=" + quotedForUnit(QStringLiteral("VIREONIX_DATA_DIR=") + data).toUtf8() + "\n";
    unit += "Restart=on-failure\nRestartSec=5\n\n[Install]\nWantedBy=default.target\n";
    return unit;
}

bool ServiceControl::systemctl(const QStringList& arguments, QString& error, QByteArray* output)
{
    const QStringList full = QStringList{QStringLiteral("--user")} + arguments;
    // Logged before the run, so commands that fail or time out are in the log too.
    commands << systemctlProgram + QLatin1Char(' ') + full.join(QLatin1Char(' '));
    qInfo().noquote() << "ServiceControl: " + commands.last();
    vx::ChildProcess process;
    process.start(systemctlProgram, full);
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        error = QStringLiteral("%1 did not end within 30 s").arg(commands.last());
        return false;
    }
    // Filled before the exit code is judged: is-active ends with a non-zero code for a stopped
    // unit, and query still needs its output.
    if (output)
        *output = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = QStringLiteral("%1 failed (%2): %3")
                    .arg(commands.last())
                    .arg(process.exitCode())
                    .arg(QString::fromUtf8(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

bool ServiceControl::create(const QString& program, QString& error)
{
    if (!QFileInfo(program).isAbsolute()) {
        error = QStringLiteral("the service program %1 is no absolute path").arg(program);
        return false;
    }
    if (kind == Backend::Supervisor) {
        QSettings record(supervisorRecordPath(), QSettings::IniFormat);
        // Drops Pid, StartTime and the restart values of an earlier record. The sync below writes
        // at once, so that status() can report a failed write.
        record.clear();
        record.setValue(QStringLiteral("Program"), program);
        record.sync();
        commands << QStringLiteral("supervisor create ") + program;
        if (record.status() != QSettings::NoError) {
            error = QStringLiteral("cannot write %1").arg(supervisorRecordPath());
            return false;
        }
        return true;
    }
    if (!QDir().mkpath(unitFolder)) {
        error = QStringLiteral("cannot create %1").arg(unitFolder);
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the unit only in commit(), so a failed
    // write leaves an existing unit as it was.
    QSaveFile file(unitFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(unitFile(program)) < 0 || !file.commit()) {
        error = QStringLiteral("cannot write %1: %2").arg(unitFilePath(), file.errorString());
        return false;
    }
    // A failed reload skips enable, so `error` keeps the text of the first failure.
    return systemctl({QStringLiteral("daemon-reload")}, error)
           && systemctl({QStringLiteral("enable"), QString::fromLatin1(UnitName)}, error);
}

bool ServiceControl::setFailureActions(QString& error)
{
    if (kind == Backend::Systemd) {
        // The unit carries them (Restart=on-failure, RestartSec=5); the manager reads it anew.
        if (!QFileInfo::exists(unitFilePath())) {
            error = QStringLiteral("the service does not exist");
            return false;
        }
        return systemctl({QStringLiteral("daemon-reload")}, error);
    }
    QSettings record(supervisorRecordPath(), QSettings::IniFormat);
    if (record.value(QStringLiteral("Program")).toString().isEmpty()) {
        error = QStringLiteral("the service does not exist");
        return false;
    }
    record.setValue(QStringLiteral("RestartOnFailure"), true);
    record.setValue(QStringLiteral("RestartSec"), 5);
    commands << QStringLiteral("supervisor failure restart/5000");
    return true;
}

bool ServiceControl::start(QString& error)
{
    if (kind == Backend::Systemd)
        return systemctl({QStringLiteral("start"), QString::fromLatin1(UnitName)}, error);
    QSettings record(supervisorRecordPath(), QSettings::IniFormat);
    const QString program = record.value(QStringLiteral("Program")).toString();
    if (program.isEmpty()) {
        error = QStringLiteral("the service does not exist");
        return false;
    }
    commands << QStringLiteral("supervisor start ") + program;
    // Starting a running service is a success and leaves the process and its record alone.
    if (isRunning())
        return true;
    pid_t pid = 0;
    if (!startDetachedClean(program, {}, QFileInfo(program).absolutePath(), &pid)) {
        error = QStringLiteral("%1 could not be started").arg(program);
        return false;
    }
    record.setValue(QStringLiteral("Pid"), qint64(pid));
    record.setValue(QStringLiteral("StartTime"), processStartTicks(pid));
    record.sync();
    // The new process runs the program once its exec is through.
    const QString expected = QFileInfo(program).canonicalFilePath();
    QElapsedTimer clock;
    clock.start();
    // Until then the process shows another executable, and query, which compares it, would say
    // STOPPED. The loop ends early when the process is gone (-1), and after 5 s at the latest.
    while (QFileInfo(processExecutable(pid)).canonicalFilePath() != expected && processStartTicks(pid) >= 0
           && clock.elapsed() < 5000)
        QThread::msleep(10);
    return true;
}

QString ServiceControl::query()
{
    const QString name = QString::fromLatin1(ServiceName);
    const QString missing = QStringLiteral("The specified service does not exist as an installed service.");
    if (kind == Backend::Systemd) {
        if (!QFileInfo::exists(unitFilePath()))
            return missing;
        QByteArray output;
        QString error;
        // The result is ignored, as is-active also fails for a unit that is merely stopped; the
        // printed word decides. Words other than "active", such as "activating" or "failed", and
        // missing output read as STOPPED.
        systemctl({QStringLiteral("is-active"), QString::fromLatin1(UnitName)}, error, &output);
        return name + (output.trimmed() == "active" ? QStringLiteral(": RUNNING") : QStringLiteral(": STOPPED"));
    }
    QSettings record(supervisorRecordPath(), QSettings::IniFormat);
    const QString program = record.value(QStringLiteral("Program")).toString();
    if (program.isEmpty())
        return missing;
    const qint64 pid = record.value(QStringLiteral("Pid"), -1).toLongLong();
    // The default -2 differs from the -1 that processStartTicks gives for a dead process, so a
    // record without a start time does not match one.
    const qint64 startTime = record.value(QStringLiteral("StartTime"), -2).toLongLong();
    // Canonical paths are compared, so a program recorded through a link still matches its
    // process.
    const bool running = pid > 0 && processStartTicks(pid) == startTime
                         && QFileInfo(processExecutable(pid)).canonicalFilePath() == QFileInfo(program).canonicalFilePath();
    return name + (running ? QStringLiteral(": RUNNING") : QStringLiteral(": STOPPED"));
}

bool ServiceControl::stop(QString& error)
{
    if (kind == Backend::Systemd)
        return systemctl({QStringLiteral("stop"), QString::fromLatin1(UnitName)}, error);
    QSettings record(supervisorRecordPath(), QSettings::IniFormat);
    if (record.value(QStringLiteral("Program")).toString().isEmpty()) {
        error = QStringLiteral("the service does not exist");
        return false;
    }
    commands << QStringLiteral("supervisor stop");
    if (!isRunning())
        return true;
    // Only the recorded process (checked by its start time) is asked to stop.
    const pid_t pid = pid_t(record.value(QStringLiteral("Pid")).toLongLong());
    if (::kill(pid, SIGTERM) != 0) {
        error = QStringLiteral("the watchdog (process %1) could not be signalled").arg(pid);
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // isRunning reads the record and the process anew in each round. waitpid reaps the process if
    // it is a child of this one; otherwise it fails at once and changes nothing.
    while (isRunning() && clock.elapsed() < 25000) {
        ::waitpid(pid, nullptr, WNOHANG);
        QThread::msleep(50);
    }
    return true;
}

bool ServiceControl::remove(QString& error)
{
    if (kind == Backend::Systemd) {
        if (!QFileInfo::exists(unitFilePath())) {
            error = QStringLiteral("the service does not exist");
            return false;
        }
        // Done while the unit file still exists. The outcome is kept rather than returned, so the
        // file is removed and the manager reloaded even if this step fails; a successful reload
        // then leaves the error text of disable in place.
        const bool disabled = systemctl({QStringLiteral("disable"), QString::fromLatin1(UnitName)}, error);
        if (!QFile::remove(unitFilePath())) {
            error = QStringLiteral("cannot remove %1").arg(unitFilePath());
            return false;
        }
        return systemctl({QStringLiteral("daemon-reload")}, error) && disabled;
    }
    commands << QStringLiteral("supervisor delete");
    // stop finds the process through the record, so the record stays as long as the process runs.
    if (isRunning()) {
        error = QStringLiteral("the service still runs");
        return false;
    }
    if (QFileInfo::exists(supervisorRecordPath()) && !QFile::remove(supervisorRecordPath())) {
        error = QStringLiteral("cannot remove %1").arg(supervisorRecordPath());
        return false;
    }
    return true;
}

bool ServiceControl::runScriptLine(const QString& rawLine, QString& error)
{
    const QString line = rawLine.trimmed();
    if (line == QLatin1String("@echo off") || line == QLatin1String("exit /B 0"))
        return true;
    const QString failureRest = serviceArgument(line, QStringLiteral("failure"));
    // Compared whole, blanks included: other delays or counts match none of the commands below and
    // end in the error.
    if (failureRest == QLatin1String(" reset= 30 actions= restart/5000/restart/5000/restart/5000"))
        return setFailureActions(error);
    if (serviceArgument(line, QStringLiteral("start")).isEmpty())
        return start(error);
    if (serviceArgument(line, QStringLiteral("stop")).isEmpty())
        return stop(error);
    if (serviceArgument(line, QStringLiteral("delete")).isEmpty())
        return remove(error);
    error = QStringLiteral("not a command of the service layer: ") + line;
    return false;
}

} // namespace vx
