// The global time plot, the time line and the plot base offscreen over the real watchers and
// result reader on an embedded Firebird database with a generated week of recordings.
#include "MarkersTestSupport.h"

#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QPaintEvent>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_plot_canvas.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

const char* const kBegin = "2026-01-05 14:37:12.500";

bool writeText(const QString& path, const char* text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) >= 0;
}

QString timeText(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(23);
}

// A plot of the base that counts its loads.
class CountingPlot : public VireonixPlotBase
{
public:
    using VireonixPlotBase::VireonixPlotBase;
    bool loadResultsForSelection(pt::ptime, pt::ptime) override
    {
        ++loads;
        return !failLoads;
    }
    int loads = 0;
    bool failLoads = false;
};

class TrendPlotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error, skip;
        ASSERT_TRUE(db.create(Backend::Firebird, error, &skip)) << error.toStdString();
        ASSERT_TRUE(writeText(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")),
                              "[MarkerTypes]\n[UserSettings]\n"
                              "RatingFilters\\Created=true\nRatingFilters\\Approved=true\n"
                              "RatingFilters\\Rejected=true\nRatingFilters\\Uncertain=true\n"
                              "RatingFilters\\Locked=true\nTypeFilters=All types\n"
                              "PageMovementSettings\\globalAreaPercentMovementValue=50\n"));
        begin = pt::time_from_string(kBegin);
        patient = db.addPatient("A", "2026-01-01 00:00:00");
        // A week: two hours with a 100-s gap (one block), a third hour 101 s later (own block),
        // an empty file, then a day without data and hourly files to the week's end.
        pt::ptime t = begin;
        auto add = [&](pt::ptime start, int samples) {
            db.addFile(patient, QStringLiteral("/data/f%1.edf").arg(files++), timeText(start), "256/1", samples, 2, 2);
        };
        add(t, 921600);
        t += pt::seconds(3600 + 100);
        add(t, 921600);
        t += pt::seconds(3600 + 101);
        add(t, 921600);
        add(t + pt::seconds(3600 + 10), 0);
        t += pt::hours(24 + 1);
        while (t < begin + pt::hours(24 * 7)) {
            add(t, 921600);
            t += pt::hours(1);
        }
        recordingEnd = t;
        session = db.addSession(patient, "VireonixPlugin", kBegin, timeText(recordingEnd - pt::minutes(17)),
                                timeText(recordingEnd));
        db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                  {"Test red", 0, "255,0,0", "allChannels"});
        db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                  {"Test green", 0, "0,160,0", "allChannels"});
        // Fifty markers within 50 s on day 2 (one pixel column at this zoom), the first one red.
        const pt::ptime day2 = begin + pt::hours(30);
        marker("Test red", day2);
        for (int i = 1; i < 50; ++i)
            marker("Test green", day2 + pt::seconds(i));
        // A sleep marker far from the others.
        marker("Sleep-daytime", begin + pt::hours(100));
        markerCount = 51;

        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        w = watchers->markers();
        ASSERT_NE(w, nullptr);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == size_t(markerCount); }));
        ASSERT_TRUE(waitUntil([&] {
            return watchers->base.patients()->getPatientFiles(patient).size() == size_t(files) &&
                   !watchers->base.sessions()->getProcessedEndTime().is_special();
        }));

        host.resize(1280, 120);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        zoom = new QComboBox(&host);
        zoom->setObjectName("globalTimeZoomDropDown");
        zoom->addItems({"12 months", "6 months", "3 months", "2 months", "4 weeks", "2 weeks", "1 week"});
        left = new QPushButton(&host);
        left->setObjectName("globalTimeLeftBtn");
        right = new QPushButton(&host);
        right->setObjectName("globalTimeRightBtn");
        plot = new VireonixPlotGlobalTime(&host);
        plot->setFixedSize(1280, 60);
        layout->addWidget(plot);
        host.show();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        delete plot;
        plot = nullptr;
        watchers.reset();
    }
    void marker(const QString& type, pt::ptime at)
    {
        const int typeId =
            db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {type}).toInt();
        db.insert("vireonix_markers", "markerid",
                  {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                   "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                  {typeId, 3, session, timeText(at), timeText(at + pt::seconds(1)), QString(""), 1, 0, 0, 0,
                   QString("2026-01-01 00:00:00"), QString(""), QString("")});
    }
    bool initPlot()
    {
        plot->recordingBegin = begin;
        plot->recordingEnd = recordingEnd;
        plot->setPatient(db.args(), patient);
        if (!plot->init(w, watchers->base.sleeps()) || !plot->updateScaleDivX())
            return false;
        plot->addGlobalTimePlotEditorShape();
        plot->replot();
        QApplication::processEvents();
        return true;
    }
    QList<QwtPlotShapeItem*> visibleTicks() const
    {
        QList<QwtPlotShapeItem*> l;
        for (const auto& t : plot->markerTicks)
            if (t.first != -1 && t.second->isVisible())
                l << t.second;
        return l;
    }
    QPoint canvasPos(double x, double y) const
    {
        return QPoint(qRound(plot->canvasMap(QwtPlot::xBottom).transform(x)),
                      qRound(plot->canvasMap(QwtPlot::yLeft).transform(y)));
    }
    void send(QWidget* to, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, pos, to->mapToGlobal(pos), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(to, &e);
    }
    QImage grabCanvas(const QString& name)
    {
        QImage img = plot->canvas()->grab().toImage();
        const QString dir = qEnvironmentVariable("VIREONIX_TEST_SHOTS");
        if (!dir.isEmpty())
            img.save(dir + QLatin1Char('/') + name);
        return img;
    }

    TempDataFolder folder;
    WatchedDatabase db;
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    DBMarkersWatcher* w = nullptr;
    int patient = -1, session = -1, files = 0, markerCount = 0;
    pt::ptime begin, recordingEnd;
    QWidget host;
    QComboBox* zoom = nullptr;
    QPushButton* left = nullptr;
    QPushButton* right = nullptr;
    VireonixPlotGlobalTime* plot = nullptr;
};

