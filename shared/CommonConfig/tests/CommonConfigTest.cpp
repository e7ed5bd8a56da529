#include <commonconfig/CommonConfig.h>

#include <platform/Folders.h>
#include <testsupport/TempDataFolder.h>

#include <QFileInfo>
#include <QSettings>
#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

std::map<QString, QString> snapshot(QSettings& settings)
{
    std::map<QString, QString> values;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values[key] = settings.value(key).toString();
    return values;
}

} // namespace

TEST(CommonConfigTest, FileLiesInTheVelkDataFolder)
{
    vx::test::TempDataFolder folder;
    const QString expectedFolder = folder.dataFolder() + QStringLiteral("/Velk");
    EXPECT_EQ(commonConfigFolder(), expectedFolder);
    EXPECT_EQ(commonConfigFolder(QString::fromLatin1(kViewerConfigName)), expectedFolder);
    const auto settings = openCommonSettings();
    EXPECT_EQ(settings->fileName(), expectedFolder + QStringLiteral("/VireonixCommonConfig_V2_2.ini"));
    EXPECT_EQ(settings->format(), QSettings::IniFormat);
    EXPECT_FALSE(QFileInfo::exists(settings->fileName())); // nothing created before a key is used
}

TEST(CommonConfigTest, DefaultsOnAFreshFile)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    writeCommonConfigDefaults(*settings, QLocale::English);
    EXPECT_TRUE(QFileInfo::exists(settings->fileName()));

    const std::map<QString, QString> expected = {
        {"Localisation/isEnglish", "true"},
        {"Distributor/autoStartUp", "true"},
        {"Distributor/isLocal", "true"},
        {"Distributor/hostname", "127.0.0.1"},
        {"Distributor/port", "7070"},
        {"DatabaseConfig/connectionName", "GUI"},
        {"DatabaseConfig/storageMode", ""},
        {"DatabaseConfig/DatabaseDriver", "QIBASE"},
        {"DatabaseConfig/DatabaseHostname", ""},
        {"DatabaseConfig/DatabasePort", ""},
        {"DatabaseConfig/DatabaseName", "vireonix_V2_2.FDB"},
        {"DatabaseConfig/DatabaseUser", ""},
        {"DatabaseConfig/DatabasePassword", ""},
        {"DatabaseConfig/DatabaseLocation", ""},
        {"DatabaseConfig/TrustServerCertificate", "false"},
        {"DatabaseConfig/UseWindowsAuthentication", "true"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/connectionName", "GUI"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/storageMode", ""},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabaseDriver", "QIBASE"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabaseHostname", ""},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabasePort", ""},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabaseName", "vireonix_V2_2.FDB"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabaseUser", ""},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabasePassword", ""},
        {"DatabaseStoredConfigs/StoredConfigFirebird/DatabaseLocation", folder.dataFolder() + "/Velk"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/TrustServerCertificate", "false"},
        {"DatabaseStoredConfigs/StoredConfigFirebird/UseWindowsAuthentication", "true"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/connectionName", "GUI"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/storageMode", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseDriver", "QMYSQL"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort", "3306"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/DatabaseLocation", ""},
        {"DatabaseStoredConfigs/StoredConfigMySQL/TrustServerCertificate", "false"},
        {"DatabaseStoredConfigs/StoredConfigMySQL/UseWindowsAuthentication", "true"},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/connectionName", "GUI"},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/storageMode", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseDriver", "ODBC"},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseHostname", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePort", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseName", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseUser", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePassword", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseLocation", ""},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/TrustServerCertificate", "false"},
        {"DatabaseStoredConfigs/StoredConfigMSSQL/UseWindowsAuthentication", "true"},
        {"PlotConfig/DownSamplingEnabled", "1"},
        {"PlotConfig/DefaultElectrodeType/ElectrodeType", "EEG"},
        {"PlotConfig/DefaultElectrodeType/yscaleVal", "70"},
        {"PlotConfig/MaximumChannelAllocation", "260"},
        {"PlotConfig/MarkerAlphaValues/DefaultMarkerState", "160"},
        {"PlotConfig/MarkerAlphaValues/SpecialMarkerState", "60"},
        {"PlotConfig/SingleSeizureInterval", "60"},
        {"HaldenCommonConfig/MaxServerRequestSize", "1000000"},
        {"VireonixServer/SpyHost", "https://127.0.0.1"},
        {"VireonixServer/SpyPort", "8443"},
        {"VireonixServer/FileCachePath", ""},
        {"VireonixServer/IsThisMachineServer", "false"},
        {"VireonixServer/ServerHTTPLoggerHost", ""},
        {"VireonixServer/ServerHTTPLoggerPort", ""},
        {"VireonixServer/MarkerSendingTime", "01:00:00"},
        {"VireonixServer/MarkerSendingInterval", "24"},
    };
    // Read back from the file by a fresh object, as another program would.
    QSettings reread(settings->fileName(), QSettings::IniFormat);
    EXPECT_EQ(snapshot(reread), expected);

    // The file's own text: sections are the first path element, deeper paths stay in the key.
    QByteArray text = vx::test::readFile(settings->fileName());
    EXPECT_TRUE(text.contains("[DatabaseStoredConfigs]\n")) << text.constData();
    EXPECT_TRUE(text.contains("StoredConfigMySQL\\DatabasePort=3306\n"));
    EXPECT_TRUE(text.contains("[PlotConfig]\n"));
    EXPECT_TRUE(text.contains("DefaultElectrodeType\\yscaleVal=70\n"));
}

