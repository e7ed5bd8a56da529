/*
 * Exercises the tool in three ways: as the real program in a child process, as a window inside the
 * test process that is driven by mouse and keys, and through a runner process that is killed in
 * mid-migration. In-process tests get their window from startWindow, which has finished init when
 * it returns; Boxes then answers the message boxes that would otherwise block. Checks of a
 * database run on a delay, so tests change a field first and then poll the status label through
 * settledStatus. Source databases are snapshotted and closed before the tool opens them, then
 * reopened and compared. Hooks, tool folders, mount table, locale and translators belong to the
 * whole process, so a test that changes one puts it back.
 */
#include "progressdialog/ProgressDialog.h"
#include "Storekeeper.h"

#include "../../../shared/DatabaseTools/tests/DatabaseToolsTestSupport.h"
#include "MigrationTestSupport.h"
#include "../../../platform/Platform/tests/MountFixture.h"

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databasetools/FirebirdUpdateTool.h>
#include <platform/FailureBox.h>
#include <platform/Folders.h>
#include <testdatabase/CommonConfigWriter.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTranslator>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <vector>

using namespace vx::test;

namespace {

struct ToolRun {
    // Stays -2 when the program did not start or did not end in time; -1 stands for a crash, and
    // other values are the program's own code.
    int exitCode = -2;
    bool ended = false;
    QByteArray err;
};

// The real program; a window it shows keeps it running, so "ended" also says "no window".
ToolRun storekeeper(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main gives up with 1 when it finds no display, and the cases that expect 1 would then pass
    // without their arguments having been read.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(vx::programFilePath(QStringLiteral("Storekeeper")), arguments);
    ToolRun run;
    if (!process.waitForStarted(10000))
        return run;
    // Mode errors and finished updates end the program by themselves; a shown window keeps its
    // event loop running until this times out.
    run.ended = process.waitForFinished(timeoutMs);
    if (!run.ended) {
        // The second wait lets the killed process end before its QProcess is destroyed. ended
        // stays false, which the caller reports as a shown window.
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // exitCode() has a meaning only after a normal exit, so a crash gets a value that no expected
    // code equals.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.err = process.readAllStandardError();
    return run;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one. A before and
// after comparison therefore proves something only when the first read is known to hold bytes.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Answers every box: records it and says `answer` to questions.
struct Boxes {
    struct Box {
        vx::FailureLevel level;
        QString title;
        QString text;
        bool question;
    };
    std::vector<Box> seen;
    // Returned for plain messages too, not just for questions; true means Yes.
    bool answer = true;
    // Runs inside the hook, while the tool still waits for its answer, so a test can look at a
    // state of the window that is gone once the box is closed.
    std::function<void()> onBox;
    Boxes()
    {
        // The hook belongs to the process and holds this, so a Boxes has to stay where it was
        // built until its destructor clears the hook, and two should not be alive at once.
        vx::setFailureBoxHook([this](vx::FailureLevel level, const QString& title, const QString& text, bool question) {
            seen.push_back({level, title, text, question});
            if (onBox)
                onBox();
            return answer;
        });
    }
    // Without this the next box would call into a destroyed object.
    ~Boxes() { vx::setFailureBoxHook({}); }
    QStringList titles() const
    {
        QStringList list;
        for (const Box& box : seen)
            list << box.title;
        return list;
    }
};

// Goes through the tool's own colorText, so the status tests compare wording and colour without
// repeating the markup. Whether the colour is really painted is a matter for drawsColour.
QString red(const char* text)
{
    return Storekeeper::colorText(QStringLiteral("red"), QString::fromLatin1(text));
}

QString green(const char* text)
{
    return Storekeeper::colorText(QStringLiteral("green"), QString::fromLatin1(text));
}

// True when the label as drawn holds a pixel of about the given colour.
bool drawsColour(QWidget* label, const QColor& colour)
{
    // Reads the rendered widget, so a label whose markup was shown as plain text would fail even
    // though its text() is right.
    const QImage image = label->grab().toImage();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Edges of letters are blended with the background, hence the tolerance of 39 for each
            // channel. For a green of (0, 128, 0) a pixel may have a green part from 89 to 167 and
            // up to 39 of red and blue.
            if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                && qAbs(c.blue() - colour.blue()) < 40)
                return true;
        }
    return false;
}

// Screenshots for a developer's look: $VX_SCREENSHOT_DIR when set.
void keepScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        // Saving does not create a missing folder, so it is made first.
        QDir().mkpath(folder);
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
}

// Waits until `done` holds or `ms` passed.
bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop between the polls; a plain sleep would stop the window's timers
    // and the awaited state would never come.
    while (!done() && timer.elapsed() < ms)
        QTest::qWait(20);
    // Asked once more, so a condition that became true during the last wait still counts. The
    // condition is thus called again after it held and must not change anything.
    return done();
}

// Calls init directly instead of start, so questions, updates and the choice to show the window
// are over when this returns, and exitCode and isVisible can be checked at once. Anything that
// must watch init at work has to be set up before the call.
std::unique_ptr<Storekeeper> startWindow(const QStringList& arguments)
{
    auto window = std::make_unique<Storekeeper>();
    // The first entry takes the place of the program name that heads a real argument list; the
    // options follow it.
    window->setArguments(QStringList{QStringLiteral("Storekeeper")} + arguments);
    window->init();
    return window;
}

} // namespace

