/*
 * Tests the control pipe server against real local sockets: whom it serves, whom it refuses, and
 * when it may take over a socket path. The test process plays both sides without a running event
 * loop, so each step waits explicitly for its connection, its bytes or its disconnect.
 */
#include <platform/Folders.h>
#include <platform/LocalPipe.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A Windows-style pipe name; localPipePath gives the socket path that stands for it here.
const QString kPipe = QStringLiteral("\\\\.\\pipe\\control-pipe-test");

QString thisProgram()
{
    return vx::processExecutable(QCoreApplication::applicationPid());
}

// Gives null when no connection is made within 2 seconds.
std::unique_ptr<QLocalSocket> connectPeer(const QString& path)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    return socket->waitForConnected(2000) ? std::move(socket) : nullptr;
}

} // namespace

TEST(ControlPipeServer, ServesOnlyTheNamedProgramOfThisUser)
{
    vx::test::TempDataFolder data;
    // The named program is this test itself: its own sockets pass the check.
    vx::ControlPipeServer own(kPipe, thisProgram());
    ASSERT_TRUE(own.listen());
    auto peer = connectPeer(own.socketPath());
    ASSERT_TRUE(peer);
    ASSERT_EQ(peer->write("before VXHELLO-01\n", 18), 18);
    // Pushes the bytes out now; they wait in the socket until the server accepts and reads.
    peer->waitForBytesWritten(1000);
    own.acceptFor(300);
    EXPECT_EQ(own.peerCount(), 1);
    EXPECT_EQ(own.readOnce(), QByteArray("before VXHELLO-01\n"));
    // Length 12 is ten characters, the line break and the closing zero byte, so the zero must
    // reach the peer too.
    EXPECT_EQ(own.writeToPeers(QByteArray("VXSTOP--01\n", 12)), 1);
    ASSERT_TRUE(peer->waitForReadyRead(2000));
    EXPECT_EQ(peer->readAll(), QByteArray("VXSTOP--01\n", 12));
}

TEST(ControlPipeServer, RefusesAPeerRunningAnotherProgram)
{
    vx::test::TempDataFolder data;
    // The named program is another one than this test, so the test's own connection counts as
    // foreign.
    vx::ControlPipeServer server(kPipe, vx::programFilePath(QStringLiteral("Taskwarden")));
    ASSERT_TRUE(server.listen());
    vx::test::LogCapture log;
    auto foreign = connectPeer(server.socketPath());
    // Connecting succeeds even for a foreign peer, as the system queues it; the refusal comes in
    // acceptFor.
    ASSERT_TRUE(foreign);
    foreign->write("VXHELLO-01\n", 12);
    foreign->waitForBytesWritten(1000);
    server.acceptFor(300);
    EXPECT_EQ(server.peerCount(), 0);
    EXPECT_TRUE(server.readOnce().isEmpty());
    EXPECT_EQ(server.writeToPeers("x"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("refused a peer"), QtWarningMsg)) << log.joined().toStdString();
    // The refused peer is closed.
    foreign->waitForDisconnected(2000);
    EXPECT_NE(foreign->state(), QLocalSocket::ConnectedState);
}

TEST(ControlPipeServer, NeverTakesOverALiveServerButReplacesAStaleSocket)
{
    vx::test::TempDataFolder data;
    const QString path = vx::localPipePath(kPipe);
    {
        // A plain Qt server holds the path, so the second one meets a listener that is not of its
        // own class.
        QLocalServer live;
        ASSERT_TRUE(live.listen(path));
        vx::test::LogCapture log;
        vx::ControlPipeServer second(kPipe, thisProgram());
        EXPECT_FALSE(second.listen());
        EXPECT_TRUE(log.contains(QStringLiteral("is served by a running program"), QtWarningMsg));
        // The live server still answers.
        auto peer = connectPeer(path);
        EXPECT_TRUE(peer);
        EXPECT_TRUE(live.waitForNewConnection(2000));
    }
    // A socket file nobody listens on any more (a program that died).
    QFile::remove(path);
    // Bound by hand and closed: closing a Unix socket leaves its file behind, while a QLocalServer
    // would remove it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    // Strictly less leaves room for the closing zero, which the zeroed address supplies.
    ASSERT_LT(size_t(native.size()), sizeof(address.sun_path));
    memcpy(address.sun_path, native.constData(), size_t(native.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
    vx::ControlPipeServer server(kPipe, thisProgram());
    EXPECT_TRUE(server.listen());
    // A successful connect shows that the path leads to a listener again, not just to a file.
    EXPECT_TRUE(connectPeer(path));
}
