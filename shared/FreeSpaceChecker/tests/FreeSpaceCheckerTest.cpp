/*
 * Drives FreeSpaceChecker with a fake volume reader and a recording exit function, so that limits,
 * messages, signals and lifetime can be tested without filling a disk or ending the test process.
 * Tests set freeBytes or ready and call startChecking again to force a check at once instead of
 * waiting for the timer. Boxes are observed through the captured log, signals through QSignalSpy.
 * The real process exit is tested apart, by running this executable again as a child.
 */
#include <freespacechecker/FreeSpaceChecker.h>

#include <platform/Folders.h>
#include <testsupport/LogCapture.h>

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr qint64 MB = 1024LL * 1024LL;
// Part of the critical message too, so finding it does not by itself prove a warning; the level or
// kCriticalText must tell the two apart.
const char* const kWarningText = "MB. Please free some space!";
const char* const kCriticalText = "will finish now.";

// Both hooks capture this and are process-wide, so they must not outlive the fixture; TearDown
// puts the defaults back.
class FreeSpaceCheckerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QApplication::setApplicationDisplayName(QStringLiteral("TestViewer"));
        FreeSpaceChecker::setVolumeReader([this](const QString& path) {
            ++reads;
            lastPath = path;
            FreeSpaceChecker::VolumeReading r;
            r.valid = true;
            r.ready = ready;
            r.bytesAvailable = freeBytes;
            return r;
        });
        // Returns instead of ending the process, so startChecking comes back after a critical box
        // and the code can be compared.
        FreeSpaceChecker::setExitFunction([this](int code) { exitCodes.append(code); });
    }

    void TearDown() override
    {
        // Stopped before the hooks are reset, so no check of this checker can reach the real
        // volume or std::exit.
        FreeSpaceChecker::stopChecking();
        FreeSpaceChecker::setVolumeReader({});
        FreeSpaceChecker::setExitFunction({});
    }

    // Starts at 10 GB, well above both limits, so a test that sets nothing sees no box and no
    // signal.
    qint64 freeBytes = 10 * 1024 * MB;
    bool ready = true;
    int reads = 0;
    QString lastPath;
    QList<int> exitCodes;
};

// One free-space value with the expected outcome in each mode: warning and critical for
// interactive mode, enoughSpace for signal mode.
struct Boundary
{
    qint64 freeBytes;
    bool warning;
    bool critical;
    bool enoughSpace;
};

TEST_F(FreeSpaceCheckerTest, LimitsAreExactInBothModes)
{
    // Each limit is tried exactly and one byte below. The limit itself still belongs to the better
    // side: 3221225472 gives no warning, and 1073741824 gives a warning but no critical box.
    const Boundary cases[] = {
        {FreeSpaceChecker::WarningLimitBytes, false, false, true},
        {FreeSpaceChecker::WarningLimitBytes - 1, true, false, false},
        {FreeSpaceChecker::CriticalLimitBytes, true, false, false},
        {FreeSpaceChecker::CriticalLimitBytes - 1, false, true, false},
    };
    for (const Boundary& c : cases) {
        SCOPED_TRACE(c.freeBytes);
        freeBytes = c.freeBytes;
        exitCodes.clear();
        {
            // Scoped to the interactive half, so each case looks at its own lines only.
            vx::test::LogCapture log;
            ASSERT_NE(FreeSpaceChecker::startChecking(nullptr, false), nullptr);
            EXPECT_EQ(log.contains(QString::fromLatin1(kWarningText), QtWarningMsg)
                          && !log.contains(QString::fromLatin1(kCriticalText)),
                      c.warning)
                << log.joined().toStdString();
            EXPECT_EQ(log.contains(QString::fromLatin1(kCriticalText), QtCriticalMsg), c.critical);
            EXPECT_EQ(exitCodes, c.critical ? QList<int>{-1} : QList<int>{});
        }
        // The signal half needs a new checker, whose delivery flags start at true.
        FreeSpaceChecker::stopChecking();

        FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
        QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
        QCoreApplication::processEvents();
        // The first check ran before the spy connected. A low state is therefore pending and
        // arrives once with processEvents; enough space equals the starting state and sends
        // nothing.
        EXPECT_EQ(spy.count(), c.enoughSpace ? 0 : 1);
        if (!c.enoughSpace && !spy.isEmpty()) {
            EXPECT_FALSE(spy.first().first().toBool());
        }
        // exitCodes was last cleared before the interactive half, so the single entry of the
        // critical case comes from there and signal mode added none.
        EXPECT_EQ(exitCodes.size(), c.critical ? 1 : 0) << "signal mode never ends the process";
        FreeSpaceChecker::stopChecking();
    }
}

