/*
 * Runs the image generator against real EDF files written into a temporary folder and checks the
 * requests it sends, the pictures it delivers and the errors it reports. The Generator fixture
 * puts signal spies on one generator and opens a recording; tests then ask for series around a
 * marker and wait for the spies to fill, because pages arrive asynchronously. Pictures are judged
 * by counting dark pixels in the band of a channel. Refusals, resets and data path errors are
 * checked through the signals and through the generator's own state, which the tests read and
 * partly set directly.
 */
#include "ModuleChain.h"
#include "WatcherTestSupport.h"

#include <vireonixviewereegpage/VireonixEEGImageGenerator.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace vx::viewertest;
using vx::test::waitUntil;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The fixture's recordings begin at 2026-03-14 22:00:00.
const pt::ptime kRecordingBegin(boost::gregorian::date(2026, 3, 14), pt::hours(22));

// 8 Hz at 256 samples per second is 32 samples per cycle, with a peak of 80: k = 8 gives
// sin(pi/2), hence 80. The channel number is ignored, so all channels carry the same wave.
double sine(int, int64_t k) { return 80.0 * std::sin(2 * kPi * 8 * static_cast<double>(k) / 256.0); }

QString recording(const vx::test::TempDataFolder& folder, int channels, int seconds = 120,
                  const std::function<double(int, int64_t)>& microvolts = sine)
{
    // The name depends on the channel count alone, so a second recording with the same count in
    // the same folder gets the same path.
    const QString file = folder.filePath(QStringLiteral("rec%1.edf").arg(channels));
    QString error;
    writeSignalEdf(file, channels, 256, "1", 10000000, seconds, microvolts, error);
    return file;
}

// A generator over the installed chain and the process's provider, with one recording open.
struct Generator
{
    explicit Generator(const QString& file)
    {
        // Comes before init(), so that the provider is in place when the generator sets itself up.
        providerInItsThread();
        ok = gen.init();
        // The spies are attached after init() and before openFiles(), so they miss nothing that
        // opening a file emits, while signals from init() itself are not counted.
        initialized = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_EEGImageGeneratorInitialized);
        results = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_eegImageSeriesResult);
        guiErrors = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_sendGUIError);
        requests = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_getData);
        errors = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_sendError);
        // An empty name leaves the generator without a recording, for tests that open one later or
        // need none.
        if (!file.isEmpty())
            gen.openFiles({file});
    }
    bool open()
    {
        // Also ends on a GUI error, so that a refused recording fails quickly instead of running
        // into the timeout.
        if (!waitUntil([&] { return initialized->count() > 0 || guiErrors->count() > 0; }))
            return false;
        // Declares the whole recording as one period without gaps. The begin and end are known
        // only once the generator has initialized, which is why this follows the wait.
        gen.setRecordingPeriods({{gen.recordingBegin, gen.recordingEnd}});
        return initialized->count() == 1;
    }
    // The index counts from the last clear() of the spy and must be below its count.
    s_viewerparams request(int i) const { return qvariant_cast<s_viewerparams>(requests->at(i).at(0)); }
    s_EEGImageSeries result(int i) const { return qvariant_cast<s_EEGImageSeries>(results->at(i).at(0)); }
    // The texts of the refusals and given-up series so far.
    QStringList refusals() const
    {
        QStringList texts;
        // Keeps only errors with the series code and the id "2", the number handed to the
        // generator's constructor, here as text. Other data path errors are left out, so an index
        // into this list equals one into the spy only while nothing else was reported.
        for (const auto& e : *errors)
            if (e.at(0).toInt() == VireonixEEGImageGenerator::ImageSeriesNotGenerated && e.at(1).toString() == QStringLiteral("2"))
                texts << e.at(2).toString();
        return texts;
    }
    // Declared before the spies, so it is destroyed after them and they never watch a dead object.
    VireonixEEGImageGenerator gen{nullptr, 2};
    bool ok = false;
    std::unique_ptr<QSignalSpy> initialized, results, guiErrors, requests, errors;
};

