// The client library against the real distributor, started under a virtual display with a
// notification area, with the distributor's test worker behind it; and the first run of a
// client program through both, under valgrind where it is installed.
#include "HublinkTestSupport.h"
#include "HubTestSupport.h"

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

using namespace hublinktest;

namespace {

// The finishing message makes the worker ask for its end.
const char* const kWorkerScript = "on finish out {src};-;{tgt};-;RequestExit;-;\n";

struct RealDistributor
{
    // A display without notification area: the distributor runs without its tray icon, as on a
    // server without a desktop; its tray is the distributor tests' concern.
    explicit RealDistributor(const QString& workers) : screen(false), hub(folder, screen.display())
    {
        for (const QString& w : workers.split(',', Qt::SkipEmptyParts))
            folder.addWorker(w, kWorkerScript);
        port = hubtest::freePort();
        folder.writeConfig("127.0.0.1", QString::number(port));
        // The client pair as the installation puts it; the pinned certificate is the one the
        // distributor copies into the data folder when it starts.
        started = screen.isValid() && folder.isValid() && installClientKeys(folder.path(), false, true)
                  && hub.start(port) && ready(1);
    }
    // The distributor listens before it copies its certificate into the data folder: a client
    // waits for the end of its start-up (the `starts`-th in this data folder) before it connects.
    static bool ready(int starts)
    {
        QElapsedTimer clock;
        clock.start();
        while (hubtest::hubLogs().count("Successfully started Distributor in directory") < starts
               && clock.elapsed() < 20000)
            QThread::msleep(20);
        return hubtest::hubLogs().count("Successfully started Distributor in directory") >= starts;
    }
    vx::test::TempDataFolder data;
    hubtest::VirtualDisplay screen;
    hubtest::HubFolder folder;
    hubtest::HubProcess hub;
    int port = 0;
    bool started = false;
};

std::string nextEvent(Api& api, void* h, unsigned s, unsigned t, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        char* event = nullptr;
        if (api.poll(h, s, t, &event) != 0)
            return "poll failed";
        if (event) {
            const std::string text(event);
            api.freeMemory(h, event);
            return text;
        }
    }
    return "";
}

std::string readString(Api& api, void* h, unsigned s, unsigned t)
{
    char* text = nullptr;
    if (api.readString(h, s, t, &text) != 0 || !text)
        return "none";
    const std::string out(text);
    api.freeMemory(h, text);
    return out;
}

} // namespace

