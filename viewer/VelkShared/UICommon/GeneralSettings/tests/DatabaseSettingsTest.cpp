#include "SettingsTestSupport.h"

#include <generalsettings/DatabaseSettings.h>

#include "../../../../../shared/DatabaseConnector/tests/OdbcTestConfig.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databaseconnector/DatabaseConn.h>
#include <databasetools/DatabasePreparation.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/LogCapture.h>
#include <transactionlogger/TransactionLogger.h>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

using vx::test::LogCapture;
using vx::test::MariaDbServer;
using vx::test::MessageBoxAnswerer;

namespace {

const char kMontages[] = "VireonixDefaultMontages.xml";

// A click on the button's indicator (a radio button takes clicks only on its indicator and text).
void click(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

// The page shown in a window of its own, initialised.
struct Page
{
    QWidget window;
    DatabaseSettings* page = nullptr;

    Page()
    {
        page = new DatabaseSettings(kCommonConfigName, kMontages, &window);
        EXPECT_TRUE(page->init());
        window.resize(484, 547);
        window.show();
        QApplication::processEvents();
    }
    QList<QWidget*> mysqlFields() const
    {
        return {page->databaseIP, page->databaseName, page->databasePort, page->databaseUserName,
                page->databasePassword};
    }
    QList<QWidget*> odbcFields() const
    {
        return {page->odbcObject, page->databaseNameOdbc, page->databaseUserNameodbc, page->databasePasswordodbc};
    }
    static bool allEnabled(const QList<QWidget*>& widgets, bool enabled)
    {
        for (QWidget* w : widgets)
            if (w->isEnabled() != enabled)
                return false;
        return true;
    }
};

QString defaultFirebirdPath()
{
    return dataFolder("VelkViewer_V2_2") + "/vireonix_V2_2.FDB";
}

// The common configuration of the three views: the database in use and the stored values of
// every back end.
void writeViewConfiguration(const QString& storageMode, const QString& driver)
{
    auto s = openCommonSettings();
    s->clear();
    setStorageMode(*s, storageMode);
    setDatabaseDriver(*s, driver);
    setDatabaseLocation(*s, " /cur/fb/ ");
    setDatabaseHostname(*s, driver == "ODBC" ? "CURDSN" : "10.0.0.1");
    setDatabaseName(*s, driver == "QIBASE" ? "current.FDB" : "curdb");
    setDatabasePort(*s, driver == "QMYSQL" ? "3310" : "");
    setDatabaseUser(*s, encryptStoredPassword("cur-user"));
    setDatabasePassword(*s, encryptStoredPassword("cur-pass"));
    setStoredFirebirdDatabaseLocation(*s, "/stored/fb/");
    setStoredFirebirdDatabaseName(*s, "stored.FDB");
    setStoredMySQLDatabaseHostname(*s, "10.0.0.2");
    setStoredMySQLDatabaseName(*s, "storeddb");
    setStoredMySQLDatabasePort(*s, "");
    setStoredMySQLDatabaseUser(*s, encryptStoredPassword("my-user"));
    setStoredMySQLDatabasePassword(*s, encryptStoredPassword("my-pass"));
    setStoredMSSQLDatabaseHostname(*s, "STOREDDSN");
    setStoredMSSQLDatabaseName(*s, "mssqldb");
    setStoredMSSQLDatabaseUser(*s, encryptStoredPassword("ms-user"));
    setStoredMSSQLDatabasePassword(*s, encryptStoredPassword("ms-pass"));
    setStoredMSSQLTrustServerCertificate(*s, true);
    setStoredMSSQLUseWindowsAuthentication(*s, true);
    s->sync();
}

TEST(DatabaseSettings, FormDefaultsAfterInit)
{
    Page p;
    DatabaseSettings& page = *p.page;
    EXPECT_EQ(page.windowTitle(), "DatabaseSettings");
    EXPECT_TRUE(page.singleuserRadioBtn->isChecked());
    EXPECT_TRUE(page.mysqlRadioBtn->isChecked());
    EXPECT_FALSE(page.mysqlRadioBtn->isEnabled());
    EXPECT_FALSE(page.odbcRadioBtn->isEnabled());
    EXPECT_EQ(page.firebirdDBFileLineEdit->text(), defaultFirebirdPath());
    EXPECT_TRUE(page.firebirdDBFileLineEdit->isEnabled());
    EXPECT_TRUE(page.browseFirebirdBtn->isEnabled());
    EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), false));
    EXPECT_TRUE(Page::allEnabled(p.odbcFields(), false));
    EXPECT_TRUE(page.mySQLSettings->isVisible());
    EXPECT_FALSE(page.ODBCSettings->isVisible());
    EXPECT_EQ(page.databaseIP->inputMask(), "000.000.000.000");
    EXPECT_EQ(page.databasePassword->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.databasePasswordodbc->echoMode(), QLineEdit::Password);
    EXPECT_EQ(page.singleuserRadioBtn->text(), "Local storage - Access by one user at a time");
    EXPECT_EQ(page.odbcObjectLbl->text(), "ODBC Object:");
    EXPECT_EQ(page.label_15->text(), " Port: ");
    vx::test::saveScreenshot(p.window, "DatabaseSettings-defaults");
}

