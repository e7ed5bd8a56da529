#include "ModuleChain.h"
#include "StandInForm.h"

#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewereegwidget/PlotMeasureOverlay.h>

#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/EdfWriter.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace vx::viewertest;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;

bool waitFor(const std::function<bool()>& done, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// An implant recording at 256 Hz: a 8 Hz sine of 80 uV on every channel.
QString implantRecording(const vx::test::TempDataFolder& folder, const QList<QByteArray>& labels, int seconds = 120)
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
    spec.samples = [](int64_t record, int, int* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(std::lround(800.0 * std::sin(2 * kPi * 8 * double(record * count + i) / 256.0)));
    };
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    if (bytes.isEmpty() || !vx::fixture::writeFileBytes(file, bytes, error))
        return QString();
    return file;
}

const QList<QByteArray> kImplant = {"EEG KX_P-KX_C", "EEG KX_D-KX_C"};

// A page over the installed chain and the process's provider, the review page's calls made here.
struct Page
{
    Page()
    {
        registerViewerMetaTypes();
        status = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_sendInitializingStatus);
        requests = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_getData);
        errors = std::make_unique<QSignalSpy>(form.page, SIGNAL(sig_sendError(int,QString,QString)));
        guiErrors = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_sendGUIError);
        resets = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_reset);
        resetFinished = std::make_unique<QSignalSpy>(form.page, &VireonixEEGPlotWidget::sig_resetFinished);
        ok = form.page->init(nullptr);
        ok = ok && waitFor([&] {
                 for (const auto& s : *status)
                     if (s.at(0).toString() == QStringLiteral("User interface initialized"))
                         return true;
                 return false;
             });
        form.page->setPatientAndDatabase(DBConnectionArgs(), 1);
    }
    s_viewerparams request(int i) const { return qvariant_cast<s_viewerparams>(requests->at(i).at(0)); }
    bool idle()
    {
        return waitFor([&] { return !form.page->isRequestActive; });
    }
    // Opens the file and waits for the first page (the initial request and the page request).
    bool open(const QString& file)
    {
        form.page->openFiles({file});
        form.page->recordingPeriods.clear();
        return waitFor([&] { return requests->count() >= 2 && !form.page->isRequestActive; });
    }
    StandInForm form;
    bool ok = false;
    std::unique_ptr<QSignalSpy> status, requests, errors, guiErrors, resets, resetFinished;
};

bool isDark(QRgb p) { return qRed(p) < 100 && qGreen(p) < 100 && qBlue(p) < 100; }

} // namespace

TEST(VireonixEEGPlotWidget, FirstPageRequestedAndDrawnThroughTheChain)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    ASSERT_FALSE(file.isEmpty());
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_NE(p.form.page->providerThread, nullptr);
    EXPECT_EQ(p.form.page->providerThread->objectName(), QStringLiteral("DataProvider"));
    EXPECT_TRUE(p.form.page->providerThread->isRunning());
    ASSERT_TRUE(p.open(file));

    const s_viewerparams initial = p.request(0);
    EXPECT_FALSE(initial.isInitialized);
    EXPECT_EQ(initial.filterSettings, QStringLiteral("notch_raw,lowpass_None,highpass_None"));
    EXPECT_EQ(initial.montageName, QStringLiteral("NONE"));
    EXPECT_EQ(initial.numberOfSamples, -1);
    EXPECT_TRUE(initial.startTime.is_not_a_date_time());

    const s_viewerparams first = p.request(1);
    EXPECT_TRUE(first.isInitialized);
    EXPECT_EQ(first.startTime, p.form.page->recordingBegin);
    EXPECT_GT(first.numberOfSamples, 0);
    EXPECT_EQ(first.filterSettings, QStringLiteral("notch_50,lowpass_None,highpass_None"));
    EXPECT_EQ(first.montageName, QStringLiteral("Bipolar"));
    EXPECT_TRUE(first.processingOptions.startsWith(QStringLiteral("off,no,")));
    EXPECT_EQ(p.form.page->samplesPerSecond, 256.0);
    EXPECT_EQ(p.form.page->recordingEnd - p.form.page->recordingBegin, pt::seconds(120));
    EXPECT_TRUE(p.form.page->isVisible());
    EXPECT_EQ(p.form.page->displayedBegin, p.form.page->recordingBegin);
    ASSERT_EQ(p.form.page->channelSetup.groups.size(), 1u);
    EXPECT_EQ(p.form.page->channelSetup.groups[0].channels.size(), 2u);

    // Without a patients watcher no recording period is known and the page says so; with the
    // recording's period the next page shows the trace in the upper and the lower half.
    const auto darkHalves = [&] {
        p.form.plot->replot();
        const QImage image = p.form.plot->grab().toImage();
        image.save(QStringLiteral("/tmp/eegpage_page.png"));
        std::pair<int, int> n{0, 0};
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                if (isDark(image.pixel(x, y)))
                    (y < image.height() / 2 ? n.first : n.second) += 1;
        return n;
    };
    const auto empty = darkHalves();
    p.form.page->recordingPeriods = {{p.form.page->recordingBegin, p.form.page->recordingEnd}};
    p.form.page->stepForward();
    ASSERT_TRUE(p.idle());
    const auto drawn = darkHalves();
    EXPECT_GT(drawn.first, empty.first + 300);
    EXPECT_GT(drawn.second, empty.second + 300);
}