TEST(StorekeeperProgram, ExitCodesOfTheCommandLineModes)
{
    TempDataFolder data;
    FirebirdTestDatabase current("current.FDB");
    ASSERT_TRUE(current.create());
    // Compared at the end, since several runs below name this file as their source.
    const QByteArray before = fileBytes(current.filePath());
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    // A Firebird file that already has the current structure needs no update and gives 0, and so
    // does a SQL Server source, which has no such file. A missing file, a missing source or a mode
    // that is not a number gives 1. An unknown option gives 1 even beside the source that alone
    // would give 0.
    const Case cases[] = {
        {{"-mode", "abc"}, 1},
        {{"-mode", "1"}, 1},
        {{"-mode", "1", "-source", "firebird;" + data.root() + "/missing.FDB"}, 1},
        {{"-mode", "1", "-source", "firebird;" + current.filePath()}, 0},
        {{"-mode", "1", "-source", "sqlserver;VireonixDSN;vireonix;sa;secret;false"}, 0},
        {{"-mode", "1", "-source", "firebird;" + current.filePath(), "-unknown"}, 1},
        {{"-mode", "0", "-source", "firebird;" + current.filePath(), "-unknown"}, 1},
        {{"--mode", "0", "-source", "nonsense"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const ToolRun result = storekeeper(c.arguments);
        ASSERT_TRUE(result.ended) << "a window was shown";
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err.toStdString();
    }
    // A mode 1 run that finds nothing to update must leave the file as it was, byte for byte.
    EXPECT_EQ(fileBytes(current.filePath()), before);
}

TEST(StorekeeperProgram, ModeTwoShowsTheWindowAndEndsWithOne)
{
    TempDataFolder data;
    // The null string stands for a command line without any -mode; it gets an unrelated option
    // instead.
    for (const QString& value : {QStringLiteral("2"), QStringLiteral("-1"), QString()}) {
        SCOPED_TRACE(value.toStdString());
        auto window = startWindow(value.isEmpty() ? QStringList{QStringLiteral("-other")}
                                                  : QStringList{QStringLiteral("-mode"), value});
        EXPECT_TRUE(window->isVisible());
        // Without -mode the field keeps its initial -1, so leaving the option out and passing -1
        // end in the same state.
        EXPECT_EQ(window->mode, value.isEmpty() ? -1 : value.toInt());
        // Mode 2 reports 1 although its window opens like the others; -1 and a missing mode report
        // 0.
        EXPECT_EQ(window->exitCode, value == QLatin1String("2") ? 1 : 0);
        EXPECT_TRUE(window->firebirdSourceRadioBtn->isEnabled());
        EXPECT_FALSE(window->mySqlSourceRadioBtn->isVisible());
        EXPECT_FALSE(window->mySqlTargetRadioBtn->isVisible());
        EXPECT_FALSE(window->firebirdSourceWidget->isVisible());
        EXPECT_FALSE(window->tabWidget->isTabVisible(window->tabWidget->indexOf(window->databasePathChangeTab)));
        // Neither side has passed a check yet, and Migrate needs both.
        EXPECT_FALSE(window->migrateDbBtn->isEnabled());
        EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QString());
        keepScreenshot(window.get(), QStringLiteral("storekeeper-idle"));
        window->close();
    }
}

TEST(StorekeeperProgressDialog, EscapeDoesNothingAndThereIsNoCancelButton)
{
    // A null cancel text makes QProgressDialog build no cancel button, which leaves Escape as the
    // key to try.
    ProgressDialog dialog(QStringLiteral("Updating"), QString(), 0, 10);
    dialog.setMinimumDuration(0);
    dialog.show();
    // The key press needs a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.findChild<QPushButton*>(), nullptr);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // Gives a close that was merely queued the time to happen before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.wasCanceled());
}

TEST(StorekeeperProgressDialog, CallbackCountsTextsWithinItsBounds)
{
    QProgressDialog dialog(QStringLiteral("x"), QString(), 600, 2800);
    // With auto reset on, reaching the maximum would reset the bar, and the value 2800 checked at
    // the end could not be read.
    dialog.setAutoReset(false);
    auto progress = Storekeeper::progressCallback(&dialog, 600, 2800);
    dialog.setValue(600);
    // The callback counts texts from zero and moves the bar only once the count is above the lower
    // bound, so 600 texts leave it at 600.
    for (int i = 0; i < 600; ++i)
        progress(QStringLiteral("line"));
    EXPECT_EQ(dialog.value(), 600);
    progress(QString()); // a heartbeat counts nothing
    // Empty but not null, so it counts as a text: it is number 601 and the first to move the bar.
    progress(QStringLiteral(""));
    EXPECT_EQ(dialog.value(), 601);
    for (int i = 0; i < 2500; ++i)
        progress(QStringLiteral("line"));
    // 601 texts before and 2500 now make 3101, which is held at the upper bound of 2800.
    EXPECT_EQ(dialog.value(), 2800);
}

namespace {

// Waits for the side's pending check to end and returns its status text.
QString settledStatus(QLabel* status, int ms = 6000)
{
    // Returns at once when the label shows anything but the dots, so the caller must already have
    // changed a field or it reads the previous result. The default of 6000 ms covers the two
    // second delay and the check itself. After a timeout the dots are returned and fail the
    // caller's comparison.
    waitUntil([&] { return status->text() != QLatin1String("..."); }, ms);
    return status->text();
}

void chooseFirebird(QRadioButton* radio, QLineEdit* edit, const QString& path)
{
    // Clicks at the left edge, on the indicator. Qt accepts a click on a radio button only over
    // its indicator and label, and the centre of a wide button may lie beside both. A button that
    // is already checked is left alone.
    if (!radio->isChecked())
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(5, radio->height() / 2));
    // textChanged is emitted only when the text differs, so passing the path already in the field
    // starts no new check.
    edit->setText(path);
}

// Writes the arguments in the form of the -source option. Anything that is not Firebird is written
// as MySQL, which suits the two back ends used here.
QString describe(const DBConnectionArgs& args)
{
    if (args.isFirebird())
        return QStringLiteral("firebird;") + args.firebirdFilePath();
    // The part after the last semicolon is left empty: the password is not put on the command
    // line, and the mode 0 test hands it over in the environment. Passing the four values in one
    // arg call keeps a percent sign in one of them from being taken for a placeholder.
    return QStringLiteral("mysql;%1;%2;%3;%4;").arg(args.host, args.port, args.databaseName, args.user);
}

// What rowsOf looks at; a table that is not named here takes no part in the unchanged-source
// checks.
const QStringList kTables{"vireonix_patients", "vireonix_fileassociations", "vireonix_SessionsWorkedUp",
                          "vireonix_markers",  "vireonix_aEEGResults",     "vireonix_Freqtrend",
                          "vireonix_markerTypes", "vireonix_montages",     "vireonix_globalSettings",
                          "vireonix_transactionLog"};

// A snapshot by table name. Two of them are equal when the same rows are present, in whatever
// order the database returned them.
std::map<QString, QStringList> rowsOf(DatabaseConn& db)
{
    std::map<QString, QStringList> rows;
    for (const QString& table : kTables) {
        QStringList canonical = canonicalRows(db, table);
        // The order of rows is not part of the comparison, so it is removed here.
        canonical.sort();
        rows[table] = canonical;
    }
    return rows;
}

// What the migration must carry over: the patients row for row (keys aside) and as many rows of
// each patient's data. (Sessions of unknown plug-ins, montage order and the target's own default
// marker types differ by design of the migration.)
QString compareWith(MigrationDatabase& source, const DBConnectionArgs& target, const char* name)
{
    // Gives an empty text when everything matches and otherwise one line for each difference, so a
    // failed comparison with "" prints what went wrong.
    DatabaseConn conn;
    conn.databaseDriver = target.isFirebird() ? QStringLiteral("QIBASE") : QStringLiteral("QMYSQL");
    // A target that cannot be opened comes back as a difference and not as a silent match.
    if (!conn.openDatabase(target, QString::fromLatin1(name), true))
        return QStringLiteral("target does not open");
    QString differences;
    QStringList a = canonicalRows(source.connection(), QStringLiteral("vireonix_patients"));
    QStringList b = canonicalRows(conn, QStringLiteral("vireonix_patients"));
    a.sort();
    b.sort();
    // Two empty lists would be equal, so a source without patients is reported too: it would prove
    // nothing about the migration.
    if (a != b || a.isEmpty())
        differences += QStringLiteral("patients differ\n");
    // For these tables only the number of rows is compared. With 12 rows in the source and 11 in
    // the target the line reads "12 rows against 11".
    for (const char* table : {"vireonix_markers", "vireonix_aEEGResults", "vireonix_Freqtrend", "vireonix_fileassociations"}) {
        const QString t = QString::fromLatin1(table);
        const int from = canonicalRows(source.connection(), t).size();
        const int to = canonicalRows(conn, t).size();
        if (from != to)
            differences += QStringLiteral("%1: %2 rows against %3\n").arg(t).arg(from).arg(to);
    }
    return differences;
}

} // namespace

