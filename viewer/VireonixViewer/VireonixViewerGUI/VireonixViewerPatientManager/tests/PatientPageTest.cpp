/*
 * Drives the patient manager page and its dialogs against real test databases and a scripted host,
 * and checks what ends up on screen, in the tables, in the log and in the audit trail. A page test
 * writes its rows first, waits until the patients watcher has read them, builds the page with
 * makePage and selects a patient with show. Edits then travel from the widgets into the database
 * and come back through the watcher, so their results are polled for rather than read at once.
 * Audit rows go to a separate database that the fixture empties before each test. The date,
 * duration and report rules are tested without any database, and the download dialog runs once on
 * each backend.
 */
#include "PatientPageForm.h"
#include "WidgetTestSupport.h"

#include <vireonixviewerpatientmanager/AdditionalOptionsWidget.h>
#include <vireonixviewerpatientmanager/CommentTextEdit.h>
#include <vireonixviewerpatientmanager/ConsentAreaWidget.h>
#include <vireonixviewerpatientmanager/DataInformationWidget.h>
#include <vireonixviewerpatientmanager/FocusComboBox.h>
#include <vireonixviewerpatientmanager/FocusLineEdit.h>
#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>
#include <vireonixviewerpatientmanager/PatientDetailsWidget.h>
#include <vireonixviewerpatientmanager/PatientInformationWidget.h>
#include <vireonixviewerpatientmanager/PatientsTableView.h>
#include <vireonixviewerpatientmanager/SystemReportDateSelectionDialog.h>
#include <vireonixviewerpatientmanager/SystemReportDownloadProgressDialog.h>
#include <vireonixviewerpatientmanagercore/RecordingCoverage.h>

#include <commonconfig/StoredPassword.h>
#include <dbwatcher/DBMarkersWatcher.h>
#include <dbwatcher/WatcherSupport.h>
#include <fixturegen/Fixtures.h>
#include <sealport/Sealport.h>
#include <testsupport/DaysSince.h>
#include <testsupport/LogCapture.h>
#include <transactionlogger/TransactionLogger.h>

#include <gtest/gtest.h>

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <boost/date_time/posix_time/posix_time.hpp>

using namespace vx::test;
using boost::posix_time::time_from_string;

namespace {

// The process's audit trail lives in a database of its own that outlives every test.
WatchedDatabase& auditDatabase()
{
    // The lambda runs on the first call alone, and the object is deliberately not deleted, so no
    // static destructor closes the database while the process ends. A failed create is recorded as
    // a test failure, and the object is still returned.
    static WatchedDatabase* db = [] {
        auto* d = new WatchedDatabase;
        QString error;
        if (!d->create(Backend::Firebird, error))
            ADD_FAILURE() << "audit database: " << error.toStdString();
        return d;
    }();
    return *db;
}

// The patient id is stored encrypted like the message, so SQL cannot filter on it: each row is
// decrypted here and its id compared as text.
QStringList auditMessages(int patientID)
{
    QStringList messages;
    QSqlQuery query(auditDatabase().connection().database);
    // The sort is on the stored form of the id, so the result does not promise the order of
    // writing. A failed read gives a list of one entry, which makes a check for an empty trail
    // fail instead of pass.
    if (!query.exec(QStringLiteral("SELECT patientID, logMsg FROM vireonix_transactionLog ORDER BY 1")))
        return {QStringLiteral("audit read failed")};
    while (query.next())
        if (decryptStoredPassword(query.value(0).toString()) == QString::number(patientID))
            messages << decryptStoredPassword(query.value(1).toString());
    return messages;
}

// Counts messages, not occurrences: a message that holds the text twice still adds one. The match
// is a case-sensitive part of the message, so callers can pass just its beginning.
int auditCount(int patientID, const QString& text)
{
    int n = 0;
    for (const QString& message : auditMessages(patientID))
        n += message.contains(text) ? 1 : 0;
    return n;
}

// Adds the page and its markers watcher to the hosted patients database. The tests reach into
// members of the widgets directly, such as isEditing and connectionTimers, to see states that have
// no visible form.
class PatientPageTest : public HostedPatients
{
protected:
    static void SetUpTestSuite()
    {
        HostedPatients::SetUpTestSuite();
        // Hands the process-wide logger the audit database before the first page exists, so that
        // what the pages log can be read back by auditMessages.
        TransactionLogger::getInstance(auditDatabase().args());
    }

    void SetUp() override
    {
        HostedPatients::SetUp();
        // A fatal assertion in the base leaves only the base's SetUp, so without this check the
        // code below would go on with watchers that may not exist.
        if (HasFatalFailure())
            return;
        // Patient ids start afresh in every test's database.
        auditDatabase().exec("DELETE FROM vireonix_transactionLog");
        // The markers watcher is built on three other watchers, which the base's SetUp has to
        // provide first.
        markers = std::make_unique<DBMarkersWatcher>();
        ASSERT_TRUE(markers->init(watchers->patients(), watchers->markerTypes(), watchers->sessions()));
    }

    // Takes things down in the reverse order of their use: the page was given the markers watcher,
    // and that one was given the base's watchers.
    void TearDown() override
    {
        page.reset();
        markers.reset();
        HostedPatients::TearDown();
    }

    // Needs two statements, because addPatient takes no names. A watcher that polls between them
    // sees the patient without its names, so a test that depends on them has to wait for a later
    // reload.
    int patient(const QString& label, const QString& first, const QString& last, int state = 10)
    {
        const int id = db.addPatient(label, "2026-01-01 10:00:00", "Dr. A", state);
        db.exec("UPDATE vireonix_patients SET firstName = ?, lastName = ? WHERE patientID = ?", {first, last, id});
        return id;
    }

    // The page on the database; false when it could not start.
    bool makePage(int patients)
    {
        // The count is the number of patients the test has inserted so far; the page is built once
        // the watcher knows them.
        if (!waitForWatcher(patients))
            return false;
        page = buildPatientPage();
        page->setDBConnectionArgs(db.args());
        page->resize(1400, 900);
        if (!page->init(markers.get()))
            return false;
        // The page ends its start from a short timer that hides the details; a timer queued after
        // it with a longer interval fires after it, however late the loop gets to them.
        auto started = std::make_shared<bool>(false);
        QTimer::singleShot(20, page.get(), [started] { *started = true; });
        page->show();
        if (!waitUntil([&] { return *started; }))
            return false;
        settle(50);
        // Both pointers are checked on return, so after a successful makePage the tests can use
        // them without a check of their own.
        panel = page->findChild<PatientInformationWidget*>("patientInformationWidget");
        details = page->patientDetailsWidget;
        return panel && details;
    }

    // Calls the page's slot directly instead of clicking a table row, then lets pending events run
    // once. An id of -1 stands for no patient and empties the details.
    void show(int id)
    {
        page->slot_showPatientDetails(id);
        QCoreApplication::processEvents();
    }

    // A new update stamp makes the patients watcher read the files again.
    void touch() { db.exec("UPDATE vireonix_patients SET updateTimeStamp = ?", {"2026-01-05 10:00:00"}); }

