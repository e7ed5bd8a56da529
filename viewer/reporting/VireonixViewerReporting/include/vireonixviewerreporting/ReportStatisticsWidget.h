#pragma once

// The report's statistics block: days, usage (total, day, night, hours per day), seizures,
// seizure rates and patient-reported events of both periods with their trend arrows, in the
// summary table (labels "...SumLbl", inside the block) and the seizure-details table (labels
// "...SeizLbl", under the block's parent). Keeps the trend codes for the PDF tables.

#include <QDate>
#include <QString>
#include <QWidget>

#include <vector>

class QLabel;
class SeizureDataManager;

class ReportStatisticsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ReportStatisticsWidget(QWidget* parent);

    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);

    // The text that stands for the seizure figures of a period without recording.
    static QString noRecordingText();
    QString getReferenceSeizuresText() const;
    QString getCurrentSeizuresText() const;
    // Rows 0 usage, 1 day usage, 2 night usage, 3 usage per day; 3 for any other row.
    int getUsageTrend(int row) const;
    // Rows 0 seizures, 1 seizure rate, 2 rate per recorded day, 3 diary entries; 3 otherwise.
    int getSeizureTrend(int row) const;

private:
    bool initializeWidgets();

    int usageTrend = 0, dayUsageTrend = 0, nightUsageTrend = 0, usagePerDayTrend = 0;
    int seizuresTrend = 0, seizureRateTrend = 0, seizureRatePerRecordedDayTrend = 0, diaryEntriesTrend = 0;
    std::vector<QLabel*> referenceLabels;
    std::vector<QLabel*> currentLabels;

    QLabel *refSumLbl = nullptr, *refSeizLbl = nullptr, *curSumLbl = nullptr, *curSeizLbl = nullptr;
    QLabel *refDaysTotalSumLbl = nullptr, *refDaysTotalSeizLbl = nullptr, *refUsageSumLbl = nullptr,
           *refUsageSeizLbl = nullptr, *refUsagePerDaySeizLbl = nullptr, *refUsageDaySeizLbl = nullptr,
           *refUsageNightSeizLbl = nullptr;
    QLabel *curDaysTotalSumLbl = nullptr, *curDaysTotalSeizLbl = nullptr, *curUsageSumLbl = nullptr,
           *curUsageSeizLbl = nullptr, *curUsagePerDaySeizLbl = nullptr, *curUsageDaySeizLbl = nullptr,
           *curUsageNightSeizLbl = nullptr;
    QLabel *refSeizuresSumLbl = nullptr, *refSeizuresSeizLbl = nullptr, *refSeizureRateSumLbl = nullptr,
           *refSeizureRateSeizLbl = nullptr, *refSeizureRatePerDaySeizLbl = nullptr, *refDiaryEntriesSumLbl = nullptr,
           *refDiaryEntriesSeizLbl = nullptr;
    QLabel *curSeizuresSumLbl = nullptr, *curSeizuresSeizLbl = nullptr, *curSeizureRateSumLbl = nullptr,
           *curSeizureRateSeizLbl = nullptr, *curSeizureRatePerDaySeizLbl = nullptr, *curDiaryEntriesSumLbl = nullptr,
           *curDiaryEntriesSeizLbl = nullptr;
    QLabel *arrowUsageSumLbl = nullptr, *arrowUsageSeizLbl = nullptr, *arrowUsagePerDaySeizLbl = nullptr,
           *arrowUsageDaySeizLbl = nullptr, *arrowUsageNightSeizLbl = nullptr, *arrowSeizuresSumLbl = nullptr,
           *arrowSeizuresSeizLbl = nullptr, *arrowSeizureRateSumLbl = nullptr, *arrowSeizureRateSeizLbl = nullptr,
           *arrowSeizureRateOfRecordingSeizLbl = nullptr, *arrowDiaryEntriesSumLbl = nullptr,
           *arrowDiaryEntriesSeizLbl = nullptr, *arrowMedianNocSleepSumLbl = nullptr, *arrowNocSeizuresSumLbl = nullptr;

    SeizureDataManager* seizureDataManager = nullptr;
};
