#include <taskwarden/Taskwarden.h>

#include <applicationlogger/ApplicationLogger.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/StopSignals.h>
#include <vireonixservercommon/CommonServerFunctions.h>

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    // Before any thread starts; SIGTERM and SIGINT end the manager as the viewer's stop token does.
    vx::blockStopSignals();
    ApplicationLogger logger(QStringLiteral("Taskwarden"));
    if (!logger.init(true))
        return -1;
    if (isApplicationRunning(QStringLiteral("Taskwarden.exe"))) {
        qWarning().noquote() << "Main(): Attempted to start a new instance of the application while another instance "
                                "is already running. Stop application.";
        return 0;
    }
    if (!QFileInfo(Taskwarden::commonConfigPath()).isFile()) {
        qCritical().noquote() << "Main(): Config file for the application doesn't exist. Stop application.";
        std::fprintf(stderr, "Taskwarden: the calculation does not start: the configuration file %s does not exist.\n",
                     QFile::encodeName(Taskwarden::commonConfigPath()).constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    if (!HTTPErrorSender::getInstance(true))
        qWarning().noquote() << "Main: No HTTPErrorSender instance available.";
    std::unique_ptr<Taskwarden> manager(new (std::nothrow) Taskwarden(&app));
    if (!manager) {
        qCritical().noquote() << "An error occured while creating an instance of the Calculation Manager.";
        return -1;
    }
    qInfo().noquote() << "Starting the Calculation Manager...";
    if (!QObject::connect(manager.get(), SIGNAL(sig_stopApplication()), &app, SLOT(quit()), Qt::QueuedConnection)) {
        qCritical().noquote() << "Main(): Could not connect to main thread";
        return -1;
    }
    Taskwarden* const stopTarget = manager.get();
    vx::watchStopSignals(&app, [stopTarget](int) { stopTarget->slot_listenToPipeManager(); });
    QTimer::singleShot(0, manager.get(), SLOT(slot_runCalculationOnDbChange()));
    int result = app.exec();
    qInfo().noquote() << "Ending the Calculation Manager application.";
    const bool started = manager->threadsStarted();
    manager.reset();
    HTTPErrorSender::destroyInstance();
    if (!started)
        result = -1;
    return result;
}
