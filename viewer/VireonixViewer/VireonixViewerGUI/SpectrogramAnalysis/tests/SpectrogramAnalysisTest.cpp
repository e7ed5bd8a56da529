// The spectrogram analysis in a worker thread, driven by queued signals as the controller does:
// with the test module (exact columns, skip, re-initialisation) and with the time-frequency
// module itself (an 8 Hz sine).
#include <spectrogramanalysis/SpectrogramAnalysis.h>

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/WaitFor.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using VxRational = Rational::Rational<int>;
using vx::test::waitFor;

namespace {

// The controller's side of the analysis: a thread of its own and queued calls.
class AnalysisRig : public QObject
{
    Q_OBJECT

public:
    explicit AnalysisRig(const QString& description = QString())
    {
        registerCrossThreadTypes();
        analysis = new SpectrogramAnalysis();
        analysis->setDescriptionPath(description);
        connect(this, &AnalysisRig::init, analysis, &SpectrogramAnalysis::slot_initSpectrogramAnalysis);
        connect(this, &AnalysisRig::start, analysis, &SpectrogramAnalysis::slot_startSpectrogramAnalysis);
        analysis->moveToThread(&thread);
        thread.setObjectName(QStringLiteral("SpectrogramAnalysis"));
        thread.start();
        initSpy = std::make_unique<QSignalSpy>(analysis, &SpectrogramAnalysis::sig_sendInitResult);
        resultSpy = std::make_unique<QSignalSpy>(analysis, &SpectrogramAnalysis::sig_sendAnalysisResult);
        errorSpy = std::make_unique<QSignalSpy>(analysis, &SpectrogramAnalysis::sig_sendErrorMsg);
    }
    ~AnalysisRig() override
    {
        thread.quit();
        thread.wait();
        delete analysis;
    }

    bool initAndWait(VxRational rate, int channels, float lower = 0.5f, float upper = 53.81737f, float perOctave = 8.0f,
                     int ds = 4)
    {
        const int answers = initSpy->count() + errorSpy->count();
        emit init(rate, channels, lower, upper, perOctave, ds);
        return waitFor([&] { return initSpy->count() + errorSpy->count() > answers; }, 60000) && errorSpy->isEmpty();
    }
    // The result of one run, or an empty list on an error.
    spectrogramResultTemplate run(const Eigen::MatrixXf& block)
    {
        const int answers = resultSpy->count() + errorSpy->count();
        emit start(block);
        if (!waitFor([&] { return resultSpy->count() + errorSpy->count() > answers; }, 60000)
            || resultSpy->count() + errorSpy->count() == answers || resultSpy->isEmpty())
            return {};
        return resultSpy->last().at(0).value<spectrogramResultTemplate>();
    }
    QList<QVariant> lastInit() const { return initSpy->last(); }

    SpectrogramAnalysis* analysis = nullptr;
    QThread thread;
    std::unique_ptr<QSignalSpy> initSpy, resultSpy, errorSpy;

signals:
    void init(Rational::Rational<int> rate, int channels, float lower, float upper, float perOctave, int ds);
    void start(Eigen::MatrixXf block);
};

// A description of the test module under the name the analysis drives.
QString probeDescription(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("probe.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Algorithm>\n"
               "  <Module name=\"Spectrogram\" library=\"SpectrogramProbe\">\n"
               "    <Connect module=\"Engine\" source=\"EEG\" destination=\"Input\"/>\n"
               "  </Module>\n</Algorithm>\n");
    return path;
}

// Rows hold their own index, in every channel (channel c adds 1000 c).
Eigen::MatrixXf indexBlock(int rows, int channels)
{
    Eigen::MatrixXf m(rows, channels);
    for (int c = 0; c < channels; ++c)
        for (int r = 0; r < rows; ++r)
            m(r, c) = static_cast<float>(r + 1000 * c);
    return m;
}

} // namespace

