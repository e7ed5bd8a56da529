// The spectrogram page and its report renderer offscreen, in a form shaped like the main
// window's: legend, zoom lists, paging, the replay of stored actions, the cursor band and the
// report images. The controller's answers are played by the test.
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>

#include <dbwatcher/WatcherSupport.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <vireonixviewereegwidget/VireonixEEGPlot.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>

#include <testsupport/WaitFor.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pt = boost::posix_time;

namespace {

// Has no fraction of a second, so requested times can be compared exactly.
const pt::ptime kBegin = pt::time_from_string("2026-03-14 08:00:00");
// A window of 180 s makes 9315 columns.
constexpr double kColumnsPerSecond = 51.75;

// The review page's part of the main window: overview plot beside the splitter, the page in it.
struct PageForm
{
    // eegSeconds is the length of the EEG selection, which also becomes the last zoom level. It is
    // set before init(), so a case with another length needs a new form.
    explicit PageForm(double eegSeconds = 10.0)
    {
        review.resize(1280, 600);
        auto* reviewLayout = new QGridLayout(&review);
        reviewLayout->setContentsMargins(0, 0, 0, 0);
        global = new VireonixPlotGlobalTime(&review);
        global->setObjectName(QStringLiteral("globalTimePlot"));
        global->setFixedHeight(60);
        reviewLayout->addWidget(global, 0, 0);
        splitter = new QWidget(&review);
        reviewLayout->addWidget(splitter, 1, 0);
        auto* splitterLayout = new QGridLayout(splitter);
        splitterLayout->setContentsMargins(0, 0, 0, 0);
        page = new VireonixSpectrogramWidget(splitter);
        page->setObjectName(QStringLiteral("spectrogramWidget"));
        splitterLayout->addWidget(page, 0, 0);

        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(0);
        grid->setRowStretch(0, 10);
        auto* container = new VireonixTFPlotWidget(page);
        container->setObjectName(QStringLiteral("vireonixTFPlotWidget"));
        auto* plots = new QGridLayout(container);
        // VireonixTFPlotWidget::init() searches for its layout by this name and returns false when
        // it finds none.
        plots->setObjectName(QStringLiteral("tfPlotsLayout"));
        plots->setContentsMargins(0, 0, 0, 0);
        plots->setSpacing(0);
        grid->addWidget(container, 0, 0, 1, 2);
        grid->addItem(new QSpacerItem(70, 10, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0);
        auto* line = new VireonixTFPlotTimeLine(page);
        line->setObjectName(QStringLiteral("spectrogramTimeLine"));
        line->setMaximumHeight(24);
        grid->addWidget(line, 1, 1);
        auto* settings = new QGridLayout();
        grid->addLayout(settings, 2, 1);
        auto button = [&](const char* name, int column) {
            auto* b = new QPushButton(page);
            b->setObjectName(QString::fromLatin1(name));
            settings->addWidget(b, 0, column);
        };
        button("spectrogramLeftBtn", 0);
        slider = new QSlider(Qt::Horizontal, page);
        slider->setObjectName(QStringLiteral("maxIntensitySlider"));
        // The middle of this range is 23, the intensity the plots start with.
        slider->setRange(0, 46);
        settings->addWidget(slider, 0, 1);
        auto* legend = new QWidget(page);
        legend->setObjectName(QStringLiteral("maxIntensityColorWidget"));
        legend->setMinimumSize(200, 10);
        settings->addWidget(legend, 0, 2);
        int column = 3;
        // The four labels take columns 3 to 6, which leaves 7 for the zoom list and 8 for the
        // right button.
        for (const char* name : {"minIntensityColorLbl", "minIntensityColorLbl2", "maxIntensityColorLbl2",
                                 "maxIntensityColorLbl"}) {
            auto* label = new QLabel(page);
            label->setObjectName(QString::fromLatin1(name));
            settings->addWidget(label, 0, column++);
        }
        zoom = new QComboBox(page);
        zoom->setObjectName(QStringLiteral("spectrogramZoomDropDown"));
        settings->addWidget(zoom, 0, column++);
        button("spectrogramRightBtn", column);

        DBConnectionArgs args;
        // The same patient number, 5, goes into the containers that result() builds.
        page->setPatient(args, 5);
        page->setRecordingBeginTime(kBegin);
        page->setRecordingEndTime(kBegin + pt::hours(24));
        page->setEEGSelBeginTime(kBegin + pt::minutes(20));
        page->setEEGSelEndTime(kBegin + pt::minutes(20) + pt::microseconds(static_cast<long long>(eegSeconds * 1e6)));
        review.show();
        // The pixel checks and mouse clicks need a window with its final geometry, so the form
        // waits until it is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&review));
        EXPECT_TRUE(page->init(nullptr));
        // The test answers in the controller's place.
        EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
        // A null signal cuts all connections from the provider to the controller. Together with
        // the two calls below, it keeps the controller from answering requests itself, which would
        // upset the counts and the pending state.
        QObject::disconnect(&provider, nullptr, page->controller(), nullptr);
        QObject::disconnect(page, &VireonixSpectrogramWidget::sig_updateSpectrogram, page->controller(), nullptr);
        QObject::disconnect(page->reporting(), &VireonixSpectrogramReporting::sig_updateSpectrogram, page->controller(),
                            nullptr);
        // Starts to record after init(), so the counts hold just what the test itself sets off.
        requests = std::make_unique<QSignalSpy>(page, &VireonixSpectrogramWidget::sig_updateSpectrogram);
        std::vector<QString> channels{"P-D", "D-C"};
        // Stands for the controller's report that the patient is ready, and makes the page build
        // two plots.
        emit page->controller()->sig_patientInitCompleted(channels);
    }

    // The controller's result for the window of the last request.
    void answer()
    {
        // A failed ASSERT leaves answer() but not the calling test, which goes on with its own
        // checks.
        ASSERT_FALSE(requests->isEmpty());
        const pt::ptime b = requests->last().at(0).value<pt::ptime>();
        const pt::ptime e = requests->last().at(1).value<pt::ptime>();
        VireonixSpectrogramContainer c = result(b, e);
        emit page->controller()->sig_sendSpectrogramData(c);
        // The new plots take their place in the layout.
        QApplication::processEvents();
    }

    // Needs no form, so the report tests can also build data for the renderer's window with it.
    static VireonixSpectrogramContainer result(pt::ptime b, pt::ptime e,
                                               std::vector<QString> channels = {"P-D", "D-C"}, int rows = 55)
    {
        QStringList axis;
        // Eight rows to the octave, starting at 0.5 Hz: row 8 is 1 Hz, row 48 is 32 Hz, and the
        // last of 55 rows is about 53.8 Hz.
        for (int r = 0; r < rows; ++r)
            axis << QString::number(0.5 * std::pow(2.0, r / 8.0), 'f', 8);
        const int columns = static_cast<int>(vxtf::durationSeconds(e - b) * kColumnsPerSecond);
        spectrogramResultTemplate blocks;
        for (size_t c = 0; c < channels.size(); ++c) {
            spectrogramResultMatrix m(rows, columns);
            // Two flat halves, with rows 0 to 26 at 0 and the rest at 40, so that a pixel from
            // either half has a known colour at the starting intensity.
            for (int r = 0; r < rows; ++r)
                m.row(r).setConstant(r < 27 ? 0.0 : 40.0);
            blocks.append(m);
        }
        VireonixSpectrogramContainer container(5, kColumnsPerSecond, axis, channels);
        container.setSpectrograms(b, e, blocks);
        return container;
    }

    // Needs at least one recorded request, as last() must not be called on an empty list.
    std::pair<pt::ptime, pt::ptime> lastRequest() const
    {
        return {requests->last().at(0).value<pt::ptime>(), requests->last().at(1).value<pt::ptime>()};
    }

    // The first overview selection, answered.
    void openAt(pt::ptime centre)
    {
        // Selects ten minutes around the centre. The answer follows at once, so the page is no
        // longer pending when a test goes on.
        page->slot_updateSelection(centre - pt::minutes(5), centre + pt::minutes(5));
        answer();
    }

    QStringList zoomTexts() const
    {
        QStringList texts;
        for (int i = 0; i < zoom->count(); ++i)
            texts << zoom->itemText(i);
        return texts;
    }

    // Owns the widgets below through Qt's parent chain, so the plain pointers are valid as long as
    // the form lives. As the first member it is destroyed last, after the spy on the page.
    QWidget review;
    VireonixPlotGlobalTime* global = nullptr;
    QWidget* splitter = nullptr;
    VireonixSpectrogramWidget* page = nullptr;
    QSlider* slider = nullptr;
    QComboBox* zoom = nullptr;
    std::unique_ptr<QSignalSpy> requests;
};

// Writes the page step as a percentage of the shown length; a negative value removes the key. The
// settings file outlives the form and the test, so a test that removes the key has to put it back.
// sync() writes the change out, so that other QSettings objects can see it.
void setPageStep(int percent)
{
    QSettings settings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    if (percent < 0)
        settings.remove(QStringLiteral("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue"));
    else
        settings.setValue(QStringLiteral("UserSettings/PageMovementSettings/trendingAreaPercentMovementValue"), percent);
    settings.sync();
}

} // namespace

// The outer labels follow 10^(value / 20): slider 23 gives 14.1 at the top and a tenth of it, 1.4,
// at the bottom, and 46 gives 199.5 and 20.0. The two labels between them keep fixed ratios to the
// top value in the same way.
TEST(SpectrogramPage, LegendFollowsTheSlider)
{
    PageForm form;
    auto text = [&](const char* name) { return form.page->findChild<QLabel*>(QString::fromLatin1(name))->text(); };
    const QString mu = QString(QChar(0x03BC)) + QLatin1Char('V');
    struct Row
    {
        int value;
        const char* min;
        const char* max;
        const char* min2;
        const char* max2;
    };
    EXPECT_EQ(form.slider->value(), 23);
    for (const Row& r : {Row{23, "1.4", "14.1", "3.3", "8.5"}, Row{0, "0.1", "1.0", "0.2", "0.6"},
                         Row{46, "20.0", "199.5", "46.2", "119.6"}}) {
        SCOPED_TRACE(r.value);
        form.slider->setValue(r.value);
        // The slider already stands at 23, and setValue() with the present value emits no signal,
        // so the slot is called directly.
        if (r.value == 23)
            form.page->slot_maxIntensitySliderChanged(23);
        EXPECT_EQ(text("minIntensityColorLbl"), QString::fromLatin1(r.min) + " " + mu);
        EXPECT_EQ(text("maxIntensityColorLbl"), QString::fromLatin1(r.max) + " " + mu);
        EXPECT_EQ(text("minIntensityColorLbl2"), QString::fromLatin1(r.min2) + " " + mu);
        EXPECT_EQ(text("maxIntensityColorLbl2"), QString::fromLatin1(r.max2) + " " + mu);
    }
}

// The list holds the fixed lengths that are longer than the EEG window, followed by the window
// itself. With 90 s, the entries from 1 min down drop out; with 600 s, even 10 min does, as it is
// equal and not longer.
TEST(SpectrogramPage, ZoomListsEndInTheEEGRange)
{
    struct Case
    {
        double eeg;
        QStringList texts;
        std::vector<double> levels;
    };
    for (const Case& c : {Case{10, {"10 min", "5 min", "3 min", "1 min", "30 sec", "15 sec", "EEG range"},
                                {600, 300, 180, 60, 30, 15, 10}},
                          Case{90, {"10 min", "5 min", "3 min", "EEG range"}, {600, 300, 180, 90}},
                          Case{600, {"EEG range"}, {600}}, Case{900, {"EEG range"}, {900}}}) {
        SCOPED_TRACE(c.eeg);
        PageForm form(c.eeg);
        // The lists are read after a first selection, not straight after init().
        form.page->slot_updateSelection(kBegin + pt::hours(1), kBegin + pt::hours(1) + pt::minutes(10));
        EXPECT_EQ(form.zoomTexts(), c.texts);
        std::vector<double> levels;
        // The map runs in ascending order of its index, so the lengths come out in the order of
        // the list entries.
        for (const auto& [index, length] : form.page->zoomLevels())
            levels.push_back(length);
        EXPECT_EQ(levels, c.levels);
    }
}

// The selection is centred on 08:00:30, so a window of 3 minutes around it would begin at
// 07:59:00, before the recording. It is moved to 08:00:00 with its length kept, and the request
// covers 08:00:00 to 08:03:00.
TEST(SpectrogramPage, FirstSelectionShowsThreeMinutesFromTheRecordingBeginAndDrawsThePlots)
{
    PageForm form;
    QSignalSpy positions(form.page, &VireonixSpectrogramWidget::sig_updateEEGPlotPosition);
    form.page->slot_updateSelection(kBegin + pt::seconds(30) - pt::minutes(5), kBegin + pt::seconds(30) + pt::minutes(5));
    ASSERT_EQ(form.requests->count(), 1);
    EXPECT_EQ(form.lastRequest(), std::make_pair(kBegin, kBegin + pt::seconds(180)));
    // Index 2 is the 3 min entry, as the EEG window of 10 s leaves all fixed lengths in the list.
    EXPECT_EQ(form.page->zoomIndex(), 2);
    EXPECT_EQ(form.zoom->currentIndex(), 2);
    EXPECT_TRUE(form.page->isRequestPending());
    // The EEG window is centred on the selection.
    EXPECT_EQ(form.page->eegSelBegin(), kBegin + pt::seconds(25));
    form.answer();
    EXPECT_FALSE(form.page->isRequestPending());
    EXPECT_TRUE(form.page->isSpectrogramViewActive());
    EXPECT_EQ(positions.last().at(0).value<pt::ptime>(), kBegin + pt::seconds(25));

    // Two plots; the lower rows below the colour scale, the upper rows above it.
    const auto plots = form.page->findChildren<VireonixTFPlot*>();
    ASSERT_EQ(plots.size(), 2);
    for (VireonixTFPlot* plot : plots) {
        const QImage canvas = plot->canvas()->grab().toImage();
        // Row 0 is at the bottom of the plot, so a point four fifths down lies in the half with
        // value 0 and gets the darkest blue. Three pixels below the top, the value 40 gets the
        // darkest red.
        EXPECT_EQ(canvas.pixelColor(canvas.width() / 2, canvas.height() * 4 / 5), QColor(0, 0, 143));
        EXPECT_EQ(canvas.pixelColor(canvas.width() / 2, 3), QColor(128, 0, 0));
    }
    // The cursor band marks the EEG window (25 s to 35 s of 180 s) over the time line.
    const QImage shot = form.page->grab().toImage();
    auto* line = form.page->findChild<VireonixTFPlotTimeLine*>();
    // Both points are taken in the same pixel row, so they differ just in their time.
    const int y = form.page->height() - 59 - 3;
    // With a recording that begins on a whole second, axis values are plain seconds since its
    // begin. 30 is the middle of the band and 90 is far outside it.
    const int bandX = mapPlotXToParentX(line, 30.0);
    const int outsideX = mapPlotXToParentX(line, 90.0);
    EXPECT_NE(shot.pixelColor(bandX, y), shot.pixelColor(outsideX, y));
    EXPECT_TRUE(form.page->plotCursor()->isVisible());
}

// The title under the plots names the montage the controller set them up for, follows a change
// of montage and is emptied when the patient closes.
TEST(SpectrogramPage, TheTitleNamesTheMontageOfThePlots)
{
    PageForm form;
    QLabel* title = form.page->montageTitle();
    ASSERT_NE(title, nullptr);
    // Goes from three channels to two, so the plot count also shows that the plots of the first
    // montage are deleted and not merely taken out of the layout.
    for (const auto& [montage, channels] :
         {std::make_pair(QStringLiteral("Average reference"), std::vector<QString>{"P-A", "D-A", "C-A"}),
          std::make_pair(QStringLiteral("Bipolar"), std::vector<QString>{"P-D", "D-C"})}) {
        // The name has to be known before the signal, as the title is expected to show it as soon
        // as the plots are set up.
        form.page->controller()->setMontageName(montage);
        // The signal takes a modifiable vector, and the loop's own is const.
        std::vector<QString> shown = channels;
        emit form.page->controller()->sig_patientInitCompleted(shown);
        // Lets the layout place the new plots and the title before their geometry is checked.
        QApplication::processEvents();
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->text(), "Montage: " + montage);
        EXPECT_EQ(form.page->findChildren<VireonixTFPlot*>().size(), static_cast<int>(channels.size()));
        // Drawn inside the page, below the plots.
        const QRect at(title->mapTo(form.page, QPoint(0, 0)), title->size());
        EXPECT_TRUE(form.page->rect().contains(at)) << at.x() << "," << at.y();
        // Compares with the width of the text in the label's own font, so a title that is cut off
        // fails.
        EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
        const auto* plots = form.page->findChild<VireonixTFPlotWidget*>();
        EXPECT_GE(at.top(), plots->geometry().bottom());
    }
    form.page->resetWidget();
    EXPECT_TRUE(title->text().isEmpty());
}

