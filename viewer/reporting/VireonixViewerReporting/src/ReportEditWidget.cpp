/*
 * Edits one patient's report: its author, its reference and current periods and four free texts.
 * refreshView() finds or creates the report, reads the recording range, fits the stored periods
 * into it, fills the fields, saves them back and emits sig_refreshView. Later edits go through
 * slots that save the whole report again, and those that change a period also renew the date
 * limits and announce the new dates. The four date fields are addressed by the indexes 0 to 3, in
 * the order that dateEdit() defines. init() has to succeed before a report is loaded or edited.
 */
#include <vireonixviewerreporting/ReportEditWidget.h>

#include <vireonixviewerreporting/ReportTextEdit.h>
#include <vireonixviewerreportingcore/ReportDatabaseQueryHandler.h>
#include <vireonixviewerreportingcore/SeizureDataManager.h>

#include <dbwatcher/DBPatientsWatcher.h>

#include <QCalendarWidget>
#include <QColor>
#include <QDateEdit>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>
#include <exception>
#include <stdexcept>

using boost::posix_time::ptime;

namespace {

void critical(const QString& text)
{
    qCritical().noquote() << text;
}

// A special time (not a date, or infinite) has no calendar day, so it becomes an invalid QDate
// instead of being taken apart into year, month and day.
QDate dateOf(const ptime& time)
{
    if (time.is_special())
        return QDate();
    const auto d = time.date();
    return QDate(int(d.year()), int(d.month()), int(d.day()));
}

// The display form of the date fields, read back.
QDate storedDate(const QString& text)
{
    // Empty text or text in another form gives an invalid date, which definePeriods() treats as
    // not stored. As saveReportData() writes the text shown in the fields, their display format
    // has to stay the same as this pattern, or saved periods would not be read back.
    return QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
}

// Assigns the output even when nothing is found, so a missing child leaves a null pointer and a
// false return. The type is deduced from the pointer passed in, and the child must match both that
// type and the name.
template<class T> bool findNamed(QWidget* root, T*& out, const char* name)
{
    out = root->findChild<T*>(QString::fromLatin1(name));
    if (!out)
        critical(QStringLiteral("ReportEditWidget::initializeWidgets(): findChild<OBJ> returned with NULL."));
    return out != nullptr;
}

} // namespace

ReportEditWidget::ReportEditWidget(QWidget* parent) : QWidget(parent)
{
}

// Both pointers are only kept, neither checked nor deleted by this class. A null one does not fail
// here but later, in refreshView() and the methods that use it.
bool ReportEditWidget::init(DBPatientsWatcher* patientsWatcher, ReportDatabaseQueryHandler* queryHandler)
{
    dbPatientsWatcher = patientsWatcher;
    databaseQueryHandler = queryHandler;
    if (!initializeWidgets()) {
        critical(QStringLiteral("ReportEditWidget::init(): Function initializeWidgets() returned with error."));
        return false;
    }
    if (!makeConnections()) {
        critical(QStringLiteral("ReportEditWidget::init(): Function makeConnections() returned with error."));
        return false;
    }
    return true;
}

