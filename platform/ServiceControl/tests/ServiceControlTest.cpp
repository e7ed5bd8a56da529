#include <servicecontrol/ServiceControl.h>

#include <watchdog/Watchdog.h>

#include <platform/Folders.h>
#include <testsupport/ProcessGuard.h>
#include <testsupport/TempDataFolder.h>
#include <testsupport/WaitFor.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using vx::ServiceControl;

namespace {

bool copyProgram(const QString& from, const QString& to)
{
    QFile::remove(to);
    return QFile::copy(from, to) && QFile::setPermissions(to, QFile::permissions(from));
}

const QString kRunning = QStringLiteral("Vireonix Server Watchdog: RUNNING");
const QString kStopped = QStringLiteral("Vireonix Server Watchdog: STOPPED");

} // namespace

// A recording stand-in for systemctl: every call's arguments go to calls.txt; start and stop
// change the unit's state, is-active reports it.
TEST(ServiceControlSystemd, UnitFileByteForByteAndTheCommandsInOrder)
{
    vx::test::TempDataFolder data;
    QTemporaryDir dir;
    const QString tool = dir.filePath("systemctl");
    ASSERT_TRUE(vx::test::writeFile(tool, QStringLiteral("#!/bin/sh\n"
                                                         "echo \"$*\" >> '%1/calls.txt'\n"
                                                         "case \"$2\" in\n"
                                                         "  start) echo active > '%1/state' ;;\n"
                                                         "  stop) echo inactive > '%1/state' ;;\n"
                                                         "  is-active) s=$(cat '%1/state' 2>/dev/null || echo inactive); echo $s; [ \"$s\" = active ] ;;\n"
                                                         "esac\n")
                                              .arg(dir.path())
                                              .toUtf8()));
    QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString units = dir.filePath("units");
    ServiceControl service(ServiceControl::Backend::Systemd, tool, units);
    const QString program = QStringLiteral("/opt/vireonix server/Watchdog");

    EXPECT_FALSE(service.query().contains(QStringLiteral("Vireonix Server Watchdog")));
    QString error;
    ASSERT_TRUE(service.create(program, error)) << error.toStdString();
    const QByteArray expected = "[Unit]\n"
                                "Description=Vireonix Server Watchdog\n"
                                "\n"
                                "[Service]\n"
                                "Type=simple\n"
                                "ExecStart=\"/opt/vireonix server/Watchdog\"\n"
                                "WorkingDirectory=\"/opt/vireonix server\"\n"
                                "Environment=\"VIREONIX_DATA_DIR="
                                + vx::machineDataFolder().toUtf8()
                                + "\"\n"
                                  "Restart=on-failure\n"
                                  "RestartSec=5\n"
                                  "\n"
                                  "[Install]\n"
                                  "WantedBy=default.target\n";
    EXPECT_EQ(vx::test::readFile(units + "/vireonix-server-watchdog.service"), expected);
    EXPECT_EQ(service.query(), kStopped);
    // The start script's lines, step by step through the layer.
    for (const QString& line : {QStringLiteral("@echo off"),
                                QStringLiteral("sc failure \"Vireonix Server Watchdog\" reset= 30 actions= "
                                               "restart/5000/restart/5000/restart/5000"),
                                QStringLiteral("sc start \"Vireonix Server Watchdog\""), QStringLiteral("exit /B 0")})
        ASSERT_TRUE(service.runScriptLine(line, error)) << line.toStdString() << ": " << error.toStdString();
    EXPECT_EQ(service.query(), kRunning);
    for (const QString& line : {QStringLiteral("sc stop \"Vireonix Server Watchdog\""),
                                QStringLiteral("sc delete \"Vireonix Server Watchdog\"")})
        ASSERT_TRUE(service.runScriptLine(line, error)) << line.toStdString() << ": " << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(units + "/vireonix-server-watchdog.service"));
    EXPECT_FALSE(service.query().contains(QStringLiteral("Vireonix Server Watchdog")));
    EXPECT_FALSE(service.runScriptLine(QStringLiteral("sc start \"Other\""), error));
    EXPECT_FALSE(service.runScriptLine(QStringLiteral("del /Q *"), error));

    const QStringList calls = QString::fromUtf8(vx::test::readFile(dir.filePath("calls.txt"))).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(calls, QStringList({"--user daemon-reload", "--user enable vireonix-server-watchdog.service",
                                  "--user is-active vireonix-server-watchdog.service", "--user daemon-reload",
                                  "--user start vireonix-server-watchdog.service",
                                  "--user is-active vireonix-server-watchdog.service",
                                  "--user stop vireonix-server-watchdog.service",
                                  "--user disable vireonix-server-watchdog.service", "--user daemon-reload"}));
}

