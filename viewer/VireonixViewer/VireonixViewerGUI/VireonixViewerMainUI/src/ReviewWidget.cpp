#include <vireonixviewermainui/ReviewWidget.h>

ReviewWidget::ReviewWidget(QWidget* parent) : QWidget(parent)
{
}