TEST(DatabaseSettings, EachViewFillsEveryBackEndFromTheConfiguration)
{
    struct View
    {
        const char* mode;
        const char* driver;
        const char* screenshot;
    };
    for (const View& v : {View{"singleuser", "QIBASE", "DatabaseSettings-singleuser"},
                          View{"multiuser", "QMYSQL", "DatabaseSettings-mysql"},
                          View{"multiuser", "ODBC", "DatabaseSettings-odbc"}}) {
        SCOPED_TRACE(v.driver);
        writeViewConfiguration(v.mode, v.driver);
        Page p;
        DatabaseSettings& page = *p.page;
        page.initFromCommonConfig();
        QApplication::processEvents();
        const bool single = QString(v.driver) == "QIBASE";
        const bool mysql = QString(v.driver) == "QMYSQL";
        const bool odbc = QString(v.driver) == "ODBC";
        EXPECT_EQ(page.singleuserRadioBtn->isChecked(), single);
        EXPECT_EQ(page.multiuserRadioBtn->isChecked(), !single);
        EXPECT_EQ(page.mysqlRadioBtn->isChecked(), !odbc);
        EXPECT_EQ(page.odbcRadioBtn->isChecked(), odbc);
        EXPECT_EQ(page.mysqlRadioBtn->isEnabled(), !single);
        EXPECT_EQ(page.firebirdDBFileLineEdit->text(), single ? "/cur/fb/current.FDB" : "/stored/fb/stored.FDB");
        EXPECT_EQ(page.firebirdDBFileLineEdit->isEnabled(), single);
        EXPECT_EQ(page.browseFirebirdBtn->isEnabled(), single);
        // MySQL: the configured values in the MySQL view, else the stored ones (empty port: 3306
        // only while MySQL is chosen).
        EXPECT_EQ(page.databaseIP->text(), mysql ? "10.0.0.1" : "10.0.0.2");
        EXPECT_EQ(page.databaseName->text(), mysql ? "curdb" : "storeddb");
        EXPECT_EQ(page.databasePort->text(), mysql ? "3310" : "");
        EXPECT_EQ(page.databaseUserName->text(), mysql ? "cur-user" : "my-user");
        EXPECT_EQ(page.databasePassword->text(), mysql ? "cur-pass" : "my-pass");
        EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), mysql));
        EXPECT_EQ(page.odbcObject->text(), odbc ? "CURDSN" : "STOREDDSN");
        EXPECT_EQ(page.databaseNameOdbc->text(), odbc ? "curdb" : "mssqldb");
        EXPECT_EQ(page.databaseUserNameodbc->text(), odbc ? "cur-user" : "ms-user");
        EXPECT_EQ(page.databasePasswordodbc->text(), odbc ? "cur-pass" : "ms-pass");
        EXPECT_EQ(page.odbcObject->isEnabled(), odbc);
        EXPECT_EQ(page.databaseNameOdbc->isEnabled(), odbc);
        EXPECT_FALSE(page.databaseUserNameodbc->isEnabled()); // Windows authentication stored as checked
        EXPECT_FALSE(page.databasePasswordodbc->isEnabled());
        EXPECT_TRUE(page.trustServerCertificate->isChecked()); // always the stored SQL Server value
        EXPECT_EQ(page.mySQLSettings->isVisible(), !odbc);
        EXPECT_EQ(page.ODBCSettings->isVisible(), odbc);
        vx::test::saveScreenshot(p.window, v.screenshot);
    }
}

