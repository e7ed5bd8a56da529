// The trending widget offscreen over the real plots, readers and watchers on an embedded Firebird
// database, in a tree laid out as the main form lays it out: the global time plot in the
// widget's grandparent, the zoom drop-down and the page buttons in its parent. The EEG page's
// signals are emitted by the tests.
#include "MarkersTestSupport.h"
#include "TrendingWidgetTree.h"

#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixPlotShapes.h>
#include <vireonixviewertrendingwidget/VireonixPlotTimeLine.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>
#include <vireonixviewertrendingwidgetcore/TrendPlotCore.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>
#include <qwt_scale_div.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Parsed to a ptime in SetUp and also written unchanged into the session rows, so it has to keep
// the layout that timeText produces.
const char* const kBegin = "2026-01-05 14:30:00";

// Turns the ISO text into the database's layout: the T becomes a space and left(23) cuts a
// fraction to milliseconds. 14:30:00.123456 ends as 14:30:00.123, while a time without a fraction
// has just 19 characters and passes uncut.
QString timeText(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(23);
}

// Reads the time from the first argument of one recorded emission. A negative i counts from the
// end, so with two emissions -1 gives index 1. The spy has to hold the emission asked for, which
// is why callers check the count first.
pt::ptime positionOf(const QSignalSpy& spy, int i = -1)
{
    return spy.at(i < 0 ? spy.count() + i : i).at(0).value<pt::ptime>();
}

