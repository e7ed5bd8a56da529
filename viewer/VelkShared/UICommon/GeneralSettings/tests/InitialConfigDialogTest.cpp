/*
 * Runs the initial configuration dialog against real configuration files and databases. Most tests
 * prepare the common configuration, call init(), fill in the fields and call slot_okPressed()
 * directly, without showing the dialog; then they read the configuration back and check which
 * message boxes appeared. A refused save has to leave the configuration file unchanged byte for
 * byte. Escaping or closing the dialog ends the whole process, so that is tested in a separate
 * probe program.
 */
#include "SettingsTestSupport.h"

#include <generalsettings/DatabaseSettings.h>
#include <generalsettings/InitialConfigDialog.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <databasetools/DatabasePreparation.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSqlQuery>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::MessageBoxAnswerer;

namespace {

TEST(InitialConfigDialog, FirstStartWritesTheDefaultDatabaseAndTheLocalDistributorWithoutShowing)
{
    // Gives the test a data folder of its own, so that the database file found later was made by
    // this run.
    vx::test::TempDataFolder fresh;
    {
        // What the programs write at their start: every default, storageMode empty.
        auto s = openCommonSettings();
        writeCommonConfigDefaults(*s);
        ASSERT_TRUE(getStorageMode(*s).isEmpty());
    }
    InitialConfigDialog dialog(kCommonConfigName, kViewerConfigName, nullptr);
    ASSERT_TRUE(dialog.init("VireonixDefaultMontages.xml"));
    EXPECT_EQ(dialog.windowTitle(), "Initial configuration");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(dialog.databaseSettings->parent(), &dialog);
    EXPECT_TRUE(dialog.localDistributorRadioBtn->isChecked());
    EXPECT_TRUE(dialog.globalSettings.distributorAutoStartUp);
    EXPECT_TRUE(dialog.okBtn->isDefault());
    MessageBoxAnswerer answerer;
    // With nothing entered by hand, OK has to accept the defaults, create the database file and
    // save, all without a message box.
    dialog.slot_okPressed();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(answerer.empty()) << answerer.describeAll();

    const QString folder = vx::machineDataFolder() + "/Velk/";
    ASSERT_TRUE(QFile::exists(folder + "vireonix_V2_2.FDB"));
    auto s = openCommonSettings();
    EXPECT_EQ(getStorageMode(*s), "singleuser");
    EXPECT_EQ(getDatabaseDriver(*s), "QIBASE");
    EXPECT_EQ(getDatabaseLocation(*s), folder);
    EXPECT_EQ(getDatabaseName(*s), "vireonix_V2_2.FDB");
    EXPECT_EQ(getStoredFirebirdDatabaseLocation(*s), folder);
    EXPECT_EQ(getDistributorHostname(*s), "127.0.0.1");
    EXPECT_EQ(getDistributorPort(*s), "7070");
    EXPECT_TRUE(getDistributorAutoStartUp(*s));
    EXPECT_TRUE(getDistributorIsLocal(*s));
    // Opens the database with the arguments read back from the saved configuration, which shows
    // that the created file and the stored settings belong together.
    const DBConnectionArgs configured = configuredConnectionArgs();
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(configured, "FirstStart", true));
    EXPECT_EQ(conn.readDBVersion(), "2.2");
}

