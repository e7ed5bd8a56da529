// The EEG loader: through the test worker on generated recordings registered in an embedded
// Firebird database; its block timing and its answers to the provider's error codes in the
// test process.
#include "WorkerProcess.h"

#include <pluginbase/PluginEEGLoader.h>

#include <databaseconnector/DatabaseConn.h>
#include <databasecreator/DatabaseCreator.h>
#include <fixturegen/Fixtures.h>
#include <portselect/DataIF.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

using namespace vx::test;

namespace {

QByteArray ack(const QByteArray& command)
{
    return record({"0", command + "Ack"});
}

// A two-channel ramp recording of `seconds` seconds at `rate` Hz starting at `start` (hh.mm.ss).
bool writeRecording(const QString& path, const QByteArray& date, const QByteArray& start, int seconds, int rate = 256)
{
    vx::fixture::EdfSpec spec = vx::fixture::rampSpec(vx::fixture::EdfKind::Edf, 2, rate, seconds);
    spec.startDate = date;
    spec.startTime = start;
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    return !bytes.isEmpty() && vx::fixture::writeFileBytes(path, bytes, error);
}

class LoaderThroughWorker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureFirebirdEnvironment();
        ASSERT_TRUE(db.isValid() && folder.isValid());
        QString error;
        ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", db.args(), error), 0) << error.toStdString();
    }

    // Registers the recordings of patient 1 as cached and not yet calculated.
    void registerFiles(const QStringList& paths)
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "Register", false)) << conn.lastErrorText().toStdString();
        for (const QString& path : paths) {
            int key = 0;
            QString error;
            ASSERT_TRUE(conn.executeInsertQuery("vireonix_fileassociations", false, "",
                                                {"patientID", "filepath", "modality", "cacheState", "calculationState"},
                                                {1, path, "EEG", 2, 0}, key, error))
                << error.toStdString();
        }
    }

    QByteArray initialConfig(const QStringList& files) const
    {
        QByteArray body = "<SessionInformation><PatientID>1</PatientID><ResultStorageLocation>" + db.folder().toUtf8()
                          + "</ResultStorageLocation><DatabaseName>vireonix_test.FDB</DatabaseName>"
                            "</SessionInformation><PluginControl><EEGDataTransferFromOutside>off"
                            "</EEGDataTransferFromOutside></PluginControl><PatientSourceDataInformation>"
                            "<SamplesPerSecond>256/1</SamplesPerSecond></PatientSourceDataInformation>";
        for (const QString& f : files)
            body += "<File modality=\"EEG\">" + f.toUtf8() + "</File>";
        return configMessage("pluginConfig", document("InitialConfig", body));
    }

    static QByteArray beginTime(const QByteArray& time)
    {
        return configMessage("pluginBeginTimeConfig", document("BeginTimeConfig", "<BeginTime>" + time + "</BeginTime>"));
    }

    // Configures the worker for `files`, starts it at `begin` and waits for its exit request.
    void run(WorkerProcess& worker, const QStringList& files, const QByteArray& begin,
             const QByteArray& until = "RequestExit;-;")
    {
        ASSERT_TRUE(worker.start());
        worker.write(initialConfig(files));
        ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage"))) << worker.output().toStdString();
        worker.write(beginTime(begin));
        ASSERT_TRUE(worker.waitForOutput(until, 60000)) << worker.output().right(2000).toStdString();
    }

    // The begin times of the blocks the worker received, in order; every block was alone in flight.
    static QStringList blockBegins(const QByteArray& output)
    {
        QStringList begins;
        const QRegularExpression re("Marker block \\d+ begin=(\\S+) samples=(\\d+) channels=(\\d+) first=(\\S+) "
                                    "inflight=(\\d+)");
        auto it = re.globalMatch(QString::fromUtf8(output));
        while (it.hasNext()) {
            const auto m = it.next();
            EXPECT_EQ(m.captured(5), "1") << m.captured(0).toStdString();
            begins << m.captured(1);
        }
        return begins;
    }

    FirebirdTestDatabase db;
    QTemporaryDir folder;
};

} // namespace

