// Milliseconds from a Right key press to the screen (p50, p95) in the whole main window at
// 2048 x 1400, with the trend view and the marker-list dock showing, over a generated 24-hour
// two-channel implant recording with its aEEG, background-frequency and sleep trends and a
// marker every 5 minutes, on an embedded Firebird database: from the press to the end of the
// last flush of the window's backing store once the next page is shown and the window is at rest
// (no flush for 150 ms; the program sleeps until events come, as the viewer's event loop
// does). Beside it, in the same run on the same display: a plain QPainter window
// of the same size that draws the same pages (the two channels' samples as polylines, one grid
// line per second) from a press to its flush.
//
// Run it on the display the viewer uses (DISPLAY, for example an Xvfb screen of 2048 x 1400);
// without a display it runs offscreen.
//
//   WindowPageTurnBench [pages, default 200]
#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include "MarkersTestSupport.h"
#include "WindowBenchData.h"
#include "WindowBenchSupport.h"

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/Fixtures.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <portselect/DataIF.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPainter>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <qwt_plot_canvas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace pt = boost::posix_time;
using vx::test::waitUntil;

namespace {

using windowbench::dbTime;

constexpr int kWidth = 2048;
constexpr int kHeight = 1400;
constexpr double kPageSeconds = 10.0;
constexpr qint64 kRestNs = 150 * 1000000LL;

// Notes when a top-level widget's update request (its paint and flush) has been handled.
class FlushClock : public QApplication
{
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    qint64 lastFlushNs = -1;
    int flushes = 0;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const bool flush = event->type() == QEvent::UpdateRequest && receiver->isWidgetType()
                           && static_cast<QWidget*>(receiver)->isWindow();
        const bool done = QApplication::notify(receiver, event);
        if (flush) {
            lastFlushNs = clock.nsecsElapsed();
            ++flushes;
        }
        return done;
    }
};

FlushClock* flushClock()
{
    return static_cast<FlushClock*>(QCoreApplication::instance());
}

// Runs events, sleeping until the next one comes, until `done` holds or `ms` have passed.
void runUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    QTimer wake; // ends a wait for events at the latest after 5 ms
    wake.start(5);
    while (!done() && waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs events until nothing has been flushed for kRestNs (at most 10 s).
void rest()
{
    FlushClock* app = flushClock();
    qint64 quietSince = app->clock.nsecsElapsed();
    int seen = app->flushes;
    runUntil(
        [&] {
            if (app->flushes != seen) {
                seen = app->flushes;
                quietSince = app->clock.nsecsElapsed();
            }
            return app->clock.nsecsElapsed() - quietSince >= kRestNs;
        },
        10000);
}

// A key press and release on the focus widget, as the window receives one, and the time until
// `shown` holds and the window is at rest: the end of the last flush after the press.
double turnMs(QWidget* target, const std::function<bool()>& shown)
{
    FlushClock* app = flushClock();
    const qint64 pressed = app->clock.nsecsElapsed();
    app->lastFlushNs = -1;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    runUntil(shown, 10000);
    rest();
    return app->lastFlushNs < pressed ? -1.0 : (app->lastFlushNs - pressed) / 1e6;
}

// The baseline: the page's two channels drawn with QPainter over a white page with a grid line
// per second, a window of the whole size; Right shows the next page.
class PlainPage : public QWidget
{
public:
    PlainPage(const std::vector<std::vector<float>>& pages, int samplesPerPage)
        : pages(pages)
        , samples(samplesPerPage)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }
    int page = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() != Qt::Key_Right)
            return QWidget::keyPressEvent(event);
        page = (page + 1) % static_cast<int>(pages.size());
        update();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        const double w = width(), h = height() * 0.6;
        p.setPen(QColor(220, 220, 220));
        for (int s = 0; s <= kPageSeconds; ++s)
            p.drawLine(QPointF(w * s / kPageSeconds, 0), QPointF(w * s / kPageSeconds, h));
        p.setPen(QPen(Qt::black, 1));
        const std::vector<float>& d = pages[static_cast<size_t>(page)];
        QPolygonF line(samples);
        for (int c = 0; c < 2; ++c) {
            const double mid = h * (c + 0.5) / 2;
            for (int i = 0; i < samples; ++i)
                line[i] = QPointF(w * i / samples, mid - d[static_cast<size_t>(c * samples + i)] * 0.2);
            p.drawPolyline(line);
        }
    }