TEST_F(FreeSpaceCheckerTest, MessagesNameTheProgramFolderAndDisplayName)
{
    vx::test::LogCapture log;
    // 2048 MB lies between the limits of 1024 and 3072 MB: warning range.
    freeBytes = 2048 * MB;
    FreeSpaceChecker::startChecking(nullptr, false);
    EXPECT_EQ(lastPath, vx::programFolder());
    EXPECT_TRUE(log.contains(QStringLiteral("TestViewer: Free space on drive where the application is located ('")
                                 + vx::programFolder() + QStringLiteral("') is below 3072 MB. Please free some space!"),
                             QtWarningMsg))
        << log.joined().toStdString();
    // The critical half starts with a new checker; the log goes on collecting, so the second text
    // is searched for in full.
    FreeSpaceChecker::stopChecking();

    freeBytes = 500 * MB;
    FreeSpaceChecker::startChecking(nullptr, false);
    EXPECT_TRUE(log.contains(QStringLiteral("') is below 1024 MB. Please free some space! TestViewer will finish now."),
                             QtCriticalMsg))
        << log.joined().toStdString();
    EXPECT_EQ(exitCodes, QList<int>{-1});
}

TEST_F(FreeSpaceCheckerTest, WarningOncePerLowSpaceEpisode)
{
    vx::test::LogCapture log;
    freeBytes = 2048 * MB;
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, false);
    FreeSpaceChecker::startChecking(nullptr, false);
    FreeSpaceChecker::startChecking(nullptr, false);
    // Three starts on one checker are three checks, but one episode.
    EXPECT_EQ(log.count(QString::fromLatin1(kWarningText)), 1);

    freeBytes = 3072 * MB; // enough again: ends the episode
    // 3072 MB is exactly the warning limit and thus enough. It resets the shown flag of the same
    // checker, so the next two low checks add one warning, making two in total.
    EXPECT_EQ(FreeSpaceChecker::startChecking(nullptr, false), checker);
    freeBytes = 2048 * MB;
    FreeSpaceChecker::startChecking(nullptr, false);
    FreeSpaceChecker::startChecking(nullptr, false);
    EXPECT_EQ(log.count(QString::fromLatin1(kWarningText)), 2);
    EXPECT_TRUE(exitCodes.isEmpty());
}

TEST_F(FreeSpaceCheckerTest, TimerChecksEveryMinute)
{
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
    EXPECT_EQ(checker->interval(), 60000);
    EXPECT_TRUE(checker->isActive());
    // The one read so far is the immediate check of startChecking, not a tick.
    EXPECT_EQ(reads, 1);
    // Changing the interval of a running QTimer restarts it with the new one. Reaching four reads
    // then takes three ticks, which proves that ticks lead to check().
    checker->setInterval(5);
    EXPECT_TRUE(QTest::qWaitFor([this] { return reads >= 4; }, 5000));
}

TEST_F(FreeSpaceCheckerTest, SignalModeEmitsEveryChangeOnce)
{
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    vx::test::LogCapture log;
    // Only crossings of 3072 MB count: 2048 sends false, 3072 sends true, 100 sends false. The
    // step from 2048 to 500 crosses just the critical limit, which signal mode does not report.
    const qint64 steps[] = {10 * 1024 * MB, 2048 * MB, 500 * MB, 2048 * MB, 3072 * MB, 5000 * MB, 100 * MB};
    for (const qint64 free : steps) {
        freeBytes = free;
        FreeSpaceChecker::startChecking(nullptr, true);
    }
    // Also runs the delivery queued when the spy connected; it finds both states equal and must
    // not add a fourth signal.
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 3);
    EXPECT_FALSE(spy.at(0).first().toBool());
    EXPECT_TRUE(spy.at(1).first().toBool());
    EXPECT_FALSE(spy.at(2).first().toBool());
    EXPECT_TRUE(exitCodes.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("Free space"))) << "signal mode shows nothing";
}

TEST_F(FreeSpaceCheckerTest, LowStateAtFirstCheckReachesLaterReceiverOnce)
{
    freeBytes = 2048 * MB;
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
    // The caller connects only after startChecking returned.
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    EXPECT_EQ(spy.count(), 0) << "delivered queued, not inside connect";
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.first().first().toBool());

    FreeSpaceChecker::startChecking(nullptr, true);
    QSignalSpy secondReceiver(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    // The low state was already delivered to the first spy, so a later receiver is not told of it;
    // it hears only the next change.
    EXPECT_EQ(secondReceiver.count(), 0);
}

