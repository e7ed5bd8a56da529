#include <vireonixviewerreporting/NocturnalSleepWidget.h>

NocturnalSleepWidget::NocturnalSleepWidget(QWidget* parent) : QWidget(parent)
{
}

bool NocturnalSleepWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    return true;
}

bool NocturnalSleepWidget::refreshView(int, int, QDate, QDate, QDate, QDate)
{
    return true;
}
