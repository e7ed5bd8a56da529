// The main window's start over each kind of configured database (a first start, a foreign or old
// file, a MariaDB server), its two host branches, the window keys it restores, the opening of a
// patient's recording (missing files, the audit row, the title) and the error sink's own reset.

#include "WatcherTestSupport.h"

#include <vireonixviewermainui/ReviewWidget.h>
#include <vireonixviewermainui/VireonixWindow.h>
#include <vireonixviewereegpage/VireonixEEGPlotWidget.h>
#include <vireonixviewermainuicore/CrossThreadTypes.h>

#include <commonconfig/CommonConfig.h>
#include <commonconfig/StoredPassword.h>
#include <databasecreator/DatabaseCreator.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/EdfWriter.h>
#include <generalsettings/InitialConfigDialog.h>
#include <testsupport/LogCapture.h>
#include <testdatabase/TestDatabase.h>
#include <testsupport/TempDataFolder.h>
#include <transactionlogger/TransactionLogger.h>
#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QSettings>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

using vx::test::waitUntil;

namespace {

// Answers every message box shown while it lives with `button`, keeping titles and texts.
class Boxes : public QObject
{
public:
    explicit Boxes(QMessageBox::StandardButton button = QMessageBox::Ok) : button(button)
    {
        connect(&poll, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == answered)
                return;
            answered = box;
            titles << box->windowTitle();
            texts << box->text();
            QAbstractButton* b = box->button(this->button);
            if (!b)
                b = box->buttons().value(0);
            if (b)
                b->click();
        });
        poll.start(10);
    }
    QMessageBox::StandardButton button;
    QTimer poll;
    QMessageBox* answered = nullptr;
    QStringList titles, texts;
};

// Records every top-level widget that is shown while it lives.
class ShownWindows : public QObject
{
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->isWindow())
                classes << QString::fromLatin1(widget->metaObject()->className());
        }
        return false;
    }
    QStringList classes;
};

std::unique_ptr<QSettings> common()
{
    return openCommonSettings(QString::fromLatin1(kCommonConfigName));
}

void configureDatabaseFile(const QString& file)
{
    auto settings = common();
    const QFileInfo info(file);
    settings->setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("singleuser"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QIBASE"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseLocation"), info.absolutePath() + QLatin1Char('/'));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), info.fileName());
    settings->sync();
}

void configureServer(const DBConnectionArgs& args)
{
    auto settings = common();
    settings->setValue(QStringLiteral("DatabaseConfig/storageMode"), QStringLiteral("multiuser"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseDriver"), QStringLiteral("QMYSQL"));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseHostname"), args.host);
    settings->setValue(QStringLiteral("DatabaseConfig/DatabasePort"), args.port);
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseName"), args.databaseName);
    settings->setValue(QStringLiteral("DatabaseConfig/DatabaseUser"), encryptStoredPassword(args.user));
    settings->setValue(QStringLiteral("DatabaseConfig/DatabasePassword"), encryptStoredPassword(args.password));
    settings->sync();
}

QSettings viewerSettings()
{
    return QSettings(userSettingsFilePath(QStringLiteral("Vireonix_Viewer_V2_2")), QSettings::IniFormat);
}

const char kGeometryWarning[] = "VireonixWindow::initialConfiguration() - Warning: geometry of windows could not "
                                "restored successfully. Default Values are used.";
const char kStateWarning[] = "VireonixWindow::initialConfiguration() - Warning: state of windows could not restored "
                             "successfully. Default Values are used.";

struct Start
{
    Start()
    {
        // As the application object does before it builds the window.
        writeCommonConfigDefaults(*common());
        registerCrossThreadTypes();
        VireonixWindow::setProcessEnd([this](int code) { endCode = code; });
    }
    ~Start()
    {
        window.reset();
        VireonixWindow::setProcessEnd({});
    }
    bool init()
    {
        window = std::make_unique<VireonixWindow>(data.dataFolder() + QStringLiteral("/Velk"), nullptr);
        return window->init(DBConnectionArgs());
    }
    bool showsPatientManager()
    {
        window->resize(1400, 900);
        window->show();
        return waitUntil([&] { return window->patientManagerWidget->isVisible(); }, 30000);
    }
    vx::test::TempDataFolder data;
    std::unique_ptr<VireonixWindow> window;
    std::optional<int> endCode;
};

