// Somnograph: the deep-sleep calculator for one patient ("-patient <id>").
#include "SomnographApp.h"

#include <applicationlogger/ApplicationLogger.h>

#include <QDebug>

#include <sched.h>
#include <sys/resource.h>

int main(int argc, char** argv)
{
    // Idle priority before any thread starts: the stage threads inherit both.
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
    if (app.init())
        return app.exec();
    qCritical().noquote() << QStringLiteral("Somnograph main() - An error occured while initializing Somnograph's application object.");
    return -1;
}
