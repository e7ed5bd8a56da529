#include "MarkersTestSupport.h"
#include "ModuleChain.h"
#include "StandInForm.h"

#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>

#include <commonconfig/CommonConfig.h>
#include <databasecreator/DatabaseCreator.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/EdfWriter.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qwt_scale_map.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace vx::viewertest;
using vx::test::waitUntil;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An implant recording at 256 Hz: a 8 Hz sine of 80 uV on every channel.
// A sine of 8 Hz on every channel; with `distinct` the n-th channel's amplitude is n times the first's.
QString implantRecording(const vx::test::TempDataFolder& folder, const QList<QByteArray>& labels, int seconds = 120,
                         bool distinct = false)
{
    const QString file = folder.filePath(QStringLiteral("rec%1.edf").arg(labels.size()));
    vx::fixture::EdfSpec spec;
    spec.records = seconds;
    spec.recordDurationText = "1";
    spec.recordDurationTicks = 10000000;
    for (const QByteArray& label : labels) {
        vx::fixture::EdfSignal s;
        s.label = label;
        s.samplesPerRecord = 256;
        spec.signalList.push_back(s);
    }
    spec.samples = [distinct](int64_t record, int signal, int* out, int count) {
        const double amplitude = 800.0 * (distinct ? signal + 1 : 1);
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(std::lround(amplitude * std::sin(2 * kPi * 8 * double(record * count + i) / 256.0)));
    };
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    if (bytes.isEmpty() || !vx::fixture::writeFileBytes(file, bytes, error))
        return QString();
    return file;
}

const QList<QByteArray> kImplant = {"EEG KX_P-KX_C", "EEG KX_D-KX_C"};

// One database of the current layout for the pages of this program: the page reads its
// montages at init.
DBConnectionArgs sharedDatabase()
{
    static std::unique_ptr<vx::test::FirebirdTestDatabase> db;
    if (!db) {
        vx::test::ensureFirebirdEnvironment();
        db = std::make_unique<vx::test::FirebirdTestDatabase>();
        QString error;
        if (DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), db->args(), error) != 0)
            ADD_FAILURE() << error.toStdString();
    }
    return db->args();
}

// A page over the installed chain and the process's provider, the review page's calls made here:
// the database, init, the patient and the session.
struct Page
{
    explicit Page(const DBConnectionArgs& args = sharedDatabase(), DBMarkersWatcher* watcher = nullptr, int patient = 1,
                  const QString& chainFolder = QString())
    {
        form.page->chainFolder = chainFolder;
        registerViewerMetaTypes();
        montageInfo = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_updateMontageInformation);
        status = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_sendInitializingStatus);
        requests = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_getData);
        errors = std::make_unique<QSignalSpy>(form.page, SIGNAL(sig_sendError(int,QString,QString)));
        guiErrors = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_sendGUIError);
        resets = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_reset);
        resetFinished = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_resetFinished);
        form.page->dbConnectionArgs = args;
        ok = form.page->init(watcher);
        ok = ok && waitUntil([&] {
                 for (const auto& s : *status)
                     if (s.at(0).toString() == QStringLiteral("User interface initialized"))
                         return true;
                 return false;
             });
        form.page->setPatientAndDatabase(args, patient);
        ok = ok && form.page->initSession();
    }
    s_viewerparams request(int i) const { return qvariant_cast<s_viewerparams>(requests->at(i).at(0)); }
    bool idle()
    {
        return waitUntil([&] { return !form.page->isRequestActive; });
    }
    // Opens the file and waits for the first page (the initial request and the page request).
    bool open(const QString& file)
    {
        form.page->openFiles({file});
        form.page->recordingPeriods.clear();
        return waitUntil([&] { return requests->count() >= 2 && !form.page->isRequestActive; });
    }
    StandInForm form;
    bool ok = false;
    std::unique_ptr<QSignalSpy> montageInfo, status, requests, errors, guiErrors, resets, resetFinished;
};

// A page of its own on the shared database and an implant recording of two minutes.
class EEGPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        file = implantRecording(folder, kImplant);
        ASSERT_FALSE(file.isEmpty());
        p = std::make_unique<Page>();
        ASSERT_TRUE(p->ok);
    }
    vx::test::TempDataFolder folder;
    QString file;
    std::unique_ptr<Page> p;
};

// The same with the recording open and its first page shown.
class OpenedEEGPage : public EEGPage
{
protected:
    void SetUp() override
    {
        EEGPage::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(p->open(file));
    }
};

bool isDark(QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; }

// The share of the canvas width up to the trace's rightmost dark pixel, with the curves shown
// (the page has no recorded periods without a patients watcher). Grid lines are the columns that
// are dark above the traces as well.
double traceExtent(Page& page, const QString& imageFile)
{
    page.form.plot->showCurves(true);
    QApplication::processEvents();
    const QImage image = page.form.plot->canvas()->grab().toImage();
    image.save(imageFile);
    const int top = image.height() / 8;
    for (int x = image.width() - 1; x >= 0; --x) {
        bool grid = false, trace = false;
        for (int y = 0; y < image.height(); ++y)
            (y < top ? grid : trace) |= isDark(image.pixel(x, y));
        if (trace && !grid)
            return (x + 1.0) / image.width();
    }
    return 0.0;
}

// Requests the same page as the first page request, at another sample count.
void expectSamePageAgain(const s_viewerparams& first, const s_viewerparams& again)
{
    EXPECT_EQ(again.startTime, first.startTime);
    EXPECT_TRUE(again.isInitialized);
    EXPECT_EQ(again.filterSettings, first.filterSettings);
    EXPECT_EQ(again.montageName, first.montageName);
    EXPECT_EQ(again.processingOptions, first.processingOptions);
    EXPECT_EQ(again.downSamplingFactor, first.downSamplingFactor);
    EXPECT_NE(again.numberOfSamples, first.numberOfSamples);
}

} // namespace