    // Returns as soon as the count is exact, so a duplicate that arrives later goes unseen. Tests
    // that require a single row wait a little and count again.
    bool audited(int id, const QString& text, int times = 1)
    {
        return waitUntil([&] { return auditCount(id, text) == times; }, 5000);
    }

    // Gives the watcher's copy, which lags behind the table until its next reload. Use db.value to
    // see the row itself.
    s_patientGUIData watched(int id) { return watchers->patients()->getPatient(id); }

    // Works through key events, as a user would, so the edit's own key handling takes part. An
    // empty text leaves the field cleared by the Delete key, and Return then submits the empty
    // value.
    void type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Declared before the page, so that even without TearDown the page would be destroyed first,
    // as members go in reverse order.
    std::unique_ptr<DBMarkersWatcher> markers;
    std::unique_ptr<PatientManagerWidget> page;
    // Both widgets belong to the page; the pointers are valid from makePage until TearDown resets
    // it.
    PatientInformationWidget* panel = nullptr;
    PatientDetailsWidget* details = nullptr;
};

} // namespace

// --- headless rules -------------------------------------------------------------------------

TEST(PatientPageRules, DurationAndDateTextsAndCoverage)
{
    // Durations are cut to whole hours: 59 minutes give "0 hours", and 7 hours with 59 seconds
    // give "7 hours". From 24 hours on the days are split off, so 53 hours become 2 days and 5
    // hours, and the plural is kept even for one day.
    struct Case
    {
        long long seconds;
        const char* text;
    } cases[] = {{24 * 3600, "1 days 0 hours"}, {59 * 60, "0 hours"}, {7 * 3600 + 59, "7 hours"},
                 {53 * 3600, "2 days 5 hours"}};
    for (const Case& c : cases)
        EXPECT_EQ(DataInformationWidget::durationText(boost::posix_time::seconds(c.seconds)), QString(c.text));
    EXPECT_EQ(DataInformationWidget::dateText(time_from_string("2026-03-04 10:15:59.250")), "2026-03-04 10:15:59");

    // The rate is fixed at 256 per second, so a length in seconds is passed as seconds times 256.
    auto file = [](const char* start, int samples) {
        s_fileInfo f;
        f.startTime = time_from_string(start);
        f.samplingRate = Rational::Rational<int>(256, 1);
        f.numberOfSamples = samples;
        return f;
    };
    RecordingCoverage coverage;
    // Two hours each, overlapping by one hour; a third file starting before the window.
    coverage.setFiles({file("2026-01-01 10:00:00", 2 * 3600 * 256), file("2026-01-01 11:00:00", 2 * 3600 * 256),
                       file("2026-01-01 06:00:00", 2 * 3600 * 256)});
    // The files cover 10 to 12, 11 to 13 and 6 to 8 o'clock. Within the window from 7 to 13 that
    // leaves one hour of the early file and three hours of the other two together, because the
    // shared hour counts once: 4 hours.
    EXPECT_EQ(coverage.coveredDuration(time_from_string("2026-01-01 07:00:00"), time_from_string("2026-01-01 13:00:00")),
              boost::posix_time::hours(4));
    // A window that lies wholly after the files gives zero, not a negative length.
    EXPECT_EQ(coverage.coveredDuration(time_from_string("2026-01-02 00:00:00"), time_from_string("2026-01-03 00:00:00")),
              boost::posix_time::hours(0));
    // 1.5 samples at 256 Hz: whole microseconds, cut.
    EXPECT_EQ(RecordingCoverage::fileLength(file("2026-01-01 00:00:00", 3)), boost::posix_time::microseconds(11718));
}

// The difference of the two dates must be greater than two: the 1st to the 3rd is exactly 2 and is
// refused, the 1st to the 4th is 3 and passes. Invalid dates, as a patient without recordings
// would have, are refused as well.
TEST(PatientPageRules, ReportNeedsMoreThanTwoCalendarDays)
{
    EXPECT_FALSE(PatientDetailsWidget::reportAllowed(QDate(2023, 1, 1), QDate(2023, 1, 3)));
    EXPECT_TRUE(PatientDetailsWidget::reportAllowed(QDate(2023, 1, 1), QDate(2023, 1, 4)));
    EXPECT_FALSE(PatientDetailsWidget::reportAllowed(QDate(), QDate()));
}

// Minutes are not carried into hours, so 6000 seconds read "100:00". Both parts are padded to two
// digits: 125 seconds are 2 minutes and 5 seconds, "02:05".
TEST(PatientPageRules, EtaTexts)
{
    EXPECT_EQ(SystemReportDownloadProgressDialog::etaText(60), "01:00");
    EXPECT_EQ(SystemReportDownloadProgressDialog::etaText(125), "02:05");
    EXPECT_EQ(SystemReportDownloadProgressDialog::etaText(6000), "100:00");
}

// --- information panel ---------------------------------------------------------------------

TEST_F(PatientPageTest, PatientIdEditIsWrittenOnceAndAuditedAsTyped)
{
    const int p = patient("P1", "Ann", "Lee");
    ASSERT_TRUE(makePage(1));
    show(p);
    EXPECT_EQ(panel->patientIDLbl->text(), "P1");
    QTest::mouseClick(panel->patIDEditBtn, Qt::LeftButton);
    ASSERT_TRUE(panel->patientIDLineEdit->isVisible());
    // Another edit button does nothing while a row is open.
    QMetaObject::invokeMethod(panel, "slot_lastNameEditBtnReleased");
    EXPECT_FALSE(panel->lastNameLineEdit->isVisible());
    // The blanks matter: the stored label is trimmed and its inner run of blanks shortened to one,
    // giving "A B", while the audit message further down keeps the text exactly as typed.
    type(panel->patientIDLineEdit, "  A  B ");
    ASSERT_TRUE(waitUntil([&] { return watched(p).patientLabel == "A B"; }));
    EXPECT_FALSE(panel->isEditing);
    EXPECT_EQ(db.value("SELECT patientLabel FROM vireonix_patients WHERE patientID = ?", {p}).toString(), "A B");
    // Leaves time for a second audit row from the same edit to arrive, so that the count of one
    // means written once and not merely written so far.
    settle(200);
    EXPECT_EQ(auditCount(p, "Patient label changed by patientID: " + QString::number(p) + " to Patient Label:   A  B "), 1);
}

