#include <vireonixviewerpatientmanager/AdditionalOptionsWidget.h>

AdditionalOptionsWidget::AdditionalOptionsWidget(QWidget* parent) : QGroupBox(parent)
{
}