TEST(DatabaseSettings, RadioButtonsKeepFieldsAndPanelsInStep)
{
    writeViewConfiguration("multiuser", "QMYSQL");
    {
        auto s = openCommonSettings();
        setDatabasePort(*s, "");
        setStoredMSSQLTrustServerCertificate(*s, false);
        setStoredMSSQLUseWindowsAuthentication(*s, false);
    }
    Page p;
    DatabaseSettings& page = *p.page;
    page.initFromCommonConfig();
    EXPECT_EQ(page.databasePort->text(), "3306");

    click(page.odbcRadioBtn);
    EXPECT_TRUE(page.ODBCSettings->isVisible());
    EXPECT_FALSE(page.mySQLSettings->isVisible());
    EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), false));
    EXPECT_TRUE(Page::allEnabled(p.odbcFields(), true));

    page.databaseUserNameodbc->setText("u");
    page.databasePasswordodbc->setText("p");
    click(page.useWindowsAuthentication);
    EXPECT_TRUE(page.databaseUserNameodbc->text().isEmpty());
    EXPECT_TRUE(page.databasePasswordodbc->text().isEmpty());
    EXPECT_FALSE(page.databaseUserNameodbc->isEnabled());
    click(page.useWindowsAuthentication);
    EXPECT_TRUE(page.databaseUserNameodbc->isEnabled());
    EXPECT_TRUE(page.databasePasswordodbc->isEnabled());

    // An unsaved change of the certificate box is lost when the page is filled again.
    page.trustServerCertificate->setChecked(true);
    page.initFromCommonConfig();
    EXPECT_FALSE(page.trustServerCertificate->isChecked());

    click(page.mysqlRadioBtn);
    EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), true));
    EXPECT_TRUE(page.mySQLSettings->isVisible());

    // Back to the local file: an empty file field gets the default path.
    page.firebirdDBFileLineEdit->clear();
    click(page.singleuserRadioBtn);
    EXPECT_EQ(page.firebirdDBFileLineEdit->text(), defaultFirebirdPath());
    EXPECT_TRUE(page.firebirdDBFileLineEdit->isEnabled());
    EXPECT_FALSE(page.mysqlRadioBtn->isEnabled());
    EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), false));
    click(page.multiuserRadioBtn);
    EXPECT_TRUE(page.mysqlRadioBtn->isEnabled());
    EXPECT_FALSE(page.firebirdDBFileLineEdit->isEnabled());
    EXPECT_TRUE(Page::allEnabled(p.mysqlFields(), true));
}