TEST(StorekeeperWindow, OneCheckTwoSecondsAfterTheLastKeystroke)
{
    TempDataFolder data;
    auto window = startWindow({});
    // Counts the timer's timeouts, each of which stands for one started check.
    QSignalSpy checks(window->sourceCheckTimer, &QTimer::timeout);
    QTest::mouseClick(window->firebirdSourceRadioBtn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(window->firebirdSourceWidget->isVisible());
    QElapsedTimer typing;
    typing.start();
    qint64 lastKey = 0;
    // Notes the time of each change, so after the typing lastKey holds that of the last character,
    // from which the delay is measured.
    QObject::connect(window->firebirdSourceDBFileLineEdit, &QLineEdit::textChanged, [&] { lastKey = typing.elapsed(); });
    // With 20 ms between keys the whole path is typed well within the delay, so each key has to
    // push the check back.
    QTest::keyClicks(window->firebirdSourceDBFileLineEdit, data.root() + "/typed.fdb.bak", {}, 20);
    EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QStringLiteral("..."));
    ASSERT_TRUE(waitUntil([&] { return checks.count() > 0; }, 4000));
    // Five milliseconds less than the two seconds, as both times are whole milliseconds taken from
    // different timers.
    EXPECT_GE(typing.elapsed() - lastKey, 1995);
    // Leaves time for a second timeout, which a timer that repeats or was started twice could
    // bring.
    QTest::qWait(300);
    EXPECT_EQ(checks.count(), 1);
    // The path ends in .bak and is refused as a name. The test below gets past this message with a
    // lower-case .fdb, so the case of the ending does not matter.
    EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), red("Please enter a valid databasename."));
    EXPECT_TRUE(drawsColour(window->checkSourceDatabaseStatusTextLbl, Qt::red));

    // Switching back end shows its fields and schedules one check again.
    QTest::mouseClick(window->sqlServerSourceRadioBtn, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(window->sqlServerSourceWidget->isVisible());
    EXPECT_FALSE(window->firebirdSourceWidget->isVisible());
    // The switch alone schedules the check, without a key press in one of the new fields.
    EXPECT_TRUE(window->sourceCheckTimer->isActive());
    EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QStringLiteral("..."));
    QTest::mouseClick(window->firebirdSourceRadioBtn, Qt::LeftButton, {}, QPoint(5, 5));
    window->close();
}