TEST_F(EEGPage, FirstPageRequestedAndDrawnThroughTheChain)
{
    ASSERT_NE(p->form.page->providerThread, nullptr);
    EXPECT_EQ(p->form.page->providerThread->objectName(), QStringLiteral("DataProvider"));
    EXPECT_TRUE(p->form.page->providerThread->isRunning());
    ASSERT_TRUE(p->open(file));

    const s_viewerparams initial = p->request(0);
    EXPECT_FALSE(initial.isInitialized);
    EXPECT_EQ(initial.filterSettings, QStringLiteral("notch_raw,lowpass_None,highpass_None"));
    EXPECT_EQ(initial.montageName, QStringLiteral("NONE"));
    EXPECT_EQ(initial.numberOfSamples, -1);
    EXPECT_TRUE(initial.startTime.is_not_a_date_time());

    const s_viewerparams first = p->request(1);
    EXPECT_TRUE(first.isInitialized);
    EXPECT_EQ(first.startTime, p->form.page->recordingBegin);
    EXPECT_GT(first.numberOfSamples, 0);
    EXPECT_EQ(first.filterSettings, QStringLiteral("notch_50,lowpass_None,highpass_None"));
    // The installed chain has no montage module: the page derives "Bipolar" itself.
    EXPECT_FALSE(p->form.page->chainAppliesMontages);
    EXPECT_EQ(first.montageName, QStringLiteral("Bipolar"));
    EXPECT_TRUE(first.processingOptions.startsWith(QStringLiteral("off,no,")));
    EXPECT_EQ(p->form.page->samplesPerSecond, 256.0);
    EXPECT_EQ(p->form.page->recordingEnd - p->form.page->recordingBegin, pt::seconds(120));
    EXPECT_TRUE(p->form.page->isVisible());
    EXPECT_EQ(p->form.page->displayedBegin, p->form.page->recordingBegin);
    ASSERT_EQ(p->form.page->channelSetup.groups.size(), 1u);
    EXPECT_EQ(p->form.page->channelSetup.groups[0].channels.size(), 2u);

    // Without a patients watcher no recording period is known and the page says so; with the
    // recording's period the next page shows the trace in the upper and the lower half.
    const auto darkHalves = [&] {
        p->form.plot->replot();
        const QImage image = p->form.plot->grab().toImage();
        image.save(vx::test::picturePath(QStringLiteral("eegpage_page.png")));
        std::pair<int, int> n{0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                if (isDark(image.pixel(x, y)))
                    (y < image.height() / 2 ? n.first : n.second) += 1;
        return n;
    };
    const auto empty = darkHalves();
    p->form.page->recordingPeriods = {{p->form.page->recordingBegin, p->form.page->recordingEnd}};
    p->form.page->stepForward();
    ASSERT_TRUE(p->idle());
    const auto drawn = darkHalves();
    EXPECT_GT(drawn.first, empty.first + 300);
    EXPECT_GT(drawn.second, empty.second + 300);
}

// Opened hidden, the first page is computed for the plot's width before any layout. Shown at a
// larger size while that request is in flight, the page asks for the same page at the real width;
// the overtaken answer is not drawn and the trace reaches the right edge.
TEST_F(EEGPage, FirstPageOpenedHiddenIsRequestedAgainAtTheShownWidth)
{
    ASSERT_FALSE(p->form.page->isVisible());
    p->form.page->resize(1600, 600);
    QSignalSpy spectrogram(p->form.page, &VireonixEEGPlotWidget::sig_updateResizeSpectrogramWidget);
    ASSERT_TRUE(p->open(file));
    ASSERT_TRUE(p->form.page->isVisible());
    ASSERT_EQ(p->requests->count(), 3);
    expectSamePageAgain(p->request(1), p->request(2));
    EXPECT_EQ(p->request(2).numberOfSamples, p->form.page->pageSampleCount());
    EXPECT_EQ(p->form.plot->sampleCount, p->form.page->pageSampleCount());
    EXPECT_EQ(spectrogram.count(), 0);
    EXPECT_GT(traceExtent(*p, vx::test::picturePath(QStringLiteral("eegpage_hidden_open.png"))), 0.99);

    // Opened again while shown, the first page is asked for once.
    const int before = p->requests->count();
    p->form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return p->requests->count() >= before + 2 && !p->form.page->isRequestActive; }));
    EXPECT_EQ(p->requests->count(), before + 2);
}

// Inside a window that is shown only after the first page was drawn: the first show of the plot
// asks for the same page at its real width, also when the page's own resize handling runs first
// (the first page taken as complete, as after its markers were loaded).
TEST(VireonixEEGPlotWidget, FirstPageDrawnHiddenIsRequestedAgainWhenTheWindowIsShown)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    ASSERT_FALSE(file.isEmpty());
    for (bool initialized : {false, true}) {
        Page page;
        ASSERT_TRUE(page.ok);
        // The window holds the page while it is open; the form deletes it.
        struct Host
        {
            QWidget window;
            QWidget* page;
            ~Host() { page->setParent(nullptr); }
        } host{{}, page.form.page};
        auto* layout = new QVBoxLayout(&host.window);
        layout->addWidget(page.form.page);
        host.window.resize(1700, 650);
        ASSERT_TRUE(page.open(file)) << initialized;
        EXPECT_FALSE(page.form.page->isVisible());
        ASSERT_EQ(page.requests->count(), 2) << initialized;
        page.form.page->isDataInitialized = initialized;
        host.window.show();
        ASSERT_TRUE(waitUntil([&] { return page.requests->count() >= 3 && !page.form.page->isRequestActive; }));
        expectSamePageAgain(page.request(1), page.request(page.requests->count() - 1));
        EXPECT_EQ(page.form.plot->sampleCount, page.form.page->pageSampleCount()) << initialized;
        EXPECT_GT(traceExtent(page, vx::test::picturePath(QStringLiteral("eegpage_hidden_window%1.png").arg(initialized))), 0.99)
            << initialized;
    }
}

TEST_F(OpenedEEGPage, OneRequestInFlightMovesCoalescedToTheNewest)
{
    const int before = p->requests->count();
    const pt::ptime begin = p->form.page->recordingBegin;
    const auto last = [&] { return p->request(p->requests->count() - 1); };

    // Three quick page steps: the first goes out, the other two wait and become one request.
    setPageMovement(90);
    const int step = p->form.page->pageMoveSeconds();
    EXPECT_EQ(step, static_cast<int>(std::lround(0.9 * p->form.plot->getVisibleSeconds())));
    p->form.page->slot_rightBtnPressed();
    p->form.page->slot_rightBtnPressed();
    p->form.page->slot_rightBtnPressed();
    EXPECT_EQ(p->requests->count(), before + 1);
    EXPECT_TRUE(p->form.page->isRequestActive);
    EXPECT_EQ(p->form.page->requestQueue.size(), 2u);
    ASSERT_TRUE(p->idle());
    ASSERT_EQ(p->requests->count(), before + 2);
    EXPECT_EQ(last().startTime, begin + pt::seconds(3 * step));
    EXPECT_EQ(p->form.page->displayedBegin, begin + pt::seconds(3 * step));

    // A filter change right after a move: one request with both.
    p->form.page->stepForward();
    p->form.page->stepForward();
    p->form.filterLowPass()->setCurrentIndex(0);
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(3 * step + 2));
    EXPECT_EQ(last().filterSettings, QStringLiteral("notch_50,lowpass_10,highpass_None"));

    // Shift+Left from 3 s after the begin lands on it; a step back at the begin requests nothing;
    // Home asks for the first page again.
    p->form.page->moveToTime(begin + pt::seconds(3));
    ASSERT_TRUE(p->idle());
    setPageMovement(0);
    EXPECT_EQ(p->form.page->pageMoveSeconds(), 1);
    setPageMovement(90);
    p->form.page->slot_leftBtnPressed();
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().startTime, begin);
    int n = p->requests->count();
    p->form.page->slot_leftBtnPressed();
    EXPECT_EQ(p->requests->count(), n);
    p->form.page->moveToBegin();
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(p->requests->count(), n + 1);

    // End: the page ends at the recording's end.
    p->form.page->moveToEnd();
    ASSERT_TRUE(p->idle());
    const auto visible = pt::microseconds(static_cast<int64_t>(p->form.plot->getVisibleSeconds() * 1e6));
    EXPECT_LT((last().startTime + visible - p->form.page->recordingEnd).abs(), pt::microseconds(2));

    // Beyond begin + 5 years minus a page and 3 s a move is ignored.
    n = p->requests->count();
    p->form.page->moveToTime(begin + boost::gregorian::months(60) - pt::seconds(1));
    EXPECT_EQ(p->requests->count(), n);
    p->form.page->moveToTime(begin + boost::gregorian::months(60) - pt::seconds(40));
    EXPECT_EQ(p->requests->count(), n + 1);
    ASSERT_TRUE(p->idle());
}

