// The distributor run as a child process from a program folder of its own, spoken to by raw TLS
// clients with hand-made frames, with test workers playing scripts of records.
#include "HubTestSupport.h"

#include <hubcommands/Commands.h>

#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QElapsedTimer>
#include <QThread>
#include <QtEndian>

#include <QTcpServer>
#include <csignal>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

using namespace hubtest;

namespace {

// A started distributor with its workers ("FilePlugin" or "FilePlugin=script", separated by
// commas) on a free port: headless, or on a display of its own with a notification area.
enum class Screen { None, WithTray };

// Members are built in the order of their declaration and destroyed in reverse. The data folder
// therefore exists before the hub is created, and the hub is destroyed before the display and the
// program folder it was given.
struct Running
{
    explicit Running(const QString& workers = QStringLiteral("EchoPlugin"), const QString& display = QString())
        : hub(folder, display)
    {
        setUp(workers);
    }
    // The unnamed Screen parameter only selects this overload. `screen` must be declared before
    // `hub`, because the hub's initializer dereferences it; the order written in this list has no
    // influence on that.
    Running(const QString& workers, Screen)
        : screen(std::make_unique<VirtualDisplay>(true)), hub(folder, screen->display())
    {
        setUp(workers);
        // A display that did not come up counts as a failed start, so the test stops at its first
        // check and not at some later tray or log check.
        started = started && screen->isValid();
    }
    void setUp(const QString& workers)
    {
        for (const QString& w : workers.split(',', Qt::SkipEmptyParts)) {
            // Only the first '=' separates name and script, so a script may contain more of them,
            // as in <GoTo t="1"/>. A comma always ends the worker, so scripts cannot contain one.
            // "SlowPlugin=split 30" gives the worker "SlowPlugin" with the script "split 30".
            const int eq = w.indexOf('=');
            folder.addWorker(eq < 0 ? w : w.left(eq), eq < 0 ? QString() : w.mid(eq + 1));
        }
        // The port has to be chosen and written to the configuration before the start, because the
        // child process learns it only from that file.
        port = freePort();
        folder.writeConfig("127.0.0.1", QString::number(port));
        started = hub.start(port);
    }
    vx::test::TempDataFolder data;
    HubFolder folder;
    std::unique_ptr<VirtualDisplay> screen;
    HubProcess hub;
    int port = 0;
    bool started = false;
};

// The hub started and `client` connected to it; the hub's logs when it did not start.
testing::AssertionResult connected(const Running& r, TlsClient& client)
{
    // The logs become part of the assertion message, since the hub is another process and its
    // reason for not starting is visible nowhere else.
    if (!r.started)
        return testing::AssertionFailure() << "the hub did not start\n" << hubLogs().toStdString();
    if (!client.connectTo(r.port))
        return testing::AssertionFailure() << "no connection: " << client.socket().errorString().toStdString();
    return testing::AssertionSuccess();
}

QByteArray start(qint32 source, qint32 target, qint64 messageID, const QByteArray& type, bool online = true)
{
    // The type is given without the "Plugin" ending of the worker's file. The message id comes
    // back as the h: value of the acknowledgement: start(1, 7, 11, "echo") is answered by
    // "/acknowledge i:1 i:7 h:11 s:startupPlugin".
    return oscMessage("/startupPlugin", {i32(source), i32(target), i64(messageID), str(type), boolean(online)});
}

} // namespace

TEST(Distributor, StartsAWorkerAndRelaysCommandsAndResults)
{
    Running r("EchoPlugin", Screen::WithTray);
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    // "echo" starts the worker EchoPlugin: the type is matched without regard to case.
    ASSERT_TRUE(client.sendFrame(start(1, 7, 11, "echo")));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply)) << hubLogs().toStdString();
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:11 s:startupPlugin");

    ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(12)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:12 s:pausePlugin");
    // A relayed command is acknowledged twice, first by the hub with the client's message id 12
    // and then by the worker with the number from its own record, here 1. Both must be read, or
    // every later comparison is one reply behind.
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:pausePlugin"); // the worker's own

    ASSERT_TRUE(client.sendFrame(sendDataMessage(1, 7, 15, "float", {2, 1}, QByteArray("\x41\xC8", 2))));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:15 s:sendData");
    ASSERT_TRUE(client.readReply(reply));
    // The result holds the byte count and then one argument for each byte. The bytes 0x41 and 0xC8
    // come back as 65 and 200, so they are read as unsigned values.
    EXPECT_EQ(reply.describe(), "/answerGetResultBinary i:1 i:7 i:2 c:65 c:200");

    ASSERT_TRUE(client.sendFrame(oscMessage("/exitPlugin", {i32(1), i32(7), i64(16)})));
    ASSERT_TRUE(client.readReply(reply));
    // The end of the worker is acknowledged once and with id 0, not with the 16 of the request.
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:0 s:exitPlugin");
}

