#include "NoctiscanApp.h"

#include <QDebug>
#include <applicationlogger/ApplicationLogger.h>
#include <platform/Folders.h>
#include <platform/StopSignals.h>

#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace {

// The log check runs detached, with its standard streams on the null device: a caller that reads
// this run's output to its end is not held for the check's wait.
void startLogCheck(const QString& logPath)
{
    QProcess check;
    check.setProgram(vx::programFilePath(QStringLiteral("Noctiscan")));
    check.setArguments({logPath});
    check.setStandardInputFile(QProcess::nullDevice());
    check.setStandardOutputFile(QProcess::nullDevice());
    check.setStandardErrorFile(QProcess::nullDevice());
    if (!check.startDetached())
        qWarning().noquote() << "The log file check could not be started.";
}

} // namespace

int main(int argc, char** argv)
{
    // A run holds the database: SIGTERM and SIGINT wait until it has finished its work (blocked in
    // every thread, so that no library's handler takes the database down under it) and end with
    // the process. The detached log check holds nothing and ends on them at once.
    vx::blockStopSignals();
    const int parameters = argc - 1;
    if (parameters == 1) {
        vx::unblockStopSignals();
        // Waits until the run that started this copy has ended and closed its log.
        const int code = runLogCheck(QString::fromLocal8Bit(argv[1]), 3000);
        if (code != 1)
            return code;
        // An unreadable log: the check is abandoned and the start goes on as an ordinary one.
    }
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
