#include "DatabaseCreationMode.h"
#include "StartPlatform.h"
#include "VireonixHubApp.h"

#include <applicationlogger/ApplicationLogger.h>
#include <platform/FailureBox.h>

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <memory>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const vx::hub::StartKind kind = vx::hub::startKind(arguments);
    vx::hub::chooseStartPlatform(kind);
    std::unique_ptr<VireonixHubApp> app;
    try {
        app = std::make_unique<VireonixHubApp>(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "Distributor: An error occured while creating Distributor's application object.\n");
        return -1;
    }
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

    const char* const message = "VireonixHub: the distributor service is not available yet; only the database "
                                "creation mode (create, createsilent) can run.";
    qCritical().noquote() << message;
    std::fprintf(stderr, "%s\n", message);
    return 1;
}