TEST_F(TrendPlotsTest, GlobalTimePlotDrawsBlocksBarAndOneTickPerColumn)
{
    bool finished = false, requested = false;
    int reports = 0;
    QObject::connect(plot, &VireonixPlotGlobalTime::sig_sendProgressStatus, [&](bool f, bool r) {
        finished = f;
        requested = r;
        ++reports;
    });
    ASSERT_TRUE(initPlot());
    // The first load already knows the scale: one tick item per column, none per marker.
    EXPECT_EQ(plot->markerTicks.size(), 2);
    // A week of data selects "2 weeks", strictly wider than the span.
    EXPECT_EQ(plot->zoomIndex, 5);
    EXPECT_EQ(zoom->currentIndex(), 5);
    EXPECT_DOUBLE_EQ(plot->globalHourOffset, 2232.5);
    // 100 s merge, 101 s do not, the empty file breaks nothing, the day without data splits.
    ASSERT_EQ(plot->fileInfoItems.size(), 3);
    EXPECT_DOUBLE_EQ(plot->fileInfoItems[0]->boundingRect().left(), 2232.5);
    EXPECT_DOUBLE_EQ(plot->fileInfoItems[0]->boundingRect().width(), 7300.0);
    EXPECT_DOUBLE_EQ(plot->fileInfoItems[1]->boundingRect().width(), 3600.0);
    // Processed 17 minutes before the end: finished, light blue.
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(requested);
    EXPECT_EQ(plot->processedDataBar->brush().color(), QColor(0, 170, 255));
    // Fifty markers in one column give one tick, red as the first; the sleep marker one more.
    const QList<QwtPlotShapeItem*> ticks = visibleTicks();
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks[0]->brush().color(), QColor(255, 0, 0));
    EXPECT_FALSE(plot->loadingLabel->isVisible());

    const QImage img = grabCanvas("global-time-plot.png");
    const QPoint tick = canvasPos(ticks[0]->boundingRect().left(), 0.5);
    EXPECT_EQ(QColor(img.pixel(tick)), QColor(255, 0, 0));
    // The grey block fills its band around the time labels drawn over it; none right of it.
    const QRectF last = plot->fileInfoItems[2]->boundingRect();
    auto greyShare = [&](double x0, double x1) {
        const QPoint a = canvasPos(x0, 1.95), b = canvasPos(x1, 1.05);
        int grey = 0, all = 0;
        for (int y = a.y(); y <= b.y(); ++y)
            for (int x = a.x() + 1; x < b.x(); ++x, ++all)
                grey += QColor(img.pixel(x, y)) == QColor(190, 190, 190) ? 1 : 0;
        return all ? double(grey) / all : 0.0;
    };
    EXPECT_GT(greyShare(last.left(), last.right()), 0.5);
    EXPECT_LT(greyShare(last.right() + 3000, last.right() + 200000), 0.02); // label edges only
    const QPoint bar = canvasPos(plot->fileInfoItems[2]->boundingRect().center().x(), 2.12);
    EXPECT_EQ(QColor(img.pixel(bar)), QColor(0, 170, 255));
    {
        // Between the two scales the time labels stand whole: none runs over the strip's ends,
        // and the ticks of both scales stop short of them.
        const int top = canvasPos(0, 2.0).y(), bottom = canvasPos(0, 1.0).y();
        auto dark = [&](int x, int y) { return QColor(img.pixel(x, y)).lightness() < 80; };
        for (int y = top + 2; y <= bottom - 2; ++y)
            for (int x : {0, 1, img.width() - 2, img.width() - 1})
                EXPECT_FALSE(dark(x, y)) << "a label cut at the strip's end, column " << x << " row " << y;
        int checked = 0;
        for (double v : plot->axisScaleDiv(QwtPlot::xBottom).ticks(QwtScaleDiv::MajorTick)) {
            const int x = canvasPos(v, 1.5).x();
            if (x < 2 || x > img.width() - 3)
                continue;
            ++checked;
            int down = 0, up = 0;
            while (top + 1 + down < bottom && dark(x, top + 1 + down))
                ++down;
            while (bottom - 1 - up > top && dark(x, bottom - 1 - up))
                ++up;
            // The scale lines (one or two rows) and a tick of 3; the ticks were 8 long.
            EXPECT_LE(down, 6) << "the tick at column " << x << " runs into its label";
            EXPECT_LE(up, 6) << "the tick at column " << x << " runs into its label";
        }
        EXPECT_GT(checked, 2);
    }

    // Zooming in to one week: the fifty markers may now need more columns, never more than fifty.
    zoom->setCurrentIndex(6);
    EXPECT_EQ(plot->zoomIndex, 6);
    EXPECT_GE(visibleTicks().size(), 2);
    // Zooming back reuses the ticks: none is created anew.
    const int made = plot->markerTicks.size();
    zoom->setCurrentIndex(5);
    EXPECT_EQ(visibleTicks().size(), 2);
    EXPECT_EQ(plot->markerTicks.size(), made);

    // The processed end moves to 19 minutes before the end: green, not finished, advanced.
    db.exec("UPDATE vireonix_SessionsWorkedUp SET processedEnd = ? WHERE sessionWorkUpID = ?",
            {timeText(recordingEnd - pt::minutes(19)), session});
    // The first report after init sets lastProcessedEnd; it did not advance before.
    plot->lastProcessedEnd = recordingEnd - pt::minutes(30);
    ASSERT_TRUE(waitUntil([&] { return !finished; }));
    EXPECT_TRUE(requested);
    EXPECT_EQ(plot->processedDataBar->brush().color(), QColor(0, 170, 0));

    // A changed patient shows the loading text and hides every tick until the next load.
    plot->slot_showLoadingText();
    EXPECT_TRUE(plot->loadingLabel->isVisible());
    EXPECT_TRUE(visibleTicks().isEmpty());
    ASSERT_TRUE(plot->slot_loadResults(patient));
    EXPECT_EQ(visibleTicks().size(), 2);
    EXPECT_TRUE(plot->slot_loadResults(patient + 100)); // another patient: nothing done
}