TEST(CommonConfigTest, SecondCallAddsOnlyTheLanguageComplement)
{
    struct Case
    {
        QLocale::Language language;
        const char* firstKey;
        const char* addedKey;
    };
    const Case cases[] = {
        {QLocale::English, "Localisation/isEnglish", "Localisation/isGerman"},
        {QLocale::French, "Localisation/isEnglish", "Localisation/isGerman"},
        {QLocale::German, "Localisation/isGerman", "Localisation/isEnglish"},
    };
    for (const Case& c : cases) {
        vx::test::TempDataFolder folder;
        const auto settings = openCommonSettings();
        writeCommonConfigDefaults(*settings, c.language);
        EXPECT_EQ(settings->value(QLatin1String(c.firstKey)).toString(), QStringLiteral("true"));
        EXPECT_FALSE(settings->contains(QLatin1String(c.addedKey)));
        auto before = snapshot(*settings);
        writeCommonConfigDefaults(*settings, c.language);
        before[QLatin1String(c.addedKey)] = QStringLiteral("false");
        EXPECT_EQ(snapshot(*settings), before);
    }
    // A stored "false" gets the complement "true"; with both present nothing changes.
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    setIsGerman(*settings, false);
    writeCommonConfigDefaults(*settings, QLocale::German);
    EXPECT_TRUE(getIsEnglish(*settings));
    setIsEnglish(*settings, false);
    writeCommonConfigDefaults(*settings, QLocale::German);
    EXPECT_FALSE(getIsEnglish(*settings));
    EXPECT_FALSE(getIsGerman(*settings));
}

TEST(CommonConfigTest, ExistingKeysAreNeverReplaced)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    setDatabaseName(*settings, QString());
    setDistributorPort(*settings, QStringLiteral("9000"));
    settings->setValue(QStringLiteral("VireonixServer/SpyHost"), QStringLiteral("https://calc.example"));
    writeCommonConfigDefaults(*settings, QLocale::English);
    EXPECT_EQ(settings->value(QStringLiteral("DatabaseConfig/DatabaseName")).toString(), QString());
    EXPECT_TRUE(settings->contains(QStringLiteral("DatabaseConfig/DatabaseName")));
    EXPECT_EQ(getDistributorPort(*settings), QStringLiteral("9000"));
    EXPECT_EQ(getSpyHost(*settings), QStringLiteral("https://calc.example"));
}

