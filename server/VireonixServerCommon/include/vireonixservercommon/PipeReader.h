#pragma once

#include <platform/LocalPipe.h>

#include <QByteArray>

#include <atomic>
#include <memory>

class QLocalSocket;

// Client end of a control pipe: a local socket (vx::localPipePath of the pipe name) whose
// server must run as this user. Used from one thread only.
class PipeReader
{
public:
    PipeReader();
    ~PipeReader();
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Connects (replacing an earlier connection) and writes the 12-byte handshake. A server
    // of another user counts as absent.
    bool connectToServer(const char* pipeName);
    // Waits for the next bytes (at most 1023): the stop token when the stream since the last
    // token holds it now (also split over several writes or after a NUL), the broken-pipe token
    // when the server closed its end, nothing is connected or the stream holds that token, else
    // the new bytes up to their first NUL. Returns an empty text as soon as `stop` is set.
    QByteArray readMessage(const std::atomic<bool>* stop = nullptr);

    static constexpr int ReadSliceMs = 100;

private:
    std::unique_ptr<QLocalSocket> m_socket;
    bool m_everConnected = false;
    QByteArray m_carried; // the stream's last bytes that may begin a token
};