TEST(VireonixEEGPlotWidget, OneRequestInFlightMovesCoalescedToTheNewest)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    const int before = p.requests->count();
    const pt::ptime begin = p.form.page->recordingBegin;
    const auto last = [&] { return p.request(p.requests->count() - 1); };

    // Three quick page steps: the first goes out, the other two wait and become one request.
    setPageMovement(90);
    const int step = p.form.page->pageMoveSeconds();
    EXPECT_EQ(step, static_cast<int>(std::lround(0.9 * p.form.plot->getVisibleSeconds())));
    p.form.page->slot_rightBtnPressed();
    p.form.page->slot_rightBtnPressed();
    p.form.page->slot_rightBtnPressed();
    EXPECT_EQ(p.requests->count(), before + 1);
    EXPECT_TRUE(p.form.page->isRequestActive);
    EXPECT_EQ(p.form.page->requestQueue.size(), 2u);
    ASSERT_TRUE(p.idle());
    ASSERT_EQ(p.requests->count(), before + 2);
    EXPECT_EQ(last().startTime, begin + pt::seconds(3 * step));
    EXPECT_EQ(p.form.page->displayedBegin, begin + pt::seconds(3 * step));

    // A filter change right after a move: one request with both.
    p.form.page->stepForward();
    p.form.page->stepForward();
    p.form.filterLowPass()->setCurrentIndex(0);
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(3 * step + 2));
    EXPECT_EQ(last().filterSettings, QStringLiteral("notch_50,lowpass_10,highpass_None"));

    // Shift+Left from 3 s after the begin lands on it; a step back at the begin requests nothing;
    // Home asks for the first page again.
    p.form.page->moveToTime(begin + pt::seconds(3));
    ASSERT_TRUE(p.idle());
    setPageMovement(0);
    EXPECT_EQ(p.form.page->pageMoveSeconds(), 1);
    setPageMovement(90);
    p.form.page->slot_leftBtnPressed();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().startTime, begin);
    int n = p.requests->count();
    p.form.page->slot_leftBtnPressed();
    EXPECT_EQ(p.requests->count(), n);
    p.form.page->moveToBegin();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.requests->count(), n + 1);

    // End: the page ends at the recording's end.
    p.form.page->moveToEnd();
    ASSERT_TRUE(p.idle());
    const auto visible = pt::microseconds(static_cast<int64_t>(p.form.plot->getVisibleSeconds() * 1e6));
    EXPECT_LT((last().startTime + visible - p.form.page->recordingEnd).abs(), pt::microseconds(2));

    // Beyond begin + 5 years minus a page and 3 s a move is ignored.
    n = p.requests->count();
    p.form.page->moveToTime(begin + boost::gregorian::months(60) - pt::seconds(1));
    EXPECT_EQ(p.requests->count(), n);
    p.form.page->moveToTime(begin + boost::gregorian::months(60) - pt::seconds(40));
    EXPECT_EQ(p.requests->count(), n + 1);
    ASSERT_TRUE(p.idle());
}

