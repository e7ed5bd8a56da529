// The texts and periods, patient and statistics blocks in the form's report page, over the
// real watchers on both back ends, driven by QTest.

#include "ReportFormFixture.h"

#include <testsupport/DaysSince.h>

#include <cmath>

using namespace vx::test;

namespace {

// Adds nothing to the fixture but a suite name of its own; the parameter is the back end, so each
// TEST_P below runs once per database. In the lists that row(id) returns, 0 to 3 are the periods
// (reference begin and end, current begin and end), 4 is reportedBy, 5 the indication, 6 the
// summary and 8 the clinical comments.
class ReportBlocksTest : public ReportFormTest
{
};

TEST_P(ReportBlocksTest, FirstOpenCreatesTheRowWithDefaultPeriods)
{
    const int p = tenDayPatient();
    // A rate of zero gives no length, and the date lies inside the ten days, so this file must not
    // move the default periods.
    db.addFile(p, folder.filePath("norate.edf"), "2024-03-05 10:00:00", "0/1", 100); // ends at its start
    ReportEditWidget* edit = openEdit(p);
    // The spy has to exist before refreshView, because the signal comes during that call.
    QSignalSpy spy(edit, &ReportEditWidget::sig_refreshView);
    ASSERT_TRUE(edit->refreshView(p));
    ASSERT_EQ(spy.size(), 1);
    const QList<QVariant> args = spy.takeFirst();
    const int id = args[1].toInt();
    EXPECT_EQ(args[0].toInt(), p);
    EXPECT_GT(id, 0);
    // sig_refreshView carries patient id, report id, the four period dates in the order of the
    // row, and a force flag. The recording touches 1 to 11 March: the defaults split these days
    // into 1 to 6 and 7 to 11, without a shared day or a gap.
    EXPECT_EQ(args.mid(2, 4), (QList<QVariant>{D(3, 1), D(3, 6), D(3, 7), D(3, 11)}));
    EXPECT_TRUE(args[6].toBool());
    EXPECT_EQ(row(id), (QStringList{"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11", "", "", "", "", ""}));
    EXPECT_EQ(date("reportRefPeriodBeginDateEdit")->minimumDate(), D(3, 1));
    // The reference end may go no further than the day before the current end, 11 March here, so
    // that at least one day is left for the current period.
    EXPECT_EQ(date("reportRefPeriodEndDateEdit")->maximumDate(), D(3, 10));
    EXPECT_EQ(date("reportCurrentPeriodEndDateEdit")->maximumDate(), D(3, 11));
    EXPECT_EQ(date("reportCurrentPeriodBeginDateEdit")->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_TRUE(label("reportRefPeriodDescLbl")->styleSheet().contains("#003b6d; font-weight: bold;"));
    EXPECT_TRUE(label("reportCurrPeriodDescLbl")->styleSheet().contains("#05bfcd"));
    QString first, last;
    edit->getPatientName(first, last);
    EXPECT_EQ(first + "|" + last, "First A|Last A");

    // Opened again, the stored row is read: one row per patient.
    ASSERT_TRUE(edit->refreshView(p));
    // A second insert instead of a read would give a count of 2.
    EXPECT_EQ(db.value("SELECT COUNT(*) FROM vireonix_Reports WHERE patientID = ?", {p}).toInt(), 1);
}

TEST_P(ReportBlocksTest, StoredTextsShowAsPlainTextAndWritesFollowTheStoreRules)
{
    const int p = tenDayPatient();
    // The periods differ from the defaults on purpose, so that keeping them can be told from
    // resetting them, and the indication holds markup that must come through as typed characters.
    const int id = db.insert("vireonix_Reports", "reportID",
                             {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin",
                              "currentPeriodEnd", "reportedBy", "indicationForTesting", "summaryOfFinding",
                              "diagnosticSignificance", "clinicalComments"},
                             {p, "2024-03-02", "2024-03-04", "2024-03-05", "2024-03-09", "Dr. B", "<b>x</b>", "abcd", "s",
                              "c"});
    ReportEditWidget* edit = openEdit(p);
    ASSERT_TRUE(edit->refreshView(p));
    EXPECT_EQ(edit->getIndicationForTesting(), "<b>x</b>");
    EXPECT_EQ(edit->getReportedBy(), "Dr. B");
    EXPECT_EQ(periods(id), (QStringList{"2024-03-02", "2024-03-04", "2024-03-05", "2024-03-09"}));
    EXPECT_EQ(row(id)[5], "<b>x</b>") << "a save keeps the text as it was typed";

    // Leaving an unchanged text writes nothing; a changed one writes the row.
    db.exec("UPDATE vireonix_Reports SET reportedBy = 'outside' WHERE reportID = ?", {id});
    auto* indication = window.findChild<ReportTextEdit*>("indicationForTestingTextEdit");
    auto* clinical = window.findChild<ReportTextEdit*>("clinicalCommentTextEdit");
    // The indication has to hold the focus before it can lose it. Events are processed after each
    // step so that the focus changes are delivered before the row is read.
    indication->setFocus();
    QApplication::processEvents();
    clinical->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(row(id)[4], "outside");
    // With the cursor at the end the typed text is appended, "c" becoming "c more". Moving the
    // focus away then triggers the write.
    clinical->moveCursor(QTextCursor::End);
    QTest::keyClicks(clinical, " more");
    indication->setFocus();
    QApplication::processEvents();
    // Only the clinical comment was edited, yet reportedBy is replaced too: a write takes the
    // fields together, not just the changed one.
    EXPECT_EQ(row(id)[4], "Dr. B");
    EXPECT_EQ(row(id)[8], "c more");

    // Return in the reported-by line writes even without a change.
    db.exec("UPDATE vireonix_Reports SET reportedBy = 'outside' WHERE reportID = ?", {id});
    auto* line = window.findChild<QLineEdit*>("reportedByLineEdit");
    line->setFocus();
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(row(id)[4], "Dr. B");

    // Paste takes the plain text only.
    QMimeData mime;
    // The clipboard data offers both forms with different texts, so the result shows which one was
    // taken.
    mime.setHtml("<b>bold</b>");
    mime.setText("plain");
    // insertFromMimeData is protected in QTextEdit; the call goes through PasteProbe to reach it
    // without the system clipboard.
    static_cast<PasteProbe*>(indication)->insertFromMimeData(&mime);
    EXPECT_TRUE(indication->toPlainText().contains("plain"));
    EXPECT_FALSE(indication->toHtml().contains("font-weight:600")) << indication->toHtml().toStdString();

    // Paste from comment: nothing without a comment, at the summary's cursor with one.
    auto* summary = window.findChild<ReportTextEdit*>("summarayFindingsTextEdit");
    auto* button = window.findChild<QPushButton*>("copyFromVireonixPatCommentBtn");
    button->setFocus(); // the changed field writes as it loses the focus
    QApplication::processEvents();
    // This comes after the focus change on purpose. The pasted text was still unsaved, and its
    // write would otherwise replace the probe and look like a write by the button.
    db.exec("UPDATE vireonix_Reports SET summaryOfFinding = 'outside' WHERE reportID = ?", {id});
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(summary->toPlainText(), "abcd");
    EXPECT_EQ(row(id)[6], "outside");
    // The button looks up the comment at the click: the same form, not refreshed in between, now
    // finds one.
    db.exec("UPDATE vireonix_patients SET comment = ? WHERE patientID = ?", {"<i>C</i>", p});
    QTextCursor cursor = summary->textCursor();
    // textCursor() returns a copy, so the new position takes effect only through setTextCursor.
    // Position 2 splits "abcd" into "ab" and "cd", and the comment goes between them with its tags
    // as plain characters.
    cursor.setPosition(2);
    summary->setTextCursor(cursor);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(summary->toPlainText(), "ab<i>C</i>cd");
    EXPECT_EQ(row(id)[6], "ab<i>C</i>cd");

    // Clear: texts empty, default periods, written, announced without force.
    QSignalSpy spy(edit, &ReportEditWidget::sig_refreshView);
    edit->clearReport();
    // The stored periods, 2 to 4 and 5 to 9 March, are given up as well, not just the texts.
    EXPECT_EQ(row(id), (QStringList{"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11", "", "", "", "", ""}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_FALSE(spy.first()[6].toBool());
}

TEST_P(ReportBlocksTest, StoredPeriodsThatAreNotAllDatesGiveTheDefaults)
{
    const int p = tenDayPatient();
    const int q = tenDayPatient("B");
    // One unusable date of four is enough to drop the whole set: the empty reference end here and
    // the unparsable one below also discard the valid dates beside them, so the begin becomes 1
    // March and not the stored 2 March.
    const int idP = db.insert("vireonix_Reports", "reportID",
                              {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd"},
                              {p, "2024-03-02", "", "2024-03-05", "2024-03-09"});
    const int idQ = db.insert("vireonix_Reports", "reportID",
                              {"patientID", "referencePeriodBegin", "referencePeriodEnd", "currentPeriodBegin", "currentPeriodEnd"},
                              {q, "2024-03-02", "gestern", "2024-03-05", "2024-03-09"});
    ReportEditWidget* edit = openEdit(p);
    // openEdit is given p alone, so the files of q are waited for separately; the default periods
    // come from the recording.
    ASSERT_TRUE(waitUntil([&] { return watchers->base.patients()->hasPatientFiles(q); }));
    ASSERT_TRUE(edit->refreshView(p));
    // The defaults are not just shown but written over the stored values.
    EXPECT_EQ(periods(idP), (QStringList{"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11"}));
    ASSERT_TRUE(edit->refreshView(q));
    EXPECT_EQ(periods(idQ), (QStringList{"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11"}));
}

// Stored periods outside the recording are limited to it; those that would then run backwards
// or overlap give way to the defaults. Either way the page says so below the period fields.
TEST_P(ReportBlocksTest, StoredPeriodsOutsideTheRecordingAreLimitedOrReset)
{
    const QStringList defaults{"2024-03-01", "2024-03-06", "2024-03-07", "2024-03-11"};
    // Dates stand in the order reference begin, reference end, current begin, current end. In
    // "after the recording" each date is limited to 11 March, so the periods would share that day
    // and the defaults apply. In "around the recording" only the outer dates move, 1 February to 1
    // March and 30 April to 11 March, and the result is still in order. The other two resets lie
    // inside the recording and fail by order alone: 8 March before 3 March, and a current begin on
    // the 5th with a reference end on the 6th.
    const struct
    {
        const char* title;
        QStringList stored, shown;
        const char* note;
    } cases[] = {
        {"after the recording", {"2030-01-01", "2030-01-05", "2030-01-06", "2030-02-01"}, defaults,
         "The stored report periods did not fit the recording (2024-03-01 to 2024-03-11); the default periods are "
         "shown."},
        {"around the recording", {"2024-02-01", "2024-03-04", "2024-03-05", "2024-04-30"},
         {"2024-03-01", "2024-03-04", "2024-03-05", "2024-03-11"},
         "The stored report periods reached beyond the recording (2024-03-01 to 2024-03-11); they were limited to "
         "it."},
        {"backwards", {"2024-03-08", "2024-03-03", "2024-03-04", "2024-03-09"}, defaults,
         "The stored report periods did not fit the recording (2024-03-01 to 2024-03-11); the default periods are "
         "shown."},
        {"overlapping", {"2024-03-02", "2024-03-06", "2024-03-05", "2024-03-09"}, defaults,
         "The stored report periods did not fit the recording (2024-03-01 to 2024-03-11); the default periods are "
         "shown."},
        {"inside", {"2024-03-02", "2024-03-04", "2024-03-05", "2024-03-09"},
         {"2024-03-02", "2024-03-04", "2024-03-05", "2024-03-09"}, ""},
    };
    const int p = tenDayPatient();
    // The row exists before the form opens, so each pass below reads stored periods instead of
    // creating a row.
    const int id = db.insert("vireonix_Reports", "reportID", {"patientID"}, {p});
    ReportEditWidget* edit = openEdit(p);
    QSignalSpy spy(edit, &ReportEditWidget::sig_refreshView);
    // The cases share one form and one row. "inside" comes last, so it also shows that the note of
    // the case before is taken away again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        db.exec("UPDATE vireonix_Reports SET referencePeriodBegin = ?, referencePeriodEnd = ?, currentPeriodBegin = ?, "
                "currentPeriodEnd = ? WHERE reportID = ?",
                {c.stored[0], c.stored[1], c.stored[2], c.stored[3], id});
        ASSERT_TRUE(edit->refreshView(p));
        // The row is read after the refresh, so a correction that reached the page but not the
        // database fails here.
        EXPECT_EQ(periods(id), c.shown) << "written back as shown";
        const QList<QVariant> args = refreshArgs(spy);
        ASSERT_EQ(args.size(), 7);
        // Arguments 2 to 5 of the signal are the four dates, in the same order as the row.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(args[2 + i].toDate().toString("yyyy-MM-dd"), c.shown[i]);
        EXPECT_EQ(edit->getPeriodNote(), QString::fromLatin1(c.note));
        QLabel* note = label("reportPeriodNoteLbl");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), QString::fromLatin1(c.note));
        // The first character is the terminating zero for an empty note, so the label must be
        // visible exactly when there is a text.
        EXPECT_EQ(note->isVisible(), *c.note != 0);
    }
    // A recording within one day keeps its stored defaults without a note.
    const int d = db.addPatient("D", "2026-01-01 00:00:00");
    db.addFile(d, folder.filePath("D.edf"), "2024-05-02 08:00:00", "1/1", 3600);
    ASSERT_TRUE(waitUntil([&] { return watchers->base.patients()->hasPatientFiles(d); }));
    // The first call creates the row and the second reads it back. The stored defaults of so short
    // a recording must not be taken for periods that did not fit.
    ASSERT_TRUE(edit->refreshView(d));
    ASSERT_TRUE(edit->refreshView(d));
    EXPECT_TRUE(edit->getPeriodNote().isEmpty()) << edit->getPeriodNote().toStdString();
}

TEST_P(ReportBlocksTest, PicksAndTypedDatesMoveTheOtherPeriodAndWriteTheRow)
{
    const int p = tenDayPatient();
    ReportEditWidget* edit = openEdit(p);
    ASSERT_TRUE(edit->refreshView(p));
    int id = -1;
    // The report id can be looked up only after refreshView, which has created the row.
    ASSERT_TRUE(handler->selectReportID(p, id));
    QSignalSpy spy(edit, &ReportEditWidget::sig_refreshView);
    QDateEdit* refEnd = date("reportRefPeriodEndDateEdit");
    QDateEdit* curBegin = date("reportCurrentPeriodBeginDateEdit");
    QDateEdit* curEnd = date("reportCurrentPeriodEndDateEdit");

    // The steps build on each other, so their order matters; they start from 1 to 6 and 7 to 11
    // March. Reference end 3 pulls the current begin to 4. Current begin 6 leaves the reference
    // end at 3, with two days between. Reference end 2 pulls the current begin to 3, closing that
    // gap. Current begin 2 would share the day with the reference end, which therefore goes back
    // to 1.
    struct Step
    {
        const char* what;
        QDateEdit* field;
        QDate day;
        QStringList stored;
    } steps[] = {
        {"reference end picked: current begin follows", refEnd, D(3, 3),
         {"2024-03-01", "2024-03-03", "2024-03-04", "2024-03-11"}},
        {"current begin after the reference end: a gap stays", curBegin, D(3, 6),
         {"2024-03-01", "2024-03-03", "2024-03-06", "2024-03-11"}},
        {"reference end picked again: the gap closes", refEnd, D(3, 2),
         {"2024-03-01", "2024-03-02", "2024-03-03", "2024-03-11"}},
        {"current begin on the reference end: it moves back", curBegin, D(3, 2),
         {"2024-03-01", "2024-03-01", "2024-03-02", "2024-03-11"}},
    };
    for (const Step& s : steps) {
        spy.clear();
        pick(s.field, s.day);
        EXPECT_EQ(periods(id), s.stored) << s.what;
        // One pick gives one signal, even where a second field had to move with it.
        ASSERT_EQ(spy.size(), 1) << s.what;
        const QList<QVariant> args = spy.takeFirst();
        EXPECT_FALSE(args[6].toBool());
        // The outer dates are compared as a sample; the row has already been checked in full.
        EXPECT_EQ(args[2].toDate().toString("yyyy-MM-dd"), s.stored[0]);
        EXPECT_EQ(args[5].toDate().toString("yyyy-MM-dd"), s.stored[3]);
    }

    // A typed date runs what a pick of the field runs, once its editing ends.
    spy.clear();
    curEnd->setFocus();
    // Selecting the day section sends the typed digits there, so "08" replaces 11 and leaves month
    // and year alone.
    curEnd->setSelectedSection(QDateTimeEdit::DaySection);
    QTest::keyClicks(curEnd, "08");
    // The field already holds the new date, while the signal and the write wait for the end of
    // editing.
    EXPECT_EQ(curEnd->date(), D(3, 8));
    EXPECT_TRUE(spy.isEmpty()) << "nothing runs while the user types";
    EXPECT_EQ(periods(id)[3], "2024-03-11");
    QTest::keyClick(curEnd, Qt::Key_Return);
    EXPECT_EQ(periods(id), (QStringList{"2024-03-01", "2024-03-01", "2024-03-02", "2024-03-08"}));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.takeLast()[5].toDate(), D(3, 8));
    // The limit is recomputed as the current end less one day: 8 March gives 7 March, as 11 March
    // gave 10 before.
    EXPECT_EQ(date("reportRefPeriodEndDateEdit")->maximumDate(), D(3, 7)) << "the limits follow the typed date";
    spy.clear();
    // Return ends editing again, but the date equals the one already handled, so neither a write
    // nor a signal follows.
    QTest::keyClick(curEnd, Qt::Key_Return);
    EXPECT_TRUE(spy.isEmpty()) << "an unchanged date runs nothing";
}

