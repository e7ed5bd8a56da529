#pragma once

#include <QCoreApplication>

// The migration console's application: one migration per process, no event loop.
class SchemashiftApp : public QCoreApplication
{
    Q_OBJECT

public:
    SchemashiftApp(int& argc, char** argv);

    // Exceptions of event handlers are written to standard error; the event counts as unhandled.
    bool notify(QObject* receiver, QEvent* event) override;

    // Parses the command line and runs the migration; 0 or -1. A successful migration with a
    // Firebird source or target ends the process at once (output flushed) with exit code 0.
    int migrate();
};
