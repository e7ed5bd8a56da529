// Milliseconds from a Right key press until the X server has drawn the next page and the window
// is at rest (p50, p95), in the whole main window at 2048 x 1400 with the trend view and the
// marker-list dock showing, started as the viewer starts it (its configuration defaults: the
// page of 0.33 s/cm, a turn of 90 % of it), over a generated 24-hour two-channel implant
// recording with its aEEG, background-frequency and sleep trends, with 10,000 and with 100,000
// markers (a process each, one embedded Firebird database). The clock stops after the last
// painting of the turn once the X server has answered a request sent after it (it has then
// drawn what was flushed before); at rest means nothing painted for 150 ms, the program sleeping
// until events come as the viewer's event loop does. Beside it, in the same process on the same
// display: a plain QPainter window of the same size that draws the same pages (the two
// channels' samples of a page as polylines, one grid line per second), timed the same way.
//
// It runs on the display DISPLAY names, else on an Xvfb screen of its own. VX_TURN_DEBUG=1 prints
// each turn (with the times the page was shown and first painted), VX_PAINT_DEBUG=1 each paint.
//
//   WindowPageTurnBench [pages, default 200]
#include <vireonixviewerappcore/ViewerAppCore.h>
#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <globalmarkerlist/MarkerList.h>
#include <globalmarkerlist/MarkerListTableView.h>
#include <globalmarkerlistcore/MarkerListModel.h>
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
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QWindow>

#ifdef VX_X_ROUND_TRIP
#include <QX11Info>
#include <xcb/xcb.h>
#endif

#include <qwt_plot_canvas.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace pt = boost::posix_time;
using vx::test::waitUntil;
using windowbench::Recording;

namespace {

constexpr int kWidth = 2048;
constexpr int kHeight = 1400;
constexpr qint64 kRestNs = 150 * 1000000LL;

// Waits until the X server has handled every request sent so far (a round trip): what was
// flushed before is then on its screen.
void waitForServer()
{
#ifdef VX_X_ROUND_TRIP
    if (QX11Info::isPlatformX11())
        std::free(xcb_get_input_focus_reply(QX11Info::connection(), xcb_get_input_focus(QX11Info::connection()), nullptr));
#endif
}

bool serverWaited()
{
#ifdef VX_X_ROUND_TRIP
    return QX11Info::isPlatformX11();
#else
    return false;
#endif
}

// Notes when an event's handling (outermost, on the GUI thread) has painted: a paint ends with the backing store's
// flush in the same handling, whether through an update request or a synchronous repaint. Then
// the clock waits for the X server.
class DrawClock : public QApplication
{
public:
    using QApplication::QApplication;
    QElapsedTimer clock;
    qint64 lastDrawnNs = -1;
    qint64 firstPaintNs = -1; // diagnostics (VX_TURN_DEBUG)
    int draws = 0;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // The other threads' events (watchers, the data chain) paint nothing.
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (event->type() == QEvent::Paint) {
            painted = true;
            if (firstPaintNs < 0)
                firstPaintNs = clock.nsecsElapsed();
            if (qEnvironmentVariableIsSet("VX_PAINT_DEBUG")) {
                const QRect r = static_cast<QPaintEvent*>(event)->rect();
                std::fprintf(stderr, "  paint %s %s %dx%d\n", receiver->metaObject()->className(),
                             qPrintable(receiver->objectName()), r.width(), r.height());
            }
        }
        ++depth;
        const bool done = QApplication::notify(receiver, event);
        if (--depth == 0 && painted) {
            painted = false;
            waitForServer();
            lastDrawnNs = clock.nsecsElapsed();
            ++draws;
        }
        return done;
    }

private:
    int depth = 0;
    bool painted = false;
};

