#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>

SeizuresOverTimeWidget::SeizuresOverTimeWidget(QWidget* parent) : QWidget(parent)
{
}

bool SeizuresOverTimeWidget::init(SeizureDataManager* manager)
{
    seizureDataManager = manager;
    return true;
}

bool SeizuresOverTimeWidget::refreshView(int, int, QDate, QDate, QDate, QDate)
{
    return true;
}