TEST(DatabaseSettings, FirebirdFileIsCreatedAndTakenOverWithItsExtension)
{
    QTemporaryDir dir;
    struct Case
    {
        const char* typed;
        const char* stored;
    };
    for (const Case& c : {Case{"clinic", "clinic.FDB"}, Case{"lower.fdb", "lower.fdb"}}) {
        SCOPED_TRACE(c.typed);
        Page p;
        DatabaseSettings& page = *p.page;
        page.globalSettings.storedConfigs["QIBASE"].connectionName = "kept";
        page.globalSettings.databasePort = "old";
        page.firebirdDBFileLineEdit->setText("  " + dir.path() + "/" + c.typed + " ");
        MessageBoxAnswerer answerer;
        LogCapture log;
        ASSERT_EQ(page.saveDatabaseSettings(), 0) << answerer.describeAll() << log.joined().toStdString();
        EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
        EXPECT_TRUE(QFile::exists(dir.path() + "/" + c.stored));
        EXPECT_FALSE(QFile::exists(dir.path() + "/testWritablity.txt"));
        const s_globalSettings& g = page.globalSettings;
        EXPECT_EQ(g.storageMode, "singleuser");
        EXPECT_EQ(g.databaseDriver, "QIBASE");
        EXPECT_EQ(g.databaseLocation, dir.path() + "/");
        EXPECT_EQ(g.databaseName, c.stored);
        EXPECT_TRUE(g.databaseHostname.isEmpty());
        EXPECT_TRUE(g.databasePort.isEmpty());
        EXPECT_TRUE(g.databaseUser.isEmpty());
        const s_databaseConfig stored = g.storedConfigs.value("QIBASE");
        EXPECT_EQ(stored.databaseLocation, dir.path() + "/");
        EXPECT_EQ(stored.databaseName, c.stored);
        EXPECT_EQ(stored.storageMode, "singleuser");
        EXPECT_EQ(stored.connectionName, "kept");
        DatabaseConn conn;
        DBConnectionArgs args;
        args.host = dir.path() + "/";
        args.databaseName = c.stored;
        args.valid = true;
        ASSERT_TRUE(conn.openDatabase(args, "CheckCreated", true));
        EXPECT_EQ(conn.readDBVersion(), "2.2");
    }
}

TEST(DatabaseSettings, FirebirdLocationsOnTheNetworkOrWriteProtectedAreRefused)
{
    vx::test::FixtureMounts mounts;
    QDir().mkpath(dataFolder("VelkViewer_V2_2"));
    Page p;
    DatabaseSettings& page = *p.page;
    const QString before = page.firebirdDBFileLineEdit->text();
    const char* networkTitle = "Local database";
    const char* networkText =
        "The local database is not allowed to be on a network share. Please select a local location.";
    {
        MessageBoxAnswerer answerer;
        answerer.fileAnswers << mounts.fixture.path("share/eeg.FDB") << QString()
                             << mounts.fixture.path("disk/local.FDB");
        click(page.browseFirebirdBtn);
        EXPECT_EQ(answerer.fileDialogs, 1);
        EXPECT_EQ(answerer.lastFileDialogCaption, "Browse database");
        EXPECT_EQ(answerer.lastFileDialogFolder, dataFolder("VelkViewer_V2_2"));
        EXPECT_EQ(answerer.lastFileDialogFilters, QStringList{"*.FDB"});
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.last().title, networkTitle);
        EXPECT_EQ(answerer.last().text, networkText);
        EXPECT_EQ(page.firebirdDBFileLineEdit->text(), before);
        click(page.browseFirebirdBtn); // cancelled
        EXPECT_EQ(page.firebirdDBFileLineEdit->text(), before);
        click(page.browseFirebirdBtn);
        EXPECT_EQ(page.firebirdDBFileLineEdit->text(), mounts.fixture.path("disk/local.FDB"));
        EXPECT_EQ(answerer.boxes.size(), 1);
    }
    page.globalSettings.databaseName = "unchanged";
    for (const char* typed : {"share/typed.FDB", "nfs/x/typed", "my share/typed.FDB"}) {
        SCOPED_TRACE(typed);
        page.firebirdDBFileLineEdit->setText(mounts.fixture.path(typed));
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().title, networkTitle);
        EXPECT_EQ(answerer.last().text, networkText);
        EXPECT_EQ(page.globalSettings.databaseName, "unchanged");
    }
}

