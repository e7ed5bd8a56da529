#include <pluginbase/PluginBaseApp.h>

#include <pluginbase/PluginBase.h>
#include <platform/StopSignals.h>

#include <QDebug>

#include <exception>

PluginBaseApp::PluginBaseApp(int& argc, char** argv) : QCoreApplication(argc, argv)
{
    // Before the worker's threads and its database: they inherit the block.
    vx::blockStopSignals();
    vx::watchStopSignals(this, [this](int) { stopOnSignal(); });
}

void PluginBaseApp::setStopTarget(PluginBase* worker)
{
    stopTarget = worker;
}

void PluginBaseApp::stopOnSignal()
{
    if (stopping)
        return;
    stopping = true;
    if (stopTarget) {
        // As the exit command does: the worker ends, and so does the reader, which otherwise
        // waits for standard input.
        stopTarget->slot_exitPlugin();
        stopTarget->stopCommunicationThread();
    } else
        QCoreApplication::exit(0);
}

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