TEST(Distributor, AnswersEveryRequestKindAndTheClientLibrarysFrames)
{
    Running r("EchoPlugin,OtherPlugin", Screen::WithTray);
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;

    // The plug-in list: a plain frame, the types in order, a closing NUL.
    ASSERT_TRUE(client.sendFrame64(oscMessage("/askAvailablePlugins", {i32(0), i32(0)})));
    ASSERT_TRUE(client.readReply(reply));
    // This answer has no OSC address, so the raw bytes are compared. The length is given
    // explicitly because the closing NUL belongs to the answer: 4 + 1 + 5 + 1 = 11.
    EXPECT_EQ(reply.raw, QByteArray("Echo;Other\0", 11));

    // The 8-byte length of the client library: an empty frame, then the packet.
    ASSERT_TRUE(client.sendFrame64(
        oscMessage("/startupPluginV2", {i32(2), i32(9), i64(1), str("ECHO")})));
    // This form of the request has no online flag, and its acknowledgement still names
    // "startupPlugin", without the V2.
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:1 s:startupPlugin");

    // Plug-in information: the dispatcher's acknowledgement, then the worker's text; a worker's
    // "requestPluginInfoAck" is an acknowledgement by its own fields.
    ASSERT_TRUE(client.sendFrame(oscMessage("/requestPluginInfo", {i32(2), i32(9), i64(3)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:3 s:requestPluginInfo");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/answerGetResultString i:2 i:9 s:<PluginInfo name=\"script\"/>");

    // The text contains two-byte UTF-8 characters, which must pass through the worker's record and
    // back byte for byte.
    const QByteArray xml = "<PluginSpecificMessage>Gr\xC3\xBC\xC3\x9F</PluginSpecificMessage>";
    ASSERT_TRUE(client.sendFrame(oscMessage("/sendPluginSpecificMessage", {i32(2), i32(9), i64(4), str("config"),
                                                                         str(xml)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), ("/answerGetResultString i:2 i:9 s:<ResultInfo>" + xml + "</ResultInfo>").toStdString());
    // The worker sends its result text before its acknowledgement. The 3 in that acknowledgement
    // is the worker's number; the request carried 4.
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:3 s:pluginSpecificMessage");

    ASSERT_TRUE(client.sendFrame(oscMessage("/continuePlugin", {i32(2), i32(9), i64(5)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:5 s:continuePlugin");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:4 s:continuePlugin");

    // Reset and marker have no record for the worker: their error replies.
    ASSERT_TRUE(client.sendFrame(oscMessage("/resetPlugin", {i32(2), i32(9), i64(6), i32(99)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/error i:2 i:9 s:resetPlugin error: slot_resetPlugin returned with error.");
    ASSERT_TRUE(client.sendFrame(oscMessage("/sendMarker", {i32(2), i32(9), i64(7), str("m"), str("t")})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/error i:2 i:9 s:sendMarker error: slot_sendMarker returned with error.");

    // An unknown address gets no reply; the next request is answered as usual.
    ASSERT_TRUE(client.sendFrame(oscMessage("/noSuchThing", {i32(2), i32(9)})));
    ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(2), i32(9), i64(8)})));
    // The unknown request was sent first on the same connection. That the first reply read here
    // belongs to the pause proves that the unknown one produced none.
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:9 h:8 s:pausePlugin");
    EXPECT_TRUE(waitForLog("UNKNOWN COMMAND : /noSuchThing"));
}

TEST(Distributor, RequestErrorsGetTheirReplies)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    // The pair 1/7 must be running, so that the cases on it fail for the reason under test and not
    // for want of a worker.
    ASSERT_TRUE(client.readReply(reply));

    struct Case
    {
        QByteArray packet;
        QString reply;
    };
    // Each packet differs from a valid one in one point. In the "missing argument" case one
    // dimension of 4 and a byte count of 4 are announced, but only 'a' and 'b' follow. In the
    // "wrong argument type" case the message id is a 32-bit 2 where 64 bits are expected. The
    // startup without its online flag gets an error that carries no explanation.
    const QList<Case> cases = {
        {oscMessage("/pausePlugin", {i32(1), i32(7), i64(2), i32(0)}),
         "/error i:1 i:7 s:pausePlugin error: too many arguments"},
        {oscMessage("/pausePlugin", {i32(1), i32(7), i32(2)}), "/error i:1 i:7 s:pausePlugin error: wrong argument type"},
        {sendDataMessage(1, 7, 3, "float", {}, "x"),
         "/error i:1 i:7 s:sendData error: VireonixDistInputIF::processSendData - number of dimensions is 0."},
        {sendDataMessage(1, 7, 3, "float", {1}, ""),
         "/error i:1 i:7 s:sendData error: VireonixDistInputIF::processSendData - received bytes is 0."},
        {oscMessage("/sendData", {i32(1), i32(7), i64(3), str("float"), i32(1), i32(4), i32(4), chr('a'), chr('b')}),
         "/error i:1 i:7 s:sendData error: missing argument"},
        {oscMessage("/startupPlugin", {i32(1), i32(7), i64(4), str("Echo")}), "/error i:1 i:7 s:startupPlugin"},
        {start(1, 8, 5, "NoSuchType"),
         "/error i:1 i:8 s:startupPlugin error: Unable to create a plugin instance. 'createInstance' returned with "
         "error."},
        // A pair that was never started, on this connection.
        {oscMessage("/pausePlugin", {i32(5), i32(5), i64(6)}),
         "/error i:5 i:5 s:pausePlugin error: slot_pausePlugin returned with error."},
        {oscMessage("/requestPluginInfo", {i32(5), i32(5), i64(6)}), "/error i:5 i:5 s:requestPluginInfo"},
        // Text that could end a record early or end the worker is refused.
        {oscMessage("/sendPluginSpecificMessage", {i32(1), i32(7), i64(7), str("x;-;y"), str("<a/>")}),
         "/error i:1 i:7 s:sendPluginSpecificMessage error: slot_sendPluginSpecificMessage returned with error."},
        {oscMessage("/sendPluginSpecificMessage", {i32(1), i32(7), i64(7), str("config"), str("<a>exitPlugin</a>")}),
         "/error i:1 i:7 s:sendPluginSpecificMessage error: slot_sendPluginSpecificMessage returned with error."},
        {sendDataMessage(1, 7, 8, "float;-;", {1}, "z"), "/error i:1 i:7 s:sendData error: slot_sendData returned with "
                                                         "error."},
        {oscMessage("/askAvailablePlugins", {i32(1), i32(7), i32(3)}),
         "/error i:1 i:7 s:askAvailablePluginsPlugin error: too many arguments"},
    };
    // Each case is sent only after the previous reply has been read, and expects exactly one
    // reply. A second reply to a case would turn up as a mismatch in the next one.
    for (const Case& c : cases) {
        ASSERT_TRUE(client.sendFrame(c.packet));
        ASSERT_TRUE(client.readReply(reply)) << c.reply.toStdString();
        EXPECT_EQ(reply.describe(), c.reply.toStdString());
    }
    // The worker got none of them and still answers.
    ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(9)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:9 s:pausePlugin");
    ASSERT_TRUE(client.readReply(reply));
    // The worker's number is 1, as in a worker that has just been started and gets its first
    // pause, so none of the refused requests made it write a numbered record before.
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:pausePlugin");
}

TEST(Distributor, FramesAreCutWhateverTheirSplit)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(client.readReply(reply));

    // A frame is a 4-byte big-endian length followed by the packet. The length counts the packet
    // only, not its own four bytes.
    auto frame = [](const QByteArray& packet) {
        QByteArray f(4, '\0');
        qToBigEndian<qint32>(packet.size(), f.data());
        return f + packet;
    };
    // Two frames and an empty one in one write.
    const QByteArray two = frame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(2)})) + QByteArray(4, '\0')
                           + frame(oscMessage("/continuePlugin", {i32(1), i32(7), i64(3)}));
    // The four zero bytes between the two packets are a frame of length 0. It must be skipped
    // without a reply and without losing the start of the next frame.
    ASSERT_TRUE(client.sendRaw(two));
    QStringList seen;
    // Two requests give four replies, one from the hub and one from the worker for each. The
    // worker's first may come before or after the hub's second, so the list is searched and not
    // compared in order.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(client.readReply(reply));
        seen << QString::fromStdString(reply.describe());
    }
    EXPECT_TRUE(seen.contains("/acknowledge i:1 i:7 h:2 s:pausePlugin")) << seen.join('\n').toStdString();
    EXPECT_TRUE(seen.contains("/acknowledge i:1 i:7 h:3 s:continuePlugin")) << seen.join('\n').toStdString();

    // One frame in pieces: two length bytes first, then the rest in small writes.
    const QByteArray pieces = frame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(4)}));
    // Half a length field. The pause lets the hub read these two bytes on their own, which leads
    // to the log line about fewer than 4 bytes checked below.
    ASSERT_TRUE(client.sendRaw(pieces.left(2)));
    QThread::msleep(200);
    // Steps of 5 bytes do not line up with the 4-byte units of OSC, so the cuts fall inside the
    // length, the address and the arguments.
    for (int at = 2; at < pieces.size(); at += 5) {
        ASSERT_TRUE(client.sendRaw(pieces.mid(at, 5)));
        QThread::msleep(20);
    }
    ASSERT_TRUE(client.waitFor("/acknowledge", reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:4 s:pausePlugin");
    EXPECT_TRUE(waitForLog("OscServer::readOSCData : bytes available in socket is less than 4 bytes (invalid header?)"));
    ASSERT_TRUE(client.readReply(reply)); // the worker's own acknowledgement

    // A frame far above 100000 bytes, delivered whole: 40000 bytes of data come back.
    QByteArray data(40000, '\0');
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    // Every data byte travels as a character argument of 4 bytes plus one type tag, so 40000 bytes
    // become a packet of more than 200000 bytes. The dimensions match the data: 10000 floats of 4
    // bytes.
    ASSERT_TRUE(client.sendFrame(sendDataMessage(1, 7, 5, "float", {10000, 1}, data)));
    // Waits for the result by its address, because the hub's acknowledgement of sendData comes
    // before it.
    ASSERT_TRUE(client.waitFor("/answerGetResultBinary", reply, 20000));
    // Three arguments precede the data: source, target and byte count.
    ASSERT_EQ(reply.args.size(), 3 + data.size());
    EXPECT_EQ(reply.args.at(2).value.toInt(), data.size());
    // Collected in one flag, so that a shift in the data gives one failure and not up to 40000 of
    // them.
    bool same = true;
    for (int i = 0; i < data.size(); ++i)
        same = same && reply.args.at(3 + i).value.toInt() == static_cast<unsigned char>(data.at(i));
    EXPECT_TRUE(same);
}

TEST(Distributor, BrokenFramesAndPacketsCloseOnlyTheirConnection)
{
    Running r;
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    TlsClient steady(r.folder);
    ASSERT_TRUE(steady.connectTo(r.port));
    Reply reply;
    ASSERT_TRUE(steady.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(steady.readReply(reply));

    QByteArray negative(4, '\0');
    qToBigEndian<qint32>(-5, negative.data());
    QByteArray huge(4, '\0');
    // One more than the limit of 10000000 bytes. Only the length is sent, so the hub has to refuse
    // on the header alone and must not wait for a body.
    qToBigEndian<qint32>(10000001, huge.data());
    // The packet announces 2000000000 data bytes and carries one. The count has to be checked
    // against the packet before it is used for reading or for reserving memory.
    QByteArray countTooLarge = oscMessage("/sendData", {i32(2), i32(3), i64(1), str("float"), i32(1), i32(1),
                                                        i32(2000000000), chr('a')});
    QByteArray lengthFrame(4, '\0');
    qToBigEndian<qint32>(countTooLarge.size(), lengthFrame.data());
    // The first two are refused by their length field. The other two have an acceptable length and
    // fail when the packet is parsed: the third holds 3 bytes although OSC packets are a multiple
    // of 4 long, the fourth has the excessive byte count.
    const QList<QByteArray> broken = {negative + "abcd", huge, QByteArray("\0\0\0\x03/x\0", 7),
                                      lengthFrame + countTooLarge};
    for (const QByteArray& bytes : broken) {
        // Every broken input gets a fresh connection, since the hub is expected to close it.
        TlsClient bad(r.folder);
        ASSERT_TRUE(bad.connectTo(r.port));
        ASSERT_TRUE(bad.sendRaw(bytes));
        EXPECT_TRUE(bad.waitForClose()) << bytes.toHex().toStdString();
    }
    EXPECT_TRUE(waitForLog("OscServer::readOSCData : invalid frame length -5"));
    EXPECT_TRUE(waitForLog("OscServer::readOSCData : invalid frame length 10000001"));
    EXPECT_TRUE(waitForLog("Fatal error: exception caught in slot_OscPacketReceived(). Error: "));
    EXPECT_TRUE(waitForLog("the byte count 2000000000 exceeds the packet"));

    // The distributor and the other client's worker run on.
    ASSERT_TRUE(steady.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(2)})));
    // The pause is answered on the connection opened before the broken ones, so neither that
    // connection nor its worker was touched by the closing of the others.
    ASSERT_TRUE(steady.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:2 s:pausePlugin");
    EXPECT_EQ(r.hub.process().state(), QProcess::Running);
}

TEST(Distributor, TlsNeedsTheClientCertificateOfOurCa)
{
    Running r;
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    TlsClient anonymous(r.folder, false);
    // Both outcomes are accepted. Under TLS 1.2 the handshake itself fails for want of a
    // certificate; under TLS 1.3 the client may regard it as finished before the server refuses.
    const bool handshake = anonymous.connectTo(r.port, 5000);
    if (handshake) {
        // TLS 1.3 reports the refusal after the handshake: the server closes without a packet.
        anonymous.sendFrame(oscMessage("/askAvailablePlugins", {i32(0), i32(0)}));
        Reply reply;
        // A completed handshake proves nothing here; what counts is that the request for the
        // plug-in list stays unanswered.
        EXPECT_FALSE(anonymous.readReply(reply, 3000));
    }
    // A client with a certificate of our CA is served.
    TlsClient client(r.folder);
    ASSERT_TRUE(client.connectTo(r.port));
    ASSERT_TRUE(client.sendFrame(oscMessage("/askAvailablePlugins", {i32(0), i32(0)})));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.raw, QByteArray("Echo\0", 5));
    // The certificate lies in the machine-wide folder for the clients.
    EXPECT_EQ(vx::test::readFile(r.data.dataFolder() + "/Velk/Corvane.crt"),
              vx::test::readFile(r.folder.filePath("Corvane.crt")));
}

TEST(Distributor, PairsBelongToTheirConnectionAndTwoClientsGetOnlyTheirReplies)
{
    Running r("EchoPlugin,SlowPlugin=split 30", Screen::WithTray);
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    TlsClient a(r.folder), b(r.folder);
    ASSERT_TRUE(a.connectTo(r.port));
    ASSERT_TRUE(b.connectTo(r.port));
    Reply reply;
    // Client a: source 1, targets 7 and 8; client b: source 2, the same targets.
    ASSERT_TRUE(a.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(a.readReply(reply));
    ASSERT_TRUE(a.sendFrame(start(1, 8, 2, "Slow")));
    ASSERT_TRUE(a.readReply(reply));
    ASSERT_TRUE(b.sendFrame(start(2, 7, 1, "Slow")));
    ASSERT_TRUE(b.readReply(reply));
    ASSERT_TRUE(b.sendFrame(start(2, 8, 2, "Echo")));
    ASSERT_TRUE(b.readReply(reply));

    // b may not speak for a's pairs, nor take them over.
    ASSERT_TRUE(b.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(3)})));
    // The refusal goes to the sender b, although the ids in it are those of a's pair.
    ASSERT_TRUE(b.readReply(reply));
    EXPECT_EQ(reply.describe(), "/error i:1 i:7 s:pausePlugin error: the instance (sourceID = 1, targetID = 7) "
                                "belongs to another connection.");
    ASSERT_TRUE(b.sendFrame(start(1, 8, 3, "Echo")));
    ASSERT_TRUE(b.readReply(reply));
    EXPECT_EQ(reply.describe(), "/error i:1 i:8 s:startupPlugin error: the instance (sourceID = 1, targetID = 8) "
                                "belongs to another connection.");

    // Data to all four at once: each client gets back exactly its own bytes.
    for (qint32 target : {7, 8}) {
        // Ids and bytes are derived from the target so that no two are alike. For target 7, client
        // a sends id 107 and the byte 'h' (104), client b sends id 207 and 'H' (72).
        ASSERT_TRUE(a.sendFrame(sendDataMessage(1, target, 100 + target, "float", {1, 1}, QByteArray(1, 'a' + target))));
        ASSERT_TRUE(b.sendFrame(sendDataMessage(2, target, 200 + target, "float", {1, 1}, QByteArray(1, 'A' + target))));
    }
    for (TlsClient* client : {&a, &b}) {
        const qint32 source = client == &a ? 1 : 2;
        QStringList got;
        // Two targets with an acknowledgement and a result each make four replies for each client.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(client->readReply(reply)) << got.join('\n').toStdString();
            got << QString::fromStdString(reply.describe());
        }
        // The two workers answer independently of each other, so the order of the replies is open.
        // Both lists are sorted before they are compared.
        got.sort();
        const char base = source == 1 ? 'a' : 'A';
        // Has to match the values used when sending, 100 for a and 200 for b, because the expected
        // ids are built from it again.
        const int idBase = source == 1 ? 100 : 200;
        QStringList expected;
        for (qint32 target : {7, 8}) {
            expected << QStringLiteral("/acknowledge i:%1 i:%2 h:%3 s:sendData").arg(source).arg(target).arg(idBase + target);
            expected << QStringLiteral("/answerGetResultBinary i:%1 i:%2 i:1 c:%3").arg(source).arg(target).arg(int(base + target));
        }
        expected.sort();
        EXPECT_EQ(got, expected);
    }
}