TEST(CommonConfigTest, TextFormsReadBack)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    const QString boolKey = QStringLiteral("DatabaseConfig/TrustServerCertificate");
    const struct
    {
        const char* stored;
        bool expected;
    } bools[] = {{"true", true}, {"True", true}, {"TRUE", true}, {"1", false}, {"yes", false}, {"", false}};
    for (const auto& c : bools) {
        settings->setValue(boolKey, QString::fromLatin1(c.stored));
        EXPECT_EQ(getTrustServerCertificate(*settings), c.expected) << c.stored;
    }
    settings->remove(boolKey);
    EXPECT_FALSE(getTrustServerCertificate(*settings));

    const QString downKey = QStringLiteral("PlotConfig/DownSamplingEnabled");
    settings->setValue(downKey, QStringLiteral("1"));
    EXPECT_TRUE(getDownSamplingEnabled(*settings));
    settings->setValue(downKey, QStringLiteral("true"));
    EXPECT_FALSE(getDownSamplingEnabled(*settings));
    setDownSamplingEnabled(*settings, true);
    EXPECT_EQ(settings->value(downKey).toString(), QStringLiteral("1"));
    setDownSamplingEnabled(*settings, false);
    EXPECT_EQ(settings->value(downKey).toString(), QStringLiteral("0"));

    // An integer written as text by the defaults and one written as a number by the setter.
    const QString yKey = QStringLiteral("PlotConfig/DefaultElectrodeType/yscaleVal");
    settings->setValue(yKey, QStringLiteral("70"));
    EXPECT_EQ(getDefaultYScaleValue(*settings), 70);
    setDefaultYScaleValue(*settings, 70);
    settings->sync();
    QSettings reread(settings->fileName(), QSettings::IniFormat);
    EXPECT_EQ(getDefaultYScaleValue(reread), 70);
    settings->setValue(yKey, QStringLiteral("seventy"));
    EXPECT_EQ(getDefaultYScaleValue(*settings), 0);
    EXPECT_EQ(getMaximumChannelAllocation(*settings), 0); // missing
    EXPECT_EQ(getSpyHost(*settings), QString());           // missing

    setUseWindowsAuthentication(*settings, false);
    EXPECT_EQ(settings->value(QStringLiteral("DatabaseConfig/UseWindowsAuthentication")).toString(), QStringLiteral("false"));
}

TEST(CommonConfigTest, AccessorsUseTheirKeys)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    QSettings& s = *settings;
    struct Case
    {
        std::function<void()> set;
        const char* key;
        const char* stored;
        std::function<QString()> get;
    };
    const Case cases[] = {
        {[&] { setIsGerman(s, true); }, "Localisation/isGerman", "true", [&] { return QString::number(getIsGerman(s)); }},
        {[&] { setDistributorHostname(s, "10.0.0.5"); }, "Distributor/hostname", "10.0.0.5", [&] { return getDistributorHostname(s); }},
        {[&] { setStorageMode(s, "singleuser"); }, "DatabaseConfig/storageMode", "singleuser", [&] { return getStorageMode(s); }},
        {[&] { setStoredFirebirdDatabaseLocation(s, "/srv/db"); }, "DatabaseStoredConfigs/StoredConfigFirebird/DatabaseLocation", "/srv/db", [&] { return getStoredFirebirdDatabaseLocation(s); }},
        {[&] { setStoredMySQLConnectionName(s, "Admin"); }, "DatabaseStoredConfigs/StoredConfigMySQL/connectionName", "Admin", [&] { return getStoredMySQLConnectionName(s); }},
        {[&] { setStoredMSSQLDatabasePort(s, "1433"); }, "DatabaseStoredConfigs/StoredConfigMSSQL/DatabasePort", "1433", [&] { return getStoredMSSQLDatabasePort(s); }},
        {[&] { setStoredMSSQLTrustServerCertificate(s, true); }, "DatabaseStoredConfigs/StoredConfigMSSQL/TrustServerCertificate", "true", [&] { return QString::number(getStoredMSSQLTrustServerCertificate(s)); }},
        {[&] { setDefaultElectrodeType(s, "ECG"); }, "PlotConfig/DefaultElectrodeType/ElectrodeType", "ECG", [&] { return getDefaultElectrodeType(s); }},
        {[&] { setSpecialMarkerAlpha(s, 61); }, "PlotConfig/MarkerAlphaValues/SpecialMarkerState", "61", [&] { return QString::number(getSpecialMarkerAlpha(s)); }},
        {[&] { s.setValue("VireonixServer/FileCachePath", "/cache"); }, "VireonixServer/FileCachePath", "/cache", [&] { return getServerFileCachePath(s); }},
        {[&] { s.setValue("HaldenCommonConfig/MaxServerRequestSize", "5"); }, "HaldenCommonConfig/MaxServerRequestSize", "5", [&] { return QString::number(getMaxServerRequestSize(s)); }},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_EQ(s.value(QLatin1String(c.key)).toString(), QLatin1String(c.stored)) << c.key;
        const QString got = c.get();
        EXPECT_TRUE(got == QLatin1String(c.stored) || (got == "1" && QLatin1String(c.stored) == "true")) << c.key;
    }
}

