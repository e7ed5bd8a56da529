// The aEEG, background-frequency, hypnogram and marker plots offscreen over the real watchers
// and result readers on an embedded Firebird database: series stored as the worker and the sleep
// staging store them, sleep bouts, nocturnal sleeps, markers and patterns.
#include "MarkersTestSupport.h"

#include <vireonixviewertrendingwidget/VireonixAEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixFreqtrendPlot.h>
#include <vireonixviewertrendingwidget/VireonixHypnogram.h>
#include <vireonixviewertrendingwidget/VireonixMarkerPlot.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <resultreader/ResultReader.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <timeseriesdatabase/TimeSeriesDatabaseInterface.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_div.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Builds a recorded day in a temporary database, lets the real watchers load it, and checks four
// trend plots by their items and by the pixels they paint. The fixture writes configuration and
// rows first, then starts the watchers and waits until their data has arrived. A test makes a
// plot, calls init, and uses show to set the axis and load a window before it inspects or grabs
// the canvas. Times count from this begin, so changing it or the stored series shifts the expected
// values of many tests.
const char* const kBegin = "2026-01-05 14:30:00";
// The axis value of 400 uV, about 26.02; the aEEG series and its axis both end here.
const double kTop = 10.0 * std::log10(400.0);
const QColor kBand(52, 59, 143);
// Must equal the colour that SetUp stores for the "Sleep-nocturnal" type, because tests compare
// painted pixels with it.
const QColor kNocturnal(10, 20, 200);

// Creates the folder first, since opening a file for writing does not create missing directories.
// A failed open or write gives false.
bool writeText(const QString& path, const char* text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) >= 0;
}

// Keeps 23 characters, which is down to the millisecond: 15:00:00.009000 becomes 15:00:00.009. A
// whole second has no fraction and stays at 19. The selection test depends on those milliseconds.
QString timeText(const pt::ptime& t)
{
    return QString::fromStdString(pt::to_iso_extended_string(t)).replace(QLatin1Char('T'), QLatin1Char(' ')).left(23);
}

// Fixture that owns the database, the watchers and the host window. SetUp fills the rows before
// the watchers start, and TearDown removes the current plot before the watchers it was given.
class TrendPlots2Test : public ::testing::Test
{
protected:
    // Subclasses may switch the sleep staging's test setting on before the watchers start.
    virtual const char* commonConfig() const { return "[Test]\nAlgorithm=false\n"; }

