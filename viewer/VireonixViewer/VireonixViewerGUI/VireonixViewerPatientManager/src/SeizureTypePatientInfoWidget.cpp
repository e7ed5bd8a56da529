#include <vireonixviewerpatientmanager/SeizureTypePatientInfoWidget.h>

SeizureTypePatientInfoWidget::SeizureTypePatientInfoWidget(QWidget* parent) : QWidget(parent)
{
}
