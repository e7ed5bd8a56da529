#pragma once

#include <QThread>

// The client end of the watchdog's pipe: connects (again and again while the watchdog is
// away), answers nothing and ends the process through sig_watchdogStop when the watchdog
// writes the stop token. Runs no event loop; only the stop token ends the thread.
class FetchwellPipeManager : public QThread
{
    Q_OBJECT

public:
    static constexpr const char PipeName[] = "\\\\.\\pipe\\3838108b-3c7b-4e26-8dbb-d17730be47df";
    static constexpr unsigned long RetryMs = 1000;

    explicit FetchwellPipeManager(QObject* parent);

signals:
    void sig_watchdogStop();

protected:
    void run() override;
};
