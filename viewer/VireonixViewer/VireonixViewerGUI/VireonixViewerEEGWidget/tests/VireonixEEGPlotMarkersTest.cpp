// The plot's markers through the real markers watcher on an embedded Firebird database.
#include "MarkersTestSupport.h"

#include <vireonixviewereegwidget/PlotMarkerShapeItem.h>
#include <vireonixviewereegwidget/TextEdit.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewereegwidget/VireonixMarkerDialog.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWheelEvent>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qwt_scale_map.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

using namespace vx::test;
namespace pt = boost::posix_time;

namespace {

// Each test gets a fresh database with one patient and two markers, watchers that have loaded
// them, and an 800 x 400 plot showing a page of zero samples. The user marker runs from 1 s to 2 s
// and the algorithm's marker has no length and sits at 3 s; the times in the tests are chosen
// around these.
class PlotMarkersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error, skip;
        ASSERT_TRUE(db.create(Backend::Firebird, error, &skip)) << error.toStdString();
        // The settings, calibration and marker alpha are written before the plot is created, so
        // they are in place for whatever it reads while being set up.
        ASSERT_TRUE(writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
                              vx::test::kAllMarkersVisibleSettings));
        QDir().mkpath(vx::machineDataFolder() + QStringLiteral("/Velk"));
        QSettings cal(vx::machineDataFolder() + QStringLiteral("/Velk/ScreenCalibration.ini"), QSettings::IniFormat);
        // A fixed 40 pixels per cm makes the time scale independent of the real screen. At 0.33 s
        // per cm one pixel is 0.33 / 40 = 0.00825 s, which the tolerances in the tests build on.
        cal.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_Y"), QStringLiteral("40"));
        cal.setValue(QStringLiteral("UserSettings/ScreenCalibration/dotsPerCm_X"), QStringLiteral("40"));
        // Writes the values to disk now, so that a settings object opened elsewhere can read them.
        cal.sync();
        {
            auto common = openCommonSettings();
            setDefaultMarkerAlpha(*common, 120);
            common->sync();
        }
        patient = db.addPatient("A", "2026-01-01 00:00:00");
        session = db.addSession(patient, "VireonixPlugin", "2026-01-01 20:00:00", "2026-01-03 12:00:00",
                                "2026-01-03 12:00:00");
        // The viewer's own session, which receives the markers made on the plot.
        db.addSession(patient, "CorvaneVireonix", "2026-01-01 20:00:00", "2026-01-03 12:00:00", "2026-01-03 12:00:00");
        // The type has to exist before marker() runs, because marker() looks up its id by name.
        db.insert("vireonix_markerTypes", "markertypeid", {"markerTypeName", "isDefaultUndefined", "color", "selectionType"},
                  {"User seizure marker", 1, "0,0,255", "allChannels"});
        userMarker = marker("User seizure marker", "2026-01-02 00:00:01", "2026-01-02 00:00:02");
        algoMarker = marker("Seizure-Vireonix", "2026-01-02 00:00:03", "2026-01-02 00:00:03");

        watchers = std::make_unique<MarkerWatcherSet>(rec, mrec);
        w = watchers->markers();
        ASSERT_NE(w, nullptr);
        watchers->connectAll(db.args());
        // Choosing the patient starts the loading, so the watchers must be connected first. The
        // markers arrive later through the event loop, hence the wait for both.
        emit watchers->base.sessions()->sig_setPatientID(patient);
        ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 2u; }));

        host.resize(800, 400);
        // The host is the plot's parent, but TearDown() deletes the plot earlier.
        plot = new VireonixEEGPlot(&host);
        plot->resize(800, 400);
        ASSERT_TRUE(plot->init());
        host.show();
        QApplication::processEvents();
        s_channelGroup g;
        g.channels = {QStringLiteral("KX_P")};
        plot->channelSetup.groups = {g};
        plot->samplingRate = Rational::Rational<int>(256, 1);
        plot->samplesPerSecond = 256;
        // The page starts at 0.25 s, while the positions computed by at() count from the full
        // second.
        plot->dataBeginTime = plot->beginTime = pt::time_from_string("2026-01-02 00:00:00.250");
        // The recording ends at 5 s, so the tests use 6 s as a time after its end.
        plot->dataEndTime = pt::time_from_string("2026-01-02 00:00:05");
        plot->patientID = patient;
        plot->connectionArgs = db.args();
        ASSERT_TRUE(plot->initSession(w));
        plot->initializeXAxis();
        ASSERT_TRUE(plot->initializeCurves());
        ASSERT_TRUE(plot->initializeDataBuffer());
        // 1024 samples at 256 per second make a page of 4 s. The curves and the data buffer have
        // to be ready before data is shown.
        plot->showData(ublas_matrix_fc(1024, 1, 0.0f));
        // Loads the markers into the slots of markerItems, which the tests read as pairs of marker
        // id and shape.
        ASSERT_TRUE(plot->requestPluginUpdate());
    }
    void TearDown() override
    {
        // The plot was given the markers watcher, so it goes before the watchers do. Deleting it
        // also removes it from the host, which therefore does not delete it again. If SetUp()
        // stopped early the pointer is still null and the delete does nothing.
        delete plot;
        plot = nullptr;
        watchers.reset();
    }
    // Inserts a visible, undeleted marker straight into the database and returns its id. The
    // session must have been added before. The watcher is not told, so a marker has to be inserted
    // before the patient is chosen.
    int marker(const QString& type, const QString& begin, const QString& end)
    {
        const int typeId =
            db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?", {type}).toInt();
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm",
                          "sleepStageUser"},
                         {typeId, 3, session, begin, end, QString(""), 1, 0, 0, 0, QString("2026-01-01 00:00:00"),
                          QString(""), QString("")});
    }
    // Widget position of a time on the page.
    QPoint at(const QString& time, int y = 200)
    {
        // Seconds since midnight are the units of the time axis: "00:00:01.500" gives 1500000 /
        // 1e6 = 1.5.
        const double x = (pt::time_from_string(time.toStdString()) - pt::time_from_string("2026-01-02 00:00:00"))
                             .total_microseconds() / 1e6;
        // The scale map yields a pixel on the canvas, which is then moved into the plot's
        // coordinates. Code that needs canvas pixels again has to map the result back.
        const int cx = qRound(plot->canvasMap(QwtPlot::xBottom).transform(x));
        return plot->canvas()->mapTo(plot, QPoint(cx, y));
    }
    QStringList menuTexts(const QPoint& pos)
    {
        QStringList l;
        for (QAction* a : plot->contextMenuActions(pos))
            l << a->text();
        return l;
    }

    // Declared first, so the folder is created before the other members and outlives them,
    // including the database.
    TempDataFolder folder;
    WatchedDatabase db;
    Recorder rec;
    MarkerRecorder mrec;
    std::unique_ptr<MarkerWatcherSet> watchers;
    // Obtained from the watcher set and not to be used once that is reset.
    DBMarkersWatcher* w = nullptr;
    QWidget host;
    VireonixEEGPlot* plot = nullptr;
    int patient = -1, session = -1, userMarker = -1, algoMarker = -1;
};

} // namespace

