#pragma once

// The viewer's application object: registers the cross-thread types, watches the free disk
// space, prepares the configuration files and brings up the main window.

#include <QApplication>

class FreeSpaceChecker;
class QSocketNotifier;
class VireonixWindow;

class VireonixViewerApp : public QApplication
{
    Q_OBJECT

public:
    VireonixViewerApp(int& argc, char** argv);
    ~VireonixViewerApp() override;

    // 0 when the main window is up and shown, -1 on a failure (already shown to the user).
    int start();
    bool notify(QObject* receiver, QEvent* event) override;

    VireonixWindow* mainWindow() const { return mainWin; }

    // SIGTERM and SIGINT end the viewer as a confirmed close does (before the window: the event
    // loop is left). Installed by the constructor and again once the window has opened its
    // database, so that handlers the embedded database engine installed on its first attach
    // are replaced.
    void watchTerminationSignals();

private:
    void endOnSignal();

    VireonixWindow* mainWin = nullptr;
    QSocketNotifier* signalNotifier = nullptr;
    bool endingOnSignal = false;
    FreeSpaceChecker* freeSpaceChecker = nullptr;
};
