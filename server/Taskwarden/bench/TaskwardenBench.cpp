// Latency from a recording's arrival in the cache (cacheState 2) to the start of the seizure
// worker at the distributor, through the real calculation manager, beside the same worker start
// made directly through Hublink against a running distributor.
//   TaskwardenBench [runs]   (default 5; the manager's database pass is up to 60 s)
#include "TaskwardenTestSupport.h"

#include <HubTestSupport.h>
#include <StoreTestSupport.h>

#include <hublink/HublinkApi.h>
#include <platform/Folders.h>
#include <taskwarden/ProcessControl.h>
#include <testsupport/TempDataFolder.h>
#include <vireonixservercommon/PipeReader.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QHostInfo>
#include <QLibrary>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

using namespace vx::taskwarden;

namespace {

// Times worker starts along two paths that use this same scripted worker, so the difference
// between the results comes from the route and not from the worker. Each path returns one
// millisecond value per run in which a worker appeared, and an empty vector when its set-up fails.
// Both detect a start by polling the distributors' child processes through newWorker, with a set
// of known pids that lasts for the whole path. The direct path runs to its end, including stopping
// its distributor, before the manager path begins.
const char* const kQuickWorker =
    "on pluginConfig out {src};-;{tgt};-;1;-;<ResultInfo><IsCurrentlyAnalyzing>false</IsCurrentlyAnalyzing>"
    "<PeriodProcessed End=\"2026-01-01 06:00:00.000\"/></ResultInfo>;-;{src};-;{tgt};-;2;-;"
    "pluginSpecificMessageAck;-;\non pluginBeginTimeConfig out {src};-;{tgt};-;3;-;pluginSpecificMessageAck;-;"
    "{src};-;{tgt};-;RequestExit;-;\n";

// A worker of one of these distributors that was not there before; its pid, or 0.
pid_t newWorker(const std::vector<pid_t>& hubs, QSet<pid_t>& seen)
{
    // Stops at the first unknown child and records it, so a worker still alive from an earlier run
    // is not taken for the next start. If two appear together, the second is returned by the next
    // call.
    for (pid_t hub : hubs)
        for (const ProcessId& child : childProcesses(hub))
            if (!seen.contains(child.pid)) {
                seen.insert(child.pid);
                return child.pid;
            }
    return 0;
}

void print(const char* what, std::vector<double> ms)
{
    // The median and the worst value below index into the vector, which must not be empty.
    if (ms.empty()) {
        std::printf("%-48s no runs\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    // With an even count this takes the upper of the two middle values: 4 runs give index 2, the
    // third smallest.
    std::printf("%-48s median %9.1f ms   worst %9.1f ms   (%zu runs)\n", what, ms[ms.size() / 2], ms.back(), ms.size());
}

std::vector<double> throughManager(int runs)
{
    std::vector<double> out;
    vx::test::TempDataFolder data;
    tw::ProgramFolder folder;
    vx::test::StoreDatabase db(vx::test::Backend::Firebird);
    QString error;
    if (!folder.isValid() || !folder.setWorkerScript(kQuickWorker) || !db.prepare(&error)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(error));
        return out;
    }
    // Written before the manager is started, and carries the port of this folder's distributor.
    tw::writeCommonConfig(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", db.args(), true,
                          QString::number(folder.distributorPort()));
    tw::ViewerPipe viewer;
    viewer.listen();
    tw::TaskwardenRun run(folder.filePath("Taskwarden"));
    if (!run.start())
        return out;
    QLocalSocket* pipe = viewer.accept();
    QSet<pid_t> seen;
    for (int i = 0; i < runs; ++i) {
        // Each run gets its own patient, 100, 101 and so on, so a run never adds a file to an
        // earlier run's patient.
        const int patient = 100 + i;
        QElapsedTimer clock;
        const int id = db.insert("vireonix_fileassociations",
                                 {"patientID", "filepath", "startTime", "samplingRate", "channelLabels", "channelTypes",
                                  "referenceLabels", "importHostName", "cacheState", "calculationState",
                                  "calculationStateSleep"},
                                 {patient, data.dataFolder() + QStringLiteral("/r%1.edf").arg(i),
                                  QString("2026-01-01 00:00:00.000"), QString("207.03125"), QString("KX_P"),
                                  QString("EEG"), QString("KX_D"), QHostInfo::localHostName(), 2, 0, 0},
                                 "fileassocid");
        // Started after the insert has returned, so the insert itself is not part of the latency.
        clock.start();
        pid_t worker = 0;
        while (!worker && clock.elapsed() < 180000) {
            // Read again on every round, because the manager may start a distributor only during
            // the wait.
            std::vector<pid_t> hubs;
            for (const ProcessId& hub : DistributorRegistry::live())
                hubs.push_back(hub.pid);
            worker = newWorker(hubs, seen);
            if (!worker)
                QTest::qWait(2);
        }
        // A run that times out adds no value, so the result can hold fewer entries than runs.
        if (worker)
            out.push_back(clock.nsecsElapsed() / 1e6);
        // Moves both calculation states off 0 before the next row is inserted, also after a
        // timeout, so that runs do not overlap in the table.
        db.exec(QStringLiteral("UPDATE vireonix_fileassociations SET calculationState = 2, calculationStateSleep = 2 "
                               "WHERE fileassocid = %1")
                    .arg(id));
        std::printf("  manager run %d: %s\n", i + 1, worker ? qPrintable(QString::number(out.back(), 'f', 1) + " ms") : "no start");
        std::fflush(stdout);
    }
    // The stop token can only be sent if the manager connected to the viewer pipe.
    if (pipe) {
        pipe->write(QByteArray(vx::pipe::StopToken, vx::pipe::TokenLength));
        pipe->flush();
    }
    run.finish(60000);
    // Distributors are separate processes, ended only after the manager has been given up to 60 s
    // to finish.
    folder.endDistributors();
    return out;
}

std::vector<double> directly(int runs)
{
    std::vector<double> out;
    vx::test::TempDataFolder data;
    hubtest::HubFolder folder;
    // One port serves three places that must agree: the distributor's configuration, the wait for
    // its start and the client's connection.
    const int port = hubtest::freePort();
    if (!folder.isValid() || !folder.writeConfig("127.0.0.1", QString::number(port))
        || !folder.addWorker("VireonixPlugin", kQuickWorker))
        return out;
    // The client's key pair where Hublink looks first.
    QDir().mkpath(data.dataFolder() + "/Velk");
    for (const char* name : {"CorvaneClient.crt", "CorvaneClient.key"})
        QFile::copy(folder.filePath(name), data.dataFolder() + "/Velk/" + name);
    hubtest::HubProcess hub(folder);
    if (!hub.start(port))
        return out;
    QLibrary library(vx::programFolder() + "/Hublink");
    if (!library.load())
        return out;
    auto create = reinterpret_cast<velkCreateVelkInterfaceObj_t>(library.resolve("velkCreateVelkInterfaceObj"));
    auto destroy = reinterpret_cast<velkDestroyVelkInterfaceObj_t>(library.resolve("velkDestroyVelkInterfaceObj"));
    auto connectTo = reinterpret_cast<velkConnectToDistributor_t>(library.resolve("velkConnectToDistributor"));
    auto startUp = reinterpret_cast<velkStartUpPluginV2_t>(library.resolve("velkStartUpPluginV2"));
    auto exitPlugin = reinterpret_cast<velkExitPlugin_t>(library.resolve("velkExitPlugin"));
    auto poll = reinterpret_cast<velkPollResult_t>(library.resolve("velkPollResult"));
    auto freeMemory = reinterpret_cast<velkFreeMemory_t>(library.resolve("velkFreeMemory"));
    void* handle = create();
    char* list = nullptr;
    if (!handle || connectTo(handle, "127.0.0.1", static_cast<unsigned>(port), &list) != 0) {
        std::fprintf(stderr, "direct connection failed\n");
        return out;
    }
    // The list was allocated by the library and goes back through its own release function.
    freeMemory(handle, list);
    QSet<pid_t> seen;
    const std::vector<pid_t> hubs{static_cast<pid_t>(hub.process().processId())};
    for (int i = 0; i < runs; ++i) {
        unsigned source = 0, target = 0;
        QElapsedTimer clock;
        // Started before the call, so the time spent inside velkStartUpPluginV2 counts.
        clock.start();
        // A refused start ends the loop but keeps the values measured so far.
        if (startUp(handle, &source, &target, "Vireonix") != 0)
            break;
        pid_t worker = 0;
        while (!worker && clock.elapsed() < 30000) {
            worker = newWorker(hubs, seen);
            if (!worker)
                QTest::qWait(2);
        }
        if (worker)
            out.push_back(clock.nsecsElapsed() / 1e6);
        exitPlugin(handle, source, target);
        // Drains the worker's messages for at least 200 ms (20 polls, 10 ms apart) before the next
        // start. The pointer is reset for each poll, so only text delivered by that poll is freed.
        for (int k = 0; k < 20; ++k) {
            char* text = nullptr;
            poll(handle, source, target, &text);
            if (text)
                freeMemory(handle, text);
            QTest::qWait(10);
        }
    }
    // The destroy function lives in the library, so the handle must go before the unload.
    destroy(handle);
    library.unload();
    hub.stop();
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this when the application object is constructed, so it has to be set earlier; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder processFolder;
    QApplication app(argc, argv);
    // No argument gives 5 runs; "0" or text that is not a number becomes 0 in atoi and is raised
    // to 1.
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    vx::test::ensureFirebirdEnvironment();
    const std::vector<double> base = directly(runs);
    const std::vector<double> manager = throughManager(runs);
    print("direct start through Hublink (baseline)", base);
    print("cacheState 2 -> worker start, Taskwarden", manager);
    // Only the manager path decides the exit code; a baseline without runs still ends with 0.
    return manager.empty() ? 1 : 0;
}
