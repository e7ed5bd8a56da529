#pragma once

#include <QCoreApplication>

// The application object of a worker program (a server has no display). Guards event delivery
// against exceptions and lets the concrete application build its worker object in init().
class PluginBaseApp : public QCoreApplication
{
    Q_OBJECT

public:
    PluginBaseApp(int& argc, char** argv);

    // Delivers the event; an exception escaping the delivery is logged and gives false.
    bool notify(QObject* receiver, QEvent* event) override;

    // Creates and initialises the worker object; called after the logger exists.
    virtual bool init() = 0;
};