TEST_F(OpenedEEGPage, FilterWordsMontageAndResolutions)
{
    const auto last = [&] { return p->request(p->requests->count() - 1); };
    struct Case
    {
        const char* control;
        int index;
        const char* filter;
    };
    const Case cases[] = {{"filterHighPass", 2, "notch_50,lowpass_None,highpass_2"},
                          {"filterLowPass", 3, "notch_50,lowpass_30,highpass_2"},
                          {"filterLowPass", 5, "notch_50,lowpass_None,highpass_2"},
                          {"filterHighPass", 0, "notch_50,lowpass_None,highpass_None"}};
    for (const Case& c : cases) {
        p->form.page->findChild<QComboBox*>(QString::fromLatin1(c.control))->setCurrentIndex(c.index);
        ASSERT_TRUE(p->idle());
        EXPECT_EQ(last().filterSettings, QString::fromLatin1(c.filter)) << c.control << c.index;
    }
    auto* notch = p->form.page->findChild<QToolButton*>(QStringLiteral("notchFilterCheckBox"));
    notch->setChecked(false);
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().filterSettings, QStringLiteral("notch_raw,lowpass_None,highpass_None"));
    EXPECT_EQ(notch->text(), QStringLiteral("Off"));

    // "Recorded" is "NONE"; the montage in effect, in another letter case too, sends nothing.
    auto* montage = p->form.page->findChild<QComboBox*>(QStringLiteral("montageComboBox"));
    EXPECT_EQ(montage->itemText(0), QStringLiteral("Recorded"));
    const int bipolar = montage->findText(QStringLiteral("Bipolar"));
    ASSERT_GT(bipolar, 0);
    EXPECT_EQ(montage->currentIndex(), bipolar);
    montage->setCurrentIndex(0);
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().montageName, QStringLiteral("NONE"));
    montage->addItem(QStringLiteral("none"));
    int n = p->requests->count();
    montage->setCurrentIndex(montage->count() - 1);
    montage->setCurrentIndex(0);
    EXPECT_EQ(p->requests->count(), n);
    montage->setCurrentIndex(bipolar);
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().montageName, QStringLiteral("Bipolar"));
    montage->setCurrentIndex(0);
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().montageName, QStringLiteral("NONE"));

    // The x resolution changes the page length; zoom steps stop at the ends of the lists.
    auto* x = p->form.page->findChild<QComboBox*>(QStringLiteral("xAxisResolutionDropDown"));
    auto* y = p->form.page->findChild<QComboBox*>(QStringLiteral("yAxisResolutionDropDown"));
    const int samples = last().numberOfSamples;
    x->setCurrentIndex(6);
    ASSERT_TRUE(p->idle());
    EXPECT_DOUBLE_EQ(p->form.plot->xResolution, 1.0);
    EXPECT_GT(last().numberOfSamples, samples);
    y->setCurrentIndex(0);
    x->setCurrentIndex(3);
    ASSERT_TRUE(p->idle());
    p->form.page->slot_zoomOneStepIn();
    EXPECT_EQ(x->currentIndex(), 3);
    EXPECT_EQ(y->currentIndex(), 0);
    p->form.page->slot_zoomOneStepOut();
    EXPECT_EQ(x->currentIndex(), 4);
    EXPECT_EQ(y->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(p->form.plot->yResolution, 20.0);
    ASSERT_TRUE(p->idle());
}

TEST_F(OpenedEEGPage, AutoScrollTicksWaitForTheLoadingPage)
{
    setPageMovement(90);
    auto* normal = p->form.page->findChild<QPushButton*>(QStringLiteral("autoScrollBtn"));
    auto* fast = p->form.page->findChild<QPushButton*>(QStringLiteral("autoScrollFastBtn"));
    p->form.page->slot_autoScrollBtnPressed();
    EXPECT_TRUE(p->form.page->autoScrollActive);
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_EQ(p->form.page->autoScrollTimer->interval(), 100);
    // A tick while a page loads does not move.
    p->form.page->isRequestActive = true;
    int n = p->requests->count();
    p->form.page->slot_moveAutoscrollPage();
    EXPECT_EQ(p->requests->count(), n);
    p->form.page->isRequestActive = false;
    p->form.page->slot_moveAutoscrollPage();
    EXPECT_EQ(p->requests->count(), n + 1);
    ASSERT_TRUE(p->idle());
    p->form.page->setAutoScrollEnabled(false);
    EXPECT_FALSE(p->form.page->autoScrollActive);
    EXPECT_FALSE(normal->isEnabled());
    EXPECT_FALSE(fast->isEnabled());
    p->form.page->setAutoScrollEnabled(true);
    EXPECT_TRUE(normal->isEnabled());
    EXPECT_TRUE(fast->isEnabled());
    p->form.page->slot_autoScrollFastBtnPressed();
    EXPECT_EQ(p->form.page->autoScrollTimer->interval(), 50);
    EXPECT_FALSE(normal->isEnabled());
    p->form.page->stopAutoScroll();
    EXPECT_FALSE(p->form.page->autoScrollActive);
}

TEST_F(EEGPage, UnknownLabelsRefusedWith900)
{
    const QString other = implantRecording(folder, {"EEG T1-T2", "EEG T2-T3"});
    vx::test::LogCapture log;
    p->form.page->openFiles({other});
    ASSERT_TRUE(waitUntil([&] { return p->errors->count() > 0; }));
    EXPECT_EQ(p->errors->at(0).at(0).toInt(), 900);
    EXPECT_EQ(p->errors->at(0).at(1).toString(), QStringLiteral("0"));
    EXPECT_FALSE(p->form.page->isRequestActive);
    EXPECT_EQ(p->requests->count(), 1);
    EXPECT_FALSE(p->form.page->isVisible());
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotWidget::slot_sendError - received error from EEG data thread.\n"
                                            "Error code: 900 \nMessage: The EEG data contains channel labels which are not "
                                            "known by Vireonix.\nThe patient cannot be opened.")));
}