TEST(ServiceControlSystemd, AnUnwritableUnitFolderIsAnErrorAndRunsNothing)
{
    vx::test::TempDataFolder data;
    QTemporaryDir dir;
    ASSERT_TRUE(vx::test::writeFile(dir.filePath("units"), "a file where the folder should be"));
    ServiceControl service(ServiceControl::Backend::Systemd, dir.filePath("no-systemctl"), dir.filePath("units"));
    QString error;
    EXPECT_FALSE(service.create(QStringLiteral("/opt/v/Watchdog"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(service.commandLog().isEmpty());
}

// The real watchdog under the supervisor, with stand-ins as the two server programs.
TEST(ServiceControlSupervisor, StartsQueriesAndStopsTheRealWatchdog)
{
    vx::test::TempDataFolder data;
    vx::test::ProcessGuard guard;
    QTemporaryDir programs;
    const QString folder = QDir(programs.path()).canonicalPath();
    ASSERT_TRUE(copyProgram(vx::programFilePath("Watchdog"), folder + "/Watchdog"));
    ASSERT_TRUE(copyProgram(vx::programFilePath("WatchedStandIn"), folder + "/Fetchwell"));
    ASSERT_TRUE(copyProgram(vx::programFilePath("WatchedStandIn"), folder + "/Taskwarden"));
    ASSERT_TRUE(vx::test::writeFile(vx::machineDataFolder() + "/Velk/watchdog.ini",
                                    ("WatchedAppPaths=" + folder + "/Fetchwell;" + folder
                                     + "/Taskwarden\nWatchedAppNames=Fetchwell;Taskwarden\nCheckPeriod=500")
                                        .toUtf8()));
    ServiceControl service(ServiceControl::Backend::Supervisor);
    EXPECT_FALSE(service.query().contains(QStringLiteral("Vireonix Server Watchdog")));
    QString error;
    ASSERT_TRUE(service.create(folder + "/Watchdog", error)) << error.toStdString();
    EXPECT_EQ(service.query(), kStopped);
    ASSERT_TRUE(service.setFailureActions(error));
    ASSERT_TRUE(service.start(error)) << error.toStdString();
    EXPECT_EQ(service.query(), kRunning);
    ASSERT_TRUE(vx::test::waitFor(
        [&] {
            return !vx::watchdog::runningCopies(folder + "/Fetchwell").empty()
                   && !vx::watchdog::runningCopies(folder + "/Taskwarden").empty();
        },
        15000));
    // Let both greet before the stop.
    QThread::msleep(1500);
    ASSERT_TRUE(service.stop(error)) << error.toStdString();
    EXPECT_EQ(service.query(), kStopped);
    EXPECT_TRUE(QFile::exists(folder + "/Fetchwell.stopped"));
    EXPECT_TRUE(QFile::exists(folder + "/Taskwarden.stopped"));
    ASSERT_TRUE(service.remove(error));
    EXPECT_FALSE(service.query().contains(QStringLiteral("Vireonix Server Watchdog")));
    EXPECT_FALSE(service.start(error));
}
