#include "AdminToolDBConfig.h"
#include "AdminToolGlobalServerConfig.h"

#include <setupdeskcore/ConfigData.h>

#include <commonconfig/StoredPassword.h>
#include <platform/FailureBox.h>
#include <testsupport/TempDataFolder.h>

#include <QHostInfo>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A complete common configuration with the given current driver; stored values
// "<key>-<back end>" (users and passwords with blanks around them on MySQL).
void writeConfig(const vx::test::TempDataFolder& data, const QString& driver, bool mssqlWindowsAuth)
{
    QSettings s(data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", QSettings::IniFormat);
    const char* current[] = {"DatabaseName", "DatabaseHostname", "DatabasePort", "DatabaseLocation"};
    for (const char* key : current)
        s.setValue(QStringLiteral("DatabaseConfig/") + key, key);
    s.setValue("DatabaseConfig/DatabaseDriver", driver);
    s.setValue("DatabaseConfig/DatabaseUser", encryptStoredPassword("u"));
    s.setValue("DatabaseConfig/DatabasePassword", encryptStoredPassword("p"));
    s.setValue("DatabaseConfig/TrustServerCertificate", "false");
    s.setValue("DatabaseConfig/UseWindowsAuthentication", "false");
    const char* server[] = {"Distributor/hostname", "Distributor/port", "VireonixServer/FileCachePath",
                            "VireonixServer/SpyHost", "VireonixServer/SpyPort"};
    for (const char* key : server)
        s.setValue(key, "x");
    s.setValue("VireonixServer/MarkerSendingTime", "02:30:00");
    s.setValue("VireonixServer/MarkerSendingInterval", "24");
    s.setValue("HaldenCommonConfig/MaxServerRequestSize", "1000");
    const char* groups[] = {"StoredConfigFirebird", "StoredConfigMySQL", "StoredConfigMSSQL"};
    const char* keys[] = {"DatabaseDriver", "DatabaseHostname", "DatabasePort", "DatabaseName", "DatabaseUser",
                          "DatabasePassword", "DatabaseLocation"};
    for (int g = 0; g < 3; ++g) {
        for (const char* key : keys) {
            QString value = QStringLiteral("%1-%2").arg(key).arg(g + 1);
            if (QString(key) == "DatabaseHostname" && g == 1)
                value = "10.1.2.3";
            if (QString(key) == "DatabasePort" && g == 1)
                value = "3306";
            if (QString(key).contains("User") || QString(key).contains("Password"))
                value = encryptStoredPassword(value);
            s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/%2").arg(groups[g], key), value);
        }
        s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/TrustServerCertificate").arg(groups[g]),
                   g == 2 ? "true" : "false");
        s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/UseWindowsAuthentication").arg(groups[g]),
                   g == 2 && mssqlWindowsAuth ? "true" : "false");
    }
    s.sync();
}

struct DbPage
{
    explicit DbPage(const QString& driver, bool windowsAuth = false)
    {
        writeConfig(data, driver, windowsAuth);
        EXPECT_TRUE(model.initialize());
        EXPECT_TRUE(page.initializeValues(false));
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
    }
    vx::test::TempDataFolder data;
    ConfigData model;
    AdminToolDBConfig page{&model};
};

