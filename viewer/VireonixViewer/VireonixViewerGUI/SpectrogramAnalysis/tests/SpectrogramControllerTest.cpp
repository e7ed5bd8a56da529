// The controller on the real EEG provider and montage reader, over an embedded Firebird
// database of the default contents and the fixture tool's implant recording (KX_P and KX_D
// against KX_C).
#include <spectrogramanalysis/VireonixSpectrogramController.h>

#include <applicationlogger/Singleton.h>
#include <databasecreator/DatabaseCreator.h>
#include <eegviewerprovider/EEGViewerProvider.h>
#include <fixturegen/Fixtures.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pt = boost::posix_time;
using vx::test::waitFor;

namespace {

class SpectrogramControllerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vx::test::ensureFirebirdEnvironment();
        database = new vx::test::FirebirdTestDatabase();
        QString error;
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", database->args(), error), 0) << error.toStdString();
        recordings = new QTemporaryDir();
        vx::fixture::FixtureOptions options;
        options.key = QByteArray(32, 'k');
        options.kinds = QStringList{QStringLiteral("implant")};
        options.implantAgainstC = true;
        QStringList written;
        ASSERT_TRUE(vx::fixture::generateFixtures(recordings->path(), options, written, error)) << error.toStdString();
        for (const QString& f : written)
            if (f.endsWith(QLatin1String(".edf")))
                files.append(f);
        files.sort();
        ASSERT_FALSE(files.isEmpty());
    }
    static void TearDownTestSuite()
    {
        delete database;
        delete recordings;
    }

    void SetUp() override
    {
        Singleton<EEGViewerProvider>::instance().clear();
        controller = std::make_unique<VireonixSpectrogramController>();
        ASSERT_TRUE(controller->initialize(nullptr, database->args()));
        controller->setFilesToOpen(files.mid(0, 1));
        errors = std::make_unique<QSignalSpy>(controller.get(),
                                              &VireonixSpectrogramController::sig_sendSpectrogramAnalysisErrorMsg);
        opened = std::make_unique<QSignalSpy>(controller.get(), &VireonixSpectrogramController::sig_openPatientCompleted);
        connect();
    }

    void connect()
    {
        QObject::connect(controller.get(), &VireonixSpectrogramController::sig_patientInitCompleted,
                         [this](std::vector<QString>& channels) { this->channels = channels; });
        QObject::connect(controller.get(), &VireonixSpectrogramController::sig_sendSpectrogramData,
                         [this](VireonixSpectrogramContainer& c) { containers.push_back(c); });
    }

    // Opens the patient and waits for the analysis to report its columns per second.
    void open(bool waitForAnalysis = true)
    {
        QSignalSpy initial(&Singleton<EEGViewerProvider>::instance(),
                           SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup,
                                                      std::vector<ElecType>, boost::posix_time::ptime,
                                                      boost::posix_time::ptime, FileMontagesMap, quint64)));
        controller->slot_handleNewPatientSpectrogramRequest(12);
        ASSERT_TRUE(waitFor([&] { return opened->count() == 1 || !errors->isEmpty(); }, 60000));
        ASSERT_TRUE(errors->isEmpty()) << errors->first().at(0).toString().toStdString();
        ASSERT_EQ(initial.count(), 1);
        start = initial.first().at(4).value<pt::ptime>();
        rate = initial.first().at(1).value<Rational::Rational<int>>();
        ASSERT_FALSE(start.is_special());
        if (waitForAnalysis)
            ASSERT_TRUE(waitFor([&] { return controller->getOutputSamplingRate() > 0; }, 60000));
    }

    pt::ptime recordingStart() const { return start; }
    pt::ptime start = pt::time_from_string("2026-03-14 22:00:00");
    Rational::Rational<int> rate{0, 1};

    static vx::test::FirebirdTestDatabase* database;
    static QTemporaryDir* recordings;
    static QStringList files;
    std::unique_ptr<VireonixSpectrogramController> controller;
    std::unique_ptr<QSignalSpy> errors, opened;
    std::vector<QString> channels;
    std::vector<VireonixSpectrogramContainer> containers;
};

vx::test::FirebirdTestDatabase* SpectrogramControllerTest::database = nullptr;
QTemporaryDir* SpectrogramControllerTest::recordings = nullptr;
QStringList SpectrogramControllerTest::files;

} // namespace

