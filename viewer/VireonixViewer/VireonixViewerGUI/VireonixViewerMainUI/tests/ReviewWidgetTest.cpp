// The review page on a constructed main window, over the real watchers, provider, chain and EEG
// page. The trend view, the global time plot and the marker list stand in as recording doubles
// of the form's classes (their classes declare the page's signals and slots, not its operations yet).

#include "MarkersTestSupport.h"
#include "ReviewPageDoubles.h"

#include <vireonixviewermainui/PatientCommentDialog.h>
#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixInitializingScreen.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>
#include <vireonixviewermainuicore/ViewerStateCache.h>

#include <databasecreator/DatabaseCreator.h>
#include <dbwatcher/DBPatientsWatcher.h>
#include <dbwatcher/DBSessionsWorkedUpWatcher.h>
#include <fixturegen/EdfWriter.h>
#include <globalmarkerlist/MarkerList.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewerspectrogram/VireonixSpectrogramWidget.h>
#include <vireonixviewertrendingwidget/VireonixPlotGlobalTime.h>
#include <vireonixviewertrendingwidget/VireonixTrendingWidget.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using vx::test::waitUntil;
using boost::posix_time::ptime;

namespace {

// An implant recording at 256 Hz of two minutes.
QString implantRecording(const QString& file, int seconds = 120)
{
    // A record lasts one second, so the record count equals the length in seconds and 256 samples
    // per record give 256 Hz.
    vx::fixture::EdfSpec spec;
    spec.records = seconds;
    spec.recordDurationText = "1";
    spec.recordDurationTicks = 10000000;
    for (const QByteArray& label : {QByteArray("EEG KX_P-KX_C"), QByteArray("EEG KX_D-KX_C")}) {
        vx::fixture::EdfSignal s;
        s.label = label;
        s.samplesPerRecord = 256;
        spec.signalList.push_back(s);
    }
    // The sample index runs on across records (record 1 starts at 256), so the 8 Hz sine has no
    // jump at record borders; one period is 32 samples. The signal number is ignored, so both
    // channels carry the same wave.
    spec.samples = [](int64_t record, int, int* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(std::lround(800.0 * std::sin(2 * 3.14159265 * 8 * double(record * count + i) / 256.0)));
    };
    QString error;
    // Failure to build or to write the file is reported as an empty path.
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    if (bytes.isEmpty() || !vx::fixture::writeFileBytes(file, bytes, error))
        return QString();
    return file;
}

// Two patients with a recording each and the viewer's five watchers on their database.
struct World
{
    // The flag ok is set by the last step alone. An early return leaves it false, so a test must
    // assert it before using the watchers or the ids.
    World()
    {
        QString error, skip;
        if (!db.create(vx::test::Backend::Firebird, error, &skip)) {
            ADD_FAILURE() << error.toStdString();
            return;
        }
        for (int i = 0; i < 2; ++i) {
            files << implantRecording(folder.filePath(QStringLiteral("rec%1.edf").arg(i)));
            patients << db.addPatient(QStringLiteral("P%1").arg(i), "2026-03-14 00:00:00");
            sessions << db.addSession(patients[i], "VireonixPlugin", "2026-03-14 22:00:00", "2026-03-14 22:02:00",
                                      "2026-03-14 22:02:00");
            // The row has to agree with the file written above: 120 seconds at 256 Hz are 30720
            // samples, and label KX_P with reference KX_C stands for the file's signal "EEG
            // KX_P-KX_C".
            db.insert("vireonix_fileassociations", "fileassocid",
                      {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples",
                       "channelLabels", "channelTypes", "referenceLabels", "cacheState", "calculationState",
                       "calculationStateSleep"},
                      {patients[i], files[i], QString("2026-03-14 22:00:00"), QString("EEG"), QString("256/1"), 120 * 256,
                       QString("KX_P,KX_D"), QString("EEG,EEG"), QString("KX_C,KX_C"), 2, 0, 0});
        }
        // This comment doubles as a probe: once the patients watcher returns "old", it has read
        // the table. It must be written before the wait below.
        db.exec("UPDATE vireonix_patients SET comment = ? WHERE patientID = ?", {QStringLiteral("old"), patients[0]});
        watchers = std::make_unique<vx::test::MarkerWatcherSet>(rec, mrec);
        if (!watchers->markers())
            return;
        watchers->connectAll(db.args());
        // The watchers load in their own time, so the constructor polls until the first patient
        // has arrived; a timeout leaves ok false.
        ok = waitUntil([&] { return watchers->base.patients()->getPatient(patients[0]).comment == "old"; });
    }
    // Members are destroyed in reverse order, so the watchers go first, then the recorders they
    // were given, then the database and the folder with the files. Keep the watchers declared
    // after all of these.
    vx::test::TempDataFolder folder;
    vx::test::WatchedDatabase db;
    QStringList files;
    QList<int> patients, sessions;
    vx::test::Recorder rec;
    vx::test::MarkerRecorder mrec;
    std::unique_ptr<vx::test::MarkerWatcherSet> watchers;
    bool ok = false;
};

// The main window with the page's doubles in the form's places; the page's signals recorded.
struct Window
{
    // Without doubles the form's own widgets stay in place, which the wiring tests use to check
    // the real signals and slots.
    explicit Window(bool withDoubles = true)
    {
        // Qt can queue a signal to another thread only if its argument types are registered, so
        // this comes before the window and its connections.
        registerCrossThreadTypes();
        window = std::make_unique<VireonixWindow>(QString(), nullptr);
        page = window->reviewWidget;
        if (withDoubles) {
            // The swap is done before init, because init looks up the page's widgets and connects
            // them.
            QSplitter* splitter = page->findChild<QSplitter*>("splitter");
            trend = new TrendDouble(nullptr);
            // The splitter gives up ownership of the widget it replaces and hands it back without
            // a parent, so it is kept here to be freed.
            formTrend.reset(splitter->replaceWidget(1, trend));
            trend->shownBegin = boost::posix_time::time_from_string("2026-03-14 21:00:00");
            trend->shownEnd = boost::posix_time::time_from_string("2026-03-14 23:00:00");
            VireonixPlotGlobalTime* formGlobal = page->findChild<VireonixPlotGlobalTime*>("globalTimePlot");
            global = new GlobalTimeDouble(formGlobal->parentWidget());
            // The plot may sit in a nested layout, hence the recursive search. Replacing it in the
            // layout does not change its parent, so it is detached separately before the
            // unique_ptr takes it over.
            formGlobal->parentWidget()->layout()->replaceWidget(formGlobal, global, Qt::FindChildrenRecursively);
            formGlobal->setParent(nullptr);
            formGlobalPlot.reset(formGlobal);
            MarkerList* formList = window->findChild<MarkerList*>("globalMarkerList");
            // Removing a dock widget only hides it; the window stays its parent until that is
            // cleared, and both would otherwise delete it.
            window->removeDockWidget(formList);
            formList->setParent(nullptr);
            formMarkerList.reset(formList);
            list = new MarkerListDouble(window.get());
            window->addDockWidget(Qt::RightDockWidgetArea, list);
        }
        // The page's signals are logged as plain words in one list, so tests can check their order
        // as well as their presence. The lambdas capture this object, so it must stay at its
        // address while the page lives.
        QObject::connect(page, &ReviewWidget::sig_isGuiInitialized, [this] {
            events << "isGuiInitialized";
            // The text is taken while the signal is being delivered, since later start-up steps
            // may replace it.
            if (page->initializingScreen)
                screenAtGuiInitialized << screenText();
        });
        QObject::connect(page, &ReviewWidget::sig_enableMenuButtonsBeforeOpen, [this] { events << "beforeOpen"; });
        QObject::connect(page, &ReviewWidget::sig_enableMenuButtonsAfterOpen, [this] { events << "afterOpen"; });
        QObject::connect(page, &ReviewWidget::sig_openPatientMangementView, [this] { events << "patientManager"; });
        QObject::connect(page, &ReviewWidget::sig_sendGUIError, [this] { events << "guiError"; });
        QObject::connect(page, &ReviewWidget::sig_abort, [this](QString text) { events << "abort " + text; });
        QObject::connect(page, &ReviewWidget::sig_patientCommentEditingFinished, [this] { events << "commentDone"; });
        QObject::connect(page, &ReviewWidget::sig_receiveHaldenInitializedTimeout, [this] { events << "hostWaitOver"; });
        window->resize(1600, 1000);
    }
    // The window's initialisation calls for the page, in order, then the window shown.
    bool init(World& world, bool hostInitialized = true)
    {
        // Returns false at the first step that fails, and the fixture then stops the test. The
        // status and reset connections are made once per call, so a second successful call on the
        // same window would count them twice.
        statusTexts.clear();
        page->setDBConnectionArgs(world.db.args());
        const bool ok = page->init(world.watchers->markers(), world.watchers->base.sleeps());
        if (!ok)
            return false;
        // A short tick lets the countdown for the host service run out within a test's waiting
        // time.
        page->initializingScreen->setTickInterval(5);
        QObject::connect(page->eegPlotWidget, &VireonixEEGPlotWidget::sig_sendInitializingStatus,
                         [this](QString s) { statusTexts << s; });
        QObject::connect(page->eegPlotWidget, &VireonixEEGPlotWidget::sig_resetFinished, [this] { ++resetsFinished; });
        // The main window's connections to the page's view buttons.
        QObject::connect(page->trendingViewBtn, &QToolButton::toggled, page, &ReviewWidget::slot_trendingViewBtnToggled);
        QObject::connect(page->spectrogramViewBtn, &QToolButton::toggled, page,
                         &ReviewWidget::slot_spectrogramViewBtnToggled);
        page->initInitializingScreen();
        window->show();
        // The page finishes its set-up through the event loop after the window is shown, so the
        // flag is polled rather than read at once.
        if (!waitUntil([&] { return page->isGuiInitialized; }))
            return false;
        // Leaving this call out is how the fixture without a host makes the page wait until its
        // countdown ends.
        if (hostInitialized)
            page->slot_sendStartScreenHaldenInit();
        return true;
    }
    // What the window does when a patient's recording is opened.
    void open(World& world, int index)
    {
        // Unloading comes first because it belongs to the previous patient, whose marker and EEG
        // time have to be stored before the page turns to the new one. Loading goes on after this
        // method returns; use opened() to wait for its end.
        page->unloadRecording();
        page->openPatientFiles(world.patients[index], world.sessions[index], QStringLiteral("KX_C"), {world.files[index]});
    }
    bool opened()
    {
        // Needs both the flag and the logged signal. The log keeps old entries, so clear events
        // before opening a second recording, or the first "afterOpen" meets half of the condition.
        // Loading a file takes longer than other steps, hence the larger limit.
        return waitUntil([&] { return page->isRecordingOpen && events.contains("afterOpen"); }, 30000);
    }
    QString screenText() const { return page->initializingScreen->statusLbl->text(); }

