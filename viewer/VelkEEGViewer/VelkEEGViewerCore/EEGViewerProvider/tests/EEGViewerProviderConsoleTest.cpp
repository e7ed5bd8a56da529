// The provider as a console program uses it: QCoreApplication, no display, the provider in
// its "DataProvider" thread, a consumer in the main thread, only queued string-based
// connections between them.

#include "RecordingFixtures.h"

#include <eegviewerprovider/EEGViewerProvider.h>

#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

using namespace vx::test;
namespace pt = boost::posix_time;

// Collects the provider's answers, whatever their kind, in one list in the order they arrive. The
// test can therefore check the sequence across different signals, which one list for each signal
// would not show.
class Consumer : public QObject
{
    Q_OBJECT

public:
    struct Answer
    {
        QString kind;
        // Stays -1 for errors and resets, which carry no matrix, so an empty data block with 0
        // rows can be told apart from them.
        int rows = -1;
        int code = 0;
        quint64 plotID = 0;
        float first = 0;
        QString text;
    };
    QList<Answer> answers;

signals:
    void sig_getData(s_viewerparams params, quint64 plotID);
    void sig_reset(quint64 plotID);

public slots:
    void slot_sendInitialData(ublas_matrix_fc data, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>,
                              boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64 plotID)
    {
        // An empty matrix has no element (0, 0), so the first value is read only when there is at
        // least one row.
        answers.append({"initial", static_cast<int>(data.size1()), 0, plotID, data.size1() ? data(0, 0) : 0.0f, {}});
    }
    void slot_sendData(ublas_matrix_fc data, s_channelSetup, std::vector<ElecType>, quint64 plotID)
    {
        answers.append({"data", static_cast<int>(data.size1()), 0, plotID, data.size1() ? data(0, 0) : 0.0f, {}});
    }
    void slot_sendError(int code, quint64 plotID, QString text)
    {
        answers.append({"error", -1, code, plotID, 0.0f, text});
    }
    void slot_resetFinished(quint64 plotID) { answers.append({"reset", -1, 0, plotID, 0.0f, {}}); }
};

namespace {

// Runs the main thread's event loop until the condition holds or the time is up. The consumer's
// queued slots run in this thread, so without processEvents no answer would ever reach the list.
// The condition is checked once more at the end, so an answer delivered in the last pass still
// counts.
bool waitFor(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class ProviderThread : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // instance() is the static function inherited from QCoreApplication, so the class name of
        // the object shows which application type is really running.
        ASSERT_EQ(QGuiApplication::instance()->metaObject()->className(), QByteArray("QCoreApplication"));
        thread.setObjectName("DataProvider");
        // Queued slots run in the thread the receiver lives in, so the move makes the provider
        // handle its requests in the worker.
        provider.moveToThread(&thread);
        thread.start();
        const char* connections[][2] = {
            {SIGNAL(sig_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64)),
             SLOT(slot_sendInitialData(ublas_matrix_fc, Rational::Rational<int>, s_channelSetup, std::vector<ElecType>, boost::posix_time::ptime, boost::posix_time::ptime, FileMontagesMap, quint64))},
            {SIGNAL(sig_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64)),
             SLOT(slot_sendData(ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64))},
            {SIGNAL(sig_sendError(int, quint64, QString)), SLOT(slot_sendError(int, quint64, QString))},
            {SIGNAL(sig_resetFinished(quint64)), SLOT(slot_resetFinished(quint64))},
        };
        // String-based connections are checked at run time: a signature that does not match, or a
        // queued argument type that is not registered, makes connect return false. The signal text
        // is printed to show which pair failed.
        for (const auto& c : connections)
            ASSERT_TRUE(QObject::connect(&provider, c[0], &consumer, c[1], Qt::QueuedConnection)) << c[0];
        ASSERT_TRUE(QObject::connect(&consumer, SIGNAL(sig_getData(s_viewerparams, quint64)), &provider,
                                     SLOT(slot_getData(s_viewerparams, quint64)), Qt::QueuedConnection));
        ASSERT_TRUE(QObject::connect(&consumer, SIGNAL(sig_reset(quint64)), &provider, SLOT(slot_reset(quint64)),
                                     Qt::QueuedConnection));
        // Where the provider's answers are made.
        QObject::connect(&provider, &EEGViewerProvider::sig_sendData, &provider,
                         [this](ublas_matrix_fc, s_channelSetup, std::vector<ElecType>, quint64) {
                             // The direct connection runs this lambda in the thread that emits the
                             // signal, so the name recorded is that of the thread producing the
                             // data.
                             answerThread = QThread::currentThread()->objectName();
                         },
                         Qt::DirectConnection);
    }
    void TearDown() override
    {
        QObject::disconnect(&provider, nullptr, &consumer, nullptr);
        QObject::disconnect(&provider, &EEGViewerProvider::sig_sendData, &provider, nullptr);
        QThread* main = QCoreApplication::instance()->thread();
        // An object can be pushed to another thread only from the thread it lives in, so the move
        // is made inside the worker. The call blocks until that is done and needs the worker's
        // event loop, so it must come before quit().
        QMetaObject::invokeMethod(&provider, [this, main] { provider.moveToThread(main); }, Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
        provider.clear();
    }
    void request(const s_viewerparams& p, quint64 plot) { emit consumer.sig_getData(p, plot); }

    TempDataFolder folder;
    // One object for the whole process: it outlives the fixture, so TearDown has to bring it back
    // to the main thread and clear it.
    EEGViewerProvider& provider = Singleton<EEGViewerProvider>::instance();
    QThread thread;
    Consumer consumer;
    QString answerThread;
};