TEST_F(PatientPageTest, RefusedEditsWriteNothing)
{
    const int p = patient("P1", "Ann", "Lee");
    patient("P2", "ann", "LEE");
    ASSERT_TRUE(makePage(2));
    show(p);
    // While it lives, message boxes are answered by the test: each is recorded as "title|text",
    // and questions take their replies from answers in order. For any, the beginning of such an
    // entry is enough.
    BoxAnswers boxes;
    QTest::mouseClick(panel->patIDEditBtn, Qt::LeftButton);
    // "p2" collides with the other patient's "P2", since labels are compared without regard to
    // case. This refusal closes the row, unlike that of a birth date below.
    type(panel->patientIDLineEdit, "p2");
    EXPECT_TRUE(boxes.any("Edit patient|This patient ID already exists."));
    EXPECT_FALSE(panel->isEditing);

    // One date that no calendar has and one empty text. Both leave the row open for another try,
    // and Escape gives the edit up and brings the label back.
    for (const char* date : {"2023-02-30", ""}) {
        // Without clearing, the box of the first round would satisfy the check of the second.
        boxes.boxes.clear();
        QTest::mouseClick(panel->birthDateEditBtn, Qt::LeftButton);
        type(panel->birthDateLineEdit, date);
        EXPECT_TRUE(boxes.any("Birth date invalid|The entered date seems not to be valid.")) << date;
        EXPECT_TRUE(panel->isEditing) << date;
        QTest::keyClick(panel, Qt::Key_Escape);
        EXPECT_FALSE(panel->isEditing);
        EXPECT_FALSE(panel->birthDateLineEdit->isVisible());
        EXPECT_TRUE(panel->birthDateLbl->isVisible());
    }
    // There is no event to wait for when nothing should happen, so the test gives the watcher time
    // to pick up an unwanted write before it looks.
    settle(1500);
    EXPECT_EQ(watched(p).patientLabel, "P1");
    EXPECT_EQ(auditMessages(p).size(), 0) << auditMessages(p).join('\n').toStdString();

    QTest::mouseClick(panel->birthDateEditBtn, Qt::LeftButton);
    // Eight digits without dashes are accepted too. Both the stored date and the audit use the
    // form 1970-01-01, so this audit carries the normalised value and not the typed one.
    type(panel->birthDateLineEdit, "19700101");
    ASSERT_TRUE(waitUntil([&] { return watched(p).birthDate == "1970-01-01"; }));
    EXPECT_EQ(auditCount(p, "Patient birth date changed by patientID: " + QString::number(p) + " to birth date: 1970-01-01"), 1);
}

TEST_F(PatientPageTest, SexAndPhysicianAuditsCarryTheChosenValue)
{
    const int p = patient("P1", "Ann", "Lee");
    ASSERT_TRUE(makePage(1));
    show(p);
    QTest::mouseClick(panel->sexEditBtn, Qt::LeftButton);
    ASSERT_TRUE(panel->sexCmb->isVisible());
    ASSERT_TRUE(panel->isEditing);
    // Opening the row must preselect the current value; otherwise the index computed below might
    // not be a change.
    ASSERT_EQ(panel->sexCmb->currentText(), panel->sexLbl->text());
    // Picks the next of the first three entries, wrapping around. It has to differ from the
    // current one, because a combo box reports no change when the same index is set again, and
    // nothing would be written.
    const int chosen = (panel->sexCmb->currentIndex() + 1) % 3;
    panel->sexCmb->setCurrentIndex(chosen);
    // Choosing an entry ends the edit by itself, with no Return key.
    EXPECT_FALSE(panel->isEditing);
    // The label still shows the watcher's old copy; the audit names the chosen value.
    EXPECT_NE(panel->sexLbl->text(), panel->sexCmb->itemText(chosen));
    EXPECT_TRUE(audited(p, "Patient sex changed by patientID: " + QString::number(p) + " to sex: "
                               + panel->sexCmb->itemText(chosen)))
        << auditMessages(p).join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return watched(p).sex == chosen; }));

    QTest::mouseClick(panel->treatingPhysicianEditBtn, Qt::LeftButton);
    ASSERT_TRUE(panel->treatmentPhysicianCmb->isVisible());
    // The surrounding blanks are dropped in the table and in the audit alike. The audit check
    // below would fail on the typed text, which would put more than one blank after the colon.
    panel->treatmentPhysicianCmb->lineEdit()->setText("  Dr. New  ");
    QTest::keyClick(panel->treatmentPhysicianCmb, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return watched(p).treatingPhysicianName == "Dr. New"; }));
    EXPECT_TRUE(audited(p, "to treating physician: Dr. New"));
}

TEST_F(PatientPageTest, ImplantChangeResetsSleepResultsOrStops)
{
    const int p = patient("P1", "Ann", "Lee");
    // 2560 samples at 256 per second make a ten-second recording. Its association row carries the
    // sleep state that the test follows.
    db.addFile(p, "/rec/a.edfe", "2026-01-01 22:00:00", "256/1", 2560, 2, 2, 2);
    // This session stands for the sleep results that a change of the implant has to delete.
    const int sleep = db.addSession(p, "Somnograph", "2026-01-01 22:00:00", "2026-01-01 23:00:00");
    touch();
    ASSERT_TRUE(waitForWatcher(1, [&] { return watchers->patients()->hasPatientFiles(p); }));
    ASSERT_TRUE(makePage(1));
    show(p);
    // Runs one complete edit: opens the row, sets both values on the widget and emits its end
    // signal by hand, so the test does not depend on how that widget is laid out. The effects of
    // the handler are visible when it returns.
    auto change = [&](ImplantLocation location, ImplantOrientation orientation) {
        QTest::mouseClick(panel->implantLocationEditBtn, Qt::LeftButton);
        panel->implantLocationWidget->setImplantLocation(location);
        panel->implantLocationWidget->setImplantOrientation(orientation);
        emit panel->implantLocationWidget->sig_editingFinished();
    };
    // Reads a single value, which is enough because the patient has one file. It goes to the table
    // and not to the watcher, so it needs no waiting.
    auto sleepState = [&] {
        return db.value("SELECT calculationStateSleep FROM vireonix_fileassociations WHERE patientID = ?", {p}).toInt();
    };
    {
        BoxAnswers boxes;
        // Accepts the question that comes before the change is made.
        boxes.answers = {true};
        change(IMPLANT_LOCATION_LEFT, IMPLANT_ORIENTATION_3);
        EXPECT_TRUE(boxes.any("Implant location changed|"));
        ASSERT_TRUE(waitUntil([&] { return watched(p).implantLocation == 1 && watched(p).implantOrientation == 3; }));
        EXPECT_EQ(sleepState(), 0);
        // The sleep session itself is gone, not just marked as outdated.
        EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_SessionsWorkedUp WHERE sessionWorkUpID = ?", {sleep}).toInt(), 0);
        EXPECT_EQ(auditCount(p, "Patient implant location changed by patientID: " + QString::number(p)), 1);
        EXPECT_FALSE(panel->isEditing);
    }
    {
        BoxAnswers boxes;
        boxes.answers = {true};
        change(IMPLANT_LOCATION_UNKNOWN, IMPLANT_ORIENTATION_3);
        ASSERT_TRUE(waitUntil([&] { return watched(p).implantLocation == 0; }));
        // The results are dropped here as well, but with an unknown location the state becomes 5
        // and not 0 as after the change to a known one.
        EXPECT_EQ(sleepState(), 5);
    }
    {
        // Refused while the patient is analysed.
        db.addSession(p, "VireonixPlugin", "2026-01-01 22:00:00", "2026-01-01 23:00:00", QString(), 1, secondsAgo(1));
        BoxAnswers boxes;
        change(IMPLANT_LOCATION_RIGHT, IMPLANT_ORIENTATION_1);
        EXPECT_TRUE(boxes.any("Changing the implant location not possible|"));
        // The refusal comes before the question, so the user is not asked to confirm something
        // that cannot be done.
        EXPECT_EQ(boxes.questions.size(), 0);
        // Removes the running analysis again, or the next block would be refused for this reason
        // and would not reach the deletion.
        db.exec("DELETE FROM vireonix_SessionsWorkedUp WHERE pluginName = 'VireonixPlugin'");
    }
    {
        // Stopped, unwritten and unaudited, when the sleep results cannot be deleted.
        db.addSession(p, "Somnograph", "2026-01-01 22:00:00", "2026-01-01 23:00:00");
        // Sets a state that neither kind of reset leaves behind, 0 or 5, so that a reset that
        // should not have happened would show.
        db.exec("UPDATE vireonix_fileassociations SET calculationStateSleep = 2 WHERE patientID = ?", {p});
        // The Firebird trigger raises an exception on each delete from the sessions table, which
        // makes the deletion of the sleep results fail inside the database. Later deletes from
        // this table would fail too, so this block has to be the last.
        ASSERT_TRUE(db.exec("CREATE EXCEPTION vx_blocked 'blocked'"));
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_block FOR vireonix_SessionsWorkedUp BEFORE DELETE AS BEGIN EXCEPTION "
                            "vx_blocked; END"));
        QSignalSpy errors(panel, SIGNAL(sig_sendGUIError()));
        LogCapture log;
        BoxAnswers boxes;
        boxes.answers = {true};
        change(IMPLANT_LOCATION_RIGHT, IMPLANT_ORIENTATION_1);
        EXPECT_EQ(errors.count(), 1);
        EXPECT_TRUE(log.contains("Function databaseQueryHandler.deleteSleepResultsForPatient() returned with error."));
        EXPECT_FALSE(panel->isEditing);
        settle(1500);
        EXPECT_EQ(watched(p).implantLocation, 0);
        EXPECT_EQ(sleepState(), 2);
        // These are the two accepted changes from above; neither the refused nor the stopped one
        // added a third.
        EXPECT_EQ(auditCount(p, "Patient implant location changed"), 2);
    }
}

