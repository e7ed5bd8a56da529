// The client library, loaded by name, against a scripted TLS server: the list exchange, the
// request bytes, every reply kind and its queue, frames cut and joined by the transport,
// foreign certificates, malformed replies, the result limits and the buffers handed out.
#include "HublinkTestSupport.h"
#include "HubTestSupport.h"

#include <hubcommands/Commands.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace hublinktest;
using hubtest::i32;
using hubtest::i64;
using hubtest::str;
using hubtest::chr;
using hubtest::oscMessage;

namespace {

// Takes ownership of the command and returns its packet without the length in front, so callers
// send it through sendFrame or join it to other packets with frame(). Tests that need broken
// packets build them with oscMessage instead.
QByteArray reply(std::unique_ptr<commandBase> command)
{
    QByteArray packet;
    QString error;
    hubcommands::encodeReply(*command, packet, error);
    return packet;
}

// Gives each test its own data folder, loaded library and handle. The client keys are installed
// before the handle is created, so a test that wants a key missing removes the file itself and
// then connects.
class HublinkScripted : public ::testing::Test
{
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, possibly with the handle
    // still null.
    void SetUp() override
    {
        ASSERT_TRUE(api.ok) << api.error.toStdString();
        ASSERT_FALSE(keyFolder().isEmpty());
        ASSERT_TRUE(installClientKeys(keyFolder()));
        handle = api.create();
        ASSERT_NE(handle, nullptr);
    }
    // The handle is null when SetUp stopped early, or when a test destroyed it itself and cleared
    // the field.
    void TearDown() override
    {
        if (handle)
            api.destroy(handle);
    }

    // Connects and returns the list text (the buffer is returned at once).
    int connectTo(const ScriptedServer& server, QString* list = nullptr)
    {
        // Stays null if the connection is refused. In that case the caller's list is left as it
        // was, and returning the null buffer still has to give 0, so the check below holds for
        // both outcomes.
        char* plugins = nullptr;
        const int rc = api.connect(handle, "127.0.0.1", server.port(), &plugins);
        // The text is copied out first, because the buffer goes back to the library two lines
        // further down.
        if (plugins && list)
            *list = QString::fromUtf8(plugins);
        EXPECT_EQ(api.freeMemory(handle, plugins), 0);
        return rc;
    }

    // Polls until an event of the pair comes out (or the time is up): its text, or "" when none.
    std::string nextEvent(unsigned s, unsigned t, int timeoutMs = 5000)
    {
        // The time is checked between polls, so a poll that is slow to return can stretch the wait
        // beyond timeoutMs. A failed poll ends the wait at once with its own text, which keeps it
        // distinct from the "" of a quiet connection: a test expecting "" thereby also shows that
        // no poll failed.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            char* event = nullptr;
            if (api.poll(handle, s, t, &event) != 0)
                return "poll failed";
            if (event) {
                // Copied before the buffer is returned. Each event is a buffer of the handle, and
                // one left out would be reported when the handle is destroyed.
                const std::string text(event);
                api.freeMemory(handle, event);
                return text;
            }
        }
        return "";
    }

    // Declared before the library, so it is destroyed after it: members go in reverse order.
    vx::test::TempDataFolder data;
    Api api;
    void* handle = nullptr;
};

} // namespace

TEST_F(HublinkScripted, ListExchangeRemovesThePluginSuffixesAndPresentsTheClientCertificate)
{
    // One name for each ending: "CalcPlugin", "GUIPlugin" and "Plugin" are cut off, and "Sleep",
    // which has none of them, must come through unchanged.
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("SeizCalcPlugin;ViewGUIPlugin;EchoPlugin;Sleep"); });
    QString list;
    ASSERT_EQ(connectTo(server, &list), 0);
    EXPECT_EQ(list, "Seiz;View;Echo;Sleep");
    // The library answers 0 for connected and -1 for not connected, so this is not a boolean.
    EXPECT_EQ(api.isConnected(handle), 0);
    EXPECT_TRUE(server.clientCertificatePresented());
    EXPECT_EQ(api.disconnect(handle), 0);
    EXPECT_EQ(api.isConnected(handle), -1);
    // The server records frames while its script runs alongside the test. Waiting for the close
    // means the record is complete before it is counted.
    ASSERT_TRUE(server.waitForClosed());
    // The request: a 4-byte length, then "/askAvailablePlugins" with the ids 0 and 0, no message id.
    ASSERT_EQ(server.frames().size(), 1);
    EXPECT_EQ(server.frames().at(0), oscMessage("/askAvailablePlugins", {i32(0), i32(0)}));
}

TEST_F(HublinkScripted, ListLongerThanTheOldFixedBufferAndCutAcrossRecordsArrivesWhole)
{
    QByteArray longList;
    for (int i = 0; i < 60; ++i)
        longList += "Type" + QByteArray::number(i) + "Plugin;";
    // Drops the last ';', otherwise the split below would give a 61st, empty entry.
    longList.chop(1);
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        QByteArray request;
        // The request is read first, so that the answer comes after the question as in a normal
        // exchange.
        c.readFrame(request);
        // The list answer is plain text ending in a zero byte behind the usual length, not an OSC
        // message.
        const QByteArray f = frame(longList + QByteArray(1, '\0'));
        c.send(f.left(2)); // the length itself split
        c.pause(300);
        // These 100 bytes hold the other two bytes of the length and the first 98 of the text, so
        // the client knows the full size long before the rest has arrived.
        c.send(f.mid(2, 100));
        c.pause(300);
        c.send(f.mid(102));
    });
    QString list;
    ASSERT_EQ(connectTo(server, &list), 0);
    // Without the suffixes the list is 409 characters long: ten names of 5, fifty names of 6, and
    // 59 separators.
    EXPECT_GT(list.size(), 249);
    EXPECT_EQ(list.split(';').size(), 60);
    EXPECT_EQ(list.split(';').last(), "Type59");
}