TEST_P(ReportBlocksTest, FailedWritesAndMissingPartsAreReported)
{
    const int p = tenDayPatient();
    ReportEditWidget* edit = openEdit(p);
    ASSERT_TRUE(edit->refreshView(p));
    QString error;
    // The trigger makes the database refuse just those updates that set the current end to 10
    // March, so other writes still pass. The dialects need different statements: Firebird raises
    // an exception that must have been created by name, MariaDB signals an SQLSTATE. It is set up
    // after the first refreshView, which has to store its row.
    if (GetParam() == Backend::Firebird) {
        ASSERT_TRUE(db.exec("CREATE EXCEPTION vx_test_failure 'test failure'", {}, &error)) << error.toStdString();
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_test_trigger FOR vireonix_Reports BEFORE UPDATE AS BEGIN "
                            "IF (NEW.currentPeriodEnd = '2024-03-10') THEN EXCEPTION vx_test_failure; END",
                            {}, &error))
            << error.toStdString();
    } else {
        ASSERT_TRUE(db.exec("CREATE TRIGGER vx_test_trigger BEFORE UPDATE ON vireonix_Reports FOR EACH ROW BEGIN "
                            "IF NEW.currentPeriodEnd = '2024-03-10' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                            "'test failure'; END IF; END",
                            {}, &error))
            << error.toStdString();
    }
    QSignalSpy errors(edit, &ReportEditWidget::sig_sendGUIError);
    QSignalSpy refreshes(edit, &ReportEditWidget::sig_refreshView);
    // Capturing starts before the pick because the messages are logged during it.
    LogCapture log;
    // 10 March lies within the field's limits, so the pick itself is accepted and the failure
    // comes from the update.
    pick(date("reportCurrentPeriodEndDateEdit"), D(3, 10));
    EXPECT_EQ(errors.size(), 1);
    // Listeners must not be told of periods that were not stored: the user gets one error message
    // and no refresh is announced.
    EXPECT_TRUE(refreshes.isEmpty());
    EXPECT_TRUE(log.contains("ReportEditWidget::saveReportData() - Function databaseQueryHandler->updateReportData() "
                             "returned with error.",
                             QtCriticalMsg));
    // The failure is logged on both levels, where the update fails and in the slot that called the
    // save.
    EXPECT_TRUE(log.contains("ReportEditWidget::slot_currentPeriodEndCalendarFinished() - Function saveReportData() "
                             "returned with error.",
                             QtCriticalMsg));

    // A block without its children refuses init.
    ReportEditWidget bare(nullptr);
    EXPECT_FALSE(bare.init(watchers->base.patients(), handler.get()));
    EXPECT_TRUE(log.contains("ReportEditWidget::initializeWidgets(): findChild<OBJ> returned with NULL.", QtCriticalMsg));
    EXPECT_TRUE(log.contains("ReportEditWidget::init(): Function initializeWidgets() returned with error.", QtCriticalMsg));
    // A patient that does not exist: the read fails, nothing is shown for it.
    EXPECT_FALSE(edit->refreshView(p + 100));
    EXPECT_TRUE(log.contains("ReportEditWidget::refreshView() - Function readPatientPersonalData() returned with error.",
                             QtCriticalMsg));
}

