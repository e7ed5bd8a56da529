#include <vireonixviewerreporting/SleepStageWidget.h>

SleepStageWidget::SleepStageWidget(QWidget* parent) : QWidget(parent)
{
}

bool SleepStageWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    return true;
}

bool SleepStageWidget::refreshView(int, int, QDate, QDate, QDate, QDate)
{
    return true;
}
