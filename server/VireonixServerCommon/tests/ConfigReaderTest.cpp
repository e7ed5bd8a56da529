/*
 * Writes complete configuration files, spoils them in one point at a time and checks what the
 * reader returns, logs and gives as the reason. writeFull supplies the loadable file that the
 * loading tests start from, with values chosen to exercise decryption, flags and number fallbacks.
 * The getters are checked before a load, after it and after a failure, because values left in the
 * members must not show through once a load has failed. LogCapture is set up before the call whose
 * messages are looked for.
 */
#include <vireonixservercommon/ConfigReader.h>

#include <commonconfig/StoredPassword.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char* const kStoredKeys[] = {"DatabaseDriver", "DatabaseHostname", "DatabasePort", "DatabaseName",
                                   "DatabaseUser", "DatabasePassword", "DatabaseLocation",
                                   "TrustServerCertificate", "UseWindowsAuthentication"};

// Writes every key the reader asks for, then lets change remove or replace some, so that a test
// differs from a loadable file only in its own point. Returns path, so the call can stand inside
// the construction of the reader.
QString writeFull(const QString& path, const std::function<void(QSettings&)>& change = {})
{
    QSettings s(path, QSettings::IniFormat);
    s.setValue("DatabaseConfig/DatabaseName", "vireonix.FDB");
    s.setValue("DatabaseConfig/DatabaseHostname", "db.local");
    s.setValue("DatabaseConfig/DatabaseDriver", "QIBASE");
    s.setValue("DatabaseConfig/DatabasePort", "3050");
    s.setValue("DatabaseConfig/DatabaseUser", encryptStoredPassword("alice"));
    s.setValue("DatabaseConfig/DatabasePassword", encryptStoredPassword("s3cret"));
    s.setValue("DatabaseConfig/DatabaseLocation", "/data/db/");
    s.setValue("DatabaseConfig/TrustServerCertificate", "TRUE");
    // Contains "true" without being equal to it, to catch a substring test.
    s.setValue("DatabaseConfig/UseWindowsAuthentication", "untrue");
    s.setValue("Distributor/hostname", "127.0.0.1");
    s.setValue("Distributor/port", "5001");
    s.setValue("VireonixServer/FileCachePath", "/cache");
    s.setValue("VireonixServer/SpyHost", "spy.local");
    s.setValue("VireonixServer/SpyPort", "8443");
    s.setValue("VireonixServer/MarkerSendingTime", "02:30:00");
    s.setValue("VireonixServer/MarkerSendingInterval", "24");
    // Not a number on purpose: the load still succeeds and getMaxServerRequestSize falls back to
    // 1000000.
    s.setValue("HaldenCommonConfig/MaxServerRequestSize", "abc");
    const char* groups[] = {"StoredConfigFirebird", "StoredConfigMySQL", "StoredConfigMSSQL"};
    for (int g = 0; g < 3; ++g)
        for (const char* key : kStoredKeys) {
            // The group number is part of the value, as in "DatabaseUser-2" for MySQL, so a value
            // filed under a wrong map key shows up.
            QString value = QStringLiteral("%1-%2").arg(key).arg(g + 1);
            if (QString(key).contains("User") || QString(key).contains("Password"))
                value = encryptStoredPassword(value);
            // Replaces the generated text: groups 1 and 2 hold true in different letter case, and
            // group 3 has "yes", which does not count as true.
            if (QString(key) == "TrustServerCertificate")
                value = g == 0 ? "true" : (g == 1 ? "TRUE" : "yes");
            s.setValue(QStringLiteral("DatabaseStoredConfigs/%1/%2").arg(groups[g], key), value);
        }
    if (change)
        change(s);
    s.sync();
    return path;
}

TEST(ConfigReader, LoadsEveryKeyAndDecrypts)
{
    vx::test::TempDataFolder data;
    ConfigReader reader(writeFull(data.filePath("c.ini")));
    // The constructor only keeps the path, so before the load texts are empty, flags false and
    // maps empty.
    EXPECT_EQ(reader.getDatabaseName(), "");
    EXPECT_FALSE(reader.getUseWindowsAuthentication());
    EXPECT_EQ(reader.getSpyHost(), "");
    EXPECT_TRUE(reader.getStoredDatabaseNames().empty());
    ASSERT_TRUE(reader.loadConfigFile());
    EXPECT_EQ(reader.getDatabaseName(), "vireonix.FDB");
    EXPECT_EQ(reader.getDatabaseUser(), "alice");
    EXPECT_EQ(reader.getDatabasePassword(), "s3cret");
    EXPECT_EQ(reader.getDatabaseLocation(), "/data/db/");
    EXPECT_TRUE(reader.getTrustServerCertificate());
    EXPECT_FALSE(reader.getUseWindowsAuthentication()); // "untrue" is not true
    EXPECT_EQ(reader.getDistributorPort(), "5001");
    EXPECT_EQ(reader.getFileCachePath(), "/cache");
    EXPECT_EQ(reader.getMaxServerRequestSize(), 1000000);
    EXPECT_DOUBLE_EQ(reader.getMarkerSendingInterval(), 24.0);
    QTime time;
    EXPECT_TRUE(reader.getMarkerSendingTime(time));
    EXPECT_EQ(time, QTime(2, 30, 0));
    EXPECT_EQ(reader.getStoredDatabaseUsers().at(2), "DatabaseUser-2");
    EXPECT_EQ(reader.getStoredDatabasePasswords().at(3), "DatabasePassword-3");
    EXPECT_EQ(reader.getStoredDatabasePorts().at(1), "DatabasePort-1");
    const std::map<int, bool> trust = reader.getStoredTrustServerCertificates();
    EXPECT_TRUE(trust.at(1));
    EXPECT_TRUE(trust.at(2));
    EXPECT_FALSE(trust.at(3));

    // Read once: a deleted file does not matter until a reload.
    QFile::remove(data.filePath("c.ini"));
    EXPECT_TRUE(reader.loadConfigFile());
    vx::test::LogCapture log;
    EXPECT_FALSE(reader.reloadConfigFile());
    EXPECT_TRUE(log.contains("Config Reader: File not found: ", QtCriticalMsg));
    EXPECT_TRUE(log.contains("Config Reader:Failed to reload config file", QtWarningMsg));
    // The name read earlier is still in the member, but isLoaded is false and loadedText hides it.
    EXPECT_EQ(reader.getDatabaseName(), "");
}

