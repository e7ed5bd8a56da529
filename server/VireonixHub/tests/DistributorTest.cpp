// The distributor run as a child process from a program folder of its own, spoken to by raw TLS
// clients with hand-made frames, with test workers playing scripts of records.
#include "HubTestSupport.h"

#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <gtest/gtest.h>

using namespace hubtest;

namespace {

// A started distributor with one echo worker type "Echo" on a free port, headless.
struct Running
{
    explicit Running(const QString& workers = QStringLiteral("EchoPlugin"), const QString& display = QString())
        : hub(folder, display)
    {
        for (const QString& w : workers.split(',', Qt::SkipEmptyParts)) {
            const QStringList parts = w.split('=');
            folder.addWorker(parts.first(), parts.size() > 1 ? parts.at(1) : QString());
        }
        port = freePort();
        folder.writeConfig("127.0.0.1", QString::number(port));
        started = hub.start(port);
    }
    vx::test::TempDataFolder data;
    HubFolder folder;
    HubProcess hub;
    int port = 0;
    bool started = false;
};

QByteArray start(qint32 source, qint32 target, qint64 messageID, const QByteArray& type, bool online = true)
{
    return oscMessage("/startupPlugin", {i32(source), i32(target), i64(messageID), str(type), boolean(online)});
}

} // namespace

TEST(Distributor, StartsAWorkerAndRelaysCommandsAndResults)
{
    Running r;
    ASSERT_TRUE(r.started) << hubLogs().toStdString();
    TlsClient client(r.folder);
    ASSERT_TRUE(client.connectTo(r.port)) << client.socket().errorString().toStdString();
    ASSERT_TRUE(client.sendFrame(start(1, 7, 11, "echo")));
    Reply reply;
    ASSERT_TRUE(client.readReply(reply)) << hubLogs().toStdString();
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:11 s:startupPlugin");

    ASSERT_TRUE(client.sendFrame(oscMessage("/pausePlugin", {i32(1), i32(7), i64(12)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:12 s:pausePlugin");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:1 s:pausePlugin"); // the worker's own

    ASSERT_TRUE(client.sendFrame(sendDataMessage(1, 7, 15, "float", {2, 1}, QByteArray("\x41\xC8", 2))));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:15 s:sendData");
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/answerGetResultBinary i:1 i:7 i:2 c:65 c:200");

    ASSERT_TRUE(client.sendFrame(oscMessage("/exitPlugin", {i32(1), i32(7), i64(16)})));
    ASSERT_TRUE(client.readReply(reply));
    EXPECT_EQ(reply.describe(), "/acknowledge i:1 i:7 h:0 s:exitPlugin");
}
