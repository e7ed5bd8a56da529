#include "TrayIconMessageProvider.h"
#include "VireonixHubDebugWidget.h"
#include "WorkerText.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <testsupport/ZoneLookups.h>
#include <testsupport/TempDataFolder.h>

TEST(MessageWindow, KeepsTheLast500LinesAndOnlyHidesOnClose)
{
    VireonixHubDebugWidget window;
    window.resize(520, 200);
    for (int i = 0; i < 501; ++i)
        window.appendLine(i % 2 == 0, QStringLiteral("Line%1").arg(i), 7);
    window.show();
    ASSERT_EQ(window.count(), 500);
    EXPECT_TRUE(window.item(0)->text().startsWith("Plugin: 7, sent: Line1 at "));
    EXPECT_TRUE(window.item(499)->text().startsWith("Plugin: 7, received: Line500 at "));
    EXPECT_EQ(window.item(499)->foreground().color(), QColor(Qt::magenta));
    EXPECT_EQ(window.item(498)->foreground().color(), QColor(Qt::blue));

    window.scrollToBottom();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    shot.save(vx::test::picturePath(QStringLiteral("VireonixHubMessageWindow.png")));
    bool magenta = false, blue = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            magenta = magenta || (c.red() > 200 && c.blue() > 200 && c.green() < 80);
            blue = blue || (c.blue() > 200 && c.red() < 80 && c.green() < 80);
        }
    EXPECT_TRUE(magenta && blue);

    // On screen every line goes in at once; the oldest leaves.
    window.appendLine(false, QStringLiteral("Shown"), 8);
    ASSERT_EQ(window.count(), 500);
    EXPECT_TRUE(window.item(0)->text().startsWith("Plugin: 7, received: Line2 at "));
    EXPECT_TRUE(window.item(499)->text().startsWith("Plugin: 8, sent: Shown at "));

    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(window.isVisible());

    // Lines of the hidden time join the shown ones in order when it is shown again.
    for (int i = 0; i < 3; ++i)
        window.appendLine(true, QStringLiteral("Hidden%1").arg(i), 9);
    window.show();
    ASSERT_EQ(window.count(), 500);
    EXPECT_TRUE(window.item(0)->text().startsWith("Plugin: 7, sent: Line5 at "));
    EXPECT_TRUE(window.item(496)->text().startsWith("Plugin: 8, sent: Shown at "));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(window.item(497 + i)->text().startsWith(QStringLiteral("Plugin: 9, received: Hidden%1 at ").arg(i)));
}

// Lines are stamped with the local time, the zone looked up once a second, not once a line.
TEST(MessageWindow, LinesCarryTheLocalTimeWithoutAZoneLookUpEach)
{
    const QByteArray oldZone = qgetenv("TZ");
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "<+0545>-5:45");
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    while (QDateTime::currentMSecsSinceEpoch() / 1000 == second)
        QTest::qSleep(5);
    VireonixHubDebugWidget window;
    const QTime before = QTime::currentTime();
    const int lookups = vx::test::zoneLookups();
    for (int i = 0; i < 100; ++i)
        window.appendLine(true, QStringLiteral("Ack"), 7);
    const int made = vx::test::zoneLookups() - lookups;
    const QTime after = QTime::currentTime();
    window.show();
    if (hadZone)
        qputenv("TZ", oldZone);
    else
        qunsetenv("TZ");
    tzset();

    EXPECT_LE(made, 1);
    for (int row : {0, 99}) {
        const QString line = window.item(row)->text();
        ASSERT_TRUE(line.startsWith(QStringLiteral("Plugin: 7, received: Ack at "))) << line.toStdString();
        const QTime stamp = QTime::fromString(line.section(QLatin1Char(' '), -1), QStringLiteral("hh:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << line.toStdString();
        // Around midnight the readings wrap; the order holds on every other day.
        if (before <= after) {
            EXPECT_LE(before, stamp) << line.toStdString();
            EXPECT_LE(stamp, after) << line.toStdString();
        }
    }
}

TEST(TrayTexts, StatusAndAvailablePlugins)
{
    EXPECT_EQ(trayStatusText(QHostAddress("127.0.0.1"), 7070, false, {{0, {"none"}}}),
              "Listening to '127.0.0.1' port '7070'\nConnected plugins:\nPlugin ID: none");
    EXPECT_EQ(trayStatusText(QHostAddress("127.0.0.1"), 7072, true, {{7, {"7", "4242", "pause"}}}),
              "Listening to '127.0.0.1' port '7072' (in multiuser mode)\nConnected plugins:\nPlugin ID: 7; Process ID: "
              "4242");
    EXPECT_EQ(availablePluginsText("Echo;Vireonix"),
              "Distributor with GIT revision 67b6223\n\nAvailable plugins:\nEcho\nVireonix");
    const TrayIconMessageProvider icon(QHostAddress("127.0.0.1"), 7070);
    EXPECT_EQ(icon.listeningText(), "VireonixHub on IP 127.0.0.1 port 7070");
}

TEST(WorkerText, RecordBreakersAreRefusedAndPasswordsBlanked)
{
    EXPECT_TRUE(vx::hub::safeForWorker("<PluginSpecificMessage a=\"1\">x; - ;y</PluginSpecificMessage>"));
    for (const char* bad : {"a;-;b", "<x>exitPlugin</x>", ";-;"})
        EXPECT_FALSE(vx::hub::safeForWorker(bad)) << bad;
    EXPECT_EQ(vx::hub::withoutPasswords("<C><DatabasePassword>s3cret</DatabasePassword><DatabasePassword kind=\"x\">"
                                        "two</DatabasePassword><User>u</User></C>"),
              "<C><DatabasePassword></DatabasePassword><DatabasePassword kind=\"x\"></DatabasePassword><User>u</User></C>");
    EXPECT_EQ(vx::hub::withoutPasswords("<Db DatabasePassword=\"s3cret\" DatabasePassword = 'x' host=\"h\"/>"),
              "<Db DatabasePassword=\"\" DatabasePassword = \"\" host=\"h\"/>");
}