TEST_F(FreeSpaceCheckerTest, ChangeUndoneBeforeAnyReceiverIsNotDelivered)
{
    freeBytes = 2048 * MB;
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
    freeBytes = 4096 * MB;
    FreeSpaceChecker::startChecking(nullptr, true);
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    QCoreApplication::processEvents();
    // The state went to false and back to true with nobody connected, so it equals what receivers
    // assume from the start.
    EXPECT_EQ(spy.count(), 0);
    freeBytes = 100 * MB;
    FreeSpaceChecker::startChecking(nullptr, true);
    // No event processing is needed here: with a receiver connected, report() emits inside
    // startChecking.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.first().first().toBool());
}

TEST_F(FreeSpaceCheckerTest, VolumeNotReadyOnlyLogs)
{
    freeBytes = 2048 * MB;
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(nullptr, true);
    QSignalSpy spy(checker, &FreeSpaceChecker::sig_sendFreeSpaceInfo);
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);

    vx::test::LogCapture log;
    ready = false;
    // Plenty of space is reported along with not ready; the number must be ignored, or the spy
    // would receive true.
    freeBytes = 10 * 1024 * MB;
    FreeSpaceChecker::startChecking(nullptr, true);
    FreeSpaceChecker::startChecking(nullptr, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 1);
    // One line for each of the two starts, so the error is logged in both modes.
    EXPECT_EQ(log.count(QStringLiteral("FreeSpaceChecker: Error by receiving disk information about root path: ")
                        + vx::programFolder()),
              2);
    EXPECT_TRUE(log.contains(QStringLiteral("root path"), QtCriticalMsg));

    // The state was kept: the space being back is a change.
    ready = true;
    FreeSpaceChecker::startChecking(nullptr, true);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy.at(1).first().toBool());
}

TEST_F(FreeSpaceCheckerTest, SecondStartSwitchesModeOfSameChecker)
{
    QWidget parent;
    freeBytes = 2048 * MB;
    vx::test::LogCapture log;
    FreeSpaceChecker* checker = FreeSpaceChecker::startChecking(&parent, true);
    // The widget owns the checker, and the second start with a null parent must not change that.
    EXPECT_EQ(checker->parent(), &parent);
    EXPECT_EQ(log.count(QString::fromLatin1(kWarningText)), 0);

    EXPECT_EQ(FreeSpaceChecker::startChecking(nullptr, false), checker);
    EXPECT_EQ(checker->parent(), &parent);
    // The low space was already known in signal mode, yet the warning appears, because signal mode
    // does not mark it as shown.
    EXPECT_EQ(log.count(QString::fromLatin1(kWarningText)), 1);
}

TEST_F(FreeSpaceCheckerTest, StopDeletesAndNextStartCreatesNew)
{
    // A QPointer turns null when its object is destroyed, so it proves the deletion without
    // touching the freed object.
    QPointer<FreeSpaceChecker> first = FreeSpaceChecker::startChecking(nullptr, true);
    FreeSpaceChecker::stopChecking();
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(FreeSpaceChecker::instance(), nullptr);
    FreeSpaceChecker* second = FreeSpaceChecker::startChecking(nullptr, true);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(FreeSpaceChecker::instance(), second);

    // A checker deleted with its parent leaves no dangling process-wide pointer.
    FreeSpaceChecker::stopChecking();
    {
        QWidget parent;
        FreeSpaceChecker::startChecking(&parent, true);
    }
    EXPECT_EQ(FreeSpaceChecker::instance(), nullptr);
}

// Gate between the two tests below: the parent sets it for the child, and without it the child
// test skips itself.
const char* const kChildVariable = "VX_FREESPACE_CRITICAL_CHILD";

// Run only as the child of CriticalSpaceEndsProcessWithMinusOne.
TEST(FreeSpaceCheckerChild, CriticalSpaceAtStart)
{
    // In an ordinary run this test would end the whole test program, hence the skip.
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs only as a child process";
    FreeSpaceChecker::setVolumeReader([](const QString&) {
        FreeSpaceChecker::VolumeReading r;
        r.valid = r.ready = true;
        r.bytesAvailable = 500 * MB;
        return r;
    });
    // Outside the fixture no exit function is set, so 500 MB must lead to the real std::exit(-1).
    // Reaching the next line is a failure.
    FreeSpaceChecker::startChecking(nullptr, false);
    ADD_FAILURE() << "startChecking returned after the critical box";
}

TEST(FreeSpaceCheckerProcess, CriticalSpaceEndsProcessWithMinusOne)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Runs this same executable, with the filter limiting it to the one child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=FreeSpaceCheckerChild.CriticalSpaceAtStart")});
    ASSERT_TRUE(child.waitForFinished(30000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    // A crash would also end the child, so a normal exit is demanded besides the code; the
    // critical text in the output shows that the box was reached first.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 255) << output.toStdString(); // -1 in the low 8 bits
    EXPECT_TRUE(output.contains("will finish now.")) << output.toStdString();
}

} // namespace
