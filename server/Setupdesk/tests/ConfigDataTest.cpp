#include <setupdeskcore/ConfigData.h>

#include <commonconfig/StoredPassword.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QSettings>

#include <functional>

#include <gtest/gtest.h>

namespace {

QString commonConfigFile(const vx::test::TempDataFolder& data)
{
    return data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini";
}

// A complete common configuration: a MySQL database as the current one, distinct stored values
// per back end ("<key>-<back end>"), the SQL Server trust flag on.
void writeConfig(const vx::test::TempDataFolder& data, const std::function<void(QSettings&)>& change = {})
{
    QSettings s(commonConfigFile(data), QSettings::IniFormat);
    s.setValue("DatabaseConfig/DatabaseName", "vireonix");
    s.setValue("DatabaseConfig/DatabaseHostname", "db.local");
    s.setValue("DatabaseConfig/DatabaseDriver", "QMYSQL");
    s.setValue("DatabaseConfig/DatabasePort", "3306");
    s.setValue("DatabaseConfig/DatabaseUser", encryptStoredPassword("alice"));
    s.setValue("DatabaseConfig/DatabasePassword", encryptStoredPassword("s3cret"));
    s.setValue("DatabaseConfig/DatabaseLocation", "/data/db/");
    s.setValue("DatabaseConfig/TrustServerCertificate", "false");
    s.setValue("DatabaseConfig/UseWindowsAuthentication", "false");
    s.setValue("Distributor/hostname", "127.0.0.1");
    s.setValue("Distributor/port", "5001");
    s.setValue("VireonixServer/FileCachePath", "/cache");
    s.setValue("VireonixServer/SpyHost", "https://127.0.0.1");
    s.setValue("VireonixServer/SpyPort", "8443");
    s.setValue("VireonixServer/MarkerSendingTime", "02:30:00");
    s.setValue("VireonixServer/MarkerSendingInterval", "24");
    s.setValue("HaldenCommonConfig/MaxServerRequestSize", "1000");
    const char* groups[] = {"StoredConfigFirebird", "StoredConfigMySQL", "StoredConfigMSSQL"};
    const char* keys[] = {"DatabaseDriver", "DatabaseHostname", "DatabasePort", "DatabaseName", "DatabaseUser",
                          "DatabasePassword", "DatabaseLocation", "TrustServerCertificate",
                          "UseWindowsAuthentication"};
    for (int g = 0; g < 3; ++g)
        for (const char* key : keys) {
            QString value = QStringLiteral("%1-%2").arg(key).arg(g + 1);
            if (QString(key).contains("User") || QString(key).contains("Password"))
                value = encryptStoredPassword(value);
            if (QString(key) == "TrustServerCertificate" || QString(key) == "UseWindowsAuthentication")
                value = g == 2 ? "true" : "false";
            s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/%2").arg(groups[g], key), value);
        }
    if (change)
        change(s);
    s.sync();
}

// A model loaded from the file, its current values made equal to the file's MySQL settings.
void loadAsFile(ConfigData& model)
{
    ASSERT_TRUE(model.initialize());
    model.setHostServiceName("https://halden.local");
    model.setHostServicePort("443");
    model.setCalculationServerName("calc1");
}

} // namespace

