// The global time plot offscreen at 1280 x 60 over loaded watchers, on embedded Firebird with a
// generated patient of six months (hourly files with gaps, 100,000 markers): init to the drawn
// canvas, then 200 wheel, page and drag steps each to the repainted canvas (p50, p95). Beside
// them, on the same rows: one plain bound select of the files and one of the markers drawn with
// QPainter into an image of the canvas size (for init), and the markers copied from the watcher
// and drawn so (for a step).
// Then the aEEG, background-frequency, hypnogram and marker plots at 1280 px over a generated
// patient of four weeks (series as the worker and the sleep staging store them, sleep bouts,
// nocturnal sleeps, 20,000 markers and patterns): the 7-day window loaded and drawn, then paging
// through the four weeks at the 7-day, 1-day and 3-hour levels (p50, p95 per plot and level).
// Beside them the window's rows by one plain bound select, decoded and drawn with QPainter into
// an image of the canvas size.
// Built as TrendingWidgetBench (or run with "widget"): the trending widget offscreen at 1280 x 600
// in the form's tree over the same patient of 30 days, paging through them forwards and back at
// the 7-day, 1-day and 3-hour levels: per page the time from the press of the page button to the
// repainted widget (p50, p95), beside the plain baselines of the four plots for the same window
// summed, and the result readers' loads of the window alone.
//
//   TrendPlotsBench [steps, default 200 | plots: the four plots only | widget: the trending widget]
#include "MarkersTestSupport.h"
#include "TrendingWidgetTree.h"

#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>
#include <testsupport/LatencyFigures.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Has to stay a multiple of 10,000: the insert loop writes whole chunks of that size, and the wait
// for the watcher compares with this number exactly. With 15,000 it would store 20,000 rows and
// the wait would run into its limit.
constexpr int MarkerRows = 100000;
constexpr int CanvasWidth = 1280;
constexpr int CanvasHeight = 60;

// Nanoseconds divided into a double keep the fraction, so 1,500,000 ns gives 1.5 ms and steps
// below a millisecond still count. The timer runs on, so it can be read again.
double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Files and markers drawn as the plot draws them: blocks, ticks (one per column), the bar.
void drawPlain(QImage& image, const std::vector<QRectF>& blocks, const std::vector<double>& tickXs,
               const std::vector<QColor>& colors, double lo, double hi)
{
    // The fill also wipes the previous round, because the callers hand in the same image again and
    // again.
    image.fill(QColor(225, 225, 225));
    QPainter p(&image);
    // Pixels per axis unit; hi must lie above lo. Both come from the plot's own axis, so plain
    // drawing and plot cover the same range.
    const double sx = CanvasWidth / (hi - lo);
    // Height of one row. At 60 px it is 26.67 px: blocks fill about y 6.7 to 33.3 and ticks 33.3
    // to 60, leaving a strip of a quarter row at the top.
    const double sy = CanvasHeight / 2.25;
    for (const QRectF& b : blocks)
        p.fillRect(QRectF((b.left() - lo) * sx, CanvasHeight - 2 * sy, b.width() * sx, sy), QColor(190, 190, 190));
    // A start value no real column takes, so the first marker is drawn even in column 0.
    int last = INT_MIN;
    for (size_t i = 0; i < tickXs.size(); ++i) {
        // Compared with the previous marker's column only, so tickXs has to be ascending to get
        // one tick per column. The first marker of a column gives the colour. With 182 days across
        // 1280 px, about 78 markers share a column and cost one fill together.
        const int column = static_cast<int>((tickXs[i] - lo) * sx);
        if (column == last)
            continue;
        last = column;
        p.fillRect(QRectF(column, CanvasHeight - sy, 1, sy), colors[i]);
    }
}