    std::unique_ptr<VireonixWindow> window;
    ReviewWidget* page = nullptr;
    // The three doubles are plain pointers because their Qt parents inside the window own and
    // delete them.
    TrendDouble* trend = nullptr;
    GlobalTimeDouble* global = nullptr;
    MarkerListDouble* list = nullptr;
    // Owners of the form's widgets that the doubles replaced; empty when the window was built
    // without doubles.
    std::unique_ptr<QWidget> formTrend, formGlobalPlot, formMarkerList;
    QStringList events, statusTexts;
    QStringList screenAtGuiInitialized; // the screen's text as each sig_isGuiInitialized leaves
    int resetsFinished = 0;
};

QString screenshotFolder()
{
    // The folder lies under the current working directory and is created when absent. The pictures
    // are for looking at; no test compares them.
    const QString folder = QDir::current().absoluteFilePath(QStringLiteral("Screenshots"));
    QDir().mkpath(folder);
    return folder;
}

// Gives each test a fresh database with two patients and an initialised page with doubles, in
// which no recording is open yet.
class ReviewPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world = std::make_unique<World>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // objects without checking them.
        ASSERT_TRUE(world->ok);
        w = std::make_unique<Window>();
        ASSERT_TRUE(w->init(*world, hostInitialized));
    }
    void TearDown() override
    {
        // The window goes first because its page works with the watchers that the world owns.
        w.reset();
        world.reset();
    }
    std::unique_ptr<World> world;
    std::unique_ptr<Window> w;
    bool hostInitialized = true;
};