TEST(CommonConfigTest, EveryGetterReadsTheKeyItsDefaultIsWrittenTo)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    writeCommonConfigDefaults(*settings, QLocale::German);
    QSettings s(settings->fileName(), QSettings::IniFormat);
    const auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    const QString firebirdFolder = folder.dataFolder() + "/Velk";
    const std::pair<QString, QString> cases[] = {
        {b(getIsGerman(s)), "true"},
        {b(getIsEnglish(s)), "false"}, // missing until the next start
        {b(getDistributorAutoStartUp(s)), "true"},
        {b(getDistributorIsLocal(s)), "true"},
        {getDistributorHostname(s), "127.0.0.1"},
        {getDistributorPort(s), "7070"},
        {getConnectionName(s), "GUI"},
        {getStorageMode(s), ""},
        {getDatabaseDriver(s), "QIBASE"},
        {getDatabaseHostname(s), ""},
        {getDatabasePort(s), ""},
        {getDatabaseName(s), "vireonix_V2_2.FDB"},
        {getDatabaseUser(s), ""},
        {getDatabasePassword(s), ""},
        {getDatabaseLocation(s), ""},
        {b(getTrustServerCertificate(s)), "false"},
        {b(getUseWindowsAuthentication(s)), "true"},
        {getStoredFirebirdConnectionName(s), "GUI"},
        {getStoredFirebirdDatabaseDriver(s), "QIBASE"},
        {getStoredFirebirdDatabaseName(s), "vireonix_V2_2.FDB"},
        {getStoredFirebirdDatabaseLocation(s), firebirdFolder},
        {b(getStoredFirebirdUseWindowsAuthentication(s)), "true"},
        {getStoredMySQLDatabaseDriver(s), "QMYSQL"},
        {getStoredMySQLDatabasePort(s), "3306"},
        {getStoredMySQLDatabaseName(s), ""},
        {b(getStoredMySQLTrustServerCertificate(s)), "false"},
        {getStoredMSSQLDatabaseDriver(s), "ODBC"},
        {getStoredMSSQLConnectionName(s), "GUI"},
        {b(getStoredMSSQLUseWindowsAuthentication(s)), "true"},
        {b(getDownSamplingEnabled(s)), "true"},
        {getDefaultElectrodeType(s), "EEG"},
        {QString::number(getDefaultYScaleValue(s)), "70"},
        {QString::number(getMaximumChannelAllocation(s)), "260"},
        {QString::number(getDefaultMarkerAlpha(s)), "160"},
        {QString::number(getSpecialMarkerAlpha(s)), "60"},
        {QString::number(getSingleSeizureInterval(s)), "60"},
        {QString::number(getMaxServerRequestSize(s)), "1000000"},
        {getSpyHost(s), QString::fromLatin1(kDefaultSpyHost)},
        {getSpyPort(s), "8443"},
        {getServerFileCachePath(s), ""},
        {b(getIsThisMachineServer(s)), "false"},
        {getServerHTTPLoggerHost(s), ""},
        {getServerHTTPLoggerPort(s), ""},
    };
    for (const auto& [got, expected] : cases)
        EXPECT_EQ(got, expected);
}