TEST(ConfigData, InitializeCopiesTheFileButChoosesNoBackEnd)
{
    vx::test::TempDataFolder data;
    ConfigData model;
    EXPECT_EQ(model.configFilePath(), commonConfigFile(data));
    EXPECT_TRUE(model.getUseWindowsAuthentication());
    {
        vx::test::LogCapture log;
        EXPECT_FALSE(model.initialize()); // no file yet: fields kept
        EXPECT_TRUE(log.contains("Initializing config data."));
    }
    EXPECT_EQ(model.getDatabaseDriver(), "");
    EXPECT_TRUE(model.getUseWindowsAuthentication());

    writeConfig(data);
    vx::test::LogCapture log;
    ASSERT_TRUE(model.initialize());
    EXPECT_EQ(model.getDatabaseType(), 0);
    EXPECT_EQ(model.getDatabaseDriver(), "QMYSQL");
    EXPECT_EQ(model.getDatabaseHost(), "db.local");
    EXPECT_EQ(model.getDatabaseUser(), "alice");
    EXPECT_EQ(model.getDatabasePassword(), "s3cret");
    EXPECT_EQ(model.getFileCachePath(), "/cache");
    EXPECT_EQ(model.getSpyPort(), "8443");
    EXPECT_FALSE(model.getUseWindowsAuthentication());
    EXPECT_EQ(model.getStoredMySQLDatabaseUser(), "DatabaseUser-2");
    EXPECT_EQ(model.getStoredMSSQLDatabasePassword(), "DatabasePassword-3");
    EXPECT_TRUE(model.getStoredMSSQLUseWindowsAuthentication());
    EXPECT_FALSE(log.contains("alice"));
    EXPECT_FALSE(log.contains("s3cret"));
}

TEST(ConfigData, InitializeReadsOnceReinitializeReadsAgain)
{
    vx::test::TempDataFolder data;
    writeConfig(data);
    ConfigData model;
    ASSERT_TRUE(model.initialize());
    writeConfig(data, [](QSettings& s) { s.setValue("VireonixServer/FileCachePath", "/other"); });
    ASSERT_TRUE(model.initialize());
    EXPECT_EQ(model.getFileCachePath(), "/cache");
    ASSERT_TRUE(model.reinitialize());
    EXPECT_EQ(model.getFileCachePath(), "/other");

    // A damaged file: the reload fails and the fields stay.
    writeConfig(data, [](QSettings& s) { s.remove("DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePort"); });
    EXPECT_FALSE(model.reinitialize());
    EXPECT_EQ(model.getFileCachePath(), "/other");
    EXPECT_EQ(model.getStoredMySQLDatabaseName(), "DatabaseName-2");
}