TEST(StorekeeperWindow, StatusOfEachKindOfSourceAndTarget)
{
    TempDataFolder data;
    std::unique_ptr<MigrationDatabase> v20, v21, v22, future;
    VX_PREPARE_MIGRATION_DATABASE(v20, MigrationBackend::Firebird, QStringLiteral("2.0"));
    VX_PREPARE_MIGRATION_DATABASE(v21, MigrationBackend::Firebird, QStringLiteral("2.1"));
    VX_PREPARE_MIGRATION_DATABASE(v22, MigrationBackend::Firebird, QStringLiteral("2.2"));
    // Built like v22 and then given a higher version, so the version row is what separates the
    // accepted database from the refused one.
    VX_PREPARE_MIGRATION_DATABASE(future, MigrationBackend::Firebird, QStringLiteral("2.2"));
    future->exec(QStringLiteral("UPDATE vireonix_dbVersion SET version = '2.3'"));
    // The test lets go of the files before the tool opens them on connections of its own.
    for (auto* db : {v20.get(), v21.get(), v22.get(), future.get()})
        db->connection().closeDatabase();

    auto window = startWindow({});
    struct Case {
        QString path;
        QString status;
        bool ok;
    };
    // The paths differ from one case to the next, so each setText starts a new check. A missing
    // file in an existing folder is reported as not supported, while a path into a missing folder
    // cannot be opened.
    const Case sources[] = {
        {v20->args().firebirdFilePath(), green("OK"), true},
        {v21->args().firebirdFilePath(), green("OK"), true},
        {v22->args().firebirdFilePath(), green("OK"), true},
        {future->args().firebirdFilePath(), red("A migration from this database is not supported."), false},
        {data.root() + "/new.fdb", red("A migration from this database is not supported."), false},
        {QStringLiteral("   "), red("Please enter a valid databasename."), false},
        {QStringLiteral("/nowhere/at/all.FDB"), red("Cannot open database."), false},
    };
    for (const Case& c : sources) {
        SCOPED_TRACE(c.path.toStdString());
        chooseFirebird(window->firebirdSourceRadioBtn, window->firebirdSourceDBFileLineEdit, c.path);
        EXPECT_EQ(settledStatus(window->checkSourceDatabaseStatusTextLbl), c.status);
        EXPECT_EQ(window->sourceOk, c.ok);
        // A good source alone is not enough, as no target has been chosen yet.
        EXPECT_FALSE(window->migrateDbBtn->isEnabled());
    }
    EXPECT_FALSE(QFileInfo::exists(data.root() + "/new.fdb")) << "checking a source never creates it";

    chooseFirebird(window->firebirdSourceRadioBtn, window->firebirdSourceDBFileLineEdit, v21->args().firebirdFilePath());
    ASSERT_EQ(settledStatus(window->checkSourceDatabaseStatusTextLbl), green("OK"));
    EXPECT_TRUE(drawsColour(window->checkSourceDatabaseStatusTextLbl, Qt::darkGreen)
                || drawsColour(window->checkSourceDatabaseStatusTextLbl, QColor(0, 128, 0)));

    chooseFirebird(window->firebirdTargetRadioBtn, window->firebirdTargetDBFileLineEdit, v22->args().firebirdFilePath());
    // A database that would pass as a source is refused here because a target has to be empty. The
    // path of a file that does not exist yet is accepted next.
    EXPECT_EQ(settledStatus(window->checkTargetDatabaseStatusTextLbl), red("Database must be empty."));
    EXPECT_FALSE(window->migrateDbBtn->isEnabled());
    chooseFirebird(window->firebirdTargetRadioBtn, window->firebirdTargetDBFileLineEdit, data.root() + "/target.FDB");
    EXPECT_EQ(settledStatus(window->checkTargetDatabaseStatusTextLbl), green("OK"));
    EXPECT_TRUE(window->migrateDbBtn->isEnabled());
    keepScreenshot(window.get(), QStringLiteral("storekeeper-checked"));

    // A change on either side disables Migrate until both passed again.
    window->firebirdSourceDBFileLineEdit->setText(v20->args().firebirdFilePath());
    // Read straight after the change, long before the new check runs: the change itself has to
    // withdraw the earlier OK, or Migrate could start with a path nobody has checked.
    EXPECT_FALSE(window->migrateDbBtn->isEnabled());
    EXPECT_EQ(settledStatus(window->checkSourceDatabaseStatusTextLbl), green("OK"));
    // The target's earlier pass still counts, so renewing the source's is enough.
    EXPECT_TRUE(window->migrateDbBtn->isEnabled());
    window->close();
}

TEST(StorekeeperWindow, MigratesIntoANewFirebirdTargetAndReportsAFailure)
{
    TempDataFolder data;
    std::unique_ptr<MigrationDatabase> source;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.1"));
    MigrationFixture fixture;
    QString error;
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 30, 12)) << error.toStdString();
    // Taken before the connection is closed; the last check of this test compares it with the
    // source after one finished and one failed migration.
    const auto before = rowsOf(source->connection());
    source->connection().closeDatabase();

    // Declared before the window and so destroyed after it, which keeps the hook in place for the
    // window's whole life.
    Boxes boxes;
    auto window = startWindow({});
    chooseFirebird(window->firebirdSourceRadioBtn, window->firebirdSourceDBFileLineEdit, source->args().firebirdFilePath());
    const QString targetPath = data.root() + "/migrated.FDB";
    chooseFirebird(window->firebirdTargetRadioBtn, window->firebirdTargetDBFileLineEdit, targetPath);
    ASSERT_EQ(settledStatus(window->checkSourceDatabaseStatusTextLbl), green("OK"));
    ASSERT_EQ(settledStatus(window->checkTargetDatabaseStatusTextLbl), green("OK"));

    // The progress dialog as it shows during the migration.
    QString label;
    int maximum = -1;
    bool hasCancel = true;
    // The click below does not return until the migration is over, so the dialog can be looked at
    // only from within. This timer fires when the tool processes events during its work. If no
    // dialog is visible then, maximum stays -1 and hasCancel stays true, and the checks fail.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
                label = dialog->labelText();
                maximum = dialog->maximum();
                hasCancel = dialog->findChild<QPushButton*>() != nullptr;
                keepScreenshot(dialog, QStringLiteral("storekeeper-migration-progress"));
            }
    });
    QString statusDuringBox;
    // "Done" shows only while the success box is open, so it has to be read from inside the hook.
    boxes.onBox = [&] {
        statusDuringBox = window->checkTargetDatabaseStatusTextLbl->text();
        keepScreenshot(window.get(), QStringLiteral("storekeeper-done"));
    };
    QTest::mouseClick(window->migrateDbBtn, Qt::LeftButton);
    // Keeps the second box, further down, from running this code and overwriting the status and
    // the screenshot.
    boxes.onBox = nullptr;
    EXPECT_EQ(statusDuringBox, green("Done"));
    EXPECT_EQ(label, QStringLiteral("Updating Database Schema"));
    EXPECT_GT(maximum, 0);
    EXPECT_FALSE(hasCancel);
    ASSERT_EQ(boxes.titles(), QStringList{QStringLiteral("Migration succesfull")});
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("The migration from source to target database is succefully performed."));
    // After the box the target is scheduled for a new check. It is now filled, so the check
    // refuses it and the same migration cannot be started twice.
    EXPECT_EQ(window->checkTargetDatabaseStatusTextLbl->text(), QStringLiteral("..."));
    EXPECT_FALSE(window->migrateDbBtn->isEnabled());
    EXPECT_EQ(settledStatus(window->checkTargetDatabaseStatusTextLbl), red("Database must be empty."));
    keepScreenshot(window.get(), QStringLiteral("storekeeper-done-checked-again"));
    // Opened again just for the comparison; the connection was closed while the tool worked.
    ASSERT_TRUE(source->connection().openDatabase(source->args(), QStringLiteral("StorekeeperSourceAfter"), true));
    EXPECT_EQ(compareWith(*source, window->targetArgs, "StorekeeperWindowTarget").toStdString(), "");
    EXPECT_EQ(window->exitCode, 0);

    // A target that cannot be written: the warning with the reason, nothing else changes.
    boxes.seen.clear();
    // Written straight into targetArgs, with the slot called directly: through the fields the
    // check would refuse this path and Migrate would stay disabled. For Firebird the host holds
    // the folder with its closing slash and databaseName the file.
    window->targetArgs.host = QStringLiteral("/nowhere/at/all/");
    window->targetArgs.databaseName = QStringLiteral("x.FDB");
    // compareWith needed the source open; the tool now has to open it again by itself.
    source->connection().closeDatabase();
    LogCapture log;
    window->slot_migrateDbPressed();
    ASSERT_EQ(boxes.titles(), QStringList{QStringLiteral("Following error occured during the migration:")});
    EXPECT_EQ(boxes.seen[0].level, vx::FailureLevel::Warning);
    EXPECT_FALSE(boxes.seen[0].text.isEmpty());
    // The reason is logged as critical with the method's name in front, although the box itself is
    // only a warning.
    EXPECT_TRUE(log.contains(QStringLiteral("Storekeeper::slot_migrateDbPressed: ") + boxes.seen[0].text, QtCriticalMsg));
    // Empty and not the dots: a failed migration clears the status and does not announce a new
    // check.
    EXPECT_EQ(window->checkTargetDatabaseStatusTextLbl->text(), QString());
    EXPECT_FALSE(window->migrateDbBtn->isEnabled());
    EXPECT_FALSE(window->targetOk);
    ASSERT_TRUE(source->connection().openDatabase(source->args(), QStringLiteral("StorekeeperSourceLast"), true));
    // Covers both runs, so neither the finished nor the failed migration wrote to the source.
    EXPECT_EQ(rowsOf(source->connection()), before);
    window->close();
}

