#include <vireonixservercommon/PipeReader.h>

#include <platform/LocalPipe.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <gtest/gtest.h>

namespace {

const char* const kPipe = "\\\\.\\pipe\\vx-reader-test";

TEST(PipeReader, PathLiesInAPrivateFolder)
{
    vx::test::TempDataFolder data;
    const QString path = vx::localPipePath(kPipe);
    EXPECT_EQ(path, data.dataFolder() + "/Pipes/vx-reader-test");
    EXPECT_EQ(QFileInfo(data.dataFolder() + "/Pipes").permissions() & 0x0077, 0);
    EXPECT_EQ(vx::localPipePath("a/b c"), data.dataFolder() + "/Pipes/b_c");
    EXPECT_EQ(vx::localPipePath("x/.."), QString());
    EXPECT_EQ(vx::localPipePath("\\"), QString());
}

TEST(PipeReader, ReadsStopTokenAmongBytesAndSeesTheBrokenPipe)
{
    vx::test::TempDataFolder data;
    PipeReader reader;
    EXPECT_FALSE(reader.connectToServer(kPipe)); // no server yet

    QLocalServer server;
    ASSERT_TRUE(server.listen(vx::localPipePath(kPipe)));
    ASSERT_TRUE(reader.connectToServer(kPipe));
    ASSERT_TRUE(server.waitForNewConnection(2000));
    QLocalSocket* peer = server.nextPendingConnection();
    peer->waitForReadyRead(2000);
    QByteArray expected(vx::pipe::HandshakeToken, 11);
    expected.append('\0');
    EXPECT_EQ(peer->readAll(), expected);

    peer->write("hello\0ignored", 13);
    peer->flush();
    EXPECT_EQ(reader.readMessage(), "hello");

    peer->write(QByteArray("x") + vx::pipe::StopToken + "y");
    peer->flush();
    EXPECT_EQ(reader.readMessage(), QByteArray(vx::pipe::StopToken));

    std::atomic<bool> stop{true};
    EXPECT_EQ(reader.readMessage(&stop), QByteArray());

    peer->abort();
    EXPECT_EQ(reader.readMessage(), QByteArray(vx::pipe::BrokenPipeToken));
}

TEST(PipeReader, NeverConnectedReaderLogsOnDestruction)
{
    vx::test::LogCapture log;
    {
        PipeReader reader;
    }
    EXPECT_TRUE(log.contains("Pipe not closed for handle: ", QtWarningMsg));
}

} // namespace