bool ReportEditWidget::initializeWidgets()
{
    // The chain stops at the first child that is missing; those named after it are not looked up
    // in this call.
    if (!findNamed(this, reportedByLineEdit, "reportedByLineEdit") || !findNamed(this, reportRefPeriodDescLbl, "reportRefPeriodDescLbl")
        || !findNamed(this, reportCurrPeriodDescLbl, "reportCurrPeriodDescLbl")
        || !findNamed(this, reportRefPeriodBeginDateEdit, "reportRefPeriodBeginDateEdit")
        || !findNamed(this, reportRefPeriodEndDateEdit, "reportRefPeriodEndDateEdit")
        || !findNamed(this, reportCurrentPeriodBeginDateEdit, "reportCurrentPeriodBeginDateEdit")
        || !findNamed(this, reportCurrentPeriodEndDateEdit, "reportCurrentPeriodEndDateEdit")
        || !findNamed(this, indicationForTestingTextEdit, "indicationForTestingTextEdit")
        || !findNamed(this, summarayFindingsTextEdit, "summarayFindingsTextEdit")
        || !findNamed(this, copyFromVireonixPatCommentBtn, "copyFromVireonixPatCommentBtn")
        || !findNamed(this, diagnosticSignificanceTextEdit, "diagnosticSignificanceTextEdit")
        || !findNamed(this, clinicalCommentTextEdit, "clinicalCommentTextEdit"))
        return false;
    for (int field = 0; field < 4; ++field)
        dateEdit(field)->setButtonSymbols(QAbstractSpinBox::NoButtons);
    reportRefPeriodDescLbl->setStyleSheet(QStringLiteral("QLabel { color : ") + QColor(0, 59, 109).name()
                                          + QStringLiteral("; font-weight: bold; }"));
    reportCurrPeriodDescLbl->setStyleSheet(QStringLiteral("QLabel { color : ") + QColor(5, 191, 205).name()
                                           + QStringLiteral("; font-weight: bold; }"));
    // The note on stored periods that were changed, below the period fields.
    if (!periodNoteLabel) {
        // The layout named reportPeriodAreaLayout is preferred, and the grid around the first date
        // field is the fallback. The cast gives null if that layout is not a grid.
        auto* grid = qobject_cast<QGridLayout*>(reportRefPeriodBeginDateEdit->parentWidget()->layout());
        QGridLayout* periods = findChild<QGridLayout*>(QStringLiteral("reportPeriodAreaLayout"));
        grid = periods ? periods : grid;
        periodNoteLabel = new QLabel(this);
        periodNoteLabel->setObjectName(QStringLiteral("reportPeriodNoteLbl"));
        periodNoteLabel->setWordWrap(true);
        periodNoteLabel->setTextFormat(Qt::PlainText);
        periodNoteLabel->setStyleSheet(QStringLiteral("QLabel { color : #b00000; }"));
        periodNoteLabel->hide();
        // rowCount() is the index of the first row after the existing ones, so the note lands
        // below them and spans all columns. Without a grid the label still exists and can be
        // shown, just outside a layout.
        if (grid)
            grid->addWidget(periodNoteLabel, grid->rowCount(), 0, 1, grid->columnCount());
    }
    return true;
}

// Defines the field numbering: 0 reference begin, 1 reference end, 2 current begin, 3 current end.
// The limit arrays, shownDates, the calendar array and the switch in typedDateFinished() all rely
// on this order. The index is not checked and must be 0 to 3.
QDateEdit* ReportEditWidget::dateEdit(int field) const
{
    QDateEdit* const fields[] = {reportRefPeriodBeginDateEdit, reportRefPeriodEndDateEdit,
                                 reportCurrentPeriodBeginDateEdit, reportCurrentPeriodEndDateEdit};
    return fields[field];
}

bool ReportEditWidget::makeConnections()
{
    bool ok = true;
    // A date field has a calendar only while its popup is enabled. One field without it clears ok,
    // and makeConnections() then fails before it connects anything, since the period slots depend
    // on all four calendars.
    auto calendar = [&ok](QDateEdit* edit) {
        QCalendarWidget* widget = edit->calendarPopup() ? edit->calendarWidget() : nullptr;
        ok = ok && widget;
        return widget;
    };
    QCalendarWidget* calendars[4];
    for (int field = 0; field < 4; ++field)
        calendars[field] = calendar(dateEdit(field));
    if (!ok)
        return false;
    ok = connect(reportedByLineEdit, &QLineEdit::editingFinished, this, &ReportEditWidget::slot_reportedByLineEditingFinished);
    // connect() stands to the left of && so that it still runs when an earlier connection has
    // failed; the other way round, the first failure would skip all that follow.
    ok = connect(calendars[0], &QCalendarWidget::selectionChanged, this,
                 &ReportEditWidget::slot_refPeriodBeginCalendarFinished) && ok;
    ok = connect(calendars[1], &QCalendarWidget::selectionChanged, this,
                 &ReportEditWidget::slot_refPeriodEndCalendarFinished) && ok;
    ok = connect(calendars[2], &QCalendarWidget::selectionChanged, this,
                 &ReportEditWidget::slot_currentPeriodBeginCalendarFinished) && ok;
    ok = connect(calendars[3], &QCalendarWidget::selectionChanged, this,
                 &ReportEditWidget::slot_currentPeriodEndCalendarFinished) && ok;
    ok = connect(indicationForTestingTextEdit, &ReportTextEdit::sig_editingFinished, this,
                 &ReportEditWidget::slot_indicationForTestingTextEditingFinished) && ok;
    ok = connect(summarayFindingsTextEdit, &ReportTextEdit::sig_editingFinished, this,
                 &ReportEditWidget::slot_summarayFindingsTextEditingFinished) && ok;
    ok = connect(copyFromVireonixPatCommentBtn, &QPushButton::released, this,
                 &ReportEditWidget::slot_copyFromVireonixPatCommentBtnReleased) && ok;
    ok = connect(diagnosticSignificanceTextEdit, &ReportTextEdit::sig_editingFinished, this,
                 &ReportEditWidget::slot_diagnosticSignificanceTextEditingFinished) && ok;
    ok = connect(clinicalCommentTextEdit, &ReportTextEdit::sig_editingFinished, this,
                 &ReportEditWidget::slot_clinicalCommentTextEditingFinished) && ok;
    // A typed date is taken as a pick of its field once the field's editing ends.
    for (int field = 0; field < 4; ++field)
        ok = connect(dateEdit(field), &QDateEdit::editingFinished, this, [this, field] { typedDateFinished(field); }) && ok;
    return ok;
}