TEST(DatabaseSettings, WriteProtectedFolderGivesNoWritePermission)
{
    vx::test::ReadOnlyFolder readOnly;
    if (!readOnly.isMounted()) {
        GTEST_SKIP() << "a read-only mount needs root";
    }
    Page p;
    DatabaseSettings& page = *p.page;
    page.globalSettings.databaseName = "unchanged";
    page.firebirdDBFileLineEdit->setText(readOnly.path() + "/clinic.FDB");
    MessageBoxAnswerer answerer;
    EXPECT_EQ(page.saveDatabaseSettings(), 1);
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.last().icon, QMessageBox::Information);
    EXPECT_EQ(answerer.last().title, "No write permission");
    EXPECT_EQ(answerer.last().text, "It seems that the target location is write-protected or invalid. Please select "
                                    "another file location. ");
    EXPECT_FALSE(QFile::exists(readOnly.path() + "/clinic.FDB"));
    EXPECT_EQ(page.globalSettings.databaseName, "unchanged");
}

TEST(DatabaseSettings, FirebirdFilesOfOtherLayoutsAreRefusedWithTheirVersion)
{
    struct Case
    {
        const char* version; // empty: a foreign database
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"", "Different Database",
         "The database you tried to open is not an Vireonix database.\nPlease configure a new database name, Vireonix "
         "will create it for you."},
        {"1.9", "Database version",
         "The database you tried to open is not compatible.\nVireonix requires database version 2.2. \nThe version of "
         "the database you tried to open is 1.9.\n\nPlease configure a new database name, Vireonix will create it for "
         "you."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        vx::test::FirebirdTestDatabase db;
        {
            DatabaseConn conn;
            ASSERT_TRUE(conn.openDatabase(db.args(), "Layout", false));
            QSqlQuery q(conn.database);
            ASSERT_TRUE(q.exec(QString(c.version).isEmpty()
                                   ? "CREATE TABLE patients (id INTEGER)"
                                   : "CREATE TABLE vireonix_dbVersion (versionid INTEGER, version VARCHAR(20))"));
            if (!QString(c.version).isEmpty()) {
                ASSERT_TRUE(q.exec(QString("INSERT INTO vireonix_dbVersion VALUES (1, '%1')").arg(c.version)));
            }
        }
        Page p;
        DatabaseSettings& page = *p.page;
        page.firebirdDBFileLineEdit->setText(db.filePath());
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
        EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.last().title, c.title);
        EXPECT_EQ(answerer.last().text, c.text);
        EXPECT_TRUE(page.globalSettings.databaseName.isEmpty());
    }
}

TEST(DatabaseSettings, MySqlFieldsAreCheckedInOrderBeforeAnyConnection)
{
    struct Case
    {
        const char* name;
        const char* address;
        const char* title;
        const char* text;
    };
    const Case cases[] = {
        {"", "127.0.0.1", "Specify valid location", "Please specify a valid MySQL Server."},
        {"  ", "", "Specify valid location", "Please specify a valid MySQL Server."},
        {"clinic", "", "Specify valid IP", "Please specify a valid MySQL Server."},
        {"clinic", "300.1.1.1", "Specify valid IP", "Please specify a valid MySQL Server."},
        {"clinic", "10.1", "Specify valid IP", "Please specify a valid MySQL Server."},
    };
    Page p;
    DatabaseSettings& page = *p.page;
    click(page.multiuserRadioBtn);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.address);
        page.databaseName->setText(c.name);
        page.databaseIP->setText(c.address);
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().icon, QMessageBox::Warning);
        EXPECT_EQ(answerer.last().title, c.title);
        EXPECT_EQ(answerer.last().text, c.text);
        EXPECT_EQ(answerer.last().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_TRUE(page.globalSettings.databaseName.isEmpty());
}