TEST_F(LoaderThroughWorker, BlocksOf250SecondsOneInFlightUntilTheEnd)
{
    const QString path = folder.filePath("rec1.edf");
    ASSERT_TRUE(writeRecording(path, "01.01.26", "10.00.00", 1000));
    registerFiles({path});
    WorkerProcess worker;
    run(worker, {path}, "2026-01-01T10:00:00");
    const QByteArray out = worker.output();
    EXPECT_EQ(blockBegins(out), QStringList({"2026-01-01T10:00:00", "2026-01-01T10:04:10", "2026-01-01T10:08:20",
                                             "2026-01-01T10:12:30", "2026-01-01T10:16:40"}));
    // 250 s at 256 Hz, two channels; the first sample is the ramp's value there.
    EXPECT_TRUE(out.contains("Marker block 1 begin=2026-01-01T10:00:00 samples=64000 channels=2 first=-40"))
        << out.toStdString();
    // The end of the data finishes the worker: handleIsFinished, then the exit request.
    EXPECT_TRUE(out.contains(record({"0", "Marker handleIsFinished finished=0"}) + "5;-;7;-;RequestExit;-;"));
    // Being exited: further messages are refused without records.
    const int before = out.size();
    worker.write(command("pausePlugin") + beginTime("2026-01-01T10:00:00"));
    worker.collect(500);
    EXPECT_TRUE(worker.output().mid(before).isEmpty());
    worker.write(command("exitPlugin"));
    ASSERT_TRUE(worker.waitForExit(10000));
    const QString log = worker.log();
    EXPECT_TRUE(log.contains("PluginBase::slot_SendAcknowledge - reached the end of file, therefore request exit "
                             "plugin. - calculatedSeconds = 1250; calculatedEndString = 2026-01-01 10:20:50"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("plugin is being exited. Please do not send any more request to this plugin."));
    EXPECT_TRUE(log.contains("PluginEEGLoader::slot_sendInitialData - dataSetBeginTime = 2026-01-01 10:00:00.000000; "
                             "dataSetEndTime = 2026-01-01 10:16:40.000000"));
}

TEST_F(LoaderThroughWorker, EndToleranceExampleAtNoon)
{
    const QString path = folder.filePath("noon.edf");
    ASSERT_TRUE(writeRecording(path, "01.01.26", "11.50.00", 600));
    registerFiles({path});
    struct Case
    {
        const char* tolerance;
        QStringList begins;
    };
    const QList<Case> cases{
        {"0", {"2026-01-01T11:59:50", "2026-01-01T12:00:00"}},
        {"20", {"2026-01-01T11:59:50", "2026-01-01T12:00:00", "2026-01-01T12:00:10", "2026-01-01T12:00:20"}},
    };
    for (const Case& c : cases) {
        WorkerProcess worker;
        worker.setEnv("VX_TESTWORKER_BLOCK_SECONDS", "10");
        worker.setEnv("VX_TESTWORKER_END_TOLERANCE", c.tolerance);
        run(worker, {path}, "2026-01-01 11:59:50");
        EXPECT_EQ(blockBegins(worker.output()), c.begins) << c.tolerance;
        EXPECT_TRUE(worker.output().contains("Marker block 1 begin=2026-01-01T11:59:50 samples=2560 channels=2"));
    }
}

TEST_F(LoaderThroughWorker, BeginAfterTheEndRequestsExitWithoutBlocks)
{
    const QString path = folder.filePath("short.edf");
    ASSERT_TRUE(writeRecording(path, "01.01.26", "10.00.00", 60));
    registerFiles({path});
    WorkerProcess worker;
    run(worker, {path}, "2026-01-01T11:00:00");
    const QByteArray out = worker.output();
    EXPECT_TRUE(blockBegins(out).isEmpty());
    EXPECT_TRUE(out.endsWith(record({"0", "Marker loadNextDataChunk=0"}) + ack("pluginSpecificMessage")
                             + "5;-;7;-;RequestExit;-;"))
        << out.toStdString();
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    EXPECT_TRUE(worker.log().contains("PluginEEGLoader::slot_sendInitialData - request plugin exit."));
}

TEST_F(LoaderThroughWorker, SecondRequestBeforeInitialisationFails)
{
    const QString path = folder.filePath("rec.edf");
    ASSERT_TRUE(writeRecording(path, "01.01.26", "10.00.00", 30));
    registerFiles({path});
    WorkerProcess worker;
    worker.setEnv("VX_TESTWORKER_REQUEST_TWICE", "1");
    worker.setEnv("VX_TESTWORKER_BLOCK_SECONDS", "10");
    run(worker, {path}, "2026-01-01T10:00:00");
    const QByteArray out = worker.output();
    EXPECT_TRUE(out.contains(record({"0", "Marker loadNextDataChunk=0"}) + record({"0", "Marker loadNextDataChunk=-1"})));
    // The first request is still answered once the data set is open.
    EXPECT_EQ(blockBegins(out).size(), 4);
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    EXPECT_TRUE(worker.log().contains("unknownError: PluginEEGLoader::loadNextDataChunk() - Function was called on "
                                      "uninitialized EEG data set."));
}

TEST_F(LoaderThroughWorker, MissingFoldersAndFilesAreReported)
{
    const QString a = folder.filePath("b.edf");
    const QString b = folder.filePath("a.edf");
    ASSERT_TRUE(writeRecording(a, "01.01.26", "10.00.00", 20));
    ASSERT_TRUE(writeRecording(b, "01.01.26", "10.00.20", 20));
    registerFiles({a, b});
    const QByteArray failure =
        record({"Error: fileReadingError: TestWorker::configureBeginTime - initializeDataSet returned with error."});
    struct Case
    {
        QStringList files;
        QString logged;
    };
    const QList<Case> cases{
        {{a, folder.filePath("none/x.edf")},
         "fileReadingError: PluginEEGLoader::initializeDataSet() - can't find the directory: " + folder.filePath("none")},
        {{a, folder.filePath("c.edf")},
         "fileReadingError: PluginEEGLoader::initializeDataSet() - can't find the file: " + folder.filePath("c.edf")},
    };
    for (const Case& c : cases) {
        WorkerProcess worker;
        run(worker, c.files, "2026-01-01T10:00:00", failure);
        worker.closeInput();
        ASSERT_TRUE(worker.waitForExit(10000));
        EXPECT_TRUE(worker.log().contains(c.logged)) << worker.log().toStdString();
    }
    // Files of one folder in descending name order are found all the same.
    WorkerProcess worker;
    worker.setEnv("VX_TESTWORKER_BLOCK_SECONDS", "20");
    run(worker, {a, b}, "2026-01-01T10:00:00");
    EXPECT_EQ(blockBegins(worker.output()).size(), 3) << worker.output().toStdString();
}

TEST_F(LoaderThroughWorker, LongFileListIsLoggedInParts)
{
    // 900 files with names of about 150 bytes: more than 100,000 bytes of paths.
    QStringList files;
    const QString padding(130, QLatin1Char('n'));
    for (int i = 0; i < 900; ++i) {
        const QString path = folder.filePath(QStringLiteral("%1_%2.edf").arg(padding).arg(i, 4, 10, QLatin1Char('0')));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        files << path;
    }
    WorkerProcess worker;
    ASSERT_TRUE(worker.start());
    worker.write(initialConfig(files));
    ASSERT_TRUE(worker.waitForOutput(ack("pluginSpecificMessage")));
    worker.write(beginTime("2026-01-01T10:00:00"));
    // The provider cannot open empty files: its error is passed on.
    ASSERT_TRUE(worker.waitForOutput("Error: ", 30000)) << worker.output().right(500).toStdString();
    worker.closeInput();
    ASSERT_TRUE(worker.waitForExit(10000));
    const QString log = worker.log();
    EXPECT_FALSE(log.contains("dataset is initialized with file list: "));
    const QString head = "PluginEEGLoader::initializeDataSet - dataset is initialized in directories " + folder.path()
                         + " with file list: ";
    // About 144,000 bytes: two chunks of 450 names, then the (empty) rest.
    EXPECT_EQ(log.count(head), 3) << log.left(3000).toStdString();
    EXPECT_TRUE(log.contains(head + "\n")) << "the last line carries what is left: nothing";
    EXPECT_FALSE(log.contains(head + folder.path()));
}

TEST_F(LoaderThroughWorker, ProviderErrorsArePassedOn)
{
    // Different sampling rates: code 101 with the provider's text.
    const QString a = folder.filePath("a.edf");
    const QString b = folder.filePath("b.edf");
    ASSERT_TRUE(writeRecording(a, "01.01.26", "10.00.00", 20, 256));
    ASSERT_TRUE(writeRecording(b, "01.01.26", "10.00.20", 20, 200));
    registerFiles({a, b});
    WorkerProcess worker;
    run(worker, {a, b}, "2026-01-01T10:00:00", "Error: ");
    worker.collect(300);
    EXPECT_TRUE(blockBegins(worker.output()).isEmpty());
    EXPECT_TRUE(worker.output().endsWith(
        record({"Error: EEGLoader::initSourcesCore(): Files which should be loaded for this patient have different "
                "sampling rates. Consistency Check failed. File cannot be opened."})))
        << worker.output().toStdString();
}

TEST_F(LoaderThroughWorker, RecordingLongerThanTheLimitIsAFileReadingError)
{
    // Two short files eleven days apart: the data set is longer than the 10 days allowed.
    const QString a = folder.filePath("a.edf");
    const QString b = folder.filePath("b.edf");
    ASSERT_TRUE(writeRecording(a, "01.01.26", "10.00.00", 20));
    ASSERT_TRUE(writeRecording(b, "12.01.26", "10.00.00", 20));
    registerFiles({a, b});
    WorkerProcess worker;
    run(worker, {a, b}, "2026-01-01T10:00:00", "Error: fileReadingError: ");
    worker.collect(300);
    EXPECT_TRUE(worker.output().contains("Error: fileReadingError: The recording you try to open is longer than 10 days. "
                                         "This is too long to be displayed properly.;-;"))
        << worker.output().toStdString();
}

TEST(PluginEEGLoader, ProviderCodesBelow800AndTheBlockingOnesArePassedOn)
{
    PluginEEGLoader loader;
    QSignalSpy errors(&loader, SIGNAL(sig_sendError(QString)));
    vx::test::LogCapture log;
    loader.slot_sendError(101, 0, "rates differ");
    loader.slot_sendError(821, 0, "synthetic labels");
    loader.slot_sendError(820, 0, "already told");
    loader.slot_sendError(822, 0, "too long");
    loader.slot_sendError(100, 2, "for another consumer");
    loader.slot_sendError(100, 0, QString());
    ASSERT_EQ(errors.size(), 4);
    EXPECT_EQ(errors[0][0].toString(), "rates differ");
    EXPECT_EQ(errors[1][0].toString(), "fileReadingError: already told");
    EXPECT_EQ(errors[2][0].toString(), "fileReadingError: too long");
    EXPECT_EQ(errors[3][0].toString(),
              "fileReadingError: PluginEEGLoader::slot_sendError - the data provider reported error 100.");
}

TEST(PluginEEGLoader, BlockTimingAndEndTestWithoutAProvider)
{
    // Without init: the loader's own arithmetic on the provider's answers.
    PluginEEGLoader loader;
    QSignalSpy requests(&loader, SIGNAL(sig_getData(s_viewerparams, quint64)));
    QSignalSpy blocks(&loader, SIGNAL(sig_dataToPlugin(int, int, QByteArray)));
    vx::test::LogCapture log;
    using namespace boost::posix_time;
    const ptime start(boost::gregorian::date(2026, 1, 1), hours(11) + minutes(50));
    loader.blockDuration = milliseconds(10500); // only whole seconds count
    EXPECT_EQ(loader.loadNextDataChunk(), 0);   // remembered
    loader.slot_sendInitialData(ublas_matrix_fc(), Rational::Rational<int>(250, 1), s_channelSetup(), {}, start,
                                start + minutes(10), FileMontagesMap(), 0);
    EXPECT_EQ(loader.requestParams.numberOfSamples, 2500);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0][0].value<s_viewerparams>().isInitialized);
    ublas_matrix_fc block(2500, 2);
    for (size_t i = 0; i < block.size1(); ++i) {
        block(i, 0) = float(i);
        block(i, 1) = -float(i);
    }
    loader.slot_sendData(block, s_channelSetup(), {}, 0);
    EXPECT_EQ(loader.requestParams.startTime, start + seconds(10));
    ASSERT_EQ(blocks.size(), 1);
    EXPECT_EQ(blocks[0][0].toInt(), 2500);
    EXPECT_EQ(blocks[0][1].toInt(), 2);
    const QByteArray bytes = blocks[0][2].toByteArray();
    ASSERT_EQ(bytes.size(), 2500 * 2 * 4);
    const float* f = reinterpret_cast<const float*>(bytes.constData());
    EXPECT_EQ(f[2499], 2499.0f); // column-major: the first channel first
    EXPECT_EQ(f[2501], -1.0f);

    // Opening again without a reset: the requested begin is unset, so the data have ended.
    loader.initializeDataSet();
    EXPECT_EQ(loader.loadNextDataChunk(), 1);
    // The provider's reset answer clears the initialised state.
    loader.slot_resetFinished(0);
    EXPECT_FALSE(loader.dataSetInitialised);
}

