/*
 * A thread that connects to a pipe and reads messages until stopped: the stop token ends it and
 * emits sig_watchdogStop, the broken-pipe token makes it reconnect, and other messages are
 * ignored.
 */
#include <taskwarden/PipeManager.h>

#include <QDebug>

PipeManager::PipeManager(QObject* parent)
    : QThread(parent)
    , reader(std::make_unique<PipeReader>())
{
}

PipeManager::~PipeManager()
{
    stopRequested = true;
    // A read that blocks may not return within the second, hence the forced end. The second wait
    // is needed because terminate() can return before the thread has finished.
    if (isRunning() && !wait(1000)) {
        terminate();
        wait();
    }
}

void PipeManager::slot_stopPipeThread()
{
    stopRequested = true;
}

void PipeManager::pause(int ms)
{
    // Sleeps in full steps, so 120 ms becomes 150; a stop request cuts the rest short.
    for (int waited = 0; waited < ms && !stopRequested; waited += 50)
        msleep(50);
}

bool PipeManager::connectUntilStopped()
{
    while (!stopRequested) {
        if (reader->connectToServer(PipeName))
            return true;
        pause(RetryMs);
    }
    return false;
}

void PipeManager::run()
{
    qInfo().noquote() << "Running the Pipe manager thread.";
    if (connectUntilStopped())
        qInfo().noquote() << "PipeManager::run(): The communication server-client has been established.";
    const QByteArray stopToken(vx::pipe::StopToken, vx::pipe::TokenLength);
    const QByteArray brokenToken(vx::pipe::BrokenPipeToken, vx::pipe::TokenLength);
    while (!stopRequested) {
        const QByteArray message = reader->readMessage(&stopRequested);
        if (message == stopToken) {
            stopRequested = true;
            emit sig_watchdogStop();
        } else if (message == brokenToken) {
            qWarning().noquote() << "PipeManager::run(): The communication server-client has been broken, trying to "
                                    "re-establish it...";
            if (connectUntilStopped())
                qInfo().noquote() << "PipeManager::run(): The communication server-client has been re-established.";
        }
        pause(RetryMs);
    }
    qInfo().noquote() << "Ending the pipe manager thread.";
}
