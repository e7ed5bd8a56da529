#include "DatabaseCreationMode.h"
#include "HubConfig.h"
#include "StartPlatform.h"
#include "VireonixHub.h"
#include "VireonixHubApp.h"

#include <applicationlogger/ApplicationLogger.h>
#include <platform/FailureBox.h>
#include <platform/StopSignals.h>

#include <QCoreApplication>
#include <QProcess>
#include <QSslSocket>
#include <QDebug>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

void registerMetaTypes()
{
    qRegisterMetaType<QSslSocket*>("QSslSocket*");
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    qRegisterMetaType<QProcess::ExitStatus>("QProcess::ExitStatus");
    qRegisterMetaType<QProcess::ProcessError>("QProcess::ProcessError");
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
}

// Steps 5 to 9 of the start: configuration, instance rule, the distributor, its workers, the
// event loop.
int runDistributor(std::unique_ptr<VireonixHubApp> app, std::unique_ptr<ApplicationLogger> logger)
{
    registerMetaTypes();
    // SIGTERM and SIGINT end the distributor as its exit command does.
    VireonixHubApp* const stopTarget = app.get();
    vx::watchStopSignals(stopTarget, [stopTarget](int) {
        if (stopTarget->distributor())
            stopTarget->distributor()->slot_exit();
        else
            QCoreApplication::exit(0);
    });
    vx::hub::HubConfigValues config;
    if (vx::hub::readConfigFile(config) != 0) {
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Distributor"),
                           QStringLiteral("Error while reading config file of Distributor."));
        return -1;
    }
    const bool otherInstance = vx::hub::countProcessesByName(QStringLiteral("VireonixHub"), 1);
    if (otherInstance && !config.multiUser)
        return 0;
    if (!app->createDistributor(config.address.constData(), config.port.constData(),
                                config.multiUser ? config.portEnd.constData() : nullptr, otherInstance))
        return app->exec();
    if (!app->loadAvailablePlugins()) {
        const QString text = QStringLiteral("Could not locate plugins. Distributor will terminate.");
        qCritical().noquote() << text;
        vx::showFailureBox(vx::FailureLevel::Warning, QStringLiteral("Distributor"), text);
        return -1;
    }
    qInfo().noquote() << "Successfully started Distributor in directory: " + QCoreApplication::applicationDirPath();
    const int result = app->exec();
    app.reset();
    logger.reset();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread starts (the embedded database engine's included). The database creation
    // runs to its end; the distributor reads the signals in its event loop.
    vx::blockStopSignals();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const vx::hub::StartKind kind = vx::hub::startKind(arguments);
    vx::hub::chooseStartPlatform(kind);
    // The relay's event loop runs on Qt's own dispatcher: GLib's writes its wake-up descriptor for
    // every posted event and every change of a socket watch, Qt's once per pass. Only the
    // application object reads the switch; the workers start without it.
    const bool ownDispatcher = kind == vx::hub::StartKind::Distributor && !qEnvironmentVariableIsSet("QT_NO_GLIB");
    if (ownDispatcher)
        qputenv("QT_NO_GLIB", "1");
    std::unique_ptr<VireonixHubApp> app;
    try {
        app = std::make_unique<VireonixHubApp>(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "Distributor: An error occured while creating Distributor's application object.\n");
        return -1;
    }
    if (ownDispatcher)
        qunsetenv("QT_NO_GLIB");
    QCoreApplication::setApplicationName(QStringLiteral("VireonixHub"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    const bool creationMode = kind != vx::hub::StartKind::Distributor;
    if (kind != vx::hub::StartKind::InteractiveCreation && !vx::hub::displayAvailable())
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    if (kind == vx::hub::StartKind::SilentCreation)
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);

    auto logger = std::make_unique<ApplicationLogger>(QStringLiteral("VireonixHub"));
    if (!logger->init(false)) {
        vx::showFailureBox(vx::FailureLevel::Critical, QCoreApplication::translate("Main", "Application terminate"),
                           QCoreApplication::translate("Main", "Application must be terminated due a critical internal "
                                                               "error"));
        return -1;
    }

    if (kind == vx::hub::StartKind::InteractiveCreation && !vx::hub::displayAvailable()) {
        const char* const message = "VireonixHub: the interactive database-creation mode needs a display; none is "
                                    "available. Use \"createsilent\" with the database type and its values instead.";
        qCritical().noquote() << message;
        std::fprintf(stderr, "%s\n", message);
        return -1;
    }

    if (creationMode) {
        const int result = vx::hub::createDatabase(argc, argv);
        if (result == 0) {
            logger.reset();
            vx::hub::deleteDBCreateSuccessLogFile();
        }
        if (QString::fromLocal8Bit(argv[2]).compare(QLatin1String("Firebird"), Qt::CaseInsensitive) == 0) {
            // Ends at once, without the application object's shutdown.
            std::fflush(nullptr);
            _exit(result);
        }
        return result;
    }

    return runDistributor(std::move(app), std::move(logger));
}