// Loads the report of a patient. A stop halfway leaves patientID, and possibly reportID, already
// switched to the new patient while the fields may still show the old one, so the caller must not
// ignore a false return.
bool ReportEditWidget::refreshView(int id)
{
    patientID = id;
    if (!databaseQueryHandler || !databaseQueryHandler->selectReportID(patientID, reportID)) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function databaseQueryHandler->selectReportIDForPatient() "
                                "returned with error."));
        return false;
    }
    // An ID of -1 means that the patient has no report yet. One is inserted and its ID taken over,
    // so the steps below always work on an existing record.
    if (reportID == -1 && !databaseQueryHandler->insertReport(patientID, reportID)) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function databaseQueryHandler->insertReport() returned "
                                "with error."));
        return false;
    }
    if (!readPatientPersonalData()) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function readPatientPersonalData() returned with error."));
        return false;
    }
    // The texts arrive in a fixed order: 0 to 3 are the period dates in field order, 4 is the
    // author, and 5 to 8 are the free texts in the order of the edits array below.
    QString texts[9];
    if (!databaseQueryHandler->selectReportData(reportID, texts[0], texts[1], texts[2], texts[3], texts[4], texts[5],
                                                texts[6], texts[7], texts[8])) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function databaseQueryHandler->selectReportData() "
                                "returned with error."));
        return false;
    }
    // Has to come before definePeriods(), which takes the defaults and the limits from the
    // recording times read here.
    if (!readRecordingRange()) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function readRecordingRange() returned with error."));
        return false;
    }
    QDate refBegin, refEnd, curBegin, curEnd;
    if (!definePeriods(texts[0], texts[1], texts[2], texts[3], refBegin, refEnd, curBegin, curEnd, recordingBeginDate,
                       recordingEndDate)) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function definePeriods() returned with error."));
        return false;
    }
    {
        // Blocked so that filling the field is not reported as an edit. The date fields and the
        // text edits are filled under blockers for the same reason.
        const QSignalBlocker block(reportedByLineEdit);
        reportedByLineEdit->setText(texts[4]);
    }
    setPeriodDates(refBegin, refEnd, curBegin, curEnd);
    ReportTextEdit* const edits[] = {indicationForTestingTextEdit, summarayFindingsTextEdit,
                                     diagnosticSignificanceTextEdit, clinicalCommentTextEdit};
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker block(edits[i]);
        edits[i]->setPlainText(texts[5 + i]);
    }
    // Writes the fields back at once, because the periods may have been defaulted or limited on
    // loading. The record then holds what is shown and passed on in the signal below, and the next
    // load finds dates that already fit an unchanged recording.
    if (!saveReportData()) {
        critical(QStringLiteral("ReportEditWidget::refreshView() - Function saveReportData() returned with error."));
        return false;
    }
    // The dates are read from the fields and not from the local variables, since the field limits
    // may have moved them. The last argument is true for a load; finishPeriodEdit() and
    // clearReport() send false.
    emit sig_refreshView(patientID, reportID, reportRefPeriodBeginDateEdit->date(), reportRefPeriodEndDateEdit->date(),
                         reportCurrentPeriodBeginDateEdit->date(), reportCurrentPeriodEndDateEdit->date(), true);
    return true;
}

