#include <vireonixviewerreporting/ReportDetailsWidget.h>

ReportDetailsWidget::ReportDetailsWidget(QWidget* parent) : QWidget(parent)
{
}