s_marker markerAt(const pt::ptime& begin)
{
    s_marker m;
    // A recognizable number that has to come back in the delivered series and in the refusal
    // texts.
    m.markerId = 77;
    m.beginTimePoint = begin;
    m.endTimePoint = begin + pt::seconds(2);
    return m;
}

// As the marker list stores it: JPEG at quality 100, decoded again.
QImage throughJpeg(const QPixmap& p)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    p.save(&buffer, "JPG", 100);
    QImage image;
    image.loadFromData(bytes, "JPG");
    return image;
}

// All three colour parts must be low, so a saturated colour such as pure red does not count as
// dark. The margin up to 80 absorbs the noise that JPEG adds.
bool isDark(QRgb p) { return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80; }

int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    // QRect's bottom() and right() are the last row and column inside the area, hence the <=. A
    // top of 5 and a height of 60 give rows 5 to 64. The area must lie within the image.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isDark(image.pixel(x, y)) ? 1 : 0;
    return n;
}

// Rows of the area that the trace crosses (more dark pixels than the dotted grid lines give):
// a flat trace is a line or two, the sine many.
int tracedRows(const QImage& image, const QRect& area)
{
    int rows = 0;
    // Measures one-pixel-high strips. A row counts from 40 dark pixels on.
    for (int y = area.top(); y <= area.bottom(); ++y)
        rows += darkPixels(image, QRect(area.left(), y, area.width(), 1)) >= 40 ? 1 : 0;
    return rows;
}

} // namespace

TEST(VireonixEEGImageGenerator, SeriesOfThreePicturesAroundAMarker)
{
    vx::test::TempDataFolder folder;
    Generator g(recording(folder, 2));
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    EXPECT_EQ(g.gen.container->size(), QSize(1000, 175));
    // The pictures are drawn from a widget that is never shown on screen.
    EXPECT_FALSE(g.gen.container->isVisible());
    // The initial request, then ten seconds from the begin with the default filters.
    ASSERT_EQ(g.requests->count(), 2);
    EXPECT_FALSE(g.request(0).isInitialized);
    // Ten seconds at 256 samples per second.
    EXPECT_EQ(g.request(1).numberOfSamples, 2560);
    EXPECT_EQ(g.request(1).filterSettings, QStringLiteral("notch_50,lowpass_None,highpass_None"));
    // The installed chain draws the recorded channels only, and the request says so.
    EXPECT_FALSE(g.gen.chainAppliesMontages);
    EXPECT_EQ(g.request(1).montageName, QStringLiteral("NONE"));

    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(30);
    // Clears the two opening requests, so that index 0 below is the first page of the series.
    g.requests->clear();
    g.gen.generateImageSeries(markerAt(begin), 10, 20, 10, QStringLiteral("notch_50,lowpass_30,highpass_1"),
                              QStringLiteral("Bipolar"));
    // Pages are requested and answered one after the other, so the series is complete only some
    // time after the call returned.
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 1; }));
    // One request more than there are pictures. 10 s before and 20 s after make 30 s, or three
    // pictures of 10 s, and the fourth page starts where that window ends.
    ASSERT_EQ(g.requests->count(), 4);
    for (int i = 0; i < 4; ++i) {
        // With the marker at 30 s, i = 0 starts at 20 s and i = 3 at 50 s.
        EXPECT_EQ(g.request(i).startTime, begin + pt::seconds(10 * (i - 1))) << i;
        EXPECT_EQ(g.request(i).montageName, QStringLiteral("NONE")) << i;
    }
    const s_EEGImageSeries series = qvariant_cast<s_EEGImageSeries>(g.results->at(0).at(0));
    EXPECT_EQ(series.markerID, 77);
    EXPECT_EQ(series.images.keys(), QList<int>({0, 1, 2}));
    // The labels are derived from the filter string: notch_50 reads "On", lowpass_30 "30.0 Hz" and
    // highpass_1 "1.0 Hz".
    EXPECT_EQ(series.filterNotch, QStringLiteral("On"));
    EXPECT_EQ(series.filterLP, QStringLiteral("30.0 Hz"));
    EXPECT_EQ(series.filterHP, QStringLiteral("1.0 Hz"));
    // Asked for "Bipolar", drawn and labelled as recorded.
    EXPECT_EQ(series.montageName, QStringLiteral("Recorded"));
    EXPECT_EQ(series.xEEGResolution, QStringLiteral("0.65 sec/cm"));
    // The escapes are the UTF-8 bytes of the Greek letter mu. The second one ends before the V
    // because V is not a hexadecimal digit.
    EXPECT_EQ(series.yEEGResolution, QString::fromUtf8("140 \xCE\xBCV / cm"));

    // Ten seconds at the labelled 0.65 s/cm are 15.38 cm: 909 pixels at the plot's 150 dpi.
    EXPECT_EQ(g.gen.eegPlot->canvas()->width(), 909);
    for (int key : series.images.keys()) {
        const QImage image = throughJpeg(series.images[key]);
        // Asserted, as the pixel reads below rely on this size. The legend takes the first 61
        // columns and the plot the rest.
        ASSERT_EQ(image.size(), QSize(61 + g.gen.eegPlot->width(), 175)) << key;
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        if (key == 0)
            image.save(vx::test::picturePath(QStringLiteral("eegpage-generator-picture.png")));
        // White background in the corner of the plot area, dark trace pixels in both
        // channel bands of the plot (right of the 61-pixel legend).
        const QRgb corner = image.pixel(image.width() - 10, 5);
        // Not compared with 255, because JPEG may shift pure white slightly.
        EXPECT_GT(qRed(corner), 230);
        EXPECT_GT(qBlue(corner), 230);
        // Rows 5 to 64 belong to the first channel and rows 75 to 134, in the next check, to the
        // second, so a trace missing from either one is noticed.
        EXPECT_GT(darkPixels(image, QRect(70, 5, 890, 60)), 200) << key;
        EXPECT_GT(darkPixels(image, QRect(70, 75, 890, 60)), 200) << key;
    }
}