    void SetUp() override
    {
        // The configuration must be on disk before anything reads it, because settings may be kept
        // for the rest of the process.
        ASSERT_TRUE(writeText(commonConfigFilePath(), commonConfig()));
        QString error, skip;
        ASSERT_TRUE(db.create(Backend::Firebird, error, &skip)) << error.toStdString();
        // Switches on the five rating filters and all types, so that a leftover or default filter
        // does not hide the markers the tests count.
        ASSERT_TRUE(writeText(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")),
                              "[MarkerTypes]\n[UserSettings]\n"
                              "RatingFilters\\Created=true\nRatingFilters\\Approved=true\n"
                              "RatingFilters\\Rejected=true\nRatingFilters\\Uncertain=true\n"
                              "RatingFilters\\Locked=true\nTypeFilters=All types\n"));
        // This counter is static and would otherwise carry its value over from an earlier test in
        // the same process.
        ResultReader::lastLoadedSampleCount = 0;
        begin = pt::time_from_string(kBegin);
        patient = db.addPatient("A", "2026-01-01 00:00:00");
        // 921600 samples at 256 Hz are 3600 s, so the 24 files join without a gap and cover the
        // whole day. File f1 is the second hour.
        for (int h = 0; h < 24; ++h)
            db.addFile(patient, QStringLiteral("/data/f%1.edf").arg(h), timeText(begin + pt::hours(h)), "256/1", 921600);
        // The two sessions end at different times, 10 h here and 12 h for the sleep staging, so
        // the hypnogram tests can tell which end limits the curve.
        plugin = db.addSession(patient, "VireonixPlugin", kBegin, timeText(begin + pt::hours(10)),
                               timeText(begin + pt::hours(10)));
        somno = db.addSession(patient, "Somnograph", kBegin, timeText(begin + pt::hours(12)));

        // aEEG at the worker's rate (1 Hz), lower and upper margin of each interval in turn: the
        // first hour from 10 to 25 uV, the second from 25 to 400 uV.
        std::vector<double> aeeg;
        // Even samples hold the lower margin and odd ones the upper. At 1 Hz the first 3600
        // samples are the first hour.
        for (int i = 0; i < 7200; ++i) {
            const bool upper = i % 2 == 1;
            aeeg.push_back(i < 3600 ? (upper ? 10 * std::log10(25.0) : 10.0) : (upper ? kTop : 10 * std::log10(25.0)));
        }
        // The scaling spreads 0 to 30 over 16 bits, so the top value of 26.02 is stored as about
        // 56842. With 3000 samples per record the 7200 values fill two records and part of a
        // third.
        addSeries(plugin, "vireonix_aEEGResults", "aeeg", "aeeg", 1.0, 3000, "unsigned short", 30.0 / 65535.0, aeeg, 1);
        // Background frequency every 30 s, 400 columns of 20%, 30%, 10%, 40% (middle shades).
        std::vector<double> bg;
        // 400 columns at 30 s are 3 h 20 min of data. Rows 0-3 get code 3, rows 4-9 code 8, rows
        // 10-11 code 13 and rows 12-19 code 18.
        for (int j = 0; j < 400; ++j)
            for (int r = 0; r < 20; ++r)
                bg.push_back(r < 4 ? 3 : r < 10 ? 8 : r < 12 ? 13 : 18);
        QStringList labels;
        // Twenty labels from "0-5" to "95-100", one for each of the 20 channels.
        for (int i = 0; i < 20; ++i)
            labels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
        addSeries(plugin, "vireonix_Freqtrend", "bg", labels.join(','), 1.0 / 30, 200, "uint8", 1, bg, 20);
        // A day of epochs: wake, wake, N2, N2, gap, gap, N3, a code the staging never writes,
        // then N1 and REM in turns of 10 epochs.
        std::vector<double> stages{0, 0, 2, 2, -1, -1, 3, 9};
        // The eight values above are followed by REM at indices 8 and 9, then N1 from index 10,
        // since 10 / 10 is odd. 2880 epochs of 30 s are 24 hours.
        while (stages.size() < 2880)
            stages.push_back((stages.size() / 10) % 2 ? 1 : 4);
        // Stored as one signed byte, so the gap code -1 goes in as 0xff.
        addSeries(somno, "vireonix_sleepResults", "sleep", "sleep", 1.0 / 30, 100, "int8", 1, stages, 1);

        setType("Sleep-nocturnal", "10,20,200");
        setType("Sleep-daytime", "200,100,0");
        setType("Test red", "255,0,0");
        setType("Test green", "0,160,0");
        // The returned ids are kept because the marker test compares picks and slots with them.
        night = marker("Sleep-nocturnal", begin + pt::hours(1), begin + pt::hours(3));
        day = marker("Sleep-daytime", begin + pt::hours(5), begin + pt::minutes(330));
        // Red and green begin only 30 s apart, close enough that a pick between them has to choose
        // the nearer.
        red = marker("Test red", begin + pt::minutes(30), begin + pt::minutes(31));
        green = marker("Test green", begin + pt::seconds(1830), begin + pt::seconds(1831));
        late = marker("Test green", begin + pt::minutes(40), begin + pt::minutes(41));
        theta = marker("Pattern-Rhythmic-Theta", begin + pt::minutes(50), begin + pt::minutes(55));
        // The pattern's times are seconds from the recording begin: 3000 to 3300 is 50 to 55 min,
        // the same span as its text marker.
        db.insert("vireonix_ACNSMarkers", "markerid", {"sessionWorkUpID", "textmarkerID", "beginTime", "endTime", "ACNSMT2"},
                  {plugin, theta, 3000.0, 3300.0, 3});
        // Must equal the number of marker() calls above. The wait below compares with it and would
        // time out if a marker were added without raising it.
        markerCount = 6;
        db.insert("vireonix_nocturnalSleeps", "resultID",
                  {"sessionWorkUpID", "onsetTime", "offsetTime", "Wake", "REM", "N1", "N2", "N3", "missingData0to6"},
                  {somno, timeText(begin + pt::hours(1)), timeText(begin + pt::hours(3)), 1, 2, 3, 4, 5, 6});
        // A second patient whose implant orientation is not set.
        unplaced = db.addPatient("B", "2026-01-01 00:00:00");
        // Lets the hypnogram test show its notice about the implant and hide it again by switching
        // patients.
        db.exec("UPDATE vireonix_implants SET implantOrientation = 0 WHERE patientID = ?", {unplaced});

        // Built only now, when the rows exist, so the first load already finds the complete data.
        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        w = watchers->markers();
        ASSERT_NE(w, nullptr);
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == size_t(markerCount); }));
        // The plots read files, processed end and sleeps from the watchers. Without this wait a
        // test could draw before they arrive, and its result would depend on timing.
        ASSERT_TRUE(waitUntil([&] {
            return watchers->base.patients()->getPatientFiles(patient).size() == 24u &&
                   !watchers->base.sessions()->getProcessedEndTime().is_special() &&
                   !watchers->base.sleeps()->getNocturnalSleeps(pt::ptime(), pt::ptime(), true).empty() &&
                   watchers->base.patients()->getPatient(unplaced).implantLocation == 1;
        }));
        // As wide as the plots, and shown before any is added, so the plots get a real size for
        // mapping points to pixels.
        host.resize(1280, 140);
        layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        host.show();
    }
    // The plot goes first, because it was handed pointers to watchers that the reset destroys.
    void TearDown() override
    {
        delete plotWidget;
        plotWidget = nullptr;
        watchers.reset();
    }
    // Changes the colour when the type already exists and inserts it otherwise, so a name does not
    // end up in two rows.
    void setType(const char* name, const char* colour)
    {
        if (db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {QString(name)}).isValid())
            db.exec("UPDATE vireonix_markerTypes SET color = ? WHERE markerTypeName = ?", {QString(colour), QString(name)});
        else
            db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                      {QString(name), 0, QString(colour), QString("allChannels")});
    }
    // Sleep types go to the sleep staging session and others to the plugin session. The type is
    // looked up by name, and an unknown name would yield type id 0, so setType has to come first
    // for the test's own types.
    int marker(const QString& type, pt::ptime from, pt::ptime to)
    {
        const int typeId =
            db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {type}).toInt();
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                         {typeId, 3, type.startsWith("Sleep") ? somno : plugin, timeText(from), timeText(to), QString(""),
                          1, 0, 0, 0, QString("2026-01-01 00:00:00"), QString(""), QString("")});
    }
    // A series as the stores write it: values sample after sample, channels interleaved.
    void addSeries(int session, const char* table, const char* kind, const QString& labels, double rate, int spr,
                   const char* type, double scaling, const std::vector<double>& values, int channels)
    {
        // Writes one metadata row and then the values as binary records, scaled the way the reader
        // has to undo them.
        TimeSeriesDatabaseInterface writer;
        writer.configure(&db.connection(), table, session, kind, true);
        QString error;
        ASSERT_TRUE(writer.addMetaData(begin, labels, rate, scaling, 0, 0, spr, type, 0, 1, kind, error))
            << error.toStdString();
        // 16-bit values take two bytes, low byte first; the other types used here take one.
        const bool wide = QString(type) == "unsigned short";
        const size_t perRecord = static_cast<size_t>(spr) * channels;
        // Record numbers begin at 1. The last record is shorter when the values do not fill it, as
        // with the 1200 left over from 7200 at 3000 per record.
        for (size_t from = 0, k = 1; from < values.size(); from += perRecord, ++k) {
            QByteArray blob;
            for (size_t i = from; i < std::min(values.size(), from + perRecord); ++i) {
                // Rounds to the nearest raw step. For the aEEG a step is 30 / 65535, so a value
                // read back is off by at most about 0.00023, well inside the test's 1e-3.
                const long raw = std::lround(values[i] / scaling);
                blob.append(static_cast<char>(raw & 0xff));
                if (wide)
                    blob.append(static_cast<char>((raw >> 8) & 0xff));
            }
            int key = -1;
            ASSERT_TRUE(db.connection().executeInsertQuery(table, false, QString(), {"sessionWorkUpID", "timeIdx", "result"},
                                                           {session, int(k), blob}, key, error))
                << error.toStdString();
        }
    }
    // Creates a plot inside the host for the fixture's day. The default -2 stands for the
    // fixture's patient and leaves -1 free as a patient id. The caller still has to call init.
    template <typename Plot>
    Plot* makePlot(int height, int forPatient = -2)
    {
        auto* p = new Plot(&host);
        p->setFixedSize(1280, height);
        layout->addWidget(p);
        // Holds the most recent plot. Earlier ones in the same test stay with their parent, the
        // host.
        plotWidget = p;
        p->recordingBegin = begin;
        p->recordingEnd = begin + pt::hours(24);
        p->setPatient(db.args(), forPatient == -2 ? patient : forPatient);
        // Lets the layout take effect, so that the canvas has its size before a test maps
        // coordinates.
        QApplication::processEvents();
        return p;
    }
    // Shows the window [from, from + seconds) at the zoom level of that width and loads it.
    bool show(VireonixPlotBase* p, pt::ptime from, int zoomIndex)
    {
        // The index picks the window's width from zoomLevels, in seconds. The tests use 7 for 2
        // hours, 6 for 3 hours, 4 for 12 hours, 3 for a day and 0 for 7 days.
        p->zoomIndex = zoomIndex;
        const double lo = p->xOf(from);
        p->setAxisScale(QwtPlot::xBottom, lo, lo + p->zoomLevels[zoomIndex]);
        p->updateAxes();
        p->selectionBegin = from;
        p->selectionEnd = from + pt::seconds(static_cast<long>(p->zoomLevels[zoomIndex]));
        // Loads directly instead of going through mouse or timer events, and passes the loader's
        // own result on so that tests can also expect a failure.
        const bool ok = p->loadResultsForSelection(p->selectionBegin, p->selectionEnd);
        QApplication::processEvents();
        return ok;
    }
    // Goes from axis values to canvas pixels with the current scale, so it is valid only for the
    // window shown last.
    QPoint at(QwtPlot* p, double x, double y) const
    {
        return QPoint(qRound(p->canvasMap(QwtPlot::xBottom).transform(x)), qRound(p->canvasMap(QwtPlot::yLeft).transform(y)));
    }
    QImage grab(QwtPlot* p, const QString& name)
    {
        // Replots first, because changes to items do not reach the canvas at once while automatic
        // replotting is off.
        p->replot();
        QImage img = p->canvas()->grab().toImage();
        const QString dir = qEnvironmentVariable("VIREONIX_TEST_SHOTS");
        // Images are written only when the environment variable names a folder; normal runs leave
        // no files.
        if (!dir.isEmpty())
            img.save(dir + QLatin1Char('/') + name);
        return img;
    }
    // Share of the pixels of column x between the rows of y0 and y1 that have colour c.
    double share(const QImage& img, QwtPlot* p, double x, double y0, double y1, const QColor& c)
    {
        // Rows grow downwards, so the larger value y1 gives the top pixel. Both end rows count,
        // and a range without rows gives 0.
        const QPoint a = at(p, x, y1), b = at(p, x, y0);
        int hit = 0, all = 0;
        for (int y = a.y(); y <= b.y(); ++y, ++all)
            hit += QColor(img.pixel(a.x(), y)) == c ? 1 : 0;
        return all ? double(hit) / all : 0.0;
    }

    TempDataFolder folder;
    WatchedDatabase db;
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    // Points into the watcher set, which owns it.
    DBMarkersWatcher* w = nullptr;
    int patient = -1, unplaced = -1, plugin = -1, somno = -1, markerCount = 0;
    int night = -1, day = -1, red = -1, green = -1, late = -1, theta = -1;
    pt::ptime begin;
    QWidget host;
    QVBoxLayout* layout = nullptr;
    QWidget* plotWidget = nullptr;
};

} // namespace