TEST_F(PlotMarkersTest, MarkersAreDrawnAtTheirTimes)
{
    ASSERT_GE(plot->markerItems.size(), 2);
    EXPECT_EQ(plot->markerItems[0].first, userMarker);
    EXPECT_EQ(plot->markerItems[1].first, algoMarker);
    // Lets pending layout and paint events run before the picture is taken.
    QApplication::processEvents();
    const QImage image = plot->canvas()->grab().toImage();
    image.save(vx::test::picturePath(QStringLiteral("eegplot_markers.png")));
    // The band of the user marker fills the top tenth between 1 s and 2 s; below it the background.
    const int x = plot->canvas()->mapFrom(plot, at(QStringLiteral("2026-01-02 00:00:01.500"))).x();
    // The background has a grey value of 217, so anything below 180 means that the band is drawn
    // over it.
    EXPECT_LT(qGray(image.pixel(x, 10)), 180);
    EXPECT_LT(qGray(image.pixel(x, image.height() / 10 - 5)), 180) << "band over the top tenth";
    EXPECT_EQ(image.pixel(x, image.height() / 10 + 8), QColor(217, 217, 217).rgb());
    EXPECT_EQ(image.pixel(x, image.height() / 3), QColor(217, 217, 217).rgb());
    // Its edges are lines at 1 s and 2 s.
    for (const char* edge : {"2026-01-02 00:00:01", "2026-01-02 00:00:02"}) {
        const int ex = plot->canvas()->mapFrom(plot, at(QString::fromLatin1(edge))).x();
        bool line = false;
        // Rounding can put the line one pixel to either side of the computed position, so the
        // neighbours count too.
        for (int dx = -1; dx <= 1; ++dx)
            line = line || qGray(image.pixel(ex + dx, image.height() / 3)) < 100;
        EXPECT_TRUE(line) << edge;
    }
    // The zero-length marker is at least one pixel wide.
    const QRectF r = plot->markerItems[1].second->shape().boundingRect();
    const QwtScaleMap xMap = plot->canvasMap(QwtPlot::xBottom);
    // The shape is measured in seconds and must be converted to pixels first. 0.99 leaves room for
    // rounding in that conversion.
    EXPECT_GE(xMap.transform(r.right()) - xMap.transform(r.left()), 0.99);
}