TEST(VireonixEEGImageGenerator, PictureCountsAndFilterTexts)
{
    vx::test::TempDataFolder folder;
    Generator g(recording(folder, 2));
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(40);

    // 15 s before and after make 30 s; at 20 s each that is one and a half pictures, and two are
    // delivered.
    g.gen.generateImageSeries(markerAt(begin), 15, 15, 20, QStringLiteral("notch_raw,lowpass_None,highpass_None"),
                              QStringLiteral("NONE"));
    // Asked for while the first runs: waits for its delivery.
    g.gen.generateImageSeries(markerAt(begin), 0, 0, 10, QStringLiteral("notch_50,lowpass_45,highpass_5"),
                              QStringLiteral("NONE"));
    // Results arrive in the order of asking, so index 0 belongs to the first call.
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 2; }));
    const s_EEGImageSeries two = qvariant_cast<s_EEGImageSeries>(g.results->at(0).at(0));
    EXPECT_EQ(two.images.size(), 2);
    // notch_raw reads "Off". A filter given as None is still labelled with a frequency: 48.0 Hz
    // for the low pass and 0.5 Hz for the high pass.
    EXPECT_EQ(two.filterNotch, QStringLiteral("Off"));
    EXPECT_EQ(two.filterLP, QStringLiteral("48.0 Hz"));
    EXPECT_EQ(two.filterHP, QStringLiteral("0.5 Hz"));
    const s_EEGImageSeries none = qvariant_cast<s_EEGImageSeries>(g.results->at(1).at(0));
    // Zero seconds on both sides is a valid request: the series is delivered without pictures, not
    // refused, and its filter labels are still filled in.
    EXPECT_TRUE(none.images.isEmpty());
    EXPECT_EQ(none.filterLP, QStringLiteral("45.0 Hz"));
    EXPECT_EQ(none.filterHP, QStringLiteral("5.0 Hz"));

    vx::test::LogCapture log;
    // Two values instead of three end the call with a GUI error and a log entry, before a series
    // starts.
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, QStringLiteral("notch_50,lowpass_30"), QStringLiteral("NONE"));
    EXPECT_EQ(g.guiErrors->count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::generateImageSeries() - the filter parameter string "
                                            "does not contain three values. Parameter string received: notch_50,lowpass_30"),
                             QtCriticalMsg));
    EXPECT_FALSE(g.gen.isGenerating);
    // That nothing arrives can be shown only by letting events run for a while and counting again.
    QTest::qWait(300);
    EXPECT_EQ(g.results->count(), 2);

    // Outside every recorded period the page still becomes a picture.
    g.gen.setRecordingPeriods({});
    g.gen.generateImageSeries(markerAt(begin), 10, 0, 10, QStringLiteral("notch_50,lowpass_30,highpass_1"),
                              QStringLiteral("NONE"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 3; }));
    EXPECT_EQ(qvariant_cast<s_EEGImageSeries>(g.results->at(2).at(0)).images.size(), 1);
}