DrawClock* drawClock()
{
    return static_cast<DrawClock*>(QCoreApplication::instance());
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

// Runs events until nothing has been drawn for kRestNs (at most 10 s).
void rest()
{
    DrawClock* app = drawClock();
    qint64 quietSince = app->clock.nsecsElapsed();
    int seen = app->draws;
    runUntil(
        [&] {
            if (app->draws != seen) {
                seen = app->draws;
                quietSince = app->clock.nsecsElapsed();
            }
            return app->clock.nsecsElapsed() - quietSince >= kRestNs;
        },
        10000);
}

qint64 lastPressNs = 0;

// A key press and release on the focus widget, as the window receives one, and the time until
// `shown` holds and the window is at rest: the end of the last drawing after the press.
double turnMs(QWidget* target, const std::function<bool()>& shown)
{
    DrawClock* app = drawClock();
    const qint64 pressed = app->clock.nsecsElapsed();
    app->lastDrawnNs = -1;
    app->firstPaintNs = -1;
    lastPressNs = pressed;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    runUntil(shown, 10000);
    rest();
    return app->lastDrawnNs < pressed ? -1.0 : (app->lastDrawnNs - pressed) / 1e6;
}

// The baseline: a page's two channels drawn with QPainter over a white page with a grid line
// per second, a window of the whole size; Right shows the next page.
class PlainPage : public QWidget
{
public:
    PlainPage(const std::vector<std::vector<float>>& pages, int samplesPerPage, double pageSeconds)
        : pages(pages)
        , samples(samplesPerPage)
        , seconds(pageSeconds)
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
        for (int s = 0; s <= seconds; ++s)
            p.drawLine(QPointF(w * s / seconds, 0), QPointF(w * s / seconds, h));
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
    double seconds;
};

// The first `samples` samples of both channels in microvolts, read through DataIF.
bool readPlainSamples(const QString& file, int samples, std::vector<float> (&channels)[2], QString& error)
{
    DataIF dataIF;
    dataif::GainVector gain, offset;
    QString warning;
    if (dataIF.openFile(file, gain, offset, error, warning) < 0)
        return false;
    dataif::MatrixInt32CM native(static_cast<size_t>(samples), 2);
    dataif::ReliabilityMatrix rel(static_cast<size_t>(samples), 2);
    const bool read = dataIF.getData(0, samples, native, rel, error) >= 0;
    dataIF.closeFile(error);
    for (size_t c = 0; read && c < 2; ++c)
        for (size_t i = 0; i < static_cast<size_t>(samples); ++i)
            channels[c].push_back(static_cast<float>(native(i, c) * gain[c]));
    return read;
}

// The samples cut into pages of `pageSamples` (both channels one after the other).
std::vector<std::vector<float>> cutPages(const std::vector<float> (&channels)[2], int pageSamples)
{
    std::vector<std::vector<float>> pages;
    const auto n = static_cast<size_t>(pageSamples);
    for (size_t from = 0; n > 0 && from + n <= channels[0].size(); from += n) {
        std::vector<float> page(channels[0].begin() + from, channels[0].begin() + from + n);
        page.insert(page.end(), channels[1].begin() + from, channels[1].begin() + from + n);
        pages.push_back(std::move(page));
    }
    return pages;
}

int fail(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    return 1;
}

// One process: the patient's review page in the window with trends and the marker list holding
// its `markers` rows, `pages` turns, then the plain window's turns. Prints "figures <window p50>
// <window p95> <plain p50> <plain p95> <page samples> <wrong turns>".
int measure(const QString& dataFolder, const QString& file, int patient, int plugin, int markers, int pages)
{
    // The baseline's samples, read before the window holds the file open: 50 pages of up to 4,096.
    std::vector<float> plainSamples[2];
    QString error;
    if (!readPlainSamples(file, 50 * 4096, plainSamples, error))
        return fail("the baseline's samples could not be read", error);
    registerCrossThreadTypes();
    VireonixWindow::setProcessEnd([](int code) { std::fprintf(stderr, "the window ended the process with %d\n", code); });
    auto window = std::make_unique<VireonixWindow>(dataFolder + QStringLiteral("/Velk"), nullptr);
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
    MarkerListTableView* table =
        window->reviewWidget->globalMarkerList ? window->reviewWidget->globalMarkerList->getMarkerListView() : nullptr;
    if (!table || !waitUntil([&] { return table->getModel()->rowCount() >= markers; }, 180000))
        return fail("the marker list did not show the markers");
    rest();
    auto* plot = page->findChild<VireonixEEGPlot*>(QStringLiteral("eegPlot"));
    if (!plot)
        return fail("no EEG plot");
    plot->canvas()->setFocus(Qt::OtherFocusReason);
    if (!waitUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }, 10000))
        return fail("the window is not on the screen");
    rest();
    const QString shot = QDir::tempPath() + QStringLiteral("/window_page_turn_bench_%1.png").arg(markers);
    std::fprintf(stderr, "%d markers: %s, %dx%d (%s); page of %d samples (%.2f s), moves %d s; picture: %s\n", markers,
                 qPrintable(QGuiApplication::platformName()), window->width(), window->height(),
                 window->isVisible() ? "shown" : "hidden", page->pageSampleCount(), plot->getVisibleSeconds(),
                 page->pageMoveSeconds(), qPrintable(shot));

    std::vector<double> whole, plain;
    int wrong = 0;
    qint64 shownNs = -1;
    QObject::connect(page, &VireonixEEGPlotWidget::sig_updatePlotMarkers, [&] { shownNs = drawClock()->clock.nsecsElapsed(); });
    // The first turns read the recording and the markers of new stretches: not timed.
    for (int i = -5; i < pages; ++i) {
        const pt::ptime before = plot->beginTime;
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : plot->canvas();
        if (i == 0 && target != plot->canvas())
            std::fprintf(stderr, "the keys go to %s (%s)\n", target->metaObject()->className(),
                         qPrintable(target->objectName()));
        const double ms = turnMs(target, [&] { return plot->beginTime != before && !page->isRequestActive; });
        if (i < 0)
            continue;
        if (ms < 0 || plot->beginTime == before)
            ++wrong;
        else
            whole.push_back(ms);
        if (qEnvironmentVariableIsSet("VX_TURN_DEBUG"))
            std::fprintf(stderr, "turn %d: %.2f ms%s (page shown %.2f, first paint %.2f ms, %d draws)\n", i, ms,
                         plot->beginTime == before ? ", the same page" : "", (shownNs - lastPressNs) / 1e6,
                         (drawClock()->firstPaintNs - lastPressNs) / 1e6, drawClock()->draws);
    }
    window->grab().save(shot);

    // The plain painter on the same display, at the same size, with the window's page.
    const int samples = page->pageSampleCount();
    const std::vector<std::vector<float>> plainPages = cutPages(plainSamples, samples);
    if (plainPages.empty())
        return fail("no page for the baseline");
    window->hide(); // nothing of it can cover the plain window
    PlainPage plainWindow(plainPages, samples, plot->getVisibleSeconds());
    plainWindow.setGeometry(0, 0, kWidth, kHeight);
    plainWindow.show();
    plainWindow.activateWindow();
    plainWindow.setFocus();
    if (!waitUntil([&] { return plainWindow.windowHandle() && plainWindow.windowHandle()->isExposed(); }, 10000))
        return fail("the plain window is not on the screen");
    rest();
    for (int i = -5; i < pages; ++i) {
        const int before = plainWindow.page;
        const double ms = turnMs(&plainWindow, [&] { return plainWindow.page != before; });
        if (i >= 0 && ms >= 0)
            plain.push_back(ms);
    }
    const vx::test::LatencyFigures w = vx::test::latencyFigures(whole), p = vx::test::latencyFigures(plain);
    std::printf("figures %.3f %.3f %.3f %.3f %d %d\n", w.p50, w.p95, p.p50, p.p95, samples, wrong);
    std::fflush(stdout);
    window.reset();
    return 0;
}