// The data interface gives an implant recording two channels, so the counts come as the chain
// would deliver a setup of another recorder.
TEST(VireonixEEGPlotWidget, TenChannelsShownElevenRefused)
{
    for (int n : {10, 11}) {
        Page p;
        ASSERT_TRUE(p.ok);
        vx::test::LogCapture log;
        s_channelGroup g;
        for (int i = 0; i < n; ++i)
            g.channels.push_back(i % 2 ? QStringLiteral("KX_D-KX_C") : QStringLiteral("KX_P-KX_C"));
        s_channelSetup setup;
        setup.groups = {g};
        const pt::ptime begin = pt::time_from_string("2026-01-02 00:00:00");
        p.form.page->slot_sendInitialData(ublas_matrix_fc(256, n, 0.0f), Rational::Rational<int>(256, 1), setup, {}, begin,
                                          begin + pt::seconds(60), FileMontagesMap(), 0);
        if (n == 10) {
            EXPECT_EQ(p.guiErrors->count(), 0) << n;
            ASSERT_EQ(p.requests->count(), 1) << n;
            EXPECT_EQ(p.request(0).startTime, begin);
            EXPECT_TRUE(p.form.page->isRequestActive);
        } else {
            EXPECT_EQ(p.guiErrors->count(), 1) << n;
            EXPECT_EQ(p.requests->count(), 0) << n;
            EXPECT_TRUE(log.contains(QStringLiteral("Loaded EEG has more channels than supported. Maximum amount of "
                                                    "channels are 10, received number of channels are 11.")));
        }
    }
}

TEST_F(EEGPage, ErrorCodesEndTheRequestOrLeaveItInFlight)
{
    vx::test::LogCapture log;
    p->form.page->isRequestActive = true;
    p->form.page->requestQueue.push_back(s_viewerparams());
    p->form.page->slot_sendError(810, 0, QStringLiteral("slow"));
    EXPECT_TRUE(p->form.page->isRequestActive);
    EXPECT_EQ(p->form.page->requestQueue.size(), 1u);
    p->form.page->slot_sendError(820, 0, QStringLiteral("gone"));
    EXPECT_FALSE(p->form.page->isRequestActive);
    EXPECT_TRUE(p->form.page->requestQueue.empty());
    ASSERT_EQ(p->errors->count(), 2);
    EXPECT_EQ(p->errors->at(1).at(0).toInt(), 820);
    EXPECT_EQ(p->errors->at(1).at(2).toString(), QStringLiteral("gone"));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotWidget::slot_sendError - received error from EEG data thread.\nError code: 810 \nMessage: slow")));

    // The slot without a message, as a sender of two arguments reaches it by name.
    p->form.page->isRequestActive = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(p->form.page, "slot_sendError", Q_ARG(int, 100), Q_ARG(qulonglong, 0)));
    EXPECT_FALSE(p->form.page->isRequestActive);
    ASSERT_EQ(p->errors->count(), 3);
    EXPECT_EQ(p->errors->at(2).at(0).toInt(), 100);
    EXPECT_EQ(p->errors->at(2).at(1).toString(), QStringLiteral("0"));
    EXPECT_TRUE(p->errors->at(2).at(2).toString().isEmpty());
}

TEST_F(OpenedEEGPage, ResetWhileAPageLoadsWaitsForItsBlock)
{
    ASSERT_TRUE(waitUntil([&] { return p->form.page->eegImageGenerator != nullptr; }));
    p->form.page->stepForward();
    ASSERT_TRUE(p->form.page->isRequestActive);
    p->form.page->resetSession();
    EXPECT_EQ(p->resets->count(), 0);
    EXPECT_EQ(p->form.page->patientID, -1);
    ASSERT_TRUE(waitUntil([&] { return p->resets->count() == 1; }));
    // The chain's reset and the image generator's both end.
    ASSERT_TRUE(waitUntil([&] { return !p->form.page->isResetPending && p->form.page->isImageGeneratorResetFinished; }));
    EXPECT_GE(p->resetFinished->count(), 1);
    EXPECT_FALSE(p->form.page->isRequestActive);
    EXPECT_TRUE(p->form.page->files.isEmpty());
    EXPECT_EQ(p->form.page->requestParams.montageName, QStringLiteral("NONE"));
    // Requests during the reset are swallowed; after it the page opens a recording again.
    p->form.page->setPatientAndDatabase(DBConnectionArgs(), 1);
    const int before = p->requests->count();
    p->form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return p->requests->count() >= before + 2 && !p->form.page->isRequestActive; }));
    EXPECT_EQ(p->request(before + 1).startTime, p->form.page->recordingBegin);
}

TEST_F(OpenedEEGPage, TimeBoxEntryIsThePageMiddleAndABadEntryKeepsThePreviousTime)
{
    auto* box = p->form.page->findChild<QLineEdit*>(QStringLiteral("timeBox"));
    auto* helper = p->form.page->findChild<QDateTimeEdit*>(QStringLiteral("timeBoxHelper"));
    EXPECT_FALSE(helper->isVisible());
    const pt::ptime begin = p->form.page->recordingBegin;
    const long half = static_cast<long>(std::trunc(p->form.plot->getVisibleSeconds() / 2.0));
    const QString at = QString::fromStdString(pt::to_iso_extended_string(begin + pt::seconds(60))).replace('T', ' ').left(19);
    const auto last = [&] { return p->request(p->requests->count() - 1); };

    box->setText(at);
    emit box->editingFinished();
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(60 - half));
    EXPECT_EQ(helper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), at);

    // Month 13: the editor keeps its time, the box shows it again and the page stays.
    box->setText(QStringLiteral("2026-13-01 00:00:00"));
    p->form.page->applyTimeBox();
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(box->text(), at);
    EXPECT_EQ(last().startTime, begin + pt::seconds(60 - half));
}

TEST(VireonixEEGPlotWidget, ALaterPageGivesTheProviderANewThread)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    vx::test::LogCapture log;
    {
        Page first;
        ASSERT_TRUE(first.ok);
        ASSERT_TRUE(first.open(file));
    }
    {
        Page second;
        ASSERT_TRUE(second.ok);
        ASSERT_NE(second.form.page->providerThread, nullptr);
        EXPECT_TRUE(second.form.page->providerThread->isRunning());
        EXPECT_EQ(second.form.page->providerThread->objectName(), QStringLiteral("DataProvider"));
        ASSERT_TRUE(second.open(file));
        EXPECT_EQ(second.form.page->channelSetup.groups.size(), 1u);
    }
    // The provider's loader never outlives the thread it lives in.
    EXPECT_FALSE(log.contains("another thread")) << log.joined().toStdString();
}