TEST(VireonixEEGPlotWidget, FilterWordsMontageAndResolutions)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    const auto last = [&] { return p.request(p.requests->count() - 1); };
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
        p.form.page->findChild<QComboBox*>(QString::fromLatin1(c.control))->setCurrentIndex(c.index);
        ASSERT_TRUE(p.idle());
        EXPECT_EQ(last().filterSettings, QString::fromLatin1(c.filter)) << c.control << c.index;
    }
    auto* notch = p.form.page->findChild<QToolButton*>(QStringLiteral("notchFilterCheckBox"));
    notch->setChecked(false);
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().filterSettings, QStringLiteral("notch_raw,lowpass_None,highpass_None"));
    EXPECT_EQ(notch->text(), QStringLiteral("Off"));

    // "Recorded" is "NONE"; the montage in effect in another letter case sends nothing.
    auto* montage = p.form.page->findChild<QComboBox*>(QStringLiteral("montageComboBox"));
    ASSERT_EQ(montage->count(), 1);
    EXPECT_EQ(montage->itemText(0), QStringLiteral("Recorded"));
    montage->addItem(QStringLiteral("bipolar"));
    int n = p.requests->count();
    montage->setCurrentIndex(1);
    EXPECT_EQ(p.requests->count(), n);
    montage->setCurrentIndex(0);
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().montageName, QStringLiteral("NONE"));

    // The x resolution changes the page length; zoom steps stop at the ends of the lists.
    auto* x = p.form.page->findChild<QComboBox*>(QStringLiteral("xAxisResolutionDropDown"));
    auto* y = p.form.page->findChild<QComboBox*>(QStringLiteral("yAxisResolutionDropDown"));
    const int samples = last().numberOfSamples;
    x->setCurrentIndex(6);
    ASSERT_TRUE(p.idle());
    EXPECT_DOUBLE_EQ(p.form.plot->xResolution, 1.0);
    EXPECT_GT(last().numberOfSamples, samples);
    y->setCurrentIndex(0);
    x->setCurrentIndex(3);
    ASSERT_TRUE(p.idle());
    p.form.page->slot_zoomOneStepIn();
    EXPECT_EQ(x->currentIndex(), 3);
    EXPECT_EQ(y->currentIndex(), 0);
    p.form.page->slot_zoomOneStepOut();
    EXPECT_EQ(x->currentIndex(), 4);
    EXPECT_EQ(y->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(p.form.plot->yResolution, 20.0);
    ASSERT_TRUE(p.idle());
}

TEST(VireonixEEGPlotWidget, AutoScrollTicksWaitForTheLoadingPage)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    setPageMovement(90);
    auto* normal = p.form.page->findChild<QPushButton*>(QStringLiteral("autoScrollBtn"));
    auto* fast = p.form.page->findChild<QPushButton*>(QStringLiteral("autoScrollFastBtn"));
    p.form.page->slot_autoScrollBtnPressed();
    EXPECT_TRUE(p.form.page->autoScrollActive);
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_EQ(p.form.page->autoScrollTimer->interval(), 100);
    // A tick while a page loads does not move.
    p.form.page->isRequestActive = true;
    int n = p.requests->count();
    p.form.page->slot_moveAutoscrollPage();
    EXPECT_EQ(p.requests->count(), n);
    p.form.page->isRequestActive = false;
    p.form.page->slot_moveAutoscrollPage();
    EXPECT_EQ(p.requests->count(), n + 1);
    ASSERT_TRUE(p.idle());
    p.form.page->setAutoScrollEnabled(false);
    EXPECT_FALSE(p.form.page->autoScrollActive);
    EXPECT_FALSE(normal->isEnabled());
    EXPECT_FALSE(fast->isEnabled());
    p.form.page->setAutoScrollEnabled(true);
    EXPECT_TRUE(normal->isEnabled());
    EXPECT_TRUE(fast->isEnabled());
    p.form.page->slot_autoScrollFastBtnPressed();
    EXPECT_EQ(p.form.page->autoScrollTimer->interval(), 50);
    EXPECT_FALSE(normal->isEnabled());
    p.form.page->stopAutoScroll();
    EXPECT_FALSE(p.form.page->autoScrollActive);
}

TEST(VireonixEEGPlotWidget, UnknownLabelsRefusedWith900)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, {"EEG T1-T2", "EEG T2-T3"});
    Page p;
    ASSERT_TRUE(p.ok);
    vx::test::LogCapture log;
    p.form.page->openFiles({file});
    ASSERT_TRUE(waitFor([&] { return p.errors->count() > 0; }));
    EXPECT_EQ(p.errors->at(0).at(0).toInt(), 900);
    EXPECT_EQ(p.errors->at(0).at(1).toString(), QStringLiteral("0"));
    EXPECT_FALSE(p.form.page->isRequestActive);
    EXPECT_EQ(p.requests->count(), 1);
    EXPECT_FALSE(p.form.page->isVisible());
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