// A two-minute implant recording at 256 Hz.
QString implantRecording(const QString& file)
{
    vx::fixture::EdfSpec spec;
    spec.records = 120;
    spec.recordDurationText = "1";
    spec.recordDurationTicks = 10000000;
    for (const QByteArray& label : {QByteArray("EEG KX_P-KX_C"), QByteArray("EEG KX_D-KX_C")}) {
        vx::fixture::EdfSignal s;
        s.label = label;
        s.samplesPerRecord = 256;
        spec.signalList.push_back(s);
    }
    spec.samples = [](int64_t record, int, int* out, int count) {
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<int>(std::lround(600.0 * std::sin(2 * 3.14159265 * 6 * double(record * count + i) / 256.0)));
    };
    QString error;
    const QByteArray bytes = vx::fixture::buildEdf(spec, error);
    if (bytes.isEmpty() || !vx::fixture::writeFileBytes(file, bytes, error))
        return QString();
    return file;
}

} // namespace

// Without a storage mode the first-start defaults are written without any dialog, the default
// database is created and opened; a user without window keys gets one warning for each.
TEST(MainWindowDatabase, AFirstStartWritesItsDefaultsWithoutADialogAndOpensTheDefaultDatabase)
{
    Start start;
    ASSERT_TRUE(common()->value(QStringLiteral("DatabaseConfig/storageMode")).toString().isEmpty());
    vx::test::LogCapture log;
    ShownWindows shown;
    ASSERT_TRUE(start.init()) << log.joined().toStdString();
    EXPECT_TRUE(shown.classes.isEmpty()) << shown.classes.join(", ").toStdString();
    EXPECT_FALSE(common()->value(QStringLiteral("DatabaseConfig/storageMode")).toString().isEmpty());
    const DBConnectionArgs& args = start.window->connectionArgs();
    EXPECT_TRUE(args.valid);
    ASSERT_TRUE(args.isFirebird());
    EXPECT_EQ(args.firebirdFilePath(), start.data.dataFolder() + QStringLiteral("/Velk/vireonix_V2_2.FDB"));
    EXPECT_TRUE(QFileInfo::exists(args.firebirdFilePath())) << args.firebirdFilePath().toStdString();
    // The start's own checks that the database opens keep no attachment: each holds megabytes.
    const QStringList names = QSqlDatabase::connectionNames();
    EXPECT_FALSE(names.contains(QStringLiteral("VireonixWindow")) || names.contains(QStringLiteral("ReviewWidget")))
        << names.join(", ").toStdString();
    EXPECT_EQ(log.count(QString::fromLatin1(kGeometryWarning)), 1) << log.joined().toStdString();
    EXPECT_EQ(log.count(QString::fromLatin1(kStateWarning)), 1);
    EXPECT_TRUE(start.showsPatientManager());
    EXPECT_FALSE(start.endCode.has_value());
}

// A file that is not one of this system's databases, or one of a layout no longer supported,
// is asked about with the schema prefix; No ends with 0 and never shows the window.
TEST(MainWindowDatabase, AForeignOrOldDatabaseFileAsksWithTheSchemaPrefixAndNoEndsWithZero)
{
    for (const bool foreign : {true, false}) {
        SCOPED_TRACE(foreign ? "foreign" : "old");
        Start start;
        QString error;
        vx::test::WatchedDatabase db;
        std::unique_ptr<vx::test::FirebirdTestDatabase> other;
        QString file;
        if (foreign) {
            vx::test::ensureFirebirdEnvironment();
            other = std::make_unique<vx::test::FirebirdTestDatabase>();
            ASSERT_TRUE(other->create(&error)) << error.toStdString();
            DatabaseConn conn;
            ASSERT_TRUE(conn.openDatabase(other->args(), QStringLiteral("ForeignSeed"), false));
            QSqlQuery query(conn.database);
            ASSERT_TRUE(query.exec(QStringLiteral("CREATE TABLE accounts (id INTEGER PRIMARY KEY, owner VARCHAR(40))")));
            conn.closeDatabase();
            file = other->filePath();
        } else {
            ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
            ASSERT_TRUE(db.exec(QStringLiteral("UPDATE vireonix_dbVersion SET version = '1.4'"), {}, &error))
                << error.toStdString();
            file = db.firebirdFile();
        }
        configureDatabaseFile(file);
        vx::test::LogCapture log;
        Boxes no(QMessageBox::No);
        start.window = std::make_unique<VireonixWindow>(start.data.dataFolder() + QStringLiteral("/Velk"), nullptr);
        EXPECT_FALSE(start.window->init(DBConnectionArgs()));
        ASSERT_EQ(no.titles, QStringList{QStringLiteral("Unable to open database")}) << log.joined().toStdString();
        EXPECT_EQ(no.texts.value(0), QStringLiteral("Not the current database schema version.\nUnable to open database."
                                                    "\nDatabase at location: %1 \n\nDo you want to reconfigure the "
                                                    "database? If no the viewer will exit.")
                                         .arg(QFileInfo(file).absolutePath() + QLatin1Char('/') + QFileInfo(file).fileName()));
        EXPECT_EQ(start.endCode, std::optional<int>(0));
        EXPECT_TRUE(log.contains(QStringLiteral("unable to open patient database, user decided to abort."), QtWarningMsg));
        EXPECT_FALSE(start.window->isVisible());
    }
}