private:
    const std::vector<std::vector<float>>& pages;
    int samples;
};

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
    FlushClock app(argc, argv);
    app.clock.start();
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pages = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    writeCommonConfigDefaults(*openCommonSettings(QString::fromLatin1(kCommonConfigName)));
    registerCrossThreadTypes();
    VireonixWindow::setProcessEnd([](int code) { std::fprintf(stderr, "the window ended the process with %d\n", code); });

    QString error, warning;
    const QString file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error);
    if (file.isEmpty())
        return fail("cannot generate the recording", error);

    // The pages of the baseline, read once through DataIF.
    pt::ptime start;
    qint64 total = 0;
    Rational::Rational<int> sps;
    std::vector<std::vector<float>> plainPages;
    int pageSamples = 0;
    {
        DataIF dataIF;
        dataif::GainVector gain, offset;
        if (dataIF.openFile(file, gain, offset, error, warning) < 0)
            return fail("DataIF::openFile", error);
        dataIF.getStartTime(start, error);
        dataIF.getNumberOfSamples(total, error);
        dataIF.getSamplesPerSecond(sps, error);
        const double rate = double(sps.numerator()) / sps.denominator();
        pageSamples = static_cast<int>(std::lround(kPageSeconds * rate));
        dataif::MatrixInt32CM native(static_cast<size_t>(pageSamples), 2);
        dataif::ReliabilityMatrix rel(static_cast<size_t>(pageSamples), 2);
        for (int p = 0; p < 50; ++p) {
            dataIF.getData(static_cast<qint64>(p) * pageSamples, pageSamples, native, rel, error);
            std::vector<float> page(static_cast<size_t>(2 * pageSamples));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < pageSamples; ++i)
                    page[static_cast<size_t>(c * pageSamples + i)] =
                        static_cast<float>(native(static_cast<size_t>(i), static_cast<size_t>(c)) * gain[static_cast<size_t>(c)]);
            plainPages.push_back(std::move(page));
        }
        dataIF.closeFile(error);
    }
    const pt::ptime end = start + pt::hours(24);

    // The database: the patient with the file, the analysis sessions with their trends, markers.
    vx::test::WatchedDatabase db;
    if (!db.create(vx::test::Backend::Firebird, error))
        return fail("database", error);
    vx::test::writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), vx::test::kAllMarkersVisibleSettings);
    {
        QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/eegAreaPercentMovementValue"), 100);
        settings.sync();
    }
    const int patient = db.addPatient(QStringLiteral("Turn"), dbTime(start));
    db.insert(QStringLiteral("vireonix_fileassociations"), QStringLiteral("fileassocid"),
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, file, dbTime(start), QStringLiteral("EEG"), QStringLiteral("%1/%2").arg(sps.numerator()).arg(sps.denominator()),
               total, QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 2, 2});
    int plugin = 0;
    if (!windowbench::addTrendSessions(db, patient, start, end, plugin, error))
        return fail("trend series", error);
    const qint64 span = (end - start).total_seconds();
    const int type = db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                              {QStringLiteral("Seizure-Vireonix")})
                         .toInt();
    QList<QList<QVariant>> markerRows;
    for (qint64 s = 300; s < span; s += 300) {
        const pt::ptime b = start + pt::seconds(static_cast<long>(s));
        markerRows.append(QList<QVariant>{type, 0, plugin, dbTime(b), dbTime(b + pt::seconds(20)), QString(), 1, 0, 0,
                                          static_cast<int>(s / 300) % 4, dbTime(start), QString(), QString()});
    }
    if (!db.connection().executeInsertBatch(
            QStringLiteral("vireonix_markers"),
            {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible", "deleted",
             "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
            markerRows, error))
        return fail("markers", error);
    // A configured host: no calculation manager is started.
    db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
              {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
              {QStringLiteral("HaldenHostName"), QStringLiteral("https://127.0.0.1")});
    db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
              {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
              {QStringLiteral("HaldenHostPort"), QStringLiteral("1")});
    windowbench::configureDatabaseFile(db.firebirdFile());

    // The window, its patient page, then the patient's review page.
    auto window = std::make_unique<VireonixWindow>(folder.dataFolder() + QStringLiteral("/Velk"), nullptr);
    if (!window->init(DBConnectionArgs()))
        return fail("VireonixWindow::init");
    window->setGeometry(0, 0, kWidth, kHeight);
    window->show();
    if (!waitUntil([&] { return window->patientManagerWidget->isVisible(); }, 30000))
        return fail("the patient page did not show");
    bool opened = false;
    QObject::connect(window->reviewWidget, &ReviewWidget::sig_enableMenuButtonsAfterOpen, [&] { opened = true; });
    emit window->patientManagerWidget->sig_openFilesFromPatient({file}, patient, plugin, QStringLiteral("KX_C"),
                                                                QStringLiteral("__PATID__Turn"));
    VireonixEEGPlotWidget* page = window->reviewWidget->eegPlotWidget;
    if (!page || !waitUntil([&] { return opened && page->isDataInitialized && !page->isRequestActive; }, 120000))
        return fail("the review page did not open");
    window->trendingViewBtn->setChecked(true);
    window->actionMarker_List->setChecked(true);
    rest();
    auto* plot = page->findChild<VireonixEEGPlot*>(QStringLiteral("eegPlot"));
    if (!plot)
        return fail("no EEG plot");
    plot->canvas()->setFocus(Qt::OtherFocusReason);
    rest();
    const QString shot = QDir::tempPath() + QStringLiteral("/window_page_turn_bench.png");
    window->grab().save(shot);
    std::printf("%s, %dx%d (%s); page of %d samples, moves %d s; picture: %s\n",
                qPrintable(QGuiApplication::platformName()), window->width(), window->height(),
                window->isVisible() ? "shown" : "hidden", page->pageSampleCount(), page->pageMoveSeconds(),
                qPrintable(shot));

    std::vector<double> whole, plain;
    int wrong = 0;
    for (int i = 0; i < pages; ++i) {
        const pt::ptime before = plot->beginTime;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : plot->canvas();
        const double ms = turnMs(target, [&] { return plot->beginTime != before && !page->isRequestActive; });
        if (ms < 0 || plot->beginTime == before)
            ++wrong;
        else
            whole.push_back(ms);
    }
    window->grab().save(shot);

    // The plain painter on the same display, at the same size.
    PlainPage plainWindow(plainPages, pageSamples);
    plainWindow.setGeometry(0, 0, kWidth, kHeight);
    plainWindow.show();
    plainWindow.activateWindow();
    plainWindow.setFocus();
    rest();
    for (int i = 0; i < pages; ++i) {
        const int before = plainWindow.page;
        const double ms = turnMs(&plainWindow, [&] { return plainWindow.page != before; });
        if (ms >= 0)
            plain.push_back(ms);
    }

    const vx::test::LatencyFigures w = vx::test::latencyFigures(whole), p = vx::test::latencyFigures(plain);
    std::printf("Right key to the screen, %d pages, trends and marker list showing\n", pages);
    std::printf("  whole window           p50 %7.2f ms  p95 %7.2f ms\n", w.p50, w.p95);
    std::printf("  plain QPainter window  p50 %7.2f ms  p95 %7.2f ms\n", p.p50, p.p95);
    std::printf("  ratio p95 %.2f; goal p95 < 8 ms and at most 2x the plain window: %s\n", p.p95 > 0 ? w.p95 / p.p95 : 0.0,
                w.p95 < 8.0 && w.p95 <= 2 * p.p95 ? "met" : "missed");
    if (wrong > 0)
        std::printf("  %d turns did not show the next page\n", wrong);
    window.reset();
    return wrong > 0 ? 1 : 0;
}