// The step is a share of the zoom level: 90 percent of 300 s is 270 s. A step to the right and one
// to the left must lead back to the same begin.
TEST(SpectrogramPage, PageStepsMoveByTheSettingsShareOfTheZoomLevel)
{
    PageForm form;
    form.openAt(kBegin + pt::hours(2));
    // Picking a list entry sends a request of its own, which has to be answered before the next
    // action, or that action would just be stored.
    form.zoom->setCurrentIndex(1); // 5 min
    form.answer();
    const auto shown = form.lastRequest();
    EXPECT_EQ(shown.second - shown.first, pt::seconds(300));

    // The setting changes while the form is already open, so the page must not rely on a value
    // read at init().
    setPageStep(90);
    form.page->slot_rightBtnPressed();
    form.answer();
    EXPECT_EQ(form.lastRequest().first, shown.first + pt::seconds(270));
    form.page->slot_leftBtnPressed();
    form.answer();
    EXPECT_EQ(form.lastRequest().first, shown.first);

    // Without the key the step is 0: the same window, no new request.
    setPageStep(-1);
    // Counting requests is enough here: a move would have to ask for the data of its new window.
    const int before = form.requests->count();
    form.page->slot_rightBtnPressed();
    EXPECT_EQ(form.requests->count(), before);
    // Puts the key back for whatever reads the same settings file next.
    setPageStep(90);
}

