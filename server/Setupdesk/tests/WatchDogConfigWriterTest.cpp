/*
 * Checks the file that tells the watchdog which programs to watch. One test compares the written
 * bytes with expected(), first in an empty data folder and then over an older file; the other
 * blocks the folder and then the file and looks for a false result and a logged error. Each test
 * works in its own temporary data folder.
 */
#include <setupdeskcore/WatchDogConfigWriter.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// Three lines, with no line break after the last one.
QByteArray expected(const QString& folder)
{
    return ("WatchedAppPaths=" + folder + "/Fetchwell;" + folder + "/Taskwarden\nWatchedAppNames=Fetchwell;"
            "Taskwarden\nCheckPeriod=5000")
        .toUtf8();
}

} // namespace

TEST(WatchDogConfigWriter, WritesTheFileByteForByteAndReplacesAnOldOne)
{
    vx::test::TempDataFolder data;
    const QString file = data.dataFolder() + "/Velk/watchdog.ini";
    // Makes sure that the writer has to create the folder itself.
    ASSERT_FALSE(QDir(data.dataFolder() + "/Velk").exists());
    WatchDogConfigWriter writer;
    ASSERT_TRUE(writer.writeWatchdogConfig("/opt/Vireonix Suite"));
    EXPECT_EQ(vx::test::readFile(file), expected("/opt/Vireonix Suite"));

    // Extra and More are not among the expected keys, so merging into the old file would fail the
    // comparison.
    ASSERT_TRUE(vx::test::writeFile(file, "WatchedAppPaths=x\nWatchedAppNames=y\nCheckPeriod=1\nExtra=1\nMore=2\n"));
    // Without an argument the application's own folder is used.
    ASSERT_TRUE(writer.writeWatchdogConfig());
    EXPECT_EQ(vx::test::readFile(file), expected(QCoreApplication::applicationDirPath()));
}

TEST(WatchDogConfigWriter, ReportsAFolderOrFileThatCannotBeWritten)
{
    vx::test::TempDataFolder data;
    WatchDogConfigWriter writer;
    {
        // "Velk" is a file: the folder cannot be created.
        ASSERT_TRUE(vx::test::writeFile(data.dataFolder() + "/Velk", "x"));
        vx::test::LogCapture log;
        EXPECT_FALSE(writer.writeWatchdogConfig("/opt/suite"));
        EXPECT_TRUE(log.contains("Could not create directory: " + data.dataFolder() + "/Velk/", QtCriticalMsg))
            << log.joined().toStdString();
        // Clears the way for the next block, which needs "Velk" as a folder.
        QFile::remove(data.dataFolder() + "/Velk");
    }
    {
        // "watchdog.ini" is a folder: the file cannot be opened.
        ASSERT_TRUE(QDir().mkpath(data.dataFolder() + "/Velk/watchdog.ini"));
        vx::test::LogCapture log;
        EXPECT_FALSE(writer.writeWatchdogConfig("/opt/suite"));
        EXPECT_TRUE(log.contains("Could not open watchdog file: watchdog.ini", QtCriticalMsg))
            << log.joined().toStdString();
    }
}
