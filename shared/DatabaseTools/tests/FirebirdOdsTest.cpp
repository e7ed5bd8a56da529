/*
 * Checks how the on-disk structure (ODS) version of a Firebird file is read, judged and raised to
 * the current one, and how the output and exit codes of gstat and gbak are treated. Many tests
 * write shell scripts under those tool names into a temporary folder and pass that folder in,
 * which lets them dictate results or record calls before handing over to the installed programs.
 * The FirebirdUpdate fixture does the same for a whole update, on a file whose header is marked as
 * structure 11. It sets static tool folders, which have to be put back after each test.
 */
#include "DatabaseToolsTestSupport.h"

#include <databasetools/DatabasePreparation.h>
#include <databasetools/FirebirdBackupToolBase.h>
#include <databasetools/FirebirdUpdateTool.h>

#include <commonconfig/DBConnectionArgs.h>
#include <platform/EmbeddedFirebird.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using vx::test::FirebirdTestDatabase;
using vx::test::LogCapture;

namespace {

// A gstat of our own in a temporary tool folder that prints the given texts and exits.
QString writeFakeGstat(const QTemporaryDir& dir, const QByteArray& out, const QByteArray& err, int exitCode)
{
    // The trailing slash is needed, because tool and file names are simply appended to the folder.
    const QString folder = dir.path() + "/tools/";
    vx::test::writeFile(folder + "out.txt", out);
    vx::test::writeFile(folder + "err.txt", err);
    // The texts are printed from files and not embedded in the script, so tabs, line breaks and
    // quotes in them need no shell escaping.
    const QByteArray script = "#!/bin/sh\ncat '" + folder.toUtf8() + "out.txt'\ncat '" + folder.toUtf8()
                              + "err.txt' >&2\nexit " + QByteArray::number(exitCode) + "\n";
    vx::test::writeFile(folder + "gstat", script);
    // Without the execute right the script could not start, and the cases that expect an empty
    // version would pass for the wrong reason.
    QFile::setPermissions(folder + "gstat", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

} // namespace

// The exit code decides where the version is looked for. With 0 it follows "ODS version" on
// standard output, in any letter case. Otherwise only the "Wrong ODS version" message on the error
// output counts, and the number after "encountered" is taken.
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
    // In newerFile the error text names 11 and 12, and 12 is the file's own version. In
    // errorIgnoresStdout the 12.0 on standard output is not used, because the exit code is 2.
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
        // The database path need not exist, as the script ignores its arguments. It matters only
        // for the log text.
        EXPECT_EQ(FirebirdBackupToolBase::getODSVersion("/data/x.FDB", tools), c.expected);
        // Both sides are booleans: the error is logged exactly when no version was found.
        EXPECT_EQ(log.contains("FirebirdBackupToolBase::getODSVersion: /data/x.FDB cannot read the ODS version of the "
                               "Firebird database.",
                               QtCriticalMsg),
                  QString(c.expected).isEmpty());
    }
    LogCapture log;
    // A tool that cannot be started ends the same way as unreadable output: an empty version and a
    // log entry.
    EXPECT_EQ(FirebirdBackupToolBase::getODSVersion("/data/x.FDB", "/nonexistent/tools/"), "");
    EXPECT_TRUE(log.contains("cannot read the ODS version", QtCriticalMsg));
}

// Relative folders are taken from the program folder, not from the current directory, and a
// leading "./" is dropped. Absolute folders stay as they are. The last check needs an executable
// gstat in the F2BT folder beside the test program.
TEST(FirebirdOds, ToolFolderLiesInTheProgramFolder)
{
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder("./F2BT/"), vx::programFolder() + "/F2BT/");
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder(""), vx::programFolder() + "/");
    EXPECT_EQ(FirebirdBackupToolBase::resolveToolFolder("/opt/fb/"), "/opt/fb/");
    EXPECT_TRUE(QFileInfo(vx::programFolder() + "/F2BT/gstat").isExecutable());
}

// The text before the first dot is the number, so "11.2.3" gives 11 and "13." gives 13. Text that
// is no number gives 0, which therefore means that no version is known.
TEST(FirebirdOds, MajorVersionNumbers)
{
    const std::pair<const char*, int> cases[] = {{"12.0", 12}, {"11", 11}, {"11.2.3", 11}, {"", 0}, {"abc", 0},
                                                 {"x.1", 0},   {"13.", 13}};
    for (const auto& [text, major] : cases)
        EXPECT_EQ(majorVersionNumber(text), major) << text;
}