TEST_F(TrendPlots2Test, AEEGDrawsTheBandOnItsSemiLogAxis)
{
    ScaleDrawAEEGY draw;
    const QString mu = QStringLiteral(" ") + QChar(0x03BC) + QStringLiteral("V");
    const std::vector<std::pair<double, QString>> labels{{0, "0" + mu},
                                                         {5, "5" + mu},
                                                         {10, "10" + mu},
                                                         {10 * std::log10(25.0), "25" + mu},
                                                         {10 * std::log10(50.0), "50" + mu},
                                                         {10 * std::log10(200.0), "200" + mu},
                                                         {kTop, QString()}};
    // The axis is linear up to 10 uV and 10 * log10 above, so 25 uV sits at 13.979. The top tick
    // at 400 uV has no text.
    for (const auto& l : labels)
        EXPECT_EQ(draw.label(l.first).text(), l.second) << l.first;

    auto* plot = makePlot<VireonixAEEGPlot>(120);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_EQ(plot->overlayInfoWidgetBtn->objectName(), "overlayInfoWidgetAEEGBtn");
    EXPECT_EQ(plot->overlayInfoWidget->objectName(), "aEEGOverlayWidget");
    // Seven ticks match the seven values labelled above.
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick).size(), 7);
    EXPECT_NEAR(plot->axisScaleDiv(QwtPlot::yLeft).upperBound(), 26.0206, 1e-4);
    ASSERT_TRUE(show(plot, begin, 6));
    ASSERT_NE(plot->aeegCurve, nullptr);
    EXPECT_EQ(plot->aeegCurve->dataSize(), size_t(plot->dataReader->aEEGCount));
    EXPECT_GE(plot->dataReader->aEEGCount, 7200);
    EXPECT_DOUBLE_EQ(plot->aeegCurve->sample(0).x(), plot->xOf(begin));
    // Sample 1 is the first upper margin, 25 uV, so it shows that the two margins are interleaved
    // as stored.
    EXPECT_NEAR(plot->aeegCurve->sample(1).y(), 13.979, 1e-3);

    const QImage img = grab(plot, "aeeg-plot.png");
    // The columns lie in the middle of each hour, and the value ranges stop short of the band's
    // edges. With 26 units on at most 120 pixels, a pixel covers more than 0.2 units and edge
    // pixels could have either colour.
    const double hour0 = plot->xOf(begin + pt::minutes(30)), hour1 = plot->xOf(begin + pt::minutes(90));
    // The band fills 10 to 25 uV in the first hour and 25 to 400 uV in the second, nothing else.
    EXPECT_GT(share(img, plot, hour0, 10.3, 13.7, kBand), 0.95);
    EXPECT_EQ(share(img, plot, hour0, 14.5, 25.5, kBand), 0.0);
    EXPECT_EQ(share(img, plot, hour0, 0.5, 9.5, kBand), 0.0);
    EXPECT_GT(share(img, plot, hour1, 14.3, 25.7, kBand), 0.95);
    EXPECT_EQ(share(img, plot, hour1, 0.5, 13.5, kBand), 0.0);

    // An empty window removes the curve; the next one brings it back alike.
    ASSERT_TRUE(show(plot, begin + pt::hours(20), 6));
    // The stored aEEG ends after 2 hours, so a window from hour 20 has no samples. The buffer
    // pointer has to go together with the curve.
    EXPECT_EQ(plot->aeegCurve, nullptr);
    EXPECT_EQ(plot->timeValues, nullptr);
    grab(plot, "aeeg-empty.png");
    ASSERT_TRUE(show(plot, begin, 6));
    ASSERT_NE(plot->aeegCurve, nullptr);
    // The curve is a new object now, so its pen, depth and paint settings must have been applied
    // again.
    EXPECT_EQ(plot->aeegCurve->pen().color(), kBand);
    EXPECT_EQ(plot->aeegCurve->z(), 100);
    EXPECT_TRUE(plot->aeegCurve->testPaintAttribute(QwtPlotCurve::FilterPoints));
    EXPECT_FALSE(plot->aeegCurve->testRenderHint(QwtPlotItem::RenderAntialiased));

    // A second init connects the patient files once.
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    auto* patients = watchers->base.patients();
    EXPECT_TRUE(QObject::disconnect(patients, &DBPatientsWatcher::sig_patientFilesChanged, plot,
                                    &VireonixPlotBase::slot_obtainUnderlyingDataInformation));
    EXPECT_FALSE(QObject::disconnect(patients, &DBPatientsWatcher::sig_patientFilesChanged, plot,
                                     &VireonixPlotBase::slot_obtainUnderlyingDataInformation));

    // Loads once more so that the reset has a curve to remove.
    ASSERT_TRUE(show(plot, begin, 6));
    ASSERT_TRUE(plot->resetPlot());
    EXPECT_EQ(plot->aeegCurve, nullptr);
    EXPECT_EQ(plot->timeValues, nullptr);
    grab(plot, "aeeg-reset.png");
}