// The processed bar covers what was analysed: not the gap between two recordings, not a day
// without recording, not a recording waiting for its analysis; a refused recording is red and
// named in the tool tip.
TEST_F(TrendPlotsTest, ProcessedBarCoversOnlyAnalysedRecordingsAndShowsRefusals)
{
    const pt::ptime f4 = begin + pt::hours(24 + 1) + pt::seconds(2 * 3600 + 100 + 101); // first hourly file
    ASSERT_TRUE(db.exec("UPDATE vireonix_fileassociations SET calculationState = 3 WHERE filepath = '/data/f2.edf'"));
    ASSERT_TRUE(db.exec("UPDATE vireonix_fileassociations SET calculationState = 0 WHERE filepath = '/data/f5.edf'"));
    ASSERT_TRUE(db.exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 4 WHERE filepath = '/data/f7.edf'"));
    ASSERT_TRUE(db.exec("UPDATE vireonix_patients SET updateTimeStamp = '2026-01-02 00:00:00'"));
    ASSERT_TRUE(waitUntil([&] {
        int seen = 0;
        for (const s_fileInfo& f : watchers->base.patients()->getPatientFiles(patient))
            seen += f.calculationState == 3 || f.calculationState == 0 || f.calculationStateSleep == 4;
        return seen == 3;
    }));
    ASSERT_TRUE(initPlot());
    // A week per 1280 pixels: 1.9 minutes per pixel; sample the bar's row in the middle of spans.
    const QImage img = grabCanvas("global-time-processed-bar.png");
    const auto colourAt = [&](const pt::ptime& t) {
        const double x = trendaxis::axisValue(begin, plot->globalHourOffset, t);
        return QColor(img.pixel(canvasPos(x, 2.12)));
    };
    const QColor blue(0, 170, 255), red(220, 0, 0);
    EXPECT_EQ(colourAt(begin + pt::minutes(30)), blue) << "first recording";
    EXPECT_EQ(colourAt(begin + pt::seconds(3600 + 100 + 1800)), blue) << "second recording";
    EXPECT_EQ(colourAt(begin + pt::seconds(2 * 3600 + 200 + 1800)), red) << "refused recording";
    EXPECT_NE(colourAt(begin + pt::hours(14)), blue) << "day without recording";
    EXPECT_NE(colourAt(begin + pt::hours(14)), red);
    EXPECT_NE(colourAt(f4 + pt::hours(1) + pt::minutes(30)), blue) << "recording not yet analysed";
    EXPECT_EQ(colourAt(f4 + pt::hours(3) + pt::minutes(30)), red) << "recording the sleep analysis gave up";
    EXPECT_EQ(colourAt(f4 + pt::hours(5) + pt::minutes(30)), blue);
    // The 100-s gap between the first two recordings is left out of the bar's shape.
    const double gap = trendaxis::axisValue(begin, plot->globalHourOffset, begin + pt::seconds(3650));
    EXPECT_FALSE(plot->processedDataBar->shape().contains(QPointF(gap, 2.12)));
    EXPECT_TRUE(plot->processedDataBar->shape().contains(QPointF(gap - 100, 2.12)));
    const QString tip = plot->toolTip();
    EXPECT_TRUE(tip.contains(QStringLiteral("The recording of %1 was not analysed: its data cannot be read.")
                                 .arg(QString::fromStdString(pt::to_iso_extended_string(begin + pt::seconds(2 * 3600 + 201)))
                                          .left(19)
                                          .replace(QLatin1Char('T'), QLatin1Char(' ')))))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("has no sleep analysis"))) << tip.toStdString();
    EXPECT_EQ(tip.count(QLatin1Char('\n')), 1) << tip.toStdString();
}