// Each test gets a fresh fixture: SetUp fills the database, waits for the watchers and builds the
// widgets, but opens no patient. A test calls open() and then, mostly, window() to start from a
// known three-hour window. The widgets' inner state is read directly, so renaming a field there
// breaks these tests.
class TrendingWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both configuration files are in place before the tree is built, so no widget is created
        // without them.
        ASSERT_TRUE(writeFile(commonConfigFilePath(), "[Test]\nAlgorithm=false\n"));
        setUserSettings("90");
        QString error, skip;
        ASSERT_TRUE(db.create(Backend::Firebird, error, &skip)) << error.toStdString();
        // A static counter, which would otherwise carry a value over from a test that ran earlier
        // in the same process.
        ResultReader::lastLoadedSampleCount = 0;
        begin = pt::time_from_string(kBegin);
        patient = db.addPatient("A", "2026-01-01 00:00:00");
        // 72 one-hour files without a gap: 921600 samples at 256 per second are 3600 s, so each
        // file ends where the next begins.
        for (int h = 0; h < 72; ++h)
            db.addFile(patient, QStringLiteral("/data/f%1.edf").arg(h), timeText(begin + pt::hours(h)), "256/1", 921600);
        plugin = db.addSession(patient, "VireonixPlugin", kBegin, timeText(begin + pt::hours(72)),
                               timeText(begin + pt::hours(72)));
        // aEEG (1 Hz) and background frequency (every 30 s) over the first six hours.
        addSeries(plugin, "vireonix_aEEGResults", "aeeg", "aeeg", 1.0, 3000, "unsigned short", 30.0 / 65535.0,
                  std::vector<double>(6 * 3600, 15.0), 1);
        // One label per channel, "0-5", "5-10" up to "95-100"; their number has to match the 20
        // channels handed to addSeries.
        QStringList labels;
        for (int i = 0; i < 20; ++i)
            labels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
        // 720 samples 30 s apart give the six hours. The 20 values of one sample lie together, ten
        // times 3 and then ten times 13, which is the interleaving addSeries expects.
        std::vector<double> cells;
        for (int j = 0; j < 720; ++j)
            for (int r = 0; r < 20; ++r)
                cells.push_back(r < 10 ? 3 : 13);
        addSeries(plugin, "vireonix_Freqtrend", "bg", labels.join(','), 1.0 / 30, 200, "uint8", 1, cells, 20);
        // The marker row refers to its type by number, so the id is looked up by name instead of
        // being fixed here.
        const int type =
            db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {QString("Seizure-Vireonix")})
                .toInt();
        // Five hours in, at 19:30:00, so it lies inside the window from 4 h to 7 h that the marker
        // tests use, and outside those starting at 10 h.
        markerAt = begin + pt::hours(5);
        // The id the database returns is kept, because later tests compare it with the picked,
        // selected or restored marker.
        markerId = db.insert("vireonix_markers", "markerid",
                             {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                              "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                              "sleepStageUser"},
                             {type, 3, plugin, timeText(markerAt), timeText(markerAt + pt::seconds(40)), QString(""), 1, 0,
                              0, 0, QString("2026-01-01 00:00:00"), QString(""), QString("")});
        // Created after the rows are stored. The set owns the watchers, so w is a borrowed pointer
        // that is valid no longer than the set.
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        w = watchers->markers();
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        // The watchers report asynchronously. Going on before the marker, the 72 files and the
        // processed end have arrived would let the widget initialise from half-filled lists, and
        // the tests would depend on timing.
        ASSERT_TRUE(waitUntil([&] {
            return w->getMarkers().size() == 1u && watchers->base.patients()->getPatientFiles(patient).size() == 72u &&
                   !watchers->base.sessions()->getProcessedEndTime().is_special();
        }));
        buildTree();
    }
    void TearDown() override
    {
        // The widget was given the marker and sleep watchers in init, so it goes first; the other
        // order would leave it holding pointers to destroyed watchers.
        tree.reset();
        watchers.reset();
    }
    // A series as the stores write it: values sample after sample, channels interleaved.
    void addSeries(int session, const char* table, const char* kind, const QString& labels, double rate, int spr,
                   const char* type, double scaling, const std::vector<double>& values, int channels)
    {
        TimeSeriesDatabaseInterface writer;
        writer.configure(&db.connection(), table, session, kind, true);
        QString error;
        // The scaling stored here is the one the values are divided by below, so a reader that
        // multiplies by it gets the original values back.
        ASSERT_TRUE(writer.addMetaData(begin, labels, rate, scaling, 0, 0, spr, type, 0, 1, kind, error))
            << error.toStdString();
        const bool wide = QString(type) == "unsigned short";
        // Counts values over all channels: 200 samples of 20 channels make 4000 values per record.
        const size_t perRecord = static_cast<size_t>(spr) * channels;
        QList<QList<QVariant>> rows;
        // Record numbers start at 1 and the last record may be short: 21600 aEEG values at 3000
        // per record give seven full records and an eighth with 600.
        for (size_t from = 0, k = 1; from < values.size(); from += perRecord, ++k) {
            QByteArray blob;
            for (size_t i = from; i < std::min(values.size(), from + perRecord); ++i) {
                // Physical value to stored integer. Just the low 8 or 16 bits are kept below, so a
                // value beyond the type's range would wrap: 300 stored as uint8 becomes 44.
                const long raw = std::lround(values[i] / scaling);
                // Low byte first, followed by the high byte for the two-byte type.
                blob.append(static_cast<char>(raw & 0xff));
                if (wide)
                    blob.append(static_cast<char>((raw >> 8) & 0xff));
            }
            rows.append(QList<QVariant>{session, int(k), blob});
        }
        ASSERT_TRUE(db.connection().executeInsertBatch(table, {"sessionWorkUpID", "timeIdx", "result"}, rows, error))
            << error.toStdString();
    }
    // Writes the complete user settings. A null percent leaves the trending key out of the file,
    // which differs from writing 0. Calling it again in the middle of a test changes the step of
    // the next page press.
    void setUserSettings(const char* percent)
    {
        // All five ratings and all types are switched on, so that the marker from SetUp is not
        // filtered out of the plot.
        QByteArray text = "[MarkerTypes]\n[UserSettings]\nRatingFilters\\Created=true\nRatingFilters\\Approved=true\n"
                          "RatingFilters\\Rejected=true\nRatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\n"
                          "TypeFilters=All types\nPageMovementSettings\\globalAreaPercentMovementValue=90\n";
        if (percent)
            text += QByteArray("PageMovementSettings\\trendingAreaPercentMovementValue=") + percent + "\n";
        ASSERT_TRUE(writeFile(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), text));
    }
    void buildTree()
    {
        // The tree owns the widgets; the fixture copies their pointers to keep the tests short,
        // and these are valid until tree is reset.
        tree = std::make_unique<TrendingWidgetTree>(QSize(1280, 600));
        review = tree->review;
        global = tree->global;
        trend = tree->trend;
        zoom = tree->zoom;
        left = tree->left;
        right = tree->right;
        markers = tree->markers;
        aeeg = tree->aeeg;
        bg = tree->bg;
        sleep = tree->sleep;
        timeLine = tree->timeLine;
        // Showing the tree and running the event loop lets the layout give the canvases their real
        // sizes. The pixel positions the tests click on are computed from those sizes.
        review->show();
        QApplication::processEvents();
    }
    // The review page's two calls of init when it opens the patient, then the EEG page's first page
    // (30 s at the recording begin) and the global selection of the first trend window.
    bool open(ViewerStateCache* cache = nullptr)
    {
        // The first init runs with a patient but no recording times. Returns false as soon as one
        // init fails, so a test has to assert the result before it goes on.
        trend->setReviewPatient(db.args(), patient);
        trend->setReviewRecording(pt::ptime(pt::not_a_date_time), pt::ptime(pt::not_a_date_time));
        // Set before the first init and not repeated after resetPlots, unlike the patient. Null,
        // the default, means there is no earlier session to restore.
        trend->setViewerStateCache(cache);
        if (!trend->init(w, watchers->base.sleeps()))
            return false;
        trend->resetPlots();
        // resetPlots sets the patient back to -1, and without a patient the slots do nothing, so
        // the patient has to be given again before the second init.
        trend->setReviewPatient(db.args(), patient);
        trend->setReviewRecording(begin, begin + pt::hours(72));
        trend->setReviewEEGSelection(begin, begin + pt::seconds(30));
        if (!trend->init(w, watchers->base.sleeps()))
            return false;
        QApplication::processEvents();
        trend->updateCurrentTimeLabel(); // the first cursor update puts the EEG page at the begin
        // Stands in for the first selection coming from the global plot. If a cache was given and
        // restoring is switched on, this call is where the stored window replaces the one passed
        // in.
        trend->slot_updateTrendingSelectionForFirstData(begin, begin + pt::seconds(30));
        QApplication::processEvents();
        return true;
    }
    // Puts the widget on a window that starts at the given time, with the length of the given zoom
    // index. The default index 6 is three hours: from 10 h it shows 10 h to 13 h.
    void window(pt::ptime from, int zoomIndex = 6)
    {
        // The zoom is changed first because the window's length comes from the index; a window
        // sent at another zoom would not match the plots' scale. Nothing is rescaled when the
        // index already fits.
        if (trend->markerPlot->zoomIndex != zoomIndex)
            ASSERT_TRUE(trend->rescalePlots(zoomIndex, 0.5));
        trend->slot_updateSelection(from, from + pt::seconds(static_cast<long>(trend->markerPlot->zoomLevels[zoomIndex])));
    }
    // Keeps fractions of a second and is negative for a time before the recording begin.
    double secondsFromBegin(const pt::ptime& t) const { return (t - begin).total_microseconds() / 1e6; }
    // A point on a plot's canvas at the time t, in the canvas' coordinates.
    QPoint canvasPoint(VireonixPlotBase* p, const pt::ptime& t, int y = 10) const
    {
        // Time to axis value, axis value to pixel. The result depends on the window shown at the
        // moment of the call, and a time outside that window gives a point off the canvas.
        return QPoint(qRound(p->canvasMap(QwtPlot::xBottom).transform(p->xOf(t))), y);
    }

    // Members are destroyed in reverse order, so the tree goes before the watchers, the watchers
    // before the database and the folder last, also when a test ends early.
    TempDataFolder folder;
    WatchedDatabase db;
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    DBMarkersWatcher* w = nullptr;
    int patient = -1, plugin = -1, markerId = -1;
    pt::ptime begin, markerAt;
    std::unique_ptr<TrendingWidgetTree> tree;
    QWidget* review = nullptr;
    VireonixPlotGlobalTime* global = nullptr;
    VireonixTrendingWidget* trend = nullptr;
    QComboBox* zoom = nullptr;
    QPushButton* left = nullptr;
    QPushButton* right = nullptr;
    VireonixMarkerPlot* markers = nullptr;
    VireonixAEEGPlot* aeeg = nullptr;
    VireonixFreqtrendPlot* bg = nullptr;
    VireonixHypnogram* sleep = nullptr;
    VireonixPlotTimeLine* timeLine = nullptr;
};

