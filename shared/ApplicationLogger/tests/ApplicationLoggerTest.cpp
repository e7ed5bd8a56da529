/*
 * Runs ApplicationLogger against real files in a temporary data folder and judges it by what is
 * left on disk. The usual path is to lay out files under the log folder, date them, run init() and
 * then look at which files remain and what they hold. Loggers whose end matters live in an inner
 * block, since the destructor releases the file from the Logger, resets Qt's message handler and
 * removes an empty log. The Logger and the handler are process-wide, so what one test leaves
 * installed is what the next one starts with.
 */
#include <applicationlogger/ApplicationLogger.h>
#include <applicationlogger/Logger.h>

#include <platform/Folders.h>
#include <testsupport/CalendarAges.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// Asks for the data folder on each call, so a test must make its TempDataFolder before the first
// use.
QString logDir() { return vx::machineDataFolder() + QStringLiteral("/Velk/Log"); }

// Makes a file look old to the clean-up: a file written just now has a fresh creation time, but
// creationMSecs() takes the modification time when that is the earlier one. Call it after the
// content is written, as a later write would date the file anew. A failed ASSERT here leaves only
// this helper, not the calling test.
void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // ReadWrite keeps the content; WriteOnly alone would truncate it.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

TEST(ApplicationLoggerTest, CreatesTheNamedLogFileAndEndsLogging)
{
    vx::test::TempDataFolder folder;
    // Kept outside the block because the file is read again after the logger is gone.
    QString path;
    {
        ApplicationLogger logger(QStringLiteral("Vireonix Viewer"));
        ASSERT_TRUE(logger.init(false));
        EXPECT_EQ(logger.logFolderPath(), folder.dataFolder() + QStringLiteral("/Velk"));
        path = logger.logFilePath();
        // Version and build id are spelled out here and must change together with VX_VERSION_TEXT
        // and VX_BUILD_ID_TEXT. The pattern allows no "-2" before the extension: in a fresh folder
        // the first candidate name is free.
        EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(logDir() + QStringLiteral("/Vireonix Viewer_2.2.0_build_67b6223_"))
                                       + QStringLiteral(R"(\d{8}T\d{6}\.log$)"))
                        .match(path)
                        .hasMatch())
            << path.toStdString();
        qWarning("app-logger-entry");
    }
    // The line break in front shows that the message stands on a line of its own below its header,
    // the two behind it that the entry was completed.
    EXPECT_TRUE(QString::fromUtf8(vx::test::readFile(path)).contains(QStringLiteral("\napp-logger-entry\n\n")));
    // After destruction Qt's default handling applies again.
    const QtMessageHandler current = qInstallMessageHandler(nullptr);
    // Installing a handler is how Qt tells the previous one, so the one just taken out is put
    // back.
    qInstallMessageHandler(current);
    EXPECT_NE(current, loggerMessageHandler);
    qWarning("app-logger-after-end");
    EXPECT_FALSE(QString::fromUtf8(vx::test::readFile(path)).contains(QStringLiteral("app-logger-after-end")));
}

