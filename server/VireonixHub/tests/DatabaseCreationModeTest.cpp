/*
 * Runs runCreationMode() on command lines given as string lists, with a prompt object that answers
 * from a script and a callable that records its arguments instead of creating a database layout. A
 * case then compares three outputs: the DBConnectionArgs that reached the callable, the returned
 * result, and the questions and boxes the prompts recorded. One test uses the base prompts with
 * real modal dialogs, which a timer answers while they block, so it needs a running QApplication.
 * The last test checks on real files which logs the clean-up after a successful creation removes.
 * The environment variable and the failure box mode used here are process-wide, so they are set
 * right before the run that depends on them.
 */
#include "DatabaseCreationMode.h"

#include <commonconfig/DBConnectionArgs.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

using vx::hub::CreationResult;
using vx::hub::runCreationMode;

namespace {

// Answers the interactive form from a list and records what it was asked.
class ScriptedPrompts : public vx::hub::CreationPrompts
{
public:
    bool askToContinue() override
    {
        asked << "continue?";
        return proceed;
    }
    QString askValue(const QString& label, const QString& preset, bool password) override
    {
        // The record keeps label, preset and echo mode in one string, so one list comparison
        // checks all three: "Password:" with an empty preset and password set becomes "Password:
        // [] hidden".
        asked << label + " [" + preset + "]" + (password ? " hidden" : "");
        // takeFirst() must not be called on an empty list. Once the script has run out, a null
        // string is returned, and the surplus question still shows up in `asked`.
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
    void showCritical(const QString& title, const QString& text) override { boxes << title + ": " + text; }

    bool proceed = true;
    // Consumed from the front, so the answers must stand in the order in which the questions are
    // asked.
    QStringList answers;
    QStringList asked;
    QStringList boxes;
};

// Records the arguments that reach the layout creation.
struct Capture
{
    int calls = 0;
    QString version;
    DBConnectionArgs args;
    // Returned to runCreationMode() as the outcome of the creation. Failure cases set -1 here and
    // a text in `error`.
    int result = 0;
    QString error;

    // The returned callable holds a pointer to this object, so the Capture must stay alive and in
    // place until runCreationMode() has returned.
    vx::hub::LayoutCreation creation()
    {
        return [this](const QString& v, const DBConnectionArgs& a, QString& e) {
            ++calls;
            version = v;
            args = a;
            e = error;
            return result;
        };
    }
};

} // namespace

TEST(CreationMode, SilentValuesByPositionForEachBackEnd)
{
    struct Case
    {
        // The expected values do not follow the order of the command line. The MySQL row passes
        // port, user, password and then the database name "vx", but lists "vx" second, right after
        // the host.
        QStringList arguments;
        QString host, databaseName, port, user, password;
        bool trust;
    };
    // The rows also fix that mode and back-end names match in any case, that a fifth Firebird
    // argument changes none of the checked fields, that "TRUE" switches trust on while "yes" does
    // not, and that missing positions arrive as empty strings without stopping the creation.
    const Case cases[] = {
        {{"CREATESILENT", "firebird", "/data/", "Test.FDB"}, "/data/", "Test.FDB", "", "", "", false},
        {{"createsilent", "Firebird", "/data/", "Test.FDB", "montages.xml"}, "/data/", "Test.FDB", "", "", "", false},
        {{"createsilent", "mysql", "10.0.0.1", "3307", "admin", "pw", "vx"}, "10.0.0.1", "vx", "3307", "admin", "pw",
         false},
        {{"createsilent", "SQLServer", "dsn", "sa", "pw", "vx", "TRUE"}, "dsn", "vx", "", "sa", "pw", true},
        {{"createsilent", "sqlserver", "dsn", "sa", "pw", "vx", "yes"}, "dsn", "vx", "", "sa", "pw", false},
        {{"createsilent", "mysql"}, "", "", "", "", "", false},
    };
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        Capture capture;
        const CreationResult result = runCreationMode(c.arguments, prompts, capture.creation());
        const std::string label = c.arguments.join(' ').toStdString();
        EXPECT_EQ(result.code, 0) << label;
        // Without a call the captured arguments would still be the defaults, and the comparisons
        // below would say nothing about the parsing.
        ASSERT_EQ(capture.calls, 1) << label;
        EXPECT_EQ(capture.version, "2.2");
        EXPECT_EQ(capture.args.host, c.host) << label;
        EXPECT_EQ(capture.args.databaseName, c.databaseName) << label;
        EXPECT_EQ(capture.args.port, c.port) << label;
        EXPECT_EQ(capture.args.user, c.user) << label;
        EXPECT_EQ(capture.args.password, c.password) << label;
        EXPECT_EQ(capture.args.trustServerCertificate, c.trust) << label;
        EXPECT_TRUE(capture.args.windowsAuthenticationFallback);
        // `valid` follows the host: the last row names only the back end, so it reaches the
        // creation with valid false and still ends with code 0.
        EXPECT_EQ(capture.args.valid, !c.host.isEmpty()) << label;
        EXPECT_TRUE(prompts.asked.isEmpty()) << label; // the silent form asks nothing
    }
}

