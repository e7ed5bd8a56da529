#include "AdminToolHaldenHostConfig.h"

#include <setupdeskcore/ConfigData.h>
#include <setupdeskcore/HostChecks.h>

#include <platform/FailureBox.h>
#include <platform/MountTable.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The next widget that Tab reaches.
QWidget* nextTabStop(QWidget* widget)
{
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

struct Box
{
    vx::FailureLevel level;
    QString title;
    QString text;
    bool question;
};

// The host page on a fresh model, with the machine's addresses and the boxes' answers given.
struct HostPage : ::testing::Test
{
    void SetUp() override
    {
        setupdesk::setMachineAddressesForTests([this] { return addresses; });
        vx::setFailureBoxHook([this](vx::FailureLevel level, const QString& title, const QString& text, bool q) {
            boxes.push_back({level, title, text, q});
            return answer;
        });
        ASSERT_TRUE(page.initializeValues());
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        cache = data.root() + "/cache";
        ASSERT_TRUE(QDir().mkpath(cache));
    }
    void TearDown() override
    {
        setupdesk::setMachineAddressesForTests({});
        vx::setFailureBoxHook({});
        vx::MountTable::setSystemTableForTests(nullptr);
    }
    // Fills the page; an empty port takes a free one so that no test depends on 8081.
    void fill(const QString& host, const QString& folder, const QString& port = "0")
    {
        page.haldenHostName->setText(host);
        page.haldenPort->setText("443");
        page.fileLocation->setText(folder);
        page.spyPort->setText(port);
    }
    QString lastText() const { return boxes.empty() ? QString() : boxes.back().text; }

    vx::test::TempDataFolder data;
    ConfigData model;
    AdminToolHaldenHostConfig page{&model};
    QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("10.0.0.5")};
    std::vector<Box> boxes;
    bool answer = true;
    QString cache;
};

} // namespace

TEST_F(HostPage, DefaultsAndTheModelsValues)
{
    EXPECT_EQ(page.spyHostName->text(), "http://localhost");
    EXPECT_EQ(page.spyPort->text(), "8081");
    EXPECT_FALSE(page.udiSignWidget->isVisible());
    model.setHostServiceName("https://halden.local");
    model.setSpyPort("9443");
    ASSERT_TRUE(page.initializeValues());
    EXPECT_EQ(page.haldenHostName->text(), "https://halden.local");
    EXPECT_EQ(page.spyHostName->text(), "http://localhost"); // empty model value: field kept
    EXPECT_EQ(page.spyPort->text(), "9443");
    EXPECT_EQ(nextTabStop(page.haldenHostName), page.haldenPort);
    EXPECT_EQ(nextTabStop(page.fileLocation), page.fileLocationBtn);
    EXPECT_EQ(nextTabStop(page.backButton2), page.runServerButton);
    EXPECT_LE(page.spyPort->maximumWidth(), 70);
}

TEST_F(HostPage, UrlCheck)
{
    struct Case
    {
        const char* host;
        const char* server;
        bool accepted;
    };
    const Case cases[] = {
        {"HTTP://LOCALHOST", "http://localhost", false},
        {"halden.local", "http://localhost", false},
        {"https://halden.local", "127.0.0.1", false},
        {"", "", true},
        {"https://halden.local", "http://localhost", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        boxes.clear();
        fill(c.host, cache);
        page.spyHostName->setText(c.server);
        EXPECT_EQ(page.handleInputs(true), c.accepted);
        if (!c.accepted) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, "Vireonix Server:");
            EXPECT_EQ(boxes[0].text, "Please provide a valid URL starting with http:// or https:// for both "
                                     "Vireonix Server and Halden host");
        }
    }
}

