// The global time plot offscreen at 1280 x 60 over loaded watchers, on embedded Firebird with a
// generated patient of six months (hourly files with gaps, 100,000 markers): init to the drawn
// canvas, then 200 wheel, page and drag steps each to the repainted canvas (p50, p95). Beside
// them, on the same rows: one plain bound select of the files and one of the markers drawn with
// QPainter into an image of the canvas size (for init), and the markers copied from the watcher
// and drawn so (for a step).
//
//   TrendPlotsBench [steps, default 200]
#include "MarkersTestSupport.h"

#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <dbwatcher/WatcherSupport.h>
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
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdio>
#include <vector>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

constexpr int MarkerRows = 100000;
constexpr int CanvasWidth = 1280;
constexpr int CanvasHeight = 60;

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Files and markers drawn as the plot draws them: blocks, ticks (one per column), the bar.
void drawPlain(QImage& image, const std::vector<QRectF>& blocks, const std::vector<double>& tickXs,
               const std::vector<QColor>& colors, double lo, double hi)
{
    image.fill(QColor(225, 225, 225));
    QPainter p(&image);
    const double sx = CanvasWidth / (hi - lo);
    const double sy = CanvasHeight / 2.25;
    for (const QRectF& b : blocks)
        p.fillRect(QRectF((b.left() - lo) * sx, CanvasHeight - 2 * sy, b.width() * sx, sy), QColor(190, 190, 190));
    int last = INT_MIN;
    for (size_t i = 0; i < tickXs.size(); ++i) {
        const int column = static_cast<int>((tickXs[i] - lo) * sx);
        if (column == last)
            continue;
        last = column;
        p.fillRect(QRectF(column, CanvasHeight - sy, 1, sy), colors[i]);
    }
}

int run(int steps)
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
              "RatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\nTypeFilters=All types\n"
              "PageMovementSettings\\globalAreaPercentMovementValue=90\n");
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
        const long hour = (t - begin).hours();
        if (hour % 7 == 3 || (hour / 24) % 10 == 9)
            continue;
        fileRows.append(QList<QVariant>{patient, QStringLiteral("/cache/bench/%1.edf").arg(fileCount++),
                                        toTimeStampText(t), QStringLiteral("EEG"), QStringLiteral("6625/32"), 745312,
                                        QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"),
                                        QStringLiteral("KX_C,KX_C"), 2, 2, 0});
    }
    if (!db.connection().executeInsertBatch(
            QStringLiteral("vireonix_fileassociations"),
            {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
             "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
            fileRows, error)) {
        std::printf("file rows failed: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    const int type = db.value(QStringLiteral("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?"),
                              {QStringLiteral("Seizure-Vireonix")})
                         .toInt();
    const double spacing = static_cast<double>((end - begin).total_seconds()) / MarkerRows;
    for (int chunk = 0; chunk < MarkerRows; chunk += 10000) {
        QList<QList<QVariant>> rows;
        for (int i = chunk; i < chunk + 10000; ++i) {
            const pt::ptime at = begin + pt::seconds(static_cast<long>(i * spacing));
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

    Recorder rec;
    MarkerRecorder mrec;
    MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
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
    QApplication::processEvents();
    plot->recordingBegin = begin;
    plot->recordingEnd = end;
    plot->setPatient(db.args(), patient);

    // init to the drawn canvas: the first, then four more over the reused items.
    std::vector<double> inits;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        if (!plot->init(w, watchers.base.sleeps()) || !plot->updateScaleDivX()) {
            std::printf("init failed\n");
            return 1;
        }
        if (i == 0)
            plot->addGlobalTimePlotEditorShape();
        plot->canvas()->repaint();
        inits.push_back(msSince(t));
    }
    const QSize canvasSize = plot->canvas()->size();

    // Baseline of init: one plain bound select each, drawn with QPainter.
    std::vector<double> plainInits;
    QImage image(canvasSize, QImage::Format_RGB32);
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        std::vector<s_fileInfo> files;
        QSqlQuery fq(db.connection().database);
        fq.setForwardOnly(true);
        fq.prepare(QStringLiteral("SELECT startTime, samplingRate, numberOfSamples FROM vireonix_fileassociations "
                                  "WHERE patientID = ? AND calculationState <> 3 ORDER BY startTime"));
        fq.addBindValue(patient);
        fq.exec();
        while (fq.next()) {
            s_fileInfo f;
            f.startTime = pt::time_from_string(fq.value(0).toString().toStdString());
            const QStringList rate = fq.value(1).toString().split(QLatin1Char('/'));
            f.samplingRate = Rational::Rational<int>(rate.value(0).toInt(), std::max(1, rate.value(1).toInt()));
            f.numberOfSamples = fq.value(2).toInt();
            files.push_back(f);
        }
        QSqlQuery mq(db.connection().database);
        mq.setForwardOnly(true);
        mq.prepare(QStringLiteral("SELECT m.beginTime, t.color FROM vireonix_markers AS m JOIN vireonix_markerTypes AS "
                                  "t ON m.markertypeid = t.markertypeid WHERE m.sessionWorkUpId = ? AND m.deleted = 0 "
                                  "ORDER BY m.beginTime"));
        mq.addBindValue(session);
        mq.exec();
        std::vector<double> xs;
        std::vector<QColor> colors;
        while (mq.next()) {
            xs.push_back(trendaxis::axisValue(begin, plot->globalHourOffset,
                                              pt::time_from_string(mq.value(0).toString().toStdString())));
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
    const QPoint mid(canvasSize.width() / 2, canvasSize.height() / 4);
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        switch (i % 5) {
        case 0:
        case 1: {
            const int dy = (i / 5) % 2 == 0 ? 120 : -120;
            QWheelEvent e(QPointF(canvas->mapTo(plot, mid)), QPointF(plot->mapToGlobal(canvas->mapTo(plot, mid))),
                          QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &e);
            break;
        }
        case 2:
            ((i / 5) % 2 == 0 ? right : left)->click();
            break;
        default: {
            const QPoint from(200, canvasSize.height() / 4), to(i % 2 ? 420 : 60, canvasSize.height() / 4);
            QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &press);
            QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &move);
            QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(canvas, &release);
            break;
        }
        }
        canvas->repaint();
        stepMs.push_back(msSince(t));
    }

    // Baseline of a step: the markers copied from the watcher and drawn so.
    std::vector<double> plainSteps;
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
        const QwtScaleDiv div = plot->axisScaleDiv(QwtPlot::xBottom);
        drawPlain(image, blocks, xs, colors, div.lowerBound(), div.upperBound());
        plainSteps.push_back(msSince(t));
    }

    const LatencyFigures init = latencyFigures(inits), plainInit = latencyFigures(plainInits);
    const LatencyFigures step = latencyFigures(stepMs), plainStep = latencyFigures(plainSteps);
    std::printf("init to the drawn canvas: first %.1f ms, p50 %.1f ms, p95 %.1f ms; baseline (plain selects, "
                "QPainter): p50 %.1f ms -> %.2fx (target <= 1x)\n",
                inits.front(), init.p50, init.p95, plainInit.p50, init.p50 / plainInit.p50);
    std::printf("%d steps (wheel, page, drag) to the repainted canvas: p50 %.2f ms, p95 %.2f ms; baseline (watcher "
                "copy, QPainter): p50 %.2f ms, p95 %.2f ms -> p50 %.2fx (target <= 2x)\n",
                steps, step.p50, step.p95, plainStep.p50, plainStep.p95, step.p50 / plainStep.p50);
    delete plot;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int steps = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 200;
    TempDataFolder processFolder;
    return run(steps);
}