// Nothing is logged between init() and the end, so the file claimed by createLogFile() still has
// size 0 when the destructor looks at it.
TEST(ApplicationLoggerTest, EmptyLogFileIsRemovedAtTheEnd)
{
    vx::test::TempDataFolder folder;
    QString path;
    {
        ApplicationLogger logger(QStringLiteral("Taskwarden"));
        ASSERT_TRUE(logger.init(true));
        path = logger.logFilePath();
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(ApplicationLoggerTest, StartsInTheSameSecondGetFilesOfTheirOwn)
{
    vx::test::TempDataFolder folder;
    ASSERT_TRUE(QDir().mkpath(logDir()));
    // Files of other starts under the names of this second and the next.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList foreign;
    // Two names are taken because the clock may tick before init() reads it. With files for 120000
    // and 120001, a start in either second finds its name in use and claims the one ending in
    // "-2.log".
    for (int s = 0; s <= 1; ++s) {
        const QString name = logDir() + QStringLiteral("/Vireonix_2.2.0_build_67b6223_")
            + now.addSecs(s).toString(QStringLiteral("yyyyMMdd'T'HHmmss")) + QStringLiteral(".log");
        ASSERT_TRUE(vx::test::writeFile(name, "another start\n"));
        foreign << name;
    }
    {
        ApplicationLogger logger(QStringLiteral("Vireonix"));
        ASSERT_TRUE(logger.init(true));
        EXPECT_FALSE(foreign.contains(logger.logFilePath())) << logger.logFilePath().toStdString();
        qWarning("same-second-entry");
        EXPECT_TRUE(vx::test::readFile(logger.logFilePath()).contains("same-second-entry"));
    }
    // Opening a log truncates it, so unchanged content proves that neither file was opened by the
    // logger.
    for (const QString& name : foreign)
        EXPECT_EQ(vx::test::readFile(name), QByteArray("another start\n"));
}

TEST(ApplicationLoggerTest, DeletesMonthOldFilesOfTheApplication)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime old = vx::test::dueAtAMonthsAge(now, 1);
    const QDateTime recent = vx::test::keptAtAMonthsAge(now, 120);
    struct Case
    {
        const char* name;
        QDateTime modified;
        bool deletedByVireonix;
    };
    // The last four rows lie outside the 26 to 33 days in which the calendar decides: 34 days is
    // deleted at once, 25 days is kept at once.
    const Case cases[] = {
        {"Vireonix_2.2.0_build_1_20200101T000000.log", old, true},
        {"Vireonix Viewer_2.2.0_build_1_20200101T000000.log", old, true}, // contains "Vireonix"
        {"VireonixHub_2.2.0_build_1_20200101T000000.log", old, true},
        {"Vireonix_2.2.0_build_1_20200102T000000.log", recent, false},
        {"Somnograph_2.2.0_build_1_20200101T000000.log", old, false},
        {"vireonix_lower_case.log", old, false}, // case-sensitive
        {"Vireonix-without-underscore.log", old, false},
        // Far from a month's age, decided without the calendar.
        {"Vireonix_2.2.0_build_1_20190101T000000.log", now.addYears(-1), true},
        {"Vireonix_2.2.0_build_1_20190102T000000.log", now.addDays(-34), true},
        {"Vireonix_2.2.0_build_1_20190103T000000.log", now.addDays(-25), false},
        {"Vireonix_2.2.0_build_1_20190104T000000.log", now.addDays(-1), false},
    };
    // Each pass gets a new folder, so no deletion and no clean-up marker carries over from the
    // other.
    for (bool keep : {true, false}) {
        vx::test::TempDataFolder folder;
        ASSERT_TRUE(QDir().mkpath(logDir()));
        for (const Case& c : cases) {
            const QString path = logDir() + QLatin1Char('/') + QLatin1String(c.name);
            ASSERT_TRUE(vx::test::writeFile(path, "old entries\n"));
            setModified(path, c.modified);
        }
        // Not files of the listing: a hidden file, a link to an old file, a folder.
        const QString hidden = logDir() + QStringLiteral("/.Vireonix_2.2.0_build_1_20200101T000000.log");
        ASSERT_TRUE(vx::test::writeFile(hidden, "old entries\n"));
        setModified(hidden, old);
        const QString target = folder.filePath(QStringLiteral("Vireonix_target.log"));
        ASSERT_TRUE(vx::test::writeFile(target, "old entries\n"));
        // The clean-up's age check would follow a link to this date, so the link below survives
        // only because the listing leaves links out.
        setModified(target, old);
        const QString link = logDir() + QStringLiteral("/Vireonix_2.2.0_build_1_20200103T000000.log");
        ASSERT_TRUE(QFile::link(target, link));
        const QString subfolder = logDir() + QStringLiteral("/Vireonix_2.2.0_build_1_20200104T000000");
        ASSERT_TRUE(QDir().mkpath(subfolder));
        {
            ApplicationLogger logger(QStringLiteral("Vireonix"));
            ASSERT_TRUE(logger.init(keep));
        }
        for (const Case& c : cases) {
            const bool gone = !QFileInfo::exists(logDir() + QLatin1Char('/') + QLatin1String(c.name));
            EXPECT_EQ(gone, !keep && c.deletedByVireonix) << c.name << " keep=" << keep;
        }
        EXPECT_TRUE(QFileInfo::exists(hidden));
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_TRUE(QFileInfo::exists(target));
        EXPECT_TRUE(QFileInfo(subfolder).isDir());
    }
}

TEST(ApplicationLoggerTest, LooksForOldLogsOnceADay)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case
    {
        const char* marker; // the last clean-up
        std::optional<QDateTime> cleaned;
        bool deleted;
    };
    // Only a marker from 0 up to 24 hours old stops the clean-up: 3600 s does, 90000 s does not,
    // and one dated ahead fails the check that it is not later than now.
    const Case cases[] = {
        {"none", std::nullopt, true},
        {"an hour ago", now.addSecs(-3600), false},
        {"25 hours ago", now.addSecs(-25 * 3600), true},
        {"in the future", now.addSecs(2 * 3600), true},
    };
    for (const Case& c : cases) {
        vx::test::TempDataFolder folder;
        ASSERT_TRUE(QDir().mkpath(logDir()));
        // Must match the path built by cleanupMarkerPath(), or the logger would not see the
        // prepared marker.
        const QString marker = folder.dataFolder() + QStringLiteral("/Velk/.Noctiscan_seizure.logs-cleaned");
        if (c.cleaned) {
            ASSERT_TRUE(vx::test::writeFile(marker, ""));
            setModified(marker, *c.cleaned);
        }
        const QString old = logDir() + QStringLiteral("/Noctiscan_seizure_2.2.0_build_1_20200101T000000.log");
        ASSERT_TRUE(vx::test::writeFile(old, "old entries\n"));
        // At 40 days the file is past the 33-day bound, so the marker alone decides whether it
        // stays.
        setModified(old, now.addDays(-40));
        {
            ApplicationLogger logger(QStringLiteral("Noctiscan_seizure"));
            ASSERT_TRUE(logger.init(false));
        }
        EXPECT_EQ(!QFileInfo::exists(old), c.deleted) << c.marker;
        // Without a clean-up the marker keeps its old time, an hour back, and the checks below do
        // not apply.
        if (!c.deleted)
            continue;
        // The clean-up is remembered: a start later that day leaves a log that has just become a
        // month old for the next day's.
        EXPECT_LT(std::abs(QFileInfo(marker).lastModified().secsTo(now)), 60) << c.marker;
        ASSERT_TRUE(vx::test::writeFile(old, "old entries\n"));
        setModified(old, now.addDays(-40));
        {
            // Again init(false), so it is the marker renewed by the first start that spares the
            // file, not keepOldLogFiles.
            ApplicationLogger logger(QStringLiteral("Noctiscan_seizure"));
            ASSERT_TRUE(logger.init(false));
        }
        EXPECT_TRUE(QFileInfo::exists(old)) << c.marker;
        // Nothing of it in the log folder, whose whole content is sent as the server's logs.
        EXPECT_EQ(QDir(logDir()).entryList(QDir::Hidden | QDir::Files).filter(QStringLiteral("cleaned")), QStringList()) << c.marker;
    }
}