// Fills the database first and connects the watchers afterwards, then times plot and baselines one
// after the other in the same process. Returns 1 as soon as setup or an init fails, otherwise 0,
// whatever the timings are.
int run(int steps)
{
    // Declared ahead of the database, so it is destroyed after it.
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    // The text in skip wins over the one in error when it is set. Either way the run ends with 1,
    // so a backend that cannot be used here counts as a failure.
    if (!db.create(Backend::Firebird, error, &skip)) {
        std::printf("database failed: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return 1;
    }
    // Written before a watcher or plot exists, so settings that are read on construction are
    // already in place.
    writeFile(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")),
              "[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Approved=true\nRatingFilters\\Rejected=true\n"
              "RatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\nTypeFilters=All types\n"
              "PageMovementSettings\\globalAreaPercentMovementValue=90\n");
    // Neither on the hour nor on a whole second: files and markers inherit the 37:12.500, so axis
    // positions do not fall on round values by luck.
    const pt::ptime begin = pt::time_from_string("2026-01-05 14:37:12.500");
    const pt::ptime end = begin + pt::hours(24 * 182);
    const int patient = db.addPatient(QStringLiteral("Bench"), QStringLiteral("2026-01-01 00:00:00"));
    const int session = db.addSession(patient, QStringLiteral("VireonixPlugin"), toTimeStampText(begin),
                                      toTimeStampText(end - pt::hours(30)), toTimeStampText(end));
    // Hourly files of 1.28-s records at 207.03125 Hz as the file manager registers them; every
    // 7th hour and every 10th day missing.
    QList<QList<QVariant>> fileRows;
    int fileCount = 0;
    for (pt::ptime t = begin; t < end; t += pt::hours(1)) {
        // Counted from begin, not from the clock. Hours 3, 10 and 17 drop out, and day 9 drops out
        // whole as hours 216 to 239.
        const long hour = (t - begin).hours();
        if (hour % 7 == 3 || (hour / 24) % 10 == 9)
            continue;
        // The counter moves on only for hours that are kept, so the paths are numbered without
        // gaps and fileCount ends as the number of rows the watcher has to deliver. At 6625/32 Hz
        // the 745312 samples last about 2.4 ms less than an hour, so neighbouring files almost
        // touch.
        fileRows.append(QList<QVariant>{patient, QStringLiteral("/cache/bench/%1.edf").arg(fileCount++),
                                        toTimeStampText(t), QStringLiteral("EEG"), QStringLiteral("6625/32"), 745312,
                                        QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"),
                                        QStringLiteral("KX_C,KX_C"), 2, 2, 0});
    }
    // Columns and row values are paired by position: a column added or moved here needs the same
    // change in each row above.
    if (!db.connection().executeInsertBatch(
            QStringLiteral("vireonix_fileassociations"),
            {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
             "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
            fileRows, error)) {
        std::printf("file rows failed: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    // Looked up by name, since the id belongs to the database and is not known here.
    const int type = db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                              {QStringLiteral("Seizure-Vireonix")})
                         .toInt();
    // 15,724,800 s over 100,000 markers is 157.248 s. That is longer than the 20 s of a marker, so
    // markers do not overlap and each gets its own begin second. The cast keeps the division from
    // dropping the fraction.
    const double spacing = static_cast<double>((end - begin).total_seconds()) / MarkerRows;
    for (int chunk = 0; chunk < MarkerRows; chunk += 10000) {
        // Rebuilt for each chunk, so no more than 10,000 rows are held as variants at a time.
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < chunk + 10000; ++i) {
            const pt::ptime at = begin + pt::seconds(static_cast<long>(i * spacing));
            // The rating i % 4 cycles through 0 to 3, so the four values occur equally often.
            rows.append(QList<QVariant>{type, 0, session, toTimeStampText(at), toTimeStampText(at + pt::seconds(20)),
                                        QStringLiteral(""), 1, 0, 0, i % 4, QStringLiteral("2026-01-01 00:00:00"),
                                        QStringLiteral(""), QStringLiteral("")});
        }
        if (!db.connection().executeInsertBatch(
                QStringLiteral("vireonix_markers"),
                {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                 "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                rows, error)) {
            std::printf("marker rows failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }

    // Both recorders are declared ahead of the watchers that are given them, so they are destroyed
    // after them.
    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    // The patient is chosen after the watchers are connected; the loads that the wait below looks
    // for start from here.
    emit watchers.base.sessions()->sig_setPatientID(patient);
    // All three conditions must hold at once, or loading still under way would run into the
    // timings. The sizes are compared for equality, so rows too many end in the limit just as rows
    // too few do.
    if (!waitUntil([&] {
            return w->getMarkers().size() == size_t(MarkerRows) &&
                   watchers.base.patients()->getPatientFiles(patient).size() == size_t(fileCount) &&
                   !watchers.base.sessions()->getProcessedEndTime().is_special();
        }, 180000)) {
        std::printf("the watchers did not load the patient\n");
        return 1;
    }
    settle(1000);
    std::printf("patient: %d files, %d markers over 182 days\n", fileCount, MarkerRows);

    // Nothing here connects the combo box or the buttons to the plot. It gets only the host, so it
    // has to find them there, and they are created and named before it.
    QWidget host;
    host.resize(CanvasWidth, CanvasHeight);
    auto* zoom = new QComboBox(&host);
    zoom->setObjectName(QStringLiteral("globalTimeZoomDropDown"));
    zoom->addItems({"12 months", "6 months", "3 months", "2 months", "4 weeks", "2 weeks", "1 week"});
    auto* left = new QPushButton(&host);
    left->setObjectName(QStringLiteral("globalTimeLeftBtn"));
    auto* right = new QPushButton(&host);
    right->setObjectName(QStringLiteral("globalTimeRightBtn"));
    auto* plot = new VireonixPlotGlobalTime(&host);
    plot->setGeometry(0, 0, CanvasWidth, CanvasHeight);
    host.show();
    // Delivers the pending show and resize events, so the first timed init does not pay for them.
    QApplication::processEvents();
    // The recording's range and the patient are in place before the first init, which takes
    // neither as an argument.
    plot->recordingBegin = begin;
    plot->recordingEnd = end;
    plot->setPatient(db.args(), patient);

    // init to the drawn canvas: the first, then four more over the reused items.
    std::vector<double> inits;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        // The axis update counts as part of init, since the canvas is not ready to be drawn
        // without it. The short circuit leaves it out when init fails.
        if (!plot->init(w, watchers.base.sleeps()) || !plot->updateScaleDivX()) {
            std::printf("init failed\n");
            return 1;
        }
        // Done in the first round only, so its cost goes into inits.front(), which is printed
        // separately as the first init.
        if (i == 0)
            plot->addGlobalTimePlotEditorShape();
        // repaint() draws before it returns, whereas update() would merely queue the drawing and
        // leave it out of the measured time.
        plot->canvas()->repaint();
        inits.push_back(msSince(t));
    }
    // Read after the inits, when the axes have taken their share of the widget. The image and the
    // mouse positions below are derived from it.
    const QSize canvasSize = plot->canvas()->size();

    // Baseline of init: one plain bound select each, drawn with QPainter.
    std::vector<double> plainInits;
    // Allocated outside the timer, so the baseline pays for filling and drawing but not for the
    // memory.
    QImage image(canvasSize, QImage::Format_RGB32);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        std::vector<s_fileInfo> files;
        QSqlQuery fq(db.connection().database);
        // Has to be set before the query runs. The driver then need not keep rows that were
        // already read.
        fq.setForwardOnly(true);
        // The generated rows carry calculationState 2, so the condition lets them all through and
        // the baseline reads as many files as were registered.
        fq.prepare(QStringLiteral("SELECT startTime, samplingRate, numberOfSamples FROM vireonix_fileassociations "
                                  "WHERE patientID = ? AND calculationState <> 3 ORDER BY startTime"));
        fq.addBindValue(patient);
        fq.exec();
        while (fq.next()) {
            s_fileInfo f;
            f.startTime = pt::time_from_string(fq.value(0).toString().toStdString());
            // "6625/32" becomes the fraction 6625 over 32. A rate without a slash gives an empty
            // second part, which converts to 0 and is raised to 1, so "200" would be 200/1 instead
            // of a division by zero.
            const QStringList rate = fq.value(1).toString().split(QLatin1Char('/'));
            f.samplingRate = Rational::Rational<int>(rate.value(0).toInt(), std::max(1, rate.value(1).toInt()));
            f.numberOfSamples = fq.value(2).toInt();
            files.push_back(f);
        }
        QSqlQuery mq(db.connection().database);
        mq.setForwardOnly(true);
        // The ordering is needed by drawPlain, which recognises a shared column only between
        // neighbours.
        mq.prepare(QStringLiteral("SELECT m.beginTime, t.color FROM vireonix_markers AS m JOIN vireonix_markerTypes AS "
                                  "t ON m.markertypeid = t.markertypeid WHERE m.sessionWorkUpId = ? AND m.deleted = 0 "
                                  "ORDER BY m.beginTime"));
        mq.addBindValue(session);
        mq.exec();
        std::vector<double> xs;
        std::vector<QColor> colors;
        while (mq.next()) {
            // Takes the plot's own hour offset, so these positions are on the same axis as the
            // bounds read from the plot below.
            xs.push_back(trendaxis::axisValue(begin, plot->globalHourOffset,
                                              pt::time_from_string(mq.value(0).toString().toStdString())));
            // The colour is stored as text such as "255,0,0". value() returns an empty string past
            // the end of the list, so a part left out counts as 0.
            const QStringList c = mq.value(1).toString().split(QLatin1Char(','));
            colors.emplace_back(c.value(0).toInt(), c.value(1).toInt(), c.value(2).toInt());
        }
        const auto blocks = trendaxis::mergedFileBlocks(files, begin, plot->globalHourOffset);
        const QwtScaleDiv div = plot->axisScaleDiv(QwtPlot::xBottom);
        drawPlain(image, blocks, xs, colors, div.lowerBound(), div.upperBound());
        plainInits.push_back(msSince(t));
    }

    // Steps: wheel in and out, page right and left, drag; each to the repainted canvas.
    QWidget* canvas = plot->canvas();
    std::vector<double> stepMs;
    // A quarter down a 60 px canvas is y 15, which falls into the row of file blocks, above the
    // marker ticks.
    const QPoint mid(canvasSize.width() / 2, canvasSize.height() / 4);
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        // Of each five steps two are wheel turns, one is a page and two are drags. Every second
        // group reverses wheel and page: steps 0 and 1 turn one way and step 2 pages right, steps
        // 5 and 6 turn back and step 7 pages left, so the view keeps moving without running off to
        // one end.
        switch (i % 5) {
        case 0:
        case 1: {
            // 120 is one notch of an ordinary mouse wheel in Qt's eighths of a degree.
            const int dy = (i / 5) % 2 == 0 ? 120 : -120;
            // Sent to the plot, not to its canvas, so the canvas point is mapped into the plot's
            // coordinates first and from there to the screen.
            QWheelEvent e(QPointF(canvas->mapTo(plot, mid)), QPointF(plot->mapToGlobal(canvas->mapTo(plot, mid))),
                          QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &e);
            break;
        }
        // click() runs the connected slots before it returns, so the paging is inside the timed
        // span.
        case 2:
            ((i / 5) % 2 == 0 ? right : left)->click();
            break;
        default: {
            // Odd steps drag 220 px to the right and even ones 140 px to the left: step 3 goes to
            // 420, step 4 to 60.
            const QPoint from(200, canvasSize.height() / 4), to(i % 2 ? 420 : 60, canvasSize.height() / 4);
            QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &press);
            // Follows Qt's convention for moves: no button caused the event, while the left one is
            // reported as held. A handler that tests buttons() for a drag needs the latter.
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
            // The reverse of the press: the left button caused the event and is no longer among
            // those held.
            QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &release);
            break;
        }
        }
        // Forces one complete drawing per step, even where a handler has only queued an update or
        // changed nothing.
        canvas->repaint();
        stepMs.push_back(msSince(t));
    }

    // Baseline of a step: the markers copied from the watcher and drawn so.
    std::vector<double> plainSteps;
    // Fetched and merged once, outside the timer, because the steps do not change the files. The
    // baseline of a step is therefore the markers and the drawing alone.
    const std::vector<s_fileInfo> files = watchers.base.patients()->getPatientFileList(patient, true, true);
    const auto blocks = trendaxis::mergedFileBlocks(files, begin, plot->globalHourOffset);
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        const MarkerVector markers = w->getMarkers();
        std::vector<double> xs;
        std::vector<QColor> colors;
        xs.reserve(markers.size());
        colors.reserve(markers.size());
        for (const s_MarkerResult& m : markers) {
            xs.push_back(trendaxis::axisValue(begin, plot->globalHourOffset, m.beginTimePoint));
            colors.push_back(m.color);
        }
        // The plot no longer moves, so every round draws the range that the last step left behind.
        const QwtScaleDiv div = plot->axisScaleDiv(QwtPlot::xBottom);
        drawPlain(image, blocks, xs, colors, div.lowerBound(), div.upperBound());
        plainSteps.push_back(msSince(t));
    }

    const LatencyFigures init = latencyFigures(inits), plainInit = latencyFigures(plainInits);
    const LatencyFigures step = latencyFigures(stepMs), plainStep = latencyFigures(plainSteps);
    // The ratio sets median against median: 30 ms against a baseline of 40 ms prints 0.75x. The
    // targets are only printed; missing one does not change the return value.
    std::printf("init to the drawn canvas: first %.1f ms, p50 %.1f ms, p95 %.1f ms; baseline (plain selects, "
                "QPainter): p50 %.1f ms -> %.2fx (target <= 1x)\n",
                inits.front(), init.p50, init.p95, plainInit.p50, init.p50 / plainInit.p50);
    std::printf("%d steps (wheel, page, drag) to the repainted canvas: p50 %.2f ms, p95 %.2f ms; baseline (watcher "
                "copy, QPainter): p50 %.2f ms, p95 %.2f ms -> p50 %.2fx (target <= 2x)\n",
                steps, step.p50, step.p95, plainStep.p50, plainStep.p95, step.p50 / plainStep.p50);
    // Deleted while the combo box and the buttons are still alive. The plot takes itself off the
    // host's list of children, so the host does not delete it again; on the early return above the
    // host does it.
    delete plot;
    return 0;
}

// ---- The aEEG, background-frequency, hypnogram and marker plots over four weeks ----

constexpr int PlotHeight = 120;
// Over 28 days one marker every 134.4 s, over 30 days one every 144 s.
constexpr int PlotMarkers = 18000;
// One ninth of the markers, so without a shift every pattern would begin together with a marker.
constexpr int PlotPatterns = 2000;
// Values per second with both margins counted: lower and upper alternate, so one pair covers two
// seconds.
constexpr double AEEGRate = 1.0;        // the worker's rate at 0.5 s per cycle
// One column of 20 cells per 15 s, which is 40,320 columns in a 7-day window and 720 in a 3-hour
// one.
constexpr double BgRate = 1.0 / 15.0;   // the worker's background-frequency rate at 0.5 s per cycle
// One epoch per 30 s, 2,880 a day.
constexpr double SleepRate = 1.0 / 30.0;

// The ISO text has a T in the middle and six decimals if there is a fraction. Cutting at 23
// characters leaves milliseconds: 2026-01-05T14:37:12.500000 becomes 2026-01-05 14:37:12.500. A
// time on a whole second has 19 characters and stays as it is.
QString stamp(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(23);
}

// A series as the stores write it (records of spr samples, channels interleaved), in batches.
bool storeSeries(WatchedDatabase& db, int session, const QString& table, const QString& kind, const QString& labels,
                 double rate, double scaling, int spr, const QString& type, int channels, const std::vector<quint16>& raw,
                 const pt::ptime& start, QString& error)
{
    TimeSeriesDatabaseInterface writer;
    writer.configure(&db.connection(), table, session, kind, true);
    // The description of the series goes in ahead of its records. The records are then inserted
    // directly, so rate, scaling and spr given here must match the bytes built below.
    if (!writer.addMetaData(start, labels, rate, scaling, 0, 0, spr, type, 0, 1, kind, error))
        return false;
    // Decides on two bytes or one per value. Any other type name, "uint8" and "int8" here, stores
    // the low byte alone.
    const bool wide = type == QLatin1String("unsigned short");
    const size_t perRecord = static_cast<size_t>(spr) * channels;
    QList<QList<QVariant>> rows;
    // Record numbers start at 1; plainSamples subtracts the 1 again to get back to sample
    // positions.
    int k = 1;
    // The last record may be short: 2,419,200 aEEG values at 3,000 per record give 806 full
    // records and one of 1,200.
    for (size_t from = 0; from < raw.size(); from += perRecord, ++k) {
        QByteArray blob;
        for (size_t i = from; i < std::min(raw.size(), from + perRecord); ++i) {
            // Low byte first, so 0x1234 is stored as 34 12. plainSamples puts the two together in
            // the same order.
            blob.append(static_cast<char>(raw[i] & 0xff));
            if (wide)
                blob.append(static_cast<char>(raw[i] >> 8));
        }
        rows.append(QList<QVariant>{session, k, blob});
        // Written in batches of 200, so the encoded series is not held a second time in full.
        if (rows.size() == 200) {
            if (!db.connection().executeInsertBatch(table, {"sessionWorkUpID", "timeIdx", "result"}, rows, error))
                return false;
            rows.clear();
        }
    }
    // If the number of records is a multiple of 200 nothing is left over, and that counts as
    // success rather than as an empty insert.
    return rows.isEmpty() || db.connection().executeInsertBatch(table, {"sessionWorkUpID", "timeIdx", "result"}, rows, error);
}

// The stored values of records covering [first, last) samples by one plain bound select.
std::vector<double> plainSamples(WatchedDatabase& db, const QString& table, int session, qint64 first, qint64 last,
                                 int spr, int channels, int width, double scaling, bool isSigned)
{
    // Channels come out interleaved, so the size is samples times channels. Callers derive the
    // time from the position alone, which works because the series are stored without a gap
    // between records.
    std::vector<double> out;
    if (last <= first)
        return out;
    QSqlQuery q(db.connection().database);
    q.setForwardOnly(true);
    // A table name cannot be bound as a value, hence the concatenation; the callers pass fixed
    // names.
    q.prepare(QStringLiteral("SELECT timeIdx, result FROM ") + table +
              QStringLiteral(" WHERE sessionWorkUpID = ? AND timeIdx BETWEEN ? AND ? ORDER BY timeIdx"));
    q.addBindValue(session);
    // Sample positions to record numbers, both ends inclusive. For samples 86,400 up to but not
    // including 172,801 at 3,000 per record this gives 29 and 58. Subtracting 1 from last keeps a
    // range that ends on a record border from fetching the next record.
    q.addBindValue(static_cast<int>(first / spr) + 1);
    q.addBindValue(static_cast<int>((last - 1) / spr) + 1);
    q.exec();
    out.reserve(static_cast<size_t>((last - first) * channels));
    while (q.next()) {
        // Position of the record's first sample in the whole series: record 29 at 3,000 samples
        // starts at 84,000.
        const qint64 base = (q.value(0).toLongLong() - 1) * spr;
        const QByteArray blob = q.value(1).toByteArray();
        // Taken from the length of the blob and not from spr, so a short last record is not read
        // past its end.
        const int samples = blob.size() / (channels * width);
        for (int s = 0; s < samples; ++s) {
            const qint64 index = base + s;
            // The first and last record usually reach beyond the range; their surplus samples are
            // dropped here.
            if (index < first || index >= last)
                continue;
            for (int c = 0; c < channels; ++c) {
                const char* p = blob.constData() + (s * channels + c) * width;
                // The bytes pass through quint8 because char may be signed: a low byte of 0xff
                // would otherwise extend to -1 and overwrite the high byte. In the signed case
                // that very reading is wanted, so 0xff comes out as -1.
                double v = width == 2 ? static_cast<quint16>(static_cast<quint8>(p[0]) | (static_cast<quint8>(p[1]) << 8))
                                      : (isSigned ? static_cast<double>(static_cast<qint8>(p[0]))
                                                  : static_cast<double>(static_cast<quint8>(p[0])));
                out.push_back(v * scaling);
            }
        }
    }
    return out;
}

// Ties a plot to its baseline so that both benches can loop over the four. make returns a plot
// owned by the widget passed in. The baselines capture locals of runTrendPlots by reference, so a
// case must not be used after that function has returned.
struct PlotCase
{
    const char* name;
    std::vector<int> kinds; // what the plot's reader loads per window
    std::function<VireonixPlotBase*(QWidget*)> make;
    // Baseline of one window [from, to) drawn into image (axis lo .. hi).
    std::function<void(QImage&, const pt::ptime&, const pt::ptime&, double, double)> plain;
};

// Declared ahead because runTrendPlots calls it with its own database, watchers and cases.
int runTrendingWidget(WatchedDatabase& db, DBMarkersWatcher* w, DBNocturnalSleepsWatcher* sleeps, int patient,
                      const pt::ptime& begin, const pt::ptime& end, const std::vector<PlotCase>& cases);

// The four plots over four weeks, or with widget the trending widget over 30 days.
int runTrendPlots(bool widget)
{
    TempDataFolder folder;
    WatchedDatabase db;
    QString error, skip;
    if (!db.create(Backend::Firebird, error, &skip)) {
        std::printf("database failed: %s\n", (skip.isEmpty() ? error : skip).toLocal8Bit().constData());
        return 1;
    }
    writeFile(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")),
              "[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Approved=true\nRatingFilters\\Rejected=true\n"
              "RatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\nTypeFilters=All types\n");
    const pt::ptime begin = pt::time_from_string("2026-02-02 09:00:00");
    const int days = widget ? 30 : 28;
    const pt::ptime end = begin + pt::hours(24 * days);
    // 2,419,200 s for 28 days and 2,592,000 s for 30; the lengths of the three series follow from
    // it.
    const qint64 span = (end - begin).total_seconds();
    const int patient = db.addPatient(QStringLiteral("Four weeks"), QStringLiteral("2026-01-01 00:00:00"));
    // Two sessions share the data: this one takes aEEG, background frequency, markers and
    // patterns, the next one the sleep stages and nights. The marker baseline therefore asks for
    // both.
    const int plugin = db.addSession(patient, QStringLiteral("VireonixPlugin"), stamp(begin), stamp(end), stamp(end));
    const int somno = db.addSession(patient, QStringLiteral("Somnograph"), stamp(begin), stamp(end), stamp(end));
    QList<QList<QVariant>> fileRows;
    // Unlike in run, no hour is left out, so there are 24 files a day.
    for (pt::ptime t = begin; t < end; t += pt::hours(1))
        fileRows.append(QList<QVariant>{patient, QStringLiteral("/cache/weeks/%1.edf").arg(fileRows.size()), stamp(t),
                                        QStringLiteral("EEG"), QStringLiteral("6625/32"), 745312,
                                        QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"),
                                        QStringLiteral("KX_C,KX_C"), 2, 2, 0});
    if (!db.connection().executeInsertBatch(
            QStringLiteral("vireonix_fileassociations"),
            {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
             "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
            fileRows, error)) {
        std::printf("file rows failed: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    // aEEG: lower and upper margin per interval, slowly varying, in the plot's unit.
    const double aeegScaling = 30.0 / 65535.0;
    std::vector<quint16> aeeg(static_cast<size_t>(span * AEEGRate));
    for (size_t i = 0; i < aeeg.size(); ++i) {
        // The integer division gives both values of a pair the same time, so lower and upper
        // margin belong together.
        const double t = static_cast<double>(i / 2);
        const double lower = 6 + 3 * std::sin(t / 900.0);
        // The logarithm gets 10 to 56, so the upper margin lies between 10 and about 17.5, above
        // the lower one with its 3 to 9.
        const double upper = 10 * std::log10(30 + 20 * std::sin(t / 3000.0) + (i % 7));
        // Even positions are the lower margin, odd ones the upper. Dividing by the scaling spreads
        // 0 to 30 over the 16 bits: a margin of 6 is stored as 13,107 and read back as 6.
        aeeg[i] = static_cast<quint16>(std::lround((i % 2 ? upper : lower) / aeegScaling));
    }
    // Background frequency: 20 cells per column, delta, theta, alpha, beta from the bottom.
    const size_t bgColumns = static_cast<size_t>(span * BgRate);
    std::vector<quint16> bg;
    bg.reserve(bgColumns * 20);
    for (size_t j = 0; j < bgColumns; ++j) {
        // The three lower bands reach at most 8 + 7 + 4 = 19 rows, so at least one of the 20 is
        // left for the top band.
        const int d = 2 + static_cast<int>(j % 7), th = 3 + static_cast<int>(j % 5), al = 2 + static_cast<int>(j % 3);
        // Rises by one every 40 columns, which is 10 minutes, and starts over after 4. The bands
        // thus use 1-5, 6-10, 11-15 and 16-20, never share a value, and stay inside the 0 to 20 of
        // the colour map.
        const int level = static_cast<int>((j / 40) % 5);
        for (int r = 0; r < 20; ++r)
            bg.push_back(static_cast<quint16>(r < d ? 1 + level : r < d + th ? 6 + level : r < d + th + al ? 11 + level
                                                                                                        : 16 + level));
    }
    // Hypnogram: wake by day, cycling stages by night (22:00-06:00), two hours missing each day.
    const size_t epochs = static_cast<size_t>(span * SleepRate);
    std::vector<quint16> sleep(epochs);
    for (size_t e = 0; e < epochs; ++e) {
        // The hour of the clock, not the hours since begin, as day and night hang on it.
        const int hour = ((begin + pt::seconds(static_cast<long>(e * 30))).time_of_day().hours());
        int code = 0;
        if (hour == 14 || hour == 15)
            code = -1;
        else if (hour >= 22 || hour < 6)
            code = static_cast<int>((e / 20) % 5);
        // Brings the code down to one byte before it is widened: -1 becomes 255, is stored as
        // 0xff, and is read back as -1 because the baseline reads this series as signed.
        sleep[e] = static_cast<quint16>(static_cast<quint8>(static_cast<qint8>(code)));
    }
    // One label per cell from the bottom, "0-5" to "95-100"; their number has to match the 20
    // channels stored.
    QStringList bgLabels;
    for (int i = 0; i < 20; ++i)
        bgLabels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
    // The record sizes 3,000, 200 and 100 each make 50 minutes at their rates, so a 7-day window
    // touches about 202 records in each series. The first store that fails ends the chain and
    // leaves its text in error.
    if (!storeSeries(db, plugin, "vireonix_aEEGResults", "aeeg", "aeeg", AEEGRate, aeegScaling, 3000, "unsigned short",
                     1, aeeg, begin, error) ||
        !storeSeries(db, plugin, "vireonix_Freqtrend", "bg", bgLabels.join(','), BgRate, 1, 200, "uint8", 20, bg, begin,
                     error) ||
        !storeSeries(db, somno, "vireonix_sleepResults", "sleep", "sleep", SleepRate, 1, 100, "int8", 1, sleep, begin,
                     error)) {
        std::printf("series failed: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    auto typeId = [&](const char* name) {
        return db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                        {QString::fromLatin1(name)})
            .toInt();
    };
    // The order must be that of the values in markerRow.
    const QStringList fields{"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment",
                             "visible", "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                             "sleepStageUser"};
    auto markerRow = [&](int type, int session, pt::ptime from, pt::ptime to, int rating) {
        return QList<QVariant>{type, 0, session, stamp(from), stamp(to), QStringLiteral(""), 1, 0, 0, rating,
                               QStringLiteral("2026-01-01 00:00:00"), QStringLiteral(""), QStringLiteral("")};
    };
    const int seizure = typeId("Seizure-Vireonix"), thetaType = typeId("Pattern-Rhythmic-Theta"),
              nightType = typeId("Sleep-nocturnal");
    QList<QList<QVariant>> rows;
    for (int i = 0; i < PlotMarkers; ++i) {
        // Multiplied out from i rather than added up, so rounding does not pile up over the
        // recording; the cast then cuts to whole seconds.
        const pt::ptime at = begin + pt::seconds(static_cast<long>(i * (double(span) / PlotMarkers)));
        rows.append(markerRow(seizure, plugin, at, at + pt::seconds(20), i % 4));
    }
    for (int i = 0; i < PlotPatterns; ++i) {
        // The 7 s move each pattern off the marker it would otherwise start with: pattern 1 would
        // meet marker 9 at 1,209 s and now starts at 1,216 s.
        const pt::ptime at = begin + pt::seconds(static_cast<long>(i * (double(span) / PlotPatterns)) + 7);
        rows.append(markerRow(thetaType, plugin, at, at + pt::seconds(60), 0));
    }
    QList<QList<QVariant>> sleeps;
    for (int d = 0; d < days; ++d) {
        // 09:00 plus 13 h 10 min is 22:10, and seven hours later is 05:10. The night thus lies
        // within the hours that got cycling stages, and the last one ends before the recording
        // does.
        const pt::ptime onset = begin + pt::hours(24 * d + 13) + pt::minutes(10);
        // Each night is stored twice, as a marker here and as a row of nocturnal sleeps below, so
        // it counts in both conditions of the wait.
        rows.append(markerRow(nightType, somno, onset, onset + pt::hours(7), 0));
        sleeps.append(QList<QVariant>{somno, stamp(onset), stamp(onset + pt::hours(7)), 30, 60, 40, 200, 80, 0});
    }
    // mid() stops at the end of the list, so the last batch is simply shorter: 20,028 rows go in
    // as four batches of 5,000 and one of 28.
    for (int from = 0; from < rows.size(); from += 5000)
        if (!db.connection().executeInsertBatch(QStringLiteral("vireonix_markers"), fields, rows.mid(from, 5000), error)) {
            std::printf("marker rows failed: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    QList<QList<QVariant>> acns;
    {
        // The block ends the query before the next inserts use the connection.
        QSqlQuery q(db.connection().database);
        // Fetches the ids the database gave the patterns. Row i is taken for pattern i, which
        // holds as long as ids rise in the order of insertion.
        q.prepare(QStringLiteral("SELECT markerid FROM vireonix_markers WHERE markertypeid = ? ORDER BY markerid"));
        q.addBindValue(thetaType);
        q.exec();
        int i = 0;
        while (q.next()) {
            const double at = i * (double(span) / PlotPatterns) + 7;
            // The marker baseline tells patterns from markers by ACNSMT2 not being null, so it
            // needs a value here.
            acns.append(QList<QVariant>{plugin, q.value(0).toInt(), at, at + 60, 3});
            ++i;
        }
    }
    if (!db.connection().executeInsertBatch(QStringLiteral("vireonix_ACNSMarkers"),
                                            {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"}, acns,
                                            error) ||
        !db.connection().executeInsertBatch(
            QStringLiteral("vireonix_nocturnalSleeps"),
            {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"}, sleeps,
            error)) {
        std::printf("pattern or sleep rows failed: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    // Includes one marker per night; without days the count would never match.
    const size_t markerTotal = size_t(PlotMarkers + PlotPatterns + days);
    if (!waitUntil([&] {
            return w->getMarkers().size() == markerTotal && !watchers.base.sessions()->getProcessedEndTime().is_special() &&
                   watchers.base.sleeps()->getNocturnalSleeps(pt::ptime(), pt::ptime(), true).size() == size_t(days);
        }, 180000)) {
        std::printf("the watchers did not load the patient\n");
        return 1;
    }
    settle(500);
    std::printf("\npatient of %d days: aEEG %zu samples, background frequency %zu columns, %zu epochs, %d markers, "
                "%d patterns, %d sleep bouts and nights\n",
                days, aeeg.size(), bgColumns, epochs, PlotMarkers, PlotPatterns, days);

    // The baselines place their samples with this offset but get lo and hi from the plot's xOf, so
    // both have to describe the same axis.
    const double hourOffset = trendaxis::hourOffsetOf(begin);
    auto xOf = [&](const pt::ptime& t) { return trendaxis::axisValue(begin, hourOffset, t); };
    // Position of the last sample at or before t: 100 s at one column per 15 s is 6.67 and gives
    // column 6.
    auto index = [&](const pt::ptime& t, double rate) {
        return static_cast<qint64>(std::floor((t - begin).total_seconds() * rate));
    };
    QSize canvasSize;

    const std::vector<PlotCase> cases{
        {"aEEG", {ResultReader::AEEG}, [](QWidget* h) { return new VireonixAEEGPlot(h); },
         [&](QImage& img, const pt::ptime& from, const pt::ptime& to, double lo, double hi) {
             // One sample more than the window holds, so the line runs on to the right edge
             // instead of ending just before it.
             const qint64 i0 = index(from, AEEGRate), i1 = index(to, AEEGRate) + 1;
             const std::vector<double> v = plainSamples(db, "vireonix_aEEGResults", plugin, i0, i1, 3000, 1, 2,
                                                        aeegScaling, false);
             img.fill(QColor(225, 225, 225));
             QPainter p(&img);
             p.setPen(QColor(52, 59, 143));
             // Full height stands for 10 * log10(400), about 26.02, so the generated margins of up
             // to 17.5 fill two thirds of it.
             const double sx = img.width() / (hi - lo), sy = img.height() / (10 * std::log10(400.0));
             QPolygonF line;
             line.reserve(static_cast<int>(v.size()));
             // The line starts at the sample found, not at the window's edge, as flooring may put
             // it a little further left.
             const double x0 = xOf(begin) + i0 / AEEGRate;
             for (size_t i = 0; i < v.size(); ++i)
                 line << QPointF((x0 + i / AEEGRate - lo) * sx, img.height() - v[i] * sy);
             // As the margins alternate, the line zigzags between them and looks like a filled
             // band once samples are closer than a pixel.
             p.drawPolyline(line);
         }},
        {"background frequency", {ResultReader::Freqtrend}, [](QWidget* h) { return new VireonixFreqtrendPlot(h); },
         [&](QImage& img, const pt::ptime& from, const pt::ptime& to, double lo, double hi) {
             const qint64 i0 = index(from, BgRate), i1 = index(to, BgRate) + 1;
             const std::vector<double> v = plainSamples(db, "vireonix_Freqtrend", plugin, i0, i1, 200, 20, 1, 1, false);
             img.fill(QColor(225, 225, 225));
             QPainter p(&img);
             // Static, so the map is built once and just the first page drawn pays for it.
             static const ColorMap map;
             const double sx = img.width() / (hi - lo), cell = img.height() / 20.0;
             // At 1280 px and 7 days a column is about 0.03 px wide and is widened to 1 px so that
             // it shows; at 3 hours it is about 1.8 px.
             const double x0 = xOf(begin) + i0 / BgRate, w = std::max(1.0, sx / BgRate);
             for (size_t c = 0; c * 20 < v.size(); ++c) {
                 const double x = (x0 + c / BgRate - lo) * sx;
                 // Joins neighbouring cells of the same value into one rectangle. A column of four
                 // bands then takes four fills instead of 20. e is the first cell past the run,
                 // and row 0 is at the bottom, hence the subtraction from the height.
                 int r = 0;
                 while (r < 20) {
                     int e = r;
                     while (e < 20 && v[c * 20 + e] == v[c * 20 + r])
                         ++e;
                     p.fillRect(QRectF(x, img.height() - e * cell, w, (e - r) * cell),
                                QColor(map.rgb(QwtInterval(0, 20), v[c * 20 + r])));
                     r = e;
                 }
             }
         }},
        {"hypnogram", {ResultReader::Hypnogram, ResultReader::SleepMarkers, ResultReader::NocturnalSleeps},
         [](QWidget* h) { return new VireonixHypnogram(h); },
         [&](QImage& img, const pt::ptime& from, const pt::ptime& to, double lo, double hi) {
             // No extra sample here, unlike for the aEEG: an epoch is drawn with its full length
             // and so reaches the edge by itself.
             const qint64 i0 = index(from, SleepRate), i1 = index(to, SleepRate);
             const std::vector<double> v =
                 plainSamples(db, "vireonix_sleepResults", somno, i0, i1, 100, 1, 1, 1, true);
             img.fill(QColor(225, 225, 225));
             QPainter p(&img);
             p.setPen(Qt::black);
             const double sx = img.width() / (hi - lo), sy = img.height() / 6.0;
             const double x0 = xOf(begin) + i0 / SleepRate;
             QPolygonF run;
             // Runs one round past the end on purpose: that round gets y = -1 and draws the run
             // still open.
             for (size_t i = 0; i <= v.size(); ++i) {
                 const double y = i < v.size() ? VireonixHypnogram::stageY(v[i]) : -1;
                 // A negative height breaks the line, so the curve has a gap there instead of a
                 // line across it.
                 if (y < 0) {
                     if (run.size() > 1)
                         p.drawPolyline(run);
                     run.clear();
                     continue;
                 }
                 const double xa = (x0 + i / SleepRate - lo) * sx, yy = img.height() - (y + 1) * sy;
                 // Two points at the same height per epoch make a level step; joining it to the
                 // next epoch's first point gives the vertical edge.
                 run << QPointF(xa, yy) << QPointF(xa + sx / SleepRate, yy);
             }
         }},
        {"markers", {ResultReader::Markers, ResultReader::Patterns}, [](QWidget* h) { return new VireonixMarkerPlot(h); },
         [&](QImage& img, const pt::ptime& from, const pt::ptime& to, double lo, double hi) {
             QSqlQuery q(db.connection().database);
             q.setForwardOnly(true);
             // The left join keeps markers without a pattern row and leaves ACNSMT2 null for them.
             // The time condition is overlap, so a marker that began before the window but reaches
             // into it is included.
             q.prepare(QStringLiteral(
                 "SELECT m.beginTime, m.endTime, t.color, a.ACNSMT2 FROM vireonix_markers AS m JOIN vireonix_markerTypes "
                 "AS t ON m.markertypeid = t.markertypeid LEFT JOIN vireonix_ACNSMarkers AS a ON a.textmarkerID = "
                 "m.markerid WHERE m.sessionWorkUpId IN (?, ?) AND m.deleted = 0 AND m.beginTime < ? AND m.endTime > ? "
                 "ORDER BY m.beginTime"));
             q.addBindValue(plugin);
             q.addBindValue(somno);
             // Bound by position: the begin of a marker is compared with the window's end, so to
             // comes before from.
             q.addBindValue(stamp(to));
             q.addBindValue(stamp(from));
             q.exec();
             img.fill(QColor(225, 225, 225));
             QPainter p(&img);
             const double sx = img.width() / (hi - lo);
             while (q.next()) {
                 const double x0 = (xOf(pt::time_from_string(q.value(0).toString().toStdString())) - lo) * sx;
                 const QStringList c = q.value(2).toString().split(QLatin1Char(','));
                 const QColor colour(c.value(0).toInt(), c.value(1).toInt(), c.value(2).toInt());
                 // A pattern becomes a bar over its duration, at least 1 px wide because 60 s are
                 // about 0.13 px in a 7-day window.
                 if (!q.value(3).isNull()) {
                     const double x1 = (xOf(pt::time_from_string(q.value(1).toString().toStdString())) - lo) * sx;
                     p.fillRect(QRectF(x0, 0, std::max(1.0, x1 - x0), img.height()), colour);
                 } else {
                     p.setPen(colour);
                     p.setBrush(colour);
                     // The triangle starts 10 px above the image and has its tip 10 px below the
                     // edge, so the visible part is 10 px wide at the top.
                     p.drawPolygon(QPolygonF({QPointF(x0 - 10, -10), QPointF(x0 + 10, -10), QPointF(x0, 10)}));
                 }
             }
         }},
    };

    struct Level
    {
        const char* name;
        int zoomIndex;
        long seconds;
    };
    // Branches off here, where data, watchers and baselines exist, and stays inside this function
    // so that what the cases refer to is still alive.
    if (widget)
        return runTrendingWidget(db, w, watchers.base.sleeps(), patient, begin, end, cases);
    // seconds sets both axis and page length, while zoomIndex is merely handed to the plot.
    // Nothing checks that they agree, so they have to be changed together.
    const std::vector<Level> levels{{"7 days", 0, 7 * 86400}, {"1 day", 3, 86400}, {"3 hours", 6, 10800}};
    for (const PlotCase& c : cases) {
        QWidget host;
        host.resize(CanvasWidth, PlotHeight);
        VireonixPlotBase* plot = c.make(&host);
        plot->setGeometry(0, 0, CanvasWidth, PlotHeight);
        host.show();
        QApplication::processEvents();
        plot->recordingBegin = begin;
        plot->recordingEnd = end;
        plot->setPatient(db.args(), patient);
        if (!plot->init(w, watchers.base.sleeps())) {
            std::printf("%s: init failed\n", c.name);
            return 1;
        }
        // Does for a single plot what a page of the whole widget needs: axis, selection, load,
        // drawing. It repaints even after a failed load and leaves it to the caller to stop.
        auto show = [&](const pt::ptime& from, const Level& level) {
            plot->zoomIndex = level.zoomIndex;
            const double lo = plot->xOf(from);
            plot->setAxisScale(QwtPlot::xBottom, lo, lo + level.seconds);
            // setAxisScale only notes the new range. This puts it into effect, so loading and
            // drawing already see the new window.
            plot->updateAxes();
            plot->selectionBegin = from;
            plot->selectionEnd = from + pt::seconds(level.seconds);
            const bool ok = plot->loadResultsForSelection(plot->selectionBegin, plot->selectionEnd);
            plot->canvas()->repaint();
            return ok;
        };
        QElapsedTimer first;
        first.start();
        if (!show(begin, levels[0])) {
            std::printf("%s: the 7-day load failed\n", c.name);
            return 1;
        }
        const double firstMs = msSince(first);
        canvasSize = plot->canvas()->size();
        QImage image(canvasSize, QImage::Format_RGB32);
        // A reader of its own, as the plot's, to tell the reading from the drawing.
        ResultReader reader;
        reader.dbConnectionArgs = db.args();
        reader.patientID = patient;
        reader.referenceBegin = begin;
        reader.referenceEnd = end;
        if (!reader.init(w, watchers.base.sleeps())) {
            std::printf("%s: reader init failed\n", c.name);
            return 1;
        }
        std::printf("%s: first 7-day window loaded and drawn in %.1f ms (canvas %dx%d)\n", c.name, firstMs,
                    canvasSize.width(), canvasSize.height());
        for (const Level& level : levels) {
            std::vector<double> pages, plain, reading;
            // The levels divide 28 days evenly, into 4, 28 and 224 pages, so no page reaches past
            // the end.
            for (pt::ptime from = begin; from < end; from += pt::seconds(level.seconds)) {
                QElapsedTimer t;
                t.start();
                if (!show(from, level)) {
                    std::printf("%s: a load failed\n", c.name);
                    return 1;
                }
                pages.push_back(msSince(t));
                QElapsedTimer b;
                b.start();
                // The same lower bound as in show, so the baseline draws exactly the window just
                // measured.
                const double lo = plot->xOf(from);
                c.plain(image, from, from + pt::seconds(level.seconds), lo, lo + level.seconds);
                plain.push_back(msSince(b));
                QElapsedTimer r;
                r.start();
                // The hypnogram loads three kinds per window and the marker plot two; their time
                // is taken together as one page.
                for (int kind : c.kinds)
                    reader.loadResultsForSelection(kind, from, from + pt::seconds(level.seconds), false);
                reading.push_back(msSince(r));
            }
            const LatencyFigures f = latencyFigures(pages), pf = latencyFigures(plain), rf = latencyFigures(reading);
            std::printf("  %-8s %3zu pages: p50 %7.2f ms, p95 %7.2f ms; baseline (plain select, QPainter): p50 %7.2f ms, "
                        "p95 %7.2f ms -> p50 %.2fx (target <= 2x); the result reader alone: p50 %7.2f ms\n",
                        level.name, pages.size(), f.p50, f.p95, pf.p50, pf.p95, f.p50 / pf.p50, rf.p50);
        }
        delete plot;
    }
    return 0;
}

// Times the widget as a user drives it, through its page buttons, and then runs baselines and
// readers over whatever window the widget arrived at. Returns 1 if an init fails, otherwise 0.
int runTrendingWidget(WatchedDatabase& db, DBMarkersWatcher* w, DBNocturnalSleepsWatcher* sleeps, int patient,
                      const pt::ptime& begin, const pt::ptime& end, const std::vector<PlotCase>& cases)
{
    TrendingWidgetTree tree(QSize(CanvasWidth, 600));
    tree.review->show();
    QApplication::processEvents();
    VireonixTrendingWidget* trend = tree.trend;
    // Patient, recording and a first selection of 30 s are set before init, which is given just
    // the two watchers.
    trend->setReviewPatient(db.args(), patient);
    trend->setReviewRecording(begin, end);
    trend->setReviewEEGSelection(begin, begin + pt::seconds(30));
    QElapsedTimer first;
    first.start();
    if (!trend->init(w, sleeps)) {
        std::printf("trending widget: init failed\n");
        return 1;
    }
    trend->updateCurrentTimeLabel();
    trend->slot_updateTrendingSelectionForFirstData(begin, begin + pt::seconds(30));
    trend->repaint();
    std::printf("trending widget %dx%d: init to the first repainted 3-hour window in %.1f ms\n", trend->width(),
                trend->height(), msSince(first));

    // Readers of their own, as the plots', for the loads alone.
    std::vector<std::unique_ptr<ResultReader>> readers;
    for (size_t i = 0; i < cases.size(); ++i) {
        auto reader = std::make_unique<ResultReader>();
        reader->dbConnectionArgs = db.args();
        reader->patientID = patient;
        reader->referenceBegin = begin;
        reader->referenceEnd = end;
        if (!reader->init(w, sleeps)) {
            std::printf("reader init failed\n");
            return 1;
        }
        readers.push_back(std::move(reader));
    }
    // Has no length of its own: the window's seconds are read from the marker plot's zoomLevels
    // under the same index.
    struct Level
    {
        const char* name;
        int zoomIndex;
    };
    for (const Level& level : {Level{"7 days", 0}, Level{"1 day", 3}, Level{"3 hours", 6}}) {
        tree.zoom->setCurrentIndex(level.zoomIndex);
        // Starts each level at the beginning of the recording with that level's length. Like the
        // change of zoom it is outside the timings.
        trend->slot_updateSelection(begin, begin + pt::seconds(static_cast<long>(tree.markers->zoomLevels[level.zoomIndex])));
        trend->repaint();
        std::vector<double> pages, plain, reading;
        const auto measure = [&](QPushButton* button) {
            QElapsedTimer t;
            t.start();
            // Sends press and release straight to the button and returns when the handlers are
            // done, so the repaint after it shows the new window.
            QTest::mouseClick(button, Qt::LeftButton);
            trend->repaint();
            pages.push_back(msSince(t));
            // Read back after the click, since the widget decides how far a page goes. Baseline
            // and readers then get the window it really shows.
            const pt::ptime from = trend->selectionBegin, to = trend->selectionEnd;
            const double lo = tree.markers->xOf(from), hi = tree.markers->xOf(to);
            QElapsedTimer b;
            b.start();
            for (const PlotCase& c : cases) {
                // Width of the real canvas and the 120 px height used for the single plots. The
                // four images are created inside the timer, so they are part of the baseline.
                QImage image(tree.markers->canvas()->width(), 120, QImage::Format_RGB32);
                c.plain(image, from, to, lo, hi);
            }
            plain.push_back(msSince(b));
            QElapsedTimer r;
            r.start();
            for (size_t i = 0; i < cases.size(); ++i)
                for (int kind : cases[i].kinds)
                    readers[i]->loadResultsForSelection(kind, from, to, false);
            reading.push_back(msSince(r));
        };
        int forwards = 0, backwards = 0;
        // Stops when the window reaches the end. The cap of 1000 ends the loop if a click does not
        // move the window; 30 days hold 240 windows of 3 hours, so paging by whole windows stays
        // well below it.
        while (trend->selectionEnd < end && forwards < 1000) {
            measure(tree.right);
            ++forwards;
        }
        // The way back visits the recording a second time; its pages go into the same figures as
        // those forwards.
        while (trend->selectionBegin > begin && backwards < 1000) {
            measure(tree.left);
            ++backwards;
        }
        const LatencyFigures f = latencyFigures(pages), pf = latencyFigures(plain), rf = latencyFigures(reading);
        std::printf("  %-8s %3d pages forwards, %3d back: p50 %7.2f ms, p95 %7.2f ms; baseline (the four plots' plain "
                    "selects drawn with QPainter, summed): p50 %7.2f ms, p95 %7.2f ms -> p50 %.2fx (target <= 2x); the "
                    "readers' loads alone: p50 %7.2f ms\n",
                    level.name, forwards, backwards, f.p50, f.p95, pf.p50, pf.p95, f.p50 / pf.p50, rf.p50);
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, which loads the platform plugin. A
    // platform set from outside is kept, for instance to watch the run on a screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString arg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // Text that is not a number converts to 0 and is raised to 1, so "plots" gives one step, which
    // is not used because run is left out then.
    const int steps = arg.isEmpty() ? 200 : std::max(1, arg.toInt());
    TempDataFolder processFolder;
#ifdef VX_TRENDING_WIDGET_BENCH
    // In this build the argument does not matter: the widget part runs whatever is passed.
    const bool widget = true;
#else
    const bool widget = arg == QLatin1String("widget");
#endif
    if (widget)
        return runTrendPlots(true);
    // When left out, the first part counts as successful.
    const int global = arg == QLatin1String("plots") ? 0 : run(steps);
    // Runs even if the first part failed, so its figures are still printed.
    const int plots = runTrendPlots(false);
    // The first part's failure takes precedence; 0 comes out only if both parts returned 0.
    return global != 0 ? global : plots;
}
