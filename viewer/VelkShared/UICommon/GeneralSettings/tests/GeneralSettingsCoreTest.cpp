/*
 * Checks the settings paths, the connection arguments taken from the common configuration, and the
 * record that carries the global settings. The configuration tests clear the common configuration,
 * write to it, sync it and read it back through a separate step, so what they compare has passed
 * through the stored settings. They share that one configuration, which is why each write begins
 * with a clear.
 */
#include <generalsettings/GeneralSettingsCore.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <platform/Folders.h>

#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

namespace {

// The name passed to dataFolder() does not change the folder; in machineSettingsFilePath() it
// becomes the file name. The common configuration file follows the same rule.
TEST(GeneralSettingsPaths, MachineWideFilesShareTheVelkFolder)
{
    const QString folder = vx::machineDataFolder() + "/Velk";
    EXPECT_EQ(dataFolder("VelkViewer_V2_2"), folder);
    EXPECT_EQ(dataFolder("Temp"), folder);
    EXPECT_EQ(machineSettingsFilePath("ScreenCalibration"), folder + "/ScreenCalibration.ini");
    EXPECT_EQ(machineSettingsFilePath("MarkerList"), folder + "/MarkerList.ini");
    EXPECT_EQ(QFileInfo(machineSettingsFilePath("MarkerList")).absolutePath(), dataFolder("MarkerList"));
    EXPECT_EQ(machineSettingsFilePath(kCommonConfigName), commonConfigFilePath());
}

// QIBASE takes its host from the location, whatever the case of the letters or the blanks around
// it. The other drivers here, and an empty one, take the hostname.
TEST(GeneralSettingsConnection, TheConfiguredDriverChoosesLocationOrHost)
{
    struct Case
    {
        const char* driver;
        const char* location;
        const char* hostname;
        const char* expectedHost;
        bool valid;
    };
    const Case cases[] = {
        {"QIBASE", " /data/vx/ ", "db.example", "/data/vx/", true},
        {" qibase ", "/data/vx/", "", "/data/vx/", true},
        {"QMYSQL", "/data/vx/", " 10.0.0.7 ", "10.0.0.7", true},
        {"ODBC", "", "VXDSN", "VXDSN", true},
        {"", "/data/vx/", "10.0.0.7", "10.0.0.7", true},
        {"QIBASE", "  ", "10.0.0.7", "", false},
        {"QMYSQL", "/data/vx/", "   ", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.driver) + "|" + c.location + "|" + c.hostname);
        {
            auto s = openCommonSettings();
            s->clear();
            setDatabaseDriver(*s, c.driver);
            setDatabaseLocation(*s, c.location);
            setDatabaseHostname(*s, c.hostname);
            setDatabaseName(*s, " clinic.FDB ");
            setDatabasePort(*s, " 3307 ");
            // The blanks around the encrypted text have to go before it is decrypted, while the
            // blank inside "vx user" belongs to the value and has to survive.
            setDatabaseUser(*s, " " + encryptStoredPassword("vx user") + " ");
            setDatabasePassword(*s, encryptStoredPassword("pa ss"));
            setTrustServerCertificate(*s, true);
            // The dialogs' own configuration names do not matter: the fixed one is read.
            s->sync();
        }
        // Takes no settings object, so the values must have been synced by the block above.
        const DBConnectionArgs args = configuredConnectionArgs();
        EXPECT_EQ(args.host, c.expectedHost);
        EXPECT_EQ(args.databaseName, "clinic.FDB");
        EXPECT_EQ(args.port, "3307");
        EXPECT_EQ(args.user, "vx user");
        EXPECT_EQ(args.password, "pa ss");
        EXPECT_TRUE(args.trustServerCertificate);
        // Expected in every case although nothing above sets it.
        EXPECT_TRUE(args.windowsAuthenticationFallback);
        EXPECT_EQ(args.valid, c.valid);
    }
}

