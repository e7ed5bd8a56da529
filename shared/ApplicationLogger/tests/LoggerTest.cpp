#include <applicationlogger/Logger.h>

#include <testsupport/DaysSince.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <vector>

Q_LOGGING_CATEGORY(lcLoggerTest, "vx.loggertest")

namespace {

// Each test writes into a file of its own and leaves the Qt handler as it found it.
class LoggerTest : public ::testing::Test
{
protected:
    void SetUp() override { previous = qInstallMessageHandler(nullptr); qInstallMessageHandler(previous); }
    void TearDown() override
    {
        for (QFile* file : files)
            Logger::instance().releaseDevice(*file);
        qInstallMessageHandler(previous);
        qDeleteAll(files);
    }

    QFile& logTo(const QString& name)
    {
        files.push_back(new QFile(dir.filePath(name)));
        EXPECT_TRUE(Logger::instance().redirectDebugOutput(*files.back()));
        return *files.back();
    }

    QString content(const QString& path) const { return QString::fromUtf8(vx::test::readFile(path)); }

    QTemporaryDir dir;
    std::vector<QFile*> files;
    QtMessageHandler previous = nullptr;
};

// Header of one entry: local time, level word, optional category, source file and line.
const QString kHeader = QStringLiteral(
    R"(\d{4}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} %1: .*LoggerTest\.cpp:\d+)");

QRegularExpression entry(const QString& level, const QString& text)
{
    return QRegularExpression(QStringLiteral("^") + kHeader.arg(level) + QStringLiteral("\n")
                              + QRegularExpression::escape(text) + QStringLiteral("\n\n"));
}

} // namespace

TEST_F(LoggerTest, EntriesFollowThePatternAndDebugIsDropped)
{
    QFile& file = logTo(QStringLiteral("pattern.log"));
    qDebug("pattern-debug");
    qCDebug(lcLoggerTest, "pattern-category-debug");
    qInfo("pattern-info");
    qWarning("pattern-warning ü");
    qCritical("pattern-critical");
    qCWarning(lcLoggerTest, "pattern-category");
    const QString text = content(file.fileName());
    EXPECT_FALSE(text.contains(QStringLiteral("debug"))) << text.toStdString();
    const QStringList entries = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 4) << text.toStdString();
    const struct
    {
        const char* level;
        const char* text;
    } expected[] = {{"INFO", "pattern-info"},
                    {"WARNING", "pattern-warning ü"},
                    {"CRITICAL", "pattern-critical"},
                    {"WARNING\\(vx\\.loggertest\\)", "pattern-category"}};
    for (int i = 0; i < 4; ++i) {
        const QString one = entries[i] + QStringLiteral("\n\n");
        EXPECT_TRUE(entry(QLatin1String(expected[i].level), QString::fromUtf8(expected[i].text)).match(one).hasMatch())
            << one.toStdString();
    }
    EXPECT_TRUE(text.endsWith(QStringLiteral("\n\n")));
}

TEST_F(LoggerTest, EntriesNameTheSourceFileRelativeToTheSourceTree)
{
    QFile& file = logTo(QStringLiteral("relative.log"));
    qWarning("relative-path");
    const QString text = content(file.fileName());
    const QRegularExpression header(QStringLiteral(R"(WARNING: (\S+):\d+\nrelative-path)"));
    const QRegularExpressionMatch match = header.match(text);
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_EQ(match.captured(1).toStdString(), "shared/ApplicationLogger/tests/LoggerTest.cpp");
}

// Run only by MonthIsEnglishUnderAnyLocale, in a child process with a German locale.
TEST_F(LoggerTest, DISABLED_ChildWritesOneEntry)
{
    const QString path = qEnvironmentVariable("VX_LOGGER_CHILD_FILE");
    if (path.isEmpty())
        GTEST_SKIP() << "only run as a child process";
    QFile file(path);
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(file));
    qWarning("child-entry");
    Logger::instance().releaseDevice(file);
}