TEST(ConfigReader, OneMissingKeyFailsTheLoad)
{
    // Picks a plain setting, one inside the third stored group, and the last key of the chain,
    // where all other values have been read already.
    const struct
    {
        const char* key;
    } cases[] = {{"HaldenCommonConfig/MaxServerRequestSize"},
                 {"DatabaseStoredConfigs/StoredConfigMSSQL/DatabaseLocation"},
                 {"DatabaseConfig/UseWindowsAuthentication"}};
    for (const auto& c : cases) {
        vx::test::TempDataFolder data;
        ConfigReader reader(writeFull(data.filePath("c.ini"), [&](QSettings& s) { s.remove(c.key); }));
        vx::test::LogCapture log;
        EXPECT_FALSE(reader.loadConfigFile()) << c.key;
        EXPECT_TRUE(log.contains(QStringLiteral("Config Reader: Failed parsing the of the key: ") + c.key, QtCriticalMsg));
        EXPECT_TRUE(log.contains("Config Reader: Parsing the values failed.", QtCriticalMsg));
        EXPECT_EQ(reader.loadFailure(), QStringLiteral("the setting %1 is missing in %2").arg(c.key, data.filePath("c.ini")));
        EXPECT_FALSE(reader.loaded());
        // DatabaseName is first in the chain and was read, yet a failed load must not show it.
        EXPECT_EQ(reader.getDatabaseName(), "");
    }
}

// What an administrator gets wrong by hand: a plain user name (it would connect as the system
// user), a file the server may not read. Each is named; a stored configuration's plain value is
// not the connection's and stays readable.
TEST(ConfigReader, PlainConnectionUserAndUnreadableFileAreNamed)
{
    vx::test::TempDataFolder data;
    const QString path = data.filePath("c.ini");
    for (const char* key : {"DatabaseConfig/DatabaseUser", "DatabaseConfig/DatabasePassword"}) {
        // writeFull rewrites the whole file in each round, so just one of the two values is plain
        // at a time.
        ConfigReader reader(writeFull(path, [&](QSettings& s) { s.setValue(key, "root"); }));
        vx::test::LogCapture log;
        EXPECT_FALSE(reader.loadConfigFile()) << key;
        EXPECT_EQ(reader.loadFailure(), storedFormRefusal(key));
        EXPECT_TRUE(log.contains(QStringLiteral("StoreSecret ") + key, QtCriticalMsg));
    }
    {
        // Neither change blocks the load: the stored-form check covers DatabaseConfig keys alone,
        // and an empty user passes it.
        ConfigReader reader(writeFull(path, [](QSettings& s) {
            s.setValue("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", "root");
            s.setValue("DatabaseConfig/DatabaseUser", QString());
        }));
        EXPECT_TRUE(reader.loadConfigFile()) << reader.loadFailure().toStdString();
        EXPECT_EQ(reader.getDatabaseUser(), "");
    }
    // Root may read a file whatever its permission bits, so the load would not fail for it.
    if (::geteuid() != 0) {
        ConfigReader reader(writeFull(path));
        ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::WriteOwner));
        EXPECT_FALSE(reader.loadConfigFile());
        EXPECT_EQ(reader.loadFailure(), "the configuration file " + path + " cannot be read");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ConfigReader missing(data.filePath("none.ini"));
    EXPECT_FALSE(missing.loadConfigFile());
    EXPECT_EQ(missing.loadFailure(), "the configuration file " + data.filePath("none.ini") + " does not exist");
}

TEST(ConfigReader, TrueIsExactInAnyCase)
{
    for (const char* yes : {"true", "True", "TRUE"})
        EXPECT_TRUE(ConfigReader::containsTrue(yes)) << yes;
    // A substring search would accept "untrue" and "true1"; the comparison must refuse both, and
    // "1" as well.
    for (const char* no : {"", "false", "untrue", "true1", "1"})
        EXPECT_FALSE(ConfigReader::containsTrue(no)) << no;
}

} // namespace