TEST_F(HublinkScripted, ListFailuresRefuseTheConnection)
{
    // One way for the list exchange to fail: what the server does, and the log entry that tells
    // this failure from the others. All of them must also end in the common entry checked in the
    // loop.
    struct Case
    {
        const char* name;
        std::function<void(ScriptedConnection&)> script;
        QString log;
    };
    const QList<Case> cases = {
        {"error reply", [](ScriptedConnection& c) {
             QByteArray r;
             c.readFrame(r);
             // An OSC error message where the plain list text is expected. It must be recognised
             // as a refusal and not be handed out as a list of plugin names.
             c.sendFrame(reply(hubcommands::makeError(0, 0, "askAvailablePluginsPlugin error: missing argument")));
         }, "Hublink::askAvailablePlugins: VelkDistributor replied with an error."},
        {"short header", [](ScriptedConnection& c) {
             QByteArray r;
             c.readFrame(r);
             // Half of a length and then nothing more. The explicit size is needed because the
             // literal consists of zero bytes. The pause holds the connection open, so that the
             // client is not simply shown an early close.
             c.send(QByteArray("\0\0", 2));
             c.pause(10500);
         }, "available bytes on socket is < 4, which indicates an invalid OSC header."},
        {"silence", [](ScriptedConnection& c) { c.pause(10500); },
         "Hublink::askAvailablePlugins: no answer received for the first message sent to VelkDistributor."},
    };
    // All cases run on the same handle, each with its own server, so a refused connection must
    // also leave the handle fit for the next attempt.
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        ScriptedServer server(keyFolder(), c.script);
        // A start value that is not null, so that the check for nullptr proves the library cleared
        // the pointer on failure. It is never dereferenced.
        char* plugins = reinterpret_cast<char*>(1);
        EXPECT_EQ(api.connect(handle, "127.0.0.1", server.port(), &plugins), -1) << c.name;
        EXPECT_EQ(plugins, nullptr);
        EXPECT_TRUE(log.contains(c.log)) << c.name << log.joined().toStdString();
        EXPECT_TRUE(log.contains("Hublink::connectToDistributor: 'askAvailablePlugins' returned with 'false'"));
        EXPECT_EQ(api.isConnected(handle), -1);
    }
}