TEST_F(TrendPlots2Test, AEEGFailedLoadLeavesNoCurveOverTheReleasedBuffer)
{
    // A patient whose aEEG has two channels: the reader refuses it after releasing its buffer.
    const int two = db.addPatient("C", "2026-01-01 00:00:00");
    const int twoPlugin = db.addSession(two, "VireonixPlugin", kBegin, timeText(begin + pt::hours(1)));
    // 200 values over two channels are 100 samples each, where the reader accepts one channel.
    addSeries(twoPlugin, "vireonix_aEEGResults", "aeeg", "a,b", 1.0, 3000, "unsigned short", 30.0 / 65535.0,
              std::vector<double>(200, 12.0), 2);
    auto* plot = makePlot<VireonixAEEGPlot>(120);
    // Without watchers the plot needs nothing but the reader, which keeps this test to the load
    // itself.
    ASSERT_TRUE(plot->init(nullptr, nullptr));
    // A good load comes first, so that a curve exists over the reader's buffer when the next load
    // fails.
    ASSERT_TRUE(show(plot, begin, 6));
    ASSERT_NE(plot->aeegCurve, nullptr);
    // With automatic replotting on, a repaint during the failing load would read the released
    // buffer through the old curve. The curve therefore has to be detached before that can happen.
    plot->setAutoReplot(true);
    // Switches the patient in the reader alone, so that the plot still holds the first patient's
    // curve.
    plot->dataReader->patientID = two;
    {
        LogCapture log;
        EXPECT_FALSE(show(plot, begin, 6));
        EXPECT_TRUE(log.contains("VireonixAEEGPlot::loadResultsForSelection() - Function "
                                 "dataReader->loadResultsForSelection() returned with error.",
                                 QtCriticalMsg));
    }
    EXPECT_EQ(plot->aeegCurve, nullptr);
    EXPECT_EQ(plot->timeValues, nullptr);
    // Automatic replotting must be on again after the failure, or later changes would no longer
    // show.
    EXPECT_TRUE(plot->autoReplot());
    const QImage img = grab(plot, "aeeg-failed.png");
    EXPECT_EQ(share(img, plot, plot->xOf(begin + pt::minutes(30)), 0.5, 25.5, kBand), 0.0);
}