TEST_P(ReportBlocksTest, WithoutRecordingThePeriodsAreThoseOfToday)
{
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("broken.edf"), "2024-03-01 10:00:00", "1/1", 3600, 2, 3); // data error only
    // The session covers the days around the file. It still must not supply the periods, which
    // come out as today's below.
    db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-03-12 00:00:00", "2024-03-12 00:00:00");
    ReportEditWidget* edit = openEdit(p, false);
    QSignalSpy spy(edit, &ReportEditWidget::sig_refreshView);
    // Taken before the call, since midnight may pass between here and the check; a day from then
    // on is accepted.
    const QDate before = QDate::currentDate();
    ASSERT_TRUE(edit->refreshView(p));
    ASSERT_EQ(spy.size(), 1);
    const QDate today = spy.first().value(2).toDate();
    EXPECT_TRUE(daysSince(before).contains(today)) << today.toString(Qt::ISODate).toStdString();
    // The reference period is empty, its end one day before its begin, while the current one is
    // today alone. On 5 March this would be 5, 4, 5, 5.
    EXPECT_EQ(spy.first().mid(2, 4), (QList<QVariant>{today, today.addDays(-1), today, today}));
}

// ---- patient block ----

// The implant in a picture: the centre of its reddish pixels relative to the picture's size, the
// direction of their long axis in degrees (0 to 180) and their length relative to the width.
struct ImplantMark
{
    // A position of -1 means that no reddish pixel was found; found positions lie between 0 and 1.
    double x = -1, y = -1, angle = 0, length = 0;
};
// Works from the first and second moments of the matching pixels: their mean gives the centre,
// their covariance the direction and extent of the long axis. Position and length are divided by
// the picture's size, so pictures of different resolution can be compared.
ImplantMark implantMark(const QImage& image)
{
    ImplantMark m;
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red must exceed both other channels by more than 80, which leaves out greys and
            // skin-like tones: (200, 60, 60) counts, (200, 150, 60) does not, as red leads green
            // by 50 only. Mostly transparent pixels are ignored.
            if (c.alpha() > 128 && c.red() - c.green() > 80 && c.red() - c.blue() > 80) {
                ++n;
                sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
            }
        }
    // Without a match the means below would divide by zero, so the defaults are returned.
    if (n == 0)
        return m;
    const double mx = sx / n, my = sy / n;
    // Variance as the mean of the squares less the square of the mean, and likewise for the mixed
    // term.
    const double cxx = sxx / n - mx * mx, cyy = syy / n - my * my, cxy = sxy / n - mx * my;
    m.x = mx / image.width();
    m.y = my / image.height();
    // Half the arctangent lies between -90 and 90 degrees. A bar has no front or back, so adding
    // 180 and taking the remainder maps it to 0 up to 180: -30 becomes 150. The angle runs
    // clockwise on screen because y grows downwards.
    m.angle = std::fmod(0.5 * std::atan2(2 * cxy, cxx - cyy) * 180 / M_PI + 180, 180);
    // The larger eigenvalue of the 2 by 2 covariance matrix, which is the variance along the long
    // axis.
    const double major = (cxx + cyy) / 2 + std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    // A uniform bar of length L has the variance L * L / 12, solved here for L. A thin bar of 60
    // pixels has 300, and the root of 12 * 300 is 60 again; in a picture 200 wide that gives 0.3.
    m.length = std::sqrt(12 * major) / image.width();
    return m;
}