TEST_F(HublinkScripted, ForeignCertificateIsRefused)
{
    // A second set of key material with its own server certificate. The client keeps the files
    // installed by SetUp and therefore expects the other certificate.
    const QString foreign = keyFolder("foreign");
    ASSERT_FALSE(foreign.isEmpty());
    // The foreign server knows our client pair's CA, so only the pinning can refuse it.
    ASSERT_TRUE(QFile::remove(foreign + "/CorvaneClientCA.crt"));
    // QFile::copy does not overwrite, which is why the existing file had to be removed first.
    ASSERT_TRUE(QFile::copy(keyFolder() + "/CorvaneClientCA.crt", foreign + "/CorvaneClientCA.crt"));
    vx::test::LogCapture log;
    ScriptedServer server(foreign, [&](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    EXPECT_EQ(connectTo(server), -1);
    // The request written before the handshake never left the client.
    ASSERT_TRUE(server.waitForClosed());
    // The server saw the connection but no frame: the request must not reach a server whose
    // certificate was refused.
    EXPECT_TRUE(server.frames().isEmpty());
    // The refusal shows up as the same missing answer that a silent server causes. Only the SSL
    // entry checked next tells the two apart.
    EXPECT_TRUE(log.contains("no answer received for the first message sent to VelkDistributor.")) << log.joined().toStdString();
    EXPECT_TRUE(log.contains("Following SSL Errors were received: The certificate is self-signed, and untrusted"))
        << log.joined().toStdString();
    EXPECT_EQ(api.isConnected(handle), -1);
}

TEST_F(HublinkScripted, MissingKeyFilesAreNamed)
{
    // A server that would answer properly, so a connection attempt that got past the missing files
    // would succeed and be counted at the end.
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    const QString velk = vx::machineDataFolder() + "/Velk";
    // The removals below touch the Velk folder only. With key files in the program folder as well,
    // they would not prove that a file is missing, so the test is skipped.
    const bool programHasKeys = QFileInfo::exists(vx::programFolder() + "/CorvaneClient.crt")
                                || QFileInfo::exists(vx::programFolder() + "/Corvane.crt");
    if (programHasKeys)
        GTEST_SKIP() << "the program folder holds installed key material";
    {
        // The removals add up: the key stays missing in the second block, and the key and the
        // client certificate in the third. Each block expects the file removed last to be the one
        // named, so the order of the blocks matters.
        ASSERT_TRUE(QFile::remove(velk + "/CorvaneClient.key"));
        vx::test::LogCapture log;
        EXPECT_EQ(connectTo(server), -1);
        EXPECT_TRUE(log.contains("unable to find the client key file " + velk + "/CorvaneClient.key.")) << log.joined().toStdString();
    }
    {
        ASSERT_TRUE(QFile::remove(velk + "/CorvaneClient.crt"));
        vx::test::LogCapture log;
        EXPECT_EQ(connectTo(server), -1);
        EXPECT_TRUE(log.contains("unable to find the client certificate file CorvaneClient.crt.")) << log.joined().toStdString();
    }
    {
        ASSERT_TRUE(QFile::remove(velk + "/Corvane.crt"));
        vx::test::LogCapture log;
        EXPECT_EQ(connectTo(server), -1);
        EXPECT_TRUE(log.contains("Hublink::connectToDistributor: unable to find SSL certificate file."));
        EXPECT_TRUE(log.contains("Hublink::connectToDistributor: unable to load SSL certificate."));
    }
    // All three attempts were given up before anything reached the network.
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(HublinkScripted, RequestsGoOutByteForByte)
{
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s1 = 0, t1 = 0, s2 = 0, t2 = 0;
    ASSERT_EQ(api.startUpV2(handle, &s1, &t1, "Echo"), 0);
    EXPECT_NE(s1, 0u);
    // The first start on a handle draws the source id and takes the next number as target. Later
    // starts keep the source and get another target, as the second start shows.
    EXPECT_EQ(t1, s1 + 1);
    ASSERT_EQ(api.startUp(handle, &s2, &t2, "Echo"), 0);
    EXPECT_EQ(s2, s1);
    EXPECT_NE(t2, t1);
    // The element count 3 x 4 equals the byte count 12 although the type is called "float". The
    // type name travels as text, and this call must be accepted as it is.
    const unsigned dims[] = {3, 4};
    // The cast is needed where char is signed: 255 does not fit, and a brace initialiser refuses
    // the narrowing. As a negative char it also shows how the sign is carried on the wire.
    char bytes[12] = {0x41, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, static_cast<char>(0xFF)};
    ASSERT_EQ(api.sendData(handle, s1, t1, "float", 2, dims, 12, bytes), 0);
    ASSERT_EQ(api.sendMarker(handle, s1, t1, "TypeA", "StringB"), 0);
    ASSERT_EQ(api.pause(handle, s1, t1), 0);
    ASSERT_EQ(api.resume(handle, s1, t1), 0);
    ASSERT_EQ(api.reset(handle, s1, t1), 0);
    ASSERT_EQ(api.info(handle, s1, t1), 0);
    // The text is UTF-8 with two characters of two bytes each, and has to arrive with the same
    // bytes.
    ASSERT_EQ(api.sendMessage(handle, s1, t1, "config", "<a>Gr\xC3\xBC\xC3\x9F</a>"), 0);
    ASSERT_EQ(api.exit(handle, s1, t1), 0);
    // After the exit the pair is unknown: nothing more is sent for it.
    EXPECT_EQ(api.pause(handle, s1, t1), -1);
    // (0, 0) passes the check and is sent; its exit fails after sending, it is never listed.
    EXPECT_EQ(api.exit(handle, 0, 0), -1);
    api.disconnect(handle);
    ASSERT_TRUE(server.waitForClosed());

    const QList<QByteArray> f = server.frames();
    // The list request and eleven messages. From here on, frame n carries message id n, because
    // the list request takes no id and each message sent takes the next one.
    ASSERT_EQ(f.size(), 12);
    // OSC integers are signed 32-bit values, so the unsigned ids of the interface are converted
    // for the comparison.
    const qint32 s = static_cast<qint32>(s1), t = static_cast<qint32>(t1);
    EXPECT_EQ(f[1], oscMessage("/startupPluginV2", {i32(s), i32(t), i64(1), str("Echo")}));
    // The second start has the same source id but its own target, and the older form differs from
    // V2 in the address only.
    EXPECT_EQ(f[2], oscMessage("/startupPlugin", {i32(s), i32(static_cast<qint32>(t2)), i64(2), str("Echo")}));
    // Dimensions 3 and 4, 12 bytes: the integers 2, 3, 4, 12, then 12 "c" arguments; 0xFF is FF FF FF FF.
    QList<hubtest::Arg> data{i32(s), i32(t), i64(3), str("float"), i32(2), i32(3), i32(4), i32(12)};
    for (char b : bytes)
        data << chr(b);
    EXPECT_EQ(f[3], oscMessage("/sendData", data));
    // Each "c" argument takes four bytes, high byte first. The last two data bytes, 10 and 0xFF,
    // therefore end the frame as 0000000a and ffffffff; fromHex skips the blank between them.
    EXPECT_TRUE(f[3].endsWith(QByteArray::fromHex("0000000a ffffffff")));
    EXPECT_TRUE(f[3].contains(QByteArray::fromHex("00000041 00000001")));
    // The call passes "TypeA" before "StringB", but the message carries them the other way round.
    // Swapping either side alone would exchange the two texts.
    EXPECT_EQ(describe(f[4]), QStringLiteral("/sendMarker i:%1 i:%2 h:4 s:StringB s:TypeA").arg(s).arg(t).toStdString());
    EXPECT_EQ(f[5], oscMessage("/pausePlugin", {i32(s), i32(t), i64(5)}));
    EXPECT_EQ(f[6], oscMessage("/continuePlugin", {i32(s), i32(t), i64(6)}));
    EXPECT_EQ(f[7], oscMessage("/resetPlugin", {i32(s), i32(t), i64(7)}));
    EXPECT_EQ(f[8], oscMessage("/requestPluginInfo", {i32(s), i32(t), i64(8)}));
    EXPECT_EQ(f[9], oscMessage("/sendPluginSpecificMessage",
                               {i32(s), i32(t), i64(9), str("config"), str("<a>Gr\xC3\xBC\xC3\x9F</a>")}));
    EXPECT_EQ(f[10], oscMessage("/exitPlugin", {i32(s), i32(t), i64(10)}));
    EXPECT_EQ(f[11], oscMessage("/exitPlugin", {i32(0), i32(0), i64(11)})); // the refused pause took no id
}

TEST_F(HublinkScripted, StartsNeverRepeatAListedTargetId)
{
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    ASSERT_EQ(connectTo(server), 0);
    // 600 draws below 10000 would almost surely collide without the redraw.
    QSet<unsigned> targets;
    unsigned first = 0;
    for (int i = 0; i < 600; ++i) {
        unsigned s = 0, t = 0;
        // No pair is given up in between, so all earlier targets are still listed and each start
        // has one more number to avoid.
        ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
        if (i == 0)
            first = s;
        EXPECT_EQ(s, first);
        // The id 0 is kept out of the draw, as the pair (0, 0) is accepted without having been
        // started.
        EXPECT_NE(t, 0u);
        targets.insert(t);
    }
    // A set drops duplicates, so 600 entries mean 600 different ids. Without the redraw, about 600
    // * 599 / 2 / 10000, or 18, colliding pairs would be expected.
    EXPECT_EQ(targets.size(), 600);
}

TEST_F(HublinkScripted, ConfigurationRewriteSplitsTheStorageLocationOrRefusesTheMessage)
{
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    // The location is cut at the first three semicolons and each part is trimmed. The fourth part
    // takes the rest, so the password "pa;ss" keeps its own semicolon.
    const char* split = "<IntialConfig><ResultStorageLocation> /data/db.fdb ; vireonix ;SYSDBA; pa;ss </ResultStorageLocation>"
                        "<Patient>7</Patient></IntialConfig>";
    // Four parts again, but under the other spelling of the root element. The rewrite looks for
    // "IntialConfig", so this text must go out untouched.
    const char* initial = "<InitialConfig><ResultStorageLocation>a;b;c;d</ResultStorageLocation></InitialConfig>";
    // The right root element but no semicolon: there is nothing to split, and the message also
    // stays as it is.
    const char* plain = "<IntialConfig><ResultStorageLocation>/data/db.fdb</ResultStorageLocation></IntialConfig>";
    // A location in four parts together with a separate database port is refused as a format
    // error, and the message is not sent.
    const char* withPort = "<IntialConfig><ResultStorageLocation>a;b;c;d</ResultStorageLocation>"
                           "<databaseport>3050</databaseport></IntialConfig>";
    ASSERT_EQ(api.sendMessage(handle, s, t, "config", split), 0);
    ASSERT_EQ(api.sendMessage(handle, s, t, "config", initial), 0);
    ASSERT_EQ(api.sendMessage(handle, s, t, "config", plain), 0);
    {
        vx::test::LogCapture log;
        EXPECT_EQ(api.sendMessage(handle, s, t, "config", withPort), -1);
        EXPECT_TRUE(log.contains("Hublink::parseInitConfigMessageDatabaseConfig: message contains format errors."));
        // The log may say that the message is malformed but must not repeat its contents, which
        // can include the database password.
        EXPECT_FALSE(log.contains("3050"));
    }
    api.disconnect(handle);
    ASSERT_TRUE(server.waitForClosed());
    const QList<QByteArray> f = server.frames();
    // The list request, the start and three configurations. The refused one left no frame.
    ASSERT_EQ(f.size(), 5);
    const QString prefix = QStringLiteral("/sendPluginSpecificMessage i:%1 i:%2 ").arg(s).arg(t);
    // The three new elements follow directly behind the location, and the rest of the message,
    // here the patient, keeps its place.
    EXPECT_EQ(describe(f[2]), (prefix + "h:2 s:config s:<IntialConfig><ResultStorageLocation>/data/db.fdb"
                                        "</ResultStorageLocation><DatabaseName>vireonix</DatabaseName>"
                                        "<DatabaseUserName>SYSDBA</DatabaseUserName><DatabasePassword>pa;ss"
                                        "</DatabasePassword><Patient>7</Patient></IntialConfig>")
                                  .toStdString());
    EXPECT_EQ(describe(f[3]), (prefix + "h:3 s:config s:" + initial).toStdString());
    EXPECT_EQ(describe(f[4]), (prefix + "h:4 s:config s:" + plain).toStdString());
}

TEST_F(HublinkScripted, EveryReplyLandsInItsQueue)
{
    // The script reads the start request to learn the pair, since the ids are drawn by the client
    // and every reply must carry them.
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        c.answerList("EchoPlugin");
        QByteArray request;
        c.readFrame(request); // the start
        int s = 0, t = 0;
        pairOf(request, s, t);
        char bin[] = {1, 2, static_cast<char>(0xFF)};
        // One write: an empty frame, then several frames coalesced.
        QByteArray joined = frame(QByteArray());
        joined += frame(reply(hubcommands::makeAcknowledge(s, t, 1, "startupPlugin")));
        // A pair that was never started here. Its event must wait under its own ids while the
        // first pair is polled.
        joined += frame(reply(hubcommands::makeAcknowledge(s + 7, t + 7, 1, "other pair")));
        joined += frame(reply(hubcommands::makeKeepAlive(s, t)));
        joined += frame(reply(hubcommands::makeWaitABit(s, t, 3)));
        joined += frame(reply(hubcommands::makeError(s, t, "first")));
        joined += frame(reply(hubcommands::makeError(s, t, "second")));
        // An empty result text is dropped: it makes no event and no queue entry, so the first
        // readString below must already give the later text.
        joined += frame(reply(hubcommands::makeResultString(s, t, QString())));
        c.send(joined);
        // A frame cut inside its length and its packet.
        const QByteArray text = frame(reply(hubcommands::makeResultString(s, t, QString::fromUtf8("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"))));
        // Three of the four length bytes. The next piece brings the fourth and eight bytes of the
        // packet, and the last piece the remainder, so the client has to keep partial data across
        // two gaps.
        c.send(text.left(3));
        c.pause(200);
        c.send(text.mid(3, 9));
        c.pause(200);
        c.send(text.mid(12));
        c.sendFrame(reply(hubcommands::makeResultBinary(s, t, 3, bin)));
        c.sendFrame(reply(hubcommands::makeRequestExit(s, t)));
        // A bundle delivers its messages in order.
        c.sendFrame(hubtest::oscBundle({reply(hubcommands::makeAcknowledge(s, t, 2, "bundled1")),
                                        reply(hubcommands::makeAcknowledge(s, t, 3, "bundled2"))}));
    });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    // A poll with nothing queued and nothing arrived gives null.
    char* none = reinterpret_cast<char*>(1);
    EXPECT_EQ(api.poll(handle, s, t, &none), 0);

    // Events come out in the order of arrival, whatever their kind. A result event only announces
    // that something is queued; the data itself is fetched further down with readString and
    // readBinary.
    EXPECT_EQ(nextEvent(s, t), "acknowledge:startupPlugin");
    EXPECT_EQ(nextEvent(s, t), "waitabit:3");
    EXPECT_EQ(nextEvent(s, t), "error:first");
    EXPECT_EQ(nextEvent(s, t), "error:second");
    EXPECT_EQ(nextEvent(s, t), "string");
    EXPECT_EQ(nextEvent(s, t), "binary");
    EXPECT_EQ(nextEvent(s, t), "requestExit");
    EXPECT_EQ(nextEvent(s, t), "acknowledge:bundled1");
    EXPECT_EQ(nextEvent(s, t), "acknowledge:bundled2");
    // A shorter wait, because the full time is spent whenever nothing comes.
    EXPECT_EQ(nextEvent(s, t, 500), ""); // keepalive and the empty text filed nothing
    // The other pair's acknowledgement was filed for that pair, not handed out to this one.
    EXPECT_EQ(nextEvent(s + 7, t + 7), "acknowledge:other pair");

    char* text = nullptr;
    ASSERT_EQ(api.readString(handle, s, t, &text), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(QByteArray(text), QByteArray("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"));
    EXPECT_EQ(api.freeMemory(handle, text), 0);
    unsigned count = 0;
    char* bytes = nullptr;
    ASSERT_EQ(api.readBinary(handle, s, t, &count, &bytes), 0);
    ASSERT_EQ(count, 3u);
    // Compared by count and not as text, since binary results may hold any byte, zero included.
    EXPECT_EQ(QByteArray(bytes, 3), QByteArray::fromHex("0102ff"));
    EXPECT_EQ(api.freeMemory(handle, bytes), 0);
    // Both lists are empty now: null results, success.
    EXPECT_EQ(api.readString(handle, s, t, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(api.readBinary(handle, s, t, &count, &bytes), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(HublinkScripted, MalformedRepliesAreLoggedAndDropped)
{
    // A reply the client has to reject, and the log entry it must leave.
    struct Case
    {
        QByteArray packet;
        QString log;
    };
    // Filled in by the test thread once the pair is known.
    QList<Case> cases;
    // Hands the list over between the threads: the test fills the cases and then sets the flag,
    // and the script reads them after seeing it. Setting it earlier would let both threads touch
    // the list at once.
    std::atomic<bool> ready{false};
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        c.answerList("EchoPlugin");
        // The cases contain the pair's ids, which exist only after the start call, so the script
        // has to wait for them here.
        while (!ready)
            c.pause(5);
        for (const Case& k : cases)
            c.sendFrame(k.packet);
    });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    const qint32 S = static_cast<qint32>(s), T = static_cast<qint32>(t);
    const QString ids = QStringLiteral("sourceID = %1, targetID = %2").arg(s).arg(t);
    // The entries show how far reading came. Arguments read before the error appear with their
    // values, the others as 0 or empty: the surplus argument of /waitABit still leaves second = 3.
    // A binary reply logs the bytes it really had, so a claimed count of 2000000000 with one byte
    // gives 01, while -4 is refused before any byte is read. The last bundle is 20 bytes long and
    // announces an element of 64 bytes that does not follow.
    cases = {
        {oscMessage("/acknowledge", {i32(S), i32(T), i32(1), str("x")}),
         "Hublink::processAcknowledge: Error in /acknowledge. " + ids + ", ackString = , error = wrong argument type"},
        {oscMessage("/waitABit", {i32(S), i32(T), i32(3), i32(4)}),
         "Hublink::processWaitABit: Error in /waitABit. " + ids + ", second = 3, error = too many arguments"},
        {oscMessage("/error", {i32(S), i32(T)}),
         "Hublink::processError: Error in /error. " + ids + ", errorMessage = , error: missing argument"},
        {oscMessage("/keepalive", {i32(S)}),
         "Hublink::processKeepAlive: Error in /keepalive. sourceID = " + QString::number(s) + ", targetID = 0, error = missing argument"},
        {oscMessage("/answerGetResultString", {i32(S), i32(T), i64(5)}),
         "Hublink::processAnswerGetResultString: Error in /answerGetResultString. " + ids
             + ", resultString = , error = wrong argument type"},
        {oscMessage("/answerGetResultBinary", {i32(S), i32(T), i32(3), chr(1), chr(2)}),
         "Hublink::processAnswerGetResultBinary: Error in /answerGetResultBinary. " + ids
             + ", bytes = 3, data = 01 02,error = missing argument"},
        {oscMessage("/answerGetResultBinary", {i32(S), i32(T), i32(2000000000), chr(1)}),
         "Hublink::processAnswerGetResultBinary: Error in /answerGetResultBinary. " + ids
             + ", bytes = 2000000000, data = 01,error = missing argument"},
        {oscMessage("/answerGetResultBinary", {i32(S), i32(T), i32(-4), chr(1)}),
         "Hublink::processAnswerGetResultBinary: Error in /answerGetResultBinary. " + ids
             + ", bytes = -4, data = ,error = invalid byte count"},
        {oscMessage("/requestExit", {i32(S), i32(T), str("x")}),
         "Hublink::processRequestExitPlugin: Error in /requestExit. " + ids + ",error = too many arguments"},
        {oscMessage("/noSuchReply", {i32(S), i32(T)}), "Hublink::ProcessMessage: UNKNOWN COMMAND : /noSuchReply"},
        {QByteArray("/ack"), "Hublink::ProcessMessage: error while parsing message: "},
        {QByteArray("#bundle\0\0\0\0\0\0\0\0\1\0\0\0\x40", 20), "Hublink::ProcessMessage: error while parsing message: "},
    };
    // Started before the flag is set, so that no entry can be missed.
    vx::test::LogCapture log;
    ready = true;
    // Polling is also what makes the client read the replies. The "" says that none of them made
    // an event and that no poll failed during the three seconds.
    EXPECT_EQ(nextEvent(s, t, 3000), "");
    for (const Case& k : cases)
        EXPECT_TRUE(log.contains(k.log)) << k.log.toStdString() << "\n" << log.joined().toStdString();
    // Nothing was filed, and the connection goes on.
    char* text = nullptr;
    EXPECT_EQ(api.readString(handle, s, t, &text), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(api.isConnected(handle), 0);
}

TEST_F(HublinkScripted, RepliesNestedTooDeepCloseTheConnection)
{
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        c.answerList("EchoPlugin");
        QByteArray request;
        c.readFrame(request);
        int s = 0, t = 0;
        pairOf(request, s, t);
        // Exactly as many levels as allowed: the limit itself is still accepted, and this reply
        // has to be delivered.
        c.sendFrame(hubtest::nestedBundle(hubcommands::kMaxBundleDepth, reply(hubcommands::makeAcknowledge(s, t, 1, "deepest"))));
        // 150,000 levels, then a reply that must not be read from the closed connection.
        c.sendFrame(hubtest::nestedBundle(150000, reply(hubcommands::makeAcknowledge(s, t, 2, "too deep"))));
        c.sendFrame(reply(hubcommands::makeAcknowledge(s, t, 3, "after")));
    });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    EXPECT_EQ(nextEvent(s, t), "acknowledge:deepest");
    vx::test::LogCapture log;
    int rc = 0;
    std::string filed;
    QElapsedTimer clock;
    clock.start();
    // Polled by hand, as nextEvent would stop at the first event. This loop goes on until a poll
    // fails and gathers whatever was filed before that, which must be nothing.
    while (rc == 0 && clock.elapsed() < 10000) {
        char* event = nullptr;
        rc = api.poll(handle, s, t, &event);
        if (event) {
            filed += event;
            api.freeMemory(handle, event);
        }
    }
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(filed, "");
    EXPECT_TRUE(log.contains("Hublink::processPacket: a reply nests bundles deeper than 32 levels. The connection is "
                             "closed."))
        << log.joined().toStdString();
    // Unlike the malformed replies of the test above, which are dropped one at a time, nesting
    // that is too deep costs the whole connection.
    EXPECT_EQ(api.isConnected(handle), -1);
    EXPECT_TRUE(server.waitForClosed());
}

TEST_F(HublinkScripted, ResultLimitsStopDataUntilTheQueueIsReadDown)
{
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        c.answerList("EchoPlugin");
        QByteArray request;
        c.readFrame(request);
        int s = 0, t = 0;
        pairOf(request, s, t);
        QByteArray all;
        // One more than the limit of 100, for strings and for binary results, so that both limits
        // are exceeded at once.
        for (int i = 0; i < 101; ++i)
            all += frame(reply(hubcommands::makeResultString(s, t, "r" + QString::number(i))));
        char b = 9;
        for (int i = 0; i < 101; ++i)
            all += frame(reply(hubcommands::makeResultBinary(s, t, 1, &b)));
        c.send(all);
    });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    // Each result makes one event. Taking out all 202 first makes sure that every result is queued
    // before sendData is tried; polling the events does not shorten the result queues.
    for (int i = 0; i < 202; ++i)
        ASSERT_EQ(nextEvent(s, t), i < 101 ? "string" : "binary") << i;
    const unsigned dims[] = {1};
    char byte = 1;
    {
        vx::test::LogCapture log;
        // Both queues are over the limit, and the strings are reported first. The binary entry is
        // expected once enough strings have been read.
        EXPECT_EQ(api.sendData(handle, s, t, "float", 1, dims, 1, &byte), -1);
        EXPECT_TRUE(log.contains("Hublink::sendData : There are more than 100string results available for you. Please use "
                                 "'velkReadResultString' to get them! Plugins do not accept any more data, until you "
                                 "request the existing results."));
    }
    EXPECT_EQ(api.sendMessage(handle, s, t, "config", "<a/>"), 0); // other requests still go out
    // A read clears the flag only when it finds fewer than 100 queued: the third of 101.
    for (int i = 0; i < 3; ++i) {
        char* text = nullptr;
        // The three reads find 101, 100 and 99 strings queued. Only the last of these counts is
        // below 100, so data is still refused after the first and the second read.
        ASSERT_EQ(api.readString(handle, s, t, &text), 0);
        EXPECT_EQ(QByteArray(text), "r" + QByteArray::number(i));
        api.freeMemory(handle, text);
        if (i < 2) {
            vx::test::LogCapture log;
            EXPECT_EQ(api.sendData(handle, s, t, "float", 1, dims, 1, &byte), -1);
            EXPECT_TRUE(log.contains("string results available"));
        }
    }
    {
        vx::test::LogCapture log;
        // The strings no longer block, but the binary results still do, with an entry of their
        // own.
        EXPECT_EQ(api.sendData(handle, s, t, "float", 1, dims, 1, &byte), -1);
        EXPECT_TRUE(log.contains("Hublink::sendData : There are more than 100binary results available for you. Please use "
                                 "'velkReadResultBinary' to get them!"));
    }
    for (int i = 0; i < 3; ++i) {
        unsigned count = 0;
        char* data = nullptr;
        ASSERT_EQ(api.readBinary(handle, s, t, &count, &data), 0);
        EXPECT_EQ(count, 1u);
        api.freeMemory(handle, data);
    }
    // The same three reads were made for the binary results, so now neither limit stands in the
    // way.
    EXPECT_EQ(api.sendData(handle, s, t, "float", 1, dims, 1, &byte), 0);
}

TEST_F(HublinkScripted, LongPacketGrowsTheBufferAndAClosedConnectionEndsReading)
{
    const QString big(150000, QLatin1Char('x'));
    ScriptedServer server(keyFolder(), [&](ScriptedConnection& c) {
        c.answerList("EchoPlugin");
        QByteArray request;
        c.readFrame(request);
        int s = 0, t = 0;
        pairOf(request, s, t);
        c.sendFrame(reply(hubcommands::makeResultString(s, t, big)));
        c.sendFrame(reply(hubcommands::makeAcknowledge(s, t, 1, "last")));
        // Leaves the client time to receive both replies before the close follows.
        c.pause(300);
        c.close();
    });
    ASSERT_EQ(connectTo(server), 0);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "Echo"), 0);
    EXPECT_EQ(nextEvent(s, t), "string");
    EXPECT_EQ(nextEvent(s, t), "acknowledge:last");
    ASSERT_TRUE(server.waitForClosed());
    // The close is noticed by the next read; events still queued come out first.
    vx::test::LogCapture log;
    char* event = nullptr;
    // The state changes through reading, so the loop polls until the handle itself reports the
    // loss, and gives up after 100 rounds.
    for (int i = 0; i < 100 && api.isConnected(handle) == 0; ++i)
        api.poll(handle, s, t, &event);
    EXPECT_EQ(api.isConnected(handle), -1);
    EXPECT_EQ(api.poll(handle, s, t, &event), -1);
    EXPECT_TRUE(log.contains("Hublink::readOSCData: state of 'socket' is not 'connected'. Unable to read from socket."));
    EXPECT_TRUE(log.contains("Hublink::pollResult: reading from network failed."));
    EXPECT_TRUE(log.contains("Hublink::readAndLogErrors - connection disconnected. Following Socket Error was received: "));
    {
        vx::test::LogCapture sendLog;
        // The pair is still listed, so this fails in the writer and not in the check of the ids.
        EXPECT_EQ(api.pause(handle, s, t), -1);
        EXPECT_TRUE(sendLog.contains("Hublink::SendOscMessage: writing to socket failed."));
        EXPECT_TRUE(sendLog.contains("Hublink::pausePlugin: unable to send an OSC message."));
    }
    char* text = nullptr;
    // Results filed before the close stay readable without a connection.
    ASSERT_EQ(api.readString(handle, s, t, &text), 0);
    EXPECT_EQ(QString::fromUtf8(text), big);
    api.freeMemory(handle, text);
}