TEST_F(TrendPlots2Test, FreqtrendShowsPlaceholderThenTheBandColumns)
{
    ColorMap map;
    // Codes run from 0, which means no data and is grey, to 20.
    const QwtInterval codes(0, 20);
    EXPECT_EQ(QColor(map.rgb(codes, 20)), QColor(47, 148, 249));
    EXPECT_EQ(QColor(map.rgb(codes, 1)), QColor(206, 185, 253));
    EXPECT_EQ(QColor(map.rgb(codes, 0)), QColor(225, 225, 225));
    ScaleDrawFreqtrendY draw;
    EXPECT_EQ(draw.label(0).text(), "0 %");
    // Labels go by row: the 20 rows have indices 0 to 19, so 19 is the 100 % end.
    EXPECT_EQ(draw.label(19).text(), "100 %");

    auto* plot = makePlot<VireonixFreqtrendPlot>(120);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_EQ(plot->overlayInfoWidgetBtn->objectName(), "overlayInfoWidgetFreqtrendBtn");
    EXPECT_EQ(plot->overlayInfoWidget->objectName(), "freqtrendOverlayWidget");
    EXPECT_EQ(plot->axisScaleDiv(QwtPlot::yLeft).ticks(QwtScaleDiv::MajorTick), QList<double>({0.0, 19.0}));
    // Before a load: the grey placeholder over 40320 s from the recording begin, with the grid.
    EXPECT_EQ(plot->spectrogramData->interval(Qt::XAxis).minValue(), plot->hourOffset);
    EXPECT_EQ(plot->spectrogramData->interval(Qt::XAxis).width(), 40320.0);
    EXPECT_EQ(plot->grid->plot(), plot);
    QImage img = grab(plot, "freqtrend-placeholder.png");
    // Exactly 1.0, since the placeholder has a single colour and no edge in this range.
    EXPECT_EQ(share(img, plot, plot->xOf(begin + pt::minutes(60)), 0.5, 18.5, QColor(225, 225, 225)), 1.0);

    ASSERT_TRUE(show(plot, begin, 6));
    // The grid belongs to the placeholder and is taken off once real values are shown.
    EXPECT_EQ(plot->grid->plot(), nullptr);
    EXPECT_EQ(plot->dataReader->freqtrendChannels, 20);
    img = grab(plot, "freqtrend-plot.png");
    // Minute 60 is column 120 of 400. Twenty rows of 0.95 fill the axis, so the colours change at
    // 4 * 0.95 = 3.8, at 9.5 and at 11.4, and the ranges below keep clear of these.
    const double x = plot->xOf(begin + pt::minutes(60));
    // Rows 0-3, 4-9, 10-11 and 12-19, each 0.95 high on the axis 0 to 19.
    EXPECT_GT(share(img, plot, x, 0.2, 3.6, QColor(156, 116, 251)), 0.9);
    EXPECT_GT(share(img, plot, x, 4.0, 9.3, QColor(251, 188, 116)), 0.9);
    EXPECT_GT(share(img, plot, x, 9.7, 11.2, QColor(189, 221, 146)), 0.9);
    EXPECT_GT(share(img, plot, x, 11.7, 18.8, QColor(116, 184, 251)), 0.9);

    // One column at a 7-day zoom is still a column one pixel wide or more.
    ASSERT_TRUE(show(plot, begin + pt::seconds(399 * 30), 0));
    ASSERT_EQ(plot->dataReader->freqtrendTimePoints, 1);
    // Seven days on at most 1280 pixels are over 470 s a pixel, so a 30 s column would cover a
    // small fraction of one and could vanish. The loaded interval is therefore widened to one
    // pixel.
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    const double pixel = std::abs(xMap.invTransform(1) - xMap.invTransform(0));
    EXPECT_NEAR(plot->spectrogramData->interval(Qt::XAxis).width(), pixel, 1e-6);
    img = grab(plot, "freqtrend-one-column.png");
    // Cut to a whole number to get the pixel that contains the position. Code 3 must be there, and
    // two pixels further the background again.
    const int col = static_cast<int>(xMap.transform(plot->xOf(begin + pt::seconds(399 * 30))));
    EXPECT_EQ(QColor(img.pixel(col, at(plot, 0, 2).y())), QColor(156, 116, 251));
    EXPECT_EQ(QColor(img.pixel(col + 2, at(plot, 0, 2).y())), QColor(225, 225, 225));

    // No values detach the raster; values attach it again.
    ASSERT_TRUE(show(plot, begin + pt::hours(20), 6));
    // A raster left attached would keep showing the previous window.
    EXPECT_EQ(plot->spectrogram->plot(), nullptr);
    ASSERT_TRUE(show(plot, begin, 6));
    EXPECT_EQ(plot->spectrogram->plot(), plot);
}

// Where nothing was recorded (the recording's second hour is missing) neither plot draws the
// stored values: the aEEG leaves a gap, the background frequency leaves its cells unpainted,
// as it does with every cell without data (code 0).
TEST_F(TrendPlots2Test, TrendsLeaveGapsWhereNothingWasRecordedAndWhereCellsHoldNoData)
{
    // f1 holds the second hour. Its series values stay stored, so an empty stretch in the plots
    // can come only from the file list.
    db.exec("DELETE FROM vireonix_fileassociations WHERE patientID = ? AND filepath = ?",
            {patient, QStringLiteral("/data/f1.edf")});
    // Moves the patient's time stamp on along with the removal; the wait for 23 files below shows
    // when the watcher has the new list.
    db.exec("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?",
            {QStringLiteral("2026-01-02 00:00:00"), patient});
    // Columns 10 to 19 (5 to 10 min) hold no data.
    db.exec("DELETE FROM vireonix_Freqtrend WHERE sessionWorkUpID = ?", {plugin});
    std::vector<double> bg;
    // Code 0 in columns 10 to 19 stands for no data, and code 1 fills the rest.
    for (int j = 0; j < 400; ++j)
        for (int r = 0; r < 20; ++r)
            bg.push_back(j >= 10 && j < 20 ? 0 : 1);
    // The metadata goes too, because addSeries writes a new row and the session would otherwise
    // have two for the same series.
    db.exec("DELETE FROM vireonix_timeSeriesMetaData WHERE sessionWorkUpID = ? AND appSpecificInfo = 'bg'", {plugin});
    QStringList labels;
    for (int i = 0; i < 20; ++i)
        labels << QString::number(5 * i) + QLatin1Char('-') + QString::number(5 * (i + 1));
    addSeries(plugin, "vireonix_Freqtrend", "bg", labels.join(','), 1.0 / 30, 200, "uint8", 1, bg, 20);
    ASSERT_TRUE(waitUntil([&] { return watchers->base.patients()->getPatientFiles(patient).size() == 23u; }, 30000));

    auto* aeeg = makePlot<VireonixAEEGPlot>(120);
    ASSERT_TRUE(aeeg->init(w, watchers->base.sleeps()));
    ASSERT_TRUE(show(aeeg, begin, 6));
    QImage img = grab(aeeg, "aeeg-gap.png");
    const double firstHour = aeeg->xOf(begin + pt::minutes(30)), secondHour = aeeg->xOf(begin + pt::minutes(90));
    EXPECT_GT(share(img, aeeg, firstHour, 10.3, 13.7, kBand), 0.95);
    EXPECT_EQ(share(img, aeeg, secondHour, 0.2, 25.8, kBand), 0.0) << "the second hour was not recorded";
    // Without the recording's files (no watcher) every sample is drawn.
    auto* unknown = makePlot<VireonixAEEGPlot>(120);
    // A plot without watchers does not know which hours were recorded, so it must not mistake that
    // for nothing recorded.
    ASSERT_TRUE(unknown->init(nullptr, nullptr));
    ASSERT_TRUE(show(unknown, begin, 6));
    img = grab(unknown, "aeeg-no-files.png");
    EXPECT_GT(share(img, unknown, secondHour, 14.3, 25.7, kBand), 0.95);

    auto* plot = makePlot<VireonixFreqtrendPlot>(120);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    ASSERT_TRUE(show(plot, begin, 6));
    img = grab(plot, "freqtrend-gaps.png");
    const QColor delta(206, 185, 253), grey(225, 225, 225);
    // Minute 7 is column 14, without data; minute 70 lies in the missing hour. Minutes 2, 30 and
    // 130 are recorded and hold code 1.
    for (const auto& [minute, colour] : {std::make_pair(2, delta), std::make_pair(7, grey), std::make_pair(30, delta),
                                         std::make_pair(70, grey), std::make_pair(130, delta)}) {
        const double x = plot->xOf(begin + pt::minutes(minute));
        // Both kinds of gap give NaN, which leaves the cell unpainted and lets the grey background
        // through.
        EXPECT_EQ(std::isnan(plot->spectrogramData->value(x, 5)), colour == grey) << minute;
        EXPECT_GT(share(img, plot, x, 0.5, 18.5, colour), 0.95) << minute;
    }
}