TEST_F(OpenedEEGPage, ZoomAndMeasureModesExcludeEachOtherAndStopAutoScroll)
{
    setPageMovement(90);
    auto* normal = p->form.page->findChild<QPushButton*>(QStringLiteral("autoScrollBtn"));
    auto* fast = p->form.page->findChild<QPushButton*>(QStringLiteral("autoScrollFastBtn"));
    auto* zoom = p->form.page->findChild<QPushButton*>(QStringLiteral("zoomBtn"));
    auto* measure = p->form.page->findChild<QPushButton*>(QStringLiteral("measureBtn"));
    p->form.page->slot_autoScrollBtnPressed();
    ASSERT_TRUE(p->form.page->autoScrollActive);

    QTest::mouseClick(zoom, Qt::LeftButton);
    EXPECT_TRUE(p->form.plot->zoomMode);
    EXPECT_FALSE(p->form.page->autoScrollActive);
    EXPECT_FALSE(normal->isEnabled());
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_EQ(zoom->palette().color(QPalette::Button), QColor(135, 205, 250));

    // Measuring ends zoom mode; Esc ends measuring; both auto-scroll buttons come back, stopped.
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_FALSE(p->form.plot->zoomMode);
    ASSERT_NE(p->form.plot->measureOverlay, nullptr);
    EXPECT_TRUE(p->form.plot->measureOverlay->isActive());
    EXPECT_EQ(zoom->palette().color(QPalette::Button), p->form.page->buttonColour);
    EXPECT_FALSE(normal->isEnabled());
    p->form.page->slot_escPressed();
    EXPECT_FALSE(p->form.plot->measureOverlay->isActive());
    EXPECT_TRUE(normal->isEnabled());
    EXPECT_TRUE(fast->isEnabled());
    EXPECT_FALSE(p->form.page->autoScrollActive);
}

TEST_F(OpenedEEGPage, MarkerJumpCentresThePageAndReopeningStartsAtTheBegin)
{
    const pt::ptime begin = p->form.page->recordingBegin;
    const long half = static_cast<long>(std::trunc(p->form.plot->getVisibleSeconds() / 2.0));
    const auto last = [&] { return p->request(p->requests->count() - 1); };
    const QString at = QString::fromStdString(pt::to_iso_extended_string(begin + pt::seconds(50))).replace('T', ' ').left(19);
    p->form.page->jumpToMarkerTime(at + QStringLiteral(".250"));
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(50 - half));
    // A marker selected on the plot asks for the same page again.
    p->form.page->isSelectFromPlot = true;
    const int n = p->requests->count();
    p->form.page->jumpToMarkerTime(at + QStringLiteral(".000"));
    ASSERT_TRUE(p->idle());
    EXPECT_EQ(p->requests->count(), n + 1);
    EXPECT_EQ(last().startTime, begin + pt::seconds(50 - half));
    EXPECT_FALSE(p->form.page->isSelectFromPlot);

    // The same file list again: an initial request, then the first page at the begin.
    p->form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return p->requests->count() == n + 3 && !p->form.page->isRequestActive; }));
    EXPECT_FALSE(p->request(n + 1).isInitialized);
    EXPECT_EQ(p->request(n + 2).startTime, begin);
}

TEST(VireonixEEGPlotWidget, ASecondInitKeepsTheChainAndFailuresOfInitAndSession)
{
    {
        Page p;
        ASSERT_TRUE(p.ok);
        VireonixEEGPlotDataObject* chain = p.form.page->dataObject;
        EXPECT_TRUE(p.form.page->init(nullptr));
        EXPECT_EQ(p.form.page->dataObject, chain);
    }
    // The session gives the plot the page's database: one it cannot open fails the session.
    {
        StandInForm form;
        form.page->dbConnectionArgs = sharedDatabase();
        ASSERT_TRUE(form.page->init(nullptr));
        vx::test::LogCapture log;
        form.page->setPatientAndDatabase(DBConnectionArgs(), 1);
        EXPECT_FALSE(form.page->initSession());
        EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotWidget::initSession() - Function eegPlot->initSession() returned with error.")));
    }
    const struct
    {
        const char* missingChild;
        bool database;
        const char* logged;
    } cases[] = {
        {"measureBtn", true, "VireonixEEGPlotWidget::initNavigationArea() - findChild() returned NULL."},
        {"eegPlotLegend", true, "VireonixEEGPlotWidget::init() - findChild returned NULL."},
        {nullptr, false, "VireonixEEGPlotWidget::init() - Function montageReader.readMontages() returned with error."},
    };
    for (const auto& c : cases) {
        StandInForm broken;
        if (c.missingChild)
            delete broken.page->findChild<QWidget*>(QString::fromLatin1(c.missingChild));
        broken.page->dbConnectionArgs = c.database ? sharedDatabase() : DBConnectionArgs();
        vx::test::LogCapture log;
        EXPECT_FALSE(broken.page->init(nullptr)) << c.logged;
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.logged;
        EXPECT_TRUE(broken.page->isFirstInit);
    }
}

