#include <vireonixviewerreporting/ReportWidget.h>

ReportWidget::ReportWidget(QWidget* parent) : QFrame(parent)
{
}