TEST(VireonixEEGImageGenerator, TenChannelsAcceptedElevenRefused)
{
    vx::test::TempDataFolder folder;
    {
        // The inner scope destroys the first generator before the second one starts, since both
        // use the process's one provider.
        Generator g(recording(folder, 10, 30));
        ASSERT_TRUE(g.ok);
        EXPECT_TRUE(g.open());
    }
    vx::test::LogCapture log;
    Generator g(recording(folder, 11, 30));
    ASSERT_TRUE(g.ok);
    // Waits for the error itself, because with eleven channels the initialized signal does not
    // come.
    ASSERT_TRUE(waitUntil([&] { return g.guiErrors->count() > 0; }));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::slot_sendInitialData() - Loaded EEG has more channels "
                                            "than supported. Maximum amount of channels are 10, received number of channels "
                                            "are 11."),
                             QtCriticalMsg));
    EXPECT_EQ(g.initialized->count(), 0);
}

TEST(VireonixEEGImageGenerator, ResetWaitsForTheRequestInFlight)
{
    vx::test::TempDataFolder folder;
    // Braces are needed: with parentheses this line would declare a function. Nothing is opened
    // yet, so the handler below can be connected before the first request goes out.
    Generator g{QString()};
    ASSERT_TRUE(g.ok);
    QSignalSpy resets(&g.gen, &VireonixEEGImageGenerator::sig_reset);
    QSignalSpy finished(&g.gen, &VireonixEEGImageGenerator::sig_resetFinished);
    // The reset is asked for while the first page is sent, so that its answer cannot come first.
    int resetsAtTheCall = -1;
    int patientAtTheCall = 0;
    QObject::connect(
        &g.gen, &VireonixEEGImageGenerator::sig_getData, &g.gen,
        [&] {
            // Request 1 is the initial one and request 2 the first page. The spy was connected
            // earlier than this handler and has therefore already counted the request being sent.
            if (g.requests->count() != 2 || resetsAtTheCall >= 0)
                return;
            g.gen.resetSession();
            // Recorded inside the handler, while the request is certainly unanswered. By the time
            // the test function continues, the answer may have arrived.
            resetsAtTheCall = resets.count();
            patientAtTheCall = g.gen.patientID;
        },
        Qt::DirectConnection);
    g.gen.openFiles({recording(folder, 2)});
    ASSERT_TRUE(waitUntil([&] { return resetsAtTheCall >= 0; }));
    // The patient id is dropped at once, whereas the reset signal is held back until the answer to
    // the page is in.
    EXPECT_EQ(resetsAtTheCall, 0);
    EXPECT_EQ(patientAtTheCall, -1);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(g.requests->count(), 2); // nothing sent while the reset was pending
    EXPECT_FALSE(g.gen.isResetPending);
    EXPECT_FALSE(g.gen.requestParams.isInitialized);
    EXPECT_EQ(g.gen.requestParams.montageName, QStringLiteral("NONE"));

    // Without a request in flight the reset goes out at once.
    g.gen.resetSession();
    // Checked without waiting, which shows that the signal is emitted within resetSession()
    // itself. Only the finished signal needs time.
    EXPECT_EQ(resets.count(), 2);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
}

