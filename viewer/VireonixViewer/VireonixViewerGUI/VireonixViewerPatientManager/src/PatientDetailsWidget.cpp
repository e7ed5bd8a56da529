#include <vireonixviewerpatientmanager/PatientDetailsWidget.h>

PatientDetailsWidget::PatientDetailsWidget(QWidget* parent) : QWidget(parent)
{
}
