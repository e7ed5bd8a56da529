#include <vireonixviewerreporting/ReportEditWidget.h>

ReportEditWidget::ReportEditWidget(QWidget* parent) : QWidget(parent)
{
}