TEST_F(TrendingWidgetTest, InitFindsSizesAndConnectsOnceAndAPageMovesByThePercentage)
{
    // Attached before open(), which calls init twice; hence the two messages.
    QSignalSpy status(trend, &VireonixTrendingWidget::sig_sendInitializingStatus);
    ASSERT_TRUE(open());
    EXPECT_EQ(status.count(), 2);
    EXPECT_EQ(status.at(0).at(0).toString(), "Initialize Trending Plots");
    EXPECT_FALSE(trend->findChild<QLabel*>("currentTimeLbl")->isVisible());
    EXPECT_EQ(markers->height(), 31);
    EXPECT_EQ(timeLine->height(), 24);
    EXPECT_EQ(global->height(), 60);
    EXPECT_GE(aeeg->height(), 40);
    EXPECT_EQ(aeeg->sizePolicy().horizontalStretch(), 6);
    for (QToolButton* b : {trend->collapseAEEGBtn, trend->collapseFreqtrendBtn, trend->collapseHypnogramBtn}) {
        EXPECT_TRUE(b->isChecked());
        EXPECT_EQ(b->arrowType(), Qt::DownArrow);
    }
    EXPECT_EQ(trend->findChild<QFrame*>("aEEGHLineFrame")->frameShape(), QFrame::HLine);
    EXPECT_EQ(zoom->currentIndex(), 6);

    // A third init (the next patient) adds no second relay of the marker plot.
    ASSERT_TRUE(trend->init(w, watchers->base.sleeps()));
    QSignalSpy select(trend, &VireonixTrendingWidget::sig_selectMarker);
    emit markers->sig_selectMarker(5);
    // A second connection would deliver the marker twice and the count would be 2.
    EXPECT_EQ(select.count(), 1);

    // 90 % of 3 hours forwards: 9720 s; the EEG page stays where it is.
    window(begin + pt::hours(10));
    const pt::ptime eegBefore = trend->eegSelectionBegin;
    QSignalSpy position(trend, &VireonixTrendingWidget::sig_updateEEGPlotPosition);
    // A real click, so it also covers the button's connection: connected twice, the window would
    // move by 19440 s instead of 9720 s.
    QTest::mouseClick(right, Qt::LeftButton);
    EXPECT_EQ(trend->selectionBegin, begin + pt::hours(10) + pt::seconds(9720));
    EXPECT_EQ(markers->selectionBegin, trend->selectionBegin);
    EXPECT_EQ(aeeg->selectionBegin, trend->selectionBegin);
    EXPECT_EQ(timeLine->selectionBegin, trend->selectionBegin);
    // The position is sent although the page did not move; what counts is that it carries the old
    // begin.
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(positionOf(position), eegBefore);
    // The same step backwards has to land exactly on the start, so no rounding may build up
    // between the two pages.
    QTest::mouseClick(left, Qt::LeftButton);
    EXPECT_EQ(trend->selectionBegin, begin + pt::hours(10));

    // A setting of 0 refreshes without moving.
    setUserSettings("0");
    // The slot is called without another init, so the new percentage has to be picked up from the
    // file at the time of paging.
    trend->slot_rightBtnPressed();
    EXPECT_EQ(trend->selectionBegin, begin + pt::hours(10));

    // The collapse buttons hide and show their plots.
    trend->collapseFreqtrendBtn->setChecked(false);
    EXPECT_FALSE(bg->isVisible());
    EXPECT_EQ(trend->collapseFreqtrendBtn->arrowType(), Qt::RightArrow);
    trend->collapseFreqtrendBtn->setChecked(true);
    EXPECT_TRUE(bg->isVisible());
}

