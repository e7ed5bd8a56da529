#include <vireonixviewerpatientmanager/ImplantLocationWidget.h>

ImplantLocationWidget::ImplantLocationWidget(QWidget* parent) : QWidget(parent)
{
}