// At 16 Hz a cycle holds 256 samples and 64 columns (decimation 4); the module's delay of 5
// columns asks for 20 samples of lead and trail and drops 10 columns at every run's start.
TEST(SpectrogramAnalysis, ColumnsAreCountedAlignedAndCutAsTheBlockDemands)
{
    QTemporaryDir dir;
    AnalysisRig rig(probeDescription(dir));
    ASSERT_TRUE(rig.initAndWait(VxRational(16), 2));
    const QList<QVariant> init = rig.lastInit();
    EXPECT_DOUBLE_EQ(init.at(0).toDouble(), 4.0);
    EXPECT_EQ(init.at(1).toStringList(), (QStringList{"1.00000000", "2.00000000", "4.00000000"}));
    EXPECT_EQ(init.at(2).toInt(), 20);
    EXPECT_EQ(init.at(3).toInt(), 20);

    struct Case
    {
        int rows;
        int columns;
    };
    // A whole number of cycles; one sample more (a zero-filled cycle); several cycles; a block
    // shorter than lead and trail (no column).
    for (const Case& c : {Case{512, 118}, Case{513, 118}, Case{296, 64}, Case{1064, 256}, Case{30, 0}}) {
        SCOPED_TRACE(c.rows);
        const spectrogramResultTemplate result = rig.run(indexBlock(c.rows, 2));
        ASSERT_EQ(result.size(), 2);
        for (int ch = 0; ch < 2; ++ch) {
            const spectrogramResultMatrix& m = result[ch];
            ASSERT_EQ(m.rows(), 3);
            ASSERT_EQ(m.cols(), c.columns);
            for (int col = 0; col < m.cols(); ++col)
                for (int r = 0; r < 3; ++r)
                    ASSERT_EQ(m(r, col), 4.0 * col + 40 + 1000 * ch) << "column " << col;
        }
    }
    EXPECT_TRUE(rig.errorSpy->isEmpty());
    EXPECT_EQ(spectrogramAnalysisSemaphore.available(), 1);
}

TEST(SpectrogramAnalysis, RepeatedParametersReuseTheEngineAndANewChannelCountRestartsIt)
{
    QTemporaryDir dir;
    AnalysisRig rig(probeDescription(dir));
    vx::test::LogCapture log;
    ASSERT_TRUE(rig.initAndWait(VxRational(6625, 32), 2));
    const int starts = log.count(QStringLiteral("Initializing modules"));
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(rig.initAndWait(VxRational(6625, 32), 2));
    EXPECT_EQ(log.count(QStringLiteral("Initializing modules")), starts);
    ASSERT_EQ(rig.initSpy->count(), 2);
    EXPECT_EQ(rig.initSpy->at(0), rig.initSpy->at(1));
    // 16 s of 207.03125 Hz: 3313 samples per cycle, not 3312 of a whole-hertz rate.
    EXPECT_NEAR(rig.initSpy->at(0).at(0).toDouble(), 828.0 / (3313.0 * 32 / 6625), 1e-9);

    ASSERT_TRUE(rig.initAndWait(VxRational(6625, 32), 3));
    EXPECT_EQ(log.count(QStringLiteral("Initializing modules")), starts + 1);
    const spectrogramResultTemplate result = rig.run(indexBlock(3313 * 2, 3));
    ASSERT_EQ(result.size(), 3);
    EXPECT_EQ(result[2].cols(), 1646);
    // The cycle's one remaining sample leads its 828 columns.
    EXPECT_EQ(result[2](0, 0), 1 + 40 + 2000);
}