TEST_F(TrendingWidgetTest, ZoomKeepsItsLimitsAndBringsTheEEGPageBackToTheCentre)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(10));
    // The drop-down at the index shown does nothing; a wheel step out at 7 days or in at 15 min neither.
    QSignalSpy position(trend, &VireonixTrendingWidget::sig_updateEEGPlotPosition);
    // QComboBox emits no change signal for the index it already shows, so no zoom and no position
    // may follow.
    zoom->setCurrentIndex(6);
    EXPECT_EQ(position.count(), 0);
    // The wheel event is sent to the trending widget itself, so the point is converted from the
    // marker plot's canvas into that widget's coordinates.
    const QPoint centre = markers->mapTo(trend, markers->canvas()->geometry().center());
    // Index 0 is the widest window and 10 the narrowest. Wheel down (-120) zooms out and wheel up
    // zooms in, so in both cases the step points beyond the limit.
    for (int index : {0, 10}) {
        zoom->setCurrentIndex(index);
        ASSERT_EQ(markers->zoomIndex, index);
        const pt::ptime from = trend->selectionBegin;
        // Counted after the drop-down change, because that zoom may itself send positions; just
        // the wheel step is judged.
        const int calls = position.count();
        QWheelEvent wheel(centre, trend->mapToGlobal(centre), QPoint(), QPoint(0, index == 0 ? -120 : 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(trend, &wheel);
        EXPECT_EQ(markers->zoomIndex, index) << index;
        EXPECT_EQ(trend->selectionBegin, from);
        EXPECT_EQ(position.count(), calls);
    }
    // A wheel step in from 15 min is refused, one out goes to 30 min and sets the drop-down.
    QWheelEvent out(centre, trend->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
    // The loop ended at index 10, so one step out gives 9.
    QApplication::sendEvent(trend, &out);
    EXPECT_EQ(markers->zoomIndex, 9);
    EXPECT_EQ(zoom->currentIndex(), 9);
    EXPECT_EQ(trend->selectionEnd - trend->selectionBegin, pt::seconds(1800));

    // A zoom in that leaves the EEG page outside: the window moves to centre the page's begin.
    zoom->setCurrentIndex(3);
    // Twenty hours into the wide window, far enough from its centre that the one-hour window of
    // index 8 would not contain the page by itself.
    const pt::ptime page = trend->selectionBegin + pt::hours(20);
    trend->setReviewEEGSelection(page, page + pt::seconds(30));
    zoom->setCurrentIndex(8);
    EXPECT_EQ(trend->selectionEnd - trend->selectionBegin, pt::seconds(3600));
    // Half of the one-hour window is 1800 s, so its middle has to be the page's begin; one second
    // is allowed for converting between axis values and times.
    EXPECT_LE(std::abs(secondsFromBegin(trend->selectionBegin + pt::seconds(1800)) - secondsFromBegin(page)), 1.0);
    EXPECT_EQ(global->editorShape->width, 3600);
}

TEST_F(TrendingWidgetTest, TheEEGPagePagesOrCentresTheWindowAndAMarkerTimeWaitsForAPageThatDoesNotPage)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(10));
    const pt::ptime w0 = trend->selectionBegin, end0 = trend->selectionEnd;
    // Past the end by less than its length: paged forwards by 90 %; the marker time stays stored.
    trend->setMarkerTimePointToSelect(timeText(markerAt));
    // The window is 10 h to 13 h and the page ends 20 s after it. Paging by 9720 s gives 12:42 to
    // 15:42, which contains the page again.
    trend->slot_updateEEGSelection(end0 - pt::seconds(10), end0 + pt::seconds(20));
    EXPECT_EQ(trend->selectionBegin, w0 + pt::seconds(9720));
    EXPECT_EQ(trend->markerTimePointToSelect, timeText(markerAt));
    // A jump far ahead centres the window on the page's end; the marker time is passed on.
    const pt::ptime far = begin + pt::hours(40);
    trend->slot_updateEEGSelection(far, far + pt::seconds(30));
    // 5400 s is half of three hours. The page ends at 40:00:30, so the window begins at 38:30:30
    // after the recording begin.
    EXPECT_EQ(trend->selectionBegin + pt::seconds(5400), far + pt::seconds(30));
    EXPECT_TRUE(trend->markerTimePointToSelect.isEmpty());
    // Before the window by less than its length: paged back; far before: centred on its begin.
    const pt::ptime w1 = trend->selectionBegin;
    trend->slot_updateEEGSelection(w1 - pt::seconds(20), w1 + pt::seconds(10));
    EXPECT_EQ(trend->selectionBegin, w1 - pt::seconds(9720));
    const pt::ptime back = begin + pt::hours(12);
    trend->slot_updateEEGSelection(back, back + pt::seconds(30));
    // Backwards it is the page's begin that is centred, not its end: 12 h gives a window from
    // 10:30 to 13:30.
    EXPECT_EQ(trend->selectionBegin + pt::seconds(5400), back);
    // Within the window: nothing moves.
    const pt::ptime w2 = trend->selectionBegin;
    trend->slot_updateEEGSelection(w2 + pt::hours(1), w2 + pt::hours(1) + pt::seconds(30));
    EXPECT_EQ(trend->selectionBegin, w2);
    EXPECT_EQ(trend->findChild<QLabel*>("currentTimeLbl")->text(),
              QString::fromStdString(pt::to_iso_extended_string(w2 + pt::hours(1))));

    // A page inside the window that holds the marker selects it in the marker plot.
    window(begin + pt::hours(4));
    // Setting the time just stores it; the marker is looked for when a page arrives, so this call
    // has to come before the page.
    trend->setMarkerTimePointToSelect(timeText(markerAt));
    trend->slot_updateEEGSelection(markerAt - pt::seconds(15), markerAt + pt::seconds(15));
    EXPECT_EQ(markers->selectedMarkerId, markerId);
    // "clear" is taken as a command and not as a time: it drops the selection as well as the
    // stored time.
    trend->setMarkerTimePointToSelect("clear");
    EXPECT_EQ(markers->selectedMarkerId, -1);
    EXPECT_TRUE(trend->markerTimePointToSelect.isEmpty());
}

