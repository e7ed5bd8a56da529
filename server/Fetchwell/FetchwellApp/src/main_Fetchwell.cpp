/*
 * Starts the Fetchwell process, runs its event loop and ends it without normal teardown. The
 * logger is set up before the application's init(), so that failures there can be logged, and stop
 * signals are watched only once init() has succeeded. From logger setup onwards, the failure paths
 * and the normal end all go through finish().
 */
#include <fetchwellapp/FetchwellApp.h>

#include <applicationlogger/ApplicationLogger.h>
#include <commonconfig/DBConnectionArgs.h>
#include <dataif_common/DataIFTypes.h>
#include <filedownloader/DownloadRecords.h>
#include <flowbase/ElectrodeSetup.h>
#include <flowbase/MetaTypes.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/StopSignals.h>
#include <vireonixservercommon/CommonServerFunctions.h>

#include <QDebug>
#include <QList>
#include <QMetaType>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

// The macro has to stand at global scope and ahead of the qRegisterMetaType<const void*>() call
// that relies on it.
Q_DECLARE_METATYPE(const void*)

namespace {

// Queued signals between threads copy their arguments through the metatype system, which looks
// types up by name. A type that is not registered makes Qt drop the call with a warning at run
// time.
void registerMetaTypes()
{
    flowbase::registerMetaTypes();
    dataif::registerMetaTypes();
    qRegisterMetaType<newFilesContainer>("newFilesContainer");
    qRegisterMetaType<QList<newFilesContainer>>("QList<newFilesContainer>");
    qRegisterMetaType<const void*>("const void*");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<std::vector<QString>>("std::vector<QString>");
    qRegisterMetaType<std::vector<int>>("std::vector<int>");
    qRegisterMetaType<DBConnectionArgs>("DBConnectionArgs");
}

} // namespace

int main(int argc, char* argv[])
{
    // Before any thread starts (the embedded database engine's included): SIGTERM and SIGINT end
    // the file manager as the watchdog's stop token does.
    vx::blockStopSignals();
    registerMetaTypes();
    // The nothrow form returns null when memory runs out, which is what the check below tests. The
    // object is never deleted, as threads may use it until the process ends.
    FetchwellApp* app = new (std::nothrow) FetchwellApp(argc, argv);
    if (!app) {
        qCritical().noquote() << "Application must be terminated due a critical internal error";
        return -1;
    }
    FetchwellApp::setApplicationName(QStringLiteral("Fetchwell"));
    FetchwellApp::setOrganizationName(QStringLiteral("Velk"));
    auto logger = std::make_unique<ApplicationLogger>(QStringLiteral("Fetchwell"));
    if (isApplicationRunning(FetchwellApp::applicationName() + QStringLiteral(".exe")))
        std::exit(0);
    // The server, download and pipe threads may still run when the process ends: the logger is
    // closed and the process ends without tearing down what those threads still use.
    const auto finish = [&logger](int code) {
        logger.reset();
        // _Exit() runs no static destructors or atexit handlers and need not flush stdio, so all
        // open output streams are flushed first.
        std::fflush(nullptr);
        std::_Exit(code);
    };
    HTTPErrorSender* errorSender = HTTPErrorSender::getInstance(true);
    if (!errorSender)
        qWarning().noquote() << "Unable to initialize HTTPErrorSender.";
    if (!logger->init(true)) {
        qCritical().noquote() << "Application must be terminated due a critical internal error";
        finish(-1);
    }
    if (!app->init(errorSender)) {
        qCritical().noquote() << "An error occured while initializing Fetchwell's application object.";
        finish(-1);
    }
    vx::watchStopSignals(app, [app](int) { app->slot_listenToPipeManager(); });
    qInfo().noquote() << "Successfully started Fetchwell in directory: " + FetchwellApp::applicationDirPath();
    finish(FetchwellApp::exec());
    return 0;
}