TEST(Distributor, WorkerRecordsStandardErrorAndEndReachTheirClient)
{
    // A record is source, target, number and content, separated by ";-;". Text before the ids,
    // like "noise", is ignored, and "outsplit" records have to be put together from pieces. The
    // sleeps keep standard output and standard error apart: they are two separate channels, and
    // without the gaps the order of their replies would be open.
    const QString script = QStringLiteral(
        "sleep 300\n"
        // Ids in the text do not matter: the records go to the worker's own pair.
        "out 99;-;99;-;1;-;<GoTo t=\"1\"/>;-;\n"
        "outsplit 100 {src};-;{tgt};-;2;-;<Marker m=\"2\"/>;-;\n"
        // An unknown record is dropped alone; the error joined to it comes through.
        "out {src};-;{tgt};-;3;-;weird;-;{src};-;{tgt};-;Error: disk full;-;\n"
        "out noise {src};-;{tgt};-;4;-;requestPluginInfoAck;-;\n"
        "outsplit 200 {src};-;{tgt};-;5;-;BinaryResult;-;4;-;Qcg=;-;EndResult\n"
        "sleep 200\n"
        "err worker trouble\n"
        "sleep 300\n"
        "err tensorflow/core: library chatter\n"
        "sleep 300\n"
        "exit 3\n");
    Running r("RecordsPlugin=" + script, Screen::WithTray);
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Records")));
    // Number 4 comes from the worker's requestPluginInfoAck record, whose "Ack" ending is gone in
    // the reply. The four characters "Qcg=" of the BinaryResult record are decoded to the two
    // bytes 65 and 200. The tensorflow line has no entry because it goes to the log only, and exit
    // code 3 produces the last error.
    const std::vector<std::string> expected = {
        "/acknowledge i:1 i:7 h:1 s:startupPlugin",
        "/answerGetResultString i:1 i:7 s:<GoTo t=\"1\"/>",
        "/answerGetResultString i:1 i:7 s:<Marker m=\"2\"/>",
        "/error i:1 i:7 s:Error: disk full",
        "/acknowledge i:1 i:7 h:4 s:requestPluginInfo",
        "/answerGetResultBinary i:1 i:7 i:2 c:65 c:200",
        "/error i:1 i:7 s:worker trouble",
        "/error i:1 i:7 s:Plugin 7 has been finished abnormally.",
    };
    std::vector<std::string> got;
    Reply reply;
    // Ends at the expected number of replies or at the first wait of 10 s without one. A missing
    // reply thus shows in the comparison of the whole list, with everything that did arrive.
    while (got.size() < expected.size() && client.readReply(reply, 10000))
        got.push_back(reply.describe());
    EXPECT_EQ(got, expected);
    // Half a second of silence shows that neither the unknown record nor the tensorflow line
    // reaches the client late.
    EXPECT_FALSE(client.readReply(reply, 500)) << reply.describe();
    EXPECT_TRUE(waitForLog("an unknown record of plugin 7 is dropped."));
    EXPECT_TRUE(waitForLog("tensorflow/core: library chatter"));
}