// Only 11 asks for an update. 12 is current and passes without a log entry, while 10 and 13, just
// outside the supported pair, are refused with an error.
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
    // No minor number is returned here, unlike the "12.0" above. Comparisons should go through
    // majorVersionNumber() and not rely on the whole text.
    EXPECT_EQ(getODSVersionWithBundledTool(db.filePath()), "11");
    EXPECT_TRUE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));

    for (int unsupported : {10, 13}) {
        ASSERT_TRUE(vx::test::setOdsMajorVersion(db.filePath(), unsupported));
        // A new capture for each value keeps the message for 10 from satisfying the check for 13.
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
        // 15 characters repeated 500 times make 7500 bytes, so the header position of the version
        // holds ordinary text.
        ASSERT_TRUE(vx::test::writeFile(db.filePath(), QByteArray("not a database\n").repeated(500)));
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(db.args()));
        // The tool reads some header number or nothing: unsupported or unreadable, never an update.
        EXPECT_TRUE(log.contains("FirebirdUpdate::isODSUpdateNeeded: " + db.filePath(), QtCriticalMsg))
            << log.joined().toStdString();
    }
    {
        // create() is not called, so there is no file at this path. Here the outcome is certain
        // and the whole message can be compared.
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
    // A server database is a normal input to this question: the answer is no, without even a
    // warning.
    EXPECT_FALSE(FirebirdUpdateTool::isODSUpdateNeeded(server));
    EXPECT_TRUE(log.messages().isEmpty()) << "not a Firebird file: no entry";
}

namespace {

// A script named `name` in `folder` (created), executable.
QString writeScript(const QString& folder, const QString& name, const QByteArray& body)
{
    // Creates missing parent folders and accepts an existing one, so several scripts can be put
    // into the same folder.
    QDir().mkpath(folder);
    const QString path = folder + name;
    vx::test::writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

} // namespace

// The script breaks off inside "line two" and pauses for 0.3 seconds. The first part has to be
// held back until the rest and its line break arrive, otherwise the callback would see "line tw"
// and "o".
TEST(FirebirdTools, OutputReachesTheCallbackLineByLineWithHeartbeats)
{
    QTemporaryDir dir;
    const QString script = writeScript(dir.path() + "/", "talk", "printf 'line one\\nline tw'; sleep 0.3; printf 'o\\n'; "
                                                                 "printf 'tail without break'\n");
    QProcess process;
    process.start(script, QStringList());
    ASSERT_TRUE(process.waitForStarted());
    QStringList lines;
    int heartbeats = 0;
    forwardProcessOutput(process, [&](const QString& text) {
        // A null string is the heartbeat. An empty line of output is empty but not null, so
        // isEmpty() would confuse the two.
        if (text.isNull())
            ++heartbeats;
        else
            lines << text;
    });
    EXPECT_EQ(lines, (QStringList{"line one", "line two"})); // the last part without line break is dropped
    // The number of heartbeats depends on timing, so only their presence during the pause is
    // checked.
    EXPECT_GT(heartbeats, 0);
    // The call returns only when the process has ended.
    EXPECT_EQ(process.state(), QProcess::NotRunning);
}

TEST(FirebirdTools, GbakSucceedsOnlyWithExitCodeZero)
{
    QTemporaryDir dir;
    const QString tools = dir.path() + "/tools/";
    // Creates the backup file and still exits with 1, so a check for the file alone would take
    // this run for a success. $5 is the target: -b, -user, SYSDBA, the source, the target, -v.
    writeScript(tools, "gbak", "echo \"$@\" > '" + tools.toUtf8() + "args.txt'; touch \"$5\"; exit 1\n");
    LogCapture log;
    EXPECT_FALSE(FirebirdBackupToolBase::backupDatabase("/data/a.FDB", dir.path() + "/a.FBK", nullptr, tools));
    EXPECT_TRUE(QFileInfo::exists(dir.path() + "/a.FBK"));
    EXPECT_TRUE(log.contains("FirebirdBackupToolBase::backupDatabase: Could not make a backup of /data/a.FDB to "
                                 + dir.path() + "/a.FBK.",
                             QtCriticalMsg));
    // Has to be read before the restore below, because the script overwrites args.txt on every
    // call.
    QFile args(tools + "args.txt");
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll().trimmed(), "-b -user SYSDBA /data/a.FDB " + (dir.path() + "/a.FBK").toUtf8() + " -v");
    EXPECT_FALSE(FirebirdBackupToolBase::restoreDatabase(dir.path() + "/a.FBK", "/data/b.FDB", nullptr, tools));
    EXPECT_TRUE(log.contains("FirebirdBackupToolBase::restoreDatabase: Could not restore the backup "
                                 + dir.path() + "/a.FBK to /data/b.FDB.",
                             QtCriticalMsg));
}

