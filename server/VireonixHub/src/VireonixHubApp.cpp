/*
 * Creates the distributor, starts the free-space check with it and ends both on destruction.
 * createDistributor has to succeed before loadAvailablePlugins can do anything; until then the hub
 * pointer is null and loading is refused with a log entry.
 */
#include "VireonixHubApp.h"

#include "VireonixHub.h"

#include <freespacechecker/FreeSpaceChecker.h>
#include <platform/FailureBox.h>

#include <QDebug>

#include <exception>
#include <new>

VireonixHubApp::VireonixHubApp(int& argc, char** argv) : QApplication(argc, argv) {}

VireonixHubApp::~VireonixHubApp()
{
    // Runs before the QApplication base is destroyed, so the distributor's destructor still has a
    // living application object. Without a distributor, as in the database creation modes, the
    // delete does nothing.
    delete hub;
    hub = nullptr;
    FreeSpaceChecker::stopChecking();
}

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

bool VireonixHubApp::createDistributor(const char* address, const char* port, const char* portEnd,
                                       bool otherInstanceRunning)
{
    // nothrow covers only this allocation: an exception from the constructor still leaves the
    // method, with hub unchanged.
    hub = new (std::nothrow) VireonixHub(address, port, portEnd, otherInstanceRunning);
    if (!hub) {
        vx::showFailureBox(vx::FailureLevel::Critical, QStringLiteral("Distributor"),
                           QStringLiteral("An error occured while creating Distributor's application object."));
        QCoreApplication::exit(-1);
        return false;
    }
    // Otherwise closing the last visible window could end the distributor.
    setQuitOnLastWindowClosed(false);
    FreeSpaceChecker::startChecking(nullptr, false);
    return true;
}

bool VireonixHubApp::loadAvailablePlugins()
{
    if (!hub) {
        qCritical().noquote() << "VireonixHubApp::loadAvailablePlugins : instance of VireonixHub does not exists.";
        return false;
    }
    return hub->loadAvailablePlugins();
}