TEST_F(HublinkScripted, SecondConnectReplacesTheFirstAndKeepsThePairs)
{
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) {
        // The index tells the two connections of this server apart, so the returned list shows
        // which one was answered.
        c.answerList(c.index == 0 ? "FirstPlugin" : "SecondPlugin");
    });
    QString list;
    ASSERT_EQ(connectTo(server, &list), 0);
    EXPECT_EQ(list, "First");
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(handle, &s, &t, "First"), 0);
    // No disconnect comes before this: the second connect has to close the first connection
    // itself, which the wait below confirms.
    ASSERT_EQ(connectTo(server, &list), 0);
    EXPECT_EQ(list, "Second");
    EXPECT_TRUE(server.waitForClosed(1));
    EXPECT_EQ(api.pause(handle, s, t), 0); // the pair survived
    unsigned s2 = 0, t2 = 0;
    ASSERT_EQ(api.startUpV2(handle, &s2, &t2, "Second"), 0);
    // The source id belongs to the handle and is not drawn again for a new connection.
    EXPECT_EQ(s2, s);
    api.disconnect(handle);
    ASSERT_TRUE(server.waitForClosed(2));
    // The second connection saw its list request, the pause and the new start.
    EXPECT_EQ(server.frames(1).size(), 3);
    // The id is 2 because the start on the first connection took 1: the count goes on across
    // connections.
    EXPECT_EQ(describe(server.frames(1).at(1)), QStringLiteral("/pausePlugin i:%1 i:%2 h:2").arg(s).arg(t).toStdString());
}