TEST_F(SpectrogramControllerTest, OpeningTakesTheFirstMontageAndServesTheNewestOfWaitingRequests)
{
    open();
    // Without a montage named by the page: the first one after "Recorded" in the reader's list
    // (by name), not "Bipolar".
    EXPECT_EQ(controller->montageName(), QStringLiteral("Average reference"));
    EXPECT_EQ(channels.size(), 3u);
    // A montage the page names takes over at the next request.
    controller->setMontageName(QStringLiteral("Bipolar"));

    // A first request; then three more while it runs.
    const pt::ptime t0 = recordingStart() + pt::minutes(2);
    controller->slot_handleSpectrogramRequest(t0, t0 + pt::seconds(60));
    for (int k = 1; k <= 3; ++k)
        controller->slot_handleSpectrogramRequest(t0 + pt::seconds(10 * k), t0 + pt::seconds(10 * k + 60));
    EXPECT_EQ(channels, (std::vector<QString>{"P-D", "D-C"}));
    ASSERT_TRUE(waitFor([&] { return containers.size() == 2 || !errors->isEmpty(); }, 120000));
    ASSERT_TRUE(errors->isEmpty()) << errors->first().at(0).toString().toStdString();
    QTest::qWait(300);
    ASSERT_EQ(containers.size(), 2u);
    EXPECT_EQ(containers[0].timeRanges.front(), std::make_pair(t0, t0 + pt::seconds(60)));
    EXPECT_EQ(containers[1].timeRanges.front(), std::make_pair(t0 + pt::seconds(30), t0 + pt::seconds(90)));
    for (const VireonixSpectrogramContainer& c : containers) {
        EXPECT_EQ(c.getPatientId(), 12);
        EXPECT_EQ(c.getNumberOfFrequencies(), 55);
        EXPECT_EQ(c.channelNames, (std::vector<QString>{"P-D", "D-C"}));
        QList<double> values;
        int columns = 0;
        ASSERT_TRUE(c.getChannelSpectrogram(c.timeRanges.front().first, c.timeRanges.front().second, 1, values, columns));
        // The recording's exact rate: 538 columns per cycle of 16 s of samples.
        const int cycle = static_cast<int>(16 * rate.toDouble() + 0.5);
        EXPECT_NEAR(c.samplingRate, 538.0 / (cycle / rate.toDouble()), 1e-9);
        EXPECT_NEAR(columns, 60 * c.samplingRate, 1.0);
        EXPECT_EQ(values.size(), 55 * columns);
        EXPECT_GT(*std::max_element(values.begin(), values.end()), -100.0);
    }
    // The same window twice is served twice.
    controller->slot_handleSpectrogramRequest(t0, t0 + pt::seconds(60));
    ASSERT_TRUE(waitFor([&] { return containers.size() == 3; }, 60000));
    controller->slot_handleSpectrogramRequest(t0, t0 + pt::seconds(60));
    ASSERT_TRUE(waitFor([&] { return containers.size() == 4; }, 60000));
}

TEST_F(SpectrogramControllerTest, OtherPlotIdsAreIgnoredAndBadLabelsFailTheMontage)
{
    ublas_matrix_fc block(10, 2);
    s_channelSetup setup;
    setup.groups.resize(1);
    setup.groups[0].channels = {"KX_P-KX_C", "KX_D-KX_C"};
    QSignalSpy init(controller.get(), &VireonixSpectrogramController::sig_initSAAnalysis);
    controller->slot_sendInitialEEGData(block, Rational::Rational<int>(6625, 32), setup, {}, pt::ptime(), pt::ptime(), {}, 7);
    EXPECT_EQ(init.count(), 0);
    EXPECT_EQ(opened->count(), 0);
    controller->slot_sendInitialEEGData(block, Rational::Rational<int>(6625, 32), setup, {}, pt::ptime(), pt::ptime(), {}, 42);
    ASSERT_EQ(init.count(), 1);
    EXPECT_EQ(init.first().at(0).value<Rational::Rational<int>>(), Rational::Rational<int>(6625, 32));
    // The analysis takes the montage's channels: "Average reference" has three.
    EXPECT_EQ(init.first().at(1).toInt(), 3);
    EXPECT_EQ(opened->count(), 1);

    // The recorded montage keeps the recorded channels; the EEG page names it "NONE".
    controller->setMontageName(QStringLiteral("NONE"));
    controller->slot_handleSpectrogramRequest(recordingStart(), recordingStart() + pt::seconds(30));
    // It waits for the analysis' lead and trail, then sets the montage up.
    EXPECT_TRUE(waitFor([&] { return channels == std::vector<QString>{"P-C", "D-C"}; }, 60000));
    // No recording is open here: the provider's empty block does not fit the montage and ends
    // the request with a message.
    ASSERT_TRUE(waitFor([&] { return errors->count() == 1; }, 60000));
    // The montage's re-initialisation keeps the exact rate, not 207 Hz.
    ASSERT_EQ(init.count(), 2);
    EXPECT_EQ(init.at(1).at(0).value<Rational::Rational<int>>(), Rational::Rational<int>(6625, 32));

    vx::test::LogCapture log;
    setup.groups[0].channels = {"A-B-C", "KX_D-KX_C"};
    controller->slot_sendInitialEEGData(block, Rational::Rational<int>(256), setup, {}, pt::ptime(), pt::ptime(), {}, 42);
    EXPECT_TRUE(log.contains("VireonixSpectrogramController::initializeMontage() - the montage data is inconsistent, the "
                             "montage size = 3",
                             QtCriticalMsg));
    EXPECT_EQ(init.count(), 2); // from the recorded montage's request above
    EXPECT_EQ(errors->count(), 2);
    // A label ending in a hyphen counts as one part.
    setup.groups[0].channels = {"KX_P-", "KX_D-KX_C"};
    controller->slot_sendInitialEEGData(block, Rational::Rational<int>(256), setup, {}, pt::ptime(), pt::ptime(), {}, 42);
    EXPECT_EQ(init.count(), 3);
}