// Yes opens the first-start dialog, application-modal; the database chosen in it is the one the
// window opens.
TEST(MainWindowDatabase, YesReconfiguresThroughTheFirstStartDialogAndOpensTheChosenDatabase)
{
    Start start;
    QString error;
    vx::test::WatchedDatabase good;
    ASSERT_TRUE(good.create(vx::test::Backend::Firebird, error)) << error.toStdString();
    configureDatabaseFile(start.data.filePath(QStringLiteral("gone/VelkDatabase.FDB")));

    bool dialogShown = false;
    bool applicationModal = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box->isVisible())
                box->button(box->text().startsWith(QStringLiteral("Unable to open database.\nDatabase at location"))
                                ? QMessageBox::Yes
                                : QMessageBox::Ok)
                    ->click();
            return;
        }
        auto* dialog = qobject_cast<InitialConfigDialog*>(modal);
        if (!dialog || !dialog->isVisible() || dialogShown)
            return;
        dialogShown = true;
        applicationModal = dialog->windowModality() == Qt::ApplicationModal;
        QLineEdit* fileEdit = dialog->findChild<QLineEdit*>(QStringLiteral("firebirdDBFileLineEdit"));
        ASSERT_NE(fileEdit, nullptr);
        fileEdit->setText(good.firebirdFile());
        // Its boxes are answered by this poll: the OK action runs outside of it.
        QTimer::singleShot(0, dialog, [dialog] { dialog->slot_okPressed(); });
    });
    poll.start(10);

    vx::test::LogCapture log;
    ASSERT_TRUE(start.init()) << log.joined().toStdString();
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(applicationModal);
    EXPECT_EQ(QFileInfo(start.window->connectionArgs().firebirdFilePath()).canonicalFilePath(),
              QFileInfo(good.firebirdFile()).canonicalFilePath());
    EXPECT_TRUE(start.showsPatientManager());
    EXPECT_FALSE(start.endCode.has_value());
}

