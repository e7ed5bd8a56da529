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

using namespace vx::viewertest;
using vx::test::waitUntil;
namespace pt = boost::posix_time;

namespace {

constexpr double kPi = 3.14159265358979323846;

QString recording(const vx::test::TempDataFolder& folder, int channels, int seconds = 120)
{
    const QString file = folder.filePath(QStringLiteral("rec%1.edf").arg(channels));
    QString error;
    writeSignalEdf(file, channels, 256, "1", 10000000, seconds,
                   [](int, int64_t k) { return 80.0 * std::sin(2 * kPi * 8 * static_cast<double>(k) / 256.0); }, error);
    return file;
}

// A generator over the installed chain and the process's provider, with one recording open.
struct Generator
{
    explicit Generator(const QString& file)
    {
        providerInItsThread();
        ok = gen.init();
        initialized = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_EEGImageGeneratorInitialized);
        results = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_eegImageSeriesResult);
        guiErrors = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_sendGUIError);
        requests = std::make_unique<QSignalSpy>(&gen, &VireonixEEGImageGenerator::sig_getData);
        if (!file.isEmpty())
            gen.openFiles({file});
    }
    bool open()
    {
        if (!waitUntil([&] { return initialized->count() > 0 || guiErrors->count() > 0; }))
            return false;
        gen.setRecordingPeriods({{gen.recordingBegin, gen.recordingEnd}});
        return initialized->count() == 1;
    }
    s_viewerparams request(int i) const { return qvariant_cast<s_viewerparams>(requests->at(i).at(0)); }
    VireonixEEGImageGenerator gen{nullptr, 2};
    bool ok = false;
    std::unique_ptr<QSignalSpy> initialized, results, guiErrors, requests;
};

s_marker markerAt(const pt::ptime& begin)
{
    s_marker m;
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

bool isDark(QRgb p) { return qRed(p) < 80 && qGreen(p) < 80 && qBlue(p) < 80; }

int darkPixels(const QImage& image, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += isDark(image.pixel(x, y)) ? 1 : 0;
    return n;
}

} // namespace

TEST(VireonixEEGImageGenerator, SeriesOfThreePicturesAroundAMarker)
{
    vx::test::TempDataFolder folder;
    Generator g(recording(folder, 2));
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    EXPECT_EQ(g.gen.container->size(), QSize(1000, 175));
    EXPECT_FALSE(g.gen.container->isVisible());
    // The initial request, then ten seconds from the begin with the default filters.
    ASSERT_EQ(g.requests->count(), 2);
    EXPECT_FALSE(g.request(0).isInitialized);
    EXPECT_EQ(g.request(1).numberOfSamples, 2560);
    EXPECT_EQ(g.request(1).filterSettings, QStringLiteral("notch_50,lowpass_None,highpass_None"));
    EXPECT_EQ(g.request(1).montageName, QStringLiteral("Bipolar"));

    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(30);
    g.requests->clear();
    g.gen.generateImageSeries(markerAt(begin), 10, 20, 10, QStringLiteral("notch_50,lowpass_30,highpass_1"),
                              QStringLiteral("Bipolar"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 1; }));
    ASSERT_EQ(g.requests->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(g.request(i).startTime, begin + pt::seconds(10 * (i - 1))) << i;
    const s_EEGImageSeries series = qvariant_cast<s_EEGImageSeries>(g.results->at(0).at(0));
    EXPECT_EQ(series.markerID, 77);
    EXPECT_EQ(series.images.keys(), QList<int>({0, 1, 2}));
    EXPECT_EQ(series.filterNotch, QStringLiteral("On"));
    EXPECT_EQ(series.filterLP, QStringLiteral("30.0 Hz"));
    EXPECT_EQ(series.filterHP, QStringLiteral("1.0 Hz"));
    EXPECT_EQ(series.montageName, QStringLiteral("Bipolar"));
    EXPECT_EQ(series.xEEGResolution, QStringLiteral("0.65 sec/cm"));
    EXPECT_EQ(series.yEEGResolution, QString::fromUtf8("140 \xCE\xBCV / cm"));

    for (int key : series.images.keys()) {
        const QImage image = throughJpeg(series.images[key]);
        ASSERT_EQ(image.size(), QSize(1000, 175)) << key;
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        if (key == 0)
            image.save(QStringLiteral("/tmp/eegpage-generator-picture.png"));
        // White background in the corner of the plot area, dark trace pixels in both
        // channel bands of the plot (939 x 143 right of the 61-pixel legend).
        const QRgb corner = image.pixel(990, 5);
        EXPECT_GT(qRed(corner), 230);
        EXPECT_GT(qBlue(corner), 230);
        EXPECT_GT(darkPixels(image, QRect(70, 5, 920, 60)), 200) << key;
        EXPECT_GT(darkPixels(image, QRect(70, 75, 920, 60)), 200) << key;
    }
}