namespace {

// The implant's rate: 207.03125 Hz, 32/6625 s per sample.
const Rational::Rational<int> ImplantRate(6625, 32);

} // namespace

TEST(PluginEEGLoader, BlockBeginsStayOnTheExactTimeOfTheSamplesPassed)
{
    // 250-s blocks of 51757 samples for a day, without a provider: each begin is the exact
    // time of the samples passed, truncated to whole microseconds, never a sum of truncated steps.
    PluginEEGLoader loader;
    vx::test::LogCapture log;
    using namespace boost::posix_time;
    const ptime start(boost::gregorian::date(2026, 1, 1), hours(10));
    loader.blockDuration = seconds(250);
    loader.slot_sendInitialData(ublas_matrix_fc(), ImplantRate, s_channelSetup(), {}, start, start + hours(24),
                                FileMontagesMap(), 0);
    ASSERT_EQ(loader.requestParams.numberOfSamples, 51757);
    for (qint64 block = 1; block <= 346; ++block) {
        loader.slot_sendData(ublas_matrix_fc(), s_channelSetup(), {}, 0);
        const qint64 micros = block * 51757 * 32 * 1000000 / 6625;
        ASSERT_EQ((loader.requestParams.startTime - start).total_microseconds(), micros) << block;
    }
}

