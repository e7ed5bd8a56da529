/*
 * Declares the page that stands between the period fields, the report sections and the PDF report.
 * After init has handed over the watchers and the query handler, slot_refreshView brings in
 * patient, report and periods, and the getters, trends and exports then answer for that state. The
 * slot takes the same seven arguments in the same order as ReportEditWidget's sig_refreshView, so
 * the two can be connected directly.
 */
#pragma once

// The report data page: owns the report data model and refreshes, in a fixed order, the caution
// label for unrated seizures, the details host, the patient block and the statistics block
// whenever the periods change; offers clear-all and create-PDF, and hands the PDF report what
// the page shows.

#include <QDate>
#include <QString>
#include <QWidget>

class DBMarkersWatcher;
class DBNocturnalSleepsWatcher;
class DBPatientsWatcher;
class QLabel;
class QToolButton;
class ReportDatabaseQueryHandler;
class ReportDetailsWidget;
class ReportPatientInfoWidget;
class ReportPrompts;
class ReportStatisticsWidget;
class SeizureDataManager;

class ReportDataWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportDataWidget(QWidget* parent);
    ~ReportDataWidget() override;

    // Must succeed before the first refresh; on false the caller has to stop, as ReportingBench
    // does. The caller there keeps all three objects alive longer than the page.
    bool init(DBMarkersWatcher* dbMarkersWatcher, DBNocturnalSleepsWatcher* dbNocturnalSleepsWatcher,
              ReportDatabaseQueryHandler* databaseQueryHandler);
    // The boxes of the page (real message boxes unless set); not owned.
    void setPrompts(ReportPrompts* prompts);

    // Default-constructed QDates are invalid, so check isValid() when asking before any periods
    // were set.
    QDate getRefPeriodBegin() const { return refPeriodBegin; }
    QDate getRefPeriodEnd() const { return refPeriodEnd; }
    QDate getCurPeriodBegin() const { return curPeriodBegin; }
    QDate getCurPeriodEnd() const { return curPeriodEnd; }
    QString getAgeAtStudyTimeText() const;
    QString getDateOfBirthText() const;
    QString getImplantIDText() const;
    QString getImplantLocationText() const;
    QString getImplantPicturePath() const;
    QString getSexText() const;
    QString getTreatingPhysicianText() const;
    QString getSeizureTypeText() const;
    QString getReferenceSeizuresText() const;
    QString getCurrentSeizuresText() const;
    int getUsageTrend(int row) const;
    int getSeizureTrend(int row) const;
    // Null until the page has a model. The caller must not delete it; ReportingBench uses it to
    // time the model calls without the widgets.
    SeizureDataManager* dataModel() const { return seizureDataManager; }
    void exportPeriodicityDailyPlotToSvg(const QString& filePath, int width, int height);
    void exportPeriodicityWeeklyPlotToSvg(const QString& filePath, int width, int height);
    // Four results of one type, current before reference in each pair; swapped arguments would
    // still compile.
    void getPeriodicityPlotLegendTexts(QString& curSampleLine, QString& refSampleLine, QString& curSampleBox,
                                       QString& refSampleBox) const;
    void exportSeizuresOverTimeToSvg(const QString& filePath, int width, int height);
    void exportNocturnalSleepPlotToSvg(const QString& filePath, int width);
    int getNocturnalSleepTrend(int row) const;
    void exportSleepStagePlotToSvg(const QString& filePath, int width);
    int getSleepStageTrend(int row) const;
    int getNapDaysPercentageTrend() const;
    int getMedianNapDurationTrend() const;


public slots:
    // The four dates share a type, so a wrong order is not caught by the compiler: reference begin
    // and end, then current begin and end.
    void slot_refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                          QDate curPeriodEnd, bool forceRefresh);

signals:
    void sig_sendGUIError();
    void sig_clearReportEditWidget();
    // Carries no data, so a receiver that needs the periods or texts has to ask the getters.
    void sig_createPDFReport();

private slots:
    void slot_createPDFToolBtnReleased();
    void slot_clearAllToolBtnReleased();

private:
    bool initializeWidgets();
    bool makeConnections();

    QToolButton* clearAllToolBtn = nullptr;
    QToolButton* createPDFToolBtn = nullptr;
    ReportDetailsWidget* reportDetailsWidget = nullptr;
    ReportPatientInfoWidget* reportPatientInfoWidget = nullptr;
    ReportStatisticsWidget* reportStatisticsWidget = nullptr;
    QLabel* noRatedMarkerCautionLbl = nullptr;
    ReportDatabaseQueryHandler* databaseQueryHandler = nullptr;
    QDate refPeriodBegin, refPeriodEnd, curPeriodBegin, curPeriodEnd;
    SeizureDataManager* seizureDataManager = nullptr;
    DBPatientsWatcher* dbPatientsWatcher = nullptr;
    bool hasUnratedMarkers = false;
    ReportPrompts* prompts = nullptr;
};
