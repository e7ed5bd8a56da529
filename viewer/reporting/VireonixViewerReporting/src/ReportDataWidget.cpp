#include <vireonixviewerreporting/ReportDataWidget.h>

ReportDataWidget::ReportDataWidget(QWidget* parent) : QWidget(parent)
{
}