TEST_F(TrendingWidgetTest, APlotThatFailsToLoadReportsAGUIErrorAndTheWindowStaysMoved)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(10));
    // A stored aEEG series in a layout the plot cannot read (a series not stored is no error).
    db.exec("UPDATE vireonix_timeSeriesMetaData SET rowMajor = 1 WHERE appSpecificInfo = 'aeeg'", {});
    QSignalSpy errors(trend, &VireonixTrendingWidget::sig_sendGUIError);
    LogCapture log;
    // The window moves first and the data is loaded afterwards, so the error comes when the
    // selection has already changed.
    trend->slot_rightBtnPressed();
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(log.contains("VireonixTrendingWidget::slot_rightBtnPressed() - Function refreshDataForCurrentSelection() "
                             "returned with error.",
                             QtCriticalMsg));
    EXPECT_EQ(trend->selectionBegin, begin + pt::hours(10) + pt::seconds(9720)) << "nothing is rolled back";
    trend->move30SecondsForward();
    EXPECT_EQ(errors.count(), 2);
    EXPECT_TRUE(log.contains("VireonixTrendingWidget::move30SecondsForward() - Function movePlots() returned with error.",
                             QtCriticalMsg));
}

// A recording opened in the first minutes of its analysis: the sessions exist, no trend series is
// stored yet. The view opens with what exists, the trends empty, no error; the series appear with
// the watchers' next report.
TEST_F(TrendingWidgetTest, ARecordingUnderAnalysisOpensWithoutTrendsAndShowsThemOnceStored)
{
    const int fresh = db.addPatient("Fresh", "2026-01-01 00:00:00");
    for (int h = 0; h < 72; ++h)
        db.addFile(fresh, QStringLiteral("/data/g%1.edf").arg(h), timeText(begin + pt::hours(h)), "256/1", 921600);
    // The running watchers may have seen the patient before its files: its new stamp has them read.
    db.exec("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?",
            {QStringLiteral("2026-01-02 00:00:00"), fresh});
    const int session = db.addSession(fresh, "VireonixPlugin", kBegin, QString(), QString(), 1);
    db.addSession(fresh, "Somnograph", kBegin, QString(), QString(), 1);
    // open() uses this member, so from here on the fixture works with the new patient.
    patient = fresh;
    emit watchers->base.sessions()->sig_setPatientID(fresh);
    // Both the files and the session of the new patient have to be known, otherwise open() could
    // still meet the data of the patient from SetUp.
    ASSERT_TRUE(waitUntil([&] {
        return watchers->base.patients()->getPatientFiles(fresh).size() == 72u
               && watchers->base.sessions()->getSessionInfoByPluginName("VireonixPlugin").sessionWorkUpID == session;
    })) << watchers->base.patients()->getPatientFiles(fresh).size() << " files, session "
        << watchers->base.sessions()->getSessionInfoByPluginName("VireonixPlugin").sessionWorkUpID << " of " << session;
    QSignalSpy errors(trend, &VireonixTrendingWidget::sig_sendGUIError);
    LogCapture log;
    ASSERT_TRUE(open()) << log.joined().toStdString();
    window(begin);
    EXPECT_EQ(errors.count(), 0) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QString(), QtCriticalMsg)) << log.joined().toStdString();
    EXPECT_EQ(aeeg->aeegCurve, nullptr);
    EXPECT_EQ(bg->dataReader->freqtrendTimePoints, 0);

    // The worker's start describes its two series before it stores any record.
    for (const char* kind : {"aeeg", "bg"}) {
        TimeSeriesDatabaseInterface writer;
        writer.configure(&db.connection(), kind == QString("bg") ? "vireonix_Freqtrend" : "vireonix_aEEGResults",
                         session, kind, true);
        QString error;
        ASSERT_TRUE(writer.addMetaData(begin, kind, 1.0, 1.0, 0, 0, 200, kind == QString("bg") ? "uint8" : "unsigned short",
                                       0, 1, kind, error))
            << error.toStdString();
    }
    trend->requestPluginUpdate();
    window(begin + pt::hours(1));
    EXPECT_EQ(errors.count(), 0) << log.joined().toStdString();
    EXPECT_EQ(aeeg->aeegCurve, nullptr);

    // The first results are stored; the watchers' report reloads the window.
    db.exec("DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ? AND appSpecificInfo = 'aeeg'", {session});
    // One hour at 1 Hz: 3600 values in two records, 3000 and 600.
    addSeries(session, "vireonix_aEEGResults", "aeeg", "aeeg", 1.0, 3000, "unsigned short", 30.0 / 65535.0,
              std::vector<double>(3600, 15.0), 1);
    // The previous window began at 1 h, just after the stored hour, so the view goes back to the
    // begin to have the data in range.
    window(begin);
    trend->requestPluginUpdate();
    EXPECT_EQ(errors.count(), 0) << log.joined().toStdString();
    // An assertion that ends the test, because the next line dereferences the curve.
    ASSERT_NE(aeeg->aeegCurve, nullptr);
    EXPECT_GE(aeeg->aeegCurve->dataSize(), 3600u);
}

