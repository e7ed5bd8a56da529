#include <applicationlogger/LocalClock.h>
#include <applicationlogger/Logger.h>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <testsupport/ZoneLookups.h>

namespace {

// Sets TZ for one test and restores the machine's zone after it.
class ZoneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        hadZone = old != nullptr;
        oldZone = old ? old : "";
    }
    void TearDown() override
    {
        if (hadZone)
            qputenv("TZ", oldZone);
        else
            qunsetenv("TZ");
        tzset();
    }
    // The zone applies from the next second of the clock on.
    static void useZone(const char* zone)
    {
        qputenv("TZ", zone);
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        while (QDateTime::currentMSecsSinceEpoch() / 1000 == second)
            QThread::msleep(5);
    }

    bool hadZone = false;
    QByteArray oldZone;
};

QDateTime asDateTime(const vx::LocalClockReading& r) { return QDateTime(r.date, r.time); }

} // namespace

// Whole-hour, half-hour, three-quarter and summer-time zones, from rules and from the zone files.
TEST_F(ZoneTest, ReadsTheLocalTimeOfQtsClockInEveryZone)
{
    for (const char* zone : {"UTC0", "<+0545>-5:45", "CET-1CEST,M3.5.0,M10.5.0/3", "America/St_Johns"}) {
        useZone(zone);
        const QDateTime before = QDateTime::currentDateTime();
        const vx::LocalClockReading now = vx::localClockNow();
        const QDateTime after = QDateTime::currentDateTime();
        ASSERT_TRUE(now.date.isValid() && now.time.isValid()) << zone;
        EXPECT_LE(before, asDateTime(now)) << zone << " " << before.toString(Qt::ISODateWithMs).toStdString() << " "
                                           << asDateTime(now).toString(Qt::ISODateWithMs).toStdString();
        EXPECT_LE(asDateTime(now), after) << zone;
    }
}

// The counter sees Qt's look-ups, so the bounds below are no empty promise.
TEST_F(ZoneTest, QtsLocalClockLooksTheZoneUpEachReading)
{
    const int before = vx::test::zoneLookups();
    for (int i = 0; i < 3; ++i)
        (void)QDateTime::currentDateTime().toString();
    EXPECT_GE(vx::test::zoneLookups() - before, 3);
}

TEST_F(ZoneTest, LooksTheZoneUpOncePerSecondNotPerReading)
{
    useZone("<+0545>-5:45");
    vx::localClockNow();
    const int lookups = vx::test::zoneLookups();
    QDateTime previous = asDateTime(vx::localClockNow());
    for (int i = 0; i < 1000; ++i) {
        const QDateTime now = asDateTime(vx::localClockNow());
        ASSERT_LE(previous, now);
        previous = now;
    }
    // The readings take far less than a second: they cross into the next one at most once.
    EXPECT_LE(vx::test::zoneLookups() - lookups, 1);
}

// The log's entries carry the local time of their writing and look the zone up once a second.
TEST_F(ZoneTest, LogEntriesStampTheLocalTimeWithoutAZoneLookUpEach)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("zone.log")));
    const QtMessageHandler previous = qInstallMessageHandler(nullptr);
    ASSERT_TRUE(Logger::instance().redirectDebugOutput(file));
    useZone("<-0330>3:30");
    const QDateTime before = QDateTime::currentDateTime();
    const int lookups = vx::test::zoneLookups();
    for (int i = 0; i < 200; ++i)
        qWarning("zone entry %d", i);
    const int made = vx::test::zoneLookups() - lookups;
    const QDateTime after = QDateTime::currentDateTime();
    Logger::instance().releaseDevice(file);
    qInstallMessageHandler(previous);

    file.close();
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList entries = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(entries.size(), 200) << text.left(500).toStdString();
    for (const QString& entry : {entries.first(), entries.last()}) {
        const QDateTime stamp = QLocale::c().toDateTime(entry.left(24), QStringLiteral("yyyy-MMM-dd hh:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << entry.toStdString();
        EXPECT_LE(before, stamp) << entry.toStdString();
        EXPECT_LE(stamp, after) << entry.toStdString();
    }
    EXPECT_LE(made, 2);
}