namespace {

// A database of the current layout with rows of the test's own.
struct SeededDatabase
{
    SeededDatabase()
    {
        QString error, skip;
        ok = db.create(vx::test::Backend::Firebird, error, &skip);
        EXPECT_TRUE(ok) << error.toStdString();
    }
    int marker(int session, const QString& begin, const QString& end)
    {
        const int type = db.value("SELECT markertypeid FROM vireonix_markerTypes WHERE markerTypeName = ?",
                                  {QStringLiteral("Seizure-Vireonix")})
                             .toInt();
        return db.insert("vireonix_markers", "markerid",
                         {"markertypeid", "montageid", "sessionWorkUpId", "beginTime", "endTime", "comment", "visible",
                          "deleted", "isFromFile", "rating", "creationtimeStamp", "sleepStageAlgorithm", "sleepStageUser"},
                         {type, 3, session, begin, end, QString(""), 1, 0, 0, 0, QString("2026-01-01 00:00:00"), QString(""),
                          QString("")});
    }
    vx::test::WatchedDatabase db;
    bool ok = false;
};

// A patient with one registered recording and one marker in a database of its own, and the
// viewer's watchers on it: the markers watcher the page's plots load their markers from.
struct WatchedPatient
{
    explicit WatchedPatient(const QString& file)
    {
        if (!seeded.ok)
            return;
        vx::test::WatchedDatabase& db = seeded.db;
        patient = db.addPatient("A", "2026-03-14 00:00:00");
        const int session = db.addSession(patient, "VireonixPlugin", "2026-03-14 22:00:00", "2026-03-14 22:02:00",
                                          "2026-03-14 22:02:00");
        db.insert("vireonix_fileassociations", "fileassocid",
                  {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
                   "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
                  {patient, file, QString("2026-03-14 22:00:00"), QString("EEG"), QString("256/1"), 120 * 256,
                   QString("KX_P,KX_D"), QString("EEG,EEG"), QString("KX_C,KX_C"), 2, 0, 0});
        seeded.marker(session, "2026-03-14 22:00:02", "2026-03-14 22:00:03");
        watchers = std::make_unique<vx::test::MarkerWatcherSet>(rec, mrec);
        if (!markers())
            return;
        watchers->connectAll(db.args());
        emit watchers->base.sessions()->sig_setPatientID(patient);
        ok = waitUntil([&] { return markers()->getMarkers().size() == 1u; });
    }
    DBMarkersWatcher* markers() const { return watchers ? watchers->markers() : nullptr; }
    SeededDatabase seeded;
    vx::test::Recorder rec;
    vx::test::MarkerRecorder mrec;
    std::unique_ptr<vx::test::MarkerWatcherSet> watchers;
    int patient = -1;
    bool ok = false;
};

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

TEST(VireonixEEGPlotWidget, MontagesOfTheDatabaseAreListedAndDrawn)
{
    vx::test::TempDataFolder folder;
    // Channels of different amplitudes: a derivation that mixes them up shows.
    const QString file = implantRecording(folder, kImplant, 120, true);
    WatchedPatient watched(file);
    ASSERT_TRUE(watched.ok);
    vx::test::WatchedDatabase& db = watched.seeded.db;
    // A montage beside the layout's own, stored with an underscore.
    const int montage = db.insert("vireonix_montages", "montageID",
                                  {"montageOrder", "montageDeleted", "montageName", "montageDescription", "montageEnabled"},
                                  {9, 0, QString("Night_view"), QString(""), QString("1")});
    const int signal = db.insert("vireonix_signalTypes", "signalTypesID",
                                 {"montageID", "signalTypeDeleted", "signalType", "scaling"}, {montage, 0, QString("EEG"), 70});
    db.insert("vireonix_montageChains", "montageChainID",
              {"montageID", "montageChainOrder", "montageChainDeleted", "montageChainType", "montageChainElectrodes",
               "montageChainReference", "montageChainSignalType", "montageChainColor"},
              {montage, 1, 0, QString("BIPOLAR"), QString("P,D"), 0, signal, QString("0,0,0")});
    MontageReader expected;
    expected.connectionArgs = db.args();
    expected.connectionNamePrefix = QStringLiteral("Expected");
    ASSERT_TRUE(expected.readMontages(true));
    const QStringList names = expected.getMontageNames();
    ASSERT_TRUE(names.contains(QStringLiteral("Night view")));
    ASSERT_TRUE(names.contains(QStringLiteral("Bipolar")));

    // The installed chain keeps the recorded channels: the page derives the chosen montage.
    {
        Page installed(db.args(), watched.markers(), watched.patient);
        ASSERT_TRUE(installed.ok);
        EXPECT_FALSE(installed.form.page->chainAppliesMontages);
        auto* combo = installed.form.page->findChild<QComboBox*>(QStringLiteral("montageComboBox"));
        EXPECT_EQ(itemTexts(combo), names);
        installed.form.page->openFiles({file});
        ASSERT_TRUE(waitUntil([&] { return installed.form.page->isDataInitialized && !installed.form.page->isRequestActive; }));
        VireonixEEGPlot* plot = installed.form.plot;
        // The first page is drawn in "Bipolar", and the box says so.
        EXPECT_EQ(combo->currentText(), QStringLiteral("Bipolar"));
        ASSERT_EQ(plot->channelSetup.groups.size(), 1u);
        EXPECT_EQ(plot->channelSetup.groups.front().channels,
                  (std::vector<QString>{QStringLiteral("P-D"), QStringLiteral("D-C")}));
        combo->setCurrentIndex(0);
        ASSERT_TRUE(installed.idle());
        ASSERT_EQ(plot->channelSetup.groups.size(), 1u);
        const std::vector<QString> recorded = plot->channelSetup.groups.front().channels;
        ASSERT_EQ(recorded, (std::vector<QString>{QStringLiteral("KX_P-KX_C"), QStringLiteral("KX_D-KX_C")}));
        // The drawn samples (negated, times the channel's display factor) of the recorded page.
        const auto row = [&](int channel) {
            return std::vector<double>(plot->plotBuffer->dataRows[channel].get(),
                                       plot->plotBuffer->dataRows[channel].get() + plot->sampleCount);
        };
        const std::vector<double> p = row(0), d = row(1);
        ASSERT_GT(p.size(), 100u);

        // "Bipolar" chains P, D and C: P-D is the recorded P-C minus D-C, D-C is D-C as recorded.
        combo->setCurrentIndex(names.indexOf(QStringLiteral("Bipolar")));
        ASSERT_TRUE(installed.idle());
        EXPECT_EQ(installed.request(installed.requests->count() - 1).montageName, QStringLiteral("Bipolar"));
        ASSERT_EQ(plot->channelSetup.groups.size(), 1u);
        EXPECT_EQ(plot->channelSetup.groups.front().channels,
                  (std::vector<QString>{QStringLiteral("P-D"), QStringLiteral("D-C")}));
        ASSERT_EQ(plot->channelCount, 2);
        const std::vector<double> pd = row(0), dc = row(1);
        ASSERT_EQ(pd.size(), p.size());
        double largest = 0.0;
        for (std::size_t i = 0; i < p.size(); ++i) {
            ASSERT_NEAR(pd[i], p[i] - d[i], 1e-3 * (1.0 + std::abs(p[i]))) << i;
            ASSERT_NEAR(dc[i], d[i], 1e-3 * (1.0 + std::abs(d[i]))) << i;
            largest = std::max(largest, std::abs(pd[i]));
        }
        EXPECT_GT(largest, 0.0);
        EXPECT_EQ(combo->currentText(), QStringLiteral("Bipolar"));

        // "Average reference": the labels the montage engine gives for these channels, drawn.
        s_derivedMontage average;
        QString error;
        ASSERT_TRUE(deriveMontage(recorded, QStringLiteral("Average reference"),
                                  expected.montages.at(QStringLiteral("Average reference")).xml,
                                  QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/"), average, error))
            << error.toStdString();
        combo->setCurrentIndex(names.indexOf(QStringLiteral("Average reference")));
        ASSERT_TRUE(installed.idle());
        EXPECT_EQ(plot->channelSetup.groups.front().channels, average.labels);
        ASSERT_EQ(plot->channelCount, 3);
        // With D-C twice P-C, C = 0, P = s and D = 2s: the mean is s, so P, D and C against it are 0, s
        // and -s, within the damping of the recorded montage's inverse.
        const double peak = std::abs(*std::max_element(p.begin(), p.end(), [](double a, double b) { return std::abs(a) < std::abs(b); }));
        const std::map<QChar, double> factor{{QLatin1Char('P'), 0.0}, {QLatin1Char('D'), 1.0}, {QLatin1Char('C'), -1.0}};
        for (int channel = 0; channel < 3; ++channel) {
            const QString& label = average.labels[static_cast<std::size_t>(channel)];
            ASSERT_TRUE(factor.count(label.at(0))) << label.toStdString();
            const std::vector<double> values = row(channel);
            for (std::size_t i = 0; i < p.size(); ++i)
                ASSERT_NEAR(values[i], factor.at(label.at(0)) * p[i], 0.01 * peak)
                    << label.toStdString() << " " << i;
        }

        // Back to the recorded channels, as they were.
        combo->setCurrentIndex(0);
        ASSERT_TRUE(installed.idle());
        EXPECT_EQ(plot->channelSetup.groups.front().channels, recorded);
        const std::vector<double> again = row(0);
        ASSERT_EQ(again.size(), p.size());
        for (std::size_t i = 0; i < p.size(); ++i)
            ASSERT_NEAR(again[i], p[i], 1e-3 * (1.0 + std::abs(p[i]))) << i;

        // A name the database does not hold keeps the recorded channels, and the box says so.
        combo->addItem(QStringLiteral("Gone"));
        combo->setCurrentIndex(combo->count() - 1);
        ASSERT_TRUE(installed.idle());
        EXPECT_EQ(plot->channelSetup.groups.front().channels, recorded);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(installed.form.page->requestParams.montageName, QStringLiteral("NONE"));
        EXPECT_TRUE(installed.guiErrors->isEmpty());
    }

    // A chain with a montage module ahead of the buffer.
    vx::test::TempDataFolder chain;
    const QString chainFolder = chain.filePath(QStringLiteral("Resources/"));
    ASSERT_TRUE(QDir().mkpath(chainFolder));
    ASSERT_TRUE(vx::test::writeFile(chainFolder + QStringLiteral("VireonixDataObjectsConfig.xml"),
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DataObjects>\n"
                                    "  <Module name=\"Regrouper\" library=\"Regrouper\"><ConnectedWith name=\"Scrollcache\"/></Module>\n"
                                    "  <Module name=\"Scrollcache\" library=\"Scrollcache\"><ConnectedWith name=\"Viewer\"/></Module>\n"
                                    "</DataObjects>\n"));
    ASSERT_TRUE(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/Resources/VireonixDataObjectsConfig.xsd"),
                            chainFolder + QStringLiteral("VireonixDataObjectsConfig.xsd")));
    Page p(db.args(), watched.markers(), watched.patient, chainFolder);
    ASSERT_TRUE(p.ok);
    EXPECT_TRUE(p.form.page->chainAppliesMontages);
    auto* combo = p.form.page->findChild<QComboBox*>(QStringLiteral("montageComboBox"));
    EXPECT_EQ(itemTexts(combo), names);
    EXPECT_EQ(combo->currentIndex(), 0);
    // The built chain got the database's montages with "Bipolar", and again with the initial data.
    ASSERT_EQ(p.montageInfo->count(), 1);
    const auto map = qvariant_cast<viewerMontageMap>(p.montageInfo->at(0).at(0));
    ASSERT_EQ(map.size(), expected.montages.size());
    EXPECT_EQ(map.at(QStringLiteral("Night view")).xml, expected.montages.at(QStringLiteral("Night view")).xml);
    EXPECT_EQ(p.montageInfo->at(0).at(1).toString(), QStringLiteral("Bipolar"));
    EXPECT_TRUE(p.montageInfo->at(0).at(2).toBool());
    p.form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return p.form.page->isDataInitialized && !p.form.page->isRequestActive; }));
    ASSERT_EQ(p.montageInfo->count(), 2);
    EXPECT_EQ(qvariant_cast<viewerMontageMap>(p.montageInfo->at(1).at(0)).size(), expected.montages.size());
    // The first page is asked for in "Bipolar", and the box says so.
    EXPECT_EQ(p.request(1).montageName, QStringLiteral("Bipolar"));
    EXPECT_EQ(combo->currentText(), QStringLiteral("Bipolar"));