TEST_F(PlotMarkersTest, ContextMenuEntries)
{
    EXPECT_EQ(menuTexts(at(QStringLiteral("2026-01-02 00:00:00.500"))), QStringList{QStringLiteral("Add marker")});
    // A y of 5 lies inside the band in the top tenth of the canvas. The user's marker can be
    // edited and deleted, the algorithm's marker below can only be edited.
    EXPECT_EQ(menuTexts(at(QStringLiteral("2026-01-02 00:00:01.500"), 5)),
              (QStringList{QStringLiteral("Edit marker"), QStringLiteral("Delete marker")}));
    EXPECT_EQ(menuTexts(at(QStringLiteral("2026-01-02 00:00:03"), 5)), QStringList{QStringLiteral("Edit marker")});
    EXPECT_TRUE(menuTexts(at(QStringLiteral("2026-01-02 00:00:06"))).isEmpty()); // after the recording's end
}

TEST_F(PlotMarkersTest, HitTestToleranceAndSelection)
{
    const PlotMarkerShapeItem* shape = plot->markerItems[0].second;
    // The tolerance is in seconds and lies between 0.015 and 0.025, which is roughly two to three
    // pixels at 0.00825 s each.
    EXPECT_TRUE(plot->isPointOnMarker(shape, QPointF(1.0 - 0.015, 5)));
    EXPECT_FALSE(plot->isPointOnMarker(shape, QPointF(1.0 - 0.025, 5)));
    plot->highlightMarkerAt(QStringLiteral("2026-01-02 00:00:01.005"));
    EXPECT_EQ(plot->selectedMarkerID, userMarker);
    // 20 ms beside the marker at 3 s is too far to hit it, and a miss leaves the earlier selection
    // as it was.
    plot->highlightMarkerAt(QStringLiteral("2026-01-02 00:00:03.020"));
    EXPECT_EQ(plot->selectedMarkerID, userMarker);
    QSignalSpy spy(plot, SIGNAL(sig_selectMarker(int)));
    // The slot is called by name and runs at once, so the signal can be counted on the next line.
    QMetaObject::invokeMethod(plot, "slot_pointInPlotSelected", Q_ARG(QPointF, QPointF(3.0, 5)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), algoMarker);
    QMetaObject::invokeMethod(plot, "slot_pointInPlotSelected", Q_ARG(QPointF, QPointF(1.5, 5)));
    EXPECT_EQ(spy.count(), 1); // already selected
    // The word "clear" in place of a time removes the selection, which is then -1.
    plot->highlightMarkerAt(QStringLiteral("clear"));
    EXPECT_EQ(plot->selectedMarkerID, -1);
}