TEST(CreationMode, PasswordComesFromTheEnvironmentWhenItsPositionIsEmpty)
{
    // The password is at index 5 for MySQL and index 4 for SQL Server. The empty string holds its
    // place, so the values after it keep their positions.
    for (const QStringList& arguments :
         {QStringList{"createsilent", "mysql", "10.0.0.1", "3306", "admin", "", "vx"},
          QStringList{"createsilent", "sqlserver", "dsn", "sa", "", "vx", "false"}}) {
        // Set anew in each pass because the run removes the variable. The quote, semicolon and
        // dashes in the value must arrive unchanged.
        qputenv("VIREONIX_DB_PASSWORD", "s3cret'; --");
        ScriptedPrompts prompts;
        Capture capture;
        // The creation fails on purpose: that makes the run write its error line, which is then
        // searched for the password.
        capture.result = -1;
        capture.error = "no server";
        vx::test::LogCapture log;
        EXPECT_EQ(runCreationMode(arguments, prompts, capture.creation()).code, -1);
        EXPECT_EQ(capture.args.password, "s3cret'; --");
        // Read once and gone, so that no later child inherits it; never logged.
        EXPECT_FALSE(qEnvironmentVariableIsSet("VIREONIX_DB_PASSWORD"));
        EXPECT_FALSE(log.joined().contains("s3cret"));
        EXPECT_TRUE(log.contains("createDatabase: Unable to create database " + arguments[2]
                                     + ". The exact error is: no server",
                                 QtCriticalMsg))
            << log.joined().toStdString();
    }
    // A password on the command line wins over the environment.
    qputenv("VIREONIX_DB_PASSWORD", "env");
    ScriptedPrompts prompts;
    Capture capture;
    runCreationMode({"createsilent", "mysql", "10.0.0.1", "3306", "admin", "given", "vx"}, prompts, capture.creation());
    EXPECT_EQ(capture.args.password, "given");
}

TEST(CreationMode, ModesAndUnknownTypes)
{
    {
        ScriptedPrompts prompts;
        Capture capture;
        const CreationResult result = runCreationMode({"start", "mysql"}, prompts, capture.creation());
        // A mode word other than the creation ones gives code 0 with no call and no question, the
        // same code as a successful creation.
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(capture.calls, 0);
        EXPECT_TRUE(prompts.asked.isEmpty());
    }
    {
        ScriptedPrompts prompts;
        Capture capture;
        vx::test::LogCapture log;
        EXPECT_EQ(runCreationMode({"createsilent", "oracle"}, prompts, capture.creation()).code, -1);
        // The silent form reports an unknown type only in the log; the interactive form in the
        // next block shows a box for it.
        EXPECT_TRUE(log.contains("createDatabase: Unknown database type: oracle.", QtCriticalMsg));
        EXPECT_TRUE(prompts.boxes.isEmpty());
        EXPECT_EQ(capture.calls, 0);
    }
    {
        ScriptedPrompts prompts;
        Capture capture;
        EXPECT_EQ(runCreationMode({"Create", "oracle"}, prompts, capture.creation()).code, -1);
        EXPECT_EQ(prompts.boxes, QStringList{"VelkDatabaseCreator: Unknown database type: oracle"});
    }
    {
        ScriptedPrompts prompts;
        prompts.proceed = false;
        Capture capture;
        const CreationResult result = runCreationMode({"create", "firebird"}, prompts, capture.creation());
        // The code is 0 after a refusal as well as after a success, so `declined` is the only
        // thing that tells them apart.
        EXPECT_TRUE(result.declined);
        EXPECT_EQ(result.code, 0);
        EXPECT_EQ(capture.calls, 0);
        EXPECT_EQ(prompts.asked, QStringList{"continue?"});
    }
}

