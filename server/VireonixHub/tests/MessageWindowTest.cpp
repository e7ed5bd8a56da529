#include "TrayIconMessageProvider.h"
#include "VireonixHubDebugWidget.h"
#include "WorkerText.h"

#include <QCloseEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

TEST(MessageWindow, KeepsTheLast500LinesAndOnlyHidesOnClose)
{
    VireonixHubDebugWidget window;
    window.resize(520, 200);
    for (int i = 0; i < 501; ++i)
        window.appendLine(i % 2 == 0, QStringLiteral("Line%1").arg(i), 7);
    ASSERT_EQ(window.count(), 500);
    EXPECT_TRUE(window.item(0)->text().startsWith("Plugin: 7, sent: Line1 at "));
    EXPECT_TRUE(window.item(499)->text().startsWith("Plugin: 7, received: Line500 at "));
    EXPECT_EQ(window.item(499)->foreground().color(), QColor(Qt::magenta));
    EXPECT_EQ(window.item(498)->foreground().color(), QColor(Qt::blue));

    window.show();
    window.scrollToBottom();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    shot.save(QStringLiteral("/tmp/VireonixHubMessageWindow.png"));
    bool magenta = false, blue = false;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            magenta = magenta || (c.red() > 200 && c.blue() > 200 && c.green() < 80);
            blue = blue || (c.blue() > 200 && c.red() < 80 && c.green() < 80);
        }
    EXPECT_TRUE(magenta && blue);

    QCloseEvent close;
    QApplication::sendEvent(&window, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.count(), 500);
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