TEST_F(LoggerTest, MonthIsEnglishUnderAnyLocale)
{
    const QString path = dir.filePath(QStringLiteral("locale.log"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VX_LOGGER_CHILD_FILE"), path);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    child.setProcessEnvironment(env);
    const QDate before = QDate::currentDate();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=LoggerTest.DISABLED_ChildWritesOneEntry"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(30000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    const QString text = content(path);
    bool english = false;
    for (const QDate& day : vx::test::daysSince(before))
        english = english || text.startsWith(QLocale::c().toString(day, QStringLiteral("yyyy-MMM-")));
    EXPECT_TRUE(english) << text.toStdString();
    EXPECT_TRUE(entry(QStringLiteral("WARNING"), QStringLiteral("child-entry")).match(text).hasMatch()) << text.toStdString();
}

TEST_F(LoggerTest, RepetitionsAreFoldedIntoOneSummary)
{
    QFile& file = logTo(QStringLiteral("repeat.log"));
    for (int i = 0; i < 5; ++i)
        qWarning("repeat-same");
    qCritical("repeat-same"); // another level and line, same text: still a repetition
    qInfo("repeat-other");
    const QString text = content(file.fileName());
    const QStringList entries = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 3) << text.toStdString();
    EXPECT_TRUE(entry(QStringLiteral("WARNING"), QStringLiteral("repeat-same")).match(entries[0] + "\n\n").hasMatch());
    // The summary repeats the first entry's header line, time included.
    const QString firstHeader = entries[0].section(QLatin1Char('\n'), 0, 0);
    EXPECT_EQ(entries[1], firstHeader + QStringLiteral("\nLast message repeated 5 times(s)"));
    EXPECT_TRUE(entry(QStringLiteral("INFO"), QStringLiteral("repeat-other")).match(entries[2] + "\n\n").hasMatch());
}

// The clock moves on while an entry is made: the summary still carries its entry's header,
// also when a millisecond ends in between (many rounds, so that some do).
TEST_F(LoggerTest, SummaryHeaderIsThatOfItsEntryToTheMillisecond)
{
    QFile& file = logTo(QStringLiteral("repeat-rounds.log"));
    constexpr int kRounds = 2000;
    for (int i = 0; i < kRounds; ++i) {
        qWarning("round %d", i);
        qWarning("round %d", i);
    }
    qInfo("rounds-end");
    const QStringList entries = content(file.fileName()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 2 * kRounds + 1);
    for (int i = 0; i < kRounds; ++i) {
        const QString header = entries[2 * i].section(QLatin1Char('\n'), 0, 0);
        ASSERT_EQ(entries[2 * i + 1], header + QStringLiteral("\nLast message repeated 1 times(s)")) << "round " << i;
    }
}

TEST_F(LoggerTest, ContinuesInANewFileBeyondTheSizeLimit)
{
    QFile& first = logTo(QStringLiteral("App_2.2.0_build_abc_20200101T000000.log"));
    qWarning("continuation-start");
    // Fill the file to exactly the limit: it is still written.
    ASSERT_GT(first.write(QByteArray(int(Logger::kContinuationSize - first.size()), 'x')), 0);
    ASSERT_TRUE(first.flush());
    ASSERT_EQ(first.size(), Logger::kContinuationSize);
    qWarning("continuation-at-limit");
    EXPECT_TRUE(content(first.fileName()).endsWith(QStringLiteral("continuation-at-limit\n\n")));
    EXPECT_EQ(Logger::instance().currentFileName(), first.fileName());

    // Beyond the limit the next message goes into a continuation file.
    qWarning("continuation-next");
    const QString second = Logger::instance().currentFileName();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(dir.filePath(QStringLiteral("App_2.2.0_build_abc_")))
                                   + QStringLiteral(R"(\d{8}T\d{6}\.log$)"))
                    .match(second)
                    .hasMatch())
        << second.toStdString();
    EXPECT_TRUE(content(second).contains(QStringLiteral("continuation-next")));
    EXPECT_FALSE(content(first.fileName()).contains(QStringLiteral("continuation-next")));
    EXPECT_TRUE(first.isOpen()); // the first file belongs to its owner

    // A second continuation within the same second gets a name of its own; nothing is mixed.
    qWarning("%s", QByteArray(int(Logger::kContinuationSize), 'y').constData());
    qWarning("continuation-third");
    const QString third = Logger::instance().currentFileName();
    EXPECT_NE(third, second);
    EXPECT_TRUE(third.startsWith(dir.filePath(QStringLiteral("App_2.2.0_build_abc_")))) << third.toStdString();
    EXPECT_FALSE(third.contains(QStringLiteral("App_2.2.0_build_abc_2020")));
    EXPECT_TRUE(content(third).contains(QStringLiteral("continuation-third")));
    EXPECT_FALSE(content(second).contains(QStringLiteral("continuation-third")));
    qWarning("continuation-end");
}

