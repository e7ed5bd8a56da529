// The main window's start on its own form: the configured database file, its watchers, the
// patient manager page, the close question and the question for a database that does not open.

#include "WatcherTestSupport.h"

#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <commonconfig/CommonConfig.h>
#include <dbwatcher/WatcherSupport.h>
#include <testsupport/LogCapture.h>
#include <testsupport/TempDataFolder.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <memory>
#include <optional>

using vx::test::waitUntil;

namespace {

// Answers the next message box with `button` once it is shown, keeping its text.
class BoxAnswer : public QObject
{
public:
    // Must be constructed before the call that opens the box, because that call blocks in the
    // modal box's own event loop and only a timer already running can fire inside it. If no box
    // appears, text and title stay empty, which the error test uses as its sign that nothing was
    // shown.
    explicit BoxAnswer(QMessageBox::StandardButton button) : button(button)
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Polling stops before the click, so one object answers exactly one box. The text and
            // title are copied first as well, because the click ends the box and the caller may
            // then destroy it.
            poll.stop();
            text = box->text();
            title = box->windowTitle();
            // button() gives null when the box does not offer this standard button; the box then
            // stays open, so the choice has to match the box under test.
            if (QAbstractButton* b = box->button(this->button))
                b->click();
        });
        poll.start(20);
    }
    QMessageBox::StandardButton button;
    QTimer poll;
    QString text, title;
};

// The common configuration naming `file` as the embedded database of this machine.
void configureDatabaseFile(const QString& file)
{
    auto common = openCommonSettings(QString::fromLatin1(kCommonConfigName));
    // The path is split into a folder with a trailing slash and a bare file name, so joining the
    // two gives the path again: /tmp/a/x.fdb becomes "/tmp/a/" and "x.fdb".
    const QFileInfo info(file);
    common->setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
    common->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
    common->setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), info.absolutePath() + QLatin1Char('/'));
    common->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), info.fileName());
    common->sync();
}

// Shared set-up of the tests: a temporary data folder, a database, the window and the exit code it
// reports. A test declares it first, so that it outlives the log captures and box answers declared
// after it.
struct Start
{
    Start()
    {
        registerCrossThreadTypes();
        // Records the code in place of a real process end, so the test can go on and inspect it.
        // An empty endCode means the hook was not called.
        VireonixWindow::setProcessEnd([this](int code) { endCode = code; });
    }
    ~Start()
    {
        // The window goes first, while the hook and the database still exist. The hook is cleared
        // afterwards because its lambda holds `this`.
        window.reset();
        VireonixWindow::setProcessEnd({});
    }
    // A window initialised on a new embedded database named by the common configuration.
    bool initOnDatabase(QString& error)
    {
        // The order matters: the file must exist before the configuration names it, and the
        // configuration must be written before init, which gets default arguments and so has no
        // location from the caller.
        if (!db.create(vx::test::Backend::Firebird, error))
            return false;
        configureDatabaseFile(db.firebirdFile());
        window = std::make_unique<VireonixWindow>(data.dataFolder() + QStringLiteral("/Velk"), nullptr);
        if (!window->init(DBConnectionArgs())) {
            error = QStringLiteral("init failed");
            return false;
        }
        return true;
    }
    // Members are destroyed in reverse order, so the folder declared first outlasts the database
    // and the window.
    vx::test::TempDataFolder data;
    vx::test::WatchedDatabase db;
    std::unique_ptr<VireonixWindow> window;
    std::optional<int> endCode;
};

QByteArray savedGeometry()
{
    // A missing key reads as an empty byte array, so isEmpty() on the result tells whether a
    // geometry was saved.
    const QSettings viewer(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
    return viewer.value(QStringLiteral("UserSettings/geometry")).toByteArray();
}

} // namespace

