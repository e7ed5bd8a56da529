// Low disk space through the free-space checker's hooks. The checker lives in the calculation
// manager's own process, so the manager runs in a child: a copy of this test program in the
// test's program folder (so that its program folder is that one), running LowDisk.ManagerChild
// with the volume reader answering "low" while the file "low" exists beside it.
#include "TaskwardenTestSupport.h"

#include <StoreTestSupport.h>

#include <taskwarden/ProcessControl.h>
#include <taskwarden/Taskwarden.h>
#include <vireonixservercommon/PipeReader.h>

#include <applicationlogger/ApplicationLogger.h>
#include <freespacechecker/FreeSpaceChecker.h>
#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QTest>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

namespace {

const char* const kChildVariable = "VX_TASKWARDEN_LOWDISK_DATA";

TEST(LowDisk, ManagerChild)
{
    const QString dataFolder = qEnvironmentVariable(kChildVariable);
    if (dataFolder.isEmpty())
        GTEST_SKIP() << "runs only as the child of LowDisk.OwnProcessesEndAndWorkResumes";
    qputenv("VIREONIX_DATA_DIR", dataFolder.toLocal8Bit());
    ApplicationLogger logger(QStringLiteral("Taskwarden"));
    ASSERT_TRUE(logger.init(true));
    const QString flag = vx::programFilePath("low");
    FreeSpaceChecker::setVolumeReader([flag](const QString&) {
        FreeSpaceChecker::VolumeReading reading;
        reading.valid = true;
        reading.ready = true;
        reading.bytesAvailable = QFileInfo::exists(flag) ? 2000LL * 1024 * 1024 : 100LL * 1024 * 1024 * 1024;
        return reading;
    });
    Taskwarden manager(QCoreApplication::instance());
    // A change of the flag is looked at at once, not after the checker's minute.
    bool low = QFileInfo::exists(flag);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(flag) != low) {
            low = !low;
            FreeSpaceChecker::startChecking(nullptr, true);
        }
    });
    poll.start(200);
    bool stopped = false;
    QObject::connect(&manager, &Taskwarden::sig_stopApplication, [&] { stopped = true; });
    QTimer::singleShot(0, &manager, SLOT(slot_runCalculationOnDbChange()));
    while (!stopped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    FreeSpaceChecker::setVolumeReader({});
}

bool alive(const vx::taskwarden::ProcessId& id)
{
    return vx::taskwarden::isSameProcess(id);
}

TEST(LowDisk, OwnProcessesEndAndWorkResumes)
{
    using namespace vx::taskwarden;
    vx::test::TempDataFolder data;
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    // The worker configures and then calculates until it is ended.
    ASSERT_TRUE(folder.setWorkerScript(
        "on pluginConfig out {src};-;{tgt};-;1;-;<ResultInfo><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing>"
        "<PeriodProcessed End=\"2026-01-01 06:00:00.000\"/></ResultInfo>;-;{src};-;{tgt};-;2;-;"
        "pluginSpecificMessageAck;-;\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;\n"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), folder.filePath("TaskwardenTests")));
    QFile::setPermissions(folder.filePath("TaskwardenTests"), QFile::permissions(QCoreApplication::applicationFilePath()));
    vx::test::StoreDatabase db(vx::test::Backend::Firebird);
    QString error;
    ASSERT_TRUE(db.prepare(&error)) << error.toStdString();
    tw::writeCommonConfig(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", db.args(), true,
                          QString::number(folder.distributorPort()));
    db.insert("vireonix_fileassociations",
              {"patientID", "filepath", "startTime", "samplingRate", "channelLabels", "channelTypes", "referenceLabels",
               "importHostName", "cacheState", "calculationState", "calculationStateSleep"},
              {51, data.dataFolder() + "/a.edf", QString("2026-01-01 00:00:00.000"), QString("207.03125"), QString("KX_P"),
               QString("EEG"), QString("KX_D"), QHostInfo::localHostName(), 2, 0, 0},
              "fileassocid");

    tw::ViewerPipe viewer;
    ASSERT_TRUE(viewer.listen());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, data.dataFolder());
    env.remove("DISPLAY");
    env.insert("LD_LIBRARY_PATH", vx::programFolder()); // the test program's own libraries
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(folder.filePath("TaskwardenTests"), {"--gtest_filter=LowDisk.ManagerChild"});
    ASSERT_TRUE(child.waitForStarted());
    QLocalSocket* pipe = viewer.accept();
    ASSERT_NE(pipe, nullptr) << child.readAll().toStdString();
    auto logs = [&] { return tw::logsOf(data.dataFolder(), "Taskwarden"); };
    auto calculating = [&] { return logs().count("VelkInterface Manager Thread: Starting plugin with the parameters:"); };

    // A calculation runs: its distributor and worker are alive.
    ASSERT_TRUE(tw::waitFor([&] { return calculating() == 1; }, 60000)) << logs().toStdString();
    // Every distributor it started (a second start finds the port taken and ends) and the worker.
    const std::vector<ProcessId> hubs = DistributorRegistry::live();
    ASSERT_FALSE(hubs.empty());
    std::vector<ProcessId> workers;
    ASSERT_TRUE(tw::waitFor([&] {
        workers.clear();
        for (const ProcessId& hub : hubs)
            for (const ProcessId& w : childProcesses(hub.pid))
                workers.push_back(w);
        return !workers.empty();
    }));
    auto anyAlive = [&] {
        for (const std::vector<ProcessId>* list : {&hubs, static_cast<const std::vector<ProcessId>*>(&workers)})
            for (const ProcessId& id : *list)
                if (alive(id))
                    return true;
        return false;
    };
    // A worker of the same name that the manager did not start.
    QProcess stranger;
    stranger.start(folder.filePath("VireonixPlugin"), {"1", "2"});
    ASSERT_TRUE(stranger.waitForStarted());

    QFile low(folder.filePath("low"));
    ASSERT_TRUE(low.open(QIODevice::WriteOnly));
    low.close();
    ASSERT_TRUE(tw::waitFor([&] { return !anyAlive(); }, 20000));
    EXPECT_EQ(stranger.state(), QProcess::Running);
    ASSERT_TRUE(tw::waitFor([&] {
        return logs().contains("The application detected space below the limih 3072 MB. The calculation will stop "
                               "until the the problem is resolved.");
    }));
    // Nothing starts while space is low, although the patient is still pending.
    QTest::qWait(8000);
    EXPECT_EQ(calculating(), 1);

    QFile::remove(folder.filePath("low"));
    ASSERT_TRUE(tw::waitFor([&] { return calculating() == 2; }, 60000)) << logs().toStdString();
    EXPECT_TRUE(logs().contains("The space has been restored. Continue calculation."));

    pipe->write(QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength));
    pipe->flush();
    EXPECT_TRUE(child.waitForFinished(120000)) << logs().right(3000).toStdString();
    for (const ProcessId& left : DistributorRegistry::live()) {
        for (const ProcessId& w : childProcesses(left.pid))
            ::kill(w.pid, SIGKILL);
        ::kill(left.pid, SIGKILL);
    }
    stranger.kill();
    stranger.waitForFinished();
}

} // namespace