TEST(VireonixEEGImageGenerator, PictureCountsAndFilterTexts)
{
    vx::test::TempDataFolder folder;
    Generator g(recording(folder, 2));
    ASSERT_TRUE(g.ok);
    ASSERT_TRUE(g.open());
    const pt::ptime begin = g.gen.recordingBegin + pt::seconds(40);

    g.gen.generateImageSeries(markerAt(begin), 15, 15, 20, QStringLiteral("notch_raw,lowpass_None,highpass_None"),
                              QStringLiteral("NONE"));
    // Asked for while the first runs: waits for its delivery.
    g.gen.generateImageSeries(markerAt(begin), 0, 0, 10, QStringLiteral("notch_50,lowpass_45,highpass_5"),
                              QStringLiteral("NONE"));
    ASSERT_TRUE(waitUntil([&] { return g.results->count() == 2; }));
    const s_EEGImageSeries two = qvariant_cast<s_EEGImageSeries>(g.results->at(0).at(0));
    EXPECT_EQ(two.images.size(), 2);
    EXPECT_EQ(two.filterNotch, QStringLiteral("Off"));
    EXPECT_EQ(two.filterLP, QStringLiteral("48.0 Hz"));
    EXPECT_EQ(two.filterHP, QStringLiteral("0.5 Hz"));
    const s_EEGImageSeries none = qvariant_cast<s_EEGImageSeries>(g.results->at(1).at(0));
    EXPECT_TRUE(none.images.isEmpty());
    EXPECT_EQ(none.filterLP, QStringLiteral("45.0 Hz"));
    EXPECT_EQ(none.filterHP, QStringLiteral("5.0 Hz"));

    vx::test::LogCapture log;
    g.gen.generateImageSeries(markerAt(begin), 10, 10, 10, QStringLiteral("notch_50,lowpass_30"), QStringLiteral("NONE"));
    EXPECT_EQ(g.guiErrors->count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::generateImageSeries() - the filter parameter string "
                                            "does not contain three values. Parameter string received: notch_50,lowpass_30"),
                             QtCriticalMsg));
    EXPECT_FALSE(g.gen.isGenerating);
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
        Generator g(recording(folder, 10, 30));
        ASSERT_TRUE(g.ok);
        EXPECT_TRUE(g.open());
    }
    vx::test::LogCapture log;
    Generator g(recording(folder, 11, 30));
    ASSERT_TRUE(g.ok);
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
    Generator g{QString()};
    ASSERT_TRUE(g.ok);
    QSignalSpy resets(&g.gen, &VireonixEEGImageGenerator::sig_reset);
    QSignalSpy finished(&g.gen, &VireonixEEGImageGenerator::sig_resetFinished);
    g.gen.openFiles({recording(folder, 2)});
    ASSERT_TRUE(waitUntil([&] { return g.requests->count() == 2; })); // the first page is in flight
    g.gen.resetSession();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(g.gen.patientID, -1);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(g.requests->count(), 2); // nothing sent while the reset was pending
    EXPECT_FALSE(g.gen.isResetPending);
    EXPECT_FALSE(g.gen.requestParams.isInitialized);
    EXPECT_EQ(g.gen.requestParams.montageName, QStringLiteral("NONE"));

    // Without a request in flight the reset goes out at once.
    g.gen.resetSession();
    EXPECT_EQ(resets.count(), 2);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
}

TEST(VireonixEEGImageGenerator, DataPathErrorsAreResentWithThePlotIdAsText)
{
    Generator g{QString()};
    ASSERT_TRUE(g.ok);
    QSignalSpy errors(&g.gen, &VireonixEEGImageGenerator::sig_sendError);
    vx::test::LogCapture log;
    g.gen.isRequestActive = true;
    g.gen.slot_sendError(820, 2, QStringLiteral("notice"));
    EXPECT_TRUE(g.gen.isRequestActive);
    g.gen.slot_sendError(100, 2, QStringLiteral("broken"));
    EXPECT_FALSE(g.gen.isRequestActive);
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors.at(1).at(0).toInt(), 100);
    EXPECT_EQ(errors.at(1).at(1).toString(), QStringLiteral("2"));
    EXPECT_TRUE(log.contains(QStringLiteral("VireonixEEGImageGenerator::slot_sendError - received error from EEG data thread.\n"
                                            "Error code: 100 \nMessage: broken")));
}