TEST(MainWindowStart, OpensTheConfiguredFileShowsThePatientManagerAndEndsOnlyOnYes)
{
    Start start;
    vx::test::LogCapture log;
    QString error;
    ASSERT_TRUE(start.initOnDatabase(error)) << error.toStdString() << log.joined().toStdString();
    VireonixWindow& w = *start.window;
    // Canonical paths are compared so that links or a different spelling of the folder do not make
    // the same file look different.
    EXPECT_EQ(QFileInfo(w.connectionArgs().host + w.connectionArgs().databaseName).canonicalFilePath(),
              QFileInfo(start.db.firebirdFile()).canonicalFilePath());
    w.resize(1600, 1000);
    w.show();

    // The initializing screen gives way to the patient manager once the watchers loaded.
    ASSERT_TRUE(waitUntil([&] { return w.patientManagerWidget->isVisible(); }, 30000)) << log.joined().toStdString();
    EXPECT_FALSE(w.reviewWidget->isVisible());
    EXPECT_FALSE(w.reportingWidget->isVisible());
    EXPECT_FALSE(w.globalMarkerList->isVisible());
    EXPECT_EQ(w.windowTitle(), VireonixWindow::titleWithoutPatient());
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The centre of the page is mapped to window coordinates because the grabbed image covers the
    // whole window; a black pixel there would suggest an unpainted page.
    const QPoint inPage = w.patientManagerWidget->mapTo(&w, w.patientManagerWidget->rect().center());
    EXPECT_NE(shot.pixelColor(inPage), QColor(Qt::black));
    EXPECT_FALSE(log.contains(QString(), QtCriticalMsg)) << log.joined().toStdString();

    {
        BoxAnswer no(QMessageBox::No);
        w.close();
        EXPECT_EQ(no.text, QStringLiteral("Do you really want to exit the application?"));
        EXPECT_EQ(no.title, QStringLiteral("Close application"));
        EXPECT_TRUE(w.isVisible());
    }
    {
        BoxAnswer yes(QMessageBox::Yes);
        w.close();
        EXPECT_EQ(yes.text, QStringLiteral("Do you really want to exit the application?"));
        EXPECT_FALSE(w.isVisible());
    }
    EXPECT_FALSE(savedGeometry().isEmpty());
    // Closing through the question hides the window and saves its geometry but does not go through
    // the process end hook.
    EXPECT_FALSE(start.endCode.has_value());
}

TEST(MainWindowStart, ADatabaseFileThatDoesNotExistAsksAndNoEndsWithZero)
{
    Start start;
    configureDatabaseFile(start.data.filePath(QStringLiteral("missing/VelkDatabase.FDB")));

    vx::test::LogCapture log;
    start.window = std::make_unique<VireonixWindow>(start.data.dataFolder() + QStringLiteral("/Velk"), nullptr);
    // Prepared before init, which does not return until the question is answered.
    BoxAnswer no(QMessageBox::No);
    EXPECT_FALSE(start.window->init(DBConnectionArgs()));
    EXPECT_EQ(no.title, QStringLiteral("Unable to open database"));
    EXPECT_TRUE(no.text.startsWith(QStringLiteral("Unable to open database.\nDatabase at location: ")))
        << no.text.toStdString();
    EXPECT_TRUE(no.text.contains(QStringLiteral("missing/VelkDatabase.FDB"))) << no.text.toStdString();
    EXPECT_EQ(start.endCode, std::optional<int>(0));
    EXPECT_TRUE(log.contains(QStringLiteral("unable to open patient database, user decided to abort."), QtWarningMsg));
}

TEST(MainWindowErrors, ShownOnceUntilResetAndAnEndingErrorSavesTheGeometryAndEndsWithZero)
{
    Start start;
    QString error;
    ASSERT_TRUE(start.initOnDatabase(error)) << error.toStdString();
    VireonixWindow& w = *start.window;
    w.show();
    ASSERT_TRUE(waitUntil([&] { return w.patientManagerWidget->isVisible(); }, 30000));

    // 863 is a warning that changes nothing else; the same value or the same id is not shown again.
    auto shows = [&](int value, const QString& id) {
        // slot_gotError returns only after a shown box is answered. When the error is suppressed,
        // the timer gets no event loop to fire in, so the text stays empty and the result is
        // false.
        BoxAnswer ok(QMessageBox::Ok);
        w.slot_gotError(value, id, QStringLiteral("detail"));
        return !ok.text.isEmpty();
    };
    EXPECT_TRUE(shows(863, QStringLiteral("worker-1")));
    EXPECT_FALSE(shows(863, QStringLiteral("worker-2")));
    EXPECT_FALSE(shows(862, QStringLiteral("worker-1")));
    // An error without id is shown, and a second one of another value too: no id matches.
    EXPECT_TRUE(shows(862, QString()));
    // 863 was already shown at the start, yet it is expected again now that 862 has come in
    // between.
    EXPECT_TRUE(shows(863, QString()));
    // The slot is called by name, so renaming it breaks this only at run time. Both objects live
    // in this thread, so the call has finished before the next line.
    QMetaObject::invokeMethod(&w, "slot_resetErrorCodes");
    EXPECT_TRUE(shows(862, QString()));
    EXPECT_FALSE(start.endCode.has_value());
    EXPECT_TRUE(w.patientManagerWidget->isVisible());

    // An error below 800 ends the viewer after its box, with the window's geometry kept.
    ASSERT_TRUE(savedGeometry().isEmpty());
    // Capturing starts only here, so the critical message checked below cannot come from the
    // earlier warnings.
    vx::test::LogCapture log;
    QMetaObject::invokeMethod(&w, "slot_resetErrorCodes");
    EXPECT_TRUE(shows(500, QStringLiteral("loader")));
    EXPECT_EQ(start.endCode, std::optional<int>(0));
    EXPECT_FALSE(savedGeometry().isEmpty());
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" - not for clinical use - Closing...")));
    EXPECT_TRUE(log.contains(QStringLiteral("ErrorMessage: detail"), QtCriticalMsg)) << log.joined().toStdString();
}
