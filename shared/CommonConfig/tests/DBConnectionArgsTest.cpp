#include "ConnectionArgsFixture.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/DBConnectionArgs.h>
#include <commonconfig/StoredPassword.h>

#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QMetaType>
#include <QSettings>
#include <QVariant>

#include <gtest/gtest.h>

TEST(DBConnectionArgsTest, DefaultRecord)
{
    const DBConnectionArgs args;
    EXPECT_TRUE(args.host.isEmpty() && args.databaseName.isEmpty() && args.port.isEmpty());
    EXPECT_TRUE(args.user.isEmpty() && args.password.isEmpty());
    EXPECT_FALSE(args.trustServerCertificate);
    EXPECT_TRUE(args.windowsAuthenticationFallback);
    EXPECT_FALSE(args.valid);
}

TEST(DBConnectionArgsTest, TravelsAsRegisteredMetaType)
{
    const int id = QMetaType::type("DBConnectionArgs");
    ASSERT_NE(id, QMetaType::UnknownType);
    EXPECT_EQ(id, qMetaTypeId<DBConnectionArgs>());
    DBConnectionArgs args = vx::test::connectionArgs(QStringLiteral("db-host"), QStringLiteral("clinic"));
    args.port = QStringLiteral("3306");
    args.password = QStringLiteral("pw");
    args.trustServerCertificate = true;
    // A queued connection copies the record through the meta-type system.
    void* copy = QMetaType::create(id, &args);
    EXPECT_EQ(*static_cast<DBConnectionArgs*>(copy), args);
    QMetaType::destroy(id, copy);
    EXPECT_EQ(QVariant::fromValue(args).value<DBConnectionArgs>(), args);
}

TEST(DBConnectionArgsTest, StorageModeSelectsTheBranch)
{
    const struct
    {
        const char* mode;
        bool firebird;
    } cases[] = {{"singleuser", true}, {"SingleUser", true}, {"SINGLEUSER", true}, {"", false}, {"multiuser", false}};
    for (const auto& c : cases) {
        vx::test::TempDataFolder folder;
        const auto settings = openCommonSettings();
        writeCommonConfigDefaults(*settings, QLocale::English);
        setStorageMode(*settings, QString::fromLatin1(c.mode));
        setDatabaseLocation(*settings, QStringLiteral("/srv/data"));
        setDatabaseHostname(*settings, QStringLiteral("dbserver"));
        setDatabasePort(*settings, QStringLiteral("3306"));
        const DBConnectionArgs args = readDBConnectionArgs(*settings);
        EXPECT_EQ(args.host, QLatin1String(c.firebird ? "/srv/data/" : "dbserver")) << c.mode;
        EXPECT_EQ(args.port, QLatin1String(c.firebird ? "" : "3306")) << c.mode;
    }
}

TEST(DBConnectionArgsTest, NewConfigurationIsNotValid)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    writeCommonConfigDefaults(*settings, QLocale::English);
    const DBConnectionArgs args = readDBConnectionArgs(*settings);
    EXPECT_TRUE(args.host.isEmpty());
    EXPECT_EQ(args.databaseName, QStringLiteral("vireonix_V2_2.FDB"));
    EXPECT_FALSE(args.valid);
    EXPECT_FALSE(args.isFirebird());
    EXPECT_EQ(args.firebirdFilePath(), QString());
}

TEST(DBConnectionArgsTest, FirebirdFileFromLocationAndName)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    setStorageMode(*settings, QStringLiteral("singleuser"));
    setDatabaseLocation(*settings, QStringLiteral("/data"));
    setDatabaseName(*settings, QStringLiteral("sub/x.FDB"));
    // Server values are ignored in the Firebird branch.
    setDatabasePort(*settings, QStringLiteral("3050"));
    setDatabaseUser(*settings, encryptStoredPassword(QStringLiteral("sysdba")));
    setTrustServerCertificate(*settings, true);
    setUseWindowsAuthentication(*settings, false);
    const DBConnectionArgs args = readDBConnectionArgs(*settings);
    EXPECT_EQ(args.host, QStringLiteral("/data/sub/"));
    EXPECT_EQ(args.databaseName, QStringLiteral("x.FDB"));
    EXPECT_TRUE(args.port.isEmpty() && args.user.isEmpty() && args.password.isEmpty());
    EXPECT_FALSE(args.trustServerCertificate);
    EXPECT_TRUE(args.windowsAuthenticationFallback);
    EXPECT_TRUE(args.valid);
    EXPECT_EQ(args.firebirdFilePath(), QStringLiteral("/data/sub/x.FDB"));

    // An empty location still names a folder: the record stays valid.
    setDatabaseLocation(*settings, QString());
    setDatabaseName(*settings, QStringLiteral("x.FDB"));
    const DBConnectionArgs root = readDBConnectionArgs(*settings);
    EXPECT_TRUE(root.valid);
    EXPECT_EQ(root.host, QStringLiteral("/"));
    EXPECT_EQ(root.firebirdFilePath(), QStringLiteral("/x.FDB"));
}