TEST(Distributor, OfflineClientsGetNoDataAcknowledgement)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo", false)));
    ASSERT_TRUE(client.readReply(reply));
    ASSERT_TRUE(client.sendFrame(sendDataMessage(1, 7, 2, "float", {1, 1}, "q")));
    ASSERT_TRUE(client.readReply(reply));
    // For a worker started with the online flag off, this error takes the place of the sendData
    // acknowledgement.
    EXPECT_EQ(reply.describe(), "/error i:1 i:7 s:Distributor: unable to send an acknowledge for plugin: 7, for message "
                                "type: sendData");
    ASSERT_TRUE(client.readReply(reply));
    // The data is processed all the same: the byte "q" comes back as 113.
    EXPECT_EQ(reply.describe(), "/answerGetResultBinary i:1 i:7 i:1 c:113");
}

TEST(Distributor, EachWorkersExitRequestRunsOutOnItsOwn)
{
    // The comma separates two workers. Ask sends its exit request after 200 ms and Late after 1200
    // ms, so the waiting times of the instances overlap without coinciding.
    Running r("AskPlugin=sleep 200\nout {src};-;{tgt};-;RequestExit;-;,LatePlugin=sleep 1200\nout {src};-;{tgt};-;RequestExit;-;");
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    // 7 and 9 ask to exit and get no answer; 8 asks too and the client keeps it.
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Ask")));
    ASSERT_TRUE(client.sendFrame(start(1, 8, 2, "Ask")));
    ASSERT_TRUE(client.sendFrame(start(1, 9, 3, "Late")));
    QStringList requests;
    QElapsedTimer clock;
    clock.start();
    // Replies with other addresses, such as the startup acknowledgements, are read and passed
    // over. The loop ends after two requests, those of 7 and 8, which come about a second before
    // that of 9.
    while (requests.size() < 2 && client.readReply(reply, 5000))
        if (reply.address == "/requestExit")
            requests << QString::fromStdString(reply.describe());
    requests.sort();
    EXPECT_EQ(requests, QStringList({"/requestExit i:1 i:7", "/requestExit i:1 i:8"}));
    // This message keeps instance 8 alive. It must be sent before the waiting time of 8 has run
    // out, hence right after the two requests have been seen.
    ASSERT_TRUE(client.sendFrame(oscMessage("/sendPluginSpecificMessage", {i32(1), i32(8), i64(4),
                                                                         str("pluginHideWindowConfig"), str("<a/>")})));
    QStringList ends;
    // All reads share one budget of 12 s. Each gets only what is left of it, so unrelated replies
    // cannot prolong the test.
    while (clock.elapsed() < 12000 && ends.size() < 2 && client.readReply(reply, 12000 - int(clock.elapsed()))) {
        // value(3) gives an empty default where a reply has fewer arguments; at(3) would not be
        // allowed there.
        if (reply.address == "/acknowledge" && reply.args.value(3).value.toByteArray() == "exitPlugin") {
            ends << QString::number(reply.args.at(1).value.toInt());
            // An unanswered request must not end the worker at once. The clock runs from shortly
            // after the starts, so an end within 4.5 s means the waiting time was cut short.
            EXPECT_GT(clock.elapsed(), 4500);
        }
    }
    // The order matters: 7 asked about a second before 9, so with a waiting time of its own each,
    // 7 ends first. Instance 8 must not be in the list.
    EXPECT_EQ(ends, QStringList({"7", "9"}));
    ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(8), i64(5)})));
    ASSERT_TRUE(client.waitFor("/acknowledge", reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:8 h:5 s:pausePlugin");
}

TEST(Distributor, AWorkerIgnoringItsExitIsKilledAndCountsAsExited)
{
    // The second script line makes the worker write to standard error when the exit command
    // arrives, so an error is relayed while the hub is waiting for the worker to end.
    Running r("StubbornPlugin=ignore-exit\non exitPlugin err still here");
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Stubborn")));
    ASSERT_TRUE(client.readReply(reply));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(client.sendFrame(oscMessage("/exitPlugin", {i32(1), i32(7), i64(2)})));
    // The error relayed from standard error changes the status, not the supervision.
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/error i:1 i:7 s:still here");
    ASSERT_TRUE(client.readReply(reply, 20000));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:0 s:exitPlugin");
    // The acknowledgement may come only after the hub has waited for the worker in vain and killed
    // it. One that came sooner would mean the worker was not given its time.
    EXPECT_GT(clock.elapsed(), 9000);
    EXPECT_TRUE(waitForLog("Exiting of plugin 7 has been timeouted. The plugin will be killed."));
}

TEST(Distributor, AClosedConnectionEndsItsInstancesOnly)
{
    Running r;
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    Reply reply;
    // Opened outside the block below, so that b's connection and worker outlast those of a.
    TlsClient b(r.folder);
    ASSERT_TRUE(b.connectTo(r.port));
    ASSERT_TRUE(b.sendFrame(start(2, 7, 1, "Echo")));
    ASSERT_TRUE(b.readReply(reply));
    {
        TlsClient a(r.folder);
        ASSERT_TRUE(a.connectTo(r.port));
        ASSERT_TRUE(a.sendFrame(start(1, 7, 1, "Echo")));
        ASSERT_TRUE(a.readReply(reply));
        ASSERT_TRUE(a.sendFrame(start(1, 8, 2, "Echo")));
        ASSERT_TRUE(a.readReply(reply));
        // Closes the connection without sending any exit request, so the hub has to end both
        // instances by itself.
        a.socket().disconnectFromHost();
        a.socket().waitForDisconnected(3000);
    }
    EXPECT_TRUE(waitForLog("Exiting of plugin (sourceID =1, targetID = 7) will be initiated."));
    EXPECT_TRUE(waitForLog("Exiting of plugin (sourceID =1, targetID = 8) will be initiated."));
    // Both workers end; only b's is left in the record of started workers.
    QElapsedTimer clock;
    clock.start();
    int recorded = -1;
    while (clock.elapsed() < 10000) {
        // The file name ends in the user id, so it is looked up by pattern. With no match value(0)
        // gives an empty entry, the open fails, and the loop tries again.
        QFile record(QDir(r.data.dataFolder() + "/Velk").entryInfoList({"VireonixHubWorkers_*"}).value(0).absoluteFilePath());
        // One line stands for one worker, so counting the line ends gives the number of workers on
        // record; -1 marks a file that could not be opened. Three were started, and the count has
        // to fall to 1.
        recorded = record.open(QIODevice::ReadOnly) ? record.readAll().count('\n') : -1;
        if (recorded == 1)
            break;
        QThread::msleep(100);
    }
    EXPECT_EQ(recorded, 1);
    // The pair is free again for a new connection, and b's worker answers.
    TlsClient c(r.folder);
    ASSERT_TRUE(c.connectTo(r.port));
    ASSERT_TRUE(c.sendFrame(start(1, 7, 3, "Echo")));
    // The acknowledgement shows that the pair 1/7 no longer belongs to the closed connection;
    // otherwise a refusal would come here.
    ASSERT_TRUE(c.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:3 s:startupPlugin");
    ASSERT_TRUE(b.sendFrame(oscMessage("/pausePlugin", {i32(2), i32(7), i64(4)})));
    ASSERT_TRUE(b.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:7 h:4 s:pausePlugin");
}

TEST(DistributorStart, FailuresEndWithTheirCodes)
{
    vx::test::TempDataFolder data;
    struct Case
    {
        const char* name;
        // Changes one thing in a folder that would start properly, so the exit code and the log
        // line belong to that change alone.
        std::function<void(HubFolder&)> prepare;
        int exitCode;
        const char* log;
    };
    const int port = freePort();
    // Except for the broken files, the cases concern values that are well formed but unusable. In
    // "empty port range" the start and the end are the same port: the end does not belong to the
    // range, so there is no port left to try.
    const QList<Case> cases = {
        {"no configuration", [](HubFolder& f) { QFile::remove(f.filePath("Resources/VireonixHub.xml")); }, 255,
         "Distributor: Failed to open XML config file "},
        {"invalid configuration", [](HubFolder& f) { f.writeRawConfig("<VireonixHub><Other/></VireonixHub>"); }, 255,
         "Distributor::readConfigFile : Invalid VelkDistributor XML file or XML schema. Exit."},
        {"port text too long", [](HubFolder& f) { f.writeConfig("127.0.0.1", "123456"); }, 255,
         "Invalid VelkDistributor XML file or XML schema."},
        {"multi-user without ipport_end",
         [port](HubFolder& f) {
             f.writeRawConfig("<VireonixHub><General ipaddress=\"127.0.0.1\" ipport=\"" + QByteArray::number(port)
                              + "\"/><Multiuser enabled=\"true\"/></VireonixHub>");
         },
         255, "Distributor::readConfigFile : If Multiuser mode is enabled, 'ipport_end' must be configured."},
        {"no worker program",
         [port](HubFolder& f) {
             // Leaves nothing that may count as a worker. The two entries made below have names
             // ending in "Plugin", but one is a file without execute permission and the other is a
             // folder.
             QFile::remove(f.filePath("EchoPlugin"));
             QFile plain(f.filePath("NotRunnablePlugin"));
             plain.open(QIODevice::WriteOnly);
             QDir().mkpath(f.filePath("FolderPlugin"));
         },
         255, "Could not locate plugins. Distributor will terminate."},
        {"empty port range",
         [port](HubFolder& f) { f.writeConfig("127.0.0.1", QString::number(port), QString::number(port)); }, 255,
         "VireonixDistInputIF::createOSCServer : unable to create OSC server. Out of memory? Exiting."},
        {"no certificate", [](HubFolder& f) { QFile::remove(f.filePath("Corvane.crt")); }, 255,
         "VireonixHub::VireonixHub: unable to copy SSL certificate to PROGRAMDATA."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HubFolder folder;
        // The complete folder is set up first and prepare() runs last, because several cases
        // overwrite or delete what is written here.
        folder.addWorker("EchoPlugin");
        folder.writeConfig("127.0.0.1", QString::number(port));
        c.prepare(folder);
        HubProcess hub(folder);
        // Port 0, since these runs end before a port is opened; finish() below waits for the
        // process itself.
        ASSERT_TRUE(hub.start(0));
        const HubRun run = hub.finish();
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output.toStdString();
        // Only part of the log line is compared, as some messages go on with a path or further
        // details.
        EXPECT_TRUE(hubLogs().contains(c.log)) << hubLogs().toStdString();
    }
}

TEST(DistributorStart, OneDistributorPerUserAndPortsOfTheMultiUserRange)
{
    vx::test::TempDataFolder data;
    HubFolder folder;
    folder.addWorker("EchoPlugin");
    const int port = freePort();
    folder.writeConfig("127.0.0.1", QString::number(port));
    HubProcess first(folder);
    ASSERT_TRUE(first.start(port)) << hubLogs().toStdString();
    // Single-user: a second start of the same program ends at once with 0.
    HubProcess second(folder);
    ASSERT_TRUE(second.start(0));
    // The second start has to end by itself and with success, while the first one keeps running.
    const HubRun again = second.finish();
    EXPECT_EQ(again.exitCode, 0) << again.output.toStdString();
    EXPECT_EQ(first.process().state(), QProcess::Running);
    // The single-user instance has to be gone before the multi-user part, which starts the same
    // program for the same user.
    first.stop();

    // Multi-user: the first port is busy, the next one is taken and written to the user's file.
    QTcpServer busy;
    ASSERT_TRUE(busy.listen(QHostAddress::LocalHost, 0));
    // Port 0 in listen() lets the system choose, and the socket stays open, so the first port of
    // the range is certain to be taken.
    const int base = busy.serverPort();
    QTcpServer next;
    // Tries the neighbouring port beforehand. If some other program holds it, the expected port
    // base + 1 cannot be reached, and the test is skipped instead of failing.
    if (!next.listen(QHostAddress::LocalHost, static_cast<quint16>(base + 1)))
        GTEST_SKIP() << "the port after a busy one is taken";
    // Released again so that the hub can open it.
    next.close();
    // The end is not part of the range: with base 5000 the range ends at 5003, and the hub may try
    // 5000, 5001 and 5002.
    folder.writeConfig("127.0.0.1", QString::number(base), QString::number(base + 3));
    HubProcess multi(folder);
    ASSERT_TRUE(multi.start(base + 1)) << hubLogs().toStdString();
    EXPECT_TRUE(waitForLog(QStringLiteral("Starting of OSC server with IP: 127.0.0.1 and port: %1 was unsuccessfull.")
                               .arg(base)));
    // Written right after the port opened.
    EXPECT_TRUE(waitForLog(QStringLiteral("Successfully started OSC server with IP: 127.0.0.1 and port: %1").arg(base + 1)));
    // In multi-user mode the port is not known from the configuration, so the hub leaves it in
    // this file of the user. It is read after the log line above, which confirms that the port is
    // open.
    QSettings ini(data.root() + "/xdgdata/Velk/VireonixHub.ini", QSettings::IniFormat);
    EXPECT_EQ(ini.value("Network/Port").toString(), QString::number(base + 1)) << hubLogs().toStdString();
    TlsClient client(folder);
    ASSERT_TRUE(client.connectTo(base + 1));
    ASSERT_TRUE(client.sendFrame(oscMessage("/askAvailablePlugins", {i32(0), i32(0)})));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.raw, QByteArray("Echo\0", 5));
    // A second multi-user distributor of the same user refuses to start.
    HubProcess twice(folder);
    ASSERT_TRUE(twice.start(0));
    const HubRun refused = twice.finish();
    // Unlike the second single-user start, which ends with 0, a second multi-user start is a
    // failure with 255.
    EXPECT_EQ(refused.exitCode, 255) << refused.output.toStdString();
    EXPECT_TRUE(hubLogs().contains("Another instance of Distributor is already running for the current user. Exiting."));
    multi.stop();

    // A single-user start removes the user's instance file.
    folder.writeConfig("127.0.0.1", QString::number(port));
    HubProcess single(folder);
    // Once this port is open, the single-user start has already done its clean-up, so the file can
    // be checked without waiting.
    ASSERT_TRUE(single.start(port));
    EXPECT_FALSE(QFileInfo::exists(data.root() + "/xdgdata/Velk/VireonixHub.ini"));
}

TEST(DistributorStart, EndsOnlyTheWorkersItRecordedThatStillRun)
{
    vx::test::TempDataFolder data;
    HubFolder folder;
    folder.addWorker("EchoPlugin");
    folder.addWorker("LeftPlugin", "sleep 60000");
    const int port = freePort();
    folder.writeConfig("127.0.0.1", QString::number(port));
    // Two workers of an earlier run: one recorded, one not (same program, same name).
    QProcess recorded, unrecorded;
    for (QProcess* p : {&recorded, &unrecorded}) {
        // Started by the test itself, so the hub can know these processes only through the record
        // file.
        p->start(folder.filePath("LeftPlugin"), {"1", "2"});
        ASSERT_TRUE(p->waitForStarted());
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(recorded.processId()));
    ASSERT_TRUE(stat.open(QIODevice::ReadOnly));
    const QByteArray text = stat.readAll();
    // The program name in the stat line stands in parentheses and may itself contain spaces or
    // ')', so the fields are counted from the last ')'. Skipping ") " makes field 3 the first
    // entry, and index 19 is then field 22, the start time of the process.
    const QByteArray startTime = text.mid(text.lastIndexOf(')') + 2).split(' ').at(19);
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(recorded.processId())).symLinkTarget();
    // A record of a process that has ended since (its id may have been taken by another).
    const QByteArray lines = QByteArray::number(recorded.processId()) + '\t' + startTime + '\t' + exe.toUtf8() + '\n'
                             + QByteArray::number(unrecorded.processId()) + "\t1\t" + exe.toUtf8() + '\n';
    QDir().mkpath(data.dataFolder() + "/Velk");
    // The record must be in place before the hub starts, since it is read at the start. A line
    // holds process id, start time and program path, separated by tabs. The second process is
    // listed with start time 1, which does not match its real one, so the hub must take that line
    // for a process that is gone.
    ASSERT_TRUE(vx::test::writeFile(QStringLiteral("%1/Velk/VireonixHubWorkers_%2.txt").arg(data.dataFolder()).arg(getuid()),
                                    lines));
    HubProcess hub(folder);
    ASSERT_TRUE(hub.start(port)) << hubLogs().toStdString();
    EXPECT_TRUE(recorded.waitForFinished(5000));
    // CrashExit is how QProcess reports an end by a signal, so the worker was killed and did not
    // finish its script.
    EXPECT_EQ(recorded.exitStatus(), QProcess::CrashExit);
    // The process has to survive a further second. Id and path in its line are correct, so only
    // the start time protects it.
    EXPECT_FALSE(unrecorded.waitForFinished(1000));
    EXPECT_EQ(unrecorded.state(), QProcess::Running);
    // Nobody else ends this worker; its script would sleep for another minute.
    unrecorded.kill();
    unrecorded.waitForFinished();
}

TEST(DistributorStart, RunsHeadlessWithoutADisplayOrNotificationArea)
{
    // No display, a display that cannot be reached, a display without a notification area;
    // "create" alone starts the distributor too.
    VirtualDisplay bare(false);
    ASSERT_TRUE(bare.isValid());
    // ":65001": no X server listens there (Xvfb of other tests picks low free numbers).
    for (const QString& display : {QString(), QString(":65001"), bare.display()}) {
        SCOPED_TRACE(display.toStdString());
        // Fresh for each display, so that the count of log lines at the end sees only the run of
        // this pass.
        vx::test::TempDataFolder data;
        HubFolder folder;
        folder.addWorker("EchoPlugin");
        const int port = freePort();
        folder.writeConfig("127.0.0.1", QString::number(port));
        HubProcess hub(folder, display);
        // "create" without a back end creates nothing: the hub starts and opens its port as it
        // does without arguments.
        ASSERT_TRUE(hub.start(port, {"create"})) << hubLogs().toStdString() << hub.process().readAll().toStdString();
        TlsClient client(folder);
        ASSERT_TRUE(client.connectTo(port));
        ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
        Reply reply;
        ASSERT_TRUE(client.readReply(reply));
        EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:startupPlugin");
        // Exactly one such line: the missing area is reported, but the report is not repeated
        // while the hub is serving.
        EXPECT_EQ(hubLogs().count("no notification area is available"), 1) << hubLogs().toStdString();
    }
}

TEST(DistributorStart, ShowsItsIconInTheNotificationArea)
{
    VirtualDisplay screen(true);
    ASSERT_TRUE(screen.isValid()) << "Xvfb or trayer did not start";
    // The display is passed by name and kept in this test, because xwininfo has to look at the
    // same screen.
    Running r("EchoPlugin", screen.display());
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    EXPECT_TRUE(waitForLog("VireonixHub::createTrayIcon: tray icon shown in the notification area."))
        << hubLogs().toStdString();
    EXPECT_FALSE(hubLogs().contains("no notification area"));
    // The icon is a window docked in the notification area.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only the xwininfo process gets this display; the environment of the test process stays as it
    // is.
    environment.insert("DISPLAY", screen.display());
    QProcess info;
    info.setProcessEnvironment(environment);
    info.start("xwininfo", {"-root", "-tree"});
    ASSERT_TRUE(info.waitForFinished(5000));
    // The tree lists the windows at every depth, so the icon is found although it sits inside the
    // window of the notification area.
    const QByteArray tree = info.readAllStandardOutput();
    EXPECT_TRUE(tree.contains("VireonixHub")) << tree.toStdString();
    // Traffic makes it blink and the distributor serves as usual.
    TlsClient client(r.folder);
    ASSERT_TRUE(client.connectTo(r.port));
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:startupPlugin");
}

// The replies to the requests of one read, and to the records of one worker output, leave in
// one write: the client receives them in one TLS record each, not one record per reply.
TEST(Distributor, RepliesOfOneReadLeaveTogether)
{
    // On a pause the worker writes two records in one go, an acknowledgement and a result text.
    // Together with the hub's own acknowledgement each request gives three replies.
    Running r("EchoPlugin=on pausePlugin out {src};-;{tgt};-;1;-;pausePluginAck;-;{src};-;{tgt};-;2;-;"
              "<ResultInfo/>;-;");
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(client.readReply(reply));

    // Every readyRead() of the client's socket brings the plain text of one TLS record.
    QList<QByteArray> records;
    QSslSocket& socket = client.socket();
    // From here on the handler empties the socket itself, so readReply() is of no more use in this
    // test. It is connected only now, after the reply to the start has been read.
    QObject::connect(&socket, &QSslSocket::readyRead, [&] { records << socket.readAll(); });
    QByteArray requests, acknowledgements;
    // Builds the 20 requests and, with the same encoder, the bytes that the hub's 20
    // acknowledgements must have, for ids 100 to 119.
    for (int id = 100; id < 120; ++id) {
        requests += hubcommands::frame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(id)}));
        QByteArray packet;
        QString error;
        ASSERT_TRUE(hubcommands::encodeReply(*hubcommands::makeAcknowledge(1, 7, id, "pausePlugin"), packet, error));
        acknowledgements += hubcommands::frame(packet);
    }
    // One write for all requests, so that the hub gets them in one read.
    ASSERT_TRUE(client.sendRaw(requests));
    auto frames = [](const QByteArray& bytes) {
        QList<QByteArray> out;
        // Stops when fewer than 4 bytes are left, as no complete length can be read from them.
        // Each step moves on by the length field and the packet, 4 + length bytes.
        for (int at = 0; at + 4 <= bytes.size();) {
            const qint32 length = qFromBigEndian<qint32>(bytes.constData() + at);
            out << bytes.mid(at + 4, length);
            at += 4 + length;
        }
        return out;
    };
    int received = 0;
    QElapsedTimer clock;
    clock.start();
    // 20 requests with three replies each make 60.
    while (received < 60 && clock.elapsed() < 20000) {
        socket.waitForReadyRead(500);
        // Counted anew over all records in every round, because the handler may have added several
        // during one wait.
        received = 0;
        for (const QByteArray& record : qAsConst(records))
            received += frames(record).size();
    }
    ASSERT_EQ(received, 60);
    ASSERT_FALSE(records.isEmpty());
    // The first record must hold all 20 acknowledgements of the hub and nothing else. A reply sent
    // on its own, or a worker's reply in between, would change these bytes.
    EXPECT_TRUE(records.first() == acknowledgements) << frames(records.first()).size() << " frames in the first record";
    // The worker writes its acknowledgement and its result text at once; they stay together.
    QStringList split;
    // Record 0 belongs to the hub's acknowledgements, so the check begins at 1. The worker's
    // replies come in pairs, and an odd number of frames in a record means that a pair was divided
    // between two records.
    for (int i = 1; i < records.size(); ++i)
        if (frames(records.at(i)).size() % 2 != 0)
            split << QString::number(i);
    EXPECT_TRUE(split.isEmpty()) << "records with a pair cut: " << split.join(' ').toStdString();
}

