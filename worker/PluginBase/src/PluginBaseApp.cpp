#include <pluginbase/PluginBaseApp.h>

#include <QDebug>

#include <exception>

PluginBaseApp::PluginBaseApp(int& argc, char** argv) : QCoreApplication(argc, argv) {}

bool PluginBaseApp::notify(QObject* receiver, QEvent* event)
{
    try {
        return QCoreApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        qCritical().noquote() << QStringLiteral("Exception catched in PluginBaseApp::notify : ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical().noquote() << QStringLiteral("Exception catched in PluginBaseApp::notify : ");
    }
    return false;
}
