#include <vireonixviewerreporting/NocturnalSleepWidget.h>

NocturnalSleepWidget::NocturnalSleepWidget(QWidget* parent) : QWidget(parent)
{
}