TEST(SpectrogramAnalysis, RefusedParametersAndBlocksEndInTheUsersText)
{
    QTemporaryDir dir;
    {
        AnalysisRig rig(dir.filePath(QStringLiteral("missing.xml")));
        vx::test::LogCapture log;
        EXPECT_FALSE(rig.initAndWait(VxRational(16), 2));
        EXPECT_EQ(rig.errorSpy->last().at(0).toString(), QStringLiteral("Preparation of spectrogram analysis failed."));
        EXPECT_TRUE(log.contains("SpectrogramAnalysis::prepareEngine() - Failed to read algorithm definition file.",
                                 QtCriticalMsg));
    }
    AnalysisRig rig(probeDescription(dir));
    for (auto [rate, channels] : {std::pair<int, int>{0, 2}, {-16, 2}, {16, 0}}) {
        rig.errorSpy->clear();
        EXPECT_FALSE(rig.initAndWait(VxRational(rate), channels));
        EXPECT_EQ(rig.errorSpy->last().at(0).toString(), QStringLiteral("Initialization of spectrogram analysis failed."));
    }
    rig.errorSpy->clear();
    ASSERT_TRUE(rig.initAndWait(VxRational(16), 2));
    // A block of another width fails its run; the permit comes back.
    EXPECT_TRUE(rig.run(indexBlock(512, 3)).isEmpty());
    ASSERT_EQ(rig.errorSpy->count(), 1);
    EXPECT_EQ(rig.errorSpy->last().at(0).toString(), QStringLiteral("An error occured during spectrogram analysis."));
    EXPECT_EQ(spectrogramAnalysisSemaphore.available(), 1);
    // No rows: no cycle, an empty result at once.
    const spectrogramResultTemplate empty = rig.run(Eigen::MatrixXf(0, 2));
    ASSERT_EQ(empty.size(), 2);
    EXPECT_EQ(empty[0].cols(), 0);
}

TEST(SpectrogramAnalysis, TwoAnalysesTakeTheOnePermitInTurn)
{
    QTemporaryDir dir;
    AnalysisRig first(probeDescription(dir)), second(probeDescription(dir));
    ASSERT_TRUE(first.initAndWait(VxRational(16), 2));
    ASSERT_TRUE(second.initAndWait(VxRational(16), 2));
    spectrogramAnalysisSemaphore.acquire();
    emit first.start(indexBlock(512, 2));
    emit second.start(indexBlock(512, 2));
    QThread::msleep(300);
    QCoreApplication::processEvents();
    EXPECT_TRUE(first.resultSpy->isEmpty());
    EXPECT_TRUE(second.resultSpy->isEmpty());
    spectrogramAnalysisSemaphore.release();
    EXPECT_TRUE(waitFor([&] { return first.resultSpy->count() == 1 && second.resultSpy->count() == 1; }, 30000));
    EXPECT_EQ(spectrogramAnalysisSemaphore.available(), 1);
}

// The viewer's own description and parameters: 55 rows from 0.5 Hz, 8 per octave, so that
// 8 Hz (four octaves up) is row 32.
TEST(SpectrogramAnalysis, EightHertzSinePeaksInRowThirtyTwo)
{
    AnalysisRig rig;
    const VxRational rate(6625, 32);
    ASSERT_TRUE(rig.initAndWait(rate, 1));
    const QStringList axis = rig.lastInit().at(1).toStringList();
    ASSERT_EQ(axis.size(), 55);
    EXPECT_NEAR(axis.at(32).toDouble(), 8.0, 0.01);
    const int lead = rig.lastInit().at(2).toInt();
    const int samples = static_cast<int>(60 * rate.toDouble()) + 2 * lead;
    Eigen::MatrixXf block(samples, 1);
    for (int i = 0; i < samples; ++i)
        block(i, 0) = static_cast<float>(50.0 * std::sin(2 * M_PI * 8.0 * i / rate.toDouble()));
    const spectrogramResultTemplate result = rig.run(block);
    ASSERT_EQ(result.size(), 1);
    const spectrogramResultMatrix& m = result[0];
    ASSERT_EQ(m.rows(), 55);
    EXPECT_NEAR(m.cols(), 60 * rig.lastInit().at(0).toDouble(), 1.0);
    for (int col = 2; col < m.cols() - 2; ++col) {
        Eigen::Index best = 0;
        m.col(col).maxCoeff(&best);
        ASSERT_EQ(best, 32) << "column " << col;
    }
}

#include "SpectrogramAnalysisTest.moc"