TEST_F(PlotMarkersTest, NewMarkerIsWrittenThroughTheWatcher)
{
    // The hook gets the dialog and acts as the user: it fills in the fields and presses a button,
    // which lets openMarkerDialog() return.
    plot->dialogHook = [](VireonixMarkerDialog& d) {
        EXPECT_EQ(d.ui.markerTypeComboBox->currentText(), QStringLiteral("User seizure marker"));
        d.ui.markerCommentTextEdit->setPlainText(QStringLiteral("from the plot"));
        d.ui.sleepStageComboBox->setCurrentIndex(3);
        QTest::mouseClick(d.ui.insertMarkerBtn, Qt::LeftButton);
    };
    // Counted before the dialog so that a temporary shape left behind would show up as a
    // difference.
    const int shapesBefore = plot->itemList(QwtPlotItem::Rtti_PlotShape).size();
    LogCapture log;
    plot->openMarkerDialog(at(QStringLiteral("2026-01-02 00:00:04")));
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotShape).size(), shapesBefore); // grey shape gone
    // The new marker goes to the database and comes back through the watcher, so it is not in the
    // list straight after the dialog.
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 3u; })) << log.joined().toStdString();
    s_MarkerResult created;
    // The id is not known in advance, so the marker is found by its comment.
    for (const s_MarkerResult& m : w->getMarkers())
        if (m.comment == QStringLiteral("from the plot"))
            created = m;
    EXPECT_GT(created.markerId, 0);
    // The hook does not touch the rating, so this is the value the dialog supplies by itself.
    EXPECT_EQ(created.rating, 4);
    EXPECT_EQ(created.markerTypeName, QStringLiteral("User seizure marker"));
    // Entry 3 of the sleep stage box, chosen in the hook.
    EXPECT_EQ(created.sleepStageUser, QStringLiteral("N2"));
    // The clicked pixel's time, within one pixel (0.33 s/cm at 40 pixels per cm).
    EXPECT_LT(std::abs((created.beginTimePoint - pt::time_from_string("2026-01-02 00:00:04")).total_microseconds()), 8250);
    // A marker made by a single click has no length.
    EXPECT_EQ(created.endTimePoint, created.beginTimePoint);
}

TEST_F(PlotMarkersTest, AbortedDialogRemovesTheCreationShape)
{
    plot->dialogHook = [](VireonixMarkerDialog& d) { QTest::mouseClick(d.ui.aboutInsertMarkerBtn, Qt::LeftButton); };
    const int shapesBefore = plot->itemList(QwtPlotItem::Rtti_PlotShape).size();
    plot->openMarkerDialog(at(QStringLiteral("2026-01-02 00:00:04")));
    EXPECT_EQ(plot->itemList(QwtPlotItem::Rtti_PlotShape).size(), shapesBefore);
    // There is no event to wait for when nothing should happen, so the test allows 300 ms in which
    // a wrongly written marker could appear.
    settle(300);
    EXPECT_EQ(w->getMarkers().size(), 2u);
}

TEST_F(PlotMarkersTest, EditedMarkerKeepsItsIdAndDeleteAsksFirst)
{
    // The edit and delete slots act on the marker under the last context menu position, which is
    // set by hand because no menu is opened here.
    plot->contextMenuPos = at(QStringLiteral("2026-01-02 00:00:01.500"), 5);
    plot->dialogHook = [](VireonixMarkerDialog& d) {
        d.ui.markerCommentTextEdit->setPlainText(QStringLiteral("edited"));
        QTest::mouseClick(d.ui.insertMarkerBtn, Qt::LeftButton);
    };
    LogCapture log;
    QMetaObject::invokeMethod(plot, "slot_editMarker");
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& m : w->getMarkers())
            if (m.markerId == userMarker && m.comment == QStringLiteral("edited"))
                return true;
        return false;
    }));
    EXPECT_EQ(w->getMarkers().size(), 2u);
    EXPECT_FALSE(log.contains(QStringLiteral("type not found"))) << log.joined().toStdString();
    for (const s_MarkerResult& m : w->getMarkers())
        if (m.markerId == userMarker)
            EXPECT_EQ(m.markerTypeName, QStringLiteral("User seizure marker"));

    // "No" has to come first, because "Yes" removes the marker that both rounds work on.
    for (auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        // The message box blocks the slot in its own event loop, so the click must be scheduled
        // before the slot is called.
        QTimer::singleShot(50, [answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                EXPECT_EQ(box->text(), QStringLiteral("Are you sure you want to delete the marker permanently?"));
                box->button(answer)->click();
            }
        });
        QMetaObject::invokeMethod(plot, "slot_invisibleMarker");
        if (answer == QMessageBox::No) {
            // After "No" the count must stay at 2, so the test can only let time pass; after "Yes"
            // it can wait for the count to drop.
            settle(300);
            EXPECT_EQ(w->getMarkers().size(), 2u);
        } else {
            EXPECT_TRUE(waitUntil([&] { return w->getMarkers().size() == 1u; }));
        }
    }
}