// With the host service configured in the database the host button is live, the log sending
// waits for the first provision answer and a failed request leaves the disconnected state;
// without it the button is off and the log sending hidden. Unreadable window keys give one
// warning each and the form's own layout.
TEST(MainWindowDatabase, BothHostBranchesAndUnreadableWindowKeys)
{
    for (const bool hostConfigured : {true, false}) {
        SCOPED_TRACE(hostConfigured ? "host" : "no host");
        Start start;
        QString error;
        vx::test::WatchedDatabase db;
        ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
        if (hostConfigured) {
            for (const auto& [key, value] : {std::pair<const char*, const char*>{"HaldenHostName", "https://127.0.0.1"},
                                             std::pair<const char*, const char*>{"HaldenHostPort", "1"}}) {
                db.exec(QStringLiteral("DELETE FROM vireonix_globalSettings WHERE settingKey = ?"), {QString::fromLatin1(key)});
                ASSERT_GT(db.insert(QStringLiteral("vireonix_globalSettings"), QStringLiteral("settingID"),
                                    {QStringLiteral("settingKey"), QStringLiteral("settingValue")},
                                    {QString::fromLatin1(key), QString::fromLatin1(value)}),
                          0);
            }
        }
        configureDatabaseFile(db.firebirdFile());
        {
            QSettings viewer = viewerSettings();
            viewer.setValue(QStringLiteral("UserSettings/geometry"), QByteArray("not a geometry"));
            viewer.setValue(QStringLiteral("UserSettings/windowState"), QByteArray("@@@"));
        }
        vx::test::LogCapture log;
        ASSERT_TRUE(start.init()) << log.joined().toStdString();
        EXPECT_EQ(log.count(QString::fromLatin1(kGeometryWarning)), 1) << log.joined().toStdString();
        EXPECT_EQ(log.count(QString::fromLatin1(kStateWarning)), 1);
        VireonixWindow& w = *start.window;
        EXPECT_EQ(w.haldenHostToolBtn->isEnabled(), hostConfigured);
        EXPECT_FALSE(w.actionSend_log_files->isEnabled());
        EXPECT_EQ(w.actionSend_log_files->isVisible(), hostConfigured);
        ASSERT_TRUE(start.showsPatientManager());
        if (hostConfigured) {
            // The request sent during init fails on the closed port: no box, log sending stays off.
            {
                Boxes boxes;
                waitUntil([] { return false; }, 2000);
                EXPECT_TRUE(boxes.titles.isEmpty()) << boxes.titles.join(", ").toStdString();
            }
            EXPECT_TRUE(w.haldenHostToolBtn->isEnabled());
            EXPECT_FALSE(w.actionSend_log_files->isEnabled());
            // Before any answer the host button tells that the host is not reachable.
            Boxes status;
            emit w.haldenHostToolBtn->released();
            EXPECT_EQ(status.titles, QStringList{QStringLiteral("Halden%1 Nimbra not reachable").arg(QChar(0x2122))});
            EXPECT_EQ(status.texts.value(0), QStringLiteral("We are unable to reach the Halden%1 Nimbra").arg(QChar(0x2122)));
        }
        EXPECT_FALSE(start.endCode.has_value());
    }
}

// A recording whose files are missing is not opened: one box names the missing file and the
// missing folder, the patient manager stays. An existing one opens the review page, titles the
// window with the patient and writes one audit row of the opening.
TEST(MainWindowDatabase, OpeningAPatientChecksItsFilesWritesTheAuditRowAndTitlesTheWindow)
{
    Start start;
    QString error;
    vx::test::WatchedDatabase db;
    ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
    const QString recording = implantRecording(start.data.filePath(QStringLiteral("rec0.edf")));
    ASSERT_FALSE(recording.isEmpty());
    const int patient = db.addPatient(QStringLiteral("P-7"), QStringLiteral("2026-03-14 00:00:00"));
    // The analysis session as the worker has just created it, before its first series: the trend
    // plots find nothing to show and the window stays.
    const int session = db.addSession(patient, "VireonixPlugin", "2026-03-14 22:00:00", "2026-03-14 22:02:00",
                                      "2026-03-14 22:02:00");
    db.insert("vireonix_fileassociations", "fileassocid",
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, recording, QString("2026-03-14 22:00:00"), QString("EEG"), QString("256/1"), 120 * 256,
               QString("KX_P,KX_D"), QString("EEG,EEG"), QString("KX_C,KX_C"), 2, 0, 0});
    configureDatabaseFile(db.firebirdFile());
    ASSERT_TRUE(start.init());
    ASSERT_TRUE(start.showsPatientManager());
    VireonixWindow& w = *start.window;
    auto auditRows = [&] { return db.value(QStringLiteral("SELECT COUNT(*) FROM vireonix_transactionLog")).toInt(); };
    const int rowsBefore = auditRows();

    {
        vx::test::LogCapture log;
        Boxes boxes;
        const QString gone = start.data.filePath(QStringLiteral("gone"));
        emit w.patientManagerWidget->sig_openFilesFromPatient({recording, start.data.filePath(QStringLiteral("REC0.edf")),
                                                               gone + QStringLiteral("/a.edf")},
                                                              patient, session, QStringLiteral("KX_C"),
                                                              QStringLiteral("__PATID__P-7"));
        ASSERT_EQ(boxes.titles, QStringList{QStringLiteral("Missing files or directories")});
        EXPECT_TRUE(boxes.texts[0].endsWith(QStringLiteral(":\n") + start.data.filePath(QStringLiteral("REC0.edf"))
                                            + QLatin1Char('\n') + gone))
            << boxes.texts[0].toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("can't find the files: "), QtCriticalMsg));
        EXPECT_TRUE(w.patientManagerWidget->isVisible());
        EXPECT_FALSE(w.reviewWidget->isVisible());
        EXPECT_EQ(w.windowTitle(), VireonixWindow::titleWithoutPatient());
        EXPECT_EQ(auditRows(), rowsBefore);
    }

    emit w.patientManagerWidget->sig_openFilesFromPatient({recording}, patient, session, QStringLiteral("KX_C"),
                                                          QStringLiteral("__PATID__P-7"));
    EXPECT_TRUE(w.reviewWidget->isVisible());
    EXPECT_FALSE(w.patientManagerWidget->isVisible());
    EXPECT_TRUE(w.openPatientManagementViewBtn->isVisible());
    EXPECT_EQ(w.openPatientManagementViewBtn->text(), QStringLiteral("Return to database"));
    EXPECT_EQ(w.windowTitle(), VireonixWindow::titleWithoutPatient() + QStringLiteral(" - Patient ID: P-7"));
    ASSERT_EQ(auditRows(), rowsBefore + 1);
    const QString message = decryptStoredPassword(
        db.value(QStringLiteral("SELECT logMsg FROM vireonix_transactionLog ORDER BY logTimeStamp DESC")).toString());
    EXPECT_TRUE(message.contains(QStringLiteral("Opening patient: patientID: %1, SessionWorkUp: %2").arg(patient).arg(session)))
        << message.toStdString();
    EXPECT_EQ(decryptStoredPassword(
                  db.value(QStringLiteral("SELECT patientID FROM vireonix_transactionLog ORDER BY logTimeStamp DESC"))
                      .toString()),
              QString::number(patient));

    // A patient shown as deleted keeps the title the opening reset.
    emit w.patientManagerWidget->sig_openFilesFromPatient({recording}, patient, session, QStringLiteral("KX_C"),
                                                          QStringLiteral("Deleted"));
    EXPECT_TRUE(w.reviewWidget->isVisible());
    EXPECT_EQ(w.windowTitle(), VireonixWindow::titleWithoutPatient());

    // Error 900 tells why in its own box and returns to the patient manager: the plain title again.
    {
        Boxes boxes;
        w.slot_gotError(900, QStringLiteral("open"), QStringLiteral("The recording is gone."));
        EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Cannot open patient")});
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("The recording is gone.")});
    }
    EXPECT_TRUE(w.patientManagerWidget->isVisible());
    EXPECT_FALSE(w.reviewWidget->isVisible());
    EXPECT_EQ(w.windowTitle(), VireonixWindow::titleWithoutPatient());
    EXPECT_FALSE(start.endCode.has_value());
}