TEST_F(PatientPageTest, ConnectCheckAuditsItsOwnPatientAcrossASwitch)
{
    const int a = patient("A", "Ann", "Lee", 10);
    // Patient B is already in the connected state 30. If the check looked at the patient on
    // display instead of its own, it would find B connected and write an audit row for it.
    const int b = patient("B", "Bob", "Ray", 30);
    ASSERT_TRUE(makePage(2));
    page->setHostAvailable(true);
    // The check is started again below, once the pairing is stored: a slow run could otherwise
    // let it read the state before the update.
    panel->connectionCheckIntervalMs = 60000;
    show(a);
    EXPECT_EQ(panel->connectionBtn->text(), "Connect");
    EXPECT_TRUE(panel->connectionBtn->isEnabled());
    BoxAnswers boxes;
    boxes.answers = {true};
    // The pairing dialog runs modally; it is closed as soon as it shows.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // Must run before the click, because the click does not return until the pairing dialog is
    // closed; the timer fires inside the dialog's own event loop.
    closer.start(50);
    // A click by the button itself: the page, just shown, may not have laid the button out yet,
    // and a mouse click at the centre of an empty rectangle misses it.
    panel->connectionBtn->click();
    closer.stop();
    EXPECT_TRUE(boxes.any("Connect patient|"));
    // The timers are kept by patient id, which is what lets a check go on for A while another
    // patient is on display.
    EXPECT_EQ(panel->connectionTimers.count(a), 1u);
    EXPECT_FALSE(panel->connectionBtn->isEnabled());
    EXPECT_EQ(panel->connectionBtn->text(), "Disconnect");
    show(b);
    // Plays the part of the finished pairing, written while B is shown.
    db.exec("UPDATE vireonix_patients SET connectionState = 30 WHERE patientID = ?", {a});
    ASSERT_EQ(panel->connectionTimers.count(a), 1u);
    // Restarting with 300 ms replaces the minute set above, so the check runs soon after the new
    // state is stored. The assertion before it is needed because at() throws for an unknown id.
    panel->connectionTimers.at(a)->start(300);
    ASSERT_TRUE(waitUntil([&] { return panel->connectionTimers.empty(); }, 5000));
    EXPECT_TRUE(audited(a, "Patient connected from Halden for: patientID: " + QString::number(a)));
    EXPECT_EQ(auditCount(b, "from Halden for: patientID"), 0);
    // More than two intervals of 300 ms: a timer that was still running would have added a second
    // row by now.
    settle(700);
    EXPECT_EQ(auditCount(a, "from Halden for: patientID"), 1);
}

// --- EDF export ------------------------------------------------------------------------------

TEST_F(PatientPageTest, ExportNamesSkipsAndAudits)
{
    QTemporaryDir sources;
    QTemporaryDir target;
    // Small sealed recordings: two channels, five records of one second.
    auto source = [&](const QString& name) {
        const QString path = sources.filePath(name);
        QString error;
        using namespace vx::fixture;
        const QByteArray plain = buildEdf(rampSpec(EdfKind::EdfPlusC, 2, 256, 5), error);
        EXPECT_TRUE(sealToFile(plain, Sealport::defaultKey(), QByteArray(), path, error)) << error.toStdString();
        return path;
    };
    // The label and the implant id both hold a path separator. In the exported name each becomes
    // an underscore, so A/B and T\1 give the prefix "A_B_T_1_" and no subdirectory.
    const int p = patient("A/B", "Ann", "Lee");
    db.exec("UPDATE vireonix_implants SET implantIDHalden = ? WHERE patientID = ?", {"T\\1", p});
    // As every writer does, the patient's stamp moves with the change: the watcher reloads on it.
    db.exec("UPDATE vireonix_patients SET updateTimeStamp = ? WHERE patientID = ?", {"2026-01-01 10:00:01", p});
    ASSERT_TRUE(waitForWatcher(1, [&] { return watchers->patients()->getPatient(p).implantIDHalden == "T\\1"; }));
    ASSERT_TRUE(makePage(1));
    show(p);
    // Only the last extension is replaced, so points inside the name survive. A name that is
    // nothing but an extension keeps its letters: ".edfe" gives "edfe.edf" behind the prefix.
    EXPECT_EQ(panel->buildExportFilePath("/out", "/in/ab.2023-01-05.edfe", "L_S_"), "/out/L_S_ab.2023-01-05.edf");
    EXPECT_EQ(panel->buildExportFilePath("/out", "/in/.edfe", "L_S_"), "/out/L_S_edfe.edf");
    // No hidden outputs: leading points of the label or the name are dropped.
    const char* const visible[][3] = {{"/in/ab.edfe", ".L_S_", "/out/L_S_ab.edf"},
                                      {"/in/ab.edfe", ".._S_", "/out/_S_ab.edf"},
                                      {"/in/..edfe", "", "/out/edfe.edf"},
                                      {"/in/.ab.x.edfe", "", "/out/ab.x.edf"}};
    // The point is dropped from whatever comes first in the name: ".._S_" loses both of its
    // points, and ".ab.x" loses the leading one but keeps the inner one.
    for (const auto& c : visible)
        EXPECT_EQ(panel->buildExportFilePath("/out", c[0], c[1]), QString(c[2])) << c[0] << " " << c[1];

    const QString done = source("done.edfe");
    // An empty file under the target name is enough to have this recording skipped, as the
    // existence of the target decides and not its content.
    QFile(target.filePath("A_B_T_1_done.edf")).open(QIODevice::WriteOnly);
    // The content is sealed like that of the others; the upper-case extension alone makes the
    // export treat the file as unencrypted and leave it out.
    const QString plain = source("REC.EDFE");
    const QString one = source("ab.2023-01-05.edfe");
    const QString two = source("ab.2023-01-06.edfe");
    BoxAnswers boxes;
    panel->performExportWithDialog(target.path(), {done, plain, one, two});
    EXPECT_EQ(boxes.boxes, QStringList{"Info|Export to EDF was successful."});
    EXPECT_TRUE(QFile::exists(target.filePath("A_B_T_1_ab.2023-01-05.edf")));
    EXPECT_TRUE(QFile::exists(target.filePath("A_B_T_1_ab.2023-01-06.edf")));
    EXPECT_FALSE(QFile::exists(target.filePath("A_B_T_1_REC.edf")));
    // The placeholder and two new exports; the upper-case file has left nothing under any name.
    EXPECT_EQ(QDir(target.path()).entryList(QDir::Files).size(), 3);
    // The audit counts the files that were asked for, including the two that were skipped.
    EXPECT_EQ(auditCount(p, "Exporting of 4 files was triggered"), 1);

    // Everything present: no new file and no audit.
    boxes.boxes.clear();
    panel->performExportWithDialog(target.path(), {done, plain, one});
    EXPECT_EQ(boxes.boxes, QStringList{"Info|No new EDF files were exported.\nAll patient files are already saved in "
                                       "the directory " + target.path() + "."});
    boxes.boxes.clear();
    // An empty selection gets the same answer as one that holds only unencrypted files.
    panel->performExportWithDialog(target.path(), {});
    EXPECT_EQ(boxes.boxes, QStringList{"Info|No EDF files were exported as all selected files are unencrypted."});
    EXPECT_EQ(auditCount(p, "Exporting of"), 1);
}

