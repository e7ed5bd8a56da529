// Milliseconds from building the main window to its patient page, shown and answering input
// (p50, p95 over a series of starts), on an embedded Firebird database: without a host service,
// where the window starts the calculation manager and checks its greeting on the control pipe
// (a stand-in that greets at once), beside the start with a configured host service (which does
// not answer), where no calculation manager is started. "Answering" is the moment a timer set
// for 150 ms after init fires: the calculation manager's start comes 100 ms after init and
// holds the window while it waits for the greeting.
//
//   WindowStartBench [starts per branch, default 10]
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include "MarkersTestSupport.h"
#include "WindowBenchSupport.h"

#include <commonconfig/CommonConfig.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using vx::test::waitUntil;

namespace {

int fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(windowbench::quietLog);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int starts = argc > 1 ? std::max(2, atoi(argv[1])) : 10;

    // As the application object does before it builds the window.
    writeCommonConfigDefaults(*openCommonSettings(QString::fromLatin1(kCommonConfigName)));
    registerCrossThreadTypes();
    int endedWith = -1000;
    VireonixWindow::setProcessEnd([&](int code) { endedWith = code; });

    vx::test::WatchedDatabase db;
    QString error;
    if (!db.create(vx::test::Backend::Firebird, error))
        return fail("database", error);
    windowbench::configureDatabaseFile(db.firebirdFile());

    // The calculation manager's stand-in greets as soon as it has connected.
    QTemporaryDir programs;
    const QString standIn = programs.filePath(QStringLiteral("Taskwarden"));
    if (!QFile::copy(vx::programFilePath(QStringLiteral("VireonixPipeStandIn")), standIn))
        return fail("cannot copy the pipe stand-in");
    QFile::setPermissions(standIn, QFile::permissions(vx::programFilePath(QStringLiteral("VireonixPipeStandIn"))));
    QFile mode(programs.filePath(QStringLiteral("mode")));
    if (!mode.open(QIODevice::WriteOnly) || mode.write("greet\n") < 0)
        return fail("cannot write the stand-in's mode");
    mode.close();
    VireonixWindow::setTaskwardenProgram(standIn);

    const QString configFolder = folder.dataFolder() + QStringLiteral("/Velk");
    std::printf("main window to the patient page, shown and answering, %d starts each\n", starts);
    vx::test::LatencyFigures figures[2];
    for (const bool host : {false, true}) {
        db.exec(QStringLiteral("DELETE FROM vireonix_globalSettings WHERE settingKey IN ('HaldenHostName', "
                               "'HaldenHostPort')"));
        if (host) {
            db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
                      {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                      {QStringLiteral("HaldenHostName"), QStringLiteral("https://127.0.0.1")});
            db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
                      {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                      {QStringLiteral("HaldenHostPort"), QStringLiteral("1")});
        }
        std::vector<double> ms;
        for (int i = 0; i < starts; ++i) {
            QElapsedTimer clock;
            clock.start();
            auto window = std::make_unique<VireonixWindow>(configFolder, nullptr);
            if (!window->init(DBConnectionArgs()))
                return fail("VireonixWindow::init");
            qint64 answeredAt = -1;
            QTimer::singleShot(150, window.get(), [&] { answeredAt = clock.nsecsElapsed(); });
            window->resize(2048, 1400);
            window->show();
            qint64 shownAt = -1;
            if (!waitUntil([&] {
                    if (shownAt < 0 && window->patientManagerWidget->isVisible())
                        shownAt = clock.nsecsElapsed();
                    return shownAt >= 0 && answeredAt >= 0;
                }, 30000))
                return fail("the patient page did not show");
            ms.push_back(std::max(shownAt, answeredAt) / 1e6);
            // The stand-in ends on the stop token.
            QMetaObject::invokeMethod(window.get(), "slot_databaseSettingsChanged");
            window.reset();
            QApplication::processEvents();
        }
        figures[host ? 1 : 0] = vx::test::latencyFigures(ms);
    }
    std::printf("  without a host service (calculation manager greets)  p50 %7.1f ms  p95 %7.1f ms\n", figures[0].p50,
                figures[0].p95);
    std::printf("  with a host service (baseline)                       p50 %7.1f ms  p95 %7.1f ms\n", figures[1].p50,
                figures[1].p95);
    std::printf("  ratio p95 %.2f; goal: both at most 1500 ms: %s\n",
                figures[1].p95 > 0 ? figures[0].p95 / figures[1].p95 : 0.0,
                figures[0].p95 <= 1500 && figures[1].p95 <= 1500 ? "met" : "missed");
    VireonixWindow::setTaskwardenProgram(QString());
    VireonixWindow::setProcessEnd({});
    return endedWith == -1000 ? 0 : 1;
}