TEST_F(TrendPlots2Test, HypnogramDrawsRunsBoutsAndNocturnalMarks)
{
    ScaleDrawHypnogramY draw;
    // Labels tolerate a small deviation, as ticks need not be exact numbers. The axis runs from N3
    // at 0 to WAKE at 4, and values beyond have no text.
    EXPECT_EQ(draw.label(0.05).text(), "N3");
    EXPECT_EQ(draw.label(4).text(), "WAKE");
    EXPECT_EQ(draw.label(3).text(), "REM");
    EXPECT_EQ(draw.label(5).text(), "");
    EXPECT_EQ(draw.label(-1).text(), "");

    auto* plot = makePlot<VireonixHypnogram>(120);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_EQ(plot->overlayInfoWidgetBtn->objectName(), "overlayInfoWidgetHypnogramBtn");
    ASSERT_NE(plot->implantPositionLabel, nullptr);
    // The fixture's patient has an implant orientation, so the notice stays hidden.
    EXPECT_FALSE(plot->implantPositionLabel->isVisible());
    auto* label = plot->overlayInfoWidget->findChild<QLabel*>("hypnogramOverlayLbl");
    ASSERT_NE(label, nullptr);
    // The legend starts with a stock icon; loading nocturnal sleep replaces it with an inline
    // image.
    EXPECT_TRUE(label->text().contains("seizureIcon.png"));
    {
        LogCapture log;
        ASSERT_TRUE(show(plot, begin, 6));
        // The stored code 9 is reported once for the load, while the gap code -1 is not reported.
        EXPECT_EQ(log.count("codes outside -1 to 4"), 1);
    }
    EXPECT_EQ(plot->grid->plot(), nullptr);
    // 0 0 2 2 -1 -1 3 9 ...: a curve at WAKE then N2, one at N3, then the rest after the bad code.
    ASSERT_GE(plot->hypnogramCurves.size(), 3);
    const double x0 = plot->xOf(begin);
    // An epoch adds two points, its begin and its end. At x0 + 60 the value goes from 4 to 1 at
    // the same x, which draws the vertical step from WAKE to N2.
    EXPECT_EQ(plot->curveXValues[0], QVector<double>({x0, x0 + 30, x0 + 30, x0 + 60, x0 + 60, x0 + 90, x0 + 90, x0 + 120}));
    EXPECT_EQ(plot->curveYValues[0], QVector<double>({4, 4, 4, 4, 1, 1, 1, 1}));
    // Epoch 6, at 180 to 210 s, stands between the gap and the bad code, so it forms a curve of
    // its own.
    EXPECT_EQ(plot->curveXValues[1], QVector<double>({x0 + 180, x0 + 210}));
    EXPECT_EQ(plot->curveYValues[1], QVector<double>({0, 0}));
    EXPECT_EQ(plot->curveXValues[2].first(), x0 + 240);
    EXPECT_EQ(plot->hypnogramCurves[0]->dataSize(), 8u);

    // The nocturnal bout from 1 h to 3 h and its onset and offset; at 3 hours without labels.
    ASSERT_EQ(plot->sleepMarkerItems.size(), 1);
    ASSERT_EQ(plot->nocturnalMarkers.size(), 2);
    // The onset has text at this width too; the day-wide window further down leaves it empty.
    EXPECT_TRUE(plot->nocturnalMarkers[0]->label().text().isEmpty() == false);
    EXPECT_EQ(plot->nocturnalSleepColor, kNocturnal);
    EXPECT_TRUE(label->text().contains("data:image/png;base64,"));
    EXPECT_FALSE(label->text().contains("seizureIcon.png"));

    QImage img = grab(plot, "hypnogram-plot.png");
    const double inBout = plot->xOf(begin + pt::minutes(90));
    // The bout is a thin bar above the WAKE line at 4. The next two checks show that it does not
    // reach down to that line or to a time before its onset.
    EXPECT_GT(share(img, plot, inBout, 4.75, 4.95, kNocturnal), 0.9);
    EXPECT_EQ(share(img, plot, inBout, 4.1, 4.6, kNocturnal), 0.0);
    EXPECT_EQ(share(img, plot, plot->xOf(begin + pt::minutes(30)), 4.75, 4.95, kNocturnal), 0.0);
    // The onset triangle at y -0.6 in the nocturnal colour.
    const QPoint onset = at(plot, plot->xOf(begin + pt::hours(1)), -0.6);
    EXPECT_EQ(QColor(img.pixel(onset)), kNocturnal);

    // Labels by zoom width: 2 hours long texts, 12 hours short, a day none.
    const std::vector<std::pair<int, QString>> zooms{{7, "nocturnal sleep onset"}, {4, "onset"}, {3, ""}};
    for (const auto& z : zooms) {
        // From 30 min on, the 2-hour window ends at 2 h 30, before the offset at 3 h. Both markers
        // are still expected, so they come with the bout rather than with the window.
        ASSERT_TRUE(show(plot, begin + pt::minutes(30), z.first));
        ASSERT_EQ(plot->nocturnalMarkers.size(), 2);
        EXPECT_EQ(plot->nocturnalMarkers[0]->label().text(), z.second) << z.first;
        if (!z.second.isEmpty()) {
            // The onset's text goes right and the offset's left, so both lie over the bout.
            EXPECT_EQ(plot->nocturnalMarkers[0]->labelAlignment(), Qt::AlignRight);
            EXPECT_EQ(plot->nocturnalMarkers[1]->labelAlignment(), Qt::AlignLeft);
        }
    }
    // The daytime bout at 5 h has the nocturnal type's colour; the stages end at the processed
    // end (10 h, "Algorithm" off).
    ASSERT_TRUE(show(plot, begin, 3));
    ASSERT_EQ(plot->sleepMarkerItems.size(), 2);
    // The type's own stored colour is 200,100,0, so this shows that it is not used here.
    EXPECT_EQ(plot->sleepMarkerItems[1]->brush().color(), kNocturnal);
    double last = 0;
    for (const auto& xs : plot->curveXValues)
        last = std::max(last, xs.last());
    // The stored epochs cover 24 h, so an end at 10 h comes from the plugin session. The tolerance
    // is one epoch.
    EXPECT_NEAR(last, plot->xOf(begin + pt::hours(10)), 30.0);
    img = grab(plot, "hypnogram-day.png");

    // The notice for a patient without implant orientation; -1 keeps its state.
    plot->setPatient(db.args(), unplaced);
    // The notice is decided in init, so changing the patient alone does not move it.
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_TRUE(plot->implantPositionLabel->isVisible());
    plot->setPatient(db.args(), -1);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_TRUE(plot->implantPositionLabel->isVisible());
    plot->setPatient(db.args(), patient);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_FALSE(plot->implantPositionLabel->isVisible());

    ASSERT_TRUE(plot->resetPlot());
    EXPECT_TRUE(plot->hypnogramCurves.isEmpty());
    EXPECT_TRUE(plot->sleepMarkerItems.isEmpty());
    EXPECT_TRUE(plot->nocturnalMarkers.isEmpty());
}