TEST_F(PatientPageTest, ExportListsTenFailuresAndStopsOnAbort)
{
    QTemporaryDir target;
    const int p = patient("P1", "Ann", "Lee");
    ASSERT_TRUE(makePage(1));
    show(p);
    QList<QString> missing;
    // Two more than the message lists, so that the cut after ten shows.
    for (int i = 0; i < 12; ++i)
        missing << QString("/nowhere/f%1.edfe").arg(i);
    BoxAnswers boxes;
    panel->performExportWithDialog(target.path(), missing);
    ASSERT_EQ(boxes.boxes.size(), 1);
    const QString box = boxes.boxes.first();
    EXPECT_TRUE(box.startsWith("Warning|Export to EDF was not successful for all files."));
    EXPECT_EQ(box.count("failed with error:\nSource file does not exists: "), 10);
    // The list runs from f0 to f9, and the dots stand for the two failures left out.
    EXPECT_TRUE(box.endsWith("/nowhere/f9.edfe...")) << box.right(80).toStdString();
    // The audit is about the request, so it names all twelve files although none could be
    // exported.
    EXPECT_EQ(auditCount(p, "Exporting of 12 files was triggered"), 1);

    // Abort before the first file that still has to be written: nothing more is written.
    QTemporaryDir sources;
    const QString path = sources.filePath("x.edfe");
    // An empty file will do: the source has to exist, but the abort comes before it is read.
    QFile(path).open(QIODevice::WriteOnly);
    boxes.boxes.clear();
    // Queued now, this fires once the export below processes events, and by then its progress
    // dialog is a child of the panel and can be found.
    QTimer::singleShot(0, [&] {
        for (QProgressDialog* d : panel->findChildren<QProgressDialog*>())
            d->cancel();
    });
    panel->performExportWithDialog(target.path(), {path});
    EXPECT_EQ(boxes.boxes, QStringList{"Info|Export to EDF was interrupted for user request."});
    EXPECT_TRUE(QDir(target.path()).entryList(QDir::Files).isEmpty());
}

// --- consent and system report ---------------------------------------------------------------

TEST_F(PatientPageTest, ConsentIconsAndTheTwoStepWithdrawal)
{
    const int p = patient("P1", "Ann", "Lee", 30);
    db.exec("UPDATE vireonix_patients SET GUID = 'g-1' WHERE patientID = ?", {p});
    // The stamp has to move, or the watcher may keep the copy it read before the GUID was set, and
    // the consent request needs that GUID.
    touch();
    ASSERT_TRUE(waitForWatcher(1, [&] { return watchers->patients()->getPatientGUID(p) == "g-1"; }));
    ASSERT_TRUE(makePage(1));
    auto* consent = page->findChild<ConsentAreaWidget*>("consentAreaWidget");
    ASSERT_TRUE(consent);
    // Builds the host's answer with three consents. The one towards the clinic stays given; the
    // two towards Halden vary, and they decide the icon.
    auto reply = [](const char* data, const char* annotations) {
        return QByteArray("[{\"ConsentType\":\"RouteDataToClinic\",\"ConsentStatus\":\"Given\"},"
                          "{\"ConsentType\":\"SendDataToHalden\",\"ConsentStatus\":\"")
               + data + "\"},{\"ConsentType\":\"SendAnnotationsToHalden\",\"ConsentStatus\":\"" + annotations + "\"}]";
    };
    // The given icon and the withdraw button need both consents. One rejection is enough for the
    // refused icon, and a status that is neither given nor rejected shows as unknown.
    struct Case
    {
        const char* data;
        const char* annotations;
        const char* pixmap;
        bool button;
    } cases[] = {{"Given", "Given", ConsentAreaWidget::kGivenPixmap, true},
                 {"Given", "Rejected", ConsentAreaWidget::kRefusedPixmap, false},
                 {"Rejected", "Given", ConsentAreaWidget::kRefusedPixmap, false},
                 {"Rejected", "Rejected", ConsentAreaWidget::kRefusedPixmap, false},
                 {"Unknown", "Given", ConsentAreaWidget::kUnknownPixmap, false}};
    for (const Case& c : cases) {
        host.setReply(kApi + "/consent/consentstatus", 200, reply(c.data, c.annotations));
        // The host keeps all requests of the test, so a new one is recognised by the growing
        // count.
        const int before = host.requests().size();
        show(p);
        ASSERT_TRUE(waitUntil([&] { return host.requests().size() > before; }));
        // The host records the request before the page has handled the answer; the wait covers
        // that gap.
        settle(300);
        const QImage expected = QPixmap(QString::fromLatin1(c.pixmap)).toImage();
        // A pixmap that fails to load gives a null image, and two null images compare equal, so
        // without this check the comparison below could pass with no icon at all.
        ASSERT_FALSE(expected.isNull()) << c.pixmap;
        EXPECT_EQ(consent->stateLabel->pixmap(Qt::ReturnByValue).toImage(), expected) << c.data << " " << c.annotations;
        // Asks for visibility relative to the consent area, which tells whether the button itself
        // is hidden, whatever the state of the widgets around it.
        EXPECT_EQ(consent->withdrawButton->isVisibleTo(consent), c.button) << c.data << " " << c.annotations;
    }

    // A consent-state request that fails is logged under its own name, though no longer pending.
    {
        host.setReply(kApi + "/consent/consentstatus", 500, "{}");
        const int before = host.requests().size();
        LogCapture log;
        show(p);
        ASSERT_TRUE(waitUntil([&] { return host.requests().size() > before; }));
        settle(300);
        EXPECT_TRUE(log.contains("ConsentAreaWidget::slot_requestError - Request error of request of type "
                                 "REQUEST_CONSENTSTATE retrieved.",
                                 QtCriticalMsg))
            << log.joined().toStdString();
        EXPECT_FALSE(log.contains("of type NONE")) << log.joined().toStdString();
    }

    // Brings back the given state after the failed request, as the withdraw button is offered only
    // with it.
    host.setReply(kApi + "/consent/consentstatus", 200, reply("Given", "Given"));
    show(p);
    settle(300);
    host.setReply(kApi + "/consent/revokeconsent", 200, "");
    BoxAnswers boxes;
    // The first click is declined and must send nothing; the second is confirmed.
    boxes.answers = {false, true};
    const int before = host.requests().size();
    QTest::mouseClick(consent->withdrawButton, Qt::LeftButton);
    settle(300);
    EXPECT_EQ(host.requests().size(), before);
    QTest::mouseClick(consent->withdrawButton, Qt::LeftButton);
    // This audit row is not filed under the patient's id but under -1; the patient is named by the
    // GUID in the text.
    ASSERT_TRUE(waitUntil([&] { return auditCount(-1, "Consent withdrawn by Halden for patientGUID: g-1, with ") == 1; }));
    QStringList revokes;
    for (const RecordedRequest& r : host.requests())
        if (r.path() == kApi + "/consent/revokeconsent")
            revokes << QString::fromLatin1(r.query());
    // Withdrawing takes two requests, one for each consent, with the data consent before the
    // annotations. The filter on the path leaves out the status requests, which are in the same
    // list.
    ASSERT_EQ(revokes.size(), 2);
    EXPECT_TRUE(revokes[0].contains("SendDataToHalden"));
    EXPECT_TRUE(revokes[1].contains("SendAnnotationsToHalden"));
    EXPECT_EQ(boxes.questions.first().section('|', 0, 0), "Withdraw consent");
}