TEST(DatabaseSettings, UnreachableMySqlServerIsReported)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Page p;
    DatabaseSettings& page = *p.page;
    click(page.multiuserRadioBtn);
    page.databaseName->setText("clinic");
    page.databaseIP->setText("127.0.0.1");
    page.databasePort->setText(QString::number(port));
    page.databaseUserName->setText("vx");
    page.databasePassword->setText("Secret-pw-42");
    MessageBoxAnswerer answerer;
    LogCapture log;
    EXPECT_EQ(page.saveDatabaseSettings(), 1);
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.last().title, "Database not reachable");
    EXPECT_EQ(answerer.last().text, "It seems that the specified MySQL Server is not reachable. Please check the "
                                    "specified values or contact your administrator. ");
    EXPECT_FALSE(log.joined().contains("Secret-pw-42"));
    EXPECT_TRUE(page.globalSettings.databaseName.isEmpty());
}

TEST(DatabaseSettings, MariaDbDatabaseIsCreatedAndTakenOverWithStoredCredentials)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName("page");
    ASSERT_TRUE(server.createDatabase(name));
    // The audit trail of this process lies in a database of its own.
    vx::test::FirebirdTestDatabase audit;
    QString version;
    ASSERT_EQ(DatabasePreparation::prepareAndVerifyDatabase(audit.args(), kMontages, version, true), 0);
    ASSERT_NE(TransactionLogger::getInstance(audit.args()), nullptr);
    Page p;
    DatabaseSettings& page = *p.page;
    click(page.multiuserRadioBtn);
    page.databaseName->setText(" " + name + " ");
    page.databaseIP->setText("127.0.0.1");
    page.databasePort->setText(QString::number(server.port()));
    page.databaseUserName->setText(server.user());
    page.databasePassword->setText(server.password());
    MessageBoxAnswerer answerer;
    LogCapture log;
    ASSERT_EQ(page.saveDatabaseSettings(), 0) << answerer.describeAll() << log.joined().toStdString();
    EXPECT_TRUE(answerer.empty());
    EXPECT_FALSE(log.joined().contains(server.password()));
    const s_globalSettings& g = page.globalSettings;
    EXPECT_EQ(g.storageMode, "multiuser");
    EXPECT_EQ(g.databaseDriver, "QMYSQL");
    EXPECT_EQ(g.databaseHostname, "127.0.0.1");
    EXPECT_EQ(g.databasePort, QString::number(server.port()));
    EXPECT_EQ(g.databaseName, name);
    EXPECT_EQ(decryptStoredPassword(g.databaseUser), server.user());
    EXPECT_EQ(decryptStoredPassword(g.databasePassword), server.password());
    EXPECT_NE(g.databasePassword, server.password());
    EXPECT_TRUE(g.databaseLocation.isEmpty());
    const s_databaseConfig stored = g.storedConfigs.value("QMYSQL");
    EXPECT_EQ(stored.databaseHostname, "127.0.0.1");
    EXPECT_EQ(stored.databasePassword, g.databasePassword);
    DatabaseConn conn;
    ASSERT_TRUE(conn.openDatabase(server.args(name), "CheckMariaDb", true));
    EXPECT_EQ(conn.readDBVersion(), "2.2");

    DatabaseConn auditConn;
    ASSERT_TRUE(auditConn.openDatabase(audit.args(), "CheckAudit", true));
    QSqlQuery rows(auditConn.database);
    ASSERT_TRUE(rows.exec("SELECT patientID, logMsg FROM vireonix_transactionLog"));
    ASSERT_TRUE(rows.next());
    EXPECT_EQ(decryptStoredPassword(rows.value(0).toString()), "-1");
    const QString message = decryptStoredPassword(rows.value(1).toString());
    EXPECT_TRUE(message.contains(QString("Database settings changed to Hostname: 127.0.0.1, Database name: %1, Port: "
                                         "%2, Username: %3")
                                     .arg(name, QString::number(server.port()), g.databaseUser)))
        << message.toStdString();
    EXPECT_FALSE(message.contains(server.password()));
    EXPECT_FALSE(rows.next());
}