// Reads the whole personal record but keeps only the names and the comment. They are assigned
// after the query has succeeded, so a failure leaves the previous values in place.
bool ReportEditWidget::readPatientPersonalData()
{
    QString label, birthDate, physician, implantID, seizureTypes, last, first, comment;
    int sex = 0;
    ImplantLocation location = IMPLANT_LOCATION_UNKNOWN;
    ImplantOrientation orientation{};
    if (!databaseQueryHandler
        || !databaseQueryHandler->selectPatientPersonalData(patientID, label, last, first, birthDate, sex, physician,
                                                            implantID, location, orientation, comment, seizureTypes)) {
        critical(QStringLiteral("ReportEditWidget::readPatientPersonalData() - Function "
                                "databaseQueryHandler->selectPatientPersonalData() returned with error."));
        return false;
    }
    lastName = last;
    firstName = first;
    patientComment = comment;
    return true;
}

bool ReportEditWidget::readRecordingRange()
{
    if (!dbPatientsWatcher) {
        critical(QStringLiteral("ReportEditWidget::readRecordingRange() - dbPatientsWatcher is NULL."));
        return false;
    }
    const std::vector<s_fileInfo> files = dbPatientsWatcher->getPatientFileList(patientID, true, true);
    // The begin is taken from the first file alone, which relies on the list being ordered by
    // start time. Without files both times are "not a date time", and defaultPeriods() falls back
    // to today.
    recordingBeginTime = files.empty() ? ptime(boost::posix_time::not_a_date_time) : files.front().startTime;
    if (!getRecordingEndTime(files, recordingEndTime)) {
        critical(QStringLiteral("ReportEditWidget::readRecordingRange() - Function  getRecordingEndTime() returned with "
                                "error."));
        return false;
    }
    return true;
}

// Takes the latest end of all files, not the end of the last one, because a file that starts later
// can end earlier. Files from 08:00 to 12:00 and from 09:00 to 10:00 give 12:00. An empty list
// succeeds with "not a date time".
bool ReportEditWidget::getRecordingEndTime(const std::vector<s_fileInfo>& files, ptime& result)
{
    result = ptime(boost::posix_time::not_a_date_time);
    try {
        for (const s_fileInfo& file : files) {
            // A rate with a zero term ends the file at its start (warned by the data model).
            const ptime end = SeizureDataManager::getFileEndTime(file);
            // The first test is needed to take over the first end: a comparison with "not a date
            // time" is false, so the second test alone would never replace the initial value.
            if (result.is_not_a_date_time() || result < end)
                result = end;
        }
    } catch (const std::exception&) {
        critical(QStringLiteral("ReportEditWidget::getRecordingEndTime - caught an exception when handling "
                                "boost::posix_time objects."));
        return false;
    }
    return true;
}

// Splits the recording at its middle: the day of the middle closes the reference period and the
// next day opens the current one. A recording from day 1, 00:00 to day 11, 00:00 has its middle on
// day 6, which gives 1 to 6 and 7 to 11. It also sets recordingBeginDate and recordingEndDate, on
// which the field limits are based.
void ReportEditWidget::defaultPeriods(QDate& refBegin, QDate& refEnd, QDate& curBegin, QDate& curEnd)
{
    ptime begin = recordingBeginTime, end = recordingEndTime;
    if (begin.is_special() || end.is_special()) {
        // No usable recording: the periods of a recording within today.
        const QDate today = QDate::currentDate();
        begin = end = ptime(boost::gregorian::date(today.year(), today.month(), today.day()));
    }
    recordingBeginDate = dateOf(begin);
    recordingEndDate = dateOf(end);
    // Two points in time cannot be added, so half of the duration is added to the begin.
    const ptime middle = begin + boost::posix_time::microseconds((end - begin).total_microseconds() / 2);
    refBegin = recordingBeginDate;
    refEnd = dateOf(middle);
    curBegin = refEnd.addDays(1);
    curEnd = recordingEndDate;
}