TEST_F(HostPage, LocalHostIsRewrittenOrQuestioned)
{
    fill("  http://localhost:8080/x ", cache);
    ASSERT_TRUE(page.handleInputs(true)) << lastText().toStdString();
    EXPECT_EQ(page.haldenHostName->text(), "http://10.0.0.5");
    EXPECT_EQ(model.getHostServiceName(), "http://10.0.0.5");
    EXPECT_EQ(model.getHostServicePort(), "443");

    addresses = {QHostAddress("127.0.0.1"), QHostAddress("192.168.0.3")};
    fill("http://localhost", cache);
    boxes.clear();
    answer = false;
    EXPECT_FALSE(page.handleInputs(true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].question);
    EXPECT_EQ(boxes[0].title, "Vireonix Server");
    EXPECT_TRUE(boxes[0].text.endsWith("Other computers may not be able to access the service.\n\nContinue?"));
    answer = true;
    EXPECT_TRUE(page.handleInputs(true));
    EXPECT_EQ(model.getHostServiceName(), "http://localhost");
}

TEST_F(HostPage, BusyServerPortIsRefused)
{
    QTcpServer held;
    if (!held.listen(QHostAddress::LocalHost, 8081))
        ASSERT_TRUE(held.listen(QHostAddress::LocalHost, 0)); // 8081 taken elsewhere: any held port shows it
    const QString port = QString::number(held.serverPort());
    fill("https://halden.local", cache, port);
    QSignalSpy start(&page, &AdminToolHaldenHostConfig::sig_startServer);
    QTest::mouseClick(page.runServerButton, Qt::LeftButton);
    EXPECT_EQ(start.count(), 0);
    EXPECT_EQ(lastText(), "The following port is busy: " + port + "; Please try another port!");
    EXPECT_EQ(model.getSpyPort(), "");
    held.close();
    QTest::mouseClick(page.runServerButton, Qt::LeftButton);
    EXPECT_EQ(start.count(), 1);
    EXPECT_EQ(model.getSpyPort(), port);
    EXPECT_EQ(model.getSpyHost(), "http://localhost");
}

TEST_F(HostPage, FileCacheMessages)
{
    fill("https://halden.local", "");
    EXPECT_FALSE(page.handleInputs(true));
    EXPECT_EQ(lastText(), "The file cache path is not specified.\nPlease provide the path to a valid file cache "
                          "directory.");

    fill("https://halden.local", cache + "/missing");
    EXPECT_FALSE(page.handleInputs(true));
    EXPECT_EQ(lastText(), "The directory " + cache + "/missing is not reachable or doesn't exist. Please check "
                          "the directory path or select the directory manually through the browse button.");
    fill("https://halden.local", cache + "/missing/deeper");
    EXPECT_FALSE(page.handleInputs(true));
    EXPECT_EQ(lastText(), "Could not obtain UNC path for the file: " + cache
                              + "/missing/deeper; Error: Directory not existing or not reachable.\n");

    // A local folder with a calculation server set: a warning, and the folder is taken.
    const QString mountInfo = QStringLiteral("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                             "2 1 0:50 / %1 rw - cifs //srv/share rw\n")
                                  .arg(cache + "/net");
    ASSERT_TRUE(QDir().mkpath(cache + "/net"));
    const vx::MountTable table = vx::MountTable::fromMountInfo(mountInfo, "/nonexistent");
    vx::MountTable::setSystemTableForTests(&table);
    model.setCalculationServerName("calc1");
    boxes.clear();
    fill("https://halden.local", cache + "/../cache");
    EXPECT_TRUE(page.handleInputs(true));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The directory " + cache + " is on the local drive. For setting up the calculation "
                             "server it is recommended to use a network storage path since some server components "
                             "may not function properly.");
    EXPECT_EQ(model.getFileCachePath(), cache);
    EXPECT_EQ(page.fileLocation->text(), cache + "/../cache");

    // A network mount: no warning.
    boxes.clear();
    fill("https://halden.local", cache + "/net");
    EXPECT_TRUE(page.handleInputs(true));
    EXPECT_TRUE(boxes.empty()) << lastText().toStdString();
    EXPECT_EQ(model.getFileCachePath(), cache + "/net");

    // Back stores the folder unchecked and goes back whatever the checks say.
    QSignalSpy back(&page, &AdminToolHaldenHostConfig::sig_goBack);
    fill("https://halden.local", "");
    boxes.clear();
    QTest::mouseClick(page.backButton2, Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(model.getFileCachePath(), "");
    EXPECT_TRUE(boxes.empty());

    const QString out = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!out.isEmpty())
        page.grab().save(out + "/setupdesk-page3.png");
}
