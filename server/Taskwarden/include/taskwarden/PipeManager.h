#pragma once

#include <platform/LocalPipe.h>
#include <vireonixservercommon/PipeReader.h>

#include <QThread>

#include <atomic>
#include <memory>

// The calculation manager's pipe thread: connects to the viewer's control pipe, sends the
// handshake, reconnects after a broken pipe and reports the stop token.
class PipeManager : public QThread
{
    Q_OBJECT

public:
    static constexpr const char* PipeName = vx::pipe::TaskwardenPipeName;
    static constexpr int RetryMs = 500;

    explicit PipeManager(QObject* parent = nullptr);
    ~PipeManager() override;

signals:
    void sig_watchdogStop();

public slots:
    void slot_stopPipeThread();

protected:
    void run() override;

private:
    bool connectUntilStopped();
    void pause(int ms);

    std::unique_ptr<PipeReader> reader;
    std::atomic<bool> stopRequested{false};
};
