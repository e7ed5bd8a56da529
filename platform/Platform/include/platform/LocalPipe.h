#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

class QLocalServer;
class QLocalSocket;

// Control tokens of the programs' local pipes: 10 ASCII characters, sent with a line feed.
namespace vx::pipe {
inline constexpr const char HandshakeToken[] = "VXHELLO-01\n";
inline constexpr const char StopToken[] = "VXSTOP--01\n";
inline constexpr const char BrokenPipeToken[] = "VXBROKEN01\n";
inline constexpr int TokenLength = 11; // with the line feed
// The calculation manager's control pipe (served by the viewer or the watchdog).
inline constexpr const char TaskwardenPipeName[] = "\\\\.\\pipe\\8b9e8086-5e7b-4624-b4f8-33822ca4bf21";
// The file manager's control pipe (served by the watchdog).
inline constexpr const char FetchwellPipeName[] = "\\\\.\\pipe\\3838108b-3c7b-4e26-8dbb-d17730be47df";
} // namespace vx::pipe

namespace vx {

// Path of the local socket that stands for a named pipe: the pipe name's last part (after the
// last "\" or "/"; characters other than letters, digits, "-", "_" and "." become "_") in the
// folder "Pipes" of the machine data folder. That folder is created when missing and kept at
// mode 0700, so only this user's processes reach the sockets. Empty when the folder cannot be
// made private or the name has no last part.
QString localPipePath(const QString& pipeName);

// The executable of a running process (/proc/<pid>/exe), empty when it cannot be read.
QString processExecutable(qint64 pid);

// Server end of a control pipe for one program: only a peer of this user whose executable is
// `peerProgram` (an absolute path) is kept; any other is closed with a warning. Works without
// an event loop (blocking waits); used from one thread.
class ControlPipeServer
{
public:
    ControlPipeServer(QString pipeName, QString peerProgram);
    ~ControlPipeServer();
    ControlPipeServer(const ControlPipeServer&) = delete;
    ControlPipeServer& operator=(const ControlPipeServer&) = delete;

    // Listens at the pipe's socket. A socket that a live server answers on is never taken
    // over (false, warning); a stale one is removed first.
    bool listen();
    bool isListening() const;
    QString socketPath() const { return path; }

    // Takes the waiting peers (checked) until `ms` have passed; 0 takes only those waiting now.
    void acceptFor(int ms);
    // One read of at most `maxBytes` from the kept peers, in the order they came.
    QByteArray readOnce(int maxBytes = 1023);
    // Writes `bytes` in one piece to every kept peer still connected (waiting peers are taken
    // first); the number of peers written to.
    int writeToPeers(const QByteArray& bytes);
    int peerCount() const { return int(peers.size()); }

private:
    void takePending();

    QString pipeName;
    QString peerProgram;
    QString path;
    std::unique_ptr<QLocalServer> server;
    std::vector<std::unique_ptr<QLocalSocket>> peers;
};

} // namespace vx
