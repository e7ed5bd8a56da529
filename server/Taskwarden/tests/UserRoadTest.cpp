// A user's road on a fresh data folder, as the README tells it: the calculation manager the
// viewer starts from its program folder analyses an import, and later scripts/run-server.sh
// analyses the next one; the distributor of both runs on the data folder's one key set (the
// program folder has none), the configuration holds only what the scripts wrote, and nothing of
// ours runs once the viewer's manager or the script has ended.
#include "TaskwardenTestSupport.h"

#include <StoreTestSupport.h>

#include <commonconfig/StoredPassword.h>
#include <fixturegen/Fixtures.h>
#include <fixturegen/ImplantSignal.h>
#include <platform/Folders.h>
#include <testdatabase/TestDatabase.h>
#include <taskwarden/ProcessControl.h>
#include <testsupport/TempDataFolder.h>

#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

int runScript(const QString& script, const QStringList& arguments, const QProcessEnvironment& env, QString* output)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), QStringList{script} + arguments);
    if (!p.waitForFinished(120000))
        return -1000;
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitCode();
}

class UserRoad : public ::testing::TestWithParam<vx::test::Backend>
{
};

TEST_P(UserRoad, TheViewersManagerAndThenRunServerAnalyseImportsOnOneKeySet)
{
    vx::test::TempDataFolder data;
    const QString velk = data.dataFolder() + "/Velk";
    tw::ProgramFolder folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(folder.installRealWorker());
    for (const char* program : {"Watchdog", "ConfigDefaults", "Noctiscan"})
        ASSERT_TRUE(folder.addProgram(program)) << program;
    // The distributor's keys are the data folder's alone.
    for (const QString& name : QDir(folder.path()).entryList({"Corvane*"}, QDir::Files))
        ASSERT_TRUE(QFile::remove(folder.filePath(name)));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VIREONIX_BIN", folder.path());
    const QString scripts = QStringLiteral(VX_SOURCE_DIR "/scripts");
    QString output;
    ASSERT_EQ(runScript(scripts + "/install-hub-keys.sh", {"--data-folder"}, env, &output), 0) << output.toStdString();
    const QByteArray clientCertificate = vx::test::readFile(velk + "/CorvaneClient.crt");
    ASSERT_FALSE(clientCertificate.isEmpty());

    // The database, the patient and the implant recordings the viewer would have registered.
    std::unique_ptr<vx::test::StoreDatabase> db;
    VX_PREPARE_STORE_DATABASE(db, GetParam());
    const bool firebird = GetParam() == vx::test::Backend::Firebird;
    QTemporaryDir recordings;
    vx::fixture::FixtureOptions options;
    options.key = QByteArray(32, 'k');
    options.kinds = QStringList{QStringLiteral("implant")};
    QStringList written;
    QString error;
    ASSERT_TRUE(vx::fixture::generateFixtures(recordings.path(), options, written, error)) << error.toStdString();
    const vx::fixture::ImplantPlan plan = vx::fixture::makeImplantPlan(0.0, options.seed);
    ASSERT_EQ(db->exec("INSERT INTO vireonix_patients (patientID, patientLabel) VALUES (12, 'P')"), QString());
    auto import = [&](int index) {
        const auto& file = plan.files.at(std::size_t(index));
        return db->insert("vireonix_fileassociations",
                          {"patientID", "filepath", "modality", "cacheState", "calculationState", "calculationStateSleep",
                           "startTime", "samplingRate", "numberOfSamples", "channelLabels", "channelTypes",
                           "referenceLabels", "importHostName"},
                          {12, recordings.path() + "/implant/" + file.name, "EEG", 2, 0, 0,
                           file.start.toString("yyyy-MM-dd HH:mm:ss"), "26500/128", qlonglong(file.samples()),
                           "KX_P,KX_D", "EEG,EEG", "KX_C,KX_C", QHostInfo::localHostName()},
                          "fileassocid")
               > 0;
    };
    auto pending = [&] {
        return db->scalar("SELECT COUNT(*) FROM vireonix_fileassociations WHERE calculationState <> 2").toInt();
    };
    auto markers = [&] { return db->scalar("SELECT COUNT(*) FROM vireonix_markers").toInt(); };
    // The configuration as the administrator and the scripts write it: the database's values
    // (a server's user and password in their stored forms), every other key its default.
    {
        const DBConnectionArgs args = db->args();
        QStringList values{"Distributor/port=" + QString::number(folder.distributorPort()),
                           "DatabaseConfig/DatabaseName=" + args.databaseName};
        if (firebird)
            values << "DatabaseConfig/storageMode=singleuser" << "DatabaseConfig/DatabaseDriver=QIBASE"
                   << "DatabaseConfig/DatabaseLocation=" + args.host;
        else
            values << "DatabaseConfig/storageMode=multiuser" << "DatabaseConfig/DatabaseDriver=QMYSQL"
                   << "DatabaseConfig/DatabaseHostname=" + args.host << "DatabaseConfig/DatabasePort=" + args.port
                   << "DatabaseConfig/DatabaseUser=" + encryptStoredPassword(args.user)
                   << "DatabaseConfig/DatabasePassword=" + encryptStoredPassword(args.password);
        QProcess defaults;
        defaults.setProcessEnvironment(env);
        defaults.start(folder.filePath("ConfigDefaults"), values);
        ASSERT_TRUE(defaults.waitForFinished(30000));
        ASSERT_EQ(defaults.exitCode(), 0) << defaults.readAllStandardError().toStdString();
    }
    auto logs = [&] { return tw::logsOf(data.dataFolder(), "Taskwarden"); };

    // The viewer's calculation manager: started in its program folder, ended by the viewer's stop token.
    ASSERT_TRUE(import(0));
    {
        tw::ViewerStartedRun run(folder.filePath("Taskwarden"));
        ASSERT_TRUE(run.start());
        EXPECT_TRUE(tw::waitFor([&] { return pending() == 0 && logs().contains("Calculation is finished."); }, 300000))
            << logs().right(6000).toStdString();
        EXPECT_EQ(run.stop(), 0);
    }
    const int viewerMarkers = markers();
    EXPECT_GT(viewerMarkers, 0);
    EXPECT_EQ(folder.runningDistributorsAndWorkers(), 0);
    EXPECT_FALSE(logs().contains("unable to find")) << logs().toStdString();
    // The deep-sleep calculator ended by itself with 0: no hang is reported.
    EXPECT_FALSE(folder.somnographCalls().isEmpty());
    EXPECT_FALSE(logs().contains("Somnograph process hangs and will be killed")) << logs().toStdString();

    // A later import, analysed by scripts/run-server.sh; Ctrl+C ends it all.
    ASSERT_TRUE(import(1));
    QProcess server;
    server.setProcessEnvironment(env);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(QStringLiteral("bash"), {scripts + "/run-server.sh"});
    ASSERT_TRUE(server.waitForStarted(10000));
    const bool analysed = tw::waitFor([&] { return pending() == 0; }, 300000);
    EXPECT_TRUE(analysed) << logs().right(6000).toStdString();
    ASSERT_EQ(::kill(pid_t(server.processId()), SIGINT), 0);
    ASSERT_TRUE(server.waitForFinished(60000));
    const QString said = QString::fromLocal8Bit(server.readAll());
    EXPECT_EQ(server.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("run-server: the Watchdog ended with 0")) << said.toStdString();
    // The second file holds no event of the fixture: its analysis keeps the first one's markers.
    EXPECT_GE(markers(), viewerMarkers);
    EXPECT_EQ(logs().count("Calculation is finished."), 2) << logs().right(6000).toStdString();
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM vireonix_fileassociations WHERE calculationState = 2").toInt(), 2);
    // The key set was made once: the script kept it.
    EXPECT_EQ(vx::test::readFile(velk + "/CorvaneClient.crt"), clientCertificate);
    // No program of the server's folder or of the viewer's is left.
    const QString serverFolder = data.dataFolder() + "/ServerRun/";
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        const QString executable = number ? vx::taskwarden::processExecutable(pid) : QString();
        EXPECT_FALSE(executable.startsWith(serverFolder) || executable.startsWith(folder.path() + "/"))
            << executable.toStdString();
    }
    folder.endDistributors();
}