// The engine's tools attach outside our attach lock. gstat (at most 10 s) runs under it; while
// gbak backs a file up, the program that started it holds the file too (its lock table, open in
// the engine's lock folder), so that gbak's detach is never the last and cannot remove the lock
// table under a program attaching.
TEST(FirebirdTools, GstatRunsUnderTheAttachLockAndGbakWhileTheProgramHoldsTheFile)
{
    FirebirdTestDatabase db;
    ASSERT_TRUE(db.create());
    // Kept to show that reading the version leaves the file unchanged byte for byte.
    const QByteArray before = vx::test::readFile(db.filePath());
    QTemporaryDir dir;
    const QString tools = dir.path() + "/tools/";
    // Both scripts append to this one file, so it also shows the order of the calls. The gstat
    // script adds its line only when a non-blocking flock fails, so a run without the lock shows
    // up as a missing line.
    const QByteArray calls = (tools + "calls.txt").toUtf8();
    const QByteArray lockFolder = vx::embeddedFirebirdLockFolder().toUtf8();
    // The lock folder is the machine's: another process may hold the attach lock for a moment, so
    // only the lock's being held counts, not its being free.
    writeScript(tools, "gstat",
                "flock -n '" + lockFolder + "/" + vx::EmbeddedFirebirdAttachLockFile + "' true || echo 'gstat locked' >> '"
                    + calls + "'\nexec /usr/bin/fbstat \"$@\"\n");
    // $PPID is the process that started the script, here the test program, and /proc lists the
    // files it has open. The exec then replaces the shell, so the caller gets the output and exit
    // code of the real gbak.
    writeScript(tools, "gbak",
                "if ls -l /proc/$PPID/fd | grep -q '" + lockFolder + "/fb_lock_'; then file=held; else file=free; fi\n"
                "echo \"gbak $file\" >> '" + calls + "'\nexec /usr/bin/gbak \"$@\"\n");

    EXPECT_EQ(FirebirdBackupToolBase::getODSVersion(db.filePath(), tools).left(3), "12.");
    EXPECT_EQ(vx::test::readFile(db.filePath()), before) << "the check wrote to the file";
    EXPECT_TRUE(FirebirdBackupToolBase::backupDatabase(db.filePath(), dir.path() + "/vx.FBK", nullptr, tools));
    // A restore makes a new file that no other program holds.
    EXPECT_TRUE(FirebirdBackupToolBase::restoreDatabase(dir.path() + "/vx.FBK", dir.path() + "/restored.FDB", nullptr,
                                                        tools));
    // The lines belong to the version check, the backup and the restore, in that order.
    EXPECT_EQ(vx::test::readFile(QString::fromUtf8(calls)).toStdString(),
              "gstat locked\ngbak held\ngbak free\n");
}

// The update of a file marked with the older structure, with the program folder's real tools
// for the current engine and, for the older one, a gbak that backs up a copy set back to the
// current structure (the older engine is not packaged).
class FirebirdUpdate : public ::testing::Test
{
protected:
    QTemporaryDir tools;
    // Made in SetUp() and not in a constructor, because ASSERT macros cannot be used there.
    std::unique_ptr<FirebirdTestDatabase> db;

    void SetUp() override
    {
        db = std::make_unique<FirebirdTestDatabase>("vx.FDB");
        ASSERT_TRUE(db->create());
        // Needs the finished file, since it overwrites two bytes of an existing header.
        ASSERT_TRUE(vx::test::setOdsMajorVersion(db->filePath(), 11));
        const QString older = tools.path() + "/F2BT/";
        writeScript(older, "gstat", "exec /usr/bin/fbstat \"$@\"\n");
        // $4 is the source and $5 the backup. The script marks a copy, so the database itself
        // keeps its 11. Octal 014 and 200 are the bytes 12 and 0x80 at offset 18, the place
        // setOdsMajorVersion() writes to, and conv=notrunc keeps dd from cutting off the rest of
        // the copy.
        writeScript(older, "gbak",
                    "echo \"$@\" >> '" + older.toUtf8() + "calls.txt'\n"
                    "copy='" + older.toUtf8() + "copy.FDB'; cp \"$4\" \"$copy\"\n"
                    "printf '\\014\\200' | dd of=\"$copy\" bs=1 seek=18 conv=notrunc 2>/dev/null\n"
                    "exec /usr/bin/gbak -b -user SYSDBA \"$copy\" \"$5\" -v\n");
        FirebirdUpdateTool::setToolFolders(older, QString());
    }