TEST(VireonixEEGImageGenerator, DataPathErrorsAreResentWithThePlotIdAsText)
{
    Generator g{QString()};
    ASSERT_TRUE(g.ok);
    QSignalSpy errors(&g.gen, &VireonixEEGImageGenerator::sig_sendError);
    vx::test::LogCapture log;
    // Set by hand, since no recording is open and no request was sent. The two calls then show
    // which code ends the request in flight.
    g.gen.isRequestActive = true;
    g.gen.slot_sendError(820, 2, QStringLiteral("notice"));
    // Code 820 is passed on but leaves the request active, while code 100 below ends it.
    EXPECT_TRUE(g.gen.isRequestActive);
    g.gen.slot_sendError(100, 2, QStringLiteral("broken"));
    EXPECT_FALSE(g.gen.isRequestActive);
    // Both errors are passed on, including the one that left the request active.
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(1).at(0).toInt(), 100);
    // The id goes in as the number 2 and comes out as text, the form that refusals() compares
    // with.
    EXPECT_EQ(errors.at(1).at(1).toString(), QStringLiteral("2"));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::slot_sendError - received error from EEG data thread.\n"
                                            "Error code: 100 \nMessage: broken")));
}

TEST(VireonixEEGImageGenerator, ASeriesAskedBeforeTheFirstPageIsDrawnHoldsTheMarkersWindow)
{
    // Flat for the first 20 s, the sine after them.
    vx::test::TempDataFolder folder;
    // The first 20 * 256 = 5120 samples are zero. A picture drawn from the beginning of the file
    // instead of the marker's window would therefore show a flat line.
    Generator g(recording(folder, 2, 120, [](int c, int64_t k) { return k < 20 * 256 ? 0.0 : sine(c, k); }));
    ASSERT_TRUE(g.ok);
    // open() is not used, because it returns only after the first page, and the series must be
    // asked for before that. The generator does not know its recording begin yet either, hence the
    // constant.
    g.gen.setRecordingPeriods({{kRecordingBegin, kRecordingBegin + pt::seconds(120)}});
    // Asked for while the initial request is out, as the EEG page does right after its first page.
    ASSERT_TRUE(waitUntil([&] { return g.requests->count() >= 1; }));
    // Guards the precondition: if the generator were already initialized, the test would no longer
    // cover the early call.
    ASSERT_EQ(g.initialized->count(), 0);
    const pt::ptime begin = kRecordingBegin + pt::seconds(40);
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, QStringLiteral("notch_50,lowpass_None,highpass_None"),
                              QStringLiteral("NONE"));
    // An error ends the wait too, so a refused series shows up at the next line instead of as a
    // timeout.
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 1 || !g.errors->isEmpty(); }));
    ASSERT_EQ(g.results->count(), 1);
    EXPECT_EQ(g.gen.recordingBegin, kRecordingBegin);
    EXPECT_TRUE(g.errors->isEmpty());
    EXPECT_EQ(g.initialized->count(), 1);

    // The initial request, the generator's own first page, then the series' pages only.
    ASSERT_EQ(g.requests->count(), 5);
    EXPECT_FALSE(g.request(0).isInitialized);
    EXPECT_EQ(g.request(1).startTime, kRecordingBegin);
    // With the marker at 40 s the pages start at 30 s, 40 s and 50 s. The two pictures cover 30 s
    // to 50 s, well past the flat part.
    for (int i = 2; i < 5; ++i) {
        EXPECT_TRUE(g.request(i).isInitialized) << i;
        EXPECT_EQ(g.request(i).startTime, begin + pt::seconds(10 * (i - 3))) << i;
        EXPECT_EQ(g.request(i).numberOfSamples, 2560) << i;
    }
    const s_EEGImageSeries series = g.result(0);
    ASSERT_EQ(series.images.keys(), QList<int>({0, 1}));
    for (int key : series.images.keys()) {
        const QImage image = series.images[key].toImage();
        if (key == 0)
            image.save(vx::test::picturePath(QStringLiteral("eegpage-early-series.png")));
        // More than 8 crossed rows means a wave. The limit of 3 for the flat picture further down
        // leaves a gap between the two outcomes.
        EXPECT_GT(tracedRows(image, QRect(70, 5, 920, 60)), 8) << key;
    }

    // The measure tells the flat beginning apart: a picture of 10 s to 20 s shows a line.
    g.gen.generateImageSeries(markerAt(kRecordingBegin + pt::seconds(10)), 0, 10, 10,
                              QStringLiteral("notch_50,lowpass_None,highpass_None"), QStringLiteral("NONE"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 2; }));
    const QImage flat = g.result(1).images.value(0).toImage();
    flat.save(vx::test::picturePath(QStringLiteral("eegpage-flat-series.png")));
    EXPECT_LE(tracedRows(flat, QRect(70, 5, 920, 60)), 3);
}

