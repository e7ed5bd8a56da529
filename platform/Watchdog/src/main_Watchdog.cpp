// Watchdog (no arguments): keeps the programs of $VIREONIX_DATA_DIR/Velk/watchdog.ini running
// until SIGTERM or SIGINT, then ends them through their stop tokens and exits with 0.
#include <watchdog/Watchdog.h>

#include <applicationlogger/ApplicationLogger.h>
#include <platform/Folders.h>
#include <platform/StopSignals.h>

#include <QCoreApplication>
#include <QDebug>

#include <memory>

int main(int argc, char** argv)
{
    // Done before Qt and the logger are set up, because threads inherit the signal mask of the
    // thread that creates them.
    vx::blockStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Watchdog"));
    auto logger = std::make_unique<ApplicationLogger>(QStringLiteral("Watchdog"));
    logger->init(false);

    vx::watchdog::WatchdogConfig config;
    QString error;
    const QString file = vx::machineDataFolder() + QStringLiteral("/Velk/watchdog.ini");
    if (!vx::watchdog::readWatchdogConfig(file, config, error)) {
        qCritical().noquote() << "Watchdog: " + error;
        return 1;
    }
    vx::watchdog::Watchdog watchdog(config, vx::programFolder());
    bool stopRequested = false;
    // Installed before start(), so that a signal arriving during the first check still leads to an
    // orderly stop.
    if (!vx::watchStopSignals(&app, [&](int signalNumber) {
            if (stopRequested)
                return;
            // Set before stop(), which blocks until the programs have ended or its waits run out;
            // a further signal must not run it again.
            stopRequested = true;
            qInfo().noquote() << QStringLiteral("Watchdog: %1 received, stopping.").arg(vx::stopSignalName(signalNumber));
            watchdog.stop();
            QCoreApplication::exit(0);
        }))
        return 1;
    // Nothing has been started when this fails, so there is nothing to stop before returning.
    if (!watchdog.start())
        return 1;
    return app.exec();
}