TEST(VireonixEEGPlotWidget, ErrorCodesEndTheRequestOrLeaveItInFlight)
{
    Page p;
    ASSERT_TRUE(p.ok);
    vx::test::LogCapture log;
    p.form.page->isRequestActive = true;
    p.form.page->requestQueue.push_back(s_viewerparams());
    p.form.page->slot_sendError(810, 0, QStringLiteral("slow"));
    EXPECT_TRUE(p.form.page->isRequestActive);
    EXPECT_EQ(p.form.page->requestQueue.size(), 1u);
    p.form.page->slot_sendError(820, 0, QStringLiteral("gone"));
    EXPECT_FALSE(p.form.page->isRequestActive);
    EXPECT_TRUE(p.form.page->requestQueue.empty());
    ASSERT_EQ(p.errors->count(), 2);
    EXPECT_EQ(p.errors->at(1).at(0).toInt(), 820);
    EXPECT_EQ(p.errors->at(1).at(2).toString(), QStringLiteral("gone"));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotWidget::slot_sendError - received error from EEG data thread.\nError code: 810 \nMessage: slow")));
}

TEST(VireonixEEGPlotWidget, ResetWhileAPageLoadsWaitsForItsBlock)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    ASSERT_TRUE(waitFor([&] { return p.form.page->eegImageGenerator != nullptr; }));
    p.form.page->stepForward();
    ASSERT_TRUE(p.form.page->isRequestActive);
    p.form.page->resetSession();
    EXPECT_EQ(p.resets->count(), 0);
    EXPECT_EQ(p.form.page->patientID, -1);
    ASSERT_TRUE(waitFor([&] { return p.resets->count() == 1; }));
    // The chain's reset and the image generator's both end.
    ASSERT_TRUE(waitFor([&] { return !p.form.page->isResetPending && p.form.page->isImageGeneratorResetFinished; }));
    EXPECT_GE(p.resetFinished->count(), 1);
    EXPECT_FALSE(p.form.page->isRequestActive);
    EXPECT_TRUE(p.form.page->files.isEmpty());
    EXPECT_EQ(p.form.page->requestParams.montageName, QStringLiteral("NONE"));
    // Requests during the reset are swallowed; after it the page opens a recording again.
    p.form.page->setPatientAndDatabase(DBConnectionArgs(), 1);
    const int before = p.requests->count();
    p.form.page->openFiles({file});
    ASSERT_TRUE(waitFor([&] { return p.requests->count() >= before + 2 && !p.form.page->isRequestActive; }));
    EXPECT_EQ(p.request(before + 1).startTime, p.form.page->recordingBegin);
}

TEST(VireonixEEGPlotWidget, TimeBoxEntryIsThePageMiddleAndABadEntryKeepsThePreviousTime)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    auto* box = p.form.page->findChild<QLineEdit*>(QStringLiteral("timeBox"));
    auto* helper = p.form.page->findChild<QDateTimeEdit*>(QStringLiteral("timeBoxHelper"));
    EXPECT_FALSE(helper->isVisible());
    const pt::ptime begin = p.form.page->recordingBegin;
    const long half = static_cast<long>(std::trunc(p.form.plot->getVisibleSeconds() / 2.0));
    const QString at = QString::fromStdString(pt::to_iso_extended_string(begin + pt::seconds(60))).replace('T', ' ').left(19);
    const auto last = [&] { return p.request(p.requests->count() - 1); };

    box->setText(at);
    emit box->editingFinished();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(60 - half));
    EXPECT_EQ(helper->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), at);

    // Month 13: the editor keeps its time, the box shows it again and the page stays.
    box->setText(QStringLiteral("2026-13-01 00:00:00"));
    p.form.page->applyTimeBox();
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(box->text(), at);
    EXPECT_EQ(last().startTime, begin + pt::seconds(60 - half));
}

TEST(VireonixEEGPlotWidget, ALaterPageGivesTheProviderANewThread)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    {
        Page first;
        ASSERT_TRUE(first.ok);
        ASSERT_TRUE(first.open(file));
    }
    Page second;
    ASSERT_TRUE(second.ok);
    ASSERT_NE(second.form.page->providerThread, nullptr);
    EXPECT_TRUE(second.form.page->providerThread->isRunning());
    EXPECT_EQ(second.form.page->providerThread->objectName(), QStringLiteral("DataProvider"));
    ASSERT_TRUE(second.open(file));
    EXPECT_EQ(second.form.page->channelSetup.groups.size(), 1u);
}