TEST_F(HublinkScripted, HandlesBuffersAndTheirChecks)
{
    // Null handles: -1 everywhere, nothing for destroy, and no log entry.
    vx::test::LogCapture log;
    // Valid pointers for the outputs, so that the null handle is the only reason for each refusal.
    unsigned a = 0, b = 0, n = 0;
    char* p = nullptr;
    const unsigned dims[] = {1};
    char byte = 0;
    EXPECT_EQ(api.connect(nullptr, "127.0.0.1", 1, &p), -1);
    EXPECT_EQ(api.disconnect(nullptr), -1);
    EXPECT_EQ(api.isConnected(nullptr), -1);
    EXPECT_EQ(api.startUp(nullptr, &a, &b, "x"), -1);
    EXPECT_EQ(api.startUpV2(nullptr, &a, &b, "x"), -1);
    EXPECT_EQ(api.sendData(nullptr, 1, 2, "x", 1, dims, 1, &byte), -1);
    EXPECT_EQ(api.sendMarker(nullptr, 1, 2, "x", "y"), -1);
    EXPECT_EQ(api.sendMessage(nullptr, 1, 2, "x", "y"), -1);
    EXPECT_EQ(api.pause(nullptr, 1, 2), -1);
    EXPECT_EQ(api.resume(nullptr, 1, 2), -1);
    EXPECT_EQ(api.reset(nullptr, 1, 2), -1);
    EXPECT_EQ(api.exit(nullptr, 1, 2), -1);
    EXPECT_EQ(api.info(nullptr, 1, 2), -1);
    EXPECT_EQ(api.poll(nullptr, 1, 2, &p), -1);
    EXPECT_EQ(api.readString(nullptr, 1, 2, &p), -1);
    EXPECT_EQ(api.readBinary(nullptr, 1, 2, &n, &p), -1);
    EXPECT_EQ(api.freeMemory(nullptr, nullptr), -1);
    api.destroy(nullptr);
    EXPECT_TRUE(log.messages().isEmpty()) << log.joined().toStdString();

    // A new handle: not connected, disconnect succeeds, unknown pairs refused, reads give null.
    EXPECT_EQ(api.isConnected(handle), -1);
    EXPECT_EQ(api.disconnect(handle), 0);
    EXPECT_EQ(api.pause(handle, 5, 6), -1);
    EXPECT_TRUE(log.contains("The last message sent for sourceID=5 and targetID=6 contains an unknown sourceID, or targetID."));
    EXPECT_EQ(api.readString(handle, 5, 6, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(api.freeMemory(handle, nullptr), 0);
    // Only the address matters here; it must be recognised as none of the handle's own buffers.
    char foreign[4];
    EXPECT_EQ(api.freeMemory(handle, foreign), -1);
    EXPECT_TRUE(log.contains("Hublink::freeMemory : the supplied pointer is a memory address, which were allocated not by this DLL."));
    // Requests without a connection fail at the writer.
    EXPECT_EQ(api.startUpV2(handle, &a, &b, "x"), -1);
    EXPECT_TRUE(log.contains("Hublink::SendOscMessage: 'socket' is null. Please connect to VelkDistributor first."));
    EXPECT_TRUE(log.contains("Hublink::startUpPluginV2: unable to send an OSC message."));
    EXPECT_EQ(api.pause(handle, a, b), 0 - 1); // listed, but no socket
    // A poll without connection fails after its entries.
    EXPECT_EQ(api.poll(handle, a, b, &p), -1);
    EXPECT_EQ(api.connect(handle, "127.0.0.1", 1, nullptr), -1);
    EXPECT_TRUE(log.contains("Hublink::connectToDistributor: please provide a valid 'availablePlugins' pointer!"));

    // Buffers belong to their handle; returned twice or through another handle they are refused.
    ScriptedServer server(keyFolder(), [](ScriptedConnection& c) { c.answerList("EchoPlugin"); });
    char* list = nullptr;
    ASSERT_EQ(api.connect(handle, "127.0.0.1", server.port(), &list), 0);
    void* other = api.create();
    // The refusal must leave the buffer alone, because its own handle still takes it back in the
    // next line.
    EXPECT_EQ(api.freeMemory(other, list), -1);
    EXPECT_EQ(api.freeMemory(handle, list), 0);
    EXPECT_EQ(api.freeMemory(handle, list), -1);
    api.destroy(other);

    // A handle destroyed with a buffer still out says so.
    char* kept = nullptr;
    ASSERT_EQ(api.connect(handle, "127.0.0.1", server.port(), &kept), 0);
    // Removes the earlier entries, so that the warning found below can only come from the
    // destruction.
    log.clear();
    api.destroy(handle);
    // Keeps TearDown from destroying the handle a second time.
    handle = nullptr;
    EXPECT_TRUE(log.contains("Hublink::Destructor: not all memories allocated by this module were freed by the user. "
                             "Possible memory leak!"));
    // No handle is left that could take the buffer back through freeMemory, so the test releases
    // it directly.
    delete[] kept; // the library leaves it to its holder
}

TEST_F(HublinkScripted, NoDistributorListeningFailsWithinTheWait)
{
    vx::test::LogCapture log;
    char* list = nullptr;
    QElapsedTimer clock;
    clock.start();
    // A port that was just found free, so nothing should be listening there.
    EXPECT_EQ(api.connect(handle, "127.0.0.1", static_cast<unsigned>(hubtest::freePort()), &list), -1);
    // The attempt may wait for a connection, but it has to give up in less than six seconds.
    EXPECT_LT(clock.elapsed(), 6000);
    EXPECT_TRUE(log.contains("Hublink::connectToDistributor: 'socket' state is still not connected."));
}

// A plain test without the fixture, as it reads the library file and needs neither keys nor a
// handle.
TEST(HublinkLibrary, ExportsExactlyTheNineteenFunctions)
{
    QProcess nm;
    // Lists the dynamic symbols the library defines itself and leaves out those it takes from
    // other libraries. The nm tool has to be found on the path, or the wait below fails.
    nm.start("nm", {"-D", "--defined-only", vx::programFolder() + "/libHublink.so"});
    ASSERT_TRUE(nm.waitForFinished(30000));
    QStringList names;
    // Each line ends with the symbol name, so the last field is taken and the address and type
    // before it are ignored.
    for (const QByteArray& line : nm.readAllStandardOutput().split('\n'))
        if (!line.trimmed().isEmpty())
            names << QString::fromLatin1(line.trimmed().split(' ').last());
    names.sort();
    QStringList expected{"velkCreateVelkInterfaceObj", "velkDestroyVelkInterfaceObj", "velkConnectToDistributor",
                         "velkDisconnectFromDistributor", "velkIsConnected", "velkStartUpPlugin", "velkStartUpPluginV2",
                         "velkSendData", "velkSendMarker", "velkSendPluginSpecificMessage", "velkPausePlugin",
                         "velkContinuePlugin", "velkResetPlugin", "velkExitPlugin", "velkRequestPluginInfo",
                         "velkPollResult", "velkReadResultString", "velkReadResultBinary", "velkFreeMemory"};
    expected.sort();
    // Equality in both directions: a missing function fails the test, and so does any additional
    // symbol that becomes visible.
    EXPECT_EQ(names, expected);
}