    // The folders are static: without this, later tests would look for the older tools in a
    // temporary folder that is gone.
    void TearDown() override { FirebirdUpdateTool::setToolFolders("./F2BT/", QString()); }

    // The suffix follows the bare name, so ".FDBOLD" gives vx.FDBOLD in the database's folder. The
    // "vx" has to match the file name used in SetUp().
    QString file(const char* suffix) const { return db->folder() + "vx" + suffix; }
};

TEST_F(FirebirdUpdate, OlderFileGetsTheCurrentStructureAndKeepsTheOldBeside)
{
    QStringList lines;
    ASSERT_TRUE(FirebirdUpdateTool::updateToCurrentODS(db->args(), [&](const QString& t) {
        // Heartbeats are skipped, so the later check on lines proves real tool output.
        if (!t.isNull())
            lines << t;
    }));
    EXPECT_EQ(majorVersionNumber(getODSVersionWithCurrentTool(db->filePath())), 12);
    // The old file stays under a new name, while the backup and the newly restored file are gone
    // as separate files once the exchange is done.
    EXPECT_TRUE(QFileInfo::exists(file(".FDBOLD")));
    EXPECT_FALSE(QFileInfo::exists(file(".FBK")));
    EXPECT_FALSE(QFileInfo::exists(file(".FDBNEW")));
    EXPECT_FALSE(lines.isEmpty()); // the tools' verbose output

    LogCapture log;
    // A second update succeeds without doing anything. The .FDBOLD of the first run does not
    // disturb it, although the same file stops a real exchange in the next test.
    EXPECT_TRUE(FirebirdUpdateTool::updateToCurrentODS(db->args(), nullptr));
    EXPECT_TRUE(log.contains("FirebirdUpdate::updateToCurrentFirebirdODS: " + db->filePath() + " is already updated."));
}

TEST_F(FirebirdUpdate, FailuresLeaveTheFileAndSayWhy)
{
    // A left-over old file stops the exchange: the database stays as it was.
    ASSERT_TRUE(vx::test::writeFile(file(".FDBOLD"), "earlier"));
    // The lambda closes the file before the update starts and lets the content be const.
    const QByteArray before = [&] {
        QFile f(db->filePath());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    {
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::updateToCurrentODS(db->args(), nullptr));
        EXPECT_TRUE(log.contains("FirebirdUpdate::updateToCurrentFirebirdODS: " + db->filePath() + " could not be updated.",
                                 QtCriticalMsg));
    }
    QFile f(db->filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    // The failure comes at the exchange, after backup and restore, so both of their results are
    // still there.
    EXPECT_TRUE(QFileInfo::exists(file(".FDBNEW")));
    EXPECT_TRUE(QFileInfo::exists(file(".FBK")));

    // Unsupported and unreadable structures, and a server database.
    ASSERT_TRUE(vx::test::setOdsMajorVersion(db->filePath(), 10));
    {
        LogCapture log;
        // Structure 10 is refused because of its version, with a message different from that of a
        // failed exchange.
        EXPECT_FALSE(FirebirdUpdateTool::updateToCurrentODS(db->args(), nullptr));
        EXPECT_TRUE(log.contains(db->filePath() + " cannot be updated with this tool.", QtCriticalMsg));
    }
    FirebirdTestDatabase missing("gone.FDB");
    {
        LogCapture log;
        EXPECT_FALSE(FirebirdUpdateTool::updateToCurrentODS(missing.args(), nullptr));
        EXPECT_TRUE(log.contains(missing.filePath() + " cannot read the ODS version of the Firebird database.",
                                 QtCriticalMsg));
    }
    DBConnectionArgs server;
    server.host = "192.168.0.20";
    server.databaseName = "clinic";
    server.valid = true;
    LogCapture log;
    EXPECT_FALSE(FirebirdUpdateTool::updateToCurrentODS(server, nullptr));
    // Asking for an update of a server database is only a warning, yet it is logged, whereas
    // isODSUpdateNeeded() stays silent for the same arguments. The text names host and database,
    // as there is no file path.
    EXPECT_TRUE(log.contains("FirebirdUpdate::updateToCurrentFirebirdODS: 192.168.0.20/clinic is not a Firebird database.",
                             QtWarningMsg));
}
