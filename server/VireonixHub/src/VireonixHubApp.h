#pragma once

#include <QApplication>

// The distributor's application object. Its one override keeps an exception that escapes an
// event handler from ending the program: it is logged and the event counts as not handled.
class VireonixHubApp : public QApplication
{
    Q_OBJECT

public:
    VireonixHubApp(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};