// Works out the four dates to show. The defaults are always computed first and only replaced if
// the stored dates prove usable, so the outputs are filled on every successful return.
bool ReportEditWidget::definePeriods(QString refBeginText, QString refEndText, QString curBeginText, QString curEndText,
                                     QDate& refBegin, QDate& refEnd, QDate& curBegin, QDate& curEnd,
                                     QDate& recBeginDate, QDate& recEndDate)
{
    try {
        const QDate stored[] = {storedDate(refBeginText), storedDate(refEndText), storedDate(curBeginText),
                                storedDate(curEndText)};
        // One date that is empty or unreadable discards all four. The defaults are then shown
        // without a note, as happens for a report that has no periods yet.
        const bool allStored = stored[0].isValid() && stored[1].isValid() && stored[2].isValid() && stored[3].isValid();
        defaultPeriods(refBegin, refEnd, curBegin, curEnd);
        // In the call from refreshView() these outputs are the members themselves, so the
        // assignment changes nothing there.
        recBeginDate = recordingBeginDate;
        recEndDate = recordingEndDate;
        // Cleared on each run so that a note about a previously loaded report does not stay
        // visible.
        periodNote.clear();
        if (allStored)
            takeStoredPeriods(stored, refBegin, refEnd, curBegin, curEnd);
        showPeriodNote();
    } catch (const std::exception&) {
        critical(QStringLiteral("ReportEditWidget::definePeriods - caught an exception when handling boost::posix_time "
                                "objects."));
        return false;
    }
    return true;
}

// Replaces the defaults in the four outputs by the stored dates, limited to the recording. On the
// early returns the outputs are left alone, so the defaults set by definePeriods() remain.
void ReportEditWidget::takeStoredPeriods(const QDate (&stored)[4], QDate& refBegin, QDate& refEnd, QDate& curBegin,
                                         QDate& curEnd)
{
    QDate dates[] = {stored[0], stored[1], stored[2], stored[3]};
    const bool haveRecording = recordingBeginDate.isValid() && recordingEndDate.isValid()
                               && recordingBeginDate <= recordingEndDate;
    // A recording within one day holds no two periods: its defaults (the reference period ends
    // the day before) stand, and so do stored dates that the date fields made of them.
    bool asDefaults = haveRecording && recordingBeginDate == recordingEndDate;
    // For a recording within day 5 the field limits turn the defaults into 5 to 4 and 5 to 5.
    // Saved and read back, these dates lie between day 4 and day 5 and are recognised here;
    // otherwise each load would report them as periods that do not fit.
    for (int i = 0; asDefaults && i < 4; ++i)
        asDefaults = dates[i] >= recordingBeginDate.addDays(-1) && dates[i] <= recordingEndDate;
    if (asDefaults)
        return;
    bool limited = false;
    if (haveRecording) {
        // Each date is moved to the nearest day of the recording. With a recording from day 5 to
        // 20, stored periods 1 to 10 and 11 to 20 become 5 to 10 and 11 to 20, and the user is
        // told.
        for (QDate& d : dates) {
            const QDate inside = qBound(recordingBeginDate, d, recordingEndDate);
            limited = limited || inside != d;
            d = inside;
        }
    }
    // Checked after the limiting, which can push dates together. With a recording from day 12 to
    // 20, the periods 1 to 10 and 11 to 20 become 12 to 12 and 12 to 20; they now share a day and
    // are rejected. A period of one day is allowed, a day common to both is not.
    const bool ordered = dates[0] <= dates[1] && dates[1] < dates[2] && dates[2] <= dates[3];
    const QString recording = haveRecording ? tr("%1 to %2")
                                                  .arg(recordingBeginDate.toString(QStringLiteral("yyyy-MM-dd")),
                                                       recordingEndDate.toString(QStringLiteral("yyyy-MM-dd")))
                                            : QString();
    if (!ordered) {
        // Periods that run backwards or overlap after the limits: the defaults instead.
        periodNote = haveRecording ? tr("The stored report periods did not fit the recording (%1); the default "
                                        "periods are shown.")
                                         .arg(recording)
                                   : tr("The stored report periods run backwards; the default periods are shown.");
        qWarning().noquote() << "ReportEditWidget::definePeriods - " + periodNote;
        return;
    }
    if (limited) {
        periodNote = tr("The stored report periods reached beyond the recording (%1); they were limited to it.")
                         .arg(recording);
        qWarning().noquote() << "ReportEditWidget::definePeriods - " + periodNote;
    }
    refBegin = dates[0];
    refEnd = dates[1];
    curBegin = dates[2];
    curEnd = dates[3];
}

// An empty note hides the label, so clearing periodNote and calling this removes an old message.
void ReportEditWidget::showPeriodNote()
{
    if (!periodNoteLabel)
        return;
    periodNoteLabel->setText(periodNote);
    periodNoteLabel->setVisible(!periodNote.isEmpty());
}