TEST_P(ReportBlocksTest, PatientBlockLabelsAndPictures)
{
    const int p = tenDayPatient();
    // This patient has an empty label, so the title falls back to first and last name instead of
    // the patient ID.
    const int q = db.addPatient("", "2026-01-01 00:00:00");
    db.addFile(q, folder.filePath("q.edf"), "2024-06-15 08:00:00", "1/1", 3600);
    startWatchers(p, 0);
    ASSERT_TRUE(waitUntil([&] { return watchers->base.patients()->hasPatientFiles(q); }));
    ReportPatientInfoWidget* block = ui.reportPatientInfoWidget;
    ASSERT_TRUE(block->init(&openHandler()));
    EXPECT_EQ(label("reportForPatientIdTitleLbl")->styleSheet(), "font-weight: bold; font-size: 12pt;");
    DBPatientsWatcher* patients = watchers->base.patients();

    // The first group of members is written to the database, the second is what the block must
    // show. The age is that at the recording: someone born on 15 June 1980 is 43 in March 2024 for
    // p, and 44 for q, recorded on the birthday itself. "15.06.1980" is shown as stored but gives
    // no age. Location picks the side of the picture, with an unknown one using the left, and
    // orientation picks the page, 2 giving Page_3 and 3 giving Page_4.
    struct Case
    {
        int patient;
        QString birth, firstName, physician, types;
        int sex, location, orientation;
        QString title, age, sexText, physicianText, typesText, side, picture;
    } cases[] = {
        // A sex outside 0 to 2 is not given: neither the form's text nor the previous patient's.
        {p, "1980-06-15", "<b>Ann</b>", "Dr. A", "Generalized, Focal", 7, 1, 2, "Report for patient ID A", "43",
         "unselected", "Dr. A", "focal, generalized", "Left", "headwithimplant_Page_3_left.png"},
        {p, "1980-06-15", "<b>Ann</b>", "Dr. A", "Generalized, Focal", 2, 1, 2, "Report for patient ID A", "43", "male",
         "Dr. A", "focal, generalized", "Left", "headwithimplant_Page_3_left.png"},
        {q, "1980-06-15", "Bo", "unselected", "Unknown", 3, 0, 3, "Report for Bo Last ", "44", "unselected",
         "unselected", "unknown", "Unknown", "headwithimplant_Page_4_left.png"},
        {q, "1980-06-15", "Bo", "unselected", "Unknown", -1, 0, 3, "Report for Bo Last ", "44", "unselected",
         "unselected", "unknown", "Unknown", "headwithimplant_Page_4_left.png"},
        {q, "15.06.1980", "Bo", "x", "none", 0, 2, 3, "Report for Bo Last ", "", "unselected", "x", "", "Right",
         "headwithimplant_Page_4_right.png"},
    };
    // The same block shows the cases one after another, so a value left over from the previous
    // case would be noticed: "male" in the second must not stay for the third.
    for (const Case& c : cases) {
        db.exec("UPDATE vireonix_patients SET birthDate = ?, firstName = ?, sex = ?, seizureTypes = ? WHERE patientID = ?",
                {c.birth, c.firstName, c.sex, c.types, c.patient});
        db.exec("UPDATE vireonix_implants SET implantLocation = ?, implantOrientation = ? WHERE patientID = ?",
                {c.location, c.orientation, c.patient});
        // The name sits in a table of its own, reached through the id in the patient row.
        db.exec("UPDATE vireonix_treatingPhysicians SET treatingPhysicianName = ? WHERE treatingPhysicianID = "
                "(SELECT treatingPhysicianID FROM vireonix_patients WHERE patientID = ?)",
                {c.physician, c.patient});
        // The trailing blank is deliberate: title and name label are expected to keep it.
        if (c.patient == q)
            db.exec("UPDATE vireonix_patients SET lastName = ? WHERE patientID = ?", {"Last ", q});
        ASSERT_TRUE(block->refreshView(patients, c.patient, 1, D(3, 1), D(3, 2), D(3, 3), D(3, 4))) << c.title.toStdString();
        EXPECT_EQ(label("reportForPatientIdTitleLbl")->text(), c.title);
        EXPECT_EQ(label("pInfoNameLbl")->text(), c.firstName + " " + (c.patient == q ? "Last " : "Last A"));
        // The first name of p contains tags, which an automatic text format would render as bold
        // type.
        EXPECT_EQ(label("pInfoNameLbl")->textFormat(), Qt::PlainText);
        EXPECT_EQ(block->getDateOfBirthText(), c.birth);
        EXPECT_EQ(block->getAgeAtStudyTimeText(), c.age) << c.birth.toStdString();
        EXPECT_EQ(block->getSexText(), c.sexText);
        EXPECT_EQ(block->getTreatingPhysicianText(), c.physicianText);
        EXPECT_EQ(block->getSeizureTypeText(), c.typesText);
        EXPECT_EQ(block->getImplantLocationText(), c.side);
        EXPECT_EQ(block->getImplantPicturePath(), ":/file_/Resources/VireonixViewer/Reporting/" + c.picture);
        EXPECT_FALSE(QPixmap(block->getImplantPicturePath()).isNull());
        EXPECT_FALSE(label("qInfoLocationIconLbl")->pixmap(Qt::ReturnByValue).isNull());
        // The PDF's head picture shows the implant where and as the page's icon shows it.
        const ImplantMark shown = implantMark(label("qInfoLocationIconLbl")->pixmap(Qt::ReturnByValue).toImage());
        const ImplantMark printed = implantMark(QImage(block->getImplantPicturePath()));
        EXPECT_NEAR(shown.x, printed.x, 0.08) << c.picture.toStdString();
        EXPECT_NEAR(shown.y, printed.y, 0.08) << c.picture.toStdString();
        EXPECT_NEAR(shown.angle, printed.angle, 8) << c.picture.toStdString();
        // This also guards the comparisons above: with no reddish pixel in either picture both
        // positions would be -1 and agree, but the length would be 0.
        EXPECT_GT(printed.length, 0.2) << "a bar, not a dot: " << c.picture.toStdString();
    }
    EXPECT_EQ(block->getImplantIDText(), "T-");

    LogCapture log;
    EXPECT_FALSE(block->refreshView(nullptr, p, 1, D(3, 1), D(3, 2), D(3, 3), D(3, 4)));
    EXPECT_TRUE(log.contains("ReportPatientInfoWidget::refreshView() - ", QtCriticalMsg));
    EXPECT_FALSE(block->refreshView(patients, p + 100, 1, D(3, 1), D(3, 2), D(3, 3), D(3, 4)));
    EXPECT_TRUE(log.contains("ReportPatientInfoWidget::refreshView() - Function "
                             "databaseQueryHandler.selectPatientPersonalData() returned with error.",
                             QtCriticalMsg));
    // The last case stored "none", which is shown as an empty text, and the two refused refreshes
    // have not changed it.
    EXPECT_EQ(block->getSeizureTypeText(), "") << "the labels keep what they showed";
}

