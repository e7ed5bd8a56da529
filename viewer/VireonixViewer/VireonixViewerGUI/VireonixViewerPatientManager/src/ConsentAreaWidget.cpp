#include <vireonixviewerpatientmanager/ConsentAreaWidget.h>

ConsentAreaWidget::ConsentAreaWidget(QWidget* parent) : QWidget(parent)
{
}