TEST(DatabaseSettings, MariaDbDatabasesOfOtherLayoutsAreRefused)
{
    VX_REQUIRE_MARIADB(server);
    struct Case
    {
        const char* version; // empty: a foreign database
        const char* title;
        const char* textPart;
    };
    for (const Case& c : {Case{"1.9", "Database version", "The version of the database you tried to open is 1.9."},
                          Case{"", "Different Database", "The database you tried to open is not an Vireonix database."}}) {
        SCOPED_TRACE(c.title);
        const QString name = MariaDbServer::uniqueName("other");
        ASSERT_TRUE(server.createDatabase(name));
        if (QString(c.version).isEmpty()) {
            ASSERT_TRUE(server.execAsRoot(QString("CREATE TABLE `%1`.patients (id INT)").arg(name)));
        } else {
            ASSERT_TRUE(server.execAsRoot(
                QString("CREATE TABLE `%1`.vireonix_dbVersion (versionid INT, version VARCHAR(20))").arg(name)));
            ASSERT_TRUE(server.execAsRoot(
                QString("INSERT INTO `%1`.vireonix_dbVersion VALUES (1, '%2')").arg(name, c.version)));
        }
        Page p;
        DatabaseSettings& page = *p.page;
        click(page.multiuserRadioBtn);
        page.databaseName->setText(name);
        page.databaseIP->setText("127.0.0.1");
        page.databasePort->setText(QString::number(server.port()));
        page.databaseUserName->setText(server.user());
        page.databasePassword->setText(server.password());
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
        EXPECT_EQ(answerer.last().title, c.title);
        EXPECT_TRUE(answerer.last().text.contains(c.textPart)) << answerer.describeAll();
        EXPECT_TRUE(page.globalSettings.databaseName.isEmpty());
    }
}

// A database that the tool migrates is taken over from what the tool wrote into the
// configuration, not from the form.
TEST(DatabaseSettings, MigratedDatabaseReloadsTheConfiguration)
{
    VX_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName("v21");
    ASSERT_TRUE(server.createDatabase(name));
    ASSERT_TRUE(server.execAsRoot(QString("CREATE TABLE `%1`.vireonix_dbVersion (versionid INT, version VARCHAR(20))")
                                      .arg(name)));
    ASSERT_TRUE(server.execAsRoot(QString("INSERT INTO `%1`.vireonix_dbVersion VALUES (1, '2.1')").arg(name)));
    DatabasePreparation::setDatabaseToolProgramName("FakeStorekeeper");
    Page p;
    DatabaseSettings& page = *p.page;
    QSignalSpy reload(&page, &DatabaseSettings::sig_reloadGlobalSettings);
    page.globalSettings.databaseName = "from the dialog";
    click(page.multiuserRadioBtn);
    page.databaseName->setText(name);
    page.databaseIP->setText("127.0.0.1");
    page.databasePort->setText(QString::number(server.port()));
    page.databaseUserName->setText(server.user());
    page.databasePassword->setText(server.password());
    MessageBoxAnswerer answerer;
    const int result = page.saveDatabaseSettings();
    DatabasePreparation::setDatabaseToolProgramName("Storekeeper");
    EXPECT_EQ(result, 0) << answerer.describeAll();
    EXPECT_TRUE(answerer.empty()) << answerer.describeAll();
    EXPECT_EQ(reload.count(), 1);
    EXPECT_EQ(page.globalSettings.databaseName, "from the dialog");
    auto s = openCommonSettings();
    EXPECT_EQ(getDatabaseName(*s), name);
    EXPECT_EQ(getDatabaseDriver(*s), "QMYSQL");
    // The page shows the configuration the tool wrote.
    EXPECT_TRUE(page.multiuserRadioBtn->isChecked());
    EXPECT_EQ(page.databaseName->text(), name);
    EXPECT_EQ(page.databasePort->text(), QString::number(server.port()));
}