TEST(VireonixEEGImageGenerator, SeriesThatCannotBeServedAreRefusedAtOnceAndTheQueueGoesOn)
{
    vx::test::TempDataFolder folder;
    Generator g(recording(folder, 2));
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(40);
    const QString filters = QStringLiteral("notch_50,lowpass_None,highpass_None");
    // Every ordered comparison with NaN is false, so a test such as length <= 0 alone would let it
    // through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* title;
        double before, after, length;
        const char* reason;
    };
    // The first six rows fail on their numbers alone; 1010 s at 10 s each are 101 pictures, one
    // above the limit. The last row depends on the sample rate: 0.002 * 256 is about half a
    // sample.
    const Case cases[] = {
        {"no length", 10, 10, 0, "a picture must be longer than 0 seconds"},
        {"negative length", 10, 10, -10, "a picture must be longer than 0 seconds"},
        {"length not a number", 10, 10, nan, "a picture must be longer than 0 seconds"},
        {"negative before", -10, 10, 10, "the seconds before and after the marker must be 0 or more"},
        {"endless after", 10, inf, 10, "the seconds before and after the marker must be 0 or more"},
        {"too many pictures", 0, 1010, 10, "a series holds at most 100 pictures, 101 were asked for"},
        // Less than one sample at 256 Hz: refused when it is its turn.
        {"shorter than a sample", 0, 0.002, 0.002, "a picture of 0.002 seconds cannot be drawn at 256 samples per second"},
    };
    for (const Case& c : cases) {
        vx::test::LogCapture log;
        // The counts are taken before the call and compared right after it without any wait, so
        // the refusal has to be emitted inside generateImageSeries().
        const int before = g.errors->count();
        const int sent = g.requests->count();
        g.gen.generateImageSeries(markerAt(begin), c.before, c.after, c.length, filters, QStringLiteral("NONE"));
        ASSERT_EQ(g.errors->count(), before + 1) << c.title;
        const QString text = QStringLiteral("The EEG images of marker 77 were not generated: ") + QLatin1String(c.reason)
                             + QLatin1Char('.');
        // The count before the call is the index of the new text, as all errors in this test are
        // refusals. value() yields an empty string if the entry is missing, so the check fails
        // without ending the run.
        EXPECT_EQ(g.refusals().value(before), text) << c.title;
        EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::generateImageSeries() - ") + text, QtCriticalMsg))
            << c.title;
        // A refused series must not send a page request, nor leave the generator marked as busy,
        // or later series would wait behind it.
        EXPECT_EQ(g.requests->count(), sent) << c.title;
        EXPECT_FALSE(g.gen.isGenerating) << c.title;
    }
    EXPECT_EQ(g.results->count(), 0);
    EXPECT_EQ(g.guiErrors->count(), 0);

    // A marker without a begin time cannot place its pictures.
    g.gen.generateImageSeries(s_marker(), 10, 10, 10, filters, QStringLiteral("NONE"));
    EXPECT_EQ(g.refusals().last(),
              QStringLiteral("The EEG images of marker -1 were not generated: the marker has no begin time."));

    // The next series is served, and one asked for behind it too.
    g.gen.generateImageSeries(markerAt(begin), 10, 0, 10, filters, QStringLiteral("NONE"));
    g.gen.generateImageSeries(markerAt(begin), 0, 20, 10, filters, QStringLiteral("NONE"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 2; }));
    // 10 s make one picture and 20 s make two, so the sizes also prove that the two series came
    // back in order.
    EXPECT_EQ(g.result(0).images.size(), 1);
    EXPECT_EQ(g.result(1).images.size(), 2);
    // Seven from the table and one for the marker without a begin time; the two served series
    // added none.
    EXPECT_EQ(g.refusals().size(), 8);
}