// Fills the fields and their limits without setting off the slots. The limits also correct the
// defaults: a recording from day 1, 23:00 to day 2, 01:00 has its middle on day 2, so the current
// period would begin on day 3. The limits bring the reference end to day 1 and the current begin
// to day 2.
void ReportEditWidget::setPeriodDates(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd)
{
    // The limits keep at least one day for each period: the reference end stays before the current
    // end, and the current period starts after the reference begin at the earliest.
    const QDate mins[] = {recordingBeginDate, refBegin, refBegin.addDays(1), refBegin.addDays(1)};
    const QDate maxs[] = {refEnd, curEnd.addDays(-1), curEnd, recordingEndDate};
    const QDate dates[] = {refBegin, refEnd, curBegin, curEnd};
    for (int field = 0; field < 4; ++field) {
        QDateEdit* edit = dateEdit(field);
        const QSignalBlocker blockEdit(edit);
        const QSignalBlocker blockCalendar(edit->calendarWidget());
        // The maximum is set last and therefore wins if both contradict each other, as Qt then
        // lowers the minimum to it. In a recording of one day this puts the reference end on the
        // day before.
        edit->setMinimumDate(mins[field]);
        edit->setMaximumDate(maxs[field]);
        edit->setDate(dates[field]);
    }
    // Taken from the fields after the limits have acted, so that typedDateFinished() compares with
    // what is really shown.
    rememberDates();
}

// Renews the limits after an edit, by the same rules as setPeriodDates() but without setting
// dates. A field outside its new range is moved to the nearest allowed date by Qt. The three dates
// are read before the loop, so such a move does not influence the limits of the fields after it.
void ReportEditWidget::updatePeriodLimits()
{
    const QDate refBegin = reportRefPeriodBeginDateEdit->date(), refEnd = reportRefPeriodEndDateEdit->date();
    const QDate curEnd = reportCurrentPeriodEndDateEdit->date();
    const QDate mins[] = {recordingBeginDate, refBegin, refBegin.addDays(1), refBegin.addDays(1)};
    const QDate maxs[] = {refEnd, curEnd.addDays(-1), curEnd, recordingEndDate};
    for (int field = 0; field < 4; ++field) {
        // The field follows its new limits; its calendar, which the field brings along, must
        // not report that as a pick.
        const QSignalBlocker blockCalendar(dateEdit(field)->calendarWidget());
        dateEdit(field)->setMinimumDate(mins[field]);
        dateEdit(field)->setMaximumDate(maxs[field]);
    }
}

// Keeps the dates that have been dealt with. A field that still shows its remembered date when its
// editing ends has nothing new to process.
void ReportEditWidget::rememberDates()
{
    for (int field = 0; field < 4; ++field)
        shownDates[field] = dateEdit(field)->date();
}

// Writes all nine values of the report in one update, whichever field was edited. The dates go out
// as displayed text, which storedDate() parses on the next load.
bool ReportEditWidget::saveReportData()
{
    if (!databaseQueryHandler
        || !databaseQueryHandler->updateReportData(
            reportID, reportRefPeriodBeginDateEdit->text(), reportRefPeriodEndDateEdit->text(),
            reportCurrentPeriodBeginDateEdit->text(), reportCurrentPeriodEndDateEdit->text(), reportedByLineEdit->text(),
            indicationForTestingTextEdit->toPlainText(), summarayFindingsTextEdit->toPlainText(),
            diagnosticSignificanceTextEdit->toPlainText(), clinicalCommentTextEdit->toPlainText())) {
        critical(QStringLiteral("ReportEditWidget::saveReportData() - Function databaseQueryHandler->updateReportData() "
                                "returned with error."));
        return false;
    }
    return true;
}

// Common end of the four period slots. The limits come first because they can move other fields;
// only then are the dates final enough to be remembered, saved and announced. If saving fails, the
// error signal replaces the refresh, so the views are not told about dates that were not stored.
void ReportEditWidget::finishPeriodEdit(const char* slotName)
{
    updatePeriodLimits();
    rememberDates();
    if (!saveReportData()) {
        critical(QStringLiteral("ReportEditWidget::%1() - Function saveReportData() returned with error.")
                     .arg(QLatin1String(slotName)));
        emit sig_sendGUIError();
        return;
    }
    emit sig_refreshView(patientID, reportID, reportRefPeriodBeginDateEdit->date(), reportRefPeriodEndDateEdit->date(),
                         reportCurrentPeriodBeginDateEdit->date(), reportCurrentPeriodEndDateEdit->date(), false);
}