// The checks run in this order: a network database, then the distributor's address, then its port.
// The configuration is written only after all of them pass.
TEST(InitialConfigDialog, RemoteDistributorNeedsANetworkDatabaseAndAnAddress)
{
    {
        auto s = openCommonSettings();
        setDistributorHostname(*s, "10.0.0.5");
        setDistributorPort(*s, "7171");
        setIsGerman(*s, true);
        s->sync();
    }
    // Taken after the sync; each refused OK below is compared with these bytes.
    const QByteArray before = vx::test::readFile(commonConfigFilePath());
    InitialConfigDialog dialog(kCommonConfigName, kViewerConfigName, nullptr);
    ASSERT_TRUE(dialog.init("VireonixDefaultMontages.xml"));
    EXPECT_TRUE(dialog.networkDistributorRadioBtn->isChecked());
    EXPECT_EQ(dialog.distributorIPLineEdit->text(), "10.0.0.5");
    EXPECT_EQ(dialog.distributorPortLineEdit->text(), "7171");
    // The dialog is not shown, so isVisible() would be false for all its children. isVisibleTo()
    // tells whether the group would appear together with the dialog.
    EXPECT_FALSE(dialog.distributorSettingsGroup->isVisibleTo(&dialog));
    EXPECT_FALSE(dialog.distributorTitleLbl->isVisibleTo(&dialog));
    QTemporaryDir dir;
    // A Firebird file is a single user database, which a remote distributor cannot work with, so
    // OK is refused before the address is looked at.
    dialog.databaseSettings->firebirdDBFileLineEdit->setText(dir.path() + "/remote.FDB");
    {
        MessageBoxAnswerer answerer;
        dialog.slot_okPressed();
        ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
        EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.last().title, "Distributor remote");
        EXPECT_EQ(answerer.last().text, "Running Distributor remote requires a multi user database as MySQL or SQL "
                                        "Server over ODBC.\nPlease configure a network database.");
        EXPECT_EQ(answerer.last().parent, &dialog);
    }
    EXPECT_EQ(vx::test::readFile(commonConfigFilePath()), before);

    // The refusal above needs no server, so it is checked before this point.
    VX_REQUIRE_MARIADB(server);
    const QString name = vx::test::MariaDbServer::uniqueName("initial");
    ASSERT_TRUE(server.createDatabase(name));
    DatabaseSettings& page = *dialog.databaseSettings;
    // The click lands 6 pixels from the left edge, on the radio button itself even when the layout
    // stretches it.
    QTest::mouseClick(page.multiuserRadioBtn, Qt::LeftButton, Qt::NoModifier, QPoint(6, page.multiuserRadioBtn->height() / 2));
    page.databaseName->setText(name);
    page.databaseIP->setText("127.0.0.1");
    page.databasePort->setText(QString::number(server.port()));
    page.databaseUserName->setText(server.user());
    page.databasePassword->setText(server.password());
    struct Case
    {
        const char* address;
        const char* port;
        const char* title;
        const char* text;
    };
    // The database page is valid by now, so the one empty field of each case is the only reason
    // left for a refusal.
    for (const Case& c : {Case{"", "7171", "Specify valid IP", "Please specify a valid IP address."},
                          Case{"10.0.0.5", "", "Specify valid port", "Please specify a valid port."}}) {
        SCOPED_TRACE(c.title);
        dialog.distributorIPLineEdit->setText(c.address);
        dialog.distributorPortLineEdit->setText(c.port);
        MessageBoxAnswerer answerer;
        dialog.slot_okPressed();
        ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
        EXPECT_EQ(answerer.last().title, c.title);
        EXPECT_EQ(answerer.last().text, c.text);
        EXPECT_EQ(vx::test::readFile(commonConfigFilePath()), before);
    }
    dialog.distributorIPLineEdit->setText("10.0.0.5");
    dialog.distributorPortLineEdit->setText("7171");
    MessageBoxAnswerer answerer;
    dialog.slot_okPressed();
    EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
    auto s = openCommonSettings();
    EXPECT_EQ(getDistributorHostname(*s), "10.0.0.5");
    EXPECT_EQ(getDistributorPort(*s), "7171");
    // A remote distributor is neither local nor started automatically. The language set at the
    // beginning must survive the save.
    EXPECT_FALSE(getDistributorAutoStartUp(*s));
    EXPECT_FALSE(getDistributorIsLocal(*s));
    EXPECT_TRUE(getIsGerman(*s));
    EXPECT_EQ(getStorageMode(*s), "multiuser");
    EXPECT_EQ(getDatabaseName(*s), name);
    // The password is stored encrypted, so it is decrypted before the comparison.
    EXPECT_EQ(decryptStoredPassword(getDatabasePassword(*s)), server.password());
}