// The same with the host service never reported initialised.
class ReviewPageWithoutHost : public ReviewPage
{
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp runs, since that passes the flag on to init.
        hostInitialized = false;
        ReviewPage::SetUp();
    }
};

} // namespace

TEST(ReviewPageWiring, InitSucceedsOnTheFormsOwnWidgets)
{
    World world;
    ASSERT_TRUE(world.ok);
    Window bare(false);
    // Started after the window is built, so the checks below concern init alone.
    vx::test::LogCapture log;
    bare.page->setDBConnectionArgs(world.db.args());
    EXPECT_TRUE(bare.page->init(world.watchers->markers(), world.watchers->base.sleeps()));
    EXPECT_FALSE(log.contains("failed", QtCriticalMsg));
    EXPECT_FALSE(log.contains("is not available on", QtCriticalMsg));
}

TEST(ReviewPageWiring, ALostConnectionFailsInitAfterEveryOtherWasMade)
{
    World world;
    ASSERT_TRUE(world.ok);
    Window bare(false);
    vx::test::LogCapture log;
    bare.page->setDBConnectionArgs(world.db.args());
    // Without watchers the sessions watcher's connection, the first, cannot be made.
    EXPECT_FALSE(bare.page->init(nullptr, nullptr));
    // The number is framed by words, so this text does not match "connection 11 failed" or
    // "connection 21 failed".
    EXPECT_TRUE(log.contains("connection 1 failed", QtCriticalMsg));
    EXPECT_TRUE(log.contains("ReviewWidget::makeConnections - not all signal/slot connections successful.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("ReviewWidget::init() - Function makeConnections() returned with error.", QtCriticalMsg));
    // A failed connection must not end the sequence: numbers 2 to 45 are still attempted and
    // report no failure, and only then does init return false.
    for (int number = 2; number <= 45; ++number)
        EXPECT_FALSE(log.contains(QStringLiteral("connection %1 failed").arg(number))) << number;
}

TEST(ReviewPageWiring, InitWithoutAWidgetOfTheFormFails)
{
    World world;
    ASSERT_TRUE(world.ok);
    Window w;
    // Widgets are looked up by object name, so renaming one makes the lookup return null while the
    // widget itself stays alive.
    w.page->findChild<QSplitter*>("splitter")->setObjectName("renamed");
    vx::test::LogCapture log;
    w.page->setDBConnectionArgs(world.db.args());
    EXPECT_FALSE(w.page->init(world.watchers->markers(), world.watchers->base.sleeps()));
    EXPECT_TRUE(log.contains("ReviewWidget::init() - findChild<Widget*> returned NULL.", QtCriticalMsg));
    // Even after a failed init the page still has its screen.
    EXPECT_NE(w.page->initializingScreen, nullptr);
}

TEST_F(ReviewPageWithoutHost, StartUpShowsTheScreenThenAsksForThePatientManager)
{
    // Only the first three events are compared, because the end of the host wait may already have
    // been logged behind them.
    EXPECT_EQ(w->events.mid(0, 3), (QStringList{"isGuiInitialized", "beforeOpen", "patientManager"}));
    // One entry in the list also proves that the signal was sent once.
    EXPECT_EQ(w->screenAtGuiInitialized, QStringList{"Open a patient for review"});
    EXPECT_TRUE(w->page->initializingScreen->isVisible());
    // The screen has to cover the whole page, so that nothing beneath it can be used before a
    // patient is open.
    EXPECT_EQ(w->page->initializingScreen->geometry(), w->page->rect());
    EXPECT_TRUE(w->page->spectrogramWidget->isHidden());
    EXPECT_EQ(w->trend->cache, w->page->viewerStateCache);
    // The host never reported: the countdown runs and ends the wait.
    ASSERT_TRUE(waitUntil([&] { return w->events.contains("hostWaitOver"); }));
    w->page->grab().save(screenshotFolder() + "/review-page-start.png");
}

TEST_F(ReviewPage, OpeningLoadsTheRecordingAndUncoversThePage)
{
    w->open(*world, 0);
    // Checked straight after the call, before the load can replace the text.
    EXPECT_EQ(w->screenText(), QStringLiteral("Loading recording ..."));
    w->page->grab().save(screenshotFolder() + "/review-page-loading.png");
    ASSERT_TRUE(w->opened()) << w->events.join(",").toStdString();
    EXPECT_EQ(w->page->openedFiles, QStringList{world->files[0]});
    EXPECT_EQ(w->page->eegPlotWidget->files, QStringList{world->files[0]});
    EXPECT_TRUE(w->statusTexts.contains("Loading patient EEG"));
    EXPECT_FALSE(w->page->initializingScreen->isVisible());
    EXPECT_TRUE(w->list->isVisible());
    EXPECT_TRUE(w->page->spectrogramViewBtn->isEnabled());
    EXPECT_EQ(w->trend->patient, world->patients[0]);
    EXPECT_EQ(w->list->calls.last(),
              QStringLiteral("files %1 -1 %2 Unknown").arg(world->patients[0]).arg(world->sessions[0]));
    EXPECT_EQ(w->trend->calls.count("init"), 2); // once with the patient, once with the recording
    EXPECT_EQ(w->trend->eegBegin, w->page->eegPlotWidget->displayedBegin);
    // Lets pending layout and paint events run, so the picture shows the finished page.
    QApplication::processEvents();
    w->window->grab().save(screenshotFolder() + "/review-page-open.png");

    // Opening the other patient stores this one's place first.
    w->list->selected = 7;
    // Read before the next open, since the plot's window changes with the new recording.
    const ptime place = w->page->eegPlotWidget->displayedBegin;
    // The counters and the log start again, so what follows counts the second opening alone and
    // opened() cannot be met by the first one's entry.
    w->resetsFinished = 0;
    w->statusTexts.clear();
    w->events.clear();
    w->open(*world, 1);
    // These hold as soon as open returns: storing the place, hiding the list and covering the page
    // do not wait for the new file.
    EXPECT_EQ(w->page->viewerStateCache->storedMarkerId(world->patients[0]), 7);
    EXPECT_EQ(w->page->viewerStateCache->storedEegTime(world->patients[0]), place);
    EXPECT_TRUE(w->list->isHidden());
    EXPECT_TRUE(w->page->initializingScreen->isVisible());
    ASSERT_TRUE(w->opened());
    // Every finished reset (closing and opening) hands the files on.
    ASSERT_TRUE(waitUntil([&] { return w->resetsFinished >= 1; }));
    // The number of resets is not fixed, so the two counts are compared with each other: one reset
    // gives one status text, two give two.
    EXPECT_EQ(w->statusTexts.count("Loading patient EEG"), w->resetsFinished);
    EXPECT_EQ(w->page->eegPlotWidget->files, QStringList{world->files[1]});
}

TEST_F(ReviewPage, AnEmptyFileListLeavesThePageCoveredWithoutOpening)
{
    w->open(*world, 0);
    // Takes the files of the load just begun away, so that a reset finishing later finds nothing
    // to hand to the EEG page.
    w->page->filesToOpen.clear();
    w->page->openPatientFiles(world->patients[0], world->sessions[0], QString(), {});
    // That something does not happen cannot be polled for, so the test lets a fixed time pass
    // before checking.
    vx::test::settle(1500);
    EXPECT_FALSE(w->statusTexts.contains("Loading patient EEG"));
    EXPECT_FALSE(w->page->isRecordingOpen);
    EXPECT_TRUE(w->page->initializingScreen->isVisible());
    EXPECT_EQ(w->screenText(), QStringLiteral("Loading recording ..."));
    // Navigation without a recording does nothing.
    const ptime before = w->page->eegPlotWidget->displayedBegin;
    w->page->movePageForward();
    w->page->moveToEnd();
    EXPECT_EQ(w->page->eegPlotWidget->displayedBegin, before);
}

TEST_F(ReviewPage, FailingTrendOrSpectrogramInitialisationEndsTheLoadWithAGuiError)
{
    {
        // Each half has its own capture, so a message from the first cannot satisfy the second.
        vx::test::LogCapture log;
        w->trend->initResult = false;
        w->open(*world, 0);
        ASSERT_TRUE(waitUntil([&] { return w->events.contains("guiError"); }, 30000));
        EXPECT_TRUE(log.contains("ReviewWidget::slot_EEGPlotInitialized() -> Function trendPlotWidget->init() returned with "
                                 "error. ",
                                 QtCriticalMsg));
        EXPECT_FALSE(w->events.contains("afterOpen"));
        EXPECT_TRUE(w->page->initializingScreen->isVisible());
    }
    {
        vx::test::LogCapture log;
        // Without this the "guiError" of the first half would end the next wait at once.
        w->events.clear();
        // The trend works again, so the second failure can come only from the spectrogram.
        w->trend->initResult = true;
        // The spectrogram's init looks this slider up by name and fails when it is not found.
        w->page->spectrogramWidget->findChild<QSlider*>("maxIntensitySlider")->setObjectName("gone");
        w->open(*world, 1);
        ASSERT_TRUE(waitUntil([&] { return w->events.contains("guiError"); }, 30000));
        EXPECT_TRUE(log.contains("ReviewWidget::slot_EEGPlotInitialized() -> Function spectrogramWidget->init() returned "
                                 "with error. ",
                                 QtCriticalMsg));
        EXPECT_FALSE(w->events.contains("afterOpen"));
    }
}

TEST_F(ReviewPage, SwitchingTheUpperViewExchangesItsConnectionsAndRecentres)
{
    w->open(*world, 0);
    ASSERT_TRUE(w->opened());
    ReviewWidget* page = w->page;
    QSplitter* splitter = page->splitter;
    const QList<int> before = splitter->sizes();
    // The spectrogram is first in the splitter and hidden at the start, so its height is zero and
    // the trend's height is at index 1.
    ASSERT_EQ(before.at(0), 0);
    const ptime eegBegin = page->eegPlotWidget->displayedBegin;
    const ptime eegEnd = page->eegPlotWidget->displayedEnd;
    ASSERT_FALSE(eegBegin.is_special());

    // First switch to the spectrogram: its window becomes the EEG selection.
    page->spectrogramViewBtn->click();
    QApplication::processEvents();
    EXPECT_TRUE(page->spectrogramViewBtn->isChecked());
    EXPECT_FALSE(page->trendingViewBtn->isChecked());
    EXPECT_TRUE(w->trend->isHidden());
    EXPECT_FALSE(page->spectrogramWidget->isHidden());
    // The view now shown takes over the height that the hidden one had.
    EXPECT_EQ(splitter->sizes().at(0), before.at(1));
    EXPECT_FALSE(page->isSpectrogramWindowPending);
    EXPECT_FALSE(page->spectrogramWidget->isSpectrogramViewActive());
    ASSERT_FALSE(w->global->selections.isEmpty());
    // The expected window is built from the centre as the page does it, because halving drops an
    // odd microsecond: a length of 10.000001 s has the half 5.000000 s, and the end then falls one
    // microsecond before eegEnd. The begin is met exactly.
    const ptime centre = eegBegin + (eegEnd - eegBegin) / 2;
    const auto halfSelection = (eegEnd - eegBegin) / 2;
    EXPECT_EQ(w->global->selections.last(), std::make_pair(centre - halfSelection, centre + halfSelection));
    EXPECT_EQ(page->spectrogramWidget->getSelBeginTime(), eegBegin);
    // The spectrogram set is connected, the trend set not.
    const int trendSelections = w->trend->selectionsReceived;
    // An hour away from the present selection, so a match cannot come from a value left over.
    const ptime later = eegBegin + boost::posix_time::hours(1);
    emit w->global->sig_updateSelection(later, later + boost::posix_time::minutes(10));
    EXPECT_EQ(w->trend->selectionsReceived, trendSelections);
    EXPECT_EQ(page->spectrogramWidget->getSelBeginTime(), later);
    emit page->eegPlotWidget->sig_updateResizeSpectrogramWidget(later, later);
    EXPECT_EQ(page->spectrogramWidget->eegSelBeginTime, later);

    // Unchecking the shown view's button leaves it checked.
    QSignalSpy toggles(page->spectrogramViewBtn, &QToolButton::toggled);
    page->spectrogramViewBtn->click();
    EXPECT_TRUE(page->spectrogramViewBtn->isChecked());
    // The click itself unchecks the button and emits once. Checking it again must emit nothing, or
    // the count would be 2 and the switching slot would run a second time.
    EXPECT_EQ(toggles.count(), 1);
    EXPECT_FALSE(page->trendingViewBtn->isChecked());

    // Back to the trend: centred on the EEG selection as it stands when the view switches (the
    // splitter's earlier change resizes the EEG plot, and with it its window, whenever the layout
    // gets to it; the click's handler reads it synchronously, so it is read right after), with
    // the trend's own width.
    page->trendingViewBtn->click();
    const ptime shownCentre = page->eegPlotWidget->displayedBegin
                              + (page->eegPlotWidget->displayedEnd - page->eegPlotWidget->displayedBegin) / 2;
    EXPECT_TRUE(page->spectrogramWidget->isHidden());
    const auto half = (w->trend->shownEnd - w->trend->shownBegin) / 2;
    EXPECT_EQ(w->global->selections.last(), std::make_pair(shownCentre - half, shownCentre + half));
    // Exactly one more: the trend was connected again before the new window was sent out, and it
    // was not connected twice.
    EXPECT_EQ(w->trend->selectionsReceived, trendSelections + 1);
    // Calling the slot directly plants a known value. The signal sent next carries another time
    // and must leave that value alone, which shows that the spectrogram no longer listens.
    page->spectrogramWidget->slot_updateResizeSpectrogramWidget(later, later);
    emit page->eegPlotWidget->sig_updateResizeSpectrogramWidget(eegBegin, eegBegin);
    EXPECT_EQ(page->spectrogramWidget->eegSelBeginTime, later);

    // A later switch keeps the spectrogram's own window and marks the view active.
    page->spectrogramWidget->setSelBeginTime(later);
    page->spectrogramWidget->setSelEndTime(later + boost::posix_time::minutes(10));
    page->spectrogramViewBtn->click();
    const ptime nowCentre = page->eegPlotWidget->displayedBegin
                            + (page->eegPlotWidget->displayedEnd - page->eegPlotWidget->displayedBegin) / 2;
    const auto fiveMinutes = boost::posix_time::minutes(5);
    EXPECT_EQ(w->global->selections.last(), std::make_pair(nowCentre - fiveMinutes, nowCentre + fiveMinutes));
    EXPECT_EQ(page->spectrogramWidget->getSelBeginTime(), nowCentre - fiveMinutes);
    EXPECT_TRUE(page->spectrogramWidget->isSpectrogramViewActive());
    EXPECT_FALSE(w->events.contains("guiError"));
}

TEST_F(ReviewPage, ButtonEventsOfTheRecordingReachTheMarkerListAsMarkers)
{
    QList<viewerMarkerVector> received;
    // Listens to the signal of the list double, so what is collected has already passed through
    // the page's filter.
    QObject::connect(w->list, &MarkerListDouble::sig_patientMarkers,
                     [&](viewerMarkerVector markers, QString) { received << markers; });
    s_marker pressed, other, twice;
    pressed.comment = "button pressed";
    other.comment = "Recording start";
    twice.comment = "BUTTON DOUBLE PRESSED";
    emit w->page->eegPlotWidget->sig_patientMarkers({pressed, other, twice}, "EDF");
    // A batch without button events is still passed on, as an empty vector, so the list receives
    // one delivery for each emission.
    emit w->page->eegPlotWidget->sig_patientMarkers({other}, "EDF");
    ASSERT_EQ(received.size(), 2);
    ASSERT_EQ(received[0].size(), 2u);
    EXPECT_EQ(received[0][0].markerTypeName, QStringLiteral("Status check"));
    EXPECT_EQ(received[0][1].markerTypeName, QStringLiteral("Patient-reported event"));
    EXPECT_TRUE(received[1].empty());
}

TEST_F(ReviewPage, ProgressDialogWaitsForBothPicturesAndClosesOnAnError)
{
    ImageSeriesProgressDialog& dialog = w->page->imageSeriesProgressDialog;
    EXPECT_FALSE(dialog.isVisible());
    QSignalSpy errors(w->page, SIGNAL(sig_sendError(int,QString,QString)));
    QSignalSpy cancelled(w->list, SIGNAL(sig_currentEEGStorageCancelled()));
    QSignalSpy listImages(w->list, SIGNAL(sig_eegImageSeriesResult(s_EEGImageSeries)));

    w->page->slot_showProgressDialog(s_marker(), 5, 5, 10);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.labelText(), QStringLiteral("Generating EEG images..."));
    // A maximum of zero makes Qt show a busy bar without a percentage, as the end of the work is
    // not known.
    EXPECT_EQ(dialog.maximum(), 0);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::Dialog));
    EXPECT_EQ(dialog.styleSheet(), QStringLiteral("border: 0px solid grey"));
    // Escape would normally close a dialog. Here it only sends the cancellation to the marker
    // list, and the dialog stays until the pictures or an error arrive.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(dialog.isVisible());

    // The first of two pictures: it is passed on to the list, but the dialog has to wait for the
    // spectrogram's as well.
    emit w->page->eegPlotWidget->sig_eegImageSeriesResult(s_EEGImageSeries());
    EXPECT_EQ(listImages.count(), 1);
    EXPECT_TRUE(dialog.isVisible());
    emit w->page->spectrogramWidget->sig_spectrogramImageResult(3, QPixmap());
    EXPECT_FALSE(dialog.isVisible());
    // Both flags are cleared on completion, so the next run again waits for two pictures.
    EXPECT_FALSE(w->page->isEEGImageSeriesReceived);
    EXPECT_FALSE(w->page->isSpectrogramImageReceived);

    // An error after one picture closes the dialog, keeps that picture's flag and is relayed.
    w->page->slot_showProgressDialog(s_marker(), 5, 5, 10);
    emit w->page->spectrogramWidget->sig_spectrogramImageResult(3, QPixmap());
    emit w->page->eegPlotWidget->sig_sendError(910, "EEG", "refused");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(w->page->isSpectrogramImageReceived);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 910);

    // A request from the marker list: the dialog first, then the views; the spectrogram without its
    // analysis refuses at once, which closes the dialog.
    emit w->list->sig_generateEEGImageSeries(s_marker(), 5, 5, 10);
    EXPECT_FALSE(dialog.isVisible());
    // At least one more error than before; only the sender of the last one is fixed.
    EXPECT_GE(errors.count(), 2);
    EXPECT_EQ(errors.last().at(1).toString(), QStringLiteral("VireonixSpectrogramWidget"));
}

