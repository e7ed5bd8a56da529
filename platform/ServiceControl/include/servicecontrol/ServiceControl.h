#pragma once

// The watchdog service "Vireonix Server Watchdog": created, given its failure actions,
// started, queried, stopped and deleted, as a systemd user unit where a user manager runs and
// otherwise under a plain supervisor record of our own (the program started in its own session;
// its process id and start time kept in the data folder).

#include <QString>
#include <QStringList>

namespace vx {

class ServiceControl
{
public:
    enum class Backend { Systemd, Supervisor };

    static constexpr const char* ServiceName = "Vireonix Server Watchdog";
    static constexpr const char* UnitName = "vireonix-server-watchdog.service";

    // The back end this machine offers: systemd when `systemctl --user` reaches a user manager.
    static Backend detectBackend(const QString& systemctl = QStringLiteral("/usr/bin/systemctl"));

    // `systemctl`: the program the systemd back end runs; `unitFolder`: where its unit file
    // goes (empty: $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user).
    explicit ServiceControl(Backend backend, QString systemctl = QStringLiteral("/usr/bin/systemctl"),
                            QString unitFolder = QString());

    Backend backend() const { return kind; }

    // Defines the service to run `program` (absolute path) in its folder, started at log-in.
    bool create(const QString& program, QString& error);
    // Restart after a failure, 5 s later.
    bool setFailureActions(QString& error);
    bool start(QString& error);
    bool stop(QString& error);
    bool remove(QString& error);
    // "Vireonix Server Watchdog: RUNNING" or "...: STOPPED"; without the service a text that
    // does not name it.
    QString query();
    bool isRunning() { return query() == QString::fromLatin1(ServiceName) + QStringLiteral(": RUNNING"); }

    // Runs one line of the service scripts ("sc failure", "sc start", "sc stop", "sc delete" of
    // this service; "@echo off" and "exit /B 0" do nothing). False for any other line.
    bool runScriptLine(const QString& line, QString& error);

    // The systemd unit, byte for byte, for a program.
    static QByteArray unitFile(const QString& program);
    QString unitFilePath() const;
    QString supervisorRecordPath() const;
    // Every command line the layer ran, in order (no secrets pass through it).
    QStringList commandLog() const { return commands; }

private:
    bool systemctl(const QStringList& arguments, QString& error, QByteArray* output = nullptr);

    Backend kind;
    QString systemctlProgram;
    QString unitFolder;
    QStringList commands;
};

} // namespace vx
