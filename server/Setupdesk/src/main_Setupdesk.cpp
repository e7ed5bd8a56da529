#include "Setupdesk.h"

#include <applicationlogger/ApplicationLogger.h>
#include <platform/FailureBox.h>
#include <vireonixservercommon/CommonServerFunctions.h>

#include <QApplication>
#include <QDebug>
#include <QGuiApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Without a display nobody can answer a box: its text goes to the log.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    const QString name = QStringLiteral("Setupdesk");
    ApplicationLogger logger(name);
    if (!logger.init(false)) {
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Main"),
                           QStringLiteral("Could not initialize application logger, the application will stop."));
        return -1;
    }
    if (isApplicationRunning(name + QStringLiteral(".exe"))) {
        qInfo().noquote() << QStringLiteral("%1.exe already runs. Ending this application instance.").arg(name);
        vx::showFailureBox(vx::FailureLevel::Information, QStringLiteral("Main"),
                           QStringLiteral("Setupdesk.exe already runs. Ending this application instance."));
        return 0;
    }
    Setupdesk* window = new Setupdesk;
    qInfo().noquote() << "Starting Setupdesk.exe";
    if (!window->initialize()) {
        qCritical().noquote() << "Initialization of the Admin Tool failed.";
        delete window;
        return -1;
    }
    window->show();
    const int result = app.exec();
    delete window;
    return result;
}