TEST_F(TrendingWidgetTest, AClickCentresTheEEGPageAPickMovesThroughTheMarkerAndADragOnlyRefreshes)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(4));
    QSignalSpy position(trend, &VireonixTrendingWidget::sig_updateEEGPlotPosition);
    QSignalSpy select(trend, &VireonixTrendingWidget::sig_selectMarker);

    // A click on the aEEG plot at 4:30 centres the 30-s page there (to the pixel).
    const pt::ptime at = begin + pt::hours(4) + pt::minutes(30);
    QTest::mouseClick(aeeg->canvas(), Qt::LeftButton, Qt::NoModifier, canvasPoint(aeeg, at));
    ASSERT_EQ(position.count(), 1);
    EXPECT_EQ(trend->eegSelectionEnd - trend->eegSelectionBegin, pt::seconds(30));
    // Seconds covered by one pixel, the best precision a click can have: on a canvas 1080 pixels
    // wide it would be 10 s.
    const double pixel = 10800.0 / aeeg->canvas()->width();
    EXPECT_LE(std::abs(secondsFromBegin(trend->eegSelectionBegin + pt::seconds(15)) - secondsFromBegin(at)), pixel);
    EXPECT_EQ(positionOf(position), trend->eegSelectionBegin);

    // A click on the marker's triangle picks it: the page is centred on the marker's begin.
    QTest::mouseClick(markers->canvas(), Qt::LeftButton, Qt::NoModifier, canvasPoint(markers, markerAt, 5));
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).toInt(), markerId);
    // Compared exactly, unlike the free click above: a pick takes the marker's stored begin and
    // not the time under the pixel. The page is 4:59:45 to 5:00:15.
    EXPECT_EQ(trend->eegSelectionBegin + pt::seconds(15), markerAt);
    EXPECT_EQ(positionOf(position), trend->eegSelectionBegin);
    EXPECT_FALSE(markers->getLastPickHit()) << "cleared by the release";

    // A drag moves every plot and the global window; its end only refreshes (the page stays).
    const pt::ptime eeg = trend->eegSelectionBegin, from = trend->selectionBegin;
    // Dragging 200 pixels to the left pulls later data into view, so the window has to move
    // forward in time.
    const QPoint a = bg->canvas()->mapTo(trend, QPoint(600, 20)), b = bg->canvas()->mapTo(trend, QPoint(400, 20));
    QTest::mousePress(bg->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(600, 20));
    // Sent to the trending widget, with coordinates mapped to it and the left button reported as
    // held, which is what makes the move a drag.
    QMouseEvent move(QEvent::MouseMove, b, trend->mapToGlobal(b), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(trend, &move);
    // Taken between move and release, so that the check below covers the release alone.
    const int calls = position.count();
    QTest::mouseRelease(bg->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(400, 20));
    EXPECT_GT(trend->selectionBegin, from);
    // 200 pixels times the seconds per pixel, for example 2000 s at 1080 pixels, with two pixels
    // of tolerance for rounding.
    EXPECT_NEAR(secondsFromBegin(trend->selectionBegin) - secondsFromBegin(from), 200 * 10800.0 / markers->canvas()->width(),
                10800.0 / markers->canvas()->width() * 2);
    EXPECT_EQ(bg->selectionBegin, trend->selectionBegin);
    EXPECT_EQ(position.count(), calls) << "the release sends no position";
    EXPECT_EQ(trend->eegSelectionBegin, eeg);
    EXPECT_FALSE(trend->hasDragged);
    Q_UNUSED(a);
}