    // The chosen name goes out with the next request.
    QSignalSpy changed(p.form.page, &VireonixEEGPlotWidget::sig_onMontageChange);
    combo->setCurrentIndex(names.indexOf(QStringLiteral("Night view")));
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.request(p.requests->count() - 1).montageName, QStringLiteral("Night view"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("Night view"));

    // The image generator's own chain keeps the recorded channels: its pictures say so.
    ASSERT_TRUE(waitUntil([&] { return p.form.page->isImageGeneratorInitialized; }));
    QSignalSpy series(p.form.page, &VireonixEEGPlotWidget::sig_eegImageSeriesResult);
    QSignalSpy generatorRequests(p.form.page->eegImageGenerator, &VireonixEEGImageGenerator::sig_getData);
    s_marker marker;
    marker.markerId = 5;
    marker.beginTimePoint = p.form.page->recordingBegin + pt::seconds(30);
    p.form.page->slot_generateEEGImageSeries(marker, 0, 10, 10);
    ASSERT_TRUE(waitUntil([&] { return series.count() == 1; }));
    EXPECT_EQ(qvariant_cast<s_EEGImageSeries>(series.at(0).at(0)).montageName, QStringLiteral("Recorded"));
    ASSERT_FALSE(generatorRequests.isEmpty());
    EXPECT_EQ(qvariant_cast<s_viewerparams>(generatorRequests.at(0).at(0)).montageName, QStringLiteral("NONE"));

    // A finished reset shows the same list at "Recorded" again, without a request.
    const int n = p.requests->count();
    p.form.page->resetSession();
    ASSERT_TRUE(waitUntil([&] { return !p.form.page->isResetPending && p.form.page->isImageGeneratorResetFinished; }));
    EXPECT_EQ(itemTexts(combo), names);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(p.requests->count(), n);
}

// The review page asks for a marker's pictures as soon as the page shows its first page, while
// the image generator is still loading the recording.
TEST(VireonixEEGPlotWidget, ASeriesAskedRightAfterTheFirstPageHoldsTheMarkersWindow)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    WatchedPatient watched(file);
    ASSERT_TRUE(watched.ok);
    auto p = std::make_unique<Page>(watched.seeded.db.args(), watched.markers(), watched.patient);
    ASSERT_TRUE(p->ok);
    QSignalSpy series(p->form.page, &VireonixEEGPlotWidget::sig_eegImageSeriesResult);
    s_marker marker;
    marker.markerId = 8;
    // Before any recording there is nothing to draw.
    p->form.page->slot_generateEEGImageSeries(marker, 10, 10, 10);
    ASSERT_EQ(p->errors->count(), 1);
    EXPECT_EQ(p->errors->at(0).at(0).toInt(), VireonixEEGImageGenerator::ImageSeriesNotGenerated);
    EXPECT_EQ(p->errors->at(0).at(2).toString(),
              QStringLiteral("The EEG images of marker 8 were not generated: no recording is open."));

    // Asked for right after the page's first page is handled: the generator has its recording's
    // initial request out and has drawn nothing yet.
    bool asked = false, generatorWasInitialized = true;
    std::unique_ptr<QSignalSpy> generatorRequests;
    QObject::connect(
        p->form.page, &VireonixEEGPlotWidget::sig_updatePlotMarkers, p->form.page,
        [&] {
            if (asked || !p->form.page->eegImageGenerator)
                return;
            asked = true;
            generatorWasInitialized = p->form.page->isImageGeneratorInitialized;
            generatorRequests = std::make_unique<QSignalSpy>(p->form.page->eegImageGenerator,
                                                             &VireonixEEGImageGenerator::sig_getData);
            marker.beginTimePoint = p->form.page->recordingBegin + pt::seconds(60);
            p->form.page->slot_generateEEGImageSeries(marker, 10, 10, 10);
        },
        Qt::QueuedConnection);
    p->form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return series.count() == 1 || p->errors->count() > 1; }));
    ASSERT_EQ(series.count(), 1);
    EXPECT_EQ(p->errors->count(), 1);
    const s_EEGImageSeries result = qvariant_cast<s_EEGImageSeries>(series.at(0).at(0));
    EXPECT_EQ(result.markerID, 8);
    EXPECT_EQ(result.images.size(), 2);
    EXPECT_EQ(result.montageName, QStringLiteral("Recorded"));
    const QImage picture = result.images.value(0).toImage();
    picture.save(vx::test::picturePath(QStringLiteral("eegpage-page-series.png")));
    // Ten seconds at 0.65 s/cm and 150 dpi (909 pixels) beside the 61-pixel legend.
    EXPECT_EQ(picture.size(), QSize(970, 175));
    EXPECT_FALSE(generatorWasInitialized);
    // Its own first page, then the marker's window (its initial request may be among them).
    std::vector<s_viewerparams> pages;
    for (const auto& r : *generatorRequests)
        if (qvariant_cast<s_viewerparams>(r.at(0)).isInitialized)
            pages.push_back(qvariant_cast<s_viewerparams>(r.at(0)));
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(pages[0].startTime, p->form.page->recordingBegin);
    for (int i = 0; i < 3; ++i) {
        const s_viewerparams& r = pages[1 + i];
        EXPECT_EQ(r.startTime, marker.beginTimePoint + pt::seconds(10 * (i - 1))) << i;
        EXPECT_EQ(r.numberOfSamples, 2560) << i;
    }

    // A series of pictures of 0 seconds is refused at once with its error; none is drawn.
    const int drawn = series.count();
    p->form.page->slot_generateEEGImageSeries(marker, 10, 50, 0);
    ASSERT_EQ(p->errors->count(), 2);
    EXPECT_EQ(p->errors->at(1).at(0).toInt(), VireonixEEGImageGenerator::ImageSeriesNotGenerated);
    EXPECT_EQ(p->errors->at(1).at(2).toString(),
              QStringLiteral("The EEG images of marker 8 were not generated: a picture must be longer than 0 seconds."));
    QTest::qWait(200);
    EXPECT_EQ(series.count(), drawn);
}