namespace {

// Mode 0 as the database preparation starts it: migration options with a target that is never used.
QStringList modeZero(const DBConnectionArgs& source)
{
    // -patients, -target and -copy have to be accepted, whereas an unknown option ends mode 0 with
    // 1. The target path lies in a folder that does not exist, so an attempt to use it would show
    // as a failure.
    return {QStringLiteral("-mode"),   QStringLiteral("0"),     QStringLiteral("-patients"),
            QStringLiteral("all"),     QStringLiteral("-source"), describe(source),
            QStringLiteral("-target"), QStringLiteral("firebird;/nowhere/never.FDB"), QStringLiteral("-copy")};
}

} // namespace

TEST(StorekeeperModeZero, MigratesTheConfiguredDatabaseAndConfiguresTheTarget)
{
    for (const MigrationBackend backend : {MigrationBackend::Firebird, MigrationBackend::MariaDb}) {
        SCOPED_TRACE(backend == MigrationBackend::Firebird ? "Firebird" : "MariaDB");
        TempDataFolder data;
        std::unique_ptr<MigrationDatabase> source;
        VX_PREPARE_MIGRATION_DATABASE(source, backend, QStringLiteral("2.1"));
        MigrationFixture fixture;
        QString error;
        ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 30, 12)) << error.toStdString();
        const auto before = rowsOf(source->connection());
        source->connection().closeDatabase();
        // describe leaves the password out of the -source text, so the tool has to find it in the
        // environment.
        qputenv("VIREONIX_SOURCE_DB_PASSWORD", source->args().password.toUtf8());

        Boxes boxes;
        auto window = startWindow(modeZero(source->args()));
        // init has read the variable by now; the delayed check works from the arguments it stored.
        qunsetenv("VIREONIX_SOURCE_DB_PASSWORD");
        // Only the question about the schema comes up, and Boxes answers it with Yes, which is
        // what lets the window open.
        ASSERT_EQ(boxes.titles(), QStringList{QStringLiteral("Update Database Schema")});
        EXPECT_TRUE(boxes.seen[0].question);
        EXPECT_TRUE(boxes.seen[0].text.startsWith(
            QStringLiteral("The schema version of the selected database needs to be updated")));
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(window->mode, 0);
        // In mode 0 the source is given by the command line, so the buttons and fields of that
        // side are locked and the user can choose only the target.
        EXPECT_FALSE(window->firebirdSourceRadioBtn->isEnabled());
        EXPECT_FALSE(window->sqlServerSourceRadioBtn->isEnabled());
        if (backend == MigrationBackend::Firebird) {
            EXPECT_FALSE(window->firebirdSourceDBFileLineEdit->isEnabled());
            EXPECT_FALSE(window->browseFirebirdSourceBtn->isEnabled());
            EXPECT_EQ(window->firebirdSourceDBFileLineEdit->text(), source->args().firebirdFilePath());
        } else {
            EXPECT_TRUE(window->mySqlSourceWidget->isVisible());
            EXPECT_FALSE(window->mySqlSourceDatabaseName->isEnabled());
        }
        EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QStringLiteral("..."));
        // Half a second short of the delay: a source from the command line waits for its check
        // just as a typed one does.
        QTest::qWait(1500);
        EXPECT_EQ(window->checkSourceDatabaseStatusTextLbl->text(), QStringLiteral("..."));
        EXPECT_EQ(settledStatus(window->checkSourceDatabaseStatusTextLbl), green("OK"));
        EXPECT_EQ(window->exitCode, 1); // closing now would end with 1

        const QString targetPath = data.root() + "/configured.FDB";
        chooseFirebird(window->firebirdTargetRadioBtn, window->firebirdTargetDBFileLineEdit, targetPath);
        ASSERT_EQ(settledStatus(window->checkTargetDatabaseStatusTextLbl), green("OK"));
        QTest::mouseClick(window->migrateDbBtn, Qt::LeftButton);
        // Stops here when the second box is missing, since seen[1] is read next.
        ASSERT_EQ(boxes.titles().size(), 2);
        EXPECT_EQ(boxes.seen[1].title, QStringLiteral("Migration succesfull"));
        // The wording differs from that of an ordinary migration, as mode 0 announces that the
        // tool closes afterwards.
        EXPECT_EQ(boxes.seen[1].text, QStringLiteral("The migration from source to target database is succefully "
                                                     "performed the Migration tool will be closed now."));
        // Before the click this was still 1, so whoever started the tool can tell a finished
        // migration from a window that was merely closed.
        EXPECT_EQ(window->exitCode, 0);

        // The second half of mode 0: the common settings must now name the new target instead of
        // the source.
        auto settings = openCommonSettings();
        const DBConnectionArgs configured = readDBConnectionArgs(*settings);
        EXPECT_EQ(configured.firebirdFilePath(), targetPath);
        EXPECT_EQ(getStorageMode(*settings), QStringLiteral("singleuser"));
        EXPECT_EQ(getDatabaseDriver(*settings), QStringLiteral("QIBASE"));
        EXPECT_EQ(getStoredFirebirdDatabaseName(*settings), QStringLiteral("configured.FDB"));
        // Folder and file name are stored apart, the folder with its closing slash, so that joined
        // they give targetPath again.
        EXPECT_EQ(getStoredFirebirdDatabaseLocation(*settings), data.root() + "/");
        EXPECT_EQ(decryptStoredPassword(getDatabaseUser(*settings)), QString());
        EXPECT_EQ(getStoredMySQLDatabaseName(*settings), QString());

        ASSERT_TRUE(source->connection().openDatabase(source->args(), QStringLiteral("ModeZeroSource"), true));
        EXPECT_EQ(rowsOf(source->connection()), before);
        // Reads through the window's targetArgs, which hold the path typed above and not the one
        // from the -target option.
        EXPECT_EQ(compareWith(*source, window->targetArgs, "ModeZeroTarget").toStdString(), "");
        window->close();
    }
}

