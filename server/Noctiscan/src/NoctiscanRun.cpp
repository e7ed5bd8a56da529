#include "NoctiscanRun.h"

#include "NoctiscanApp.h"

#include <QDebug>
#include <applicationlogger/ApplicationLogger.h>
#include <platform/ChildProcess.h>
#include <platform/Folders.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstdio>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

#if defined(Q_OS_LINUX)
// Started as QProcess::startDetached starts it (its own session, SIGPIPE ignored, standard streams
// on the null device, the same environment and folder, the program's end not waited for), but
// without copying this process's page tables: a run has the database engine mapped, and a fork
// would copy all of it for an exec.
bool startDetachedCheck(const QString& program, const QString& logPath)
{
    const QByteArray file = QFile::encodeName(program);
    const QByteArray argument = logPath.toLocal8Bit();
    char* const arguments[] = {const_cast<char*>(file.constData()), const_cast<char*>(argument.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    posix_spawnattr_t attributes;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    bool ready = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0
                 && posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0
                 && posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0
                 && posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID) == 0
                 && vx::restoreStopSignalsOnSpawn(&attributes);
    pid_t pid = -1;
    if (ready) {
        // An ignored signal stays ignored in the started program; this process's own handling of
        // SIGPIPE is back before it writes its result.
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        struct sigaction previous{};
        ready = sigaction(SIGPIPE, &ignore, &previous) == 0;
        if (ready) {
            ready = posix_spawn(&pid, file.constData(), &actions, &attributes, arguments, environ) == 0;
            sigaction(SIGPIPE, &previous, nullptr);
        }
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return ready;
}
#else
bool startDetachedCheck(const QString& program, const QString& logPath)
{
    QProcess check;
    check.setProgram(program);
    check.setArguments({logPath});
    check.setStandardInputFile(QProcess::nullDevice());
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    return check.startDetached();
}
#endif

// The log check runs detached, with its standard streams on the null device: a caller that reads
// this run's output to its end is not held for the check's wait.
void startLogCheck(const QString& logPath)
{
    if (!startDetachedCheck(vx::programFilePath(QStringLiteral("Noctiscan")), logPath))
        qWarning().noquote() << "The log file check could not be started.";
}

} // namespace

// The stop signals are blocked by the program before the library is loaded (left open for a
// start with one parameter, the abandoned log check).
extern "C" __attribute__((visibility("default"))) int noctiscanRun(int* argcPointer, char** argv)
{
    int& argc = *argcPointer;
    const int parameters = argc - 1;
    const QString mode = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
    ApplicationLogger logger(QStringLiteral("Noctiscan_") + mode);
    if (!logger.init(false)) {
        std::fputs("Noctiscan must be terminated due a critical internal error - unable to create a log file.", stdout);
        std::fflush(stdout);
        return -1;
    }
    if (parameters != 4 && parameters != 5) {
        qCritical().noquote() << "Noctiscan expects 4 or 5 parameters: patientID, startTime, endTime, mode, (markerid).";
        return -1;
    }
    const QString success = QStringLiteral("NoctiscanWorker::performTask - task is successfully finished.");
    {
        NoctiscanApp app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Noctiscan"));
        QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
        if (!app.init()) {
            qCritical().noquote() << "A critical error occured while initializing Noctiscan's application object.";
            return -1;
        }
        qInfo().noquote() << "Successfully started Noctiscan in directory: " + QCoreApplication::applicationDirPath();
        if (!app.calculate()) {
            qCritical().noquote() << "A critical error occured while calculating.";
            return -1;
        }
        const QString logPath = logger.logFilePath();
        qInfo().noquote() << "Starting log file check for file: " + logPath;
        startLogCheck(logPath);
        std::fputs(success.toLocal8Bit().constData(), stdout);
        std::fputs("\n", stdout);
        std::fflush(stdout);
        qInfo().noquote() << success;
    }
    return 0;
}