TEST(ConfigData, SetDatabaseTypeTakesTheStoredValuesOfThatBackEnd)
{
    vx::test::TempDataFolder data;
    writeConfig(data);
    ConfigData model;
    ASSERT_TRUE(model.initialize());
    struct Case
    {
        int type;
        const char* driver;
        const char* host;
        const char* suffix;
        bool trust;
    };
    const Case cases[] = {
        {1, "QIBASE", "DatabaseLocation-1", "1", false},
        {2, "QMYSQL", "DatabaseHostname-2", "2", false}, // trust off though SQL Server's is on
        {3, "ODBC", "DatabaseHostname-3", "3", true},
        {1, "QIBASE", "DatabaseLocation-1", "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        model.setUseWindowsAuthentication(false);
        model.setDatabaseType(c.type);
        EXPECT_EQ(model.getDatabaseType(), c.type);
        EXPECT_EQ(model.getDatabaseDriver(), c.driver);
        EXPECT_EQ(model.getDatabaseHost(), c.host);
        EXPECT_EQ(model.getDatabaseUser(), QString("DatabaseUser-") + c.suffix);
        EXPECT_EQ(model.getDatabasePassword(), QString("DatabasePassword-") + c.suffix);
        EXPECT_EQ(model.getDatabasePort(), QString("DatabasePort-") + c.suffix);
        EXPECT_EQ(model.getDatabaseName(), QString("DatabaseName-") + c.suffix);
        EXPECT_EQ(model.getTrustServerCertificate(), c.trust);
        EXPECT_FALSE(model.getUseWindowsAuthentication());
    }

    // Edited stored values are taken over; the emptied SQL Server port too.
    model.setStoredMSSQLDatabaseHostname("sql.local");
    model.clearStoredMSSQLDatabasePort();
    model.setStoredMSSQLTrustServerCertificate(false);
    model.setDatabaseType(3);
    EXPECT_EQ(model.getDatabaseHost(), "sql.local");
    EXPECT_EQ(model.getDatabasePort(), "");
    EXPECT_FALSE(model.getTrustServerCertificate());
}

TEST(ConfigData, SetDatabaseTypeBeforeAnyLoadUsesEmptyValues)
{
    vx::test::TempDataFolder data;
    ConfigData model;
    model.setDatabaseType(3);
    EXPECT_EQ(model.getDatabaseDriver(), "ODBC");
    EXPECT_EQ(model.getDatabaseHost(), "");
    EXPECT_FALSE(model.getTrustServerCertificate());
    EXPECT_FALSE(model.getStoredMSSQLTrustServerCertificate()); // the lookup made the entry
}

TEST(ConfigData, HasDataChangedComparesEachValueExactly)
{
    vx::test::TempDataFolder data;
    writeConfig(data);
    struct Case
    {
        const char* what;
        std::function<void(ConfigData&)> edit;
        QString hostName = "https://halden.local";
        QString hostPort = "443";
        QString serverName = "calc1";
    };
    const Case cases[] = {
        {"file cache in other case", [](ConfigData& m) { m.setFileCachePath("/CACHE"); }},
        {"spy host", [](ConfigData& m) { m.setSpyHost("https://10.0.0.5"); }},
        {"spy port", [](ConfigData& m) { m.setSpyPort("8444"); }},
        {"windows authentication", [](ConfigData& m) { m.setUseWindowsAuthentication(true); }},
        {"back end chosen", [](ConfigData& m) { m.setDatabaseType(3); }},
        {"host name", [](ConfigData&) {}, "https://HALDEN.local"},
        {"host port", [](ConfigData&) {}, "https://halden.local", "444"},
        {"server name", [](ConfigData&) {}, "https://halden.local", "443", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigData model;
        loadAsFile(model);
        c.edit(model);
        vx::test::LogCapture log;
        EXPECT_TRUE(model.hasDataChanged(c.hostName, c.hostPort, c.serverName));
        EXPECT_FALSE(log.contains("unchanged"));
    }
}

TEST(ConfigData, HasDataChangedReadsTheFilesPresentContent)
{
    vx::test::TempDataFolder data;
    writeConfig(data);
    ConfigData model;
    loadAsFile(model);
    writeConfig(data, [](QSettings& s) { s.setValue("DatabaseConfig/DatabaseName", "Vireonix"); });
    EXPECT_TRUE(model.hasDataChanged("https://halden.local", "443", "calc1"));
    writeConfig(data, [](QSettings& s) { s.setValue("DatabaseConfig/DatabaseName", "vireonix"); });
    EXPECT_FALSE(model.hasDataChanged("https://halden.local", "443", "calc1"));
    QFile::remove(commonConfigFile(data));
    EXPECT_TRUE(model.hasDataChanged("https://halden.local", "443", "calc1"));
}

TEST(ConfigData, UnchangedDataIsLoggedWithoutCredentials)
{
    vx::test::TempDataFolder data;
    // The host differs from the file's, which is not compared.
    writeConfig(data, [](QSettings& s) { s.setValue("DatabaseConfig/DatabaseHostname", "elsewhere"); });
    ConfigData model;
    loadAsFile(model);
    vx::test::LogCapture log;
    EXPECT_FALSE(model.hasDataChanged("https://halden.local", "443", "calc1"));
    ASSERT_EQ(log.messages().size(), 1) << log.joined().toStdString();
    const QString line = log.messages().front().text;
    EXPECT_EQ(line,
              "The following configuration entries were found to be unchanged: DB driver: QMYSQL\\n"
              "DB username: encrypted_value \\nDB password: encrypted_value \\nDB port: 3306\\n"
              "DB name: vireonix\\nFile location: /cache\\nHalden host: https://halden.local\\n"
              "Halden port: 443\\nServer name: calc1\\nDB location: /data/db/\\n"
              "Server host: https://127.0.0.1\\nServer port: 8443\\n"
              "TrustServerCertificate Configuration: 0\\nUseWindowsAuthentication Configuration: 0\\n");
    EXPECT_EQ(line.count("encrypted_value"), 2);
    EXPECT_FALSE(line.contains("alice"));
    EXPECT_FALSE(line.contains("s3cret"));
}
