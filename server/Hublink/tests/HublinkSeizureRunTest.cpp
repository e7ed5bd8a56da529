// The whole road through the distributor: this test plays the calculation manager, loads
// libHublink.so by name, connects to a real distributor under a virtual display and starts the
// seizure worker on a generated implant recording registered in an embedded Firebird database;
// afterwards the session, the trend blocks and the markers are stored and the recordings are
// calculated.
#include "HublinkTestSupport.h"
#include "HubTestSupport.h"
#include "SeizureWorker.h"

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

using namespace hublinktest;

namespace {

// The worker's configuration document without its record fields.
QByteArray documentOf(const QByteArray& record, const QByteArray& messageType)
{
    const QByteArray prefix = "5;-;7;-;" + messageType + ";-;";
    return record.mid(prefix.size(), record.size() - prefix.size() - 3);
}

} // namespace

TEST(HublinkSeizureRun, SeizureWorkerRunsThroughTheDistributorIntoTheResultStore)
{
    Api api;
    ASSERT_TRUE(api.ok) << api.error.toStdString();
    vx::test::TempDataFolder data;
    vxseiz::ImplantDatabase db;
    QString error;
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    ASSERT_TRUE(db.registerFiles(db.files()));
    vxseiz::InitialConfig config;
    config.database = db.args();
    config.begin = db.firstStart();
    // The worker inherits the distributor's environment: the detector's stand-in records here.
    const QString detectorRecord = db.files().front() + QStringLiteral(".noctiscan");
    qputenv("VX_FAKE_NOCTISCAN_RECORD", detectorRecord.toUtf8());

    hubtest::VirtualDisplay screen(true);
    ASSERT_TRUE(screen.isValid());
    hubtest::HubFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The worker stays in the program folder (its plug-ins and resources lie beside it).
    ASSERT_TRUE(QFile::link(vx::programFilePath("VireonixPlugin"), folder.filePath("VireonixPlugin")));
    const int port = hubtest::freePort();
    ASSERT_TRUE(folder.writeConfig("127.0.0.1", QString::number(port)));
    ASSERT_TRUE(installClientKeys(folder.path(), false, true));
    hubtest::HubProcess hub(folder, screen.display());
    ASSERT_TRUE(hub.start(port));
    QElapsedTimer clock;
    clock.start();
    while (!hubtest::hubLogs().contains("Successfully started Distributor in directory") && clock.elapsed() < 20000)
        QThread::msleep(20);

    void* h = api.create();
    char* list = nullptr;
    ASSERT_EQ(api.connect(h, "127.0.0.1", static_cast<unsigned>(port), &list), 0) << hubtest::hubLogs().toStdString();
    EXPECT_EQ(QByteArray(list), "Vireonix");
    api.freeMemory(h, list);
    unsigned s = 0, t = 0;
    ASSERT_EQ(api.startUpV2(h, &s, &t, "Vireonix"), 0);

    // Polls the pair, reading every result at once; the event text, "" after the time.
    QStringList strings;
    int binaries = 0;
    auto next = [&](int timeoutMs) -> std::string {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < timeoutMs) {
            char* event = nullptr;
            if (api.poll(h, s, t, &event) != 0)
                return "poll failed";
            if (!event) {
                QThread::msleep(1);
                continue;
            }
            const std::string text(event);
            api.freeMemory(h, event);
            if (text == "string") {
                char* result = nullptr;
                if (api.readString(h, s, t, &result) == 0 && result)
                    strings << QString::fromUtf8(result);
                api.freeMemory(h, result);
                continue;
            }
            if (text == "binary") {
                unsigned count = 0;
                char* bytes = nullptr;
                if (api.readBinary(h, s, t, &count, &bytes) == 0 && bytes)
                    ++binaries;
                api.freeMemory(h, bytes);
                continue;
            }
            return text;
        }
        return "";
    };
    ASSERT_EQ(next(20000), "acknowledge:startupPlugin") << hubtest::hubLogs().toStdString();

    ASSERT_EQ(api.sendMessage(h, s, t, "pluginConfig", documentOf(config.message(), "pluginConfig").constData()), 0);
    ASSERT_EQ(next(60000), "acknowledge:pluginSpecificMessage") << strings.join('\n').toStdString();
    const QByteArray begin = documentOf(vxseiz::beginTimeConfig(config.begin.toUtf8()), "pluginBeginTimeConfig");
    ASSERT_EQ(api.sendMessage(h, s, t, "pluginBeginTimeConfig", begin.constData()), 0);
    std::string event;
    QStringList events;
    while (!(event = next(300000)).empty() && event != "requestExit" && event != "poll failed")
        events << QString::fromStdString(event);
    ASSERT_EQ(event, "requestExit") << events.join('\n').toStdString() << strings.join('\n').toStdString();
    for (const QString& e : events)
        EXPECT_FALSE(e.startsWith("error:")) << e.toStdString();
    ASSERT_EQ(api.exit(h, s, t), 0);
    // What the worker writes to standard error while it ends reaches the client as errors
    // before the acknowledgement of its end.
    QStringList late;
    while (!(event = next(30000)).empty() && event != "acknowledge:exitPlugin" && event != "poll failed")
        late << QString::fromStdString(event);
    EXPECT_EQ(event, "acknowledge:exitPlugin");
    for (const QString& e : late) {
        EXPECT_TRUE(e.startsWith("error:")) << e.toStdString();
        // Its threads end their own objects: nothing is torn down from another thread at exit.
        EXPECT_FALSE(e.contains("from another thread")) << e.toStdString();
        std::cout << "after the exit request: " << e.simplified().toStdString() << "\n";
    }
    api.disconnect(h);
    vx::test::LogCapture log;
    api.destroy(h);
    EXPECT_FALSE(log.contains("Possible memory leak!"));

    // What the worker stored: its session, the trend blocks, the markers, the recordings' state.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT processedBegin FROM vireonix_SessionsWorkedUp").toString(), config.begin);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_aEEGResults").toInt(), 1);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM vireonix_Freqtrend").toInt(), 1);
    EXPECT_GT(db.scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(), 0);
    for (const QVariantList& r : db.rows("SELECT calculationState FROM vireonix_fileassociations"))
        EXPECT_EQ(r.value(0).toInt(), 2);
    std::cout << "results: " << strings.size() << " texts, " << binaries << " binary, "
              << db.scalar("SELECT COUNT(*) FROM vireonix_markers").toInt() << " markers\n";
}