// A hand-written configuration that lacks a setting, or holds a plain database user: the manager
// names it on its standard error (the terminal of scripts/run-server.sh) and in its log, and
// starts nothing; the database is not called lost.
TEST(UserRoadSettings, AMissingOrPlainSettingIsNamedAndNothingStarts)
{
    const struct
    {
        const char* key;
        const char* value; // nullptr: the key is removed
        const char* named;
    } cases[] = {
        {"VireonixServer/SpyHost", nullptr, "the setting VireonixServer/SpyHost is missing in "},
        {"VireonixServer/FileCachePath", nullptr, "the setting VireonixServer/FileCachePath is missing in "},
        {"DatabaseConfig/DatabaseUser", "root", "StoreSecret DatabaseConfig/DatabaseUser"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        vx::test::TempDataFolder data;
        tw::ProgramFolder folder;
        ASSERT_TRUE(folder.isValid());
        vx::test::FirebirdTestDatabase db;
        ASSERT_TRUE(db.create());
        const QString path = data.dataFolder() + "/Velk/VireonixCommonConfig_V2_2.ini";
        tw::writeCommonConfig(path, db.args(), true, QString::number(folder.distributorPort()));
        {
            QSettings settings(path, QSettings::IniFormat);
            if (c.value)
                settings.setValue(c.key, c.value);
            else
                settings.remove(c.key);
        }
        tw::TaskwardenRun run(folder.filePath("Taskwarden"));
        ASSERT_TRUE(run.start());
        EXPECT_EQ(run.finish(30000), 255);
        const QString said = QString::fromLocal8Bit(run.process().readAll());
        EXPECT_TRUE(said.contains("Taskwarden: the calculation does not start: ")) << said.toStdString();
        EXPECT_TRUE(said.contains(c.named)) << said.toStdString();
        const QString log = tw::logsOf(data.dataFolder(), "Taskwarden");
        EXPECT_TRUE(log.contains(c.named)) << log.toStdString();
        EXPECT_FALSE(log.contains("Unrecoverable Database loss")) << log.toStdString();
        EXPECT_FALSE(log.contains("Running the Persistency thread."));
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UserRoad, ::testing::Values(vx::test::Backend::Firebird, vx::test::Backend::MariaDb),
                         [](const auto& info) {
                             return std::string(info.param == vx::test::Backend::Firebird ? "Firebird" : "MariaDB");
                         });

} // namespace
