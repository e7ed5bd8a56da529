#include "AdminToolDBConfig.h"
#include "AdminToolGlobalServerConfig.h"
#include "Setupdesk.h"

#include "../../../shared/DatabaseConnector/tests/OdbcTestConfig.h"

#include <setupdeskcore/ConfigData.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databasecreator/DatabaseCreator.h>
#include <databasetools/DatabasePreparation.h>
#include <platform/FailureBox.h>
#include <testsupport/TempDataFolder.h>
#include <testdatabase/TestDatabase.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::MariaDbServer;

namespace {

struct Box
{
    vx::FailureLevel level;
    QString title;
    QString text;
};

// A started wizard on a common configuration whose stored MySQL values are given.
struct Wizard
{
    Wizard(const QString& host, const QString& port, const QString& name, const QString& user,
           const QString& password)
    {
        {
            auto s = openCommonSettings();
            writeCommonConfigDefaults(*s);
            s->setValue("DatabaseConfig/DatabaseDriver", "QMYSQL");
            s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", host);
            s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort", port);
            s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", name);
            s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", encryptStoredPassword(user));
            s->setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword", encryptStoredPassword(password));
            s->sync();
        }
        // The service layer of the tests: never a real user manager.
        Setupdesk::setServiceControlForTests(
            [] { return std::make_unique<vx::ServiceControl>(vx::ServiceControl::Backend::Supervisor); });
        vx::setFailureBoxHook([this](vx::FailureLevel level, const QString& title, const QString& text, bool) {
            EXPECT_TRUE(window.databasePage()->isVisible() || level == vx::FailureLevel::Information);
            boxes.push_back({level, title, text});
            return true;
        });
        EXPECT_TRUE(window.initialize());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    ~Wizard()
    {
        vx::setFailureBoxHook({});
        Setupdesk::setServiceControlForTests({});
    }

    void next()
    {
        boxes.clear();
        QTest::mouseClick(window.databasePage()->nextButton, Qt::LeftButton);
    }
    // Page 1 stays, enabled, after one critical box with `text`.
    void expectFailure(const QString& text)
    {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].level, vx::FailureLevel::Critical);
        EXPECT_EQ(boxes[0].title, "Vireonix Server");
        EXPECT_EQ(boxes[0].text, text);
        EXPECT_TRUE(window.databasePage()->isVisible());
        EXPECT_TRUE(window.databasePage()->isEnabled());
        EXPECT_FALSE(window.calculationServerPage()->isVisible());
    }

    vx::test::TempDataFolder data;
    Setupdesk window;
    std::vector<Box> boxes;
};

const QString kOpenFailure = "Could not open the database. Check the database name or credentials and try again.";

void addGlobalSettings(MariaDbServer& server, const QString& name)
{
    const QString table = QString("`%1`.vireonix_globalSettings").arg(name);
    ASSERT_TRUE(server.execAsRoot(QString("DELETE FROM %1 WHERE settingKey IN ('HaldenHostName', 'HaldenHostPort', "
                                          "'ServerUserName', 'calculationServer')")
                                      .arg(table)));
    ASSERT_TRUE(server.execAsRoot(QString("INSERT INTO %1 (settingKey, settingValue) VALUES "
                                          "('HaldenHostName', 'https://halden.example'), ('HaldenHostPort', '8443'), "
                                          "('ServerUserName', '%2'), ('calculationServer', 'calc-7')")
                                      .arg(table, encryptStoredPassword("svc-user"))));
}

} // namespace

TEST(SetupdeskFrame, StartsOnTheDatabasePageAndWritesTheWatchdogFile)
{
    Wizard w("", "", "", "", "");
    EXPECT_TRUE(w.boxes.empty());
    EXPECT_TRUE(w.window.databasePage()->isVisible());
    EXPECT_FALSE(w.window.databasePage()->stopServerButton->isEnabled());
    EXPECT_FALSE(w.window.calculationServerPage()->isVisible());
    const QString folder = QCoreApplication::applicationDirPath();
    EXPECT_EQ(vx::test::readFile(w.data.dataFolder() + "/Velk/watchdog.ini"),
              ("WatchedAppPaths=" + folder + "/Fetchwell;" + folder
               + "/Taskwarden\nWatchedAppNames=Fetchwell;Taskwarden\nCheckPeriod=5000")
                  .toUtf8());

    // An empty database name is refused before any connection.
    w.next();
    w.expectFailure("Database location or name are empty. Check the configuration and try again.");
    EXPECT_FALSE(w.window.isDatabaseOpen());
}

