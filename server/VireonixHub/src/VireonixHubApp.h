#pragma once

#include <QApplication>

class VireonixHub;

// The distributor's application object. It owns the distributor and the free-space checker;
// its override of notify keeps an exception that escapes an event handler from ending the
// program: it is logged and the event counts as not handled.
class VireonixHubApp : public QApplication
{
    Q_OBJECT

public:
    VireonixHubApp(int& argc, char** argv);
    ~VireonixHubApp() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // False (after the failure box) when the distributor could not be created.
    bool createDistributor(const char* address, const char* port, const char* portEnd, bool otherInstanceRunning);
    bool loadAvailablePlugins();
    VireonixHub* distributor() const { return hub; }

private:
    VireonixHub* hub = nullptr;
};