// Clicks a check box or radio button on its indicator (the widget may be wider than its text).
void clickBox(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

void typeInto(QLineEdit* edit, const QString& text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

} // namespace

TEST(DatabasePage, FirebirdConfigurationOpensOnMySqlAndNextMakesItCurrent)
{
    DbPage p("QIBASE");
    EXPECT_TRUE(p.page.mysqlRadioBtn->isChecked());
    EXPECT_TRUE(p.page.mySQLSettings->isVisible());
    EXPECT_FALSE(p.page.ODBCSettings->isVisible());
    EXPECT_EQ(p.page.databaseName->text(), "DatabaseName-2");
    EXPECT_EQ(p.page.databaseIP->text(), "10.1.2.3");
    EXPECT_EQ(p.page.databasePort->text(), "3306");
    EXPECT_EQ(p.page.databasePassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(p.page.databaseIP->inputMask(), "000.000.000.000");
    EXPECT_FALSE(p.page.stopServerButton->isEnabled());
    EXPECT_FALSE(p.page.udiSignWidget->isVisible());
    EXPECT_FALSE(p.page.udiLabel->isVisible());
    EXPECT_EQ(p.model.getStoredMSSQLDatabaseName(), "DatabaseName-3"); // written back as it was
    EXPECT_EQ(p.model.getDatabaseDriver(), "QIBASE");

    QSignalSpy next(&p.page, &AdminToolDBConfig::sig_goNext);
    typeInto(p.page.databaseUserName, "  bob  ");
    QTest::mouseClick(p.page.nextButton, Qt::LeftButton);
    ASSERT_EQ(next.count(), 1);
    EXPECT_EQ(p.model.getDatabaseType(), 2);
    EXPECT_EQ(p.model.getDatabaseDriver(), "QMYSQL");
    EXPECT_EQ(p.model.getDatabaseUser(), "bob");
    EXPECT_EQ(p.model.getDatabaseHost(), "10.1.2.3");

    EXPECT_TRUE(p.page.initializeValues(true));
    EXPECT_TRUE(p.page.stopServerButton->isEnabled());
    EXPECT_TRUE(p.page.initializeValues(false));
    EXPECT_FALSE(p.page.stopServerButton->isEnabled());
}

TEST(DatabasePage, SwitchingPanelsKeepsTheTrimmedEntries)
{
    DbPage p("ODBC");
    EXPECT_TRUE(p.page.odbcRadioBtn->isChecked());
    EXPECT_TRUE(p.page.ODBCSettings->isVisible());
    EXPECT_FALSE(p.page.mySQLSettings->isVisible());
    EXPECT_TRUE(p.page.trustServerCertificateCheckBox->isChecked());
    typeInto(p.page.odbcObject, " sqlhost ");
    typeInto(p.page.databaseNameOdbc, "  vx ");
    typeInto(p.page.databaseName, " my ");

    clickBox(p.page.mysqlRadioBtn);
    EXPECT_TRUE(p.page.mySQLSettings->isVisible());
    EXPECT_FALSE(p.page.ODBCSettings->isVisible());
    EXPECT_FALSE(p.page.odbcRadioBtn->isChecked());
    EXPECT_EQ(p.model.getStoredMSSQLDatabaseHostname(), "sqlhost");
    clickBox(p.page.odbcRadioBtn);
    EXPECT_EQ(p.page.odbcObject->text(), "sqlhost");
    EXPECT_EQ(p.page.databaseNameOdbc->text(), "vx");
    EXPECT_EQ(p.model.getStoredMySQLDatabaseName(), "DatabaseName-2"); // the hidden panel's typing is not kept

    // Next on SQL Server: the emptied port, the trust flag from the box.
    clickBox(p.page.trustServerCertificateCheckBox);
    EXPECT_FALSE(p.model.getStoredMSSQLTrustServerCertificate());
    QTest::mouseClick(p.page.nextButton, Qt::LeftButton);
    EXPECT_EQ(p.model.getDatabaseType(), 3);
    EXPECT_EQ(p.model.getDatabaseDriver(), "ODBC");
    EXPECT_EQ(p.model.getDatabasePort(), "");
    EXPECT_EQ(p.model.getDatabaseHost(), "sqlhost");
    EXPECT_FALSE(p.model.getTrustServerCertificate());
}

TEST(DatabasePage, WindowsAuthenticationEmptiesAndRestoresTheCredentials)
{
    DbPage p("ODBC");
    EXPECT_FALSE(p.page.useWindowsAuthentication->isChecked());
    EXPECT_EQ(p.page.databaseUserNameodbc->text(), "DatabaseUser-3");
    clickBox(p.page.useWindowsAuthentication);
    EXPECT_TRUE(p.model.getUseWindowsAuthentication());
    EXPECT_EQ(p.page.databaseUserNameodbc->text(), "");
    EXPECT_FALSE(p.page.databasePasswordodbc->isEnabled());
    clickBox(p.page.useWindowsAuthentication);
    EXPECT_FALSE(p.model.getUseWindowsAuthentication());
    EXPECT_EQ(p.page.databaseUserNameodbc->text(), "DatabaseUser-3");
    EXPECT_EQ(p.page.databasePasswordodbc->text(), "DatabasePassword-3");
    EXPECT_TRUE(p.page.databasePasswordodbc->isEnabled());
    clickBox(p.page.useWindowsAuthentication);
    QTest::mouseClick(p.page.nextButton, Qt::LeftButton);
    EXPECT_EQ(p.model.getDatabaseUser(), "");
    EXPECT_EQ(p.model.getDatabasePassword(), "");
    EXPECT_TRUE(p.model.getStoredMSSQLUseWindowsAuthentication());
}

TEST(DatabasePage, StoredWindowsAuthenticationDisablesTheCredentialFields)
{
    DbPage p("ODBC", true);
    EXPECT_TRUE(p.page.useWindowsAuthentication->isChecked());
    EXPECT_FALSE(p.page.databaseUserNameodbc->isEnabled());
    EXPECT_EQ(p.page.databaseUserNameodbc->text(), "DatabaseUser-3"); // the text stays
}

TEST(DatabasePage, ButtonsAndScreenshot)
{
    DbPage p("QMYSQL");
    QSignalSpy close(&p.page, &AdminToolDBConfig::sig_closeGUI);
    QSignalSpy stop(&p.page, &AdminToolDBConfig::sig_stopServer);
    QTest::mouseClick(p.page.closeButton, Qt::LeftButton);
    EXPECT_EQ(close.count(), 1);
    p.page.initializeValues(true);
    QTest::mouseClick(p.page.stopServerButton, Qt::LeftButton);
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(p.page.closeButton->nextInFocusChain(), p.page.stopServerButton);
    EXPECT_EQ(p.page.stopServerButton->nextInFocusChain(), p.page.nextButton);
    EXPECT_GE(p.page.minimumWidth(), 500);

    const QImage shot = p.page.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString out = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!out.isEmpty())
        shot.save(out + "/setupdesk-page1.png");
    // The MySQL panel is drawn where its address field lies.
    const QPoint at = p.page.databaseIP->mapTo(&p.page, p.page.databaseIP->rect().center());
    EXPECT_NE(shot.pixelColor(at), shot.pixelColor(2, 2));
}

TEST(DatabasePage, DatabaseChangedReloadsOrReportsADamagedFile)
{
    DbPage p("QMYSQL");
    writeConfig(p.data, "QMYSQL", false);
    {
        QSettings s(p.data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", QSettings::IniFormat);
        s.setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", "renamed");
    }
    EXPECT_TRUE(p.page.databaseChanged(false));
    EXPECT_EQ(p.page.databaseName->text(), "renamed");
    {
        QSettings s(p.data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini", QSettings::IniFormat);
        s.remove("DatabaseConfig/DatabaseName");
    }
    EXPECT_FALSE(p.page.databaseChanged(false));
    EXPECT_EQ(p.page.databaseName->text(), "renamed");
}

TEST(CalculationServerPage, TheBoxSetsThisMachineOrNoneWithAWarningEachTime)
{
    vx::test::TempDataFolder data;
    ConfigData model;
    model.setCalculationServerName("other-machine");
    AdminToolGlobalServerConfig page(&model);
    ASSERT_TRUE(page.initializeValues());
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    EXPECT_EQ(page.labelCalculationServer->text(), "Current calculation server: other-machine");
    EXPECT_FALSE(page.udiSignWidget->isVisible());

    QStringList boxes;
    vx::setFailureBoxHook([&](vx::FailureLevel level, const QString& title, const QString& text, bool) {
        EXPECT_EQ(level, vx::FailureLevel::Warning);
        EXPECT_EQ(title, "Vireonix Server");
        boxes << text;
        return true;
    });
    QSignalSpy back(&page, &AdminToolGlobalServerConfig::sig_goBack);
    QTest::mouseClick(page.backButton1, Qt::LeftButton);
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(model.getCalculationServerName(), "other-machine");

    clickBox(page.globalServerCheckbox);
    EXPECT_EQ(model.getCalculationServerName(), "");
    clickBox(page.globalServerCheckbox);
    EXPECT_EQ(model.getCalculationServerName(), QHostInfo::localHostName());
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[0], "Warning: You are changing the global server configuration, this may affect other "
                        "computer on the same network.");
    clickBox(page.globalServerCheckbox);
    QSignalSpy next(&page, &AdminToolGlobalServerConfig::sig_goNext);
    QTest::mouseClick(page.nextButton2, Qt::LeftButton);
    EXPECT_EQ(next.count(), 1);
    EXPECT_EQ(model.getCalculationServerName(), "");
    vx::setFailureBoxHook({});

    model.setCalculationServerName("");
    page.initializeValues();
    EXPECT_EQ(page.labelCalculationServer->text(), "Current calculation server: (None)");

    const QString out = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!out.isEmpty())
        page.grab().save(out + "/setupdesk-page2.png");
}

TEST(CalculationServerPage, NextUntouchedMakesThisMachineTheServer)
{
    vx::test::TempDataFolder data;
    ConfigData model;
    model.setCalculationServerName("other-machine");
    AdminToolGlobalServerConfig page(&model);
    ASSERT_TRUE(page.initializeValues());
    QTest::mouseClick(page.nextButton2, Qt::LeftButton);
    EXPECT_EQ(model.getCalculationServerName(), QHostInfo::localHostName());
}
