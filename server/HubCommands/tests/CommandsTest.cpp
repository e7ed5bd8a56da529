/*
 * Pins the bytes of the encoded replies, so that a change of address, argument order or padding
 * shows at once, and checks the refusal of a request type and the copying done by clone. The
 * replies go through the encoded helper, which also expects the encoding to succeed.
 */
#include <hubcommands/Commands.h>

#include <gtest/gtest.h>

namespace {

QByteArray encoded(const commandBase& command)
{
    QByteArray packet;
    QString error;
    EXPECT_TRUE(hubcommands::encodeReply(command, packet, error)) << error.toStdString();
    return packet;
}

} // namespace

TEST(Commands, RepliesHaveTheirExactBytes)
{
    // The length 0x1c is 28: 16 bytes of padded address, 4 of type tags and two 4-byte ids.
    EXPECT_EQ(hubcommands::frame(encoded(*hubcommands::makeRequestExit(1, 2))).toHex(' '),
              QByteArray("00 00 00 1c 2f 72 65 71 75 65 73 74 45 78 69 74 00 00 00 00 2c 69 69 00 00 00 00 01 00 00 00 02"));

    char bytes[] = {0x41, static_cast<char>(0xC8)};
    const QByteArray binary = encoded(*hubcommands::makeResultBinary(1, 2, 2, bytes));
    // 24 bytes of address, 8 of type tags, 12 for the three integers and 4 for each of the two
    // data bytes make 52. The byte C8 arrives sign-extended as ff ff ff c8.
    ASSERT_EQ(binary.size(), 52);
    EXPECT_EQ(binary.left(24), QByteArray("/answerGetResultBinary\0\0", 24));
    EXPECT_EQ(binary.mid(24).toHex(' '), QByteArray("2c 69 69 69 63 63 00 00 00 00 00 01 00 00 00 02 00 00 00 02 00 00 "
                                                     "00 41 ff ff ff c8"));

    // The 64-bit message id sits between the target id and the type; texts go as UTF-8, cut at a NUL.
    const QByteArray ack = encoded(*hubcommands::makeAcknowledge(3, 4, 0x0102030405060708LL, "pausePlugin"));
    EXPECT_EQ(ack.left(16), QByteArray("/acknowledge\0\0\0\0", 16));
    EXPECT_EQ(ack.mid(16, 8), QByteArray(",iihs\0\0\0", 8));
    EXPECT_EQ(ack.mid(24, 16).toHex(), QByteArray("00000003000000040102030405060708"));
    EXPECT_EQ(ack.mid(40), QByteArray("pausePlugin\0", 12));

    const QByteArray text = encoded(*hubcommands::makeResultString(1, 2, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F") + QChar(0) + "x"));
    // The text has 6 UTF-8 bytes and two NULs of padding; the x behind the embedded NUL is not
    // sent.
    EXPECT_TRUE(text.endsWith(QByteArray("Gr\xC3\xBC\xC3\x9F\0\0", 8))) << text.toHex().toStdString();

    EXPECT_EQ(encoded(*hubcommands::makeWaitABit(1, 2, 7)).right(12).toHex(), QByteArray("000000010000000200000007"));
    EXPECT_TRUE(encoded(*hubcommands::makeKeepAlive(1, 2)).startsWith("/keepalive"));
    // The address fills 8 bytes with its padding, so the type tags start at byte 8.
    EXPECT_TRUE(encoded(*hubcommands::makeError(1, 2, "x")).startsWith(QByteArray("/error\0\0,iis", 12)));
}

TEST(Commands, OtherTypesAreRefusedAndClonesCopyThePayload)
{
    dataSendMarker marker;
    marker.commandType = hubcommands::SendMarker;
    marker.markerString = "m";
    commandTemplate<dataSendMarker> command(marker);
    // Starts filled to show that a refused command empties the packet.
    QByteArray packet("x");
    QString error;
    EXPECT_FALSE(hubcommands::encodeReply(command, packet, error));
    EXPECT_TRUE(packet.isEmpty());
    EXPECT_EQ(error, "Unable to create OSC message from command. Stream N.I.Y.");

    std::unique_ptr<commandBase> copy(command.clone());
    EXPECT_EQ(copy->commandType(), hubcommands::SendMarker);
    // The cast relies on clone giving the same commandTemplate type as its source.
    EXPECT_EQ(static_cast<commandTemplate<dataSendMarker>*>(copy.get())->payload().markerString, "m");
}