// While a request is out, page steps and EEG selections wait in a single place where the newest
// replaces the one before. Zooming with the wheel is dropped, the move by 30 s goes out
// regardless, and a change of montage repeats the request.
TEST(SpectrogramPage, ActionsWhilePendingAreStoredAndOnlyTheNewestIsReplayed)
{
    PageForm form;
    setPageStep(90);
    form.openAt(kBegin + pt::hours(2));
    const auto shown = form.lastRequest();

    // Two page steps and then an EEG window, all while a request is out.
    form.page->move30SecondsForward();
    ASSERT_TRUE(form.page->isRequestPending());
    // Taken after the move, so the number covers the request that is still open.
    const int pending = form.requests->count();
    form.page->slot_rightBtnPressed();
    form.page->slot_rightBtnPressed();
    // The open request has moved the window by 30 s, to 30 to 210 s after the old begin. The EEG
    // window at 60 to 70 s lies inside it and needs no new data.
    const pt::ptime eeg = shown.first + pt::seconds(60);
    form.page->slot_updateEEGSelection(eeg, eeg + pt::seconds(10));
    EXPECT_EQ(form.requests->count(), pending);
    form.answer();
    // The EEG window lies inside the shown one: no page step ran, nothing new to ask for.
    EXPECT_EQ(form.page->eegSelBegin(), eeg);
    EXPECT_EQ(form.requests->count(), pending);
    EXPECT_FALSE(form.page->isRequestPending());

    // A wheel turn while pending leaves the zoom as it is.
    form.page->move30SecondsForward();
    ASSERT_TRUE(form.page->isRequestPending());
    const int zoomIndex = form.page->zoomIndex();
    // An angle delta of 120 is one notch of a usual wheel, enough for a zoom step if the page
    // accepted it.
    QWheelEvent wheel(QPointF(200, 100), form.page->mapToGlobal(QPoint(200, 100)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form.page, &wheel);
    EXPECT_EQ(form.page->zoomIndex(), zoomIndex);
    // The list is checked as well as the index, because the two could drift apart if just one of
    // them ignored the wheel.
    EXPECT_EQ(form.zoom->currentIndex(), zoomIndex);
    // Ctrl+Shift+Right moves even while pending: a second request goes out at once.
    const int before = form.requests->count();
    form.page->move30SecondsForward();
    EXPECT_EQ(form.requests->count(), before + 1);
    form.answer();

    // A montage change while pending asks once more for the same window after the data.
    form.page->move30SecondsForward();
    const auto window = form.lastRequest();
    form.page->slot_onMontageChange(QStringLiteral("Three channels"));
    // Counted after the montage change, so the one extra request below is sent on arrival of the
    // data and not by the change itself.
    const int beforeMontage = form.requests->count();
    form.answer();
    EXPECT_EQ(form.requests->count(), beforeMontage + 1);
    EXPECT_EQ(form.lastRequest(), window);
    EXPECT_EQ(form.page->controller()->montageName(), QStringLiteral("Three channels"));
    // Answering the repeated request must not cause another one, or the page would ask without
    // end.
    form.answer();
    EXPECT_EQ(form.requests->count(), beforeMontage + 1);
}

// Follows a time to a pixel and back: a value 120 s into the shown window is turned into an x
// position, clicked, and compared with the centre of the EEG window that results.
TEST(SpectrogramPage, ClickOnTheTimeLineCentresTheEEGWindowThere)
{
    PageForm form;
    form.openAt(kBegin + pt::hours(2));
    const auto shown = form.lastRequest();
    auto* line = form.page->findChild<VireonixTFPlotTimeLine*>();
    // 120 s into the shown window.
    const double value = line->timeOffset + vxtf::durationSeconds(shown.first - kBegin) + 120.0;
    // The point is in the page's coordinates, because the click goes to the page and not to the
    // time line.
    const QPoint at(mapPlotXToParentX(line, value), line->y() + line->canvas()->y() + line->canvas()->height() / 2);
    QSignalSpy positions(form.page, &VireonixSpectrogramWidget::sig_updateEEGPlotPosition);
    QTest::mouseClick(form.page, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_EQ(positions.count(), 1);
    // Half of the 10 s window, added to its begin, gives the centre.
    const pt::ptime centre = form.page->eegSelBegin() + pt::seconds(5);
    // A click falls on a whole pixel, which stands for a fraction of a second at this width, so
    // the centre can't be compared exactly.
    EXPECT_LT(std::fabs(vxtf::durationSeconds(centre - (shown.first + pt::seconds(120)))), 1.0);
    EXPECT_EQ(form.page->eegSelEnd() - form.page->eegSelBegin(), pt::seconds(10));
    // The band moved there (the time line's canvas and the plots' differ by a few pixels).
    EXPECT_NEAR(form.page->plotCursor()->cursorPos.x(), at.x() - form.page->plotCursor()->cursorSize.width() / 2, 8);
    EXPECT_GT(form.page->plotCursor()->cursorSize.width(), 40);
}

// Runs one marker through the renderer for two montages in a row, first for the requested times
// and the heights, then for positions in the finished picture. The second pass also shows that the
// renderer is free again after the first.
TEST(SpectrogramPage, ReportImagesOfAMarkerAtTheMontagesSize)
{
    PageForm form;
    form.openAt(kBegin + pt::hours(2));
    QSignalSpy images(form.page, &VireonixSpectrogramWidget::sig_spectrogramImageResult);
    QSignalSpy rendererRequests(form.page->reporting(), &VireonixSpectrogramReporting::sig_updateSpectrogram);
    s_marker marker;
    marker.markerId = 77;
    marker.beginTimePoint = kBegin + pt::hours(2);
    // 30 s before and 150 s after the marker at 10:00:00, which makes the window 180 s long.
    const pt::ptime windowBegin = pt::time_from_string("2026-03-14 09:59:30");
    const pt::ptime windowEnd = pt::time_from_string("2026-03-14 10:02:30");

    struct Case
    {
        const char* montage;
        int rendererHeight;
        int imageHeight;
    };
    for (const Case& c : {Case{"Bipolar", 300, 350}, Case{"Three channels", 450, 500}}) {
        SCOPED_TRACE(c.montage);
        form.page->slot_onMontageChange(QString::fromLatin1(c.montage));
        form.answer();
        form.page->slot_generateSpectrogramImage(marker, 30, 150, 180);
        ASSERT_FALSE(rendererRequests.isEmpty());
        EXPECT_EQ(rendererRequests.last().at(0).value<pt::ptime>(), windowBegin);
        EXPECT_EQ(rendererRequests.last().at(1).value<pt::ptime>(), windowEnd);
        // The marked minute runs from 10 s before the marker to 50 s after it, which is 20 s to 80
        // s into the window.
        EXPECT_EQ(form.page->reporting()->highlightBegin, pt::time_from_string("2026-03-14 09:59:50"));
        EXPECT_EQ(form.page->reporting()->highlightEnd, pt::time_from_string("2026-03-14 10:00:50"));
        // Page and renderer hear the same controller signal, so the page's own count shows whether
        // it took the data for its own.
        const int pageRequests = form.requests->count();
        VireonixSpectrogramContainer data = PageForm::result(windowBegin, windowEnd);
        emit form.page->controller()->sig_sendSpectrogramData(data);
        // The page leaves the renderer's data alone.
        EXPECT_EQ(form.requests->count(), pageRequests);
        ASSERT_FALSE(images.isEmpty());
        EXPECT_EQ(images.last().at(0).toInt(), 77);
        const QPixmap image = images.last().at(1).value<QPixmap>();
        // The image is 50 higher than the renderer for both montages.
        EXPECT_EQ(form.page->reporting()->height(), c.rendererHeight);
        EXPECT_EQ(form.page->reporting()->imageHeight, c.imageHeight);
        // 1000 pixels wide at twice the resolution, the renderer's shape under a title.
        EXPECT_EQ(image.devicePixelRatio(), 2.0);
        EXPECT_EQ(image.width(), 2000);
        // Brought back to 1000 pixels, so that the positions below can be used in the renderer's
        // own units.
        const QImage picture = image.toImage().scaledToWidth(1000, Qt::SmoothTransformation);
        EXPECT_EQ(picture.pixelColor(picture.width() - 2, 2), QColor(Qt::white));
        // The renderer's picture stands under the title's line.
        QFont titleFont = form.page->reporting()->font();
        titleFont.setPointSize(13);
        titleFont.setBold(true);
        // The height of the title's line plus 10 is where the plots begin in the picture, and the
        // rows below are counted from there.
        const int top = QFontMetrics(titleFont).height() + 10;
        EXPECT_GT(picture.height(), top + c.rendererHeight) << "the colour scale under the plots";
        // The time axis spans the plots: its first tick (09:59:30) under the plots' left edge, and
        // the band over the marked minute, 20 to 80 of the window's 180 seconds.
        auto columns = [&](int y, auto matches) {
            int first = -1, last = -1;
            for (int x = 0; x < picture.width(); ++x)
                if (matches(picture.pixelColor(x, y))) {
                    first = first < 0 ? x : first;
                    last = x;
                }
            return std::pair{first, last};
        };
        // The plots' colours (the axis labels are grey).
        const auto [plotLeft, plotRight] = columns(top + 10, [](QColor p) { return p.hsvSaturation() > 100; });
        // Leaves room for the names and frequency labels, and fails as well when no coloured pixel
        // was found and plotLeft is -1.
        ASSERT_GT(plotLeft, 50);
        // plotRight is the last coloured pixel itself, so the width needs the + 1.
        const double perSecond = (plotRight + 1 - plotLeft) / 180.0;
        const auto [bandLeft, bandRight] = columns(top + c.rendererHeight - 25, [](QColor p) {
            // The sum of the three channel differences leaves some room for the smoothing done by
            // the scaling above.
            return std::abs(p.red() - 155) + std::abs(p.green() - 186) + std::abs(p.blue() - 255) < 40;
        });
        // Allows three pixels, as both the band's edge and the plots' edge are rounded.
        EXPECT_NEAR(bandLeft, plotLeft + 20 * perSecond, 3);
        EXPECT_NEAR(bandRight, plotLeft + 80 * perSecond, 3);
        const auto [firstTick, lastTick] = columns(top + c.rendererHeight - 20, [](QColor p) { return p.lightness() < 60; });
        EXPECT_NEAR(firstTick, plotLeft, 1);
        // A renderer still busy here could not take the next montage's image.
        EXPECT_FALSE(form.page->reporting()->isBusy());
    }
}

// The report's picture reads on paper: a title with the montage, every channel's rotated name
// whole within its plot, the top frequency label whole at the plot's edge, and the colour scale
// with its amplitudes under the plots.
TEST(SpectrogramPage, ReportImageHasTitleWholeLabelsAndTheColourScale)
{
    PageForm form;
    const std::vector<QString> channels{"P-AVG(C;D;P)", "D-AVG(C;D;P)", "C-AVG(C;D;P)"};
    // The signal wants a modifiable vector, while the list stays const for its second use with the
    // data below.
    emit form.page->controller()->sig_patientInitCompleted(const_cast<std::vector<QString>&>(channels));
    form.openAt(kBegin + pt::hours(2));
    QSignalSpy images(form.page, &VireonixSpectrogramWidget::sig_spectrogramImageResult);
    // Three plots in the renderer's height of a montage of two.
    form.page->slot_onMontageChange(QStringLiteral("Average reference"));
    form.answer();
    s_marker marker;
    marker.markerId = 78;
    marker.beginTimePoint = kBegin + pt::hours(2);
    form.page->slot_generateSpectrogramImage(marker, 30, 150, 180);
    // The window is the one the renderer asks for with this marker, and the data has to carry the
    // three names used for the plots.
    VireonixSpectrogramContainer data = PageForm::result(pt::time_from_string("2026-03-14 09:59:30"),
                                                         pt::time_from_string("2026-03-14 10:02:30"), channels);
    emit form.page->controller()->sig_sendSpectrogramData(data);
    ASSERT_FALSE(images.isEmpty());
    const QPixmap pixmap = images.last().at(1).value<QPixmap>();
    const QImage picture = pixmap.toImage();
    // The pixel numbers below count in the full picture of 2000 pixels, twice those of the layout,
    // so another width would make them meaningless.
    ASSERT_EQ(picture.width(), 2000);
    // The picture for a developer's eye (VX_SPECTROGRAM_PICTURE=<file.png>).
    if (qEnvironmentVariableIsSet("VX_SPECTROGRAM_PICTURE"))
        picture.save(qEnvironmentVariable("VX_SPECTROGRAM_PICTURE"));
    // Gives the smallest box around the matching pixels of an area, or an empty one when there are
    // none. The area may reach past the picture and is cut to it, so callers can search around a
    // plot without checking the edges.
    auto ink = [&](QRect area, auto matches) {
        QRect box;
        for (int y = std::max(0, area.top()); y <= std::min(picture.height() - 1, area.bottom()); ++y)
            for (int x = std::max(0, area.left()); x <= std::min(picture.width() - 1, area.right()); ++x)
                if (matches(picture.pixelColor(x, y)))
                    box |= QRect(x, y, 1, 1);
        return box;
    };
    auto dark = [](QColor p) { return p.lightness() < 110; };
    auto saturated = [](QColor p) { return p.hsvSaturation() > 100; };
    // The plots' bands down the middle column.
    std::vector<std::pair<int, int>> bands;
    // Collects runs of coloured rows: a row that follows directly on the last one extends its run,
    // and a gap starts a new one. The title and the labels are not colourful enough to count.
    for (int y = 0; y < picture.height(); ++y) {
        const bool in = saturated(picture.pixelColor(500, y));
        if (in && (bands.empty() || bands.back().second != y - 1))
            bands.push_back({y, y});
        else if (in)
            bands.back().second = y;
    }
    ASSERT_GE(bands.size(), 4u) << "three plots and the colour scale";
    // Measured four rows below the first plot's top, clear of a blended edge.
    const int plotLeft = ink(QRect(0, bands[0].first + 4, 1000, 1), saturated).left();
    EXPECT_FALSE(ink(QRect(0, 0, 600, bands[0].first - 4), dark).isEmpty()) << "no title";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto [bandTop, bandBottom] = bands[i];
        // The rotated name, left of the frequency labels, ends inside its plot: a cut name runs
        // to the plot's edges.
        const QRect name = ink(QRect(0, bandTop - 12, 40, bandBottom - bandTop + 24), dark);
        ASSERT_FALSE(name.isEmpty());
        EXPECT_GE(name.top(), bandTop + 2) << name.top() << " in " << bandTop << ".." << bandBottom;
        EXPECT_LE(name.bottom(), bandBottom - 2) << name.bottom() << " in " << bandTop << ".." << bandBottom;
        // Without a least height, a name squeezed to a few pixels would pass the two checks above.
        EXPECT_GT(name.height(), (bandBottom - bandTop) / 3) << "a name shrunk to nothing";
        // The frequency labels, top to bottom: "32.0 Hz" as high as "8.0 Hz", not cut by the
        // plot's top.
        std::vector<std::pair<int, int>> labels;
        for (int y = bandTop - 12; y <= bandBottom + 12; ++y) {
            // Searches a strip from 150 to 41 pixels left of the plot, which leaves out the pixels
            // next to the plot's edge and the names further left.
            const bool in = !ink(QRect(plotLeft - 150, y, 110, 1), dark).isEmpty();
            if (in && (labels.empty() || labels.back().second != y - 1))
                labels.push_back({y, y});
            else if (in)
                labels.back().second = y;
        }
        // Drops runs of four rows or fewer, which are too low to be a line of text.
        labels.erase(std::remove_if(labels.begin(), labels.end(), [](auto run) { return run.second - run.first < 4; }),
                     labels.end());
        ASSERT_GE(labels.size(), 2u);
        // The second label lies well inside the plot and serves as the measure: a top label cut by
        // the plot's edge would have fewer rows.
        EXPECT_NEAR(labels[0].second - labels[0].first, labels[1].second - labels[1].first, 1)
            << "the top label is cut: rows " << labels[0].first << ".." << labels[0].second;
    }
    // The colour scale: the colour map from dark blue to dark red, an amplitude at each end.
    const auto [scaleTop, scaleBottom] = bands.back();
    const QRect scale = ink(QRect(0, scaleTop + 2, picture.width(), 1), saturated);
    // Takes the colours three pixels inside the ends, where they are not blended with the
    // background.
    const QColor low = picture.pixelColor(scale.left() + 3, scaleTop + 4), high = picture.pixelColor(scale.right() - 3, scaleTop + 4);
    // Uses limits and not exact values, since a point just inside the end is already a little way
    // up the colour map: the lowest colour in the plots is 0, 0, 143 and the highest 128, 0, 0.
    EXPECT_GT(low.blue(), 100) << low.name().toStdString();
    EXPECT_LT(low.red(), 60) << low.name().toStdString();
    EXPECT_GT(high.red(), 100) << high.name().toStdString();
    EXPECT_LT(high.blue(), 60) << high.name().toStdString();
    EXPECT_FALSE(ink(QRect(scale.left(), scaleBottom + 2, 200, 40), dark).isEmpty()) << "no amplitude under the scale";
}

// The same error signal serves two waiting parties. In the first half the page has the open
// request and must end it, and in the second the renderer is at work and must give up its image
// while the page stays quiet.
TEST(SpectrogramPage, AnAnalysisErrorEndsThePendingRequestAndTheRenderersImage)
{
    PageForm form;
    form.openAt(kBegin + pt::hours(2));
    QSignalSpy guiErrors(form.page, &VireonixSpectrogramWidget::sig_sendGUIError);
    QSignalSpy images(form.page, &VireonixSpectrogramWidget::sig_spectrogramImageResult);
    int boxes = 0;
    QTimer closer;
    // A modal message box holds up the emit until it is closed. The timer still fires in the box's
    // own event loop, counts the box and closes it, without which the test would hang.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            ++boxes;
            box->accept();
        }
    });
    closer.start(20);

    form.page->move30SecondsForward();
    ASSERT_TRUE(form.page->isRequestPending());
    emit form.page->controller()->sig_sendSpectrogramAnalysisErrorMsg(QStringLiteral("boom"));
    EXPECT_FALSE(form.page->isRequestPending());
    // The box has been closed by the time the emit returns, so the count is final here.
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(guiErrors.count(), 1);

    s_marker marker;
    marker.markerId = 9;
    marker.beginTimePoint = kBegin + pt::hours(3);
    // The page has no open request now, so the next error concerns just the renderer.
    form.page->slot_generateSpectrogramImage(marker, 30, 150, 180);
    ASSERT_TRUE(form.page->reporting()->isBusy());
    emit form.page->controller()->sig_sendSpectrogramAnalysisErrorMsg(QStringLiteral("boom"));
    EXPECT_FALSE(form.page->reporting()->isBusy());
    // A failed image is still reported, with the marker's id and a null pixmap, so whoever asked
    // for it is not left waiting.
    ASSERT_EQ(images.count(), 1);
    EXPECT_EQ(images.last().at(0).toInt(), 9);
    EXPECT_TRUE(images.last().at(1).value<QPixmap>().isNull());
    // One box for the image's failure, none from the page.
    EXPECT_EQ(boxes, 2);
    EXPECT_EQ(guiErrors.count(), 1);
}