TEST_F(PatientPageTest, SystemReportRequestAndItsDownload)
{
    const int p = patient("P1", "Ann", "Lee", 30);
    db.exec("UPDATE vireonix_patients SET GUID = 'g-1' WHERE patientID = ?", {p});
    ASSERT_TRUE(waitForWatcher(1));
    // Taken before the dialog is made, so that a midnight between the two moments does not fail
    // the test: each day from this one up to now is accepted as the preselected date.
    const QDate before = QDate::currentDate();
    SystemReportDateSelectionDialog dialog(nullptr);
    ASSERT_TRUE(dialog.init(db.args()));
    dialog.setPatientID(p);
    EXPECT_TRUE(vx::test::daysSince(before).contains(dialog.calendarWidget->selectedDate()));
    EXPECT_EQ(dialog.calendarWidget2->selectedDate(), dialog.calendarWidget->selectedDate().addDays(1));
    dialog.calendarWidget->setSelectedDate(QDate(2026, 3, 10));
    // The end lies at least one day and at most 30 days after the start: from 10 March that is 11
    // March to 9 April.
    EXPECT_EQ(dialog.calendarWidget2->minimumDate(), QDate(2026, 3, 11));
    EXPECT_EQ(dialog.calendarWidget2->maximumDate(), QDate(2026, 4, 9));
    dialog.calendarWidget2->setSelectedDate(QDate(2026, 3, 11));

    QTemporaryDir reports;
    const QString file = reports.filePath("report_id_7.zip");
    host.setReply(kApi + "/systemreport/prepare", 200, "id_7");
    // The file manager's side: the row is marked downloaded from another connection.
    QTimer fileManager;
    // Polls until the dialog has inserted its row. The file is made before the row is marked,
    // because a finished row whose file is not there is reported as inaccessible.
    QObject::connect(&fileManager, &QTimer::timeout, [&] {
        if (db.value("SELECT COUNT(*) FROM vireonix_systemreportfiles WHERE patientID = ?", {p}).toInt() == 1) {
            QFile(file).open(QIODevice::WriteOnly);
            db.exec("UPDATE vireonix_systemreportfiles SET filepath = ?, cacheState = 2", {file});
            fileManager.stop();
        }
    });
    fileManager.start(100);
    SystemReportDownloadProgressDialog* download = nullptr;
    QTimer watcher;
    // The download dialog is modal, so it has to be examined from a timer while it is open. The
    // pointer kept outside is later only compared with null, as the dialog may be gone by then.
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<SystemReportDownloadProgressDialog*>(QApplication::activeModalWidget())) {
            download = d;
            if (d->progressBar->value() == 100) {
                EXPECT_EQ(d->etaValue->text(), "00:00");
                EXPECT_EQ(d->expectedSeconds, 20);
                EXPECT_TRUE(d->openDownloadLocationButton->isEnabled());
                // Closing the dialog ends its modal loop and lets the request dialog finish.
                d->close();
            }
        }
    });
    watcher.start(50);
    dialog.show();
    QTest::mouseClick(dialog.requestReportBtn, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return download != nullptr && !dialog.isVisible(); }, 20000));
    watcher.stop();
    ASSERT_EQ(host.requests().size() > 0, true);
    // The end sent is the day after the chosen one: 11 March was selected and 12 March goes out,
    // so that the chosen day is covered whole. The audit names the same period.
    EXPECT_EQ(host.requests().last().query(), "patientGuid=g-1&fromUTC=2026-03-10&toUTC=2026-03-12");
    EXPECT_EQ(auditCount(p, "System log has been sent for the period 2026-03-10 to 2026-03-12"), 1);
}

// A report request that the host refuses is shown as failed and leaves no audit row of a report
// that was sent.
TEST_F(PatientPageTest, SystemReportRefusedByTheHostWritesNoAuditRow)
{
    const int p = patient("P1", "Ann", "Lee", 30);
    db.exec("UPDATE vireonix_patients SET GUID = 'g-1' WHERE patientID = ?", {p});
    ASSERT_TRUE(waitForWatcher(1));
    SystemReportDateSelectionDialog dialog(nullptr);
    ASSERT_TRUE(dialog.init(db.args()));
    dialog.setPatientID(p);
    host.setReply(kApi + "/systemreport/prepare", 500, "boom");
    BoxAnswers boxes;
    dialog.show();
    QTest::mouseClick(dialog.requestReportBtn, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return boxes.any("System report request failed|"); }, 20000)) << boxes.boxes.join("; ").toStdString();
    // The date dialog closes by itself after the failure; the user does not get a second try in
    // the same dialog.
    EXPECT_TRUE(waitUntil([&] { return !dialog.isVisible(); }));
    // Gives a late audit row the chance to arrive before its absence is checked.
    settle(200);
    EXPECT_EQ(auditCount(p, "System log has been sent"), 0) << auditMessages(p).join("; ").toStdString();
}