TEST(VireonixEEGPlotWidget, MarkersOfTheDatabaseReachThePageThroughTheMarkersWatcher)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    ASSERT_TRUE(vx::test::writeFile(userSettingsFilePath(QString::fromLatin1(kViewerConfigName)),
                                    "[UserSettings]\n"
                                    "RatingFilters\\Created=true\nRatingFilters\\Approved=true\nRatingFilters\\Rejected=true\n"
                                    "RatingFilters\\Uncertain=true\nRatingFilters\\Locked=true\n"
                                    "TypeFilters=All types\n"));
    SeededDatabase seeded;
    ASSERT_TRUE(seeded.ok);
    vx::test::WatchedDatabase& db = seeded.db;
    const int patient = db.addPatient("A", "2026-03-14 00:00:00");
    const int session = db.addSession(patient, "VireonixPlugin", "2026-03-14 22:00:00", "2026-03-14 22:02:00",
                                      "2026-03-14 22:02:00");
    // The recording of the page, as the import registers it.
    db.insert("vireonix_fileassociations", "fileassocid",
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, file, QString("2026-03-14 22:00:00"), QString("EEG"), QString("256/1"), 120 * 256,
               QString("KX_P,KX_D"), QString("EEG,EEG"), QString("KX_C,KX_C"), 2, 0, 0});
    const int first = seeded.marker(session, "2026-03-14 22:00:02", "2026-03-14 22:00:03");

    vx::test::Recorder rec;
    vx::test::MarkerRecorder mrec;
    vx::test::MarkerWatcherSet watchers(rec, mrec);
    DBMarkersWatcher* w = watchers.markers();
    ASSERT_NE(w, nullptr);
    watchers.connectAll(db.args());
    emit watchers.base.sessions()->sig_setPatientID(patient);
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 1u; }));

    Page p(db.args(), w, patient);
    ASSERT_TRUE(p.ok);
    QSignalSpy plotMarkers(p.form.page, &VireonixEEGPlotWidget::sig_updatePlotMarkers);
    p.form.page->openFiles({file});
    ASSERT_TRUE(waitUntil([&] { return p.form.page->isDataInitialized && !p.form.page->isRequestActive; }));
    EXPECT_EQ(p.guiErrors->count(), 0);
    // Opened hidden, the page shown is the one asked for at the shown plot's width.
    EXPECT_EQ(p.form.plot->sampleCount, p.form.page->pageSampleCount());
    EXPECT_GE(plotMarkers.count(), 1);
    // The patients watcher's files give the page its recorded period.
    ASSERT_EQ(p.form.page->recordingPeriods.size(), 1u);
    EXPECT_EQ(p.form.page->recordingPeriods[0].second - p.form.page->recordingPeriods[0].first, pt::seconds(120));
    const auto shownMarkers = [&] {
        std::vector<int> ids;
        for (const auto& item : p.form.plot->markerItems)
            if (item.first != -1)
                ids.push_back(item.first);
        return ids;
    };
    EXPECT_EQ(shownMarkers(), std::vector<int>{first});

    // A marker written by an analysis: the watcher reloads on the session's new result time and
    // the page has the plot load the page's markers again.
    const int second = seeded.marker(session, "2026-03-14 22:00:05", "2026-03-14 22:00:06");
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?",
            {QString("2026-03-14 22:05:00"), session});
    ASSERT_TRUE(waitUntil([&] { return shownMarkers().size() == 2u; }));
    EXPECT_EQ(shownMarkers(), (std::vector<int>{first, second}));

    // Both are drawn at their times: red edges at their begin and end, none between them (a few
    // rows looked at: the dotted second lines are drawn over an edge on the same column).
    p.form.plot->replot();
    QApplication::processEvents();
    const QImage image = p.form.plot->canvas()->grab().toImage();
    image.save(vx::test::picturePath(QStringLiteral("eegpage_markers.png")));
    const QwtScaleMap xMap = p.form.plot->canvasMap(QwtPlot::xBottom);
    const auto redEdgeAt = [&](double seconds) {
        const int x = qRound(xMap.transform(seconds));
        bool red = false;
        for (int dy = 0; dy < 4; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QRgb c = image.pixel(qBound(0, x + dx, image.width() - 1), image.height() * 9 / 10 + dy);
                red = red || (qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60);
            }
        return red;
    };
    for (double t : {2.0, 3.0, 5.0, 6.0})
        EXPECT_TRUE(redEdgeAt(t)) << t;
    for (double t : {1.0, 4.0, 7.0})
        EXPECT_FALSE(redEdgeAt(t)) << t;

    // Without a patient a changed marker list leaves the plot alone.
    p.form.page->patientID = -1;
    // Counted in this thread, after the page's own handler has run.
    int listChanged = 0;
    QObject::connect(w, &DBMarkersWatcher::sig_markerListChanged, p.form.page, [&](int) { ++listChanged; },
                     Qt::QueuedConnection);
    seeded.marker(session, "2026-03-14 22:00:07", "2026-03-14 22:00:08");
    db.exec("UPDATE vireonix_SessionsWorkedUp SET lastResultTimeStamp = ? WHERE sessionWorkUpID = ?",
            {QString("2026-03-14 22:06:00"), session});
    ASSERT_TRUE(waitUntil([&] { return w->getMarkers().size() == 3u && listChanged > 0; }));
    EXPECT_EQ(shownMarkers(), (std::vector<int>{first, second}));
}
