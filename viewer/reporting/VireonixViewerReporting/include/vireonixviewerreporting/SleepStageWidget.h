#pragma once

// The report's sleep-stage box plot.
// Stand-in: takes the data model and refreshes without drawing anything yet.

#include <QDate>
#include <QStringList>
#include <QWidget>

class SeizureDataManager;

class SleepStageWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SleepStageWidget(QWidget* parent);

    bool init(SeizureDataManager* seizureDataManager);
    bool refreshView(int patientID, int reportID, QDate refPeriodBegin, QDate refPeriodEnd, QDate curPeriodBegin,
                     QDate curPeriodEnd);
    // The sleep categories ("Sleep", "WASO", "REM", "N1", "N2", "N3", translated), before init.
    void setCategories(const QStringList& categories) { sleepCategories = categories; }
    QStringList getCategories() const { return sleepCategories; }

private:
    SeizureDataManager* seizureDataManager = nullptr;
    QStringList sleepCategories;
};