TEST_F(PlotMarkersTest, FreedSlotsKeepTheirShapesForTheNextPage)
{
    ASSERT_EQ(plot->markerItems.size(), 2);
    // The pointer is kept to show later that the same shape object is used again.
    PlotMarkerShapeItem* second = plot->markerItems[1].second;
    // A page with only the first marker frees the second slot and hides its shape.
    ASSERT_TRUE(plot->loadResultsForSelection(pt::time_from_string("2026-01-02 00:00:00.250"),
                                              pt::time_from_string("2026-01-02 00:00:02.500")));
    // An id of -1 marks a free slot. The slot itself stays in the list together with its shape.
    EXPECT_EQ(plot->markerItems[1].first, -1);
    EXPECT_FALSE(second->isVisible());
    // Loads the plot's own page again, which includes the marker at 3 s.
    ASSERT_TRUE(plot->requestPluginUpdate());
    EXPECT_EQ(plot->markerItems[1].first, algoMarker);
    EXPECT_EQ(plot->markerItems[1].second, second);
    EXPECT_TRUE(second->isVisible());
}

TEST_F(PlotMarkersTest, ReloadWaitsWhileTheDialogIsOpen)
{
    plot->contextMenuPos = at(QStringLiteral("2026-01-02 00:00:01.500"), 5);
    plot->dialogHook = [this](VireonixMarkerDialog& d) {
        // A reload requested now (a page change, a watcher's notice) waits for the dialog.
        ASSERT_TRUE(plot->loadResultsForSelection(pt::time_from_string("2026-01-02 00:00:02.500"),
                                                  pt::time_from_string("2026-01-02 00:00:05")));
        // The requested range from 2.5 s to 5 s holds only the algorithm's marker, yet the call
        // reports success and leaves the slots alone. Were they refilled now, slot 0 would name
        // another marker while this one is being edited.
        EXPECT_EQ(plot->markerItems[0].first, userMarker);
        d.ui.markerCommentTextEdit->setPlainText(QStringLiteral("kept id"));
        QTest::mouseClick(d.ui.insertMarkerBtn, Qt::LeftButton);
    };
    QMetaObject::invokeMethod(plot, "slot_editMarker");
    // After the dialog the waiting reload ran: the first slot now holds the other marker.
    EXPECT_EQ(plot->markerItems[0].first, algoMarker);
    // The edit must still reach the marker for which the dialog was opened, although its slot has
    // been given to the other one by now.
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& m : w->getMarkers())
            if (m.markerId == userMarker && m.comment == QStringLiteral("kept id"))
                return true;
        return false;
    }));
}

TEST_F(PlotMarkersTest, DialogStaysInsideThePlotAndScreen)
{
    VireonixMarkerDialog dialog;
    // The size limits are lifted so that the dialog really takes 300 x 200 and the positions can
    // be computed.
    dialog.setMinimumSize(0, 0);
    dialog.setMaximumSize(1000, 1000);
    dialog.resize(300, 200);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect plotRect(plot->mapToGlobal(QPoint(0, 0)), plot->size());
    // From x = 780 a dialog 300 wide would pass the plot's right edge at 800, and from y = 380 one
    // 200 high would pass the lower edge at 400, so it has to be moved in both directions.
    plot->markerDialogPositioning(QPoint(780, 380), dialog);
    // QRect::right() is the last pixel inside the rectangle, so the edge itself is one further;
    // the same holds for bottom().
    EXPECT_LE(dialog.x() + dialog.width(), std::min(plotRect.right() + 1, screen.right() + 1));
    EXPECT_LE(dialog.y() + dialog.height(), std::min(plotRect.bottom() + 1, screen.bottom() + 1));
    plot->markerDialogPositioning(QPoint(100, 100), dialog);
    // Where there is room the dialog opens 25 pixels to the right of the click, at the same
    // height: 125 + 300 and 100 + 200 stay within 800 x 400.
    EXPECT_EQ(dialog.pos(), plot->mapToGlobal(QPoint(125, 100)));
}