TEST_F(TrendPlotsTest, SleepTicksTakeTheNocturnalColourOrTheirOwn)
{
    const QVariant nocturnal =
        db.value("SELECT color FROM vireonix_markerTypes WHERE markerTypeName = 'Sleep-nocturnal'");
    if (!nocturnal.isValid())
        db.insert("vireonix_markerTypes", "markertypeid",
                  {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                  {"Sleep-nocturnal", 0, "10,20,200", "allChannels"});
    else
        db.exec("UPDATE vireonix_markerTypes SET color = '10,20,200' WHERE markerTypeName = 'Sleep-nocturnal'");
    db.exec("UPDATE vireonix_markerTypes SET color = '200,100,0' WHERE markerTypeName = 'Sleep-daytime'");
    ASSERT_TRUE(waitUntil([&] {
        const MarkerTypeMap types = w->getMarkerTypes();
        const auto it = types.find(QStringLiteral("Sleep-nocturnal"));
        return it != types.end() && it->second.color == QColor(10, 20, 200);
    }));
    ASSERT_TRUE(initPlot());
    ASSERT_EQ(visibleTicks().size(), 2);
    EXPECT_EQ(visibleTicks()[1]->brush().color(), QColor(10, 20, 200));
}

TEST_F(TrendPlotsTest, SelectionEditorDragsWithinBoundsAndClicksCentre)
{
    std::vector<std::pair<pt::ptime, pt::ptime>> emitted;
    QObject::connect(plot, &VireonixPlotGlobalTime::sig_updateSelection,
                     [&](pt::ptime b, pt::ptime e) { emitted.emplace_back(b, e); });
    ASSERT_TRUE(initPlot());
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, begin);
    EXPECT_EQ(emitted[0].second, begin + pt::hours(3));
    QWidget* canvas = plot->canvas();
    const QPoint inWindow = canvasPos(plot->editorShape->left + 5400, 1.5);

    // Without keyboard focus no drag starts (the press is the plot's).
    plot->clearFocus();
    send(canvas, QEvent::MouseButtonPress, inWindow, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(plot->editor->isDragging);
    send(canvas, QEvent::MouseButtonRelease, inWindow, Qt::LeftButton, Qt::NoButton);
    emitted.clear();
    const pt::ptime windowBegin = begin + trendaxis::secondsToDuration(plot->editorShape->left - plot->globalHourOffset);

    host.activateWindow();
    plot->setFocus();
    ASSERT_TRUE(plot->hasFocus());
    // A press and release without a move emits the unchanged window and lets the release through
    // (a click, which centres the window on itself).
    send(canvas, QEvent::MouseButtonPress, inWindow, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(plot->editor->isDragging);
    EXPECT_NE(plot->editor->overlay.data(), nullptr);
    send(canvas, QEvent::MouseButtonRelease, inWindow, Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(plot->editor->isDragging);
    EXPECT_EQ(plot->editor->overlay.data(), nullptr);
    ASSERT_GE(emitted.size(), 1u);
    EXPECT_EQ(emitted[0].first, windowBegin);

    // Dragging to the left stops at the recording begin.
    emitted.clear();
    const QPoint start = canvasPos(plot->editorShape->left + 5400, 1.5);
    send(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseMove, start - QPoint(300, 0), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, start - QPoint(300, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(plot->editorShape->left, plot->globalHourOffset);
    ASSERT_EQ(emitted.size(), 1u); // a drag is no click
    EXPECT_EQ(emitted[0].first, begin);

    // Dragging to the right moves the window by the mouse's way.
    emitted.clear();
    const QPoint s2 = canvasPos(plot->editorShape->left + 5400, 1.5);
    send(canvas, QEvent::MouseButtonPress, s2, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseMove, s2 + QPoint(100, 0), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, s2 + QPoint(100, 0), Qt::LeftButton, Qt::NoButton);
    const QwtScaleMap map = plot->canvasMap(QwtPlot::xBottom);
    const double moved = map.invTransform(s2.x() + 100) - map.invTransform(s2.x());
    EXPECT_NEAR(plot->editorShape->left - plot->globalHourOffset, moved, 1e-6);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_NEAR((emitted[0].first - begin).total_milliseconds() / 1000.0, moved, 1e-3);

    // Beyond maxX the right edge stops at maxX.
    plot->editor->maxX = plot->editorShape->left + plot->editorShape->width + 1000;
    const QPoint s3 = canvasPos(plot->editorShape->left + 5400, 1.5);
    send(canvas, QEvent::MouseButtonPress, s3, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseMove, s3 + QPoint(400, 0), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, s3 + QPoint(400, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(plot->editorShape->left + plot->editorShape->width, plot->editor->maxX);

    // A press on a grey block outside the window starts no drag; its release is a click that
    // centres the window on it.
    emitted.clear();
    const QRectF last = plot->fileInfoItems.last()->boundingRect();
    const QPoint onBlock = canvasPos(last.center().x(), 1.5);
    send(canvas, QEvent::MouseButtonPress, onBlock, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(plot->editor->isDragging);
    send(canvas, QEvent::MouseButtonRelease, onBlock, Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_NEAR(plot->editorShape->left + plot->editorShape->width / 2, map.invTransform(onBlock.x()), 1e-6);

    // A click near the right end never puts the window beyond the visible range.
    const QwtScaleDiv div = plot->axisScaleDiv(QwtPlot::xBottom);
    const QPoint nearEnd(canvas->width() - 2, canvasPos(0, 0.5).y());
    send(canvas, QEvent::MouseButtonPress, nearEnd, Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, nearEnd, Qt::LeftButton, Qt::NoButton);
    EXPECT_DOUBLE_EQ(plot->editorShape->left, div.upperBound() - plot->editorShape->width);

    // A mouse drag on the plot pans the axis and leaves the window where it was.
    const double windowLeft = plot->editorShape->left;
    const double lower = plot->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    const QPoint p0 = canvasPos(0, 0.5) + QPoint(600, 0);
    send(canvas, QEvent::MouseButtonPress, QPoint(600, p0.y()), Qt::LeftButton, Qt::LeftButton);
    send(canvas, QEvent::MouseMove, QPoint(800, p0.y()), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseMove, QPoint(500, p0.y()), Qt::NoButton, Qt::LeftButton);
    send(canvas, QEvent::MouseButtonRelease, QPoint(500, p0.y()), Qt::LeftButton, Qt::NoButton);
    EXPECT_GT(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), lower);
    EXPECT_DOUBLE_EQ(plot->editorShape->left, windowLeft);
    grabCanvas("global-time-plot-after-drag.png");
}

TEST_F(TrendPlotsTest, WheelPagingAndEditorSelectionMoveTheAxisWithinBounds)
{
    ASSERT_TRUE(initPlot());
    QWidget* canvas = plot->canvas();
    auto wheel = [&](int dy, QPoint at) {
        QWheelEvent e(QPointF(canvas->mapTo(plot, at)), QPointF(plot->mapToGlobal(canvas->mapTo(plot, at))), QPoint(),
                      QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &e);
    };
    // Zooming in keeps the time under the mouse in place.
    const QPoint at(900, 10);
    const double under = plot->canvasMap(QwtPlot::xBottom).invTransform(at.x());
    wheel(120, at);
    EXPECT_EQ(plot->zoomIndex, 6);
    EXPECT_EQ(zoom->currentIndex(), 6);
    EXPECT_NEAR(plot->canvasMap(QwtPlot::xBottom).invTransform(at.x()), under, 604800.0 / 1280);
    // At index 6 zooming in changes nothing.
    const QwtScaleDiv before = plot->axisScaleDiv(QwtPlot::xBottom);
    wheel(120, at);
    EXPECT_EQ(plot->zoomIndex, 6);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), before.lowerBound());
    for (int i = 0; i < 8; ++i)
        wheel(-120, at);
    EXPECT_EQ(plot->zoomIndex, 0);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), plot->globalHourOffset);

    // Paging by the configured 50 % of the level, never before the recording begin.
    zoom->setCurrentIndex(6);
    plot->moveBySeconds(-1e9);
    const double lo = plot->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    right->click();
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), lo + 302400.0);
    left->click();
    left->click();
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), plot->globalHourOffset);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(), plot->globalHourOffset + 604800.0);

    // A window right of the visible range scrolls the axis so that its right edge is the bound;
    // without emitSelection nothing is emitted.
    int emitted = 0;
    QObject::connect(plot, &VireonixPlotGlobalTime::sig_updateSelection, [&](pt::ptime, pt::ptime) { ++emitted; });
    const pt::ptime b = begin + pt::hours(24 * 9);
    plot->setEditorSelection(b, b + pt::hours(3), false);
    EXPECT_EQ(emitted, 0);
    EXPECT_DOUBLE_EQ(plot->axisScaleDiv(QwtPlot::xBottom).upperBound(),
                     trendaxis::axisValue(begin, plot->globalHourOffset, b) + 10800.0);
    plot->setEditorSelection(b, b + pt::hours(3), true);
    EXPECT_EQ(emitted, 1);
    // The bound of 60 months: a window beyond it is moved back inside.
    plot->setEditorSelection(begin + pt::hours(24 * 365 * 6), begin + pt::hours(24 * 365 * 6 + 3), false);
    EXPECT_DOUBLE_EQ(plot->editorShape->left + 10800.0, plot->monthSpanSeconds(60));
}

