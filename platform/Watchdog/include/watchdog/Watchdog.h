#pragma once

// The outside watchdog of the server programs: keeps the programs of "Velk/watchdog.ini"
// running, serves the file manager's and the calculation manager's control pipes and, when
// asked to stop, ends them through their stop tokens.

#include <platform/LocalPipe.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <vector>

#include <sys/types.h>

namespace vx::watchdog {

struct WatchdogConfig
{
    QStringList paths; // absolute program paths
    QStringList names; // their file names, in the same order
    int checkPeriodMs = 0;
};

// Reads the file as the administration tool writes it: "WatchedAppPaths", "WatchedAppNames"
// (lists separated by ";") and "CheckPeriod" (ms), one "key=value" per line, no group. False
// with `error` when a key is missing, the lists differ in length or the period is not a
// positive number of at most one hour.
bool readWatchdogConfig(const QString& file, WatchdogConfig& config, QString& error);

// The processes of this user whose executable is `program`.
std::vector<pid_t> runningCopies(const QString& program);

class Watchdog : public QObject
{
    Q_OBJECT

public:
    // `programFolder`: only programs of this folder are started.
    Watchdog(WatchdogConfig config, QString programFolder, QObject* parent = nullptr);
    ~Watchdog() override;

    // Refuses programs outside the folder (logged), listens on both pipes and starts the first
    // check. False when no program is left to watch.
    bool start();
    // Stops restarting, sends both stop tokens, waits up to `waitMs` for what it started, ends
    // the rest (SIGTERM, then SIGKILL). Emits finished().
    void stop(int waitMs = 20000);

    QStringList watchedPrograms() const { return programs; }

signals:
    void finished();

private:
    void check();
    void servePipes();
    // Collects the started programs that ended and logs how each ended.
    void reapEnded();

    WatchdogConfig config;
    QString folder;
    QStringList programs;
    QTimer timer;
    bool stopping = false;
    std::vector<pid_t> started;
    std::map<pid_t, QString> startedPrograms;
    std::map<QString, std::unique_ptr<vx::ControlPipeServer>> pipes; // by program path
};

} // namespace vx::watchdog
