#include <vireonixviewerreporting/ReportMarkersWidget.h>

ReportMarkersWidget::ReportMarkersWidget(QWidget* parent) : QWidget(parent)
{
}