// Write system calls of a process so far (its own wake-ups included), or -1.
qint64 writeCalls(qint64 pid)
{
    // Linux keeps these counters for each process; a process may read them for its own child of
    // the same user.
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    // The wanted line has the form "syscw: 1234". Dropping its first 6 characters and the space
    // leaves the number.
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("syscw:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// A request relayed to the worker and answered twice costs the distributor a few writes: the
// request into the worker, the replies to the client, and few wake-ups of its own event loop.
TEST(Distributor, ARelayedRequestCostsFewWrites)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(client.readReply(reply));
    const qint64 pid = r.hub.process().processId();
    // Taken after the worker has started, so that the writes of the start are not counted.
    const qint64 before = writeCalls(pid);
    // A count of -1 means that the counters cannot be read, and the average below would then be
    // meaningless.
    ASSERT_GE(before, 0);
    constexpr int kRequests = 200;
    for (int id = 0; id < kRequests; ++id) {
        ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(100 + id)})));
        ASSERT_TRUE(client.readReply(reply));
        // Both the hub's and the worker's acknowledgement are read before the next request leaves.
        // The requests thus cannot be combined, and the figure is the cost of a single one.
        ASSERT_TRUE(client.readReply(reply));
    }
    // The average over 200 requests evens out stray wake-ups. 1600 writes would be 8.00 per
    // request and fail; 1200 would be 6.00 and pass.
    const double perRequest = double(writeCalls(pid) - before) / kRequests;
    RecordProperty("writesPerRequest", QString::number(perRequest, 'f', 2).toStdString());
    EXPECT_LT(perRequest, 8.0);
}