namespace {

// The first-start dialog writes its audit row before the window opens the database it chose;
// after a first start and after a reconfiguration the rows of that dialog and of opening a
// patient are in the database the window has open. (The audit log is one per process: one
// start per test.)
void expectAuditRowsInTheOpenDatabase(bool firstStart)
{
    {
        Start start;
        QString error;
        vx::test::WatchedDatabase chosen;
        QTimer poll;
        if (!firstStart) {
            ASSERT_TRUE(chosen.create(vx::test::Backend::Firebird, error)) << error.toStdString();
            configureDatabaseFile(start.data.filePath(QStringLiteral("gone/VelkDatabase.FDB")));
            bool dialogShown = false;
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* modal = QApplication::activeModalWidget();
                if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                    if (box->isVisible())
                        box->button(box->text().startsWith(QStringLiteral("Unable to open database.\nDatabase at location"))
                                        ? QMessageBox::Yes
                                        : QMessageBox::Ok)
                            ->click();
                    return;
                }
                auto* dialog = qobject_cast<InitialConfigDialog*>(modal);
                if (!dialog || !dialog->isVisible() || dialogShown)
                    return;
                dialogShown = true;
                dialog->findChild<QLineEdit*>(QStringLiteral("firebirdDBFileLineEdit"))->setText(chosen.firebirdFile());
                QTimer::singleShot(0, dialog, [dialog] { dialog->slot_okPressed(); });
            });
            poll.start(10);
        }
        vx::test::LogCapture log;
        ASSERT_TRUE(start.init()) << log.joined().toStdString();
        poll.stop();
        ASSERT_TRUE(start.showsPatientManager());
        const DBConnectionArgs open = start.window->connectionArgs();

        // A patient with a recording in the database the window opened.
        const QString recording = implantRecording(start.data.filePath(QStringLiteral("rec0.edf")));
        ASSERT_FALSE(recording.isEmpty());
        DatabaseConn seed;
        ASSERT_TRUE(seed.openDatabase(open, QStringLiteral("AuditSeed"), false));
        const auto insert = [&](const char* table, const char* key, const QList<QString>& fields,
                                const QList<QVariant>& values) {
            int id = -1;
            QString insertError;
            EXPECT_TRUE(seed.executeInsertQuery(QString::fromLatin1(table), true, QString::fromLatin1(key), fields, values,
                                                id, insertError))
                << insertError.toStdString();
            return id;
        };
        const int patient = insert("vireonix_patients", "patientID",
                                   {"GUID", "patientLabel", "firstName", "lastName", "birthDate", "sex", "seizureTypes",
                                    "connectionState", "comment", "updateTimeStamp"},
                                   {QString(), QStringLiteral("P-9"), QStringLiteral("A"), QStringLiteral("B"),
                                    QStringLiteral("2001-02-03"), 1, QString(), 5, QString(),
                                    QStringLiteral("2026-03-14 00:00:00")});
        const int session = insert("vireonix_SessionsWorkedUp", "sessionWorkUpID",
                                   {"patientID", "pluginName", "processedBegin", "processedEnd", "isCalculating",
                                    "stillAliveTimeStamp", "lastResultTimeStamp", "referenceElectrode"},
                                   {patient, QStringLiteral("VireonixPlugin"), QStringLiteral("2026-03-14 22:00:00"),
                                    QStringLiteral("2026-03-14 22:02:00"), 0, QString(),
                                    QStringLiteral("2026-03-14 22:02:00"), QStringLiteral("Ref")});
        insert("vireonix_fileassociations", "fileassocid",
               {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
                "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
               {patient, recording, QStringLiteral("2026-03-14 22:00:00"), QStringLiteral("EEG"), QStringLiteral("256/1"),
                120 * 256, QStringLiteral("KX_P,KX_D"), QStringLiteral("EEG,EEG"), QStringLiteral("KX_C,KX_C"), 2, 0, 0});
        ASSERT_GT(session, 0);

        emit start.window->patientManagerWidget->sig_openFilesFromPatient(
            {recording}, patient, session, QStringLiteral("KX_C"), QStringLiteral("__PATID__P-9"));
        EXPECT_TRUE(start.window->reviewWidget->isVisible());

        QStringList messages;
        QSqlQuery query(seed.database);
        ASSERT_TRUE(query.exec(QStringLiteral("SELECT logMsg FROM vireonix_transactionLog ORDER BY transactionLogID")));
        while (query.next())
            messages << decryptStoredPassword(query.value(0).toString());
        seed.closeDatabase();
        const auto count = [&](const QString& text) {
            return int(std::count_if(messages.begin(), messages.end(), [&](const QString& m) { return m.contains(text); }));
        };
        EXPECT_EQ(count(QStringLiteral("Database settings changed to ")), 1) << messages.join("\n").toStdString();
        EXPECT_EQ(count(QStringLiteral("Opening patient: patientID: %1, SessionWorkUp: %2").arg(patient).arg(session)), 1)
            << messages.join("\n").toStdString();
        EXPECT_FALSE(start.endCode.has_value());
    }
}

} // namespace