TEST(StorekeeperModeZero, NoOrUnreadableOptionsEndWithOneAndNoWindow)
{
    TempDataFolder data;
    FirebirdTestDatabase db("v21.FDB");
    ASSERT_TRUE(db.create());
    Boxes boxes;
    // Declining the schema question has to end the tool: no window and a failing code.
    boxes.answer = false;
    auto window = startWindow(modeZero(db.args()));
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Update Database Schema")});
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->exitCode, 1);

    boxes.seen.clear();
    boxes.answer = true;
    // "firebird;" names no file, so the tool gives up before it asks anything; the answer is back
    // to Yes to show that it plays no part. The new window runs init before the assignment
    // destroys the old one.
    window = startWindow({QStringLiteral("-mode"), QStringLiteral("0"), QStringLiteral("-source"),
                          QStringLiteral("firebird;")});
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->exitCode, 1);
}

// The older engine's tools: a gbak that backs up a copy set back to the current structure
// (the older engine is not packaged).
class StorekeeperOds : public ::testing::Test
{
protected:
    TempDataFolder data;
    QTemporaryDir tools;
    std::unique_ptr<FirebirdTestDatabase> db;

    // folder must end with a slash, as the name is simply appended to it.
    static void writeScript(const QString& folder, const QString& name, const QByteArray& body)
    {
        QDir().mkpath(folder);
        writeFile(folder + name, "#!/bin/sh\n" + body);
        // The tool starts these files as programs, which needs the owner's execute permission.
        QFile::setPermissions(folder + name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void SetUp() override
    {
        db = std::make_unique<FirebirdTestDatabase>("old.FDB");
        ASSERT_TRUE(db->create());
        ASSERT_TRUE(vx::test::setOdsMajorVersion(db->filePath(), 11));
        const QString older = tools.path() + "/F2BT/";
        // Hands its arguments on unchanged to the installed program; exec makes that program's
        // exit code the script's own.
        writeScript(older, "gstat", "exec /usr/bin/fbstat \"$@\"\n");
        // Takes the database as fourth argument and the backup file as fifth. It patches a copy,
        // so the file under test is only read, and the installed gbak then backs up the copy.
        // conv=notrunc keeps the rest of the copy; without it dd would cut the file off after the
        // two written bytes, at byte 20.
        writeScript(older, "gbak",
                    "copy='" + older.toUtf8() + "copy.FDB'; cp \"$4\" \"$copy\"\n"
                    "printf '\\014\\200' | dd of=\"$copy\" bs=1 seek=18 conv=notrunc 2>/dev/null\n"
                    "exec /usr/bin/gbak -b -user SYSDBA \"$copy\" \"$5\" -v\n");
        // This setting holds for the whole process, so TearDown puts the usual folder back; later
        // tests would otherwise look for tools in a removed temporary folder.
        FirebirdUpdateTool::setToolFolders(older, QString());
    }

    void TearDown() override { FirebirdUpdateTool::setToolFolders("./F2BT/", QString()); }

    // Asks the installed tool for the version, so it reports what the file itself says and not
    // what the update claimed.
    int odsMajor() const { return majorVersionNumber(getODSVersionWithCurrentTool(db->filePath())); }
};

TEST_F(StorekeeperOds, NoLeavesTheFileAndGivesOne)
{
    // Read after SetUp has marked the file as old, so the mark has to survive a No as well.
    const QByteArray before = fileBytes(db->filePath());
    Boxes boxes;
    boxes.answer = false;
    auto window = startWindow({QStringLiteral("-mode"), QStringLiteral("1"), QStringLiteral("-source"),
                               QStringLiteral("firebird;") + db->filePath()});
    ASSERT_EQ(boxes.titles(), QStringList{QStringLiteral("Update Firebird ODS")});
    EXPECT_EQ(boxes.seen[0].text,
              QStringLiteral("The ODS version of the selected firebird database needs to be updated for it to be "
                             "useable.\nShould the ODS version update be preformed now?\n(The current database will be "
                             "keept with the file ending FDBOLD.)"));
    EXPECT_EQ(window->exitCode, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(fileBytes(db->filePath()), before);
}

TEST_F(StorekeeperOds, YesUpdatesBehindTheProgressDialogAndKeepsTheOldFile)
{
    Boxes boxes;
    int minimum = -1, maximum = -1;
    // These values would all fail the checks below, so a dialog that never appears cannot pass
    // unnoticed.
    bool hasCancel = true, escapeClosed = true;
    // Set before startWindow, because the update runs inside init; the timer fires when the update
    // processes events.
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QProgressDialog*>(widget); dialog && dialog->isVisible()) {
                minimum = dialog->minimum();
                maximum = dialog->maximum();
                hasCancel = dialog->findChild<QPushButton*>() != nullptr;
                keepScreenshot(dialog, QStringLiteral("storekeeper-ods-progress"));
                // Pressed while the update is running: closing the dialog would give access to a
                // database that is being rebuilt.
                QTest::keyClick(dialog, Qt::Key_Escape);
                escapeClosed = !dialog->isVisible();
            }
    });
    auto window = startWindow({QStringLiteral("-mode"), QStringLiteral("1"), QStringLiteral("-source"),
                               QStringLiteral("firebird;") + db->filePath()});
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Update Firebird ODS")});
    EXPECT_EQ(window->exitCode, 0);
    // The same bounds as in the callback test: 600 texts pass before the bar moves, and it stops
    // at 2800.
    EXPECT_EQ(minimum, 600);
    EXPECT_EQ(maximum, 2800);
    EXPECT_FALSE(hasCancel);
    EXPECT_FALSE(escapeClosed);
    // SetUp marked the file 11, so 12 shows that the path now holds the rebuilt database.
    EXPECT_EQ(odsMajor(), 12);
    EXPECT_TRUE(QFileInfo::exists(db->folder() + "old.FDBOLD"));