TEST_F(LoggerTest, ContinuationNeverTakesOverAnExistingFile)
{
    QFile& first = logTo(QStringLiteral("Svc_1_build_x_20200101T000000.log"));
    qWarning("takeover-start");
    // Occupy the continuation names of this second and the next.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList foreign;
    for (int s = 0; s <= 1; ++s) {
        const QString name = dir.filePath(QStringLiteral("Svc_1_build_x_") + now.addSecs(s).toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log"));
        ASSERT_TRUE(vx::test::writeFile(name, "foreign content\n"));
        foreign << name;
    }
    ASSERT_GT(first.write(QByteArray(int(Logger::kContinuationSize + 1), 'x')), 0);
    ASSERT_TRUE(first.flush());
    qWarning("takeover-next");
    const QString next = Logger::instance().currentFileName();
    EXPECT_FALSE(foreign.contains(next)) << next.toStdString();
    EXPECT_TRUE(content(next).contains(QStringLiteral("takeover-next")));
    for (const QString& name : foreign)
        EXPECT_EQ(vx::test::readFile(name), QByteArray("foreign content\n"));
    qWarning("takeover-end");
}

TEST_F(LoggerTest, ContinuationOfANameWithoutUnderscoreStaysInItsFolder)
{
    // The "_" of a folder name must not decide where the continuation goes.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("my_data/Log")));
    QFile& first = logTo(QStringLiteral("my_data/Log/run.log"));
    qWarning("plain-start");
    ASSERT_GT(first.write(QByteArray(int(Logger::kContinuationSize + 1), 'x')), 0);
    ASSERT_TRUE(first.flush());
    qWarning("plain-next");
    const QString next = Logger::instance().currentFileName();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(dir.filePath(QStringLiteral("my_data/Log/run_")))
                                   + QStringLiteral(R"(\d{8}T\d{6}(-\d+)?\.log$)"))
                    .match(next)
                    .hasMatch())
        << next.toStdString();
    EXPECT_TRUE(content(next).contains(QStringLiteral("plain-next")));
    qWarning("plain-end");
}

TEST_F(LoggerTest, FailedContinuationNeverCrashes)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("gone")));
    QFile& first = logTo(QStringLiteral("gone/Cut_1_build_x_20200101T000000.log"));
    qWarning("cut-start");
    ASSERT_GT(first.write(QByteArray(int(Logger::kContinuationSize + 1), 'x')), 0);
    ASSERT_TRUE(first.flush());
    qWarning("cut-own-file"); // now writing a continuation of the logger's own
    const QString own = Logger::instance().currentFileName();
    ASSERT_NE(own, first.fileName());

    // The folder vanishes: the first file's continuation cannot be made either way.
    ASSERT_TRUE(QDir(dir.filePath(QStringLiteral("gone"))).removeRecursively());
    qWarning("%s", QByteArray(int(Logger::kContinuationSize), 'y').constData());
    qWarning("cut-after-removal"); // own continuation closed, no new one: Qt's default output
    EXPECT_TRUE(Logger::instance().currentFileName().isEmpty());
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(current);
    EXPECT_NE(current, loggerMessageHandler);
}

TEST_F(LoggerTest, FailedRedirectKeepsTheCurrentFile)
{
    QFile& file = logTo(QStringLiteral("keep.log"));
    QFile missing(dir.filePath(QStringLiteral("no/such/folder/x.log")));
    {
        vx::test::LogCapture log;
        EXPECT_FALSE(Logger::instance().redirectDebugOutput(missing));
        EXPECT_TRUE(log.contains(QStringLiteral("Error opening log file. All debug output redirected to console."), QtCriticalMsg));
    }
    qInstallMessageHandler(loggerMessageHandler); // the capture put its predecessor back
    qWarning("keep-after-failure");
    EXPECT_TRUE(content(file.fileName()).contains(QStringLiteral("keep-after-failure")));
}

TEST_F(LoggerTest, EntriesOfThreadsNeverInterleave)
{
    QFile& file = logTo(QStringLiteral("threads.log"));
    constexpr int kThreads = 4;
    constexpr int kMessages = 300;
    std::vector<QThread*> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.push_back(QThread::create([t] {
            for (int i = 0; i < kMessages; ++i)
                qWarning("thread %d message %d %s", t, i, "with some more text to make the entry longer");
        }));
        threads.back()->start();
    }
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    qInfo("threads-end");
    const QStringList entries = content(file.fileName()).split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), kThreads * kMessages + 1);
    const QRegularExpression one(QStringLiteral("^") + kHeader.arg(QStringLiteral("(WARNING|INFO)"))
                                 + QStringLiteral(R"(\n(thread \d message \d+ with some more text to make the entry longer|threads-end)$)"));
    for (const QString& e : entries)
        ASSERT_TRUE(one.match(e).hasMatch()) << e.toStdString();
}

TEST_F(LoggerTest, FatalMessageIsWrittenBeforeTheAbort)
{
    const QString path = dir.filePath(QStringLiteral("fatal.log"));
    ::testing::FLAGS_gtest_death_test_style = "fast";
    EXPECT_DEATH(
        {
            QFile file(path);
            Logger::instance().redirectDebugOutput(file);
            qWarning("fatal-before");
            qFatal("fatal-message");
        },
        "");
    const QString text = content(path);
    EXPECT_TRUE(text.contains(QStringLiteral("fatal-before"))) << text.toStdString();
    EXPECT_TRUE(QRegularExpression(kHeader.arg(QStringLiteral("FATAL")) + QStringLiteral("\nfatal-message\n\n$"))
                    .match(text)
                    .hasMatch())
        << text.toStdString();
}