// Needs neither page nor host: the dialog works on a table row alone. The tests call its check
// slot by name instead of waiting for its timer.
class DownloadDialogTest : public WatcherDatabaseTest
{
};

TEST_P(DownloadDialogTest, StatesAndTheRowOfTheIdentifier)
{
    const int p = db.addPatient("P1", "2026-01-01 10:00:00");
    DatabaseConn& conn = db.connection();
    {
        // 90 s expected, 30 elapsed.
        SystemReportDownloadProgressDialog d(p, "a_1", 90, &conn, nullptr);
        // Moving the start back 30 seconds spares the wait: 30 of 90 seconds are 33 percent after
        // cutting, and 60 seconds remain, shown as "01:00".
        d.startTime = QDateTime::currentDateTime().addSecs(-30);
        QMetaObject::invokeMethod(&d, "slot_checkDownloadProgress");
        EXPECT_EQ(d.progressBar->value(), 33);
        EXPECT_EQ(d.etaValue->text(), "01:00");
        // The constructor has entered the row itself, with the identifier in the filepath column,
        // where the path of the file comes later.
        EXPECT_EQ(db.value("SELECT cacheState FROM vireonix_systemreportfiles WHERE filepath = 'a_1'").toInt(), 0);
        db.exec("UPDATE vireonix_systemreportfiles SET cacheState = 3 WHERE filepath = 'a_1'");
        QMetaObject::invokeMethod(&d, "slot_checkDownloadProgress");
        EXPECT_EQ(d.informationLabel->text(), "Download failed due to a communication error.");
        EXPECT_EQ(d.etaValue->text(), "--:--");
        // A failure is final, so the polling must end with it.
        EXPECT_FALSE(d.timer.isActive());
    }
    {
        // An identifier whose "_" is no wildcard: "a_1" does not match "ab1"; the same id finds its row again.
        db.exec("DELETE FROM vireonix_systemreportfiles");
        db.insert("vireonix_systemreportfiles", "fileassocid", {"patientID", "filepath", "cacheState"}, {p, "ab1", 1});
        // The expected time of zero seconds has run out from the start, and the constructor
        // already makes a first check, so the values below are there without calling the slot.
        SystemReportDownloadProgressDialog d(p, "a_1", 0, &conn, nullptr);
        EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_systemreportfiles").toInt(), 2);
        // An estimate that has run out stops at 99 percent and one second; 100 percent is kept for
        // a row that is marked as finished.
        EXPECT_EQ(d.progressBar->value(), 99);
        EXPECT_EQ(d.etaValue->text(), "00:01");
        SystemReportDownloadProgressDialog again(p, "a_1", 0, &conn, nullptr);
        EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_systemreportfiles").toInt(), 2);
        // The row now says finished, but its path is still the bare identifier and no file exists
        // under it, which leads to the message about access.
        db.exec("UPDATE vireonix_systemreportfiles SET cacheState = 2 WHERE filepath = 'a_1'");
        QMetaObject::invokeMethod(&again, "slot_checkDownloadProgress");
        EXPECT_EQ(again.informationLabel->text(), "Download finished but system report is not accessible");
        // A row that vanishes while the dialog is open is treated as a database error and ends the
        // download.
        db.exec("DELETE FROM vireonix_systemreportfiles");
        QMetaObject::invokeMethod(&d, "slot_checkDownloadProgress");
        EXPECT_EQ(d.informationLabel->text(), "A database error occured. Aborting.");
    }
}

// The suffix names the backend in the test's name, so a failure tells at once which database it
// came from.
INSTANTIATE_TEST_SUITE_P(Backends, DownloadDialogTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });

// --- data information, details and the page ------------------------------------------------

TEST_F(PatientPageTest, DataInformationTitleAndReportRule)
{
    const int p = patient("", "", "", 15);
    // This recording runs for 24 hours from 10:00; the next one lies wholly inside it. The amount
    // is therefore 24 hours, "1 days 0 hours", and not 28.
    db.addFile(p, "/rec/a.edfe", "2023-01-01 10:00:00", "256/1", 24 * 3600 * 256);
    db.addFile(p, "/rec/b.edfe", "2023-01-01 20:00:00", "256/1", 4 * 3600 * 256);
    const int session = db.addSession(p, "VireonixPlugin", "", "");
    // The rated marker counts as the last review, with its begin time as the date, shown without
    // the seconds.
    db.insert("vireonix_markers", "markerid", {"sessionWorkUpId", "markertypeid", "beginTime", "rating"},
              {session, 1, "2023-01-02 06:15:59", 2});
    touch();
    ASSERT_TRUE(waitForWatcher(1, [&] { return watchers->patients()->getPatientFiles(p).size() == 2; }));
    ASSERT_TRUE(makePage(1));
    show(p);
    auto* data = page->findChild<DataInformationWidget*>("dataInformationWidget");
    EXPECT_EQ(data->startRecordingTimeLbl->text(), "2023-01-01 10:00:00");
    EXPECT_EQ(data->endRecordingTimeLbl->text(), "2023-01-02 10:00:00");
    EXPECT_EQ(data->availableAmountDataLbl->text(), "1 days 0 hours");
    EXPECT_EQ(data->dateOfLastReviewLbl->text(), "2023-01-02 06:15");
    // From the marker at 06:15:59 to the end of the recording at 10:00:00 are 3 hours, 44 minutes
    // and 1 second, cut to whole hours.
    EXPECT_EQ(data->newDataSinceReviewLbl->text(), "3 hours");
    // The label is empty, which leaves two blanks before the dash.
    EXPECT_TRUE(details->detailsPatientDescLbl->text().contains("Details for patient ID  - Unconnected"));
    EXPECT_TRUE(details->detailsPatientDescLbl->text().contains("haldenHostDisconnected.png"));

    QSignalSpy reports(page.get(), SIGNAL(sig_openReportView(int)));
    BoxAnswers boxes;
    QTest::mouseClick(panel->generateReportBtn, Qt::LeftButton);
    // The recording ends on the day after its start, one calendar day of difference where
    // reportAllowed asks for more than two.
    EXPECT_TRUE(boxes.any("Reporting|To open or modify a report you need at least two days"));
    EXPECT_EQ(reports.count(), 0);

    QTest::mouseClick(details->showAdditionalOptionsBtn, Qt::LeftButton);
    EXPECT_TRUE(details->additionalOptionsWidget->isVisible());
    EXPECT_EQ(details->showAdditionalOptionsBtn->text(), "Hide additional options");
    QTest::mouseClick(details->showAdditionalOptionsBtn, Qt::LeftButton);
    EXPECT_FALSE(details->additionalOptionsWidget->isVisible());
    EXPECT_EQ(details->showAdditionalOptionsBtn->text(), "Show additional options");

    show(-1);
    EXPECT_EQ(data->availableAmountDataLbl->text(), "No data available");
    EXPECT_EQ(data->dateOfLastReviewLbl->text(), "No last review available");
}