// Reading ahead, without a provider: the provider's answers come in request order whenever
// they can, the calculation acknowledges one block at a time. Every depth asks for the same
// blocks as one block per acknowledgement (a begin equal to the data end still asks), keeps
// at most 1 + blocksAhead blocks unacknowledged (and reaches that), acknowledges each block
// with its own end and ends only with the last acknowledgement.
TEST(PluginEEGLoader, ReadingAheadAsksForTheSameBlocksAndEndsWithTheLastAcknowledgement)
{
    using namespace boost::posix_time;
    const ptime start(boost::gregorian::date(2026, 1, 1), hours(10));
    const ptime end = start + minutes(10);
    vx::test::LogCapture log;
    std::vector<ptime> plainRequests;
    for (const int ahead : {0, 1, 3}) {
        SCOPED_TRACE(ahead);
        PluginEEGLoader loader;
        loader.blockDuration = seconds(10);
        loader.blocksAhead = ahead;
        std::vector<ptime> requests; // block requests, in order
        std::deque<int> unanswered;
        QObject::connect(&loader, &PluginEEGLoader::sig_getData, [&](const s_viewerparams& p, quint64) {
            if (!p.isInitialized)
                return;
            requests.push_back(p.startTime);
            unanswered.push_back(int(requests.size()) - 1);
        });
        int passedOn = 0;
        QObject::connect(&loader, &PluginEEGLoader::sig_dataToPlugin, [&](int, int, const QByteArray&) { ++passedOn; });
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        loader.slot_sendInitialData(ublas_matrix_fc(), Rational::Rational<int>(250, 1), s_channelSetup(), {}, start, end,
                                    FileMontagesMap(), 0);
        int acknowledged = 0;
        int mostUnacknowledged = 0;
        int result = 0;
        while (result == 0 && acknowledged < 1000) {
            while (!unanswered.empty()) {
                unanswered.pop_front();
                loader.slot_sendData(ublas_matrix_fc(2500, 2), s_channelSetup(), {}, 0);
            }
            mostUnacknowledged = std::max(mostUnacknowledged, passedOn - acknowledged);
            ASSERT_GT(passedOn, acknowledged) << "nothing left to acknowledge";
            // The acknowledged block ends where the next one begins.
            EXPECT_EQ(loader.acknowledgedEnd(), start + seconds(10 * (acknowledged + 1))) << acknowledged;
            ++acknowledged;
            result = loader.loadNextDataChunk();
        }
        EXPECT_EQ(result, 1);
        EXPECT_EQ(acknowledged, 61);
        EXPECT_EQ(passedOn, 61);
        EXPECT_EQ(mostUnacknowledged, 1 + ahead);
        EXPECT_EQ(loader.requestParams.startTime, start + seconds(610));
        if (ahead == 0)
            plainRequests = requests;
        else
            EXPECT_EQ(requests, plainRequests);
    }
    ASSERT_EQ(plainRequests.size(), 61u);
    EXPECT_EQ(plainRequests.back(), end);
}

