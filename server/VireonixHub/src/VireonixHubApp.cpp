#include "VireonixHubApp.h"

#include <QDebug>

#include <exception>

VireonixHubApp::VireonixHubApp(int& argc, char** argv) : QApplication(argc, argv) {}

bool VireonixHubApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception caught in VelkApplication::notify : ")
                                     + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << "Exception caught in VelkApplication::notify : ";
    }
    return false;
}