    // The window's source check asks again for a file marked old.
    ASSERT_TRUE(vx::test::setOdsMajorVersion(db->filePath(), 11));
    boxes.seen.clear();
    // With No the check ends after the question, and no second update meets the old.FDBOLD left by
    // the first.
    boxes.answer = false;
    window = startWindow({});
    chooseFirebird(window->firebirdSourceRadioBtn, window->firebirdSourceDBFileLineEdit, db->filePath());
    // Only waits for the delayed check, question included, to end; the status text itself is not
    // of interest.
    settledStatus(window->checkSourceDatabaseStatusTextLbl);
    EXPECT_EQ(boxes.titles(), QStringList{QStringLiteral("Update Firebird ODS")});
    window->close();
}

// Killed during its migration in mode 0, the tool leaves the source and the configuration as they
// were; a second run into a fresh target succeeds.
TEST(StorekeeperModeZero, AKilledMigrationChangesNothingAndARerunSucceeds)
{
    TempDataFolder data;
    std::unique_ptr<MigrationDatabase> source;
    VX_PREPARE_MIGRATION_DATABASE(source, MigrationBackend::Firebird, QStringLiteral("2.1"));
    MigrationFixture fixture;
    QString error;
    // Far more data than the 30 and 12 of the other tests, so the migration is still at work when
    // the kill comes 300 ms after it starts.
    ASSERT_TRUE(populateMigrationFixture(*source, fixture, &error, 1500, 200)) << error.toStdString();
    const auto before = rowsOf(source->connection());
    source->connection().closeDatabase();
    QString configFile;
    {
        auto settings = openCommonSettings();
        writeDatabaseConfig(*settings, source->args(), true);
        // Writes the settings out, so that the file's bytes can be read below. The block then
        // drops the settings object.
        settings->sync();
        configFile = settings->fileName();
    }
    const QByteArray config = fileBytes(configFile);
    // fileBytes also gives an empty array for an unreadable file, and two empty arrays would later
    // count as an unchanged configuration.
    ASSERT_FALSE(config.isEmpty());

    // Runs the tool in a process of its own and returns its exit code, -1 when it was killed or
    // crashed, -3 when it did not start and -4 when it did not end in time. What it printed is
    // added to out.
    auto run = [&](const QString& target, bool kill, QByteArray& out) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VX_RUNNER_TARGET"), target);
        process.setProcessEnvironment(env);
        process.start(vx::programFilePath(QStringLiteral("StorekeeperRunner")), modeZero(source->args()));
        if (!process.waitForStarted(10000))
            return -3;
        QElapsedTimer timer;
        timer.start();
        // The runner prints this line just before it presses Migrate, so a kill after it hits the
        // migration and not the checks. The loop also ends after a minute or when the process is
        // gone.
        while (kill && !out.contains("migrate\n") && timer.elapsed() < 60000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(50);
            // Appended, not replaced, as the line may arrive in two pieces.
            out += process.readAllStandardOutput();
        }
        if (kill) {
            // Lets the migration get under way. SIGKILL cannot be caught, so the tool gets no
            // chance to tidy up. The parameter hides the system's function of the same name, hence
            // the leading colons in the call.
            QTest::qWait(300);
            ::kill(pid_t(process.processId()), SIGKILL);
        }
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished(5000);
            return -4;
        }
        // Fetches what came after the last read; in the run without a kill this is the whole
        // output.
        out += process.readAllStandardOutput();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    QByteArray killedOut;
    EXPECT_EQ(run(data.root() + "/killed.FDB", true, killedOut), -1);
    ASSERT_TRUE(killedOut.contains("migrate\n")) << killedOut.toStdString();
    EXPECT_FALSE(killedOut.contains("box: Migration succesfull")) << "the run ended before the kill";
    // The target is configured after the migration has finished, so a killed run must leave the
    // old settings byte for byte.
    EXPECT_EQ(fileBytes(configFile), config);
    ASSERT_TRUE(source->connection().openDatabase(source->args(), QStringLiteral("KilledSource"), true));
    EXPECT_EQ(rowsOf(source->connection()), before);
    source->connection().closeDatabase();

    QByteArray out;
    // A new path, because the killed run may have left a partly filled file behind and a target
    // has to be empty.
    const QString fresh = data.root() + "/fresh.FDB";
    EXPECT_EQ(run(fresh, false, out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("box: Migration succesfull")) << out.toStdString();
    auto settings = openCommonSettings();
    EXPECT_EQ(readDBConnectionArgs(*settings).firebirdFilePath(), fresh);
    ASSERT_TRUE(source->connection().openDatabase(source->args(), QStringLiteral("RerunSource"), true));
    // Opens the target through the stored settings, which shows that they lead to the migrated
    // data.
    EXPECT_EQ(compareWith(*source, readDBConnectionArgs(*settings), "RerunTarget").toStdString(), "");
}

namespace {

// Answers the next file dialog with `path` (empty: cancels it).
void answerFileDialog(const QString& path, QString* caption)
{
    // Must be called before the click that opens the dialog, as that click returns only once the
    // dialog is closed. The timer then fires inside the dialog's own event loop. It fires once,
    // and caption has to live until then.
    QTimer::singleShot(100, [path, caption] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                *caption = dialog->windowTitle();
                // The name of the input field in Qt's own file dialog. With it the caption becomes
                // title, proposed name and folder, parted by bars.
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                    *caption += QStringLiteral("|") + name->text() + QStringLiteral("|")
                                + dialog->directory().absolutePath();
                if (path.isEmpty()) {
                    dialog->reject();
                } else {
                    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                        name->setText(path);
                    // accept is protected in QFileDialog, so it is called by name through the meta
                    // object.
                    QMetaObject::invokeMethod(dialog, "accept");
                }
            }
    });
}

} // namespace