TEST(DBConnectionArgsTest, ServerValuesWithDecryptedCredentials)
{
    vx::test::TempDataFolder folder;
    const auto settings = openCommonSettings();
    setStorageMode(*settings, QString());
    setDatabaseHostname(*settings, QStringLiteral("DBSERVER"));
    setDatabaseName(*settings, QStringLiteral("clinic"));
    setDatabasePort(*settings, QStringLiteral("1433"));
    setDatabaseUser(*settings, QStringLiteral("  ") + encryptStoredPassword(QStringLiteral("sa")) + QStringLiteral("\n"));
    setDatabasePassword(*settings, encryptStoredPassword(QStringLiteral("Pässwort 1")));
    settings->setValue(QStringLiteral("DatabaseConfig/TrustServerCertificate"), QStringLiteral("TRUE"));
    setUseWindowsAuthentication(*settings, false);
    const DBConnectionArgs args = readDBConnectionArgs(*settings);
    EXPECT_EQ(args.host, QStringLiteral("DBSERVER"));
    EXPECT_EQ(args.databaseName, QStringLiteral("clinic"));
    EXPECT_EQ(args.port, QStringLiteral("1433"));
    EXPECT_EQ(args.user, QStringLiteral("sa"));
    EXPECT_EQ(args.password, QStringLiteral("Pässwort 1"));
    EXPECT_TRUE(args.trustServerCertificate);
    EXPECT_TRUE(args.windowsAuthenticationFallback); // UseWindowsAuthentication is not read
    EXPECT_TRUE(args.valid);
    EXPECT_TRUE(args.isSqlServer());
    EXPECT_FALSE(args.isFirebird());

    // Credentials that are not stored forms still give a record, and each is named.
    setDatabasePassword(*settings, QStringLiteral("typed-in-clear"));
    vx::test::LogCapture log;
    const DBConnectionArgs damaged = readDBConnectionArgs(*settings);
    EXPECT_TRUE(damaged.valid);
    EXPECT_EQ(damaged.user, QStringLiteral("sa"));
    EXPECT_TRUE(log.contains(storedFormRefusal(QStringLiteral("DatabaseConfig/DatabasePassword")), QtCriticalMsg));
    EXPECT_FALSE(log.contains(QStringLiteral("DatabaseConfig/DatabaseUser")));
}

TEST(DBConnectionArgsTest, DerivedQueries)
{
    struct Case
    {
        DBConnectionArgs args;
        bool isFirebird;
        bool isSqlServer;
        const char* filePath;
    };
    DBConnectionArgs invalid = vx::test::connectionArgs(QString(), QStringLiteral("x.FDB"));
    const Case cases[] = {
        {vx::test::connectionArgs("/data/", "x.FDB"), true, false, "/data/x.FDB"},
        {vx::test::connectionArgs("/data", "x.fdb"), true, false, "/data/x.fdb"},
        {vx::test::connectionArgs("/data//sub/", "X.Fdb"), true, false, "/data/sub/X.Fdb"},
        {vx::test::connectionArgs("/data/whole.FDB", ""), true, false, "/data/whole.FDB"},
        {vx::test::connectionArgs("/data/whole.FDB", "clinic"), false, true, ""},
        {invalid, false, false, ""},
        {vx::test::connectionArgs("DBSERVER", "clinic"), false, true, ""},
        {vx::test::connectionArgs("db.example.org", "clinic"), false, true, ""},
        {vx::test::connectionArgs("127.0.0.1", "clinic"), false, false, ""},
        {vx::test::connectionArgs("::1", "clinic"), false, false, ""},
        {vx::test::connectionArgs("fe80::1", "clinic"), false, false, ""},
    };
    for (const Case& c : cases) {
        const std::string label = (c.args.host + "|" + c.args.databaseName).toStdString();
        EXPECT_EQ(c.args.isFirebird(), c.isFirebird) << label;
        EXPECT_EQ(c.args.isSqlServer(), c.isSqlServer) << label;
        EXPECT_EQ(c.args.firebirdFilePath(), QLatin1String(c.filePath)) << label;
    }
}
