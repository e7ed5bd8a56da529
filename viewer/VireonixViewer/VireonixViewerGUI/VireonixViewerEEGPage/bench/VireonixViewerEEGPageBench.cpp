// Milliseconds from a page move to the drawn page (p50, p95) on the EEG page, offscreen, over a
// generated 24-hour two-channel implant recording (207.03125 Hz), 10-s pages, default filters:
//   forward   the right button's click with a page movement of 100 %,
//   random    a move to a random time (as a click on the time line makes it, fixed seed),
// each from the call to the moment the plot holds the new page and has painted it, beside the
// same 10-s two-channel blocks read through DataIF alone in the same run. The page runs as in
// the review screen: the installed chain, the provider in its thread, the markers and patients
// watchers on an embedded Firebird database with the patient's file and a marker every 5 min.
//
// Usage: VireonixViewerEEGPageBench [pages]   (default 1000 per order)

#include "MarkersTestSupport.h"
#include "StandInForm.h"

#include <testsupport/LatencyFigures.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <fixturegen/Fixtures.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <portselect/DataIF.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QPushButton>
#include <QSettings>

#include <qwt_plot_canvas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace pt = boost::posix_time;
using namespace vx::test;
using vx::viewertest::StandInForm;

namespace {

constexpr double kPageSeconds = 10.0;
constexpr double kGoalMs = 16.0;
constexpr int kMarkerEverySeconds = 300;

// Tells when the page has shown an answer (its marker update comes last) and when the plot's
// canvas has painted after that answer.
class DrawWatch : public QObject
{
    Q_OBJECT

public:
    bool answered = false;
    bool painted = false;
    void arm()
    {
        answered = false;
        painted = false;
    }

public slots:
    void slot_pageShown()
    {
        answered = true;
        painted = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (answered && event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }
};

QString dbTime(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(19);
}

int fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TempDataFolder folder; // the settings, data folder and recording live here
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    registerViewerMetaTypes();
    const int pages = argc > 1 ? std::max(10, atoi(argv[1])) : 1000;

    // The recording: FixtureGen's implant recording of 24 h, labelled by the implant's electrodes.
    QElapsedTimer clock;
    clock.start();
    QString error, warning;
    const QString file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error);
    if (file.isEmpty())
        return fail("cannot generate the recording", error);
    std::printf("%s: generated in %.1f s\n", qPrintable(file), clock.elapsed() / 1000.0);

    // Baseline: the same blocks through DataIF alone.
    DataIF dataIF;
    dataif::GainVector gain, offset;
    if (dataIF.openFile(file, gain, offset, error, warning) < 0)
        return fail("DataIF::openFile", error);
    pt::ptime start;
    qint64 total = 0;
    Rational::Rational<int> sps;
    dataIF.getStartTime(start, error);
    dataIF.getNumberOfSamples(total, error);
    dataIF.getSamplesPerSecond(sps, error);
    const double rate = double(sps.numerator()) / sps.denominator();
    const int pageSamples = static_cast<int>(std::lround(kPageSeconds * rate));
    const pt::ptime end = start + pt::microseconds(static_cast<qint64>(std::llround(total / rate * 1e6)));
    std::printf("24 h, 2 channels x %lld samples at %.5f Hz from %s; %d pages of %d samples per order\n",
                static_cast<long long>(total), rate, qPrintable(dbTime(start)), pages, pageSamples);