TEST_F(TrendPlotsTest, OverviewModeHasNoWindowAndClicksDoNothing)
{
    zoom->setObjectName("patientDataOverviewZoomDropDown");
    left->setObjectName("patientDataOverviewLeftBtn");
    right->setObjectName("patientDataOverviewRightBtn");
    plot->isPatientDataOverview = true;
    int emitted = 0;
    QObject::connect(plot, &VireonixPlotGlobalTime::sig_updateSelection, [&](pt::ptime, pt::ptime) { ++emitted; });
    ASSERT_TRUE(initPlot());
    EXPECT_EQ(plot->editor, nullptr);
    EXPECT_EQ(plot->editorShape, nullptr);
    EXPECT_EQ(plot->fileInfoItems.size(), 3);
    // Every rating but Rejected, sleep markers left out: the red tick only.
    EXPECT_EQ(visibleTicks().size(), 1);
    const QPoint p(600, 20);
    send(plot->canvas(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
    send(plot->canvas(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    const double lo = plot->axisScaleDiv(QwtPlot::xBottom).lowerBound();
    plot->setEditorSelection(begin + pt::hours(24 * 20), begin + pt::hours(24 * 20 + 3), true);
    EXPECT_EQ(emitted, 0);
    EXPECT_GT(plot->axisScaleDiv(QwtPlot::xBottom).lowerBound(), lo);
    grabCanvas("patient-data-overview.png");
    // A second init for the same patient adds no connection and no tick twice.
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_EQ(plot->fileInfoItems.size(), 3);
}

TEST_F(TrendPlotsTest, MissingDropDownOrWatcherIsRefused)
{
    plot->recordingBegin = begin;
    plot->recordingEnd = recordingEnd;
    plot->setPatient(db.args(), patient);
    EXPECT_FALSE(plot->init(nullptr, nullptr));
    delete zoom;
    zoom = nullptr;
    EXPECT_FALSE(plot->init(w, watchers->base.sleeps()));
}

TEST_F(TrendPlotsTest, TimeLineShowsTheWindowOfTheBaseAxis)
{
    QWidget strip;
    strip.resize(1280, 40);
    auto* line = new VireonixPlotTimeLine(&strip);
    line->setGeometry(0, 0, 1280, 40);
    strip.show();
    line->recordingBegin = begin;
    line->recordingEnd = recordingEnd;
    line->setPatient(db.args(), patient);
    ASSERT_TRUE(line->init(w, watchers->base.sleeps()));
    const QwtScaleDiv div = line->axisScaleDiv(QwtPlot::xBottom);
    EXPECT_DOUBLE_EQ(div.lowerBound(), 2232.5);
    EXPECT_DOUBLE_EQ(div.upperBound(), 13032.5);
    const QList<double> major = div.ticks(QwtScaleDiv::MajorTick);
    ASSERT_GE(major.size(), 2);
    EXPECT_DOUBLE_EQ(major[1] - major[0], 1800.0);
    EXPECT_FALSE(line->overlayInfoWidgetBtn->isVisible());
    const QFontMetrics fm(line->axisWidget(QwtPlot::yLeft)->font());
    const int extent = fm.horizontalAdvance(QStringLiteral("999 ") + QChar(0x03BC) + QStringLiteral("V")) + 27;
    EXPECT_EQ(line->yAxisExtent, extent);
    EXPECT_EQ(line->axisScaleDraw(QwtPlot::yLeft)->minimumExtent(), extent);
    EXPECT_FALSE(line->axisScaleDraw(QwtPlot::yLeft)->hasComponent(QwtAbstractScaleDraw::Labels));
    EXPECT_TRUE(line->loadResultsForSelection(begin, begin + pt::hours(1)));
    EXPECT_EQ(line->scaleDrawItem->label(2232.5 + 1800).text(), QStringLiteral("Mon 2026-01-05 15:07"));
    line->replot();
    QApplication::processEvents();
    QImage img = line->canvas()->grab().toImage();
    if (!qEnvironmentVariable("VIREONIX_TEST_SHOTS").isEmpty())
        img.save(qEnvironmentVariable("VIREONIX_TEST_SHOTS") + "/time-line.png");
    // Labels are drawn: some dark pixels on the grey strip.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            dark += qGray(img.pixel(x, y)) < 80 ? 1 : 0;
    EXPECT_GT(dark, 50);
    EXPECT_EQ(QColor(img.pixel(img.width() - 3, img.height() - 2)), QColor(166, 166, 166));

    // A second init for a later begin reuses the draws and the item.
    TimeScaleDraw* item = line->scaleDrawItem;
    QwtPlotScaleItem* scale = line->timeScaleItem;
    line->recordingBegin = begin + pt::hours(24);
    ASSERT_TRUE(line->init(w, watchers->base.sleeps()));
    EXPECT_EQ(line->scaleDrawItem, item);
    EXPECT_EQ(line->timeScaleItem, scale);
    EXPECT_EQ(line->scaleDrawItem->referenceTime, begin + pt::hours(24));
    EXPECT_DOUBLE_EQ(line->scaleDrawItem->offsetSeconds, 2232.5);

    // The parent column of an axis value: canvas column + 1, in the parent's coordinates.
    const double x = 2232.5 + 3600;
    const int column = static_cast<int>(line->canvasMap(QwtPlot::xBottom).transform(x) + 1.0);
    EXPECT_EQ(mapPlotXToParentX(line, x), line->mapToParent(line->canvas()->mapTo(line, QPoint(column, 0))).x());
}

TEST_F(TrendPlotsTest, BaseClampsPansReloadsByRuleAndDrawsErrorPeriods)
{
    QWidget holder;
    auto* p = new CountingPlot(&holder);
    p->setGeometry(0, 0, 1000, 100);
    holder.show();
    p->recordingBegin = begin;
    p->recordingEnd = recordingEnd;
    p->setPatient(db.args(), patient);
    p->zoomIndex = 8;
    ASSERT_TRUE(p->init(w, watchers->base.sleeps()));
    // The window is that of level 6; only the step follows the zoom index.
    EXPECT_DOUBLE_EQ(p->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 2232.5);
    EXPECT_DOUBLE_EQ(p->axisScaleDiv(QwtPlot::xBottom).upperBound(), 13032.5);
    EXPECT_EQ(p->selectionEnd, begin + pt::hours(3));

    // updateSelection with a far end keeps one window width from begin.
    ASSERT_TRUE(p->updateSelection(begin + pt::hours(5), begin + pt::hours(50)));
    EXPECT_EQ(p->selectionBegin, begin + pt::hours(5));
    EXPECT_EQ(p->selectionEnd, begin + pt::hours(8));
    EXPECT_EQ(p->loads, 1);
    // Before the recording begin it stops at the begin.
    p->moveBySeconds(-86400);
    EXPECT_EQ(p->selectionBegin, begin);
    // Beyond the 60 months it stops at the bound.
    p->moveBySeconds(1e10);
    EXPECT_DOUBLE_EQ(p->axisScaleDiv(QwtPlot::xBottom).upperBound(), 2232.5 + p->monthSpanSeconds(60));
    p->moveBySeconds(-1e10);
    // Same level, same window, nothing pending: no load; another level loads.
    p->loads = 0;
    ASSERT_TRUE(p->rescalePlot(6, 0.5));
    EXPECT_EQ(p->loads, 0);
    ASSERT_TRUE(p->rescalePlot(8, 0.0));
    EXPECT_EQ(p->loads, 1);
    EXPECT_EQ(p->selectionBegin, begin);
    EXPECT_EQ(p->selectionEnd, begin + pt::hours(1));
    // A failing load keeps the reload pending.
    p->failLoads = true;
    EXPECT_FALSE(p->rescalePlot(6, 0.0));
    EXPECT_TRUE(p->needsReload);
    p->failLoads = false;
    ASSERT_TRUE(p->rescalePlot(6, 0.0));
    EXPECT_FALSE(p->needsReload);

    // The reload rule: fewer loaded values than window seconds, or the processed end inside.
    p->loads = 0;
    ResultReader::lastLoadedSampleCount = 10000;
    ASSERT_TRUE(p->requestPluginUpdate());
    EXPECT_EQ(p->loads, 1);
    ResultReader::lastLoadedSampleCount = 20000;
    ASSERT_TRUE(p->requestPluginUpdate());
    EXPECT_EQ(p->loads, 1);
    ASSERT_TRUE(p->updateSelection(recordingEnd - pt::hours(1), recordingEnd));
    p->loads = 0;
    ASSERT_TRUE(p->requestPluginUpdate()); // the processed end lies inside the window
    EXPECT_EQ(p->loads, 1);
    ResultReader::lastLoadedSampleCount = 0;

    // Error periods: a file in calculation error; a window that only touches it draws nothing.
    db.exec("UPDATE vireonix_fileassociations SET calculationState = 4 WHERE filepath = '/data/f1.edf'");
    db.exec("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?",
            {QStringLiteral("2026-02-01 00:00:00"), patient});
    const pt::ptime errBegin = begin + pt::seconds(3700);
    ASSERT_TRUE(waitUntil([&] {
        return !watchers->base.patients()->getPatientFilesInState(patient, false).empty();
    }));
    p->slot_obtainUnderlyingDataInformation({patient}, {});
    EXPECT_TRUE(p->calculationErrorPeriods.isEmpty());
    p->slot_obtainUnderlyingDataInformation({}, {patient});
    ASSERT_EQ(p->calculationErrorPeriods.size(), 1);
    EXPECT_EQ(p->calculationErrorPeriods[0].first, errBegin);
    EXPECT_EQ(p->calculationErrorPeriods[0].second, errBegin + pt::hours(1));
    ASSERT_TRUE(p->updateSelection(errBegin + pt::hours(1), errBegin));
    p->updateCalculationErrorItems(0.0, 1.0);
    EXPECT_TRUE(p->calculationErrorItems.isEmpty());
    ASSERT_TRUE(p->updateSelection(errBegin - pt::minutes(30), errBegin));
    p->updateCalculationErrorItems(0.0, 1.0);
    ASSERT_EQ(p->calculationErrorItems.size(), 1);
    EXPECT_EQ(p->calculationErrorItems[0]->z(), 100);
    EXPECT_EQ(p->calculationErrorItems[0]->brush().color(), QColor(255, 0, 0));
    EXPECT_DOUBLE_EQ(p->calculationErrorItems[0]->boundingRect().width(), 3600.0);

    ASSERT_TRUE(p->resetPlot());
    EXPECT_EQ(p->patientID, -1);
    EXPECT_EQ(p->zoomIndex, 6);
    EXPECT_TRUE(p->needsReload);
}

TEST(PlotCursor, FillsTheBoxUpwardsFromItsPosition)
{
    QWidget host;
    host.resize(200, 100);
    QWidget* cover = new QWidget(&host);
    cover->setGeometry(0, 0, 200, 100);
    VireonixPlotCursor cursor(cover);
    host.show();
    cursor.setCursorGeometry(QPoint(50, 80), QSize(40, 30));
    EXPECT_EQ(cursor.geometry(), QRect(cover->pos(), cover->size()));
    EXPECT_TRUE(cursor.testAttribute(Qt::WA_TransparentForMouseEvents));
    QImage img(200, 100, QImage::Format_ARGB32);
    img.fill(Qt::white);
    cursor.render(&img);
    const QColor inside(img.pixel(70, 65));
    EXPECT_LT(inside.red(), 200);
    EXPECT_GT(inside.blue(), 200);
    EXPECT_EQ(QColor(img.pixel(70, 40)), QColor(Qt::white)); // above the box
    EXPECT_EQ(QColor(img.pixel(70, 90)), QColor(Qt::white)); // below its position
}

// A white widget that records the regions it is asked to paint.
class PaintRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    QRegion painted;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        painted += event->region();
        ++paints;
        QPainter(this).fillRect(event->rect(), Qt::white);
    }
};

TEST(PlotCursor, AMovedBoxRepaintsOnlyItsOldAndNewStrip)
{
    QWidget host;
    host.resize(400, 200);
    auto* under = new PaintRecorder(&host);
    under->setGeometry(0, 0, 400, 200);
    VireonixPlotCursor cursor(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    cursor.setCursorGeometry(QPoint(50, 150), QSize(40, 100));
    cursor.show();
    cursor.raise();
    QTest::qWait(50);
    const QRect first = cursor.boxRect();
    EXPECT_TRUE(first.contains(QRect(50, 50, 40, 100)));

    under->painted = QRegion();
    under->paints = 0;
    cursor.setCursorGeometry(QPoint(250, 150), QSize(40, 100));
    QTest::qWait(50);
    const QRect second = cursor.boxRect();
    ASSERT_GT(under->paints, 0);
    // Both strips are drawn again, nothing between or around them.
    EXPECT_TRUE(under->painted.contains(first));
    EXPECT_TRUE(under->painted.contains(second));
    EXPECT_TRUE((under->painted - QRegion(first) - QRegion(second)).isEmpty())
        << under->painted.boundingRect().x() << "," << under->painted.boundingRect().width();

    // On the screen the old box is gone and the new one is there.
    const QImage shown = QGuiApplication::primaryScreen()->grabWindow(host.winId()).toImage();
    ASSERT_EQ(shown.size(), QSize(400, 200));
    if (!qEnvironmentVariable("VIREONIX_TEST_SHOTS").isEmpty())
        shown.save(qEnvironmentVariable("VIREONIX_TEST_SHOTS") + "/plot-cursor-moved.png");
    EXPECT_EQ(shown.pixelColor(70, 100), QColor(Qt::white));
    EXPECT_NE(shown.pixelColor(270, 100), QColor(Qt::white));
    EXPECT_EQ(shown.pixelColor(200, 100), QColor(Qt::white));

    // The same box again draws nothing.
    under->paints = 0;
    cursor.setCursorGeometry(QPoint(250, 150), QSize(40, 100));
    QTest::qWait(50);
    EXPECT_EQ(under->paints, 0);
}

} // namespace
