#pragma once

// The viewer's application object: registers the cross-thread types, watches the free disk
// space, prepares the configuration files and brings up the main window.

#include <QApplication>

class FreeSpaceChecker;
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

private:
    VireonixWindow* mainWin = nullptr;
    FreeSpaceChecker* freeSpaceChecker = nullptr;
};