// A failure of the provider for the third block, with and without reading ahead: the first two
// blocks are passed on and acknowledged before the failure is passed on, nothing after the failed
// block reaches the calculation, and nothing more is asked for.
TEST(PluginEEGLoader, AFailureOfABlockReadAheadComesAfterTheBlocksBeforeIt)
{
    using namespace boost::posix_time;
    const ptime start(boost::gregorian::date(2026, 1, 1), hours(10));
    vx::test::LogCapture log;
    for (const int ahead : {0, 3}) {
        SCOPED_TRACE(ahead);
        PluginEEGLoader loader;
        loader.blockDuration = seconds(10);
        loader.blocksAhead = ahead;
        QStringList events;
        int requests = 0, answered = 0;
        QObject::connect(&loader, &PluginEEGLoader::sig_getData, [&](const s_viewerparams& p, quint64) {
            if (p.isInitialized)
                ++requests;
        });
        QObject::connect(&loader, &PluginEEGLoader::sig_dataToPlugin,
                         [&](int, int, const QByteArray&) { events << QStringLiteral("block"); });
        QObject::connect(&loader, &PluginEEGLoader::sig_sendError, [&](const QString& text) { events << text; });
        // The provider answers in order: the third request fails, the others bring a block.
        const auto answer = [&] {
            while (answered < requests) {
                if (++answered == 3)
                    loader.slot_sendError(101, 0, QStringLiteral("damaged"));
                else
                    loader.slot_sendData(ublas_matrix_fc(2500, 2), s_channelSetup(), {}, 0);
            }
        };
        ASSERT_EQ(loader.loadNextDataChunk(), 0);
        loader.slot_sendInitialData(ublas_matrix_fc(), Rational::Rational<int>(250, 1), s_channelSetup(), {}, start,
                                    start + minutes(10), FileMontagesMap(), 0);
        for (int ack = 0; ack < 2; ++ack) {
            answer();
            events << QStringLiteral("ack");
            EXPECT_EQ(loader.loadNextDataChunk(), 0);
        }
        answer();
        // Read ahead, both blocks come before the first acknowledgement; the failure always last.
        EXPECT_EQ(events.count(QStringLiteral("block")), 2);
        EXPECT_EQ(events.count(QStringLiteral("damaged")), 1);
        EXPECT_EQ(events.lastIndexOf(QStringLiteral("ack")), events.size() - 2);
        EXPECT_EQ(events.last(), QStringLiteral("damaged"));
        EXPECT_EQ(requests, ahead == 0 ? 3 : 4);
    }
}