TEST(MainWindowDatabase, AfterAFirstStartTheAuditRowsReachTheOpenDatabase)
{
    expectAuditRowsInTheOpenDatabase(true);
}

TEST(MainWindowDatabase, AfterAReconfigurationTheAuditRowsReachTheOpenDatabase)
{
    expectAuditRowsInTheOpenDatabase(false);
}

// Ended through its close question after a recording was opened on the review page, the window
// ends every threaded object in its own thread: no timer is stopped from another thread.
TEST(MainWindowDatabase, EndingAfterARecordingWasOpenedStopsEveryTimerInItsOwnThread)
{
    Start start;
    QString error;
    vx::test::WatchedDatabase db;
    ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
    const QString recording = implantRecording(start.data.filePath(QStringLiteral("rec0.edf")));
    ASSERT_FALSE(recording.isEmpty());
    const int patient = db.addPatient(QStringLiteral("P-8"), QStringLiteral("2026-03-14 00:00:00"));
    // The analysis session as the worker has just created it, before its first series: the trend
    // plots find nothing to show and the window stays.
    const int session = db.addSession(patient, "VireonixPlugin", "2026-03-14 22:00:00", "2026-03-14 22:02:00",
                                      "2026-03-14 22:02:00");
    db.insert("vireonix_fileassociations", "fileassocid",
              {"patientID", "filepath", "startTime", "modality", "samplingRate", "numberOfSamples", "channelLabels",
               "channelTypes", "referenceLabels", "cacheState", "calculationState", "calculationStateSleep"},
              {patient, recording, QString("2026-03-14 22:00:00"), QString("EEG"), QString("256/1"), 120 * 256,
               QString("KX_P,KX_D"), QString("EEG,EEG"), QString("KX_C,KX_C"), 2, 0, 0});
    configureDatabaseFile(db.firebirdFile());
    ASSERT_TRUE(start.init());
    ASSERT_TRUE(start.showsPatientManager());
    VireonixWindow& w = *start.window;

    vx::test::LogCapture log;
    emit w.patientManagerWidget->sig_openFilesFromPatient({recording}, patient, session, QStringLiteral("KX_C"),
                                                          QStringLiteral("__PATID__P-8"));
    ASSERT_TRUE(w.reviewWidget->isVisible());
    // The page's chain and the image generator's chain are built, each holding its modules.
    VireonixEEGPlotWidget* page = w.reviewWidget->eegPlotWidget;
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(waitUntil([&] { return page->isDataInitialized && page->eegImageGenerator; }, 30000))
        << log.joined().toStdString();
    {
        Boxes boxes(QMessageBox::Yes);
        w.close();
        EXPECT_EQ(boxes.titles, QStringList{QStringLiteral("Close application")}) << log.joined().toStdString();
    }
    EXPECT_FALSE(w.isVisible());
    start.window.reset();
    EXPECT_FALSE(log.contains(QStringLiteral("Timers cannot be stopped from another thread")))
        << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Timers cannot be started from another thread")));
}