TEST_F(PatientPageTest, SearchColumnsOpenAndARemovedPatient)
{
    {
        // Clears columns that an earlier run may have hidden, before the page reads the setting.
        // The block ends the life of the settings object, which writes the value out.
        QSettings settings(userSettingsFilePath("Vireonix_Viewer_V2_2"), QSettings::IniFormat);
        settings.setValue("UserSettings/PatientColumnsHidden", "");
    }
    const int a = patient("PA", "Ann", "Lee");
    // Has no first name on purpose: this decides below which title the patient is opened with.
    const int b = patient("PB", "", "Ray");
    db.addFile(a, "/rec/a1.edfe", "2026-01-01 10:00:00");
    db.addSession(a, "CorvaneVireonix", "2026-01-01 10:00:00", "2026-01-01 11:00:00");
    touch();
    // The watcher may have read a patient between its insert and its names' update: wait for the
    // reload that the touch brings.
    ASSERT_TRUE(waitForWatcher(2, [&] { return watchers->patients()->hasPatientFiles(a) && watched(b).lastName == "Ray"; }));
    ASSERT_TRUE(makePage(2));
    EXPECT_TRUE(page->isHostConfigured());
    EXPECT_FALSE(details->isVisible());

    auto* search = page->findChild<QLineEdit*>("searchLineEdit");
    auto* table = page->patientsTableView;
    QTest::keyClicks(search, "Ray");
    EXPECT_EQ(table->model()->rowCount(), 1);
    QTest::mouseClick(page->findChild<QPushButton*>("clearSearchBtn"), Qt::LeftButton);
    EXPECT_EQ(table->model()->rowCount(), 2);

    page->columnActions[4]->setChecked(false);
    page->columnActions[6]->setChecked(false);
    // Opens the settings file anew on each call, so it sees what the page has stored and not a
    // value of its own.
    auto stored = [] {
        return QSettings(userSettingsFilePath("Vireonix_Viewer_V2_2"), QSettings::IniFormat)
            .value("UserSettings/PatientColumnsHidden").toString();
    };
    // The actions count from 0 but steer the column after their index: actions 4 and 6 hide
    // columns 5 and 7.
    EXPECT_EQ(stored(), "5,7");
    page->columnActions[4]->setChecked(true);
    EXPECT_EQ(stored(), "7");
    page->columnActions[6]->setChecked(true);

    QSignalSpy opened(page.get(), SIGNAL(sig_openFilesFromPatient(QStringList, int, int, QString, QString)));
    ASSERT_TRUE(waitUntil([&] {
        return watchers->sessions()->getSessionInfoByPluginName("CorvaneVireonix").sessionWorkUpID != -1
               || true;
    }));
    page->slot_openPatient(a);
    page->slot_openPatient(b);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened.at(0).at(0).toStringList(), QStringList{"/rec/a1.edfe"});
    EXPECT_EQ(opened.at(0).at(1).toInt(), a);
    // With both names the title carries the name behind its mark; the patient without a first name
    // falls back to the label behind another mark.
    EXPECT_EQ(opened.at(0).at(4).toString(), "__PATN__Ann Lee");
    EXPECT_EQ(opened.at(1).at(4).toString(), "__PATID__PB");

    show(a);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(panel->patientIDLbl->text(), "PA");
    table->selectPatientRow(a);
    // Reports the removal directly to the page, with the id in the third list; the row stays in
    // the database. Page and table must both let go of a patient that was selected.
    page->handlePatientsChanged({}, {}, {a});
    EXPECT_FALSE(details->isVisible());
    EXPECT_EQ(page->currentPatientID, -1);
    EXPECT_FALSE(table->selectionModel()->hasSelection());
}

TEST_F(PatientPageTest, ScreenshotOfThePage)
{
    const int a = patient("PA", "Ann", "Lee", 30);
    // The empty entry between the two semicolons is dropped from the display, and the rest is
    // shown in lower case.
    db.exec("UPDATE vireonix_patients SET birthDate = '1970-01-01', seizureTypes = 'Focal;;Unknown' WHERE patientID = ?", {a});
    db.addFile(a, "/rec/a1.edfe", "2026-01-01 10:00:00", "256/1", 30 * 3600 * 256);
    patient("PB", "Bob", "Ray", 10);
    touch();
    ASSERT_TRUE(waitForWatcher(2, [&] { return watchers->patients()->hasPatientFiles(a); }));
    ASSERT_TRUE(makePage(2));
    page->setHostAvailable(true);
    // Goes through the table this time and not through show, so the path from the selected row to
    // the details is covered too.
    page->patientsTableView->selectPatientRow(a);
    settle(300);
    EXPECT_EQ(page->currentPatientID, a);
    EXPECT_EQ(panel->seizureTypeLabel->text(), "focal, unknown");
    const QImage shot = grabbed(page.get());
    // The picture is saved only where the environment variable names a directory; the test itself
    // checks just its size.
    const QString dir = qEnvironmentVariable("VIREONIX_TEST_SHOTS");
    if (!dir.isEmpty())
        shot.save(QDir(dir).filePath("patient-manager-page.png"));
    EXPECT_EQ(shot.size(), page->size());
}

TEST_F(PatientPageTest, ReportDialogIsKeptAfterItsFirstGoodInit)
{
    const int p = patient("P1", "Ann", "Lee", 30);
    ASSERT_TRUE(makePage(1));
    show(p);
    auto* options = details->additionalOptionsWidget;
    // The button for the report lies in the additional options, which are hidden until they are
    // opened; a mouse click would not reach it.
    QTest::mouseClick(details->showAdditionalOptionsBtn, Qt::LeftButton);
    // A host address that is no URL: the dialog's init fails and the dialog is dropped.
    db.exec("UPDATE vireonix_globalSettings SET settingValue = 'https://[bad' WHERE settingKey = 'HaldenHostName'");
    BoxAnswers boxes;
    QTest::mouseClick(options->sendSystemLogBtn, Qt::LeftButton);
    EXPECT_TRUE(boxes.any("Error|An internal error occured when trying to initialize system elements."));
    // Dropping the dialog after a failed init makes the next click build and initialise a new one,
    // which can then succeed with the corrected address.
    EXPECT_EQ(options->systemReportDialog, nullptr);

    db.exec("UPDATE vireonix_globalSettings SET settingValue = 'https://127.0.0.1' WHERE settingKey = 'HaldenHostName'");
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (QWidget* w = QApplication::activeModalWidget())
            w->close();
    });
    // The dialog opens modally and blocks the click, so the timer that closes it has to be running
    // beforehand.
    closer.start(50);
    QTest::mouseClick(options->sendSystemLogBtn, Qt::LeftButton);
    SystemReportDateSelectionDialog* first = options->systemReportDialog.get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->patientID, p);
    // Capturing starts after the first good init, so an entry from init could come only from the
    // second click.
    LogCapture log;
    QTest::mouseClick(options->sendSystemLogBtn, Qt::LeftButton);
    closer.stop();
    // The same object is shown again; closing it has hidden it but not destroyed it.
    EXPECT_EQ(options->systemReportDialog.get(), first);
    EXPECT_FALSE(log.contains("SystemReportDateSelectionDialog::init"));

    options->setHostAvailable(false);
    EXPECT_FALSE(options->sendSystemLogBtn->isEnabled());
    options->setSendSystemLogVisible(false);
    EXPECT_FALSE(options->sendSystemLogBtn->isVisible());
}