TEST(VireonixEEGImageGenerator, ResetAndDataPathErrorsGiveUpTheRunningAndWaitingSeries)
{
    vx::test::TempDataFolder folder;
    // Kept, because the same recording is opened again after the reset.
    const QString file = recording(folder, 2);
    Generator g(file);
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(40);
    const QString filters = QStringLiteral("notch_50,lowpass_None,highpass_None");
    QSignalSpy finished(&g.gen, &VireonixEEGImageGenerator::sig_resetFinished);

    // Closing the recording: the running series and the one behind it end with an error each.
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, filters, QStringLiteral("NONE"));
    // Queued behind the first series, so that the reset meets one running and one waiting.
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, filters, QStringLiteral("NONE"));
    ASSERT_TRUE(g.gen.isGenerating);
    g.gen.resetSession();
    const QString closed = QStringLiteral("The EEG images of marker 77 were not generated: the recording was closed.");
    // Read straight after resetSession(): both texts are there before the reset itself has
    // finished.
    EXPECT_EQ(g.refusals(), QStringList({closed, closed}));
    EXPECT_FALSE(g.gen.isGenerating);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    // Leaves time for pages still under way, which must not complete a series that was given up.
    QTest::qWait(200);
    EXPECT_EQ(g.results->count(), 0);

    // A series asked for while the next recording loads waits for its first page.
    g.initialized->clear();
    g.gen.openFiles({file});
    // Asked for before the reopened recording has delivered anything. It is neither refused nor
    // lost, and its 10 s give one picture.
    g.gen.generateImageSeries(markerAt(begin), 0, 10, 10, filters, QStringLiteral("NONE"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 1; }));
    EXPECT_EQ(g.initialized->count(), 1);
    EXPECT_EQ(g.result(0).images.size(), 1);

    // An error that stops the chain: the series behind the running one is refused, and so is a
    // later one, until the recording is opened again.
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, filters, QStringLiteral("NONE"));
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, filters, QStringLiteral("NONE"));
    // Called directly, as if the data path had reported it while one series runs and another
    // waits.
    g.gen.slot_sendError(200, 2, QString());
    const QString stopped =
        QStringLiteral("The EEG images of marker 77 were not generated: the EEG could not be loaded; open the recording again.");
    // mid(2) skips the two texts from the closed recording. One new text appears for two series:
    // it belongs to the waiting one.
    EXPECT_EQ(g.refusals().mid(2), QStringList({stopped}));
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, filters, QStringLiteral("NONE"));
    // The later series is refused within its own call instead of being queued, since no page would
    // come to start it.
    EXPECT_EQ(g.refusals().mid(2), QStringList({stopped, stopped}));
    EXPECT_FALSE(g.gen.isGenerating);
}