TEST(StorekeeperWindow, BrowseRefusesANetworkShareAndTakesALocalFile)
{
    TempDataFolder data;
    MountFixture mounts;
    // Replaces the system's mounts with the fixture's, so that "share" counts as a network share
    // and "disk" as local. The pointer has to be taken back before mounts goes out of scope, which
    // is done at the end.
    vx::MountTable::setSystemTableForTests(&mounts.table());
    auto window = startWindow({});
    QTest::mouseClick(window->firebirdTargetRadioBtn, Qt::LeftButton, {}, QPoint(5, 5));
    Boxes boxes;
    QString caption;

    answerFileDialog(mounts.root() + "/share/remote.FDB", &caption);
    QTest::mouseClick(window->browseFirebirdTargetBtn, Qt::LeftButton);
    // Titled, and the data folder (missing here) is not proposed as the file's name.
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Browse database||"))) << caption.toStdString();
    ASSERT_EQ(boxes.titles(), QStringList{QStringLiteral("Local database")});
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("The local database is not allowed to be on a network share. Please "
                                                 "select a local location."));
    // A refused path does not reach the field, so no check is scheduled for it.
    EXPECT_EQ(window->firebirdTargetDBFileLineEdit->text(), QString());

    boxes.seen.clear();
    answerFileDialog(mounts.root() + "/disk/local.FDB", &caption);
    QTest::mouseClick(window->browseFirebirdTargetBtn, Qt::LeftButton);
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(window->firebirdTargetDBFileLineEdit->text().toStdString(), (mounts.root() + "/disk/local.FDB").toStdString());

    answerFileDialog(QString(), &caption);
    QTest::mouseClick(window->browseFirebirdTargetBtn, Qt::LeftButton);
    // Cancelling keeps the earlier path instead of clearing the field.
    EXPECT_EQ(window->firebirdTargetDBFileLineEdit->text().toStdString(), (mounts.root() + "/disk/local.FDB").toStdString());
    vx::MountTable::setSystemTableForTests(nullptr);
    window->close();
}

// German configured: of the loadable files in "Translations" only the one with "Storekeeper" in
// its path is installed; one that does not load gives one warning.
TEST(StorekeeperLanguage, InstallsOnlyTheToolsTranslation)
{
    const QString folder = QCoreApplication::applicationDirPath() + "/Translations";
    // The tool looks for its name in the whole path of a file, so in such a folder Other_de.qm
    // would match as well.
    if (folder.contains(QLatin1String("Storekeeper")))
        GTEST_SKIP() << "the program folder's path names the tool";
    TempDataFolder data;
    {
        auto settings = openCommonSettings();
        setIsGerman(*settings, true);
    }
    QTemporaryDir sources;
    // Builds a real translation file with lrelease and returns that program's exit code. Both
    // files translate the same text in the same context, so the button shows which of them was
    // installed.
    auto makeQm = [&](const QString& name, const char* translation) {
        const QString ts = sources.path() + "/" + name + ".ts";
        writeFile(ts, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE TS>\n"
                                 "<TS version=\"2.1\" language=\"de_DE\"><context><name>Storekeeper</name>"
                                 "<message><source>Migrate</source><translation>")
                          + translation + "</translation></message></context></TS>\n");
        return QProcess::execute(QStringLiteral("lrelease"),
                                 {QStringLiteral("-silent"), ts, QStringLiteral("-qm"), folder + "/" + name + ".qm"});
    };
    QDir().mkpath(folder);
    ASSERT_EQ(makeQm(QStringLiteral("Storekeeper_de"), "Migrieren"), 0);
    ASSERT_EQ(makeQm(QStringLiteral("Other_de"), "Falsch"), 0);
    // Its name lacks "Storekeeper" and it is still expected to be reported, so a file is loaded
    // before its path is looked at.
    writeFile(folder + "/Broken_de.qm", "not a translation");

    // Starts before the window, because the translations are loaded during init.
    LogCapture log;
    auto window = startWindow({});
    // "Falsch" here would mean that the other file was installed too.
    EXPECT_EQ(window->migrateDbBtn->text(), QStringLiteral("Migrieren"));
    EXPECT_EQ(log.count(QStringLiteral("Found a translation file ")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Found a translation file ") + folder + "/Broken_de.qm"
                             + ", but unable to load it. Check if the file contains any valid translation.",
                             QtWarningMsg));
    EXPECT_EQ(QLocale().language(), QLocale::German);
    window->close();
    // The installed translators are children of the application and would go on translating the
    // texts that later tests compare.
    for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // The folder lies beside the test program, outside the temporary data, and would otherwise be
    // found by later runs.
    QDir(folder).removeRecursively();
    // The default locale was switched to German for the whole process.
    QLocale::setDefault(QLocale(QLocale::English));
}

// The question is a real box without parent, answered here with the mouse.
TEST_F(StorekeeperOds, TheQuestionIsARealYesNoBox)
{
    const QByteArray before = fileBytes(db->filePath());
    // Shows real boxes instead of logging them. It is set back as soon as the window has started,
    // so that later tests are not stopped by a box nobody answers.
    vx::setFailureBoxMode(vx::FailureBoxMode::Dialog);
    QString title, text;
    bool yesAndNo = false, parentless = false;
    // A std::function, so that the lambda can name itself when it tries again. It is captured by
    // reference and must outlive the timers, which it does because startWindow returns only after
    // the box is answered.
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet, so the search is repeated every 50 ms until one is found.
        if (!box) {
            QTimer::singleShot(50, answer);
            return;
        }
        title = box->windowTitle();
        text = box->text();
        yesAndNo = box->button(QMessageBox::Yes) && box->button(QMessageBox::No);
        // In mode 1 the tool's window is not shown, so the question has to stand on its own.
        parentless = box->parentWidget() == nullptr;
        keepScreenshot(box, QStringLiteral("storekeeper-ods-question"));
        // Ends the box's event loop with No, which lets startWindow return and leaves the file as
        // it was.
        QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
    };
    QTimer::singleShot(50, answer);
    auto window = startWindow({QStringLiteral("-mode"), QStringLiteral("1"), QStringLiteral("-source"),
                               QStringLiteral("firebird;") + db->filePath()});
    vx::setFailureBoxMode(vx::FailureBoxMode::Log);
    EXPECT_EQ(title, QStringLiteral("Update Firebird ODS"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("The ODS version of the selected firebird database")));
    EXPECT_TRUE(yesAndNo);
    EXPECT_TRUE(parentless);
    EXPECT_EQ(window->exitCode, 1);
    EXPECT_EQ(fileBytes(db->filePath()), before);
}