TEST(VireonixEEGPlotWidget, ZoomAndMeasureModesExcludeEachOtherAndStopAutoScroll)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    setPageMovement(90);
    auto* normal = p.form.page->findChild<QPushButton*>(QStringLiteral("autoScrollBtn"));
    auto* fast = p.form.page->findChild<QPushButton*>(QStringLiteral("autoScrollFastBtn"));
    auto* zoom = p.form.page->findChild<QPushButton*>(QStringLiteral("zoomBtn"));
    auto* measure = p.form.page->findChild<QPushButton*>(QStringLiteral("measureBtn"));
    p.form.page->slot_autoScrollBtnPressed();
    ASSERT_TRUE(p.form.page->autoScrollActive);

    QTest::mouseClick(zoom, Qt::LeftButton);
    EXPECT_TRUE(p.form.plot->zoomMode);
    EXPECT_FALSE(p.form.page->autoScrollActive);
    EXPECT_FALSE(normal->isEnabled());
    EXPECT_FALSE(fast->isEnabled());
    EXPECT_EQ(zoom->palette().color(QPalette::Button), QColor(135, 205, 250));

    // Measuring ends zoom mode; Esc ends measuring; both auto-scroll buttons come back, stopped.
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_FALSE(p.form.plot->zoomMode);
    ASSERT_NE(p.form.plot->measureOverlay, nullptr);
    EXPECT_TRUE(p.form.plot->measureOverlay->isActive());
    EXPECT_EQ(zoom->palette().color(QPalette::Button), p.form.page->buttonColour);
    EXPECT_FALSE(normal->isEnabled());
    p.form.page->slot_escPressed();
    EXPECT_FALSE(p.form.plot->measureOverlay->isActive());
    EXPECT_TRUE(normal->isEnabled());
    EXPECT_TRUE(fast->isEnabled());
    EXPECT_FALSE(p.form.page->autoScrollActive);
}

TEST(VireonixEEGPlotWidget, MarkerJumpCentresThePageAndReopeningStartsAtTheBegin)
{
    vx::test::TempDataFolder folder;
    const QString file = implantRecording(folder, kImplant);
    Page p;
    ASSERT_TRUE(p.ok);
    ASSERT_TRUE(p.open(file));
    const pt::ptime begin = p.form.page->recordingBegin;
    const long half = static_cast<long>(std::trunc(p.form.plot->getVisibleSeconds() / 2.0));
    const auto last = [&] { return p.request(p.requests->count() - 1); };
    const QString at = QString::fromStdString(pt::to_iso_extended_string(begin + pt::seconds(50))).replace('T', ' ').left(19);
    p.form.page->jumpToMarkerTime(at + QStringLiteral(".250"));
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(last().startTime, begin + pt::seconds(50 - half));
    // A marker selected on the plot asks for the same page again.
    p.form.page->isSelectFromPlot = true;
    const int n = p.requests->count();
    p.form.page->jumpToMarkerTime(at + QStringLiteral(".000"));
    ASSERT_TRUE(p.idle());
    EXPECT_EQ(p.requests->count(), n + 1);
    EXPECT_EQ(last().startTime, begin + pt::seconds(50 - half));
    EXPECT_FALSE(p.form.page->isSelectFromPlot);

    // The same file list again: an initial request, then the first page at the begin.
    p.form.page->openFiles({file});
    ASSERT_TRUE(waitFor([&] { return p.requests->count() == n + 3 && !p.form.page->isRequestActive; }));
    EXPECT_FALSE(p.request(n + 1).isInitialized);
    EXPECT_EQ(p.request(n + 2).startTime, begin);
}

TEST(VireonixEEGPlotWidget, ASecondInitKeepsTheChainAndAMissingChildFailsInit)
{
    Page p;
    ASSERT_TRUE(p.ok);
    VireonixEEGPlotDataObject* chain = p.form.page->dataObject;
    EXPECT_TRUE(p.form.page->init(nullptr));
    EXPECT_EQ(p.form.page->dataObject, chain);

    StandInForm broken;
    delete broken.page->findChild<QPushButton*>(QStringLiteral("measureBtn"));
    vx::test::LogCapture log;
    EXPECT_FALSE(broken.page->init(nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGPlotWidget::initNavigationArea() - findChild() returned NULL.")));
    EXPECT_TRUE(broken.page->isFirstInit);
}
