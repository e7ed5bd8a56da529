// Somnograph: the deep-sleep calculator for one patient ("-patient <id>").
#include "SomnographApp.h"

#include <applicationlogger/ApplicationLogger.h>
#include <platform/StopSignals.h>

#include <QDebug>

#include <sched.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    // Before any thread starts, the stage threads inherit the block of SIGTERM and SIGINT and the
    // idle priority.
    vx::blockStopSignals();
    setpriority(PRIO_PROCESS, 0, 19);
    sched_param idle{};
    sched_setscheduler(0, SCHED_IDLE, &idle);

    SomnographApp app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Somnograph"));
    QCoreApplication::setApplicationVersion(QStringLiteral("2.2.0"));
    ApplicationLogger logger(QStringLiteral("Somnograph"));
    if (!logger.init(false)) {
        qCritical().noquote() << QStringLiteral("Somnograph main() - An error occured while creating Somnograph's logging object.");
        return -1;
    }
    // SIGTERM and SIGINT end the calculator as its normal end does: what is saved stays, a range
    // whose transaction is still open is rolled back by the database and calculated next time.
    vx::watchStopSignals(&app, [&app](int) { QMetaObject::invokeMethod(&app, "slot_exit", Q_ARG(int, 0)); });
    if (app.init())
        return app.exec();
    qCritical().noquote() << QStringLiteral("Somnograph main() - An error occured while initializing Somnograph's application object.");
    return -1;
}
