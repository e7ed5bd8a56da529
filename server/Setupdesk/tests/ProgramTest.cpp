#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

namespace {

QProcessEnvironment offscreen()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

QString logText(const vx::test::TempDataFolder& data)
{
    return vx::test::readJoinedFiles(data.dataFolder() + "/Velk/Log", "*Setupdesk*");
}

} // namespace

TEST(SetupdeskProgram, ASecondInstanceEndsWithZero)
{
    vx::test::TempDataFolder data;
    QProcess first;
    first.setProcessEnvironment(offscreen());
    first.start(vx::programFilePath("Setupdesk"), {});
    ASSERT_TRUE(first.waitForStarted());
    // The first instance is up once it has written the watchdog file.
    for (int i = 0; i < 200 && !QFile::exists(data.dataFolder() + "/Velk/watchdog.ini"); ++i)
        QThread::msleep(50);
    ASSERT_TRUE(QFile::exists(data.dataFolder() + "/Velk/watchdog.ini"));
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    second.setProcessEnvironment(offscreen());
    second.start(vx::programFilePath("Setupdesk"), {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(logText(data).count("Setupdesk.exe already runs. Ending this application instance."), 2)
        << logText(data).toStdString(); // the log line and the box
    first.kill();
    first.waitForFinished();
}

TEST(SetupdeskProgram, AConfigurationThatCannotBeWrittenEndsStartUp)
{
    vx::test::TempDataFolder data;
    const QString config = data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini";
    ASSERT_TRUE(QDir().mkpath(config)); // a folder where the file belongs
    QProcess tool;
    tool.setProcessEnvironment(offscreen());
    tool.start(vx::programFilePath("Setupdesk"), {});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 255);
    const QString log = logText(data);
    EXPECT_TRUE(log.contains("Could not find the configuration file " + config)) << log.toStdString();
    EXPECT_TRUE(log.contains("Initialization of the Admin Tool failed.")) << log.toStdString();
}