TEST_F(ProviderThread, InitialRequestPagesResetAndErrorsByQueuedConnections)
{
    const QString file = folder.filePath("a.edf");
    ASSERT_TRUE(writeEdf(file, EdfOptions()));

    s_viewerparams initial;
    initial.files = QStringList{file};
    initial.numberOfSamples = -1;
    request(initial, 0);
    ASSERT_TRUE(waitFor([&] { return consumer.answers.size() == 1; }));
    EXPECT_EQ(consumer.answers[0].kind, "initial");
    // Asking for -1 samples gives the default first block: 5 s at 256 Hz are 1280 rows.
    EXPECT_EQ(consumer.answers[0].rows, 1280);

    // Three pages in a row: served one at a time in arrival order.
    for (int i = 0; i < 3; ++i) {
        s_viewerparams p;
        p.isInitialized = true;
        // The starts are 2 s apart, which is 512 samples at 256 Hz, so the pages begin at samples
        // 0, 512 and 1024 and join without a gap.
        p.startTime = at(22, 0, 2 * i);
        p.numberOfSamples = 512;
        request(p, 0);
    }
    ASSERT_TRUE(waitFor([&] { return consumer.answers.size() == 4; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(consumer.answers[1 + i].kind, "data");
        EXPECT_EQ(consumer.answers[1 + i].rows, 512);
        EXPECT_NEAR(consumer.answers[1 + i].first, physicalValue(1, 0, 512 * i), 1e-3);
    }
    EXPECT_EQ(answerThread, "DataProvider");

    // The reset and the page after it are queued to the same receiver, so they are handled in this
    // order. The page then finds no recording and is answered with 0 rows, not with an error.
    emit consumer.sig_reset(0);
    s_viewerparams p;
    p.isInitialized = true;
    p.startTime = at(22, 0, 1);
    p.numberOfSamples = 256;
    request(p, 0);
    ASSERT_TRUE(waitFor([&] { return consumer.answers.size() == 6; }));
    EXPECT_EQ(consumer.answers[4].kind, "reset");
    EXPECT_EQ(consumer.answers[5].kind, "data");
    EXPECT_EQ(consumer.answers[5].rows, 0);

    s_viewerparams missing;
    missing.files = QStringList{folder.filePath("missing.edf")};
    missing.numberOfSamples = -1;
    // A failed opening must not block the next one: the missing file gives error 820 and the good
    // file right behind it still gives initial data, both under plot 42.
    request(missing, 42);
    request(initial, 42);
    ASSERT_TRUE(waitFor([&] { return consumer.answers.size() == 8; }));
    EXPECT_EQ(consumer.answers[6].kind, "error");
    EXPECT_EQ(consumer.answers[6].code, 820);
    EXPECT_EQ(consumer.answers[6].plotID, 42u);
    EXPECT_EQ(consumer.answers[7].kind, "initial");
    EXPECT_EQ(consumer.answers[7].plotID, 42u);
}

} // namespace

int main(int argc, char** argv)
{
    // The variables are removed before the application object exists, so the whole run has no
    // display to connect to.
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    vx::test::TempDataFolder processFolder;
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "EEGViewerProviderConsoleTest.moc"