TEST(GeneralSettingsRecords, CopiesAreIndependentAndNewRecordsEmpty)
{
    s_globalSettings fresh;
    EXPECT_TRUE(fresh.storedConfigs.isEmpty());
    EXPECT_FALSE(fresh.trustServerCertificate);
    EXPECT_FALSE(fresh.distributorAutoStartUp);
    EXPECT_EQ(fresh.yScaleValue, 0);

    s_globalSettings source;
    source.databaseName = "a";
    source.storedConfigs["QMYSQL"].databaseName = "mysql-a";
    s_globalSettings copy = source;
    // Writing through the copy must not reach the source, neither by changing an entry both have
    // nor by adding a new one.
    copy.storedConfigs["QMYSQL"].databaseName = "mysql-b";
    copy.storedConfigs["ODBC"].databaseName = "odbc";
    copy.databaseName = "b";
    // Read with value() and contains(), because operator[] would insert a missing entry and so
    // change the map under test.
    EXPECT_EQ(source.storedConfigs.value("QMYSQL").databaseName, "mysql-a");
    EXPECT_FALSE(source.storedConfigs.contains("ODBC"));
    EXPECT_EQ(source.databaseName, "a");
}

// Writes a filled record to a cleared configuration and reads it into a new one, so a field that
// either direction leaves out comes back with its default and fails the comparison.
TEST(GeneralSettingsRecords, RecordRoundTripsThroughTheCommonConfigurationWithoutTheServerGroup)
{
    s_globalSettings record;
    record.isEnglish = true;
    record.distributorAutoStartUp = true;
    record.distributorHostname = "10.1.1.1";
    record.distributorPort = "7171";
    record.storageMode = "multiuser";
    record.databaseDriver = "QMYSQL";
    record.databaseHostname = "10.1.1.2";
    record.databaseUser = encryptStoredPassword("u");
    record.useWindowsAuthentication = true;
    // Each driver gets a different field, so an entry that came back under the wrong driver would
    // be noticed.
    record.storedConfigs["QIBASE"].databaseLocation = "/data/";
    record.storedConfigs["QMYSQL"].databasePort = "3306";
    record.storedConfigs["ODBC"].trustServerCertificate = true;
    record.downSamplingEnabled = true;
    record.electrodeType = "EEG";
    record.yScaleValue = 70;
    record.maximumChannelAllocation = 64;
    record.defaultMarkerAlpha = 90;
    record.specialMarkerAlpha = 160;
    record.spyHost = "never written";
    {
        auto s = openCommonSettings();
        s->clear();
        writeGlobalSettings(*s, record);
        s->sync();
    }
    auto s = openCommonSettings();
    s_globalSettings back;
    readGlobalSettings(*s, back);
    EXPECT_TRUE(back.isEnglish);
    EXPECT_FALSE(back.isGerman);
    EXPECT_TRUE(back.distributorAutoStartUp);
    EXPECT_EQ(back.distributorHostname, "10.1.1.1");
    EXPECT_EQ(back.distributorPort, "7171");
    EXPECT_EQ(back.storageMode, "multiuser");
    EXPECT_EQ(back.databaseHostname, "10.1.1.2");
    // The record carries the user in encrypted form, so the stored text is compared as it is,
    // without decrypting.
    EXPECT_EQ(back.databaseUser, record.databaseUser);
    EXPECT_TRUE(back.useWindowsAuthentication);
    EXPECT_EQ(back.storedConfigs.value("QIBASE").databaseLocation, "/data/");
    EXPECT_EQ(back.storedConfigs.value("QMYSQL").databasePort, "3306");
    EXPECT_TRUE(back.storedConfigs.value("ODBC").trustServerCertificate);
    EXPECT_TRUE(back.downSamplingEnabled);
    EXPECT_EQ(back.electrodeType, "EEG");
    EXPECT_EQ(back.yScaleValue, 70);
    EXPECT_EQ(back.maximumChannelAllocation, 64);
    EXPECT_EQ(back.defaultMarkerAlpha, 90);
    EXPECT_EQ(back.specialMarkerAlpha, 160);
    // The record had a value for spyHost, but writing leaves it out, so the new record stays empty
    // here.
    EXPECT_TRUE(back.spyHost.isEmpty());
    EXPECT_FALSE(s->childGroups().contains("VireonixServer"));
    // The entry kept under "ODBC" in the record is stored in a group named after MSSQL.
    EXPECT_EQ(s->value("DatabaseStoredConfigs/StoredConfigMSSQL/TrustServerCertificate").toString(), "true");
}

} // namespace
