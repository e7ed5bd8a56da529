#include <vireonixviewerreporting/ReportPatientInfoWidget.h>

ReportPatientInfoWidget::ReportPatientInfoWidget(QWidget* parent) : QWidget(parent)
{
}