// A second init() has to keep the widgets it made before and replace the renderer. The pointers
// are taken before the call and compared after it.
TEST(SpectrogramPage, InitTwiceKeepsTheOverlayAndReplacesTheRenderer)
{
    PageForm form;
    QPushButton* info = form.page->overlayInfoButton();
    QWidget* overlay = form.page->overlayWidget();
    // A QPointer turns null when its object is destroyed, which shows below that the old renderer
    // is gone and not just replaced.
    QPointer<VireonixSpectrogramReporting> renderer = form.page->reporting();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->objectName(), QStringLiteral("overlayInfoWidgetSpectrogramBtn"));
    // The button sits in the upper right corner, 28 pixels square; with a page 1280 wide, its x
    // would be 1252.
    EXPECT_EQ(info->geometry(), QRect(form.page->width() - 28, 0, 28, 28));
    EXPECT_TRUE(overlay->isHidden());
    // Opens and closes the overlay once before the second init(), so the connections of both
    // buttons are known to work.
    QTest::mouseClick(info, Qt::LeftButton);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->size(), QSize(408, 214));
    QTest::mouseClick(overlay->findChild<QPushButton*>(QStringLiteral("closeBtn")), Qt::LeftButton);
    EXPECT_TRUE(overlay->isHidden());

    ASSERT_TRUE(form.page->init(nullptr));
    EXPECT_EQ(form.page->overlayInfoButton(), info);
    EXPECT_EQ(form.page->overlayWidget(), overlay);
    // No events are processed between init() and this check, so the old renderer has to be deleted
    // within the call.
    EXPECT_TRUE(renderer.isNull());
    EXPECT_NE(form.page->reporting(), nullptr);
    // The slider still drives the legend once: its connection was made once.
    form.slider->setValue(30);
    // 10^(30 / 20) is 31.62, shown as 31.6; just the first four characters are compared, which
    // leaves out the unit.
    EXPECT_EQ(form.page->findChild<QLabel*>(QStringLiteral("maxIntensityColorLbl"))->text().left(4), QStringLiteral("31.6"));
}
