#pragma once

// The report's seizure-periodicity charts.
// Stand-in: takes the data model and refreshes without drawing anything yet.

#include <QDate>
#include <QStringList>
#include <QWidget>

class SeizureDataManager;

class SeizurePeriodicityWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SeizurePeriodicityWidget(QWidget* parent);

    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);

private:
    SeizureDataManager* seizureDataManager = nullptr;
};
