#pragma once

#include <QCoreApplication>

class PluginBase;

// The application object of a worker program (a server has no display). Guards event delivery
// against exceptions and lets the concrete application build its worker object in init().
// SIGTERM and SIGINT are blocked from its construction on and read in its event loop: they end
// the worker as the distributor's exit request does, or the event loop with 0 while no worker is
// set.
class PluginBaseApp : public QCoreApplication
{
    Q_OBJECT

public:
    PluginBaseApp(int& argc, char** argv);

    // Delivers the event; an exception escaping the delivery is logged and gives false.
    bool notify(QObject* receiver, QEvent* event) override;

    // Creates and initialises the worker object; called after the logger exists.
    virtual bool init() = 0;

    // The worker that SIGTERM and SIGINT end (its exit request), once.
    void setStopTarget(PluginBase* worker);

private:
    void stopOnSignal();

    PluginBase* stopTarget = nullptr;
    bool stopping = false;
};