TEST(CreationMode, InteractiveFormAsksForWhatIsMissing)
{
    {
        ScriptedPrompts prompts;
        // One answer for each question after "continue?", which is answered by `proceed` and takes
        // nothing from this list.
        prompts.answers = QStringList{"10.1.1.1", "3306", "root", "pw", "vx"};
        Capture capture;
        EXPECT_EQ(runCreationMode({"recreate", "mysql"}, prompts, capture.creation()).code, 0);
        EXPECT_EQ(prompts.asked,
                  (QStringList{"continue?", "IP address of MySQL server: []", "Port of MySQL server: [3306]",
                               "User name for MySQL server: []", "Password: [] hidden", "Database name: []"}));
        EXPECT_EQ(capture.args.host, "10.1.1.1");
        EXPECT_EQ(capture.args.password, "pw");
        EXPECT_EQ(capture.args.databaseName, "vx");
    }
    {
        ScriptedPrompts prompts;
        prompts.answers = QStringList{"sa", "pw", "vx", "true"};
        Capture capture;
        // The data source name is already on the command line, so the questions begin with the
        // user name and four answers are enough.
        runCreationMode({"create", "sqlserver", "dsn"}, prompts, capture.creation());
        EXPECT_EQ(prompts.asked, (QStringList{"continue?", "User name for SQL Server: []", "Password: [] hidden",
                                              "Database name: []", "Trust Server Certificate: []"}));
        EXPECT_TRUE(capture.args.trustServerCertificate);
    }
    {
        // A folder without a file name asks nothing and passes the empty name on.
        ScriptedPrompts prompts;
        Capture capture;
        runCreationMode({"create", "firebird", "/data/"}, prompts, capture.creation());
        EXPECT_EQ(prompts.asked, QStringList{"continue?"});
        EXPECT_EQ(capture.args.databaseName, "");
    }
    {
        ScriptedPrompts prompts;
        prompts.answers = QStringList{"/db", "Vx.FDB"};
        Capture capture;
        capture.result = -1;
        capture.error = "broken";
        EXPECT_EQ(runCreationMode({"create", "firebird"}, prompts, capture.creation()).code, -1);
        EXPECT_EQ(prompts.asked, (QStringList{"continue?",
                                              "Path of Firebird embedded database file: [" + vx::machineDataFolder()
                                                  + "/Velk]",
                                              "Name of Firebird embedded database file: [VelkDatabase.FDB]"}));
        // For Firebird the folder of the database file travels in `host`, which is why the box
        // below names "/db".
        EXPECT_EQ(capture.args.host, "/db");
        EXPECT_EQ(prompts.boxes,
                  QStringList{"Distributor: Unable to create database:\n/db\nThe exact error is:\nbroken"});
    }
}

TEST(CreationMode, RealDialogsOfTheInteractiveForm)
{
    vx::setFailureBoxMode(vx::FailureBoxMode::Dialog);
    QStringList seen;
    // Answers every modal dialog as it opens: Yes to the question, a value to each input.
    QTimer driver;
    // A modal dialog blocks runCreationMode() but runs its own event loop, in which this timer
    // keeps firing. Without the timer the call would never return.
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&seen] {
        // Null while no dialog is open. Both casts then give null and the tick does nothing.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen << box->text();
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
        } else if (auto* input = qobject_cast<QInputDialog*>(modal)) {
            seen << input->labelText() + " " + (input->textEchoMode() == QLineEdit::Password ? "hidden" : "shown");
            // Putting "x" before the existing text shows that the preset was in the field and that
            // the edited text is what counts: the port preset "3306" comes back as "x3306".
            input->setTextValue(input->labelText() == "Password:" ? "pw" : "x" + input->textValue());
            input->accept();
        }
    });
    driver.start();
    vx::hub::CreationPrompts prompts;
    Capture capture;
    const CreationResult result = runCreationMode({"create", "mysql", "10.0.0.1"}, prompts, capture.creation());
    driver.stop();
    // Put back for the tests that follow, since the mode outlives this test.
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    EXPECT_FALSE(result.declined);
    EXPECT_EQ(seen, (QStringList{"Distributor has been started in database-creation mode. Do you want to continue?",
                                 "Port of MySQL server: shown", "User name for MySQL server: shown",
                                 "Password: hidden", "Database name: shown"}));
    EXPECT_EQ(capture.args.port, "x3306");
    EXPECT_EQ(capture.args.password, "pw");
}

TEST(CreationMode, SuccessRemovesOnlyRecentEmptyLogFilesOfThisProgram)
{
    const QString folder = vx::machineDataFolder() + "/Velk/Log/";
    ASSERT_TRUE(QDir().mkpath(folder));
    // Each file after the first differs from it in one respect: the second has content, the third
    // carries another program's name, the fourth has no version part. Only the first may go.
    const QStringList files{"VireonixHub_2.2.0_build_x_1.log", "VireonixHub_2.2.0_build_x_2.log",
                            "Taskwarden_2.2.0_build_x_1.log", "VireonixHub.log"};
    ASSERT_TRUE(vx::test::writeFile(folder + files[0], ""));
    ASSERT_TRUE(vx::test::writeFile(folder + files[1], "entry"));
    ASSERT_TRUE(vx::test::writeFile(folder + files[2], ""));
    ASSERT_TRUE(vx::test::writeFile(folder + files[3], ""));
    vx::hub::deleteDBCreateSuccessLogFile();
    EXPECT_FALSE(QFileInfo::exists(folder + files[0]));
    EXPECT_TRUE(QFileInfo::exists(folder + files[1]));
    EXPECT_TRUE(QFileInfo::exists(folder + files[2]));
    EXPECT_TRUE(QFileInfo::exists(folder + files[3]));
}
