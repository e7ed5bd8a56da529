/*
 * Plays the viewer, which is the server of the local pipe, against a running PipeManager thread,
 * which is the client. The manager keeps trying to connect, greets with a handshake on each new
 * connection and then reads tokens until a stop token or its stop slot ends the thread. The tests
 * therefore listen, accept and read the greeting before they write anything.
 */
#include "TaskwardenTestSupport.h"

#include <taskwarden/PipeManager.h>

#include <platform/LocalPipe.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()>& condition)
{
    return vx::test::waitFor(condition, 10000, 20);
}

// 11 token bytes and a closing NUL make the 12 bytes that the tests read from each connection.
QByteArray handshake()
{
    QByteArray h(vx::pipe::HandshakeToken, vx::pipe::TokenLength);
    h.append('\0');
    return h;
}

TEST(PipeManager, TokensAreDistinctTenCharacters)
{
    const QByteArray tokens[] = {vx::pipe::HandshakeToken, vx::pipe::StopToken, vx::pipe::BrokenPipeToken};
    for (const QByteArray& t : tokens) {
        // Ten characters and a newline. The arrays are built up to the first NUL, so the size also
        // shows that no token contains one.
        EXPECT_EQ(t.size(), 11);
        EXPECT_EQ(t.indexOf('\n'), 10);
    }
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_NE(tokens[1], tokens[2]);
    EXPECT_NE(tokens[0], tokens[2]);
}

TEST(PipeManager, HandshakeLateServerBrokenPipeAndStopAmongOtherBytes)
{
    vx::test::TempDataFolder data;
    vx::test::LogCapture log;
    PipeManager manager;
    QSignalSpy stops(&manager, SIGNAL(sig_watchdogStop()));
    manager.start();
    QTest::qWait(700); // no server yet: the client keeps trying

    tw::ViewerPipe viewer;
    ASSERT_TRUE(viewer.listen());
    QLocalSocket* first = viewer.accept();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(viewer.readSome(first, 12), handshake());
    ASSERT_TRUE(waitFor([&] { return log.contains("The communication server-client has been established."); }));

    // The viewer ends: the client reconnects and greets again.
    first->abort();
    QLocalSocket* second = viewer.accept(10000);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(viewer.readSome(second, 12), handshake());
    ASSERT_TRUE(waitFor([&] { return log.contains("The communication server-client has been re-established."); }));
    EXPECT_EQ(log.count("has been broken, trying to re-establish it..."), 1);

    // A broken-pipe token sent by the server is handled like a broken pipe.
    second->write(vx::pipe::BrokenPipeToken, vx::pipe::TokenLength);
    second->flush();
    // The log is not cleared in between, so the break by abort and this one add up to 2.
    ASSERT_TRUE(waitFor([&] { return log.count("has been broken, trying to re-establish it...") == 2; }));
    QLocalSocket* third = viewer.accept(10000);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(viewer.readSome(third, 12), handshake());

    // 3 + 11 + 4 = 18 bytes in one write: the token has to be found inside the data, not only at
    // its start.
    QByteArray noisy("abc");
    noisy.append(vx::pipe::StopToken, vx::pipe::TokenLength);
    noisy.append("tail");
    third->write(noisy);
    third->flush();
    ASSERT_TRUE(manager.wait(10000));
    EXPECT_EQ(stops.count(), 1);
    EXPECT_TRUE(log.contains("Ending the pipe manager thread."));
}

// The viewer's stop token split over two writes, read by the thread half a second apart, still
// stops it; so does a token behind a NUL.
TEST(PipeManager, StopTokenSplitOverWritesOrBehindANulStops)
{
    const QByteArray stop(vx::pipe::StopToken, vx::pipe::TokenLength);
    // The first case splits the token into 4 and 7 bytes. In the second, the explicit length 2
    // keeps the NUL in the array.
    const QList<QList<QByteArray>> sequences = {{stop.left(4), stop.mid(4)}, {QByteArray("x\0", 2) + stop}};
    for (const QList<QByteArray>& pieces : sequences) {
        vx::test::TempDataFolder data;
        PipeManager manager;
        QSignalSpy stops(&manager, SIGNAL(sig_watchdogStop()));
        tw::ViewerPipe viewer;
        ASSERT_TRUE(viewer.listen());
        manager.start();
        QLocalSocket* socket = viewer.accept();
        ASSERT_NE(socket, nullptr);
        EXPECT_EQ(viewer.readSome(socket, 12), handshake());
        for (const QByteArray& piece : pieces) {
            socket->write(piece);
            socket->flush();
            // Longer than the thread's own pause, so it reads the first piece before the second is
            // sent and has to keep it.
            QTest::qWait(PipeManager::RetryMs + 300);
        }
        EXPECT_TRUE(manager.wait(5000));
        EXPECT_EQ(stops.count(), 1);
        // Ends the thread even if the token did not, so the manager is never destroyed while
        // running.
        manager.slot_stopPipeThread();
        manager.wait();
    }
}

TEST(PipeManager, StopSlotEndsAWaitingThread)
{
    vx::test::TempDataFolder data;
    PipeManager manager;
    manager.start();
    QTest::qWait(300);
    // No server ever listens here, so the slot has to break off the repeated attempts to connect.
    manager.slot_stopPipeThread();
    EXPECT_TRUE(manager.wait(3000));
}

} // namespace