TEST(DatabaseSettings, OdbcNeedsADataSourceOrASqlServerDriver)
{
    auto& odbc = vx::test::OdbcTestConfig::instance();
    odbc.writeDrivers({});
    odbc.writeUserDataSources(QString());
    odbc.writeSystemDataSources(QString());
    Page p;
    DatabaseSettings& page = *p.page;
    click(page.multiuserRadioBtn);
    click(page.odbcRadioBtn);
    page.databaseNameOdbc->setText("clinic");
    {
        page.odbcObject->setText("");
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().title, "Specify valid ODBC Object");
        EXPECT_EQ(answerer.last().text, "Please specify a valid ODBC Object.");
    }
    {
        page.databaseNameOdbc->setText("");
        page.odbcObject->setText("DSN");
        MessageBoxAnswerer answerer;
        EXPECT_EQ(page.saveDatabaseSettings(), 1);
        ASSERT_EQ(answerer.boxes.size(), 1);
        EXPECT_EQ(answerer.last().title, "Specify valid location");
        EXPECT_EQ(answerer.last().text, "Please specify a valid MS SQL Server.");
    }
    page.databaseNameOdbc->setText("clinic");
    page.odbcObject->setText("NOSUCHDSN");
    MessageBoxAnswerer answerer;
    LogCapture log;
    EXPECT_EQ(page.saveDatabaseSettings(), 1);
    ASSERT_EQ(answerer.boxes.size(), 1);
    EXPECT_EQ(answerer.last().title, "Database driver not found");
    EXPECT_EQ(answerer.last().text, "ODBC data source or ODBC Driver for SQL Server not found.");
    EXPECT_TRUE(log.contains("DatabaseSettings::saveODBCSettings - ODBC data source or ODBC Driver for SQL Server not "
                             "found.",
                             QtCriticalMsg));
}

// With a data source the check reaches the server; this one speaks MariaDB, whose answer to the
// SQL Server set-up makes it unreachable as a SQL Server.
TEST(DatabaseSettings, OdbcDataSourceIsCheckedWithWindowsAuthenticationEmptyingTheCredentials)
{
    if (!vx::test::OdbcTestConfig::mariaDbOdbcAvailable()) {
        GTEST_SKIP() << "MariaDB ODBC driver not installed (Debian package odbc-mariadb)";
    }
    VX_REQUIRE_MARIADB(server);
    const QString name = MariaDbServer::uniqueName("odbcpage");
    ASSERT_TRUE(server.createDatabase(name));
    auto& odbc = vx::test::OdbcTestConfig::instance();
    odbc.writeDrivers({"MariaDB Unicode"}, vx::test::OdbcTestConfig::mariaDbOdbcLibrary());
    const QString dsn = "VXPAGE_" + name;
    odbc.writeUserDataSources(QString("[%1]\nDriver=%2\nServer=127.0.0.1\nPort=%3\nDatabase=%4\n")
                                  .arg(dsn, vx::test::OdbcTestConfig::mariaDbOdbcLibrary(),
                                       QString::number(server.port()), name));
    Page p;
    DatabaseSettings& page = *p.page;
    click(page.multiuserRadioBtn);
    click(page.odbcRadioBtn);
    page.odbcObject->setText(dsn);
    page.databaseNameOdbc->setText(name);
    page.databaseUserNameodbc->setText(server.user());
    page.databasePasswordodbc->setText(server.password());
    page.useWindowsAuthentication->setChecked(true);
    MessageBoxAnswerer answerer;
    LogCapture log;
    EXPECT_EQ(page.saveDatabaseSettings(), 1);
    ASSERT_EQ(answerer.boxes.size(), 1) << answerer.describeAll();
    EXPECT_EQ(answerer.last().title, "Database not reachable");
    EXPECT_EQ(answerer.last().text, "It seems that the specified ODBC Server is not reachable. Please check the "
                                    "specified values or contact your administrator. ");
    EXPECT_TRUE(page.databaseUserNameodbc->text().isEmpty());
    EXPECT_TRUE(page.databasePasswordodbc->text().isEmpty());
    EXPECT_FALSE(log.contains("ODBC data source or ODBC Driver for SQL Server not found."));
    EXPECT_FALSE(log.joined().contains(server.password()));
    odbc.writeUserDataSources(QString());
    odbc.writeDrivers({});
}

} // namespace