// A shown error suppresses its value for 10 s; then the same value shows again.
TEST(MainWindowDatabase, TheErrorSinkForgetsItsLastErrorAfterTenSeconds)
{
    Start start;
    QString error;
    vx::test::WatchedDatabase db;
    ASSERT_TRUE(db.create(vx::test::Backend::Firebird, error)) << error.toStdString();
    configureDatabaseFile(db.firebirdFile());
    ASSERT_TRUE(start.init());
    ASSERT_TRUE(start.showsPatientManager());
    VireonixWindow& w = *start.window;
    auto shows = [&](int value, const QString& id) {
        Boxes ok;
        w.slot_gotError(value, id, QStringLiteral("detail"));
        return !ok.texts.isEmpty();
    };
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(shows(863, QStringLiteral("a")));
    // The reset's 10 s run from the shown error, which a loaded machine may show late.
    const qint64 shownAt = clock.elapsed();
    EXPECT_FALSE(shows(863, QStringLiteral("b")));
    ASSERT_LT(clock.elapsed(), shownAt + 9000);
    EXPECT_TRUE(waitUntil([&] { return clock.elapsed() > shownAt + 10500; }, 15000));
    EXPECT_TRUE(shows(863, QStringLiteral("c")));
    EXPECT_FALSE(start.endCode.has_value());
}

// The viewer on a MariaDB server of the common configuration; a database the server does not
// hold is asked about with its server and name, and No ends with 0.
TEST(MainWindowDatabase, AMariaDbServerOpensAndAMissingDatabaseOnItIsAskedAbout)
{
    Start start;
    QString error, skip;
    vx::test::WatchedDatabase db;
    if (!db.create(vx::test::Backend::MariaDB, error, &skip)) {
        if (!skip.isEmpty())
            GTEST_SKIP() << skip.toStdString();
        FAIL() << error.toStdString();
    }
    configureServer(db.args());
    vx::test::LogCapture log;
    ASSERT_TRUE(start.init()) << log.joined().toStdString();
    EXPECT_EQ(start.window->connectionArgs().databaseName, db.args().databaseName);
    EXPECT_FALSE(start.window->connectionArgs().isFirebird());
    EXPECT_TRUE(start.showsPatientManager()) << log.joined().toStdString();
    EXPECT_FALSE(log.contains(QString(), QtCriticalMsg)) << log.joined().toStdString();
    start.window.reset();

    DBConnectionArgs missing = db.args();
    missing.databaseName = vx::test::MariaDbServer::uniqueName(QStringLiteral("absent"));
    configureServer(missing);
    Boxes no(QMessageBox::No);
    start.window = std::make_unique<VireonixWindow>(start.data.dataFolder() + QStringLiteral("/Velk"), nullptr);
    EXPECT_FALSE(start.window->init(DBConnectionArgs()));
    ASSERT_FALSE(no.texts.isEmpty());
    EXPECT_EQ(no.titles.last(), QStringLiteral("Unable to open database"));
    EXPECT_TRUE(no.texts.last().contains(QStringLiteral("Unable to open database.\nLocation for patient database: \nServer: ")
                                         + missing.host + QStringLiteral("\nDatabase name: ") + missing.databaseName
                                         + QStringLiteral("\n \n\nDo you want to reconfigure the database location? If "
                                                          "no the viewer will exit.\n\nReason: ")))
        << no.texts.last().toStdString();
    // The server's own reason: the database is not there.
    EXPECT_TRUE(no.texts.last().contains(QStringLiteral("Unknown database"))) << no.texts.last().toStdString();
    EXPECT_EQ(start.endCode, std::optional<int>(0));
}