TEST(ApplicationLoggerTest, FailsWhenTheLogFolderCannotBeMade)
{
    vx::test::TempDataFolder folder;
    // A plain file where the data folder should be.
    const QString blocker = folder.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(vx::test::writeFile(blocker, "x"));
    // No folder can be made below a plain file, so mkpath() fails and createLogFile() returns
    // before it claims a name.
    qputenv("VIREONIX_DATA_DIR", QFile::encodeName(blocker + QStringLiteral("/data")));
    vx::test::LogCapture log;
    ApplicationLogger logger(QStringLiteral("Storekeeper"));
    EXPECT_FALSE(logger.init(false));
}

// Here the data folder is usable and the failure comes later: no name can be claimed under "Log",
// the plain name is tried instead, and Logger::openDevice() fails before it installs its handler,
// so the message still reaches the capture.
TEST(ApplicationLoggerTest, FailsWhenTheLogFileCannotBeOpened)
{
    vx::test::TempDataFolder folder;
    // "Log" is a plain file: the folder cannot be made and no log file opened.
    ASSERT_TRUE(vx::test::writeFile(logDir(), "x"));
    vx::test::LogCapture log;
    {
        ApplicationLogger logger(QStringLiteral("Setupdesk"));
        EXPECT_FALSE(logger.init(false));
        EXPECT_TRUE(log.contains(QStringLiteral("Error opening log file. All debug output redirected to console."), QtCriticalMsg))
            << log.joined().toStdString();
    }
    // Read after the logger's end, so this also covers the destructor's removal of empty logs.
    EXPECT_EQ(vx::test::readFile(logDir()), QByteArray("x"));
}
