#include <vireonixviewerreporting/ReportStatisticsWidget.h>

ReportStatisticsWidget::ReportStatisticsWidget(QWidget* parent) : QWidget(parent)
{
}