TEST_F(TrendingWidgetTest, TheCursorMarksTheEEGPageCutAtTheLeftAndHiddenOutside)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(4));
    const int lowerEdge = trend->height() - 47, height = trend->height() - 60;
    // Column of a time in the trending widget's coordinates. It reads the marker plot's current
    // scale, so it follows the window.
    const auto column = [&](const pt::ptime& t) { return mapPlotXToParentX(markers, markers->xOf(t)); };

    const pt::ptime page = begin + pt::hours(5);
    trend->setReviewEEGSelection(page, page + pt::minutes(10));
    // The cursor is placed by this call; setting the page alone is not relied on to move it, so it
    // is repeated after each new page below.
    trend->updateCurrentTimeLabel();
    ASSERT_TRUE(trend->cursor->isVisible());
    // The position is the lower left corner and the cursor reaches upwards from there, so the
    // sample row further down is taken half a height above it.
    EXPECT_EQ(trend->cursor->cursorPos, QPoint(column(page), lowerEdge));
    EXPECT_EQ(trend->cursor->cursorSize.height(), height);
    EXPECT_EQ(trend->cursor->cursorSize.width(), column(page + pt::minutes(10)) - column(page));
    // What it draws: its colour over the page's columns, none beside them.
    QApplication::processEvents();
    const QImage img = trend->grab().toImage();
    // Saves the picture for a look by eye when the variable names a folder; the checks do not
    // depend on it.
    if (!qEnvironmentVariableIsEmpty("VIREONIX_TEST_SHOTS"))
        img.save(qEnvironmentVariable("VIREONIX_TEST_SHOTS") + "/trending-cursor.png");
    const int y = lowerEdge - height / 2;
    // A few pixels away from the cursor's left edge on either side, so that the edge itself is not
    // sampled.
    const QColor inside(img.pixel(column(page) + 3, y)), outside(img.pixel(column(page) - 5, y));
    EXPECT_NE(inside, outside);
    EXPECT_GT(inside.blue(), inside.red());

    // Begins left of the window: the rest from the left edge.
    trend->setReviewEEGSelection(trend->selectionBegin - pt::minutes(4), trend->selectionBegin + pt::minutes(6));
    trend->updateCurrentTimeLabel();
    ASSERT_TRUE(trend->cursor->isVisible());
    EXPECT_EQ(trend->cursor->cursorPos.x(), column(trend->selectionBegin));
    // One pixel of tolerance, since position and width may be rounded separately.
    EXPECT_NEAR(trend->cursor->cursorSize.width(), column(trend->selectionBegin + pt::minutes(6)) - column(trend->selectionBegin), 1);
    // Entirely left, or right of the window: hidden.
    trend->setReviewEEGSelection(trend->selectionBegin - pt::minutes(20), trend->selectionBegin - pt::minutes(10));
    trend->updateCurrentTimeLabel();
    EXPECT_FALSE(trend->cursor->isVisible());
    trend->setReviewEEGSelection(trend->selectionEnd + pt::minutes(1), trend->selectionEnd + pt::minutes(2));
    trend->updateCurrentTimeLabel();
    EXPECT_FALSE(trend->cursor->isVisible());
}