// A MariaDB server that goes away under the running viewer: every watcher's failed query reports
// a critical error, the first one shows the one "Critical error" box; the reports that arrive
// while it is open (through its own event loop) and after it was answered open no other box
// and end the viewer no second time. The box names the database and the reason. The end keeps
// the window's geometry.
TEST(MainWindowDatabase, AServerThatGoesAwayShowsOneCriticalBoxAndEndsOnceWithZero)
{
    QString skip;
    if (!vx::test::MariaDbServer::binariesAvailable(&skip))
        GTEST_SKIP() << skip.toStdString();
    std::vector<int> ends;
    Start start;
    vx::test::MariaDbServer server(start.data.root());
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString name = vx::test::MariaDbServer::uniqueName(QStringLiteral("gone"));
    ASSERT_TRUE(server.createDatabase(name, &error)) << error.toStdString();
    ASSERT_EQ(DatabaseCreator::createDatabaseLayout(QStringLiteral("2.2"), server.args(name), error), 0)
        << error.toStdString();
    configureServer(server.args(name));
    VireonixWindow::setProcessEnd([&](int code) { ends.push_back(code); });
    vx::test::LogCapture log;
    ASSERT_TRUE(start.init()) << log.joined().toStdString();
    ASSERT_TRUE(start.showsPatientManager()) << log.joined().toStdString();
    ASSERT_TRUE(viewerSettings().value(QStringLiteral("UserSettings/geometry")).toByteArray().isEmpty());

    // Boxes are counted for 8 s before the first one is answered.
    int mostOpen = 0;
    QStringList titles, texts;
    QSet<QMessageBox*> seen;
    QElapsedTimer clock;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            ++open;
            if (!seen.contains(box)) {
                seen.insert(box);
                titles << box->windowTitle();
                texts << box->text();
                if (!clock.isValid())
                    clock.start();
            }
        }
        mostOpen = std::max(mostOpen, open);
        if (clock.isValid() && clock.elapsed() > 8000)
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
    });
    poll.start(20);
    server.stop(true);
    ASSERT_TRUE(waitUntil([&] { return !ends.empty(); }, 60000)) << titles.join(", ").toStdString();
    // The watchers go on failing: nothing more opens, nothing ends again.
    QElapsedTimer after;
    after.start();
    waitUntil([&] { return after.elapsed() > 3000; }, 5000);
    poll.stop();
    EXPECT_EQ(titles.join(" | ").toStdString(), "Critical error");
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts[0].startsWith(QStringLiteral("An internal error occured within the Vireonix. The application has "
                                                   "to be closed.\n\nDatabase: ")
                                    + name + QStringLiteral(" on ") + server.args(name).host + QStringLiteral("\nReason: ")))
        << texts[0].toStdString();
    const QString reason = texts[0].section(QStringLiteral("\nReason: "), 1);
    EXPECT_FALSE(reason.isEmpty() || reason == QLatin1String("see the log file")) << reason.toStdString();
    EXPECT_EQ(mostOpen, 1);
    EXPECT_EQ(ends, std::vector<int>{0});
    EXPECT_FALSE(viewerSettings().value(QStringLiteral("UserSettings/geometry")).toByteArray().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("VireonixWindow::slot_terminateApplicationDueCriticalError - An internal error "
                                       "occured within the Vireonix. The application has to be closed.")),
              1);
    EXPECT_TRUE(start.window->windowTitle().endsWith(QStringLiteral(" - Closing...")));
}