TEST_F(SpectrogramControllerTest, AFailedRequestFreesTheQueueForTheNext)
{
    open();
    controller->setMontageName(QStringLiteral("Bipolar"));
    const pt::ptime t0 = recordingStart() + pt::minutes(3);
    controller->slot_handleSpectrogramRequest(t0, t0 + pt::seconds(30));
    // While it runs: an unknown montage for the next request.
    controller->setMontageName(QStringLiteral("No such montage"));
    controller->slot_handleSpectrogramRequest(t0 + pt::seconds(30), t0 + pt::seconds(60));
    ASSERT_TRUE(waitFor([&] { return !errors->isEmpty(); }, 120000));
    EXPECT_EQ(containers.size(), 1u);
    // The failure ended the request: the next one is served.
    controller->setMontageName(QStringLiteral("Bipolar"));
    controller->slot_handleSpectrogramRequest(t0 + pt::seconds(60), t0 + pt::seconds(90));
    ASSERT_TRUE(waitFor([&] { return containers.size() == 2; }, 60000));
    EXPECT_EQ(containers.back().timeRanges.front().first, t0 + pt::seconds(60));

    // A provider failure reaches the page only for the controller's plot id, and leaves nothing
    // blocked.
    controller->slot_providerError(100, 7, QStringLiteral("not ours"));
    controller->slot_providerError(100, 42, QStringLiteral("read failed"));
    ASSERT_EQ(errors->count(), 2);
    EXPECT_EQ(errors->last().at(0).toString(), QStringLiteral("read failed"));
    controller->slot_handleSpectrogramRequest(t0 + pt::seconds(5), t0 + pt::seconds(35));
    ASSERT_TRUE(waitFor([&] { return containers.size() == 3; }, 60000));
    EXPECT_EQ(containers.back().timeRanges.front().first, t0 + pt::seconds(5));
}

// A request made before the analysis reported its lead and trail waits for them: its columns
// cover the window, not the window less lead and trail.
TEST_F(SpectrogramControllerTest, AnEarlyRequestWaitsForTheAnalysisLead)
{
    controller->setMontageName(QStringLiteral("Bipolar"));
    QSignalSpy incomplete(controller.get(), &VireonixSpectrogramController::sig_saInitIncomplete);
    open(false);
    ASSERT_EQ(controller->getOutputSamplingRate(), 0.0);
    const pt::ptime t0 = recordingStart() + pt::minutes(4);
    controller->slot_handleSpectrogramRequest(t0, t0 + pt::seconds(60));
    EXPECT_EQ(incomplete.count(), 1);
    ASSERT_TRUE(waitFor([&] { return containers.size() == 1 || !errors->isEmpty(); }, 120000));
    ASSERT_TRUE(errors->isEmpty());
    QList<double> values;
    int columns = 0;
    ASSERT_TRUE(containers[0].getChannelSpectrogram(t0, t0 + pt::seconds(60), 0, values, columns));
    EXPECT_NEAR(columns, 60 * containers[0].samplingRate, 1.0);
}