TEST_F(TrendingWidgetTest, WithoutAPatientTheSlotsPagingAndDropDownDoNothing)
{
    ASSERT_TRUE(open());
    window(begin + pt::hours(10));
    // Clears the patient while the widgets, their connections and the watchers stay alive, so the
    // calls below still reach the slots.
    ASSERT_TRUE(trend->resetPlots());
    EXPECT_EQ(trend->patientID, -1);
    // Noted after the reset, so that whatever the reset itself changes is not counted against the
    // slots.
    const pt::ptime from = trend->selectionBegin, eeg = trend->eegSelectionBegin;
    QSignalSpy position(trend, &VireonixTrendingWidget::sig_updateEEGPlotPosition);
    QSignalSpy errors(trend, &VireonixTrendingWidget::sig_sendGUIError);
    trend->slot_rightBtnPressed();
    trend->slot_leftBtnPressed();
    trend->slot_updateSelection(begin + pt::hours(30), begin + pt::hours(33));
    trend->slot_updateEEGSelection(begin + pt::hours(50), begin + pt::hours(50) + pt::seconds(30));
    trend->slot_moveDueToMarkerSelection(begin + pt::hours(20));
    trend->slot_ratingFilterChanged();
    trend->requestPluginUpdate();
    zoom->setCurrentIndex(3);
    EXPECT_EQ(trend->selectionBegin, from);
    EXPECT_EQ(trend->eegSelectionBegin, eeg);
    EXPECT_EQ(position.count(), 0);
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(TrendingWidgetTest, TheFirstWindowRestoresTheLastSessionOnceWhenSwitchedOn)
{
    ViewerStateCache cache;
    const pt::ptime stored = begin + pt::hours(30);
    cache.storeSessionState(patient, markerId, stored);
    // The temporary QSettings object writes the file when it is destroyed at the end of the
    // statement, so the switch is on disk before open() runs.
    QSettings(ViewerStateCache::settingsFilePath(), QSettings::IniFormat)
        .setValue("UserSettings/General/sessionCheckBox", "true");
    // Attached before open(), because the restored marker is announced during it.
    QSignalSpy select(trend, &VireonixTrendingWidget::sig_selectMarker);
    ASSERT_TRUE(open(&cache));
    ASSERT_EQ(select.count(), 1);
    EXPECT_EQ(select.at(0).at(0).toInt(), markerId);
    EXPECT_EQ(trend->selectionBegin, stored);
    EXPECT_EQ(trend->selectionEnd, stored + pt::hours(3));
    EXPECT_EQ(markers->selectionBegin, stored);
    // Half the window less half the page: 5400 - 15 = 5385 s after the stored time, so the page
    // begins at 31:29:45 and its middle is the window's middle.
    EXPECT_EQ(trend->eegSelectionBegin, stored + pt::seconds(5400 - 15)) << "the page centred in the window";
    EXPECT_DOUBLE_EQ(global->editorShape->left, trendaxis::axisValue(begin, global->globalHourOffset, stored))
        << "the global window follows";

    // Offered once: the next window is taken as it comes.
    trend->slot_updateSelection(begin + pt::hours(2), begin + pt::hours(5));
    EXPECT_EQ(trend->selectionBegin, begin + pt::hours(2));
    EXPECT_EQ(select.count(), 1);
}

} // namespace
