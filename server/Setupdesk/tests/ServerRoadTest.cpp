// Start Server to Stop Server on the supervisor: the real watchdog starts the real file manager
// and calculation manager of this build, restarts a killed one and ends both on their stop tokens.
// The service account's password check runs under pam_wrapper, so the case runs in a child
// process with the wrapper preloaded.
#include "AdminToolDBConfig.h"
#include "Setupdesk.h"

#include "FetchwellAppTestSupport.h"

#include <setupdeskcore/ConfigData.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <platform/SystemLogin.h>
#include <testsupport/ProcessGuard.h>
#include <testsupport/WaitFor.h>
#include <watchdog/Watchdog.h>

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The parent writes this password into the passdb file, the login prompt hook types it in the
// child, and the last loop searches the data folder for it, so all three have to use the same
// constant.
const char kPassword[] = "s3rv1ce-Pw";

// Reads the files anew on each call, so the waits below can poll it. The pattern takes each log
// whose name begins with the program's name, such as Watchdog*.log.
QString logsOf(const QString& program)
{
    return vx::test::readJoinedFiles(vx::machineDataFolder() + "/Velk/Log", program + "*.log");
}

} // namespace

// The body runs twice. The first pass finds no VX_PAM_CHILD, writes the PAM files and starts this
// same binary again; the second pass finds the variable and walks the whole road from Start Server
// to Stop Server. The parent only judges the child's exit code and output.
TEST(ServerRoad, StartServerRunsBothProgramsUnderTheWatchdogAndStopServerEndsThem)
{
    // LD_PRELOAD is read by the loader when a process starts, so setting it in the running test
    // would have no effect. The variable also keeps the child from starting a further child.
    if (qEnvironmentVariableIsEmpty("VX_PAM_CHILD")) {
        const QString wrapper = "/usr/lib/x86_64-linux-gnu/libpam_wrapper.so";
        const QString matrix = "/usr/lib/x86_64-linux-gnu/pam_wrapper/pam_matrix.so";
        if (!QFile::exists(wrapper) || !QFile::exists(matrix))
            GTEST_SKIP() << "pam_wrapper is not installed (libpam-wrapper)";
        QTemporaryDir pam;
        // The file name is the PAM service name and must equal the ServiceAccountPamService
        // setting made further down. Both rules point pam_matrix at the passdb file written next.
        ASSERT_TRUE(vx::test::writeFile(pam.filePath("vxservice"),
                                        QString("auth required %1 passdb=%2\naccount required %1 passdb=%2\n")
                                            .arg(matrix, pam.filePath("passdb"))
                                            .toUtf8()));
        // One line of user, password and service, separated by colons. The user is the one running
        // the test, because the login prompt hook enters the current user.
        ASSERT_TRUE(vx::test::writeFile(pam.filePath("passdb"),
                                        (vx::effectiveUserName() + ":" + kPassword + ":vxservice\n").toUtf8()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", wrapper);
        env.insert("PAM_WRAPPER", "1");
        env.insert("PAM_WRAPPER_SERVICE_DIR", pam.path());
        env.insert("VX_PAM_CHILD", "1");
        env.remove("USERDOMAIN");
        // Lets the child show its windows on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The filter is built from the running test's own names, so it still fits after a rename.
        // Without it the child would run each test of the binary.
        child.start(QCoreApplication::applicationFilePath(),
                    {QString("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name())});
        // The child's own waits add up to at most 60 + 10 + 30 + 10 = 110 s, which leaves the rest
        // of the 240 s for set-up and the steps between.
        ASSERT_TRUE(child.waitForFinished(240000));
        const QString output = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: a skipped case also exits with 0, but then googletest
        // reports 0 tests as passed.
        EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
        return;
    }

    VX_REQUIRE_MARIADB(server);
    vx::test::ProcessGuard guard;
    fwtest::FetchwellEnvironment env(vx::test::Backend::MariaDb);
    QString error;
    ASSERT_TRUE(env.prepare(&error)) << error.toStdString();
    env.host().setReply("/haldenhost/api/version", 200, "{\"version\":\"2\"}");
    const DBConnectionArgs db = env.database().args();
    env.setConfig("DatabaseConfig/DatabaseDriver", "QMYSQL");
    env.setConfig("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseHostname", db.host);
    env.setConfig("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePort", db.port);
    env.setConfig("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseName", db.databaseName);
    env.setConfig("DatabaseStoredConfigs/StoredConfigMySQL/DatabaseUser", encryptStoredPassword(db.user));
    env.setConfig("DatabaseStoredConfigs/StoredConfigMySQL/DatabasePassword", encryptStoredPassword(db.password));
    // Names the PAM service file that the parent wrote into PAM_WRAPPER_SERVICE_DIR.
    env.setConfig("Security/ServiceAccountPamService", "vxservice");
    env.setConfig("Security/ServiceAccountGroup", "root");

    Setupdesk::setServiceControlForTests(
        [] { return std::make_unique<vx::ServiceControl>(vx::ServiceControl::Backend::Supervisor); });
    QStringList boxes;
    bool answer = false;
    // The hook holds references to boxes and answer, so a later change of answer takes effect
    // without a new hook. Until Stop Server each question is answered with No.
    vx::setFailureBoxHook([&](vx::FailureLevel, const QString&, const QString& text, bool) {
        boxes << text;
        return answer;
    });
    vx::setLoginPromptHook([](QString& user, QString& password) {
        user = Setupdesk::getCurrentWindowsUser();
        password = QString::fromLatin1(kPassword);
        return true;
    });
    Setupdesk tool;
    ASSERT_TRUE(tool.initialize());
    tool.show();
    // Next opens the database from the settings stored above. The model is filled in only after
    // that has succeeded.
    QTest::mouseClick(tool.databasePage()->nextButton, Qt::LeftButton);
    ASSERT_TRUE(tool.isDatabaseOpen()) << boxes.join("\n").toStdString();
    ConfigData& model = *tool.model();
    model.setFileCachePath(env.cachePath());
    model.setSpyHost("127.0.0.1");
    model.setSpyPort(QString::number(env.spyPort()));
    model.setCalculationServerName("calc-road");

    boxes.clear();
    tool.slot_runServer();
    QString status;
    ASSERT_TRUE(tool.isWatchdogRunning(status)) << status.toStdString() << "\n" << boxes.join("\n").toStdString()
                                                << logsOf("Watchdog").toStdString();
    const QString fetchwell = vx::programFilePath("Fetchwell");
    const QString taskwarden = vx::programFilePath("Taskwarden");
    // The watchdog log gains one such line for each program that reports to it, so two lines mean
    // both are up and talking, which a process list alone would not show.
    ASSERT_TRUE(vx::test::waitFor([&] { return logsOf("Watchdog").count("greeted on its pipe") >= 2; }, 60000))
        << logsOf("Watchdog").toStdString();
    // Exactly one copy of each: a second one would mean that a program was started twice.
    ASSERT_EQ(vx::watchdog::runningCopies(fetchwell).size(), 1u);
    ASSERT_EQ(vx::watchdog::runningCopies(taskwarden).size(), 1u);

    // A file manager killed by SIGKILL is back within the check period and 5 s.
    const pid_t killed = vx::watchdog::runningCopies(fetchwell).front();
    ASSERT_EQ(::kill(killed, SIGKILL), 0);
    EXPECT_TRUE(vx::test::waitFor(
        [&] {
            // The list is empty between the kill and the restart, so it is tested before front()
            // is called. A different process id proves a new process and not the old one still
            // listed.
            const auto now = vx::watchdog::runningCopies(fetchwell);
            return !now.empty() && now.front() != killed;
        },
        5000 + 5000));
    // The count runs over the whole log: two greetings from the start and one from the restarted
    // file manager make three.
    EXPECT_TRUE(vx::test::waitFor([&] { return logsOf("Watchdog").count("greeted on its pipe") >= 3; }, 30000));

    // Start Server again without a change leaves the service running.
    boxes.clear();
    tool.slot_runServer();
    EXPECT_TRUE(boxes.contains("Start server attempted, but no change in configuration has been made."))
        << boxes.join("\n").toStdString();
    EXPECT_TRUE(tool.isWatchdogRunning(status));

    // Stop Server, answering Yes to the removal of the server rows: both programs end through
    // their stop tokens.
    answer = true;
    boxes.clear();
    tool.slot_stopServer();
    // The removal script stops and deletes the service: the query no longer names it.
    EXPECT_FALSE(tool.isWatchdogRunning(status)) << status.toStdString();
    EXPECT_FALSE(status.contains("Vireonix Server Watchdog")) << status.toStdString();
    EXPECT_TRUE(vx::test::waitFor(
        [&] { return vx::watchdog::runningCopies(fetchwell).empty() && vx::watchdog::runningCopies(taskwarden).empty(); },
        10000));
    // The process lists would be empty after a forced end too. Only the log tells the difference,
    // by the missing complaint here and by exit code 0 for both programs below.
    EXPECT_FALSE(logsOf("Watchdog").contains("did not end on its stop token")) << logsOf("Watchdog").toStdString();
    for (const char* program : {"Fetchwell", "Taskwarden"})
        EXPECT_TRUE(logsOf("Watchdog").contains(
            QRegularExpression(QString("%1 \\(process [0-9]+\\) ended with exit code 0").arg(program))))
            << program << "\n" << logsOf("Watchdog").toStdString();
    EXPECT_EQ(tool.getKeyInDb("calculationServer"), "");
    EXPECT_EQ(tool.getKeyInDb("HaldenHostPort"), "");
    EXPECT_EQ(tool.getKeyInDb("HaldenHostName"), "");
    EXPECT_FALSE(tool.databasePage()->stopServerButton->isEnabled());

    // No file of the data folder holds the service account's password.
    QDirIterator files(vx::machineDataFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(vx::test::readFile(path).contains(kPassword)) << path.toStdString();
    }
    // The hooks and the service factory outlive this function, and the box hook refers to its
    // local variables, so they are taken out before those go.
    vx::setFailureBoxHook({});
    vx::setLoginPromptHook({});
    Setupdesk::setServiceControlForTests({});
}
