#include <vireonixviewerreporting/SeizurePeriodicityWidget.h>

SeizurePeriodicityWidget::SeizurePeriodicityWidget(QWidget* parent) : QWidget(parent)
{
}