TEST_F(PlotMarkersTest, WheelWithShiftZoomsAtTheCursor)
{
    QSignalSpy in(plot, SIGNAL(sig_zoomOneStepIn()));
    QSignalSpy move(plot, SIGNAL(sig_moveToTime(boost::posix_time::ptime)));
    // The real cursor is put at the same spot as the events, so both sources of the position
    // agree.
    QCursor::setPos(plot->mapToGlobal(plot->canvas()->geometry().center()));
    const QPoint c = plot->canvas()->geometry().center();
    // An angle of 120 is one notch of an ordinary wheel, turned away from the user.
    QWheelEvent plain(QPointF(c), QPointF(plot->mapToGlobal(c)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &plain);
    EXPECT_EQ(in.count(), 0);
    QWheelEvent shifted(QPointF(c), QPointF(plot->mapToGlobal(c)), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &shifted);
    EXPECT_EQ(in.count(), 1);
    // One zoom step also asks for one move to a time.
    EXPECT_EQ(move.count(), 1);
    plot->xResolution = 0.08; // the finest step: no zoom in
    QApplication::sendEvent(plot, &shifted);
    EXPECT_EQ(in.count(), 1);
}

TEST_F(PlotMarkersTest, NoDialogAfterTheRecordingsEndAndInfoButtonToggles)
{
    bool opened = false;
    // The hook records that a dialog was opened and aborts it, so no marker is written.
    plot->dialogHook = [&opened](VireonixMarkerDialog& d) {
        opened = true;
        QTest::mouseClick(d.ui.aboutInsertMarkerBtn, Qt::LeftButton);
    };
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, at(QStringLiteral("2026-01-02 00:00:06")));
    EXPECT_FALSE(opened);
    QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, at(QStringLiteral("2026-01-02 00:00:04")));
    EXPECT_TRUE(opened);
    ASSERT_NE(plot->infoButton, nullptr);
    ASSERT_NE(plot->infoWidget, nullptr);
    EXPECT_EQ(plot->infoButton->pos(), QPoint(plot->canvas()->width() - 28, 0));
    // isHidden() looks at the widget's own state and does not depend on whether its parents are
    // shown.
    EXPECT_TRUE(plot->infoWidget->isHidden());
    QTest::mouseClick(plot->infoButton, Qt::LeftButton);
    EXPECT_FALSE(plot->infoWidget->isHidden());
    QTest::mouseClick(plot->infoWidget->findChild<QPushButton*>(QStringLiteral("closeBtn")), Qt::LeftButton);
    EXPECT_TRUE(plot->infoWidget->isHidden());
}

TEST_F(PlotMarkersTest, DraggedEndIsWrittenToTheGrabbedMarker)
{
    QWidget* canvas = plot->canvas();
    // The events go to the canvas and carry canvas coordinates. A move has no button of its own,
    // so a drag is recognisable only by the held buttons.
    auto send = [canvas](QEvent::Type type, QPoint p, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(p), b, held, Qt::NoModifier);
        QApplication::sendEvent(canvas, &e);
    };
    // The height of 150 is well below the band, where only the marker's edge line can be grabbed.
    const QPoint edge = canvas->mapFrom(plot, at(QStringLiteral("2026-01-02 00:00:02"), 150));
    send(QEvent::MouseMove, edge, Qt::NoButton, Qt::NoButton);
    // Hovering over the edge must switch the cursor before the press.
    ASSERT_EQ(canvas->cursor().shape(), Qt::SizeHorCursor);
    send(QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton);
    // 20 pixels are 20 * 0.00825 = 0.165 s, so the end moves from 2 s to about 2.165 s; the check
    // for later than 2.1 s leaves room for rounding.
    send(QEvent::MouseMove, edge + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(plot->markerEditInProgress);
    // A reload during the drag waits; the slots keep their markers.
    ASSERT_TRUE(plot->loadResultsForSelection(pt::time_from_string("2026-01-02 00:00:02.500"),
                                              pt::time_from_string("2026-01-02 00:00:05")));
    // The range asked for does not contain the dragged marker, so a reload carried out now would
    // have taken its slot away.
    EXPECT_EQ(plot->markerItems[0].first, userMarker);
    // Releasing the button ends the edit, and the new end time then arrives through the watcher.
    send(QEvent::MouseButtonRelease, edge + QPoint(20, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(plot->markerEditInProgress);
    ASSERT_TRUE(waitUntil([&] {
        for (const s_MarkerResult& m : w->getMarkers())
            if (m.markerId == userMarker && m.endTimePoint > pt::time_from_string("2026-01-02 00:00:02.1"))
                return true;
        return false;
    }));
    EXPECT_EQ(w->getMarkers().size(), 2u);
}