struct Figures
{
    double wholeP50 = 0, wholeP95 = 0, plainP50 = 0, plainP95 = 0;
    int samples = 0, wrong = 0;
};

bool runChild(const QStringList& args, Figures& f)
{
    const QList<QByteArray> v = windowbench::measuringProcessFigures(args, 1800000);
    if (v.isEmpty())
        return false;
    f.wholeP50 = v.value(1).toDouble();
    f.wholeP95 = v.value(2).toDouble();
    f.plainP50 = v.value(3).toDouble();
    f.plainP95 = v.value(4).toDouble();
    f.samples = v.value(5).toInt();
    f.wrong = v.value(6).toInt();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(windowbench::quietLog);
    skipOpenGlIntegration();
    if (argc == 8 && qstrcmp(argv[1], "--measure") == 0) {
        DrawClock app(argc, argv);
        app.clock.start();
        vx::setFailureBoxMode(vx::FailureBoxMode::Log);
        return measure(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), atoi(argv[4]), atoi(argv[5]),
                       atoi(argv[6]), atoi(argv[7]));
    }
    windowbench::OwnDisplay display(kWidth, kHeight);
    vx::test::TempDataFolder folder;
    QApplication app(argc, argv);
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pages = argc > 1 ? std::max(10, atoi(argv[1])) : 200;
    writeCommonConfigDefaults(*openCommonSettings(QString::fromLatin1(kCommonConfigName)));

    QString error;
    const QString file = vx::fixture::generateImplantEdf(folder.filePath(QStringLiteral("fixtures")), 24.0, error);
    Recording first;
    if (file.isEmpty())
        return fail("cannot generate the recording", error);
    if (!windowbench::readRecording(file, first, error))
        return fail("DataIF::openFile", error);
    // A recording for each patient: a copy under another name (file paths are unique).
    std::vector<Recording> recordings(2, first);
    recordings[1].file = QFileInfo(file).absolutePath() + QStringLiteral("/copy_") + QFileInfo(file).fileName();
    if (!QFile::copy(file, recordings[1].file))
        return fail("cannot copy the recording", recordings[1].file);

    vx::test::WatchedDatabase db;
    if (!db.create(vx::test::Backend::Firebird, error))
        return fail("database", error);
    vx::test::writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)), vx::test::kAllMarkersVisibleSettings);
    writeViewerConfigDefaults();
    const int counts[] = {10000, 100000};
    int patients[2] = {}, plugins[2] = {};
    for (int i = 0; i < 2; ++i)
        if (!windowbench::addPatient(db, QStringLiteral("Turn%1").arg(i), recordings[static_cast<size_t>(i)], counts[i],
                                     patients[i], plugins[i], error))
            return fail("patients", error);
    windowbench::addConfiguredHost(db);
    windowbench::configureDatabaseFile(db.firebirdFile());

    Figures f[2];
    for (int i = 0; i < 2; ++i)
        if (!runChild({folder.dataFolder(), recordings[static_cast<size_t>(i)].file, QString::number(patients[i]),
                       QString::number(plugins[i]), QString::number(counts[i]), QString::number(pages)},
                      f[i]))
            return fail("a page-turn run failed", QString::number(counts[i]));

    std::printf("Right key until the X server has drawn and the window rests (%s, %dx%d), %d pages of %d samples, "
                "trends and marker list showing%s\n",
                qPrintable(QGuiApplication::platformName()), kWidth, kHeight, pages, f[0].samples,
                serverWaited() ? "" : " (no X round trip: timed to the flush)");
    bool met = true;
    for (int i = 0; i < 2; ++i) {
        const double ratio = f[i].plainP95 > 0 ? f[i].wholeP95 / f[i].plainP95 : 0.0;
        std::printf("  %6d markers: whole window p50 %6.2f ms p95 %6.2f ms | plain QPainter window p50 %6.2f ms p95 "
                    "%6.2f ms | ratio p95 %.2f\n",
                    counts[i], f[i].wholeP50, f[i].wholeP95, f[i].plainP50, f[i].plainP95, ratio);
        if (f[i].wrong > 0)
            std::printf("  %d turns did not show the next page\n", f[i].wrong);
        met = met && f[i].wrong == 0 && f[i].wholeP95 < 6.0 && ratio <= 2.0;
    }
    std::printf("  goal p95 < 6 ms and at most 2x the plain window at both: %s\n", met ? "met" : "missed");
    return f[0].wrong + f[1].wrong > 0 ? 1 : 0;
}