// The database tool migrates the chosen database and configures it; the save keeps what the
// tool wrote instead of putting the dialog's old database back.
TEST(InitialConfigDialog, SaveAfterAMigrationKeepsTheMigratedDatabase)
{
    {
        auto s = openCommonSettings();
        writeCommonConfigDefaults(*s);
    }
    vx::test::FirebirdTestDatabase db;
    {
        DatabaseConn conn;
        ASSERT_TRUE(conn.openDatabase(db.args(), "Layout21", false));
        QSqlQuery q(conn.database);
        // Marks the database as version 2.1, older than the 2.2 that a newly created one reports,
        // so that the save has to have it migrated.
        ASSERT_TRUE(q.exec("CREATE TABLE vireonix_dbVersion (versionid INTEGER, version VARCHAR(20))"));
        ASSERT_TRUE(q.exec("INSERT INTO vireonix_dbVersion VALUES (1, '2.1')"));
    }
    // The program name is set for the whole process, so it is put back right after the save; later
    // tests would otherwise start the fake tool.
    DatabasePreparation::setDatabaseToolProgramName("FakeStorekeeper");
    InitialConfigDialog dialog(kCommonConfigName, kViewerConfigName, nullptr);
    ASSERT_TRUE(dialog.init("VireonixDefaultMontages.xml"));
    dialog.databaseSettings->firebirdDBFileLineEdit->setText(db.filePath());
    MessageBoxAnswerer answerer;
    dialog.slot_okPressed();
    DatabasePreparation::setDatabaseToolProgramName("Storekeeper");
    EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
    auto s = openCommonSettings();
    EXPECT_EQ(getStorageMode(*s), "singleuser");
    // The single path typed into the dialog is stored in two parts, the folder and the file name.
    EXPECT_EQ(getDatabaseLocation(*s), db.folder());
    EXPECT_EQ(getDatabaseName(*s), "vireonix_test.FDB");
    EXPECT_EQ(getDistributorHostname(*s), "127.0.0.1");
    EXPECT_FALSE(dialog.isVisible());
}

// The dialog ends its process here, which would end the test run as well, so the probe program
// shows it instead. The argument selects how the probe leaves the dialog.
TEST(InitialConfigDialog, EscapeOrClosingEndsTheProcessWith255AndRemovesTheXmlFile)
{
    for (const char* how : {"escape", "close"}) {
        SCOPED_TRACE(how);
        const QString xml = dataFolder("Temp") + "/" + kCommonConfigName + ".xml";
        ASSERT_TRUE(vx::test::writeFile(xml, "<x/>"));
        // Leaving the dialog this way must not save anything, so the configuration is compared
        // with these bytes afterwards.
        const QByteArray configBefore = vx::test::readFile(commonConfigFilePath());
        QProcess probe;
        probe.start(vx::programFilePath("InitialConfigDialogProbe"), {how});
        ASSERT_TRUE(probe.waitForStarted());
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        // The probe itself returns 3 when init() fails and 0 when the dialog merely returns, so
        // 255 can only come from the dialog ending the process. An exit status keeps eight bits,
        // so an exit with -1 reads as 255 too.
        EXPECT_EQ(probe.exitCode(), 255) << probe.readAllStandardError().toStdString();
        EXPECT_FALSE(QFile::exists(xml));
        EXPECT_EQ(vx::test::readFile(commonConfigFilePath()), configBefore);
    }
}

TEST(InitialConfigDialog, ScreenshotOfTheReconfigurationRun)
{
    InitialConfigDialog dialog(kCommonConfigName, kViewerConfigName, nullptr);
    ASSERT_TRUE(dialog.init("VireonixDefaultMontages.xml"));
    dialog.show();
    // Lets the show and layout events run, so that the visibility checks and the screenshot see
    // the finished dialog.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.label_5->isVisible());
    EXPECT_TRUE(dialog.databaseSettings->isVisible());
    EXPECT_TRUE(dialog.noticeglobalsettingsLbl->isVisible());
    EXPECT_TRUE(dialog.okBtn->isVisible());
    EXPECT_FALSE(dialog.distributorSettingsGroup->isVisible());
    vx::test::saveScreenshot(dialog, "InitialConfigDialog");
    // Hidden rather than closed, because closing this dialog ends the process.
    dialog.hide();
}

} // namespace