TEST_F(ReviewPage, CommentDialogWritesOnlyAChangedText)
{
    w->open(*world, 0);
    DBPatientsWatcher* patients = world->watchers->base.patients();
    QSignalSpy writes(patients, &DBPatientsWatcher::sig_setPatientMetaInfo);
    // The dialog blocks inside editPatientComment, so the edit is scheduled first and runs in the
    // dialog's own event loop. The lambda must close the dialog on either path, or the call would
    // not return.
    auto editWith = [&](const QString& text, bool save) {
        QTimer::singleShot(50, [&, text, save] {
            auto* dialog = qobject_cast<PatientCommentDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            // The cursor starts behind the existing text, ready for adding to it.
            EXPECT_EQ(dialog->commentTextEdit->textCursor().position(), dialog->getComment().size());
            // A null string means "leave the text as it is", which is different from an empty
            // string, which would clear it.
            if (!text.isNull())
                dialog->commentTextEdit->setPlainText(text);
            // Ctrl+Return is sent to the Cancel button on purpose: it must save even when that
            // button has the focus.
            if (save)
                QTest::keyClick(dialog->buttonBox->button(QDialogButtonBox::Cancel), Qt::Key_Return, Qt::ControlModifier);
            else
                dialog->reject();
        });
        w->page->editPatientComment();
    };
    editWith(QString(), true); // unchanged
    // The end of editing is reported once per dialog, whether the text was unchanged, cancelled or
    // saved.
    EXPECT_EQ(w->events.count("commentDone"), 1);
    EXPECT_EQ(writes.count(), 0);
    editWith("changed", false); // cancelled
    EXPECT_EQ(w->events.count("commentDone"), 2);
    EXPECT_EQ(writes.count(), 0);
    editWith("new comment", true);
    EXPECT_EQ(w->events.count("commentDone"), 3);
    ASSERT_EQ(writes.count(), 1);
    // The watcher does the write after the signal, so the stored value is polled rather than read
    // at once.
    EXPECT_TRUE(waitUntil([&] {
        return world->db.value("SELECT comment FROM vireonix_patients WHERE patientID = ?", {world->patients[0]}).toString()
               == "new comment";
    }));
}

