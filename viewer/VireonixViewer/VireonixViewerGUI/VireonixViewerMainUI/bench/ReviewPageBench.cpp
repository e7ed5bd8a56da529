// Milliseconds from opening a patient's 24-hour recording on the review page to "Initialization
// finished" (p50, p95), 20 openings alternating two patients, beside the EEG page alone opening
// the same files in the same run (from the open to its loaded recording).

#include "MarkersTestSupport.h"
#include "ReviewPageDoubles.h"
#include "StandInForm.h"

#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixInitializingScreen.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <dbwatcher/DBPatientsWatcher.h>
#include <fixturegen/Fixtures.h>
#include <platform/FailureBox.h>
#include <portselect/DataIF.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLayout>
#include <QSplitter>

#include <cstdio>

namespace pt = boost::posix_time;
using vx::test::waitUntil;

namespace {

// Prints the message, with the detail after a colon when there is one, and returns 1, so that main
// can report and leave with an error status in a single return statement.
int fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}

// The text form has 10 date characters, a separator and 8 time characters, so cutting at 19 drops
// any fraction: a time of 03:04:05.500000 ends as 03:04:05.
QString dbTime(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(19);
}

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication is constructed, because Qt picks its platform plug-in there. A
    // platform already set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    registerCrossThreadTypes();
    // At least two openings, so that both patients are opened. An argument that is not a number
    // gives 0 from atoi and therefore also runs two.
    const int openings = argc > 1 ? std::max(2, atoi(argv[1])) : 20;

    QString error, warning;
    QStringList files{vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error)};
    if (files[0].isEmpty())
        return fail("cannot generate the recording", error);
    // The second patient gets an identical copy under its own path, so the alternating openings
    // differ in patient and file but not in content.
    files << folder.filePath(QStringLiteral("second.edf"));
    if (!QFile::copy(files[0], files[1]))
        return fail("cannot copy the recording");

    // The recording's start and length; the EDF library allows one open at a time.
    pt::ptime start;
    // Declared outside the block because the file rows below need it after the reader is gone.
    qint64 total = 0;
    {
        DataIF dataIF;
        dataif::GainVector gain, offset;
        if (dataIF.openFile(files[0], gain, offset, error, warning) < 0)
            return fail("DataIF::openFile", error);
        dataIF.getStartTime(start, error);
        dataIF.getNumberOfSamples(total, error);
    }

    vx::test::WatchedDatabase db;
    if (!db.create(vx::test::Backend::Firebird, error))
        return fail("database", error);
    // patients, sessions and files share one index: entry i of each belongs to patient i, and the
    // timing loops rely on that.
    QList<int> patients, sessions;
    for (int i = 0; i < 2; ++i) {
        patients << db.addPatient(QStringLiteral("P%1").arg(i), dbTime(start));
        sessions << db.addSession(patients[i], "VireonixPlugin", dbTime(start), dbTime(start + pt::hours(24)),
                                  dbTime(start + pt::hours(24)));
        // The file's row as the importer writes it: the implant's electrodes against KX_C.
        db.insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
                  {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
                   "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
                  {patients[i], files[i], dbTime(start), QStringLiteral("EEG"), QStringLiteral("6625/32"), total,
                   QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 0, 0});
    }
    vx::test::Recorder rec;
    vx::test::MarkerRecorder mrec;
    vx::test::MarkerWatcherSet watchers(rec, mrec);
    if (!watchers.markers())
        return fail("watchers");
    watchers.connectAll(db.args());
    // Polls the patient inserted last until its one file is visible through the watcher; opening
    // earlier would time a page whose database view is still filling.
    if (!waitUntil([&] { return watchers.base.patients()->getPatientFileList(patients[1], true, false).size() == 1; },
                   60000))
        return fail("the watchers did not load the patients' files");

    // The review page in its window, the views it does not drive itself as doubles.
    auto windowOwner = std::make_unique<VireonixWindow>(QString(), nullptr);
    VireonixWindow& window = *windowOwner;
    ReviewWidget* page = window.reviewWidget;
    QSplitter* splitter = page->findChild<QSplitter*>("splitter");
    // QSplitter hands back the replaced widget without a parent, so this pointer becomes its owner
    // and keeps it alive until the review timings are done.
    std::unique_ptr<QWidget> formTrend(splitter->replaceWidget(1, new TrendDouble(nullptr)));
    VireonixPlotGlobalTime* formGlobal = page->findChild<VireonixPlotGlobalTime*>("globalTimePlot");
    // The double takes its parent from the original plot, so this has to run before the plot is
    // detached below. Replacing an item in a layout does not change the old widget's parent, which
    // is why that is a separate step.
    formGlobal->parentWidget()->layout()->replaceWidget(formGlobal, new GlobalTimeDouble(formGlobal->parentWidget()),
                                                        Qt::FindChildrenRecursively);
    formGlobal->setParent(nullptr);
    std::unique_ptr<QWidget> formGlobalPlot(formGlobal);
    MarkerList* formList = window.findChild<MarkerList*>("globalMarkerList");
    // Removing a dock widget only takes it out of the window's layout; it stays a child of the
    // window until its parent is cleared, and only then can the unique_ptr own it alone.
    window.removeDockWidget(formList);
    formList->setParent(nullptr);
    std::unique_ptr<QWidget> formMarkerList(formList);
    window.addDockWidget(Qt::RightDockWidgetArea, new MarkerListDouble(&window));
    window.resize(1600, 1000);
    page->setDBConnectionArgs(db.args());
    if (!page->init(watchers.markers(), watchers.base.sleeps()))
        return fail("ReviewWidget::init");
    page->initInitializingScreen();
    window.show();
    if (!waitUntil([&] { return page->isGuiInitialized; }, 60000))
        return fail("the page did not start");
    page->slot_sendStartScreenHaldenInit();
    bool finished = false;
    QObject::connect(page, &ReviewWidget::sig_enableMenuButtonsAfterOpen, [&] { finished = true; });
    // An error is only printed and does not end the wait; an opening that never finishes is caught
    // by the timeout in the loop.
    QObject::connect(page, &ReviewWidget::sig_sendGUIError, [] { std::fprintf(stderr, "GUI error\n"); });

    std::vector<double> review, alone;
    for (int i = 0; i < openings; ++i) {
        // Even openings take patient 0 and odd ones patient 1, so no opening repeats the patient
        // just shown.
        const int p = i % 2;
        QElapsedTimer clock;
        // Cleared before the page is touched, or the signal of the previous opening would end the
        // wait at once.
        finished = false;
        clock.start();
        // Unloading the previous recording is inside the timed span, so each figure covers the
        // whole switch from one patient to the other.
        page->unloadRecording();
        page->openPatientFiles(patients[p], sessions[p], QStringLiteral("KX_C"), {files[p]});
        if (!waitUntil([&] { return finished; }, 120000))
            return fail("an opening did not finish");
        review.push_back(clock.nsecsElapsed() / 1e6);

    }

    const vx::test::LatencyFigures r = vx::test::latencyFigures(review);
    std::printf("24 h implant recording, %d openings alternating two patients\n", openings);
    std::printf("review page to \"Initialization finished\"  p50 %8.1f ms  p95 %8.1f ms\n", r.p50, r.p95);
    // Pushes the review figures out now, so they are not left in the buffer if the second half
    // ends abnormally.
    std::fflush(stdout);

    // The EEG page alone on the same files, once the review page (whose page reads the montages
    // under the same connection name) is gone.
    page->unloadRecording();
    // The detached originals go first, then the window. From here on window, page and splitter
    // refer to destroyed objects and must not be used.
    formTrend.reset();
    formGlobalPlot.reset();
    formMarkerList.reset();
    windowOwner.reset();
    // The EEG page alone, as the EEG page's own benchmark builds it.
    vx::viewertest::StandInForm form;
    form.page->dbConnectionArgs = db.args();
    // aloneReady matters once, for the start-up; the other two are cleared before each opening.
    bool aloneLoaded = false, aloneReset = false, aloneReady = false;
    QObject::connect(form.page, &VireonixEEGPlotWidget::sig_sendInitializingStatus, [&](QString status) {
        // Latched with ||, so a later status text cannot turn it back to false.
        aloneReady = aloneReady || status == QLatin1String("User interface initialized");
    });
    QObject::connect(form.page, &VireonixEEGPlotWidget::sig_EEGPlotInitialized, [&] { aloneLoaded = true; });
    QObject::connect(form.page, &VireonixEEGPlotWidget::sig_resetFinished, [&] { aloneReset = true; });
    if (!form.page->init(watchers.markers()) || !waitUntil([&] { return aloneReady; }, 60000))
        return fail("VireonixEEGPlotWidget::init");
    form.page->show();

    for (int i = 0; i < openings; ++i) {
        const int p = i % 2;
        QElapsedTimer clock;
        aloneLoaded = false;
        aloneReset = false;
        clock.start();
        // The first opening has no session to reset, so its figure lacks the reset time that the
        // later ones include.
        if (i > 0) {
            form.page->resetSession();
            waitUntil([&] { return aloneReset; }, 60000);
        }
        // Patient and database are set first, then the session is started, then the files are
        // opened; the clock covers all three.
        form.page->setPatientAndDatabase(db.args(), patients[p]);
        form.page->initSession();
        form.page->openFiles({files[p]});
        if (!waitUntil([&] { return aloneLoaded; }, 120000))
            return fail("the EEG page alone did not load");
        alone.push_back(clock.nsecsElapsed() / 1e6);
    }
    const vx::test::LatencyFigures a = vx::test::latencyFigures(alone);
    std::printf("EEG page alone to its loaded recording  p50 %8.1f ms  p95 %8.1f ms\n", a.p50, a.p95);
    return 0;
}