void ReportEditWidget::typedDateFinished(int field)
{
    // A field also ends its editing when it merely loses focus. Without this test, each such
    // visit, or leaving the field after a calendar pick, would save and refresh again.
    if (dateEdit(field)->date() == shownDates[field])
        return;
    // Lets the slot run although no calendar popup is open, which its isPick() test would
    // otherwise reject.
    typing = true;
    switch (field) {
    case 0: slot_refPeriodBeginCalendarFinished(); break;
    case 1: slot_refPeriodEndCalendarFinished(); break;
    case 2: slot_currentPeriodBeginCalendarFinished(); break;
    default: slot_currentPeriodEndCalendarFinished(); break;
    }
    typing = false;
}

void ReportEditWidget::slot_reportedByLineEditingFinished()
{
    if (!saveReportData()) {
        critical(QStringLiteral("ReportEditWidget::slot_reportedByLineEditingFinished() - Function saveReportData() "
                                "returned with error."));
        emit sig_sendGUIError();
    }
}

bool ReportEditWidget::isPick(int field) const
{
    // A typed date moves the calendar too; only a selection in the shown popup is a pick (a
    // typed date runs the same at the end of its editing).
    return dateEdit(field)->calendarWidget()->isVisible();
}

// Moves no other field by itself, as the limits already keep this date between the recording begin
// and the reference end.
void ReportEditWidget::slot_refPeriodBeginCalendarFinished()
{
    if (!isPick(0) && !typing)
        return;
    finishPeriodEdit("slot_refPeriodBeginCalendarFinished");
}

void ReportEditWidget::slot_refPeriodEndCalendarFinished()
{
    if (!isPick(1) && !typing)
        return;
    {
        // The calendar stays silent while its field is moved. During typed input the typing flag
        // would let the slot of the current begin through as well, and the edit could be saved and
        // announced twice.
        const QSignalBlocker block(reportCurrentPeriodBeginDateEdit->calendarWidget());
        // The current begin always follows the reference end, in both directions. With periods 1
        // to 10 and 11 to 20, choosing day 6 as the reference end moves the current begin to day
        // 7.
        reportCurrentPeriodBeginDateEdit->setDate(reportRefPeriodEndDateEdit->date().addDays(1));
    }
    finishPeriodEdit("slot_refPeriodEndCalendarFinished");
}

void ReportEditWidget::slot_currentPeriodBeginCalendarFinished()
{
    if (!isPick(2) && !typing)
        return;
    const QDate curBegin = reportCurrentPeriodBeginDateEdit->date();
    // Moves the reference end only if the periods would overlap. With periods 1 to 10 and 11 to
    // 20, a current begin on day 8 pulls the reference end to day 7, while one on day 15 leaves it
    // on day 10 and days 11 to 14 belong to neither period.
    if (reportRefPeriodEndDateEdit->date() >= curBegin) {
        const QSignalBlocker block(reportRefPeriodEndDateEdit->calendarWidget());
        reportRefPeriodEndDateEdit->setDate(curBegin.addDays(-1));
    }
    finishPeriodEdit("slot_currentPeriodBeginCalendarFinished");
}

void ReportEditWidget::slot_currentPeriodEndCalendarFinished()
{
    if (!isPick(3) && !typing)
        return;
    // An end before the current begin is resolved by the new limits. With periods 1 to 10 and 11
    // to 20, choosing day 8 as the end moves the reference end to day 7 and the current begin to
    // day 8.
    finishPeriodEdit("slot_currentPeriodEndCalendarFinished");
}

namespace {
// Method names for the log messages, picked by the index given to the macro below. The order has
// to match the indexes used there.
const char* const kTextSlots[] = {"slot_indicationForTestingTextEditingFinished", "slot_summarayFindingsTextEditingFinished",
                                  "slot_diagnosticSignificanceTextEditingFinished", "slot_clinicalCommentTextEditingFinished"};
}

