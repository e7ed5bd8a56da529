#pragma once

#include <platform/LocalPipe.h>

#include <QThread>

// The client end of the watchdog's pipe: connects (again and again while the watchdog is
// away), answers nothing and ends the process through sig_watchdogStop when the watchdog
// writes the stop token. Runs no event loop; only the stop token ends the thread.
class FetchwellPipeManager : public QThread
{
    Q_OBJECT

public:
    static constexpr const char* PipeName = vx::pipe::FetchwellPipeName;
    static constexpr unsigned long RetryMs = 1000;

    explicit FetchwellPipeManager(QObject* parent);

signals:
    void sig_watchdogStop();

protected:
    void run() override;
};
