#include "DatabaseCreationMode.h"
#include "VireonixHubApp.h"

#include <applicationlogger/ApplicationLogger.h>
#include <platform/FailureBox.h>

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// The silent creation mode shows no window and must run on a machine without a display too.
void prepareSilentPlatform(int argc, char** argv)
{
    if (argc < 3 || !vx::hub::isSilentMode({QString::fromLocal8Bit(argv[1])}))
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char* argv[])
{
    prepareSilentPlatform(argc, argv);
    std::unique_ptr<VireonixHubApp> app;
    try {
        app = std::make_unique<VireonixHubApp>(argc, argv);
    } catch (...) {
        std::fprintf(stderr, "Distributor: An error occured while creating Distributor's application object.\n");
        return -1;
    }
    QCoreApplication::setApplicationName(QStringLiteral("VireonixHub"));
    QCoreApplication::setOrganizationName(QStringLiteral("Velk"));
    const bool creationMode = argc >= 3;
    if (creationMode && vx::hub::isSilentMode({QString::fromLocal8Bit(argv[1])}))
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);

    auto logger = std::make_unique<ApplicationLogger>(QStringLiteral("VireonixHub"));
    if (!logger->init(false)) {
        vx::showFailureBox(vx::FailureLevel::Critical, QCoreApplication::translate("Main", "Application terminate"),
                           QCoreApplication::translate("Main", "Application must be terminated due a critical internal "
                                                               "error"));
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
