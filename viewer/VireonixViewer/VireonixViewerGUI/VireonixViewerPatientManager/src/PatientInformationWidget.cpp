#include <vireonixviewerpatientmanager/PatientInformationWidget.h>

PatientInformationWidget::PatientInformationWidget(QWidget* parent) : QGroupBox(parent)
{
}