TEST(Distributor, OnlyTheFirstMessageOfABundleIsHandledOnItsConnection)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(oscBundle({start(1, 7, 1, "Echo"), oscMessage("/pausePlugin", {i32(1), i32(7), i64(2)})})));
    ASSERT_TRUE(client.readReply(reply)) << hubLogs().toStdString();
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:startupPlugin");
    // The pause in second place would give a reply if it were handled, since its pair is running
    // by now. A second of silence shows that it was dropped.
    EXPECT_FALSE(client.readReply(reply, 1000)) << reply.describe();
}

TEST(Distributor, BundlesNestedTooDeepCloseOnlyTheirConnection)
{
    Running r;
    TlsClient steady(r.folder);
    ASSERT_TRUE(connected(r, steady));
    Reply reply;
    ASSERT_TRUE(steady.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(steady.readReply(reply));

    {
        TlsClient client(r.folder);
        ASSERT_TRUE(client.connectTo(r.port));
        // Exactly the permitted depth still works, and the message in the innermost bundle is
        // carried out.
        ASSERT_TRUE(client.sendFrame(nestedBundle(hubcommands::kMaxBundleDepth, start(2, 8, 1, "Echo"))));
        ASSERT_TRUE(client.readReply(reply)) << hubLogs().toStdString();
        EXPECT_EQ(reply.describe(), "/acknowledge i:2 i:8 h:1 s:startupPlugin");
    }
    // 200,000 levels are 4 MB, under the frame limit.
    for (int depth : {hubcommands::kMaxBundleDepth + 1, 200000}) {
        // The first depth is one level above the limit. The second would need 200000 nested calls
        // if the packet were unpacked recursively without a limit, enough to exhaust the stack.
        TlsClient bad(r.folder);
        ASSERT_TRUE(bad.connectTo(r.port));
        ASSERT_TRUE(bad.sendFrame(nestedBundle(depth, start(3, 9, 1, "Echo"))));
        // The longer wait allows for the transfer of the 4 MB packet.
        EXPECT_TRUE(bad.waitForClose(20000)) << depth;
    }
    EXPECT_TRUE(waitForLog("VireonixDistInputIF::ProcessPacket : the packet nests bundles deeper than 32 levels. The "
                           "connection is closed."));
    // Target 9 appears only in the refused packets, so this shows that their innermost start
    // request was never carried out.
    EXPECT_FALSE(hubLogs().contains("with targetID = 9"));

    // The distributor and the other client's worker run on.
    ASSERT_TRUE(steady.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(2)})));
    ASSERT_TRUE(steady.readReply(reply)) << hubLogs().toStdString();
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:2 s:pausePlugin");
    EXPECT_EQ(r.hub.process().state(), QProcess::Running);
}