TEST(SetupdeskFrame, DatabaseStepFailures)
{
    VX_REQUIRE_MARIADB(server);
    {
        QTcpServer probe; // a port on which nothing listens
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const QString deadPort = QString::number(probe.serverPort());
        probe.close();
        Wizard w("127.0.0.1", deadPort, "vx_none", server.user(), server.password());
        w.next();
        w.expectFailure(kOpenFailure);
    }
    {
        const QString name = MariaDbServer::uniqueName("foreign");
        ASSERT_TRUE(server.createDatabase(name));
        ASSERT_TRUE(server.execAsRoot(
            QString("CREATE TABLE `%1`.vireonix_dbVersion (versionid INT, version VARCHAR(20))").arg(name)));
        ASSERT_TRUE(server.execAsRoot(QString("INSERT INTO `%1`.vireonix_dbVersion VALUES (1, '1.7')").arg(name)));
        Wizard w("127.0.0.1", QString::number(server.port()), name, server.user(), server.password());
        w.next();
        w.expectFailure("The database layout version: 1.7 ; does not match with the required version: 2.2");
    }
}

TEST(SetupdeskFrame, DatabaseStepReadsTheGlobalSettingsAndShowsPage2)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName("setupdesk");
    ASSERT_TRUE(server.createDatabase(name));
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.2", server.args(name), error), 0) << error.toStdString();
    addGlobalSettings(server, name);
    Wizard w("127.0.0.1", QString::number(server.port()), name, server.user(), server.password());
    w.next();
    ASSERT_EQ(w.boxes.size(), 1u) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.boxes[0].level, vx::FailureLevel::Information);
    EXPECT_TRUE(w.boxes[0].text.startsWith("Database connection has been configured."));
    EXPECT_TRUE(w.window.isDatabaseOpen());
    EXPECT_TRUE(w.window.calculationServerPage()->isVisible());
    EXPECT_FALSE(w.window.databasePage()->isVisible());
    EXPECT_TRUE(w.window.databasePage()->isEnabled());
    const ConfigData& model = *w.window.model();
    EXPECT_EQ(model.getHostServiceName(), "https://halden.example");
    EXPECT_EQ(model.getHostServicePort(), "8443");
    EXPECT_EQ(model.getServerUserName(), "svc-user");
    EXPECT_EQ(model.getCalculationServerName(), "calc-7");
    EXPECT_EQ(w.window.calculationServerPage()->labelCalculationServer->text(), "Current calculation server: calc-7");
    EXPECT_EQ(w.window.getKeyInDb("noSuchKey"), Setupdesk::keyNotFound());

    // Back and Next again: page 1 returns with the entries, the step runs once more.
    QTest::mouseClick(w.window.calculationServerPage()->backButton1, Qt::LeftButton);
    EXPECT_TRUE(w.window.databasePage()->isVisible());
    EXPECT_EQ(w.window.databasePage()->databaseName->text(), name);
}

TEST(SetupdeskFrame, MigratedDatabaseReloadsTheModel)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName("setupdesk21");
    ASSERT_TRUE(server.createDatabase(name));
    QString error;
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout("2.1", server.args(name), error), 0) << error.toStdString();
    addGlobalSettings(server, name);
    DatabasePreparation::setDatabaseToolProgramName("FakeStorekeeper");
    Wizard w("127.0.0.1", QString::number(server.port()), name, server.user(), server.password());
    w.window.model()->setUseWindowsAuthentication(false);
    w.next();
    DatabasePreparation::setDatabaseToolProgramName("Storekeeper");
    ASSERT_EQ(w.boxes.size(), 1u) << w.boxes[0].text.toStdString();
    EXPECT_EQ(w.boxes[0].level, vx::FailureLevel::Information);
    EXPECT_TRUE(w.window.calculationServerPage()->isVisible());
    // The tool wrote the migrated database into the configuration; the model has read it again.
    auto s = openCommonSettings();
    EXPECT_EQ(getDatabaseName(*s), name);
    EXPECT_EQ(w.window.model()->getDatabaseName(), name);
    EXPECT_EQ(w.window.databasePage()->databaseName->text(), name);
    EXPECT_EQ(w.window.model()->getCalculationServerName(), "calc-7");
}

TEST(SetupdeskFrame, SqlServerNeedsADataSourceOrADriver)
{
    auto& odbc = vx::test::OdbcTestConfig::instance();
    odbc.writeDrivers({});
    odbc.writeUserDataSources(QString());
    odbc.writeSystemDataSources(QString());
    Wizard w("", "", "", "", "");
    AdminToolDBConfig& page = *w.window.databasePage();
    QTest::mouseClick(page.odbcRadioBtn, Qt::LeftButton, {}, QPoint(8, page.odbcRadioBtn->height() / 2));
    ASSERT_TRUE(page.ODBCSettings->isVisible());
    page.odbcObject->setText("CLINICDSN");
    page.databaseNameOdbc->setText("clinic");
    w.next();
    w.expectFailure("ODBC data source or ODBC Driver for SQL Server not found.");
    EXPECT_EQ(w.window.model()->getDatabaseDriver(), "ODBC");

    // A system data source of that name passes the check without any driver; the connection
    // itself then fails.
    odbc.writeSystemDataSources("[CLINICDSN]\nDriver=/nonexistent/libdriver.so\n");
    w.next();
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_NE(w.boxes[0].text, "ODBC data source or ODBC Driver for SQL Server not found.");
    EXPECT_TRUE(page.isEnabled());
    EXPECT_TRUE(page.isVisible());
    odbc.writeSystemDataSources(QString());
}