    // Page starts in samples: forward from the second page on, and random (fixed seed).
    std::vector<qint64> forward(static_cast<size_t>(pages)), random(static_cast<size_t>(pages));
    std::mt19937_64 rng(20260314);
    std::uniform_int_distribution<qint64> pick(0, total - pageSamples - 1);
    for (int i = 0; i < pages; ++i) {
        forward[static_cast<size_t>(i)] = std::llround((i + 1) * kPageSeconds * rate);
        random[static_cast<size_t>(i)] = pick(rng);
    }
    const auto timeOf = [&](qint64 sample) {
        return start + pt::microseconds(static_cast<qint64>(std::llround(double(sample) / rate * 1e6)));
    };
    int shortReads = 0;
    const auto baseline = [&](const std::vector<qint64>& positions) {
        std::vector<double> ms;
        dataif::MatrixInt32CM native(static_cast<size_t>(pageSamples), 2);
        dataif::ReliabilityMatrix rel(static_cast<size_t>(pageSamples), 2);
        for (qint64 p : positions) {
            QElapsedTimer t;
            t.start();
            const qint64 n = dataIF.getData(p, pageSamples, native, rel, error);
            ms.push_back(t.nsecsElapsed() / 1e6);
            shortReads += n == pageSamples ? 0 : 1;
        }
        return vx::test::latencyFigures(ms);
    };
    const vx::test::LatencyFigures baseForward = baseline(forward);
    const vx::test::LatencyFigures baseRandom = baseline(random);
    dataIF.closeFile(error);
    if (shortReads > 0)
        return fail("DataIF::getData returned short blocks", error);

