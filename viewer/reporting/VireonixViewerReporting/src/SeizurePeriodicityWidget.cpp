#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>

SeizurePeriodicityWidget::SeizurePeriodicityWidget(QWidget* parent) : QWidget(parent)
{
}

bool SeizurePeriodicityWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    return true;
}

bool SeizurePeriodicityWidget::refreshView(int, int, QDate, QDate, QDate, QDate)
{
    return true;
}
