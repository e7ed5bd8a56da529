#include <testdatabase/CommonConfigWriter.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QSettings>

#include <gtest/gtest.h>

using vx::test::TempDataFolder;

namespace {

DBConnectionArgs firebirdArgs(const QString& folder)
{
    DBConnectionArgs args;
    args.host = folder + "/";
    args.databaseName = "vireonix_test.FDB";
    args.valid = true;
    return args;
}

DBConnectionArgs serverArgs()
{
    DBConnectionArgs args;
    args.host = "127.0.0.1";
    args.databaseName = "vx_store_1";
    args.port = "33061";
    args.user = "vxtest";
    args.password = "s3cret-Pa55";
    args.valid = true;
    return args;
}

} // namespace

// The programs read back the database the rig names: the Firebird folder as the location, a
// server as the host, user and password only in their stored form.
TEST(CommonConfigWriter, DatabaseConfigReadsBackForBothBackEnds)
{
    TempDataFolder data;
    ASSERT_TRUE(data.isValid());
    struct Case
    {
        DBConnectionArgs args;
        bool firebird;
        const char* driver;
    };
    for (const Case& c : {Case{firebirdArgs(data.filePath("db")), true, "QIBASE"}, Case{serverArgs(), false, "QMYSQL"}}) {
        const QString path = commonConfigFilePath();
        QString error;
        ASSERT_TRUE(vx::test::writeConfigFile(path, [&](QSettings& s) { vx::test::writeDatabaseConfig(s, c.args, c.firebird); },
                                              &error))
            << error.toStdString();
        QSettings s(path, QSettings::IniFormat);
        EXPECT_EQ(getDatabaseDriver(s), c.driver);
        EXPECT_EQ(getDatabaseLocation(s), c.firebird ? c.args.host : QString());
        EXPECT_EQ(getDatabaseHostname(s), c.firebird ? QString() : c.args.host);
        EXPECT_EQ(getDatabaseName(s), c.args.databaseName);
        EXPECT_EQ(getDatabasePort(s), c.args.port);
        EXPECT_EQ(decryptStoredPassword(getDatabaseUser(s)), c.args.user);
        EXPECT_EQ(decryptStoredPassword(getDatabasePassword(s)), c.args.password);
        EXPECT_FALSE(getTrustServerCertificate(s));
        EXPECT_FALSE(getUseWindowsAuthentication(s));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_FALSE(text.contains("s3cret")) << text.toStdString();
        EXPECT_FALSE(text.contains("vxtest")) << text.toStdString();
    }
}

// A new file replaces the old one whole; a path that cannot be written is reported.
TEST(CommonConfigWriter, FileIsWrittenAnewAndFailureReported)
{
    TempDataFolder data;
    ASSERT_TRUE(data.isValid());
    const QString path = data.filePath("Velk/common.ini");
    ASSERT_TRUE(vx::test::writeConfigFile(path, [](QSettings& s) { s.setValue("Old/key", "1"); }));
    ASSERT_TRUE(vx::test::writeConfigFile(path, [](QSettings& s) { vx::test::writeEmptyStoredConfigs(s); }));
    QSettings s(path, QSettings::IniFormat);
    EXPECT_FALSE(s.contains("Old/key"));
    EXPECT_TRUE(s.contains("DatabaseStoredConfigs/StoredConfigMSSQL/UseWindowsAuthentication"));
    EXPECT_EQ(getStoredMySQLDatabasePassword(s), QString());

    const QString folderInTheWay = data.filePath("blocked.ini");
    ASSERT_TRUE(QDir().mkpath(folderInTheWay));
    QString error;
    EXPECT_FALSE(vx::test::writeConfigFile(folderInTheWay, [](QSettings& s) { s.setValue("A/b", "c"); }, &error));
    EXPECT_EQ(error, "cannot write " + folderInTheWay);
}