TEST_F(ReviewPage, APatientDeletedElsewhereAbortsOnlyTheShownReviewOfThatPatient)
{
    w->open(*world, 0);
    // The third list holds the ids of deleted patients. Another patient's id must have no effect,
    // and neither must the page's own patient while the page is hidden.
    w->page->handlePatientsChanged({}, {}, {world->patients[1]});
    EXPECT_FALSE(w->events.join(",").contains("abort"));
    w->page->hide();
    w->page->handlePatientsChanged({}, {}, {world->patients[0]});
    EXPECT_FALSE(w->events.join(",").contains("abort"));
    w->page->show();
    // The patients watcher's own report of the deletion, queued from its thread.
    QObject::connect(world->watchers->base.patients(), &DBPatientsWatcher::sig_patientTableChanged, w->page,
                     &ReviewWidget::handlePatientsChanged);
    // The database is changed first, so the patient is already marked deleted when the page is
    // told of it.
    world->db.exec("UPDATE vireonix_patients SET deleted = 1 WHERE patientID = ?", {world->patients[0]});
    world->db.exec("DELETE FROM vireonix_fileassociations WHERE patientID = ?", {world->patients[0]});
    // The direct call makes the abort visible at once, so the check below does not depend on when
    // the watcher's queued report arrives.
    w->page->handlePatientsChanged({}, {}, {world->patients[0]});
    EXPECT_TRUE(w->events.contains(
        "abort The patient review was aborted because the current patient was deleted by another user"));
}