TEST(Distributor, ASecondStartOfARunningPairIsRefused)
{
    Running r;
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Echo")));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:startupPlugin");
    const std::string refused =
        "/error i:1 i:7 s:startupPlugin error: the instance (sourceID = 1, targetID = 7) is already running.";
    // The V2 request is refused for a running pair with the same text as the plain one, which
    // names "startupPlugin".
    ASSERT_TRUE(client.sendFrame(oscMessage("/startupPluginV2", {i32(1), i32(7), i64(2), str("Echo")})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), refused);
    // Refused without starting anything, an offline start keeps the running worker's online flag.
    ASSERT_TRUE(client.sendFrame(start(1, 7, 3, "Echo", false)));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), refused);
    ASSERT_TRUE(client.sendFrame(sendDataMessage(1, 7, 4, "float", {1, 1}, QByteArray("a"))));
    ASSERT_TRUE(client.readReply(reply));
    // A normal acknowledgement. Had the refused start switched the pair to offline, the "unable to
    // send an acknowledge" error would come here.
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:4 s:sendData");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.address, "/answerGetResultBinary");

    // One worker ends with one acknowledgement; afterwards the pair may start again.
    ASSERT_TRUE(client.sendFrame(oscMessage("/exitPlugin", {i32(1), i32(7), i64(5)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:0 s:exitPlugin");
    // A second worker for this pair would send an acknowledgement of its own end as well.
    EXPECT_FALSE(client.readReply(reply, 1000)) << reply.describe();
    // Counted before the next start, which adds another such line.
    EXPECT_EQ(hubLogs().count("created an instance of plugin"), 1);
    ASSERT_TRUE(client.sendFrame(start(1, 7, 6, "Echo")));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:6 s:startupPlugin");
}

TEST(Distributor, AResultAboveTheFrameLimitGetsAnErrorReply)
{
    // 2,000,000 bytes take 10,000,000 bytes of message and more; 1,000 bytes pass.
    Running r("BigPlugin=sleep 200\nbinary 2000000\nbinary 1000");
    TlsClient client(r.folder);
    ASSERT_TRUE(connected(r, client));
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "Big")));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply));
    // The longer wait leaves time for producing and decoding 2000000 bytes.
    ASSERT_TRUE(client.readReply(reply, 20000));
    // Each byte takes a 4-byte argument and a type tag, so the data alone needs 2000000 * 5 =
    // 10000000 bytes, and the address and the leading arguments push the message over the limit.
    // The client gets this error in place of the result.
    EXPECT_EQ(reply.describe(), "/error i:1 i:7 s:getResultBinary error: the result exceeds the limit of 10000000 bytes.");
    ASSERT_TRUE(client.readReply(reply, 20000));
    EXPECT_EQ(reply.address, "/answerGetResultBinary");
    // Three leading arguments and 1000 bytes. The instance goes on delivering results after one
    // that was too large.
    EXPECT_EQ(reply.args.size(), 1003);
}