// A day at the implant's rate through the loader and the process's provider in 250-s blocks:
// the blocks, laid end to end, are the recording as one read of the whole file gives it, with
// no sample doubled or dropped at a block's start.
TEST(PluginEEGLoader, ConsecutiveBlocksOfADayMatchOneReadOfTheWhole)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("day.edf");
    {
        // A ramp tells neighbouring samples apart: 67500 records of 1.28 s are 24 h.
        vx::fixture::EdfSpec spec =
            vx::fixture::rampSpec(vx::fixture::EdfKind::Edf, 2, vx::fixture::kImplantSamplesPerRecord, 67500);
        spec.recordDurationText = vx::fixture::kImplantRecordDurationText;
        spec.recordDurationTicks = vx::fixture::kImplantRecordTicks;
        spec.startDate = "01.01.26";
        spec.startTime = "10.00.00";
        QString error;
        const QByteArray bytes = vx::fixture::buildEdf(spec, error);
        ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
        ASSERT_TRUE(vx::fixture::writeFileBytes(path, bytes, error)) << error.toStdString();
    }
    const qint64 total = 67500 * qint64(vx::fixture::kImplantSamplesPerRecord);

    // The whole file in one read.
    dataif::MatrixInt32CM whole;
    dataif::GainVector gain, offset;
    {
        DataIF io;
        QString error, message;
        ASSERT_GE(io.openFile(path, gain, offset, error, message), 0) << error.toStdString();
        Rational::Rational<int> rate;
        ASSERT_EQ(io.getSamplesPerSecond(rate, error), 0);
        ASSERT_NEAR(rate.toDouble(), ImplantRate.toDouble(), 1e-4);
        whole.resize(size_t(total), 2, false);
        dataif::ReliabilityMatrix reliability(size_t(total), 2);
        ASSERT_EQ(io.getData(0, total, whole, reliability, error), total) << error.toStdString();
        io.closeFile(error);
    }
    ASSERT_EQ(gain.size(), 2u);

    PluginEEGLoader loader;
    ASSERT_TRUE(loader.init());
    ASSERT_TRUE(loader.reset());
    loader.files = QStringList{path};
    loader.blockDuration = boost::posix_time::seconds(250);
    loader.setDatabaseParameters(DBConnectionArgs(), -1, -1);

    QEventLoop loop;
    qint64 position = 0; // first sample of the next block
    int blocks = 0;
    int wrongBlocks = 0;
    QString failure;
    QObject::connect(&loader, &PluginEEGLoader::sig_sendError, &loop, [&](const QString& text) {
        failure = text;
        loop.quit();
    });
    QObject::connect(&loader, &PluginEEGLoader::sig_requestPluginExit, &loop, &QEventLoop::quit);
    QObject::connect(&loader, &PluginEEGLoader::sig_dataToPlugin, &loop,
                     [&](int samples, int channels, const QByteArray& bytes) {
                         ++blocks;
                         EXPECT_EQ(samples, 51757);
                         EXPECT_EQ(channels, 2);
                         const float* f = reinterpret_cast<const float*>(bytes.constData());
                         int wrong = 0;
                         for (int c = 0; c < channels && c < 2; ++c) {
                             const float g = gain[size_t(c)];
                             const float o = offset[size_t(c)];
                             for (qint64 j = 0; j < samples && position + j < total; ++j) {
                                 const float expected = float(whole(size_t(position + j), size_t(c))) * g + o;
                                 if (std::abs(f[c * samples + j] - expected) > 0.25f * std::abs(g))
                                     ++wrong;
                             }
                         }
                         if (wrong > 0 && ++wrongBlocks <= 5)
                             ADD_FAILURE() << "block " << blocks << " at sample " << position << ": " << wrong
                                           << " samples differ from the whole file's";
                         position += samples;
                         const int next = loader.loadNextDataChunk();
                         if (next != 0)
                             loop.quit();
                     });
    QTimer::singleShot(240000, &loop, [&] {
        failure = "no end of data within 240 s";
        loop.quit();
    });
    ASSERT_TRUE(loader.initializeDataSet());
    ASSERT_EQ(loader.loadNextDataChunk(), 0);
    loop.exec();
    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(wrongBlocks, 0);
    // Every sample was delivered: the last block reached the end of the file.
    EXPECT_EQ(blocks, int((total + 51756) / 51757));
    EXPECT_GE(position, total);
}
