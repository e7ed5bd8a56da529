#include "DatabaseToolsTestSupport.h"

#include <databasetools/DatabasePreparation.h>
#include <databasetools/FirebirdBackupToolBase.h>
#include <databasetools/FirebirdUpdateTool.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;

namespace {

// A gstat of our own in a temporary tool folder that prints the given texts and exits.
QString writeFakeGstat(const QTemporaryDir& dir, const QByteArray& out, const QByteArray& err, int exitCode)
{
    const QString folder = dir.path() + "/tools/";
    vx::test::writeFile(folder + "out.txt", out);
    vx::test::writeFile(folder + "err.txt", err);
    const QByteArray script = "#!/bin/sh\ncat '" + folder.toUtf8() + "out.txt'\ncat '" + folder.toUtf8()
                              + "err.txt' >&2\nexit " + QByteArray::number(exitCode) + "\n";
    vx::test::writeFile(folder + "gstat", script);
    QFile::setPermissions(folder + "gstat", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

} // namespace

TEST(FirebirdOds, GstatOutputPatterns)
{
    struct Case
    {
        const char* name;
        QByteArray out;
        QByteArray err;
        int exitCode;
        const char* expected;
    };
    const Case cases[] = {
        {"tab", "Database header page information:\n\tODS version\t\t12.0\n\tOldest\t1\n", "", 0, "12.0"},
        {"anyCase", "ods VERSION 11.2\r\n", "", 0, "11.2"},
        {"lastLineWithoutLineBreak", "ODS version 12.0", "", 0, "12.0"},
        {"keywordAtTheVeryEnd", "ODS version", "", 0, ""},
        {"missing", "Page size 16384\n", "", 0, ""},
        {"newerFile", "", "Wrong ODS version, expected 11, encountered 12\n", 1, "12"},
        {"errorWithoutWrongOds", "", "something encountered 12\n", 1, ""},
        {"errorIgnoresStdout", "ODS version 12.0\n", "I/O error\n", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString tools = writeFakeGstat(dir, c.out, c.err, c.exitCode);
        LogCapture log;
        EXPECT_EQ(FirebirdBackupToolBase::getODSVersion("/data/x.FDB", tools), c.expected);
        EXPECT_EQ(log.contains("FirebirdBackupToolBase::getODSVersion: /data/x.FDB cannot read the ODS version of the "
                               "Firebird database.",
                               QtCriticalMsg),
                  QString(c.expected).isEmpty());
    }
    LogCapture log;
    EXPECT_EQ(FirebirdBackupToolBase::getODSVersion("/data/x.FDB", "/nonexistent/tools/"), "");
    EXPECT_TRUE(log.contains("cannot read the ODS version", QtCriticalMsg));
}

TEST(FirebirdOds, ToolFolderLiesInTheProgramFolder)
{
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder("./F2BT/"), vx::programFolder() + "/F2BT/");
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder(""), vx::programFolder() + "/");
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder("/opt/fb/"), "/opt/fb/");
    EXPECT_TRUE(QFileInfo(vx::programFolder() + "/F2BT/gstat").isExecutable());
}

TEST(FirebirdOds, MajorVersionNumbers)
{
    const std::pair<const char*, int> cases[] = {{"12.0", 12}, {"11", 11}, {"11.2.3", 11}, {"", 0}, {"abc", 0},
                                                 {"x.1", 0},   {"13.", 13}};
    for (const auto& [text, major] : cases)
        EXPECT_EQ(majorVersionNumber(text), major) << text;
}

TEST(FirebirdOds, UpdateNeededOnlyForTheOlderSupportedStructure)
{
    FirebirdTestDatabase db;
    ASSERT_TRUE(db.create());
    EXPECT_EQ(getODSVersionWithBundledTool(db.filePath()), "12.0");
    {
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));
        EXPECT_FALSE(log.contains("FirebirdUpdate::"));
    }
    ASSERT_TRUE(vx::test::setOdsMajorVersion(db.filePath(), 11));
    EXPECT_EQ(getODSVersionWithBundledTool(db.filePath()), "11");
    EXPECT_TRUE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));

    for (int unsupported : {10, 13}) {
        ASSERT_TRUE(vx::test::setOdsMajorVersion(db.filePath(), unsupported));
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));
        EXPECT_TRUE(log.contains("FirebirdUpdate::isODSUpdateNeeded: " + db.filePath() + " has the ODS version "
                                     + QString::number(unsupported) + " which is not supported.",
                                 QtCriticalMsg))
            << log.joined().toStdString();
    }
}

TEST(FirebirdOds, UnreadableOrForeignDatabases)
{
    {
        FirebirdTestDatabase db;
        ASSERT_TRUE(vx::test::writeFile(db.filePath(), QByteArray("not a database\n").repeated(500)));
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));
        // The tool reads some header number or nothing: unsupported or unreadable, never an update.
        EXPECT_TRUE(log.contains("FirebirdUpdate::isODSUpdateNeeded: " + db.filePath(), QtCriticalMsg))
            << log.joined().toStdString();
    }
    {
        FirebirdTestDatabase missing;
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(missing.args()));
        EXPECT_TRUE(log.contains("FirebirdUpdate::isODSUpdateNeeded: " + missing.filePath()
                                     + " cannot read the ODS version of the Firebird database.",
                                 QtCriticalMsg));
    }

    DBConnectionArgs server;
    server.host = "192.168.0.20";
    server.databaseName = "clinic";
    server.valid = true;
    LogCapture log;
    EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(server));
    EXPECT_TRUE(log.messages().isEmpty()) << "not a Firebird file: no entry";
}
