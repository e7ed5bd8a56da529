#include <vireonixviewerreporting/SeizuresOverTimeWidget.h>

SeizuresOverTimeWidget::SeizuresOverTimeWidget(QWidget* parent) : QWidget(parent)
{
}