// ---- statistics block ----

TEST_P(ReportBlocksTest, StatisticsLabelsArrowsAndTrendCodes)
{
    auto settings = openCommonSettings();
    // Set before the watchers and the model are created, and synced so that other settings objects
    // can read it.
    settings->setValue("PlotConfig/SingleSeizureInterval", "60");
    settings->sync();
    const int p = db.addPatient("A", "2026-01-01 00:00:00");
    db.addFile(p, folder.filePath("r.edf"), "2024-03-01 00:00:00", "1/1", 42854); // 49.6 % of the day
    db.addFile(p, folder.filePath("c.edf"), "2024-03-02 00:00:00", "1/1", 43545); // 50.4 %
    const int s = db.addSession(p, "VireonixPlugin", "2024-03-01 00:00:00", "2024-04-01 00:00:00", "2024-04-01 00:00:00");
    // Four markers on the reference day and seven on the next, one an hour and one minute long.
    // The pattern "0%1" gives a valid hour only for a single digit.
    for (int i = 0; i < 4; ++i)
        marker("User seizure marker", s, QString("2024-03-01 0%1:00:00").arg(i), QString("2024-03-01 0%1:01:00").arg(i));
    for (int i = 0; i < 7; ++i)
        marker("User seizure marker", s, QString("2024-03-02 0%1:00:00").arg(i), QString("2024-03-02 0%1:01:00").arg(i));
    marker("Patient-reported event", s, "2024-03-01 12:00:00", "2024-03-01 12:01:00");

    // 12 is the number of markers placed above: 4 + 7 + 1.
    DBMarkersWatcher* w = startWatchers(p, 12);
    SeizureDataManager model(w, watchers->base.sleeps(), &openHandler());
    ASSERT_TRUE(model.updateStatisticsData(p, false));
    ReportStatisticsWidget* block = ui.reportStatisticsWidget;
    ASSERT_TRUE(block->init(&model));
    // German writes a decimal comma, so a text built with the default locale would read "11,9h".
    // The default applies to the whole process and is put back straight after the refresh.
    QLocale::setDefault(QLocale(QLocale::German)); // numbers are written without the locale
    ASSERT_TRUE(block->refreshView(p, 1, D(3, 1), D(3, 1), D(3, 2), D(3, 31)));
    QLocale::setDefault(QLocale::c());

    // The reference period is 1 March, the current one the 30 days from 2 to 31 March. The plain
    // rate divides by days: 4 / 1 is 4.00 and 7 / 30 is 0.23. The other rate refers to 24 hours of
    // actual recording: 4 / 0.496 is 8.06 and 7 / 0.504 is 13.89. The 42854 s recorded on the
    // reference day make 11.9 hours.
    const std::pair<const char*, QString> texts[] = {
        {"refDaysTotalSumLbl", "1"},          {"curDaysTotalSeizLbl", "30"},      {"refUsageSumLbl", "50%"},
        {"refUsagePerDaySeizLbl", "11.9h"},   {"refSeizuresSumLbl", "4"},         {"curSeizuresSeizLbl", "7"},
        {"refSeizureRateSumLbl", "4.00"},     {"curSeizureRateSumLbl", "0.23"},   {"refSeizureRatePerDaySeizLbl", "8.06"},
        {"curSeizureRatePerDaySeizLbl", "13.89"}, {"refDiaryEntriesSeizLbl", "1"}, {"curDiaryEntriesSumLbl", "0"},
    };
    for (const auto& [name, text] : texts)
        EXPECT_EQ(label(name)->text(), text) << name;
    // 43545 of 2592000 s are 1.68 percent, rounded to 2.
    EXPECT_EQ(label("curUsageSumLbl")->text(), "2%") << "43545 s of 30 days";
    EXPECT_EQ(block->getReferenceSeizuresText(), "4");
    // Codes compare the current with the reference period: 2 is higher, 1 lower, 0 equal. Seizures
    // rise from 4 to 7, while their rate falls from 4.00 to 0.23. An index such as 9 or -1 gives 3
    // instead of failing.
    EXPECT_EQ(block->getSeizureTrend(0), 2);
    EXPECT_EQ(block->getSeizureTrend(1), 1);
    EXPECT_EQ(block->getSeizureTrend(3), 1);
    EXPECT_EQ(block->getUsageTrend(0), 1);
    EXPECT_EQ(block->getUsageTrend(9), 3);
    EXPECT_EQ(block->getSeizureTrend(-1), 3);
    // The arrows are compared as images with the picture for the expected code, so label and code
    // cannot drift apart.
    const QImage up = SeizureDataManager::getTrendPixmap(2).toImage();
    for (const char* arrow : {"arrowSeizuresSumLbl", "arrowSeizuresSeizLbl"})
        EXPECT_EQ(label(arrow)->pixmap(Qt::ReturnByValue).toImage(), up) << arrow;
    EXPECT_EQ(label("arrowDiaryEntriesSumLbl")->pixmap(Qt::ReturnByValue).toImage(), SeizureDataManager::getTrendPixmap(1).toImage());
    EXPECT_TRUE(label("refSumLbl")->styleSheet().endsWith("#003b6d; font-weight: bold;}"));
    EXPECT_EQ(label("curDiaryEntriesSeizLbl")->styleSheet(), "QLabel { color : #05bfcd; }");

    // Equal shown values: 49.6 % and 50.4 % both read 50%, the arrow equal.
    ASSERT_TRUE(block->refreshView(p, 1, D(3, 1), D(3, 1), D(3, 2), D(3, 2)));
    EXPECT_EQ(label("refUsageSumLbl")->text(), "50%");
    EXPECT_EQ(label("curUsageSumLbl")->text(), "50%");
    EXPECT_EQ(block->getUsageTrend(0), 0);
    EXPECT_EQ(label("arrowUsageSumLbl")->pixmap(Qt::ReturnByValue).toImage(), SeizureDataManager::getTrendPixmap(0).toImage());
    // The same two recordings differ here because hours are shown with one decimal: 42854 s read
    // 11.9 and 43545 s read 12.1. The arrow follows the shown precision, not the raw seconds.
    EXPECT_EQ(block->getUsageTrend(3), 2) << "11.9h against 12.1h";

    LogCapture log;
    ReportStatisticsWidget bare(nullptr);
    EXPECT_FALSE(bare.init(&model));
    EXPECT_TRUE(log.contains("ReportStatisticsWidget::init(): Function initializeWidgets() returned with error.",
                             QtCriticalMsg));
    // An invalid begin date ends in an exception that the block catches itself: the caller sees
    // false and a log entry.
    EXPECT_FALSE(block->refreshView(p, 1, QDate(), D(3, 1), D(3, 2), D(3, 2)));
    EXPECT_TRUE(log.contains("ReportStatisticsWidget::refreshView() - Exception occured: ", QtCriticalMsg));
}

// The last argument names the instances after the back end instead of numbering them. GoogleTest
// accepts only unique names of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(Backends, ReportBlocksTest, ::testing::Values(Backend::Firebird, Backend::MariaDB),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(backendName(info.param)); });

} // namespace