// Runs the same fixture with the test setting on. It needs its own class because the configuration
// is written in SetUp, ahead of the watchers.
class TrendPlots2AlgorithmTest : public TrendPlots2Test
{
protected:
    const char* commonConfig() const override { return "[Test]\nAlgorithm=TRUE\n"; }
};

TEST_F(TrendPlots2AlgorithmTest, HypnogramWithAlgorithmOnEndsAtTheSleepStagingsEnd)
{
    // The setting is read once per process. After a test that ran with it off, this one could not
    // see the new value and is skipped instead of failing.
    if (!isTestSettingEnabled(QStringLiteral("Algorithm")))
        GTEST_SKIP() << "the test setting was read before in this process";
    auto* plot = makePlot<VireonixHypnogram>(120);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    ASSERT_TRUE(show(plot, begin, 3));
    double last = 0;
    for (const auto& xs : plot->curveXValues)
        last = std::max(last, xs.last());
    // With the setting on, the end is that of the sleep staging session at 12 h, not the 10 h of
    // the plugin session.
    EXPECT_NEAR(last, plot->xOf(begin + pt::hours(12)), 30.0);
}

TEST_F(TrendPlots2Test, MarkerPlotReusesSlotsPicksNearestAndSelectsByTime)
{
    auto* plot = makePlot<VireonixMarkerPlot>(60);
    ASSERT_TRUE(plot->init(w, watchers->base.sleeps()));
    EXPECT_EQ(plot->overlayInfoWidgetBtn->objectName(), "overlayInfoWidgetMarkerBtn");
    EXPECT_EQ(plot->overlayInfoWidget->objectName(), "seizureOverlayWidget");
    // 3 hours from the begin: the night bout, red, green, late and the theta pattern.
    ASSERT_TRUE(show(plot, begin, 6));
    // Night, red, green and late. The daytime bout at 5 h is outside the window, and the theta
    // marker counts as a pattern instead.
    ASSERT_EQ(plot->dataReader->markers.size(), 4u);
    ASSERT_EQ(plot->dataReader->patterns.size(), 1u);
    ASSERT_EQ(plot->markerItems.size(), 4);
    // Finds the triangle that currently shows a marker id, or null when no slot has it. Slots are
    // reused, so the lookup is by id and not by position.
    auto triangle = [&](int id) -> QwtPlotMarker* {
        for (const auto& s : plot->markerItems)
            if (s.first == id)
                return s.second;
        return nullptr;
    };
    ASSERT_NE(triangle(red), nullptr);
    EXPECT_EQ(triangle(red)->symbol()->brush().color(), QColor(255, 0, 0));
    EXPECT_EQ(triangle(red)->symbol()->style(), QwtSymbol::DTriangle);
    EXPECT_EQ(triangle(red)->z(), 100);
    EXPECT_EQ(triangle(night)->symbol()->brush().color(), kNocturnal);
    EXPECT_DOUBLE_EQ(triangle(red)->xValue(), plot->xOf(begin + pt::minutes(30)));
    ASSERT_EQ(plot->patternItems.size(), 1);
    EXPECT_EQ(plot->patternItems[0].second->z(), 0);
    EXPECT_EQ(plot->patternItems[0].second->pen().width(), 0);

    const QImage img = grab(plot, "marker-plot.png");
    EXPECT_EQ(QColor(img.pixel(at(plot, plot->xOf(begin + pt::minutes(40)), 0.9))), QColor(0, 160, 0));
    // Minute 52 is inside the 50 to 55 min bar. Comparing rgb() ignores how the colour was
    // specified.
    EXPECT_EQ(QColor(img.pixel(at(plot, plot->xOf(begin + pt::minutes(52)), 0.3))).rgb(),
              plot->dataReader->patterns[0].acnsColor.rgb());

    // Picks: tolerance 108 s at 3 hours (54 s either side), nearest wins, bars only near the begin.
    QList<int> selected;
    QList<pt::ptime> moved;
    QObject::connect(plot, &VireonixMarkerPlot::sig_selectMarker, [&](int id) { selected << id; });
    QObject::connect(plot, &VireonixMarkerPlot::sig_moveDueToMarkerSelection, [&](pt::ptime t) { moved << t; });
    // A click in axis values, so x is absolute and not an offset, with the marker expected to be
    // picked.
    struct Pick
    {
        double seconds, y;
        int expected; // -1: no hit
    };
    const double x30 = plot->xOf(begin + pt::minutes(30));
    const std::vector<Pick> picks{{x30 + 16, 1.0, green}, {x30 + 9, 1.0, red},     {x30 - 53, 1.0, red},
                                  {x30 - 55, 1.0, -1},     {x30 + 5, 0.3, -1},      {x30 + 600, 0.6, late},
                                  {x30 + 1200 + 50, 0.3, theta}, {x30 + 1200 + 120, 0.3, -1}};
    // Red is at x30 and green at x30 + 30. A click at +16 is 14 s from green and 16 s from red, so
    // green wins; at +9 red does. -53 is within the 54 s and -55 is not. The theta bar begins at
    // +1200, so +1250 hits while +1320 misses although it is on the bar.
    for (const Pick& p : picks) {
        selected.clear();
        plot->slot_pointInPlotSelected(QPointF(p.seconds, p.y));
        EXPECT_EQ(plot->lastPickHit, p.expected != -1) << p.seconds - x30;
        EXPECT_EQ(selected, p.expected == -1 ? QList<int>() : QList<int>{p.expected}) << p.seconds - x30;
    }
    // The final click missed, so the last move signal is still that of the theta pick before it.
    EXPECT_EQ(moved.last(), begin + pt::minutes(50));
    // The last hit is drawn highlighted, the rest normal; the selected id is not changed.
    EXPECT_EQ(plot->patternItems[0].second->pen().width(), 4);
    EXPECT_EQ(plot->patternItems[0].second->z(), 10);
    // Any pick moves the other triangles from their depth of 100 after loading to 1, below the
    // highlighted item's 10.
    EXPECT_EQ(triangle(red)->z(), 1);
    // Picking only sends signals. The selected id changes through selectMarkerAtTimePoint.
    EXPECT_EQ(plot->selectedMarkerId, -1);

    // Selection by time within 0.01 s; farther, garbage and "clear" clear it.
    plot->selectMarkerAtTimePoint(timeText(begin + pt::minutes(30) + pt::milliseconds(9)));
    // 9 ms off is still the same marker; the loop below shows that exactly 10 ms is not.
    EXPECT_EQ(plot->selectedMarkerId, red);
    EXPECT_EQ(triangle(red)->symbol()->pen().color(), QColor(0, 0, 0));
    EXPECT_EQ(triangle(red)->symbol()->pen().width(), 2);
    EXPECT_EQ(triangle(red)->z(), 10);
    // Selecting red also takes the highlight off the pattern picked before.
    EXPECT_EQ(plot->patternItems[0].second->pen().width(), 0);
    for (const QString& text : {timeText(begin + pt::minutes(30) + pt::milliseconds(10)), QString("yesterday"),
                                QString("clear")}) {
        // Selects red anew for each text, since a cleared selection from the previous round would
        // make the check pass by itself.
        plot->selectMarkerAtTimePoint(timeText(begin + pt::minutes(30)));
        ASSERT_EQ(plot->selectedMarkerId, red);
        plot->selectMarkerAtTimePoint(text);
        EXPECT_EQ(plot->selectedMarkerId, -1) << text.toStdString();
        EXPECT_EQ(triangle(red)->z(), 1) << text.toStdString();
    }

    // A window with fewer records hides the surplus; a wider one reuses the same items.
    QwtPlotMarker* first = plot->markerItems[0].second;
    ASSERT_TRUE(show(plot, begin + pt::minutes(35), 7)); // 35 min .. 2 h 35: night, late
    EXPECT_EQ(plot->markerItems.size(), 4);
    int visible = 0;
    // An id of -1 marks a slot that is free; its item stays in the list but hidden.
    for (const auto& s : plot->markerItems)
        visible += s.first != -1 && s.second->isVisible() ? 1 : 0;
    EXPECT_EQ(visible, 2);
    EXPECT_EQ(plot->markerItems[2].first, -1);
    EXPECT_FALSE(plot->markerItems[3].second->isVisible());
    ASSERT_TRUE(show(plot, begin, 6));
    EXPECT_EQ(plot->markerItems.size(), 4);
    // The same pointer shows that the item was kept and filled again instead of being created
    // anew.
    EXPECT_EQ(plot->markerItems[0].second, first);
    for (const auto& s : plot->markerItems)
        EXPECT_TRUE(s.first != -1 && s.second->isVisible());

    // Nothing loaded: a pick changes nothing.
    ASSERT_TRUE(show(plot, begin + pt::hours(20), 6));
    // Set by hand to the value a miss would change, so that the unchanged flag proves the pick
    // returned early.
    plot->lastPickHit = true;
    plot->slot_pointInPlotSelected(QPointF(plot->xOf(begin + pt::hours(20)), 1.0));
    EXPECT_TRUE(plot->lastPickHit);
}