TEST(HublinkDistributor, ListStartRequestsResultsAndExitThroughTheRealDistributor)
{
    Api api;
    ASSERT_TRUE(api.ok) << api.error.toStdString();
    RealDistributor r("EchoPlugin,OtherPlugin");
    ASSERT_TRUE(r.started) << hubtest::hubLogs().toStdString();
    void* h = api.create();
    char* list = nullptr;
    vx::test::LogCapture log;
    ASSERT_EQ(api.connect(h, "127.0.0.1", static_cast<unsigned>(r.port), &list), 0) << log.joined().toStdString();
    EXPECT_EQ(QByteArray(list), "Echo;Other");
    api.freeMemory(h, list);
    EXPECT_EQ(api.isConnected(h), 0);

    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(h, &s, &t, "Echo"), 0);
    EXPECT_EQ(t, s + 1);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:startupPlugin") << hubtest::hubLogs().toStdString();

    ASSERT_EQ(api.pause(h, s, t), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:pausePlugin");
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:pausePlugin"); // the worker's own
    ASSERT_EQ(api.resume(h, s, t), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:continuePlugin");
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:continuePlugin");
    ASSERT_EQ(api.info(h, s, t), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:requestPluginInfo");
    EXPECT_EQ(nextEvent(api, h, s, t), "string");
    EXPECT_EQ(readString(api, h, s, t), "<PluginInfo name=\"script\"/>");

    const char* xml = "<PluginSpecificMessage>Gr\xC3\xBC\xC3\x9F</PluginSpecificMessage>";
    ASSERT_EQ(api.sendMessage(h, s, t, "config", xml), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "string");
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:pluginSpecificMessage");
    EXPECT_EQ(readString(api, h, s, t), std::string("<ResultInfo>") + xml + "</ResultInfo>");

    // Data: the worker acknowledges it and echoes the bytes as a binary result.
    const unsigned dims[] = {3, 4};
    char bytes[12];
    for (int i = 0; i < 12; ++i)
        bytes[i] = static_cast<char>(0xF4 + i);
    ASSERT_EQ(api.sendData(h, s, t, "float", 2, dims, 12, bytes), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:sendData");
    EXPECT_EQ(nextEvent(api, h, s, t), "binary");
    unsigned count = 0;
    char* data = nullptr;
    ASSERT_EQ(api.readBinary(h, s, t, &count, &data), 0);
    ASSERT_EQ(count, 12u);
    EXPECT_EQ(QByteArray(data, 12), QByteArray(bytes, 12));
    api.freeMemory(h, data);

    // The distributor's own refusals arrive as error events.
    ASSERT_EQ(api.reset(h, s, t), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "error:resetPlugin error: slot_resetPlugin returned with error.");

    // A second instance of the same client keeps the source id; its replies stay apart.
    unsigned s2 = 0, t2 = 0;
    ASSERT_EQ(api.startUpV2(h, &s2, &t2, "Other"), 0);
    EXPECT_EQ(s2, s);
    EXPECT_EQ(nextEvent(api, h, s2, t2), "acknowledge:startupPlugin");
    ASSERT_EQ(api.sendMessage(h, s2, t2, "finish", "<PluginSpecificMessage/>"), 0);
    EXPECT_EQ(nextEvent(api, h, s2, t2), "requestExit");
    ASSERT_EQ(api.exit(h, s2, t2), 0);
    EXPECT_EQ(nextEvent(api, h, s2, t2), "acknowledge:exitPlugin");

    ASSERT_EQ(api.exit(h, s, t), 0);
    EXPECT_EQ(nextEvent(api, h, s, t), "acknowledge:exitPlugin");
    EXPECT_EQ(api.pause(h, s, t), -1); // ended pairs are unknown

    // The first start form carries no online flag, which the distributor requires of it.
    unsigned s3 = 0, t3 = 0;
    ASSERT_EQ(api.startUp(h, &s3, &t3, "Echo"), 0);
    EXPECT_EQ(nextEvent(api, h, s3, t3), "error:startupPlugin");

    EXPECT_EQ(api.disconnect(h), 0);
    EXPECT_EQ(api.isConnected(h), -1);
    log.clear();
    api.destroy(h);
    EXPECT_FALSE(log.contains("Possible memory leak!")) << log.joined().toStdString();
}

TEST(HublinkDistributor, LostDistributorIsNoticedAndAReconnectGoesOn)
{
    Api api;
    ASSERT_TRUE(api.ok);
    RealDistributor r("EchoPlugin");
    ASSERT_TRUE(r.started) << hubtest::hubLogs().toStdString();
    void* h = api.create();
    char* list = nullptr;
    vx::test::LogCapture log;
    ASSERT_EQ(api.connect(h, "127.0.0.1", static_cast<unsigned>(r.port), &list), 0)
        << log.joined().toStdString() << hubtest::hubLogs().toStdString();
    api.freeMemory(h, list);
    r.hub.stop();
    log.clear();
    char* event = nullptr;
    QElapsedTimer clock;
    clock.start();
    while (api.isConnected(h) == 0 && clock.elapsed() < 10000)
        api.poll(h, 0, 0, &event);
    EXPECT_EQ(api.isConnected(h), -1);
    EXPECT_EQ(api.poll(h, 0, 0, &event), -1);
    EXPECT_TRUE(log.contains("Hublink::pollResult: reading from network failed."));

    ASSERT_TRUE(r.hub.start(r.port) && r.ready(2)) << hubtest::hubLogs().toStdString();
    log.clear();
    ASSERT_EQ(api.connect(h, "127.0.0.1", static_cast<unsigned>(r.port), &list), 0)
        << log.joined().toStdString() << hubtest::hubLogs().toStdString();
    EXPECT_EQ(QByteArray(list), "Echo");
    api.freeMemory(h, list);
    api.destroy(h);
}

TEST(HublinkDistributor, FirstRunOfAClientProgramThroughTheDistributor)
{
    RealDistributor r("EchoPlugin");
    ASSERT_TRUE(r.started) << hubtest::hubLogs().toStdString();
    const QString valgrind = QStandardPaths::findExecutable("valgrind");
    QStringList arguments{QString::number(r.port), "Echo", "3"};
    QString program = vx::programFilePath("HublinkTestClient");
    if (!valgrind.isEmpty()) {
        arguments = QStringList{"--error-exitcode=97", "--leak-check=full", "--errors-for-leak-kinds=definite",
                                "--show-leak-kinds=definite", "--num-callers=30",
                                "--suppressions=" VX_SOURCE_DIR "/server/Hublink/tests/valgrind.supp", program}
                    + arguments;
        program = valgrind;
    }
    QProcess client;
    client.start(program, arguments);
    ASSERT_TRUE(client.waitForStarted(10000));
    ASSERT_TRUE(client.waitForFinished(240000));
    const QString out = QString::fromUtf8(client.readAllStandardOutput());
    const QString err = QString::fromUtf8(client.readAllStandardError());
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("plugins Echo\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("string <ResultInfo><PluginSpecificMessage><IntialConfig><Patient>7</Patient>"
                             "</IntialConfig></PluginSpecificMessage></ResultInfo>"))
        << out.toStdString();
    for (const char* block : {"binary 6 0001020304f5", "binary 6 1011121314", "binary 6 2021222324"})
        EXPECT_TRUE(out.contains(block)) << block << out.toStdString();
    EXPECT_EQ(out.count("event acknowledge:sendData"), 3);
    EXPECT_TRUE(out.contains("event requestExit\n"));
    EXPECT_TRUE(out.contains("event acknowledge:exitPlugin\n"));
    EXPECT_TRUE(out.contains("buffers out 0\n"));
    EXPECT_TRUE(out.contains("road complete\n"));
    if (!valgrind.isEmpty()) {
        EXPECT_TRUE(err.contains("ERROR SUMMARY: 0 errors")) << err.toStdString();
    }
}
