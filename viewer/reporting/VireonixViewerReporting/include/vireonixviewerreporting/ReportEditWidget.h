#pragma once

// The report page's texts and periods: the patient's one report row (created on first use,
// written again after every edit) shown in a reported-by line, four clinical texts and the
// reference and current periods, whose changes go out as sig_refreshView.

#include <QDate>
#include <QString>
#include <QWidget>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <vector>

class DBPatientsWatcher;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class ReportDatabaseQueryHandler;
class ReportTextEdit;
struct s_fileInfo;

class ReportEditWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportEditWidget(QWidget* parent);

    bool init(DBPatientsWatcher* dbPatientsWatcher, ReportDatabaseQueryHandler* databaseQueryHandler);
    bool refreshView(int patientID);
    void clearReport();

    void getPatientName(QString& firstName, QString& lastName) const;
    QString getReportedBy() const;
    QString getIndicationForTesting() const;
    QString getSummaryOfFindings() const;
    QString getDiagnosticSignificance() const;
    QString getClinicalComments() const;
    // Why the stored periods were limited to the recording or replaced by the defaults at the
    // last refresh; empty when they were taken as stored.
    QString getPeriodNote() const { return periodNote; }

signals:
    void sig_sendGUIError();
    void sig_refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                         QDate curPeriodEnd, bool forceRefresh);

private slots:
    void slot_reportedByLineEditingFinished();
    void slot_refPeriodBeginCalendarFinished();
    void slot_refPeriodEndCalendarFinished();
    void slot_currentPeriodBeginCalendarFinished();
    void slot_currentPeriodEndCalendarFinished();
    void slot_indicationForTestingTextEditingFinished(bool changed);
    void slot_summarayFindingsTextEditingFinished(bool changed);
    void slot_copyFromVireonixPatCommentBtnReleased();
    void slot_diagnosticSignificanceTextEditingFinished(bool changed);
    void slot_clinicalCommentTextEditingFinished(bool changed);

private:
    bool initializeWidgets();
    bool makeConnections();
    bool readPatientPersonalData();
    bool readRecordingRange();
    bool saveReportData();
    bool getRecordingEndTime(const std::vector<s_fileInfo>& files, boost::posix_time::ptime& recordingEndTime);
    bool definePeriods(QString refBeginText, QString refEndText, QString curBeginText, QString curEndText,
                       QDate& refBegin, QDate& refEnd, QDate& curBegin, QDate& curEnd, QDate& recBeginDate,
                       QDate& recEndDate);
    void setPeriodDates(QDate refBegin, QDate refEnd, QDate curBegin, QDate curEnd);
    // The stored periods within the recording: limited to it, or the defaults (given in the four
    // dates) when they would run backwards or overlap; sets periodNote when they changed.
    void takeStoredPeriods(const QDate (&stored)[4], QDate& refBegin, QDate& refEnd, QDate& curBegin, QDate& curEnd);
    void showPeriodNote();
    void updatePeriodLimits();
    // The default periods from the recording limits (a recording within today without one).
    void defaultPeriods(QDate& refBegin, QDate& refEnd, QDate& curBegin, QDate& curEnd);
    // A pick's follow-up: limits, the row, sig_refreshView (sig_sendGUIError when the write fails).
    void finishPeriodEdit(const char* slotName);
    // A typed date runs what a pick of that field runs, when the date changed.
    void typedDateFinished(int field);
    void rememberDates();
    bool isPick(int field) const;
    QDateEdit* dateEdit(int field) const;

    QLabel* reportRefPeriodDescLbl = nullptr;
    QLabel* reportCurrPeriodDescLbl = nullptr;
    QLineEdit* reportedByLineEdit = nullptr;
    QDateEdit* reportRefPeriodBeginDateEdit = nullptr;
    QDateEdit* reportRefPeriodEndDateEdit = nullptr;
    QDateEdit* reportCurrentPeriodBeginDateEdit = nullptr;
    QDateEdit* reportCurrentPeriodEndDateEdit = nullptr;
    ReportTextEdit* indicationForTestingTextEdit = nullptr;
    ReportTextEdit* summarayFindingsTextEdit = nullptr;
    QPushButton* copyFromVireonixPatCommentBtn = nullptr;
    ReportTextEdit* diagnosticSignificanceTextEdit = nullptr;
    ReportTextEdit* clinicalCommentTextEdit = nullptr;
    QDate recordingBeginDate;
    QDate recordingEndDate;
    boost::posix_time::ptime recordingBeginTime{boost::posix_time::not_a_date_time};
    boost::posix_time::ptime recordingEndTime{boost::posix_time::not_a_date_time};
    int patientID = -1;
    int reportID = -1;
    QString lastName;
    QString firstName;
    QString patientComment;
    ReportDatabaseQueryHandler* databaseQueryHandler = nullptr;
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    QDate shownDates[4]; // what the four fields showed after the last program change or edit
    bool typing = false;  // a typed date is being taken as a pick
    QString periodNote;
    QLabel* periodNoteLabel = nullptr; // made by initializeWidgets below the period fields
};