// Defines the slot of one text field. An editing that ended without a change is skipped, which
// avoids a needless write. No sig_refreshView follows, since that signal carries only IDs and
// dates, which a text does not alter.
#define VX_REPORT_TEXT_SLOT(name, index)                                                                               \
    void ReportEditWidget::name(bool changed)                                                                          \
    {                                                                                                                  \
        if (!changed)                                                                                                  \
            return;                                                                                                    \
        if (!saveReportData()) {                                                                                       \
            critical(QStringLiteral("ReportEditWidget::%1() - Function saveReportData() returned with error.")         \
                         .arg(QLatin1String(kTextSlots[index])));                                                      \
            emit sig_sendGUIError();                                                                                   \
        }                                                                                                              \
    }

VX_REPORT_TEXT_SLOT(slot_indicationForTestingTextEditingFinished, 0)
VX_REPORT_TEXT_SLOT(slot_summarayFindingsTextEditingFinished, 1)
VX_REPORT_TEXT_SLOT(slot_diagnosticSignificanceTextEditingFinished, 2)
VX_REPORT_TEXT_SLOT(slot_clinicalCommentTextEditingFinished, 3)

void ReportEditWidget::slot_copyFromVireonixPatCommentBtnReleased()
{
    // The personal data is read again on each press, so a comment changed since the report was
    // loaded is the one copied.
    if (!readPatientPersonalData()) {
        critical(QStringLiteral("ReportEditWidget::slot_copyFromVireonixPatCommentBtnReleased() - Function "
                                "readPatientPersonalData() returned with error."));
        emit sig_sendGUIError();
        return;
    }
    if (patientComment.isEmpty())
        return;
    // Inserts at the cursor and replaces only a selection, so text already written stays. A second
    // press inserts the comment once more.
    summarayFindingsTextEdit->textCursor().insertText(patientComment);
    if (!saveReportData()) {
        critical(QStringLiteral("ReportEditWidget::slot_copyFromVireonixPatCommentBtnReleased() - Function "
                                "saveReportData() returned with error."));
        emit sig_sendGUIError();
    }
}

// Empties the texts and returns the periods to their defaults, then stores this in the same report
// record. The defaults come from the recording times that the last refreshView() read; the file
// list is not queried again.
void ReportEditWidget::clearReport()
{
    {
        const QSignalBlocker block(reportedByLineEdit);
        reportedByLineEdit->clear();
    }
    for (ReportTextEdit* edit : {indicationForTestingTextEdit, summarayFindingsTextEdit, diagnosticSignificanceTextEdit,
                                 clinicalCommentTextEdit}) {
        const QSignalBlocker block(edit);
        edit->clear();
    }
    QDate refBegin, refEnd, curBegin, curEnd;
    defaultPeriods(refBegin, refEnd, curBegin, curEnd);
    // The defaults now shown were asked for, so a note about changed stored periods no longer
    // applies.
    periodNote.clear();
    showPeriodNote();
    setPeriodDates(refBegin, refEnd, curBegin, curEnd);
    saveReportData();
    emit sig_refreshView(patientID, reportID, reportRefPeriodBeginDateEdit->date(), reportRefPeriodEndDateEdit->date(),
                         reportCurrentPeriodBeginDateEdit->date(), reportCurrentPeriodEndDateEdit->date(), false);
}

// Gives the names from the last successful readPatientPersonalData(); before that they are empty.
void ReportEditWidget::getPatientName(QString& first, QString& last) const
{
    first = firstName;
    last = lastName;
}

// Like the text getters below, returns an empty string while the field has not been found yet, so
// it can be called before init(). Otherwise it gives the current field content, saved or not.
QString ReportEditWidget::getReportedBy() const
{
    return reportedByLineEdit ? reportedByLineEdit->text() : QString();
}

QString ReportEditWidget::getIndicationForTesting() const
{
    return indicationForTestingTextEdit ? indicationForTestingTextEdit->toPlainText() : QString();
}

QString ReportEditWidget::getSummaryOfFindings() const
{
    return summarayFindingsTextEdit ? summarayFindingsTextEdit->toPlainText() : QString();
}

QString ReportEditWidget::getDiagnosticSignificance() const
{
    return diagnosticSignificanceTextEdit ? diagnosticSignificanceTextEdit->toPlainText() : QString();
}

QString ReportEditWidget::getClinicalComments() const
{
    return clinicalCommentTextEdit ? clinicalCommentTextEdit->toPlainText() : QString();
}
