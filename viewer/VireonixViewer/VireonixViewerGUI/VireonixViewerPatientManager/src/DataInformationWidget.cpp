#include <vireonixviewerpatientmanager/DataInformationWidget.h>

DataInformationWidget::DataInformationWidget(QWidget* parent) : QGroupBox(parent)
{
}