TEST_F(ReviewPage, ForwardedCommandsReachTheViews)
{
    w->open(*world, 0);
    ASSERT_TRUE(w->opened());
    // One command has to reach both views: the trend selects the marker and the EEG page
    // highlights it.
    w->page->slot_moveAndSelectMarker("2026-03-14 22:01:00.000");
    EXPECT_TRUE(w->trend->calls.contains("select 2026-03-14 22:01:00.000"));
    EXPECT_EQ(w->page->eegPlotWidget->markerToHighlight, QStringLiteral("2026-03-14 22:01:00.000"));
    emit world->watchers->base.sessions()->sig_lastResultTimeChanged();
    // The signal comes from a watcher, so its effect is awaited, while the list's signals below
    // are checked directly after they are sent.
    EXPECT_TRUE(waitUntil([&] { return w->trend->calls.contains("requestPluginUpdate"); }));
    emit w->list->sig_updateTypeFilter({"Seizure"}, true);
    EXPECT_EQ(w->trend->calls.count("ratingFilter"), 1);
    const ptime before = w->page->eegPlotWidget->displayedBegin;
    w->page->moveToEnd();
    // The EEG page moves its window later than the call, so the test waits until the begin has
    // gone forward.
    EXPECT_TRUE(waitUntil([&] { return w->page->eegPlotWidget->displayedBegin > before; }));
    // A termination request from the marker list leaves the page as a GUI error.
    emit w->list->sig_terminate();
    EXPECT_TRUE(w->events.contains("guiError"));
}