TEST(DistributorStart, WorkerProgramsAndMultiUserModeAreReadAsWritten)
{
    vx::test::TempDataFolder data;
    HubFolder folder;
    // Two files whose names differ in more than case once "Plugin" has been removed; this needs a
    // file system that distinguishes upper and lower case.
    folder.addWorker("fooPlugin");
    folder.addWorker("FOOPLUGIN");
    const int port = freePort();
    // "True" is not "true": single-user mode, although the range would be empty.
    folder.writeConfig("127.0.0.1", QString::number(port), QString::number(port), "True");
    // An instance file as a multi-user run leaves it. Its removal is a second sign that the hub
    // took the single-user path.
    vx::test::writeFile(data.root() + "/xdgdata/Velk/VireonixHub.ini", "[Network]\nPort=1\n");
    HubProcess hub(folder);
    ASSERT_TRUE(hub.start(port)) << hubLogs().toStdString();
    EXPECT_FALSE(QFileInfo::exists(data.root() + "/xdgdata/Velk/VireonixHub.ini"));
    TlsClient client(folder);
    ASSERT_TRUE(client.connectTo(port));
    Reply reply;
    ASSERT_TRUE(client.sendFrame(oscMessage("/askAvailablePlugins", {i32(0), i32(0)})));
    ASSERT_TRUE(client.readReply(reply));
    // The removal of "Plugin" is case-sensitive: the second file keeps its whole name.
    EXPECT_EQ(reply.raw, QByteArray("FOOPLUGIN;foo\0", 14));
    // "FOO" fits the type "foo" when case is ignored, but not "FOOPLUGIN", which has to match as a
    // whole.
    ASSERT_TRUE(client.sendFrame(start(1, 7, 1, "FOO")));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:startupPlugin");
    EXPECT_TRUE(waitForLog("found plugin type FOOPLUGIN in file FOOPLUGIN"));
}

// A service manager's stop: SIGTERM and SIGINT end the distributor with a running worker as its
// exit command does, with 0 and within 5 s.
TEST(Distributor, StopSignalsEndItAsItsExitCommandDoes)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        // A new hub and a new data folder for each signal, so the log searched below holds only
        // the lines of this pass.
        Running r;
        TlsClient client(r.folder);
        ASSERT_TRUE(connected(r, client));
        ASSERT_TRUE(client.sendFrame(start(1, 7, 11, "echo")));
        Reply reply;
        ASSERT_TRUE(client.readReply(reply)) << hubLogs().toStdString();
        QElapsedTimer clock;
        clock.start();
        // Sent to the hub's process id only. The worker gets no signal from the test, so ending it
        // is up to the hub.
        ASSERT_EQ(::kill(static_cast<pid_t>(r.hub.process().processId()), signalNumber), 0);
        const HubRun run = r.hub.finish(5000);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_FALSE(run.crashed) << run.output.toStdString();
        // Exit code 0 without a crash shows that the signal was handled; the default action of
        // both signals would have ended the process as killed.
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
        const QString logs = hubLogs();
        EXPECT_TRUE(logs.contains(QString::fromLatin1(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT")
                                  + " received from process "))
            << logs.toStdString();
        EXPECT_TRUE(logs.contains("The user has requested to exit Distributor. We do so."));
    }
}