    // The database: the patient with the file, the viewer's sessions and the markers.
    WatchedDatabase db;
    if (!db.create(Backend::Firebird, error))
        return fail("cannot create the database", error);
    writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
              vx::test::kAllMarkersVisibleSettings);
    vx::viewertest::setPageMovement(100);
    const int patient = db.addPatient(QStringLiteral("A"), dbTime(start));
    // The file's row as the importer writes it: the implant's electrodes against KX_C.
    db.insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, file, dbTime(start), QStringLiteral("EEG"), QStringLiteral("6625/32"), total,
               QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 0, 0});
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), dbTime(start), dbTime(end), dbTime(end));
    db.addSession(patient, QStringLiteral("CorvaneVireonix"), dbTime(start), dbTime(end), dbTime(end));
    const int type = db.insert(QStringLiteral("vireonix_markerTypes"), QStringLiteral("markertypeid"),
                               {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                               {QStringLiteral("User seizure marker"), 1, QStringLiteral("0,0,255"),
                                QStringLiteral("allChannels")});
    int markers = 0;
    for (int s = kMarkerEverySeconds; s < (end - start).total_seconds(); s += kMarkerEverySeconds, ++markers) {
        const pt::ptime b = start + pt::seconds(s);
        db.insert(QStringLiteral("vireonix_markers"), QStringLiteral("markerid"),
                  {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                   "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                  {type, 3, session, dbTime(b), dbTime(b + pt::seconds(markers % 2 ? 1 : 12)), QString(""), 1, 0, 0, 0,
                   dbTime(start), QString(""), QString("")});
    }
    Recorder recorder;
    MarkerRecorder markerRecorder;
    MarkerWatcherSet watchers(recorder, markerRecorder);
    DBMarkersWatcher* markersWatcher = watchers.markers();
    if (!markersWatcher || !watchers.base.allExist())
        return fail("the watchers did not start");
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    if (!waitUntil([&] {
            return static_cast<int>(markersWatcher->getMarkers().size()) == markers
                   && watchers.base.patients()->getPatientFileList(patient, true, false).size() == 1;
        }, 60000))
        return fail("the watchers did not load the patient's markers and file");

    // The page, as the review page sets it up; the screen calibration makes a page 10 s.
    StandInForm form;
    VireonixEEGPlotWidget* page = form.page;
    bool initialized = false, imageGeneratorReady = false;
    QObject::connect(page, &VireonixEEGPlotWidget::sig_sendInitializingStatus, page, [&](QString status) {
        initialized = initialized || status == QLatin1String("User interface initialized");
    });
    QObject::connect(page, &VireonixEEGPlotWidget::sig_EEGPlotInitialized, page, [&] { imageGeneratorReady = true; });
    int errors = 0;
    QObject::connect(page, &VireonixEEGPlotWidget::sig_sendGUIError, page, [&] { ++errors; });
    QObject::connect(page, &VireonixEEGPlotWidget::sig_sendError, page, [&](int code, QString, QString text) {
        ++errors;
        std::fprintf(stderr, "page error %d: %s\n", code, qPrintable(text));
    });
    page->dbConnectionArgs = db.args(); // the page reads its montages at init
    if (!page->init(markersWatcher) || !waitUntil([&] { return initialized; }, 30000))
        return fail("the page did not initialise");
    page->setPatientAndDatabase(db.args(), patient);
    if (!page->initSession())
        return fail("the page's session did not start");
    page->show();
    settle(50);
    const int canvasWidth = form.plot->canvas()->width();
    {
        QDir().mkpath(vx::machineDataFolder() + QStringLiteral("/Velk"));
        QSettings cal(vx::machineDataFolder() + QStringLiteral("/Velk/ScreenCalibration.ini"), QSettings::IniFormat);
        cal.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"),
                     QString::number(canvasWidth * form.plot->xResolution / kPageSeconds, 'f', 6));
        cal.sync();
    }
    page->updateScreenCalibration();
    page->openFiles({file});
    if (!waitUntil([&] { return page->isDataInitialized && !page->isRequestActive && imageGeneratorReady; }, 60000))
        return fail("the first page did not arrive");
    if (page->pageSampleCount() != pageSamples || page->pageMoveSeconds() != static_cast<int>(kPageSeconds))
        std::fprintf(stderr, "warning: the page has %d samples and moves %d s\n", page->pageSampleCount(),
                     page->pageMoveSeconds());

    DrawWatch watch;
    if (!QObject::connect(page, SIGNAL(sig_updatePlotMarkers()), &watch, SLOT(slot_pageShown())))
        return fail("cannot connect to the page");
    form.plot->canvas()->installEventFilter(&watch);
    auto* rightBtn = page->findChild<QPushButton*>(QStringLiteral("rightBtn"));
    int wrong = 0;
    const auto turn = [&](const std::vector<qint64>& positions, const std::function<void(qint64)>& move) {
        std::vector<double> ms;
        for (qint64 p : positions) {
            settle(0);
            watch.arm();
            QElapsedTimer t;
            t.start();
            move(p);
            while (!(watch.answered && watch.painted) && t.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ms.push_back(t.nsecsElapsed() / 1e6);
            if (!watch.painted || (form.plot->beginTime - timeOf(p)).abs() > pt::milliseconds(5))
                ++wrong;
        }
        return vx::test::latencyFigures(ms);
    };
    const vx::test::LatencyFigures pageForward = turn(forward, [&](qint64) { rightBtn->click(); });
    const vx::test::LatencyFigures pageRandom = turn(random, [&](qint64 p) { page->slot_updateEEGPlotPosition(timeOf(p)); });
    const QString picture = QDir::tempPath() + QStringLiteral("/eegpage_bench_last.png");
    if (form.plot->grab().toImage().save(picture))
        std::printf("last page drawn: %s\n", qPrintable(picture));

    std::printf("%-8s %-24s p50 %7.3f ms  p95 %7.3f ms   (DataIF::getData p50 %6.3f, p95 %6.3f)\n", "forward",
                "move to drawn page", pageForward.p50, pageForward.p95, baseForward.p50, baseForward.p95);
    std::printf("%-8s %-24s p50 %7.3f ms  p95 %7.3f ms   (DataIF::getData p50 %6.3f, p95 %6.3f)\n", "random",
                "move to drawn page", pageRandom.p50, pageRandom.p95, baseRandom.p50, baseRandom.p95);
    const bool met = pageForward.p95 < kGoalMs && pageRandom.p95 < kGoalMs;
    std::printf("goal: p95 < %.0f ms: %s\n", kGoalMs, met ? "met" : "missed");
    // The provider's loader and its database connection end in the provider's thread.
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    QMetaObject::invokeMethod(&provider, [&provider] { provider.clear(); }, Qt::BlockingQueuedConnection);
    if (wrong > 0 || errors > 0)
        std::printf("%d pages not drawn at their time, %d errors from the page\n", wrong, errors);
    return wrong > 0 || errors > 0 ? 1 : 0;
}

#include "VireonixViewerEEGPageBench.moc"
