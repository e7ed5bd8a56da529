#include <vireonixplugin/VireonixPlugin.h>

#include <applicationlogger/ApplicationLogger.h>
#include <httperrorsender/HTTPErrorSender.h>
#include <platform/StopSignals.h>

#include <Eigen/Core>

#include <QDebug>
#include <QSqlDatabase>

#include <new>

int main(int argc, char* argv[])
{
    if (argc == 1) {
        qCritical() << "Vireonix is not designed to run as a standalone executable.";
        return -1;
    }
    // Before any thread starts: SIGTERM and SIGINT end the worker as the exit request does.
    vx::blockStopSignals();
    Eigen::initParallel();
    // The connection registry of Qt SQL must outlive the process-wide EEG data provider, whose
    // loader closes its database connection when it is destroyed at exit: create it first.
    (void)QSqlDatabase::connectionNames();
    VireonixApp* app = new (std::nothrow) VireonixApp(argc, argv);
    if (!app) {
        qCritical() << "Vireonix main() - An error occured while creting Vireonix's application object.";
        return -1;
    }
    ApplicationLogger logger(QStringLiteral("Vireonix"));
    if (!logger.init(false)) {
        qCritical() << "Vireonix main() - An error occured while creting Vireonix's logging object.";
        delete app;
        return -1;
    }
    if (!app->init()) {
        delete app->plugin;
        delete app;
        qCritical() << "Vireonix main() - An error occured while initializing Vireonix's application object.";
        return -1;
    }
    app->setStopTarget(app->plugin);
    if (!HTTPErrorSender::getInstance(true))
        qWarning() << "Main: No HTTPErrorSender instance available.";
    const int code = app->exec();
    delete app;
    return code;
}
