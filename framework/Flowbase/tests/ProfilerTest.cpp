/*
 * Checks how the profiler is switched on, how durations gather in a tree of tasks addressed by
 * paths such as "A/b/c", and what the written report contains. Recording and reporting both depend
 * on the active state, which comes from the command line or from setActive. The command line case
 * needs a process of its own, so the test program starts itself again with a filter for a single
 * test.
 */
#include <flowbase/Profiler.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

using boost::posix_time::milliseconds;

// Child side of CommandLineSwitchesItOn: a profiler made in a process started with the
// arguments under test writes its report at once.
TEST(Profiler, ChildWritesReport)
{
    // In a normal run the variable is absent and the test is skipped; runChild sets it for the
    // child.
    if (qEnvironmentVariableIsEmpty("VX_PROFILER_CHILD"))
        GTEST_SKIP() << "runs only as the child of CommandLineSwitchesItOn";
    Profiler p;
    p.addDuration(QStringLiteral("T"), milliseconds(1));
    EXPECT_EQ(p.writeReport(), 0);
}

TEST(Profiler, CommandLineSwitchesItOn)
{
    vx::test::TempDataFolder tmp;
    const QString report = tmp.filePath(QStringLiteral("run.log"));
    // Runs this same program as a child and returns its combined output. The working folder is the
    // temporary one, so a report with a relative name would land there and be noticed. The lambda
    // returns a value, so it uses EXPECT: a failing ASSERT does a plain return, which compiles
    // only in void functions.
    auto runChild = [&](const QStringList& extra) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VX_PROFILER_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setWorkingDirectory(tmp.root());
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--gtest_filter=Profiler.ChildWritesReport")} + extra);
        EXPECT_TRUE(child.waitForFinished(20000));
        return QString::fromUtf8(child.readAllStandardOutput() + child.readAllStandardError());
    };
    // The switch is found in upper and in lower case, and the word after it is the report file.
    runChild({QStringLiteral("PROFILER"), report});
    EXPECT_TRUE(QFile::exists(report));
    // Without a file name the child prints the complaint and leaves no Profiler.log.
    const QString out = runChild({QStringLiteral("profiler")});
    EXPECT_TRUE(out.contains(QStringLiteral("a file name must be specified after command line argument PROFILER")))
            << out.toStdString();
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("Profiler.log"))));
}

TEST(Profiler, RecordsATreeOnlyWhileActive)
{
    Profiler p;
    // Dropped, not kept for later: activating the profiler afterwards does not bring it back.
    p.addDuration(QStringLiteral("A"), milliseconds(5));
    EXPECT_TRUE(p.durationsMs(QStringLiteral("A")).empty());
    p.setActive();
    p.addDuration(QStringLiteral("A"), QStringLiteral("b"), milliseconds(10));
    p.addDuration(QStringLiteral("A"), QStringLiteral("b"), milliseconds(20));
    // The 31 ms belong to c alone; the list of its parent b stays at 10 and 20.
    p.addDuration(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"), milliseconds(31));
    EXPECT_EQ(p.durationsMs(QStringLiteral("A/b")), (std::vector<int>{10, 20}));
    EXPECT_EQ(p.totalDuration(QStringLiteral("A/b/c")), milliseconds(31));
    // An intermediate node created on the way keeps an empty name.
    EXPECT_TRUE(p.getTaskWholeRun().subTasks.at(QStringLiteral("A")).name.isEmpty());
    // Stops recording but keeps what was gathered so far.
    p.setInactive();
    p.addDuration(QStringLiteral("A"), QStringLiteral("b"), milliseconds(40));
    EXPECT_EQ(p.durationsMs(QStringLiteral("A/b")).size(), 2u);
}

TEST(Profiler, NodeFoundOnceAddsAsItsPath)
{
    Profiler p;
    p.setActive();
    // Makes the missing nodes on the path and gives a pointer for repeated use without searching
    // again. It must stay valid while other tasks are added, as it is used after that here.
    ProfilerTask* leaf = p.taskNode({QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")});
    ProfilerTask* mid = p.taskNode({QStringLiteral("A"), QStringLiteral("b")});
    ASSERT_NE(leaf, nullptr);
    p.addDuration(leaf, milliseconds(7));
    p.addDuration(QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c"), milliseconds(3));
    p.addDuration(mid, milliseconds(12));
    // Adding by pointer and by path ends in the same node, in call order.
    EXPECT_EQ(p.durationsMs(QStringLiteral("A/b/c")), (std::vector<int>{7, 3}));
    // Only b's own 12 ms; the 10 ms of its child c are not added in.
    EXPECT_EQ(p.totalDuration(QStringLiteral("A/b")), milliseconds(12));
    EXPECT_EQ(leaf->name, QStringLiteral("c"));
    EXPECT_TRUE(p.getTaskWholeRun().subTasks.at(QStringLiteral("A")).name.isEmpty());
    p.setInactive();
    p.addDuration(leaf, milliseconds(40));
    p.addDuration(nullptr, milliseconds(40));
    EXPECT_EQ(p.durationsMs(QStringLiteral("A/b/c")).size(), 2u);
}

TEST(Profiler, ReportSortsChildrenAndPrintsShares)
{
    vx::test::TempDataFolder tmp;
    Profiler p;
    p.setFileName(tmp.filePath(QStringLiteral("run.log")));
    p.setActive();
    // The shares are relative to the parent's own 40 ms: 30/40 = 75 % and 10/40 = 25 %.
    p.addDuration(QStringLiteral("Parent"), milliseconds(40));
    p.addDuration(QStringLiteral("Parent"), QStringLiteral("small"), milliseconds(10));
    p.addDuration(QStringLiteral("Parent"), QStringLiteral("large"), milliseconds(30));
    // Three pieces: (10 + 20 + 31) / 3 = 20.3333, so the average is not cut to whole milliseconds.
    p.addDuration(QStringLiteral("Avg"), milliseconds(10));
    p.addDuration(QStringLiteral("Avg"), milliseconds(20));
    p.addDuration(QStringLiteral("Avg"), milliseconds(31));
    ASSERT_EQ(p.writeReport(), 0);
    const QString text = QString::fromUtf8(vx::test::readFile(p.getFileName()));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Start time: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nEnd time: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nTotal profiling duration: ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ave-Piece=20.3333 (N=3)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\t75 % ( 00:00:00.030000 ) Ave-Piece=30 (N=1)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\t25 % ( 00:00:00.010000 ) Ave-Piece=10 (N=1)")));
    // The longer task is printed first although it was recorded second.
    EXPECT_LT(text.indexOf(QStringLiteral("Task large")), text.indexOf(QStringLiteral("Task small")));

    vx::test::LogCapture log;
    // The folder does not exist and is not created, so opening the file fails.
    p.setFileName(tmp.filePath(QStringLiteral("missing/folder/run.log")));
    EXPECT_EQ(p.writeReport(), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to open file for profiling."), QtCriticalMsg));
}

TEST(Profiler, InactiveWritesNothing)
{
    vx::test::TempDataFolder tmp;
    Profiler p;
    EXPECT_FALSE(p.isActive()); // the test program has no "profiler" argument
    p.setFileName(tmp.filePath(QStringLiteral("none.log")));
    // Having nothing to write while inactive counts as success, so callers may call writeReport
    // unconditionally.
    EXPECT_EQ(p.writeReport(), 0);
    EXPECT_FALSE(QFile::exists(p.getFileName()));
}
