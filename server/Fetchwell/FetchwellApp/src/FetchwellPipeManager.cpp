/*
 * Runs a thread that holds the client end of a pipe, reads messages in a loop and turns the stop
 * token into sig_watchdogStop. A broken-pipe token leads back to the same unlimited connect loop
 * used at the start, and other messages are ignored.
 */
#include <fetchwellapp/FetchwellPipeManager.h>

#include <vireonixservercommon/PipeReader.h>

#include <QDebug>

FetchwellPipeManager::FetchwellPipeManager(QObject* parent)
    : QThread(parent)
{
}

void FetchwellPipeManager::run()
{
    qInfo().noquote() << "FetchwellPipeManager thread started";
    PipeReader reader;
    const auto connectWithoutLimit = [&reader] {
        while (!reader.connectToServer(PipeName))
            msleep(RetryMs);
    };
    connectWithoutLimit();
    qInfo().noquote() << "FetchwellPipeManager::run(): The communication server-client has been established.";
    // The explicit length makes the comparison cover exactly TokenLength bytes, so a message with
    // extra bytes matches neither token.
    const QByteArray stopToken(vx::pipe::StopToken, vx::pipe::TokenLength);
    const QByteArray brokenToken(vx::pipe::BrokenPipeToken, vx::pipe::TokenLength);
    bool stopped = false;
    while (!stopped) {
        const QByteArray message = reader.readMessage();
        if (message == stopToken) {
            emit sig_watchdogStop();
            stopped = true;
        } else if (message == brokenToken) {
            qWarning().noquote() << "FetchwellPipeManager::run(): The communication server-client has been broken, "
                                    "trying to re-establish it...";
            connectWithoutLimit();
            qInfo().noquote() << "FetchwellPipeManager::run(): The communication server-client has been re-established.";
        }
        msleep(RetryMs);
    }
}
