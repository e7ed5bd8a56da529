/*
 * Runs a QLocalServer and a PipeReader in one thread and checks what the reader makes of the bytes
 * written to it. This works without a running event loop because the system queues the connection
 * and buffers the bytes, while flush and the waitFor calls move data by hand. Server and reader
 * belong to the same process and so to the same user, which lets the peer check pass.
 */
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
    // 0x0077 covers the group and other bits of QFileDevice::Permissions, so the folder must grant
    // rights to its owner alone.
    EXPECT_EQ(QFileInfo(data.dataFolder() + "/Pipes").permissions() & 0x0077, 0);
    // Only the part after the last slash names the socket, and the blank becomes an underscore;
    // names that leave no usable part give an empty path.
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

    // The "x" and "y" around the token are dropped together with it, so no bytes wait for the next
    // read.
    peer->write(QByteArray("x") + vx::pipe::StopToken + "y");
    peer->flush();
    EXPECT_EQ(reader.readMessage(), QByteArray(vx::pipe::StopToken));

    std::atomic<bool> stop{true};
    EXPECT_EQ(reader.readMessage(&stop), QByteArray());

    peer->abort();
    EXPECT_EQ(reader.readMessage(), QByteArray(vx::pipe::BrokenPipeToken));
}

// The stop token counts wherever it lies in the stream: split over writes, behind a NUL or across
// the 1023-byte read limit. Each case is written piece by piece, every piece read on its own.
TEST(PipeReader, FindsTheStopTokenWhateverThePieces)
{
    vx::test::TempDataFolder data;
    const QByteArray stop(vx::pipe::StopToken, vx::pipe::TokenLength);
    const QByteArray broken(vx::pipe::BrokenPipeToken, vx::pipe::TokenLength);
    struct Case
    {
        const char* name;
        QList<QByteArray> pieces;
        QByteArray last; // the result of the last piece's read
    };
    // In the read-limit case 1018 + 11 = 1029 bytes are written: the first read takes 1023 and
    // ends in "VXSTO", the second brings the missing 6. "VXST" followed by "OPPED\n" is no token,
    // so the second piece comes back as text. A NUL inside a token breaks it, and the text ends
    // there.
    const Case cases[] = {
        {"split in two", {"VXST", "OP--01\n"}, stop},
        {"one byte at a time", {"V", "X", "S", "T", "O", "P", "-", "-", "0", "1", "\n"}, stop},
        {"after a NUL", {QByteArray("noise\0", 6) + stop}, stop},
        {"split behind a NUL", {QByteArray("a\0VXSTOP", 8), "--01\ntail"}, stop},
        {"across the read limit", {QByteArray(1018, 'x') + stop}, stop},
        {"broken-pipe token split", {"VXBRO", "KEN01\n"}, broken},
        {"a token's start only", {"VXST", "OPPED\n"}, "OPPED\n"},
        {"token broken by a NUL", {QByteArray("VXST\0OP--01\n", 12)}, "VXST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A socket file left from the round before would make listen fail.
        QLocalServer::removeServer(vx::localPipePath(kPipe));
        QLocalServer server;
        ASSERT_TRUE(server.listen(vx::localPipePath(kPipe)));
        PipeReader reader;
        ASSERT_TRUE(reader.connectToServer(kPipe));
        ASSERT_TRUE(server.waitForNewConnection(2000));
        QLocalSocket* peer = server.nextPendingConnection();
        QByteArray result;
        for (const QByteArray& piece : c.pieces) {
            peer->write(piece);
            peer->flush();
            // Reading after each write keeps the pieces apart; written together they could arrive
            // as one.
            result = reader.readMessage();
            // A piece longer than one read leaves the rest for the next.
            if (piece.size() > 1023 && result != stop)
                result = reader.readMessage();
        }
        EXPECT_EQ(result, c.last);
        // Nothing of a found token is carried into the next message.
        if (c.last == stop) {
            // This is the second half of a stop token; were a "VXST" still carried, the two would
            // make a token again.
            peer->write("OP--01\n");
            peer->flush();
            EXPECT_EQ(reader.readMessage(), "OP--01\n");
        }
        server.close();
    }
}

TEST(PipeReader, NeverConnectedReaderLogsOnDestruction)
{
    vx::test::LogCapture log;
    {
        // Destroyed at the end of this block, while the capture still runs; no connection was ever
        // made, so the destructor logs.
        PipeReader reader;
    }
    EXPECT_TRUE(log.contains("Pipe not closed for handle: ", QtWarningMsg));
}

} // namespace
