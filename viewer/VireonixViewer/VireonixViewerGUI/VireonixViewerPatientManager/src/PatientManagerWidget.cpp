#include <vireonixviewerpatientmanager/PatientManagerWidget.h>

PatientManagerWidget::PatientManagerWidget(QWidget* parent) : QFrame(parent)
{
}
